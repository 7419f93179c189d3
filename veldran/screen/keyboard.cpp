// read_key: the keys of a script when one is set, otherwise the keys of
// standard input as the terminal session decodes them.
#include "keyboard.h"

#include <string>

#include "session_hooks.h"
#include "terminal_session.h"

namespace {

constexpr std::int16_t esc = 0x1B;

bool scripted = false;
std::string script;
std::size_t script_position = 0;

}  // namespace

void script_keys(std::string_view pc_codes) {
    scripted = true;
    script.assign(pc_codes);
    script_position = 0;
}

void end_script_keys() {
    scripted = false;
    script.clear();
    script_position = 0;
}

std::int16_t read_key() {
    refresh_terminal();  // the user sees the screen before any wait
    if (!scripted) return session_read_key();
    if (script_position >= script.size()) return esc;
    return static_cast<std::uint8_t>(script[script_position++]);
}
