// Writes a benchmark grid file: a terrain-like surface of single-precision
// heights with scattered void cells, in the segmented sequential layout.
//   make_grid FILE ROWS COLUMNS [VOID_PERCENT [SEED]]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr unsigned char file_marker = 0x4B;
constexpr unsigned char continued_length = 0x81;
constexpr unsigned char end_marker = 0x82;
constexpr std::size_t segment_bytes = 128;
constexpr std::size_t header_bytes = 92;
constexpr float void_value = 1.0e36f;

void put_le32(unsigned char* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

// One record: full segments framed by 0x81 while more than 128 bytes remain,
// then the last 1 to 128 bytes framed by their count.
void frame_record(const unsigned char* data, std::size_t length,
                  std::vector<unsigned char>& framed) {
    framed.clear();
    std::size_t remaining = length;
    do {
        const bool last = remaining <= segment_bytes;
        const std::size_t take = last ? remaining : segment_bytes;
        const unsigned char length_byte =
            last ? static_cast<unsigned char>(take) : continued_length;
        framed.push_back(length_byte);
        framed.insert(framed.end(), data, data + take);
        framed.push_back(length_byte);
        data += take;
        remaining -= take;
    } while (remaining > 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s FILE ROWS COLUMNS [VOID_PERCENT [SEED]]\n", argv[0]);
        return 2;
    }
    const long rows = std::atol(argv[2]);
    const long columns = std::atol(argv[3]);
    const double void_percent = argc > 4 ? std::atof(argv[4]) : 2.0;
    const unsigned seed = argc > 5 ? static_cast<unsigned>(std::atol(argv[5])) : 1u;
    if (rows < 0 || columns < 1 || rows > INT32_MAX || columns > (INT32_MAX - 4) / 4) {
        std::fprintf(stderr, "make_grid: bad size\n");
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<unsigned char> framed;
    std::vector<unsigned char> record(4 + 4 * static_cast<std::size_t>(columns));

    std::fputc(file_marker, file);
    unsigned char header[header_bytes] = {};
    std::memcpy(header, "benchmark grid", 14);
    put_le32(header + 64, static_cast<std::uint32_t>(columns));
    put_le32(header + 68, static_cast<std::uint32_t>(rows));
    frame_record(header, header_bytes, framed);
    std::fwrite(framed.data(), 1, framed.size(), file);

    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double void_share = void_percent / 100.0;
    std::vector<double> wave(static_cast<std::size_t>(columns));
    for (long j = 0; j < columns; ++j)
        wave[static_cast<std::size_t>(j)] =
            400.0 * std::sin(j * 0.0031) + 90.0 * std::cos(j * 0.047);
    for (long r = 0; r < rows; ++r) {
        put_le32(record.data(), static_cast<std::uint32_t>(r + 1));
        const double base = 1200.0 + 500.0 * std::sin(r * 0.0023);
        for (long j = 0; j < columns; ++j) {
            float v =
                static_cast<float>(base + wave[static_cast<std::size_t>(j)] + 5.0 * unit(random));
            if (unit(random) < void_share) v = void_value;
            std::memcpy(record.data() + 4 + 4 * static_cast<std::size_t>(j), &v, 4);
        }
        frame_record(record.data(), record.size(), framed);
        std::fwrite(framed.data(), 1, framed.size(), file);
    }
    std::fputc(end_marker, file);
    if (std::fclose(file) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
