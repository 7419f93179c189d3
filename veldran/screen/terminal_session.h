// The terminal under VELDRAN's screen model: started once at program start,
// ended on every way out.
#pragma once

// Gives /dev/null to any of descriptors 0, 1 and 2 that is closed. Decides
// whether standard output is a terminal; if so the screen model is mirrored
// onto it, otherwise console text goes to standard output as plain bytes.
// When standard input is a terminal, saves its modes and puts it into
// non-canonical mode without echo (signals stay on). Installs the handlers
// that restore the terminal on every signal that would end the program
// (which it then ends by that signal) and on Ctrl-Z, and take it again,
// drawn anew, whenever the program goes on after a stop. Ignores SIGXFSZ, so
// that a write past the file-size limit fails instead.
// Before it is called (tests), console output goes into the model only.
void open_terminal_session();

// Draws what changed in the screen model onto the terminal (nothing headless).
// read_key calls it before it waits.
void refresh_terminal();

// Final drawing, colours reset, cursor left at the model's cursor, terminal
// modes restored, every stdio stream flushed and closed; then exits with status.
// Returning from main or calling exit restores the terminal in the same way.
[[noreturn]] void end_program(int status);
