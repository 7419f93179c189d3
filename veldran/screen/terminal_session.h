// The terminal under VELDRAN's screen model: started once at program start,
// ended on every way out.
#pragma once

// Decides whether standard output is a terminal; if so saves its modes, puts
// it into non-canonical mode without echo (signals stay on) and mirrors the
// screen model onto it. Installs the handlers that restore the terminal on
// SIGINT, SIGTERM and SIGHUP.
void open_terminal_session();

// Draws what changed in the screen model onto the terminal (nothing headless).
// read_key calls it before it waits.
void refresh_terminal();

// Final drawing, colours reset, cursor left at the model's cursor, terminal
// modes restored, every stdio stream flushed and closed; then exits with status.
[[noreturn]] void end_program(int status);
