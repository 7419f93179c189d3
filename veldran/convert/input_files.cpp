// The conversion's input files.
#include "input_files.h"

#include <sys/stat.h>

namespace {

// Both numbers are needed: an inode is unique only within its device. A file reached through a
// link matches too.
struct FileIdentity {
    dev_t device;
    ino_t inode;
};

// The flow opens three inputs; the table keeps the most recent ones.
constexpr int kMaxInputs = 3;
FileIdentity inputs[kMaxInputs];
int input_count = 0;

void remember(const struct stat& status) {
    // When full, a fourth file shifts entries 1 and 2 down to 0 and 1, dropping the oldest.
    if (input_count == kMaxInputs) {
        for (int i = 1; i < kMaxInputs; ++i) inputs[i - 1] = inputs[i];
        --input_count;
    }
    inputs[input_count++] = {status.st_dev, status.st_ino};
}

}  // namespace

std::FILE* open_input_file(const char* name) {
    std::FILE* stream = std::fopen(name, "rb");
    if (stream == nullptr) return nullptr;
    struct stat status;
    // Querying the open stream, not the name, ties the identity to the file actually read.
    if (fstat(fileno(stream), &status) != 0 || S_ISDIR(status.st_mode)) {
        std::fclose(stream);
        return nullptr;
    }
    remember(status);
    return stream;
}

// Closing a stream removes no entry, so inputs already read still match.
bool is_input_file(dev_t device, ino_t inode) {
    for (int i = 0; i < input_count; ++i) {
        if (inputs[i].device == device && inputs[i].inode == inode) return true;
    }
    return false;
}

void forget_input_files() {
    input_count = 0;
}
