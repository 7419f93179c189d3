#include "segment_writer.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <utility>

#include "byte_copy.h"
#include "segment_format.h"

namespace {

std::size_t whole_blocks(std::size_t size) {
    const std::size_t blocks = (size + file_block_size - 1) / file_block_size;
    return (blocks < 1 ? 1 : blocks) * file_block_size;
}

constexpr WriteResult no_failure_result{0, 0, false};

}  // namespace

SegmentWriter::SegmentWriter(ByteSink& sink, std::size_t buffer_size)
    : sink_(sink), capacity_(whole_blocks(buffer_size)), buffer_(new std::uint8_t[capacity_]) {}

WriteResult SegmentWriter::hand_over(std::size_t until) {
    const WriteResult r = sink_.write_all(buffer_.get() + start_, until - start_);
    start_ += r.written;
    if (!r.ok()) {
        // The block of the first byte not stored is the one whose hand-over
        // failed; nothing placed after it would have been handed over.
        const std::size_t block_end = (start_ / file_block_size + 1) * file_block_size;
        end_ = std::min(end_, block_end);
        return r;
    }
    // The bytes after until (part of a block) move to the front.
    std::memmove(buffer_.get(), buffer_.get() + until, end_ - until);
    end_ -= until;
    start_ = 0;
    return r;
}

WriteResult SegmentWriter::place(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        if (end_ == capacity_) {
            const WriteResult r = hand_over(capacity_);
            if (!r.ok()) return r;
        }
        const std::size_t n = std::min(size, capacity_ - end_);
        std::memcpy(buffer_.get() + end_, data, n);
        end_ += n;
        data += n;
        size -= n;
    }
    return no_failure_result;
}

WriteResult SegmentWriter::write_record(std::uint64_t record_length,
                                        std::span<const WriteField> fields) {
    if (marker_pending_) {
        const WriteResult r = place(&file_marker, 1);
        if (!r.ok()) return r;
        marker_pending_ = false;
    }

    // The common case of a short record with room for it in the buffer: one
    // last segment, its fields copied in turn.
    if (record_length <= segment_data_size &&
        capacity_ - end_ >= record_length + segment_frame_size) {
        std::uint8_t* out = buffer_.get() + end_;
        const auto length = static_cast<std::uint8_t>(record_length);
        *out++ = length;
        for (const WriteField& f : fields) {
            copy_bytes(out, static_cast<const std::uint8_t*>(f.data), f.size);
            out += f.size;
        }
        *out = length;
        end_ += record_length + segment_frame_size;
        return {static_cast<std::size_t>(record_length), 0, false};
    }

    std::size_t field = 0;
    std::size_t taken = 0;  // bytes of fields[field] already placed
    std::uint64_t remaining = record_length;
    // A do loop: the empty record still gets its one last segment 00 00.
    // A segment is continued only while more than 128 bytes remain, so a
    // record of 128 k bytes ends with a full last segment 0x80.
    do {
        const bool last = remaining <= segment_data_size;
        const std::size_t size = last ? static_cast<std::size_t>(remaining) : segment_data_size;
        const std::uint8_t length = last ? static_cast<std::uint8_t>(size) : continued_length;

        // A segment is built in the buffer when it fits there, else aside
        // and placed across the hand-over of the full buffer.
        std::uint8_t aside[segment_data_size + segment_frame_size];
        const bool fits = capacity_ - end_ >= size + segment_frame_size;
        std::uint8_t* const segment = fits ? buffer_.get() + end_ : aside;
        std::uint8_t* out = segment;
        *out++ = length;
        if (size == segment_data_size && field < fields.size() &&
            fields[field].size - taken >= segment_data_size) {
            // The common case: the whole segment from one field, one block copy.
            std::memcpy(out, static_cast<const std::uint8_t*>(fields[field].data) + taken,
                        segment_data_size);
            out += segment_data_size;
            taken += segment_data_size;
            if (taken == fields[field].size) {
                taken = 0;
                ++field;
            }
        } else {
            for (std::size_t left = size; left > 0;) {
                assert(field < fields.size() && "record_length exceeds the fields");
                const WriteField& f = fields[field];
                const std::size_t n = f.size - taken < left ? f.size - taken : left;
                std::memcpy(out, static_cast<const std::uint8_t*>(f.data) + taken, n);
                out += n;
                left -= n;
                taken += n;
                if (taken == f.size) {
                    taken = 0;
                    ++field;
                }
            }
        }
        *out++ = length;
        if (fits) {
            end_ += size + segment_frame_size;
        } else {
            const WriteResult r = place(aside, size + segment_frame_size);
            if (!r.ok()) return r;
        }
        remaining -= size;
    } while (remaining > 0);
    return {static_cast<std::size_t>(record_length), 0, false};
}

namespace {

// Places count records of head 4 + Body data bytes at out, each one last
// segment: with the sizes known, each copy is a move or two.
template <std::size_t Body>
void place_exact_records(std::uint8_t* out, const std::uint8_t* head, const std::uint8_t* body,
                         std::size_t count) {
    constexpr auto length = static_cast<std::uint8_t>(4 + Body);
    for (std::size_t k = 0; k < count; ++k) {
        out[0] = length;
        std::memcpy(out + 1, head + 4 * k, 4);
        std::memcpy(out + 5, body + Body * k, Body);
        out[length + 1] = length;
        out += length + segment_frame_size;
    }
}

using ExactPlacer = void (*)(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, std::size_t);

template <std::size_t... Quads>
constexpr auto exact_placers(std::index_sequence<Quads...>) {
    return std::array<ExactPlacer, sizeof...(Quads)>{place_exact_records<4 * Quads>...};
}

// By body size / 4: rows of 0 to 31 values, all that fit one segment.
constexpr auto exact_placer = exact_placers(std::make_index_sequence<32>());

}  // namespace

WriteResult SegmentWriter::write_records(const WriteField& head, const WriteField& body,
                                         std::size_t count) {
    const std::size_t record_length = head.size + body.size;
    const std::size_t framed = record_length + segment_frame_size;
    const ExactPlacer exact =
        head.size == 4 && body.size % 4 == 0 && body.size / 4 < exact_placer.size()
            ? exact_placer[body.size / 4]
            : nullptr;
    const auto* head_in = static_cast<const std::uint8_t*>(head.data);
    const auto* body_in = static_cast<const std::uint8_t*>(body.data);
    for (std::size_t k = 0; k < count;) {
        // The records that fit the buffer whole, placed as write_record
        // places a short record: one last segment each.
        const std::size_t fit = marker_pending_ || exact == nullptr
                                    ? 0
                                    : std::min(count - k, (capacity_ - end_) / framed);
        if (fit > 0) {
            exact(buffer_.get() + end_, head_in, body_in, fit);
            end_ += fit * framed;
            head_in += head.size * fit;
            body_in += body.size * fit;
            k += fit;
            continue;
        }
        // The first record, one of another shape, or one that crosses the
        // buffer's hand-over: the general path.
        const WriteField fields[] = {{head_in, head.size}, {body_in, body.size}};
        const WriteResult r = write_record(record_length, fields);
        if (!r.ok()) return r;
        head_in += head.size;
        body_in += body.size;
        ++k;
    }
    return no_failure_result;
}

WriteResult SegmentWriter::settle() {
    const std::size_t full = end_ / file_block_size * file_block_size;
    if (full <= start_) return no_failure_result;
    return hand_over(full);
}

WriteResult SegmentWriter::finish() {
    if (marker_pending_) {
        const WriteResult r = place(&file_marker, 1);
        if (!r.ok()) return r;
        marker_pending_ = false;
    }
    const WriteResult r = place(&end_marker, 1);
    if (!r.ok()) return r;
    return hand_over(end_);
}
