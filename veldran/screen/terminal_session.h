// The terminal under VELDRAN's screen model: started once at program start,
// ended on every way out.
#pragma once

// Decides whether standard output is a terminal; if so the screen model is
// mirrored onto it, otherwise console text goes to standard output as plain
// bytes. When standard input is a terminal, saves its modes and puts it into
// non-canonical mode without echo (signals stay on). Installs the handlers
// that restore the terminal on SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE
// (then end the program by that signal), and on Ctrl-Z (taken again on fg).
// Before it is called (tests), console output goes into the model only.
void open_terminal_session();

// Draws what changed in the screen model onto the terminal (nothing headless).
// read_key calls it before it waits.
void refresh_terminal();

// Final drawing, colours reset, cursor left at the model's cursor, terminal
// modes restored, every stdio stream flushed and closed; then exits with status.
// Returning from main or calling exit restores the terminal in the same way.
[[noreturn]] void end_program(int status);
