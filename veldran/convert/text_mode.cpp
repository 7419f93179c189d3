// Text-mode emulation for DOS text files.
#include "text_mode.h"

namespace {

constexpr int kCtrlZ = 0x1A;

}  // namespace

int text_getc(std::FILE* stream) {
    const int c = std::getc(stream);
    if (c == kCtrlZ) {
        std::ungetc(c, stream);  // the file stays ended for every later read
        return EOF;
    }
    if (c != '\r') return c;
    const int next = std::getc(stream);
    if (next == '\n') return '\n';
    if (next != EOF) std::ungetc(next, stream);
    return '\r';
}
