#include "grid_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "console.h"
#include "failures.h"
#include "run_end.h"

namespace {

// The file buffers: the bytes on disk do not depend on their size. A write
// failure shows when a buffer is handed to the system: during the pass
// (reported as a WRITE) or when the file is closed (a CLOSE).
constexpr std::size_t file_buffer_size = std::size_t{1} << 20;
// The input is read a quarter of that at a time: what one read brings stays
// in the processor's cache until the rows are decoded from it, which with a
// whole MiB it does not (the pass then takes some 5 % longer).
constexpr std::size_t read_buffer_size = std::size_t{256} << 10;

}  // namespace

struct GridFile {
    std::string name;  // as used for opening; names the file in reports
    GridRole role;
    int fd;
    bool read_only;  // the system let it open for reading only
    bool regular;
    dev_t device;
    ino_t inode;
    bool owes_end_marker;
    bool write_failed;  // a write of this file failed and has been reported
    FdSource source;
    FdSink sink;
    SegmentReader reader;
    SegmentWriter writer;

    GridFile(std::string file_name, GridRole file_role, int file_fd)
        : name(std::move(file_name)),
          role(file_role),
          fd(file_fd),
          read_only(false),
          regular(false),
          device(0),
          inode(0),
          owes_end_marker(false),
          write_failed(false),
          source(file_fd),
          sink(file_fd),
          reader(source, file_role == GridRole::input_grid ? read_buffer_size : 1),
          writer(sink, file_role == GridRole::output_grid ? file_buffer_size : 256) {}
};

namespace {

// The open grid files, in the order they were opened: the runtime's table
// of units, which the end of the run walks.
std::vector<std::unique_ptr<GridFile>>& open_files() {
    static std::vector<std::unique_ptr<GridFile>> files;
    return files;
}

char fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

std::string current_directory() {
    std::vector<char> buffer(PATH_MAX + 1);
    if (::getcwd(buffer.data(), buffer.size()) == nullptr) return std::string();
    return std::string(buffer.data());
}

int segment_failure(SegmentError error) {
    switch (error) {
        case SegmentError::none:
            return no_failure;
        case SegmentError::bad_file_marker:
        case SegmentError::mismatched_length:
            return F6419_bad_framing;
        case SegmentError::end_of_data:
        case SegmentError::out_of_bytes:
            return F6501_end_of_file;
        case SegmentError::read_error:
            return F6500_read_error;
        case SegmentError::record_too_short:
            return F6508_record_too_short;
    }
    return F6500_read_error;
}

int write_failure(const WriteResult& result) {
    return result.stalled ? F6422_disk_full : write_failure_for_errno(result.error);
}

// One open or creation, tried read-write, then read-only, then write-only;
// the error of the last try decides.
int open_with_fallback(const std::string& name, int create_flags, bool& read_only, int& error) {
    constexpr int modes[] = {O_RDWR, O_RDONLY, O_WRONLY};
    for (const int mode : modes) {
        const int fd = ::open(name.c_str(), mode | create_flags | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0) {
            read_only = mode == O_RDONLY;
            return fd;
        }
        error = errno;
    }
    return -1;
}

bool reaches_open_file(const struct stat& info) {
    for (const auto& other : open_files())
        if (other->device == info.st_dev && other->inode == info.st_ino) return true;
    return false;
}

}  // namespace

namespace {

// The nine fields in record order, for reading (Field = ReadField) or
// writing (WriteField).
template <class Field, class Header>
std::array<Field, 9> fields_of(Header& h) {
    return {{{h.lead_block, 56},
             {h.second_block, 8},
             {&h.column_count, 4},
             {&h.row_count, 4},
             {h.trailing_words[0], 4},
             {h.trailing_words[1], 4},
             {h.trailing_words[2], 4},
             {h.trailing_words[3], 4},
             {h.trailing_words[4], 4}}};
}

}  // namespace

std::array<ReadField, 9> header_fields(GridHeader& h) {
    return fields_of<ReadField>(h);
}
std::array<WriteField, 9> header_fields(const GridHeader& h) {
    return fields_of<WriteField>(h);
}

std::string device_part(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    const std::string_view part = dot == std::string_view::npos ? name : name.substr(0, dot);
    if (part.size() != 3 && part.size() != 4) return std::string();
    static constexpr std::string_view devices[] = {"CON",  "USER", "PRN", "COM1", "LPT1", "LPT2",
                                                   "LPT3", "LPT4", "NUL", "AUX",  "ERR",  "LINE"};
    for (const std::string_view device : devices) {
        if (!equal_ignoring_case(part, device)) continue;
        return device == "USER" ? std::string("CON") : std::string(part);
    }
    return std::string();
}

std::string full_path_name(std::string_view name, std::string_view cwd) {
    const auto is_separator = [](char c) { return c == '/' || c == '\\'; };
    std::string whole;
    if (name.empty() || !is_separator(name.front())) {
        whole = cwd;
        whole += '/';
    }
    whole += name;

    std::vector<std::string_view> components;
    const std::string_view all(whole);
    std::size_t i = 0;
    while (i < all.size()) {
        while (i < all.size() && is_separator(all[i])) ++i;
        std::size_t j = i;
        while (j < all.size() && !is_separator(all[j])) ++j;
        const std::string_view component = all.substr(i, j - i);
        i = j;
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            if (!components.empty()) components.pop_back();
            continue;
        }
        components.push_back(component);
    }

    std::string result;
    for (const std::string_view component : components) {
        result += '/';
        result += component;
    }
    if (result.empty()) result.push_back('/');
    if (result.size() >= PATH_MAX) return std::string();
    return result;
}

bool same_file_name(std::string_view a, std::string_view b, std::string_view cwd) {
    const std::string full_a = full_path_name(a, cwd);
    const std::string full_b = full_path_name(b, cwd);
    if (full_a.empty() || full_b.empty()) return equal_ignoring_case(a, b);
    return equal_ignoring_case(full_a, full_b);
}

OpenResult open_grid_file_status(std::string_view name_view, GridRole role) {
    const std::string name(name_view);
    if (!device_part(name).empty()) return {nullptr, F6202_device_name};

    const std::string cwd = current_directory();
    for (const auto& other : open_files())
        if (same_file_name(name, other->name, cwd)) return {nullptr, F6413_same_file};
    // Links and mounts reach one file by other names: cutting the output
    // would destroy the input, so the same device and inode is refused too.
    struct stat info {};
    const bool exists = ::stat(name.c_str(), &info) == 0;
    const int stat_error = exists ? 0 : errno;
    if (exists && reaches_open_file(info)) return {nullptr, F6413_same_file};

    bool read_only = false;
    int error = 0;
    int fd = -1;
    bool created = false;
    if (role == GridRole::input_grid || exists) {
        fd = open_with_fallback(name, 0, read_only, error);
    } else if (stat_error == ENOENT) {
        fd = open_with_fallback(name, O_CREAT | O_EXCL, read_only, error);
        created = fd >= 0;
    } else {
        error = stat_error;  // the system cannot tell whether it exists
    }
    if (fd < 0) return {nullptr, open_failure_for_errno(error)};

    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || S_ISDIR(opened.st_mode)) {
        ::close(fd);
        return {nullptr, F6414_access_denied};
    }
    if (!created && reaches_open_file(opened)) {
        ::close(fd);
        return {nullptr, F6413_same_file};
    }

    auto file = std::make_unique<GridFile>(name, role, fd);
    file->read_only = read_only;
    file->regular = S_ISREG(opened.st_mode);
    file->device = opened.st_dev;
    file->inode = opened.st_ino;
    file->owes_end_marker = created;
    GridFile* result = file.get();
    open_files().push_back(std::move(file));
    return {result, no_failure};
}

int read_grid_record_status(GridFile& file, std::span<const ReadField> fields) {
    return segment_failure(file.reader.read_record(fields));
}

std::size_t grid_input_buffered(const GridFile& file) {
    return file.reader.buffered();
}

int write_grid_record_status(GridFile& file, std::uint64_t record_length,
                             std::span<const WriteField> fields) {
    if (!file.owes_end_marker) {
        // The first write to an existing output cuts it to nothing. A file
        // the system let open for reading only refuses that, as it refuses
        // every write; a device cannot be cut and is written as it is.
        if (file.read_only) {
            file.write_failed = true;
            return F6421_write_refused;
        }
        if (file.regular && ::ftruncate(file.fd, 0) != 0) {
            file.write_failed = true;
            return write_failure_for_errno(errno);
        }
        file.owes_end_marker = true;
    }
    const WriteResult result = file.writer.write_record(record_length, fields);
    if (result.ok()) return no_failure;
    file.write_failed = true;
    return write_failure(result);
}

const std::string& grid_file_name(const GridFile& file) {
    return file.name;
}

CloseFailure close_grid_files() {
    CloseFailure first;
    for (auto& file : open_files()) {
        int failure = no_failure;
        if (file->owes_end_marker) {
            const WriteResult result = file->writer.finish();
            if (!result.ok()) failure = write_failure(result);
        }
        const bool written = file->owes_end_marker;
        if (::close(file->fd) != 0 && written && failure == no_failure)
            failure = write_failure_for_errno(errno);
        // After a failed write this was the second try: that failure has
        // been reported already, and the run ends without a second report.
        if (failure != no_failure && !file->write_failed && first.failure == no_failure)
            first = {failure, file->name};
    }
    // The closed files are kept, not destroyed: a thread reading ahead may
    // still stand in a read of the input when the run ends.
    static std::vector<std::unique_ptr<GridFile>> closed;
    for (auto& file : open_files()) closed.push_back(std::move(file));
    open_files().clear();
    return first;
}

void read_grid_record(GridFile& file, std::span<const ReadField> fields) {
    const int failure = read_grid_record_status(file, fields);
    if (failure != no_failure) report_failure(failure, Operation::read, file.name);
}

void write_grid_record(GridFile& file, std::uint64_t record_length,
                       std::span<const WriteField> fields) {
    const int failure = write_grid_record_status(file, record_length, fields);
    if (failure != no_failure) report_failure(failure, Operation::write, file.name);
}

GridFile* open_grid_file(const NameField& field, GridRole role) {
    const int unit = role == GridRole::input_grid ? 10 : 11;
    ResolvedName resolved;
    const int resolve_failure = resolve_file_name(field, unit, resolved);
    if (resolve_failure != no_failure) {
        if (role == GridRole::input_grid) return nullptr;
        report_failure(resolve_failure, Operation::open, "");
    }
    const std::string& name = resolved.name;
    // A name that had to be cut would be another file's: it does not open.
    const OpenResult opened = resolved.too_long
                                  ? OpenResult{nullptr, open_failure_for_errno(ENAMETOOLONG)}
                                  : open_grid_file_status(name, role);
    if (opened.file != nullptr) return opened.file;
    if (role == GridRole::input_grid) return nullptr;
    const std::string shown = opened.failure == F6202_device_name ? device_part(name) : name;
    report_failure(opened.failure, Operation::open, shown);
}
