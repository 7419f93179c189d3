// Fakes and helpers shared by the grid filter's tests: in-memory byte
// sources and sinks, byte strings written as hex, an independent encoder of
// the segment framing for building input files, and temporary directories.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "byte_stream.h"

namespace test {

// "4B 82" -> the two bytes.
inline std::string hex(std::string_view text) {
    std::string out;
    std::istringstream in{std::string(text)};
    std::string byte;
    while (in >> byte) out.push_back(static_cast<char>(std::stoi(byte, nullptr, 16)));
    return out;
}

inline std::string as_hex(std::string_view bytes) {
    std::string out;
    char two[4];
    for (const char c : bytes) {
        std::snprintf(two, sizeof two, "%02X", static_cast<unsigned>(static_cast<std::uint8_t>(c)));
        if (!out.empty()) out += ' ';
        out += two;
    }
    return out;
}

// Delivers its bytes at most chunk at a time; fails with fail_errno once
// fail_at bytes have been delivered (when fail_at is set).
class StringSource final : public ByteSource {
  public:
    explicit StringSource(std::string bytes, std::size_t chunk = SIZE_MAX)
        : bytes_(std::move(bytes)), chunk_(chunk) {}
    ReadResult read_some(std::uint8_t* buffer, std::size_t capacity) override {
        if (pos_ >= fail_at) return {0, fail_errno};
        std::size_t n = std::min({capacity, chunk_, bytes_.size() - pos_, fail_at - pos_});
        std::memcpy(buffer, bytes_.data() + pos_, n);
        pos_ += n;
        ++reads;
        return {n, 0};
    }
    std::size_t fail_at = SIZE_MAX;
    int fail_errno = 5;  // EIO
    int reads = 0;
    std::size_t consumed() const { return pos_; }

  private:
    std::string bytes_;
    std::size_t chunk_;
    std::size_t pos_ = 0;
};

// Collects what is written; takes at most room bytes (then stalls, as a full
// disk does) or fails with fail_errno once room is used when fail_errno is set.
class StringSink final : public ByteSink {
  public:
    WriteResult write_all(const std::uint8_t* data, std::size_t size) override {
        const std::size_t n = std::min(size, room - bytes.size());
        bytes.append(reinterpret_cast<const char*>(data), n);
        if (n == size) return {n, 0, false};
        return {n, fail_errno, fail_errno == 0};
    }
    std::string bytes;
    std::size_t room = SIZE_MAX;
    int fail_errno = 0;
};

// The segment framing, written independently of the code under test.
inline std::string framed(std::string_view data) {
    std::string out;
    std::size_t pos = 0;
    while (data.size() - pos > 128) {
        out += '\x81';
        out += data.substr(pos, 128);
        out += '\x81';
        pos += 128;
    }
    const char length = static_cast<char>(data.size() - pos);
    out += length;
    out += data.substr(pos);
    out += length;
    return out;
}

inline std::string le32(std::uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

inline std::string f32(float v) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    return le32(bits);
}

// The 92 header bytes of a grid with these counts, the rest patterned.
inline std::string header_bytes(std::int32_t columns, std::int32_t rows) {
    std::string h;
    for (int i = 0; i < 64; ++i) h += static_cast<char>('A' + i % 26);
    h += le32(static_cast<std::uint32_t>(columns));
    h += le32(static_cast<std::uint32_t>(rows));
    for (int i = 0; i < 20; ++i) h += static_cast<char>(0xE0 + i);
    return h;
}

// A whole grid file: marker, header, rows (prefix + values), end marker.
struct Row {
    std::string prefix;
    std::vector<float> values;
};
inline std::string row_data(const Row& row) {
    std::string data = row.prefix;
    for (const float v : row.values) data += f32(v);
    return data;
}
inline std::string grid_file_bytes(std::int32_t columns, const std::vector<Row>& rows,
                                   std::int32_t row_count = -1) {
    std::string out = "\x4b";
    out += framed(
        header_bytes(columns, row_count < 0 ? static_cast<std::int32_t>(rows.size()) : row_count));
    for (const Row& row : rows) out += framed(row_data(row));
    out += '\x82';
    return out;
}

// Rows of varied values with scattered void cells and one void patch.
inline std::vector<Row> varied_rows(int rows, int columns) {
    std::vector<Row> out;
    for (int i = 0; i < rows; ++i) {
        Row row{le32(static_cast<std::uint32_t>(0x50000000 + i)), {}};
        for (int j = 0; j < columns; ++j) {
            const bool void_cell =
                (i * 7 + j * 13) % 23 == 0 || (i >= 3 && i < 9 && j >= 40 && j < 48);
            row.values.push_back(
                void_cell ? 3.0e36f : static_cast<float>((i * 131 + j * 71) % 997) * 0.25f - 50.0f);
        }
        out.push_back(row);
    }
    return out;
}

// What a completed pass writes, worked out cell by cell in the plainest way:
// the rows with their prefixes, and the count of cells left void.
struct Smoothed {
    std::vector<Row> rows;
    std::int64_t void_count = 0;
};
inline Smoothed smoothed(const std::vector<Row>& in, int height, int width) {
    const int half_height = height / 2, half_width = width / 2;
    const int rows = static_cast<int>(in.size());
    Smoothed out{in, 0};
    for (int i = 0; i < rows; ++i) {
        if (i < half_height) continue;  // a top row carries its own prefix
        if (i >= rows - half_height) {
            out.rows[static_cast<std::size_t>(i)].prefix = in.back().prefix;
            continue;
        }
        Row& row = out.rows[static_cast<std::size_t>(i)];
        row.prefix = in[static_cast<std::size_t>(i + half_height)].prefix;
        const int columns = static_cast<int>(row.values.size());
        for (int j = half_width; j < columns - half_width; ++j) {
            float sum = 0.0f;
            int count = 0;
            for (int r = i - half_height; r <= i + half_height; ++r)
                for (int c = j - half_width; c <= j + half_width; ++c) {
                    const float v =
                        in[static_cast<std::size_t>(r)].values[static_cast<std::size_t>(c)];
                    if (v < 1.0e36f) {
                        sum = sum + v;
                        ++count;
                    }
                }
            if (count > 0)
                row.values[static_cast<std::size_t>(j)] = sum / static_cast<float>(count);
            else
                ++out.void_count;
        }
    }
    return out;
}

class TempDir {
  public:
    TempDir() {
        char pattern[] = "/tmp/gridfilter-test-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

  private:
    std::string path_;
};

inline void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace test
