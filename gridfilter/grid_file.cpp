#include "grid_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

namespace {

// The buffers of the files: the bytes on disk do not depend on their size,
// and neither does the point at which a write failure shows (the writer
// accounts for it in blocks of file_block_size bytes). When the large one
// cannot be had, one block does.
constexpr std::size_t large_buffer_size = std::size_t{1} << 20;
// The input is read a quarter of that at a time: what one read brings stays
// in the processor's cache until the rows are decoded from it, which with a
// whole MiB it does not (the pass then takes some 5 % longer).
constexpr std::size_t large_read_size = std::size_t{256} << 10;

}  // namespace

struct GridFile {
    std::string name;  // as used for opening; names the file in reports
    int fd;
    bool read_only;  // the system let it open for reading only
    bool regular;
    dev_t device;
    ino_t inode;
    bool owes_end_marker;
    bool write_failed;  // a write of this file failed and has been reported
    FdSource source;
    FdSink sink;
    // Only the role's own direction: the input is read, the output written.
    std::optional<SegmentReader> reader;
    std::optional<SegmentWriter> writer;

    GridFile(std::string file_name, GridRole role, int file_fd, const struct stat& opened,
             std::size_t buffer_size)
        : name(std::move(file_name)),
          fd(file_fd),
          read_only(false),
          regular(S_ISREG(opened.st_mode)),
          device(opened.st_dev),
          inode(opened.st_ino),
          owes_end_marker(false),
          write_failed(false),
          source(file_fd, !regular),
          sink(file_fd) {
        if (role == GridRole::input_grid)
            reader.emplace(source, std::min(buffer_size, large_read_size));
        else
            writer.emplace(sink, buffer_size);
    }
};

GridFiles::GridFiles() = default;

GridFiles::~GridFiles() {
    for (const auto* file : {input.get(), output.get()})
        if (file != nullptr) ::close(file->fd);
}

namespace {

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
    char buffer[PATH_MAX + 1];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return std::string();
    return std::string(buffer);
}

FailureNumber segment_failure(SegmentError error) {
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

FailureNumber write_failure(const WriteResult& result) {
    return result.stalled ? F6422_disk_full : write_failure_for_errno(result.error);
}

// One open or creation, tried in each of modes in turn; the error of the
// last try decides.
int open_with_fallback(const std::string& name, std::span<const int> modes, int create_flags,
                       bool& read_only, int& error) {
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

// A regular file is tried read-write first, as the system's files always
// were. Any other file opens only in the role's direction: an input pipe
// that the program also held open for writing would never reach its end,
// and an output pipe held open for reading would never refuse a write when
// its reader has gone, but fill up and wait for ever.
std::span<const int> open_modes(bool regular, GridRole role) {
    static constexpr int regular_modes[] = {O_RDWR, O_RDONLY, O_WRONLY};
    static constexpr int input_modes[] = {O_RDONLY};
    static constexpr int output_modes[] = {O_WRONLY};
    if (regular) return regular_modes;
    if (role == GridRole::input_grid) return input_modes;
    return output_modes;
}

const GridFile* other_file(const GridFiles& files, GridRole role) {
    return (role == GridRole::input_grid ? files.output : files.input).get();
}

bool reaches(const GridFile* other, const struct stat& info) {
    return other != nullptr && other->device == info.st_dev && other->inode == info.st_ino;
}

// The file with a large buffer, or with one block when that cannot be had;
// null when not even that can.
std::unique_ptr<GridFile> make_grid_file(const std::string& name, GridRole role, int fd,
                                         const struct stat& opened) {
    for (const std::size_t buffer_size : {large_buffer_size, file_block_size}) {
        try {
            return std::make_unique<GridFile>(name, role, fd, opened, buffer_size);
        } catch (const std::bad_alloc&) {
        }
    }
    return nullptr;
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

OpenResult open_grid_file_status(std::string_view name_view, GridRole role, GridFiles& files) {
    const std::string name(name_view);
    if (!device_part(name).empty()) return {nullptr, F6202_device_name};

    const GridFile* const other = other_file(files, role);
    if (other != nullptr && same_file_name(name, other->name, current_directory()))
        return {nullptr, F6413_same_file};
    // Links and mounts reach one file by other names: cutting the output
    // would destroy the input, so the same device and inode is refused too.
    struct stat info {};
    const bool exists = ::stat(name.c_str(), &info) == 0;
    const int stat_error = exists ? 0 : errno;
    if (exists && reaches(other, info)) return {nullptr, F6413_same_file};

    bool read_only = false;
    int error = 0;
    int fd = -1;
    bool created = false;
    if (role == GridRole::input_grid || exists) {
        fd = open_with_fallback(name, open_modes(!exists || S_ISREG(info.st_mode), role), 0,
                                read_only, error);
    } else if (stat_error == ENOENT) {
        fd = open_with_fallback(name, open_modes(true, role), O_CREAT | O_EXCL, read_only, error);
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
    if (!created && reaches(other, opened)) {
        ::close(fd);
        return {nullptr, F6413_same_file};
    }

    std::unique_ptr<GridFile> file = make_grid_file(name, role, fd, opened);
    if (file == nullptr) {
        ::close(fd);
        return {nullptr, F6700_no_memory_for_rows};
    }
    file->read_only = read_only;
    file->owes_end_marker = created;
    std::unique_ptr<GridFile>& slot = role == GridRole::input_grid ? files.input : files.output;
    slot = std::move(file);
    return {slot.get(), no_failure};
}

FailureNumber read_grid_record_status(GridFile& file, std::span<const ReadField> fields) {
    return segment_failure(file.reader->read_record(fields));
}

std::size_t read_buffered_grid_rows(GridFile& file, std::uint8_t* prefixes, float* values,
                                    std::size_t value_bytes, std::size_t count) {
    return file.reader->read_buffered_records({prefixes, 4}, {values, value_bytes}, count);
}

std::size_t grid_input_buffered(const GridFile& file) {
    return file.reader->buffered();
}

namespace {

// The first write to an existing output cuts it to nothing. A file the
// system let open for reading only refuses that, as it refuses every write;
// a device cannot be cut and is written as it is.
FailureNumber begin_writing(GridFile& file) {
    if (file.read_only) {
        file.write_failed = true;
        return F6421_write_refused;
    }
    if (file.regular && ::ftruncate(file.fd, 0) != 0) {
        file.write_failed = true;
        return write_failure_for_errno(errno);
    }
    file.owes_end_marker = true;
    return no_failure;
}

}  // namespace

FailureNumber write_grid_rows_status(GridFile& file, const std::uint8_t* prefixes,
                                     const float* values, std::size_t value_bytes,
                                     std::size_t count) {
    if (count == 0) return no_failure;
    if (!file.owes_end_marker) {
        const FailureNumber failure = begin_writing(file);
        if (failure != no_failure) return failure;
    }
    const WriteResult result =
        file.writer->write_records({prefixes, 4}, {values, value_bytes}, count);
    if (result.ok()) return no_failure;
    file.write_failed = true;
    return write_failure(result);
}

FailureNumber write_grid_record_status(GridFile& file, std::uint64_t record_length,
                                       std::span<const WriteField> fields) {
    if (!file.owes_end_marker) {
        const FailureNumber failure = begin_writing(file);
        if (failure != no_failure) return failure;
    }
    const WriteResult result = file.writer->write_record(record_length, fields);
    if (result.ok()) return no_failure;
    file.write_failed = true;
    return write_failure(result);
}

FailureNumber settle_grid_file(GridFile& file) {
    if (!file.writer || file.write_failed) return no_failure;
    const WriteResult result = file.writer->settle();
    if (result.ok()) return no_failure;
    file.write_failed = true;
    return write_failure(result);
}

void cancel_grid_reads(GridFile& file) {
    file.source.cancel();
}

const std::string& grid_file_name(const GridFile& file) {
    return file.name;
}

CloseFailure close_grid_files(GridFiles& files) {
    CloseFailure first;
    for (std::unique_ptr<GridFile>* slot : {&files.input, &files.output}) {
        GridFile* const file = slot->get();
        if (file == nullptr) continue;
        FailureNumber failure = no_failure;
        if (file->owes_end_marker) {
            const WriteResult result = file->writer->finish();
            if (!result.ok()) failure = write_failure(result);
        }
        const bool written = file->owes_end_marker;
        if (::close(file->fd) != 0 && written && failure == no_failure)
            failure = write_failure_for_errno(errno);
        // After a failed write this was the second try: that failure has
        // been reported already, and the run ends without a second report.
        if (failure != no_failure && !file->write_failed && first.failure == no_failure)
            first = {failure, file->name};
        slot->reset();
    }
    return first;
}
