// The segmented sequential file: the framing that both grid files share.
// Shared facts only; the reader and the writer live in their own modules.
//
//   file    := file_marker record* [end_marker]
//   record  := continued_segment* last_segment
//   continued_segment := 0x81, 128 data bytes, 0x81
//   last_segment      := L, L data bytes, L        (L = 0x00 .. 0x80 when written)
//
// A record of N data bytes is c = (N - 1) / 128 continued segments (c = 0 for
// N = 0) and one last segment of N - 128 c bytes: 1 to 128, and 0 only for
// the empty record. A record of exactly 128 k bytes therefore ends with a
// full last segment 0x80 ... 0x80, never with an empty one. On reading, any
// length byte other than 0x81 and 0x82 (0x00 .. 0x80 and 0x83 .. 0xFF alike)
// is taken as the length of a last segment.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::uint8_t file_marker = 0x4B;
inline constexpr std::uint8_t continued_length = 0x81;
inline constexpr std::uint8_t end_marker = 0x82;
inline constexpr std::size_t segment_data_size = 128;

// A segment on disk: its length byte, the data, the length byte again.
inline constexpr std::size_t segment_frame_size = 2;

// The bytes that a record of record_length data bytes takes in the file.
constexpr std::uint64_t framed_record_size(std::uint64_t record_length) {
    const std::uint64_t continued =
        record_length == 0 ? 0 : (record_length - 1) / segment_data_size;
    return record_length + segment_frame_size * (continued + 1);
}
