#include "segment_reader.h"

#include <array>
#include <cstring>
#include <utility>

#include "byte_copy.h"
#include "segment_format.h"

SegmentReader::SegmentReader(ByteSource& source, std::size_t buffer_size)
    : source_(source), buffer_(make_page_buffer(buffer_size)), capacity_(buffer_size) {}

SegmentError SegmentReader::refill() {
    consumed_before_ += end_;
    position_ = 0;
    end_ = 0;
    const ReadResult got = source_.read_some(buffer_.get(), capacity_);
    if (got.error != 0) {
        error_number_ = got.error;
        return SegmentError::read_error;
    }
    if (got.n == 0) return SegmentError::out_of_bytes;
    end_ = got.n;
    return SegmentError::none;
}

SegmentError SegmentReader::take_byte(std::uint8_t& byte) {
    if (position_ == end_) {
        const SegmentError e = refill();
        if (e != SegmentError::none) return e;
    }
    byte = buffer_[position_++];
    return SegmentError::none;
}

SegmentError SegmentReader::take_bytes(std::uint8_t* dest, std::size_t n) {
    while (n > 0) {
        if (position_ == end_) {
            const SegmentError e = refill();
            if (e != SegmentError::none) return e;
        }
        const std::size_t chunk = n < end_ - position_ ? n : end_ - position_;
        if (dest != nullptr) {
            std::memcpy(dest, buffer_.get() + position_, chunk);
            dest += chunk;
        }
        position_ += chunk;
        n -= chunk;
    }
    return SegmentError::none;
}

SegmentError SegmentReader::read_record(std::span<const ReadField> fields) {
    if (marker_pending_) {
        std::uint8_t marker = 0;
        const SegmentError e = take_byte(marker);
        if (e != SegmentError::none) return e;
        marker_pending_ = false;
        if (marker != file_marker) return SegmentError::bad_file_marker;
    }

    // The common case of a short record: one last segment that lies whole in
    // the buffer and holds every field. The fields are filled in turn and the
    // rest of its data is dropped.
    if (end_ - position_ >= segment_frame_size) {
        const std::uint8_t* segment = buffer_.get() + position_;
        const std::size_t length = segment[0];
        std::size_t wanted = 0;
        for (const ReadField& f : fields) wanted += f.size;
        if (length != continued_length && length != end_marker && wanted <= length &&
            end_ - position_ >= length + segment_frame_size && segment[length + 1] == length) {
            const std::uint8_t* data = segment + 1;
            for (const ReadField& f : fields) {
                copy_bytes(static_cast<std::uint8_t*>(f.data), data, f.size);
                data += f.size;
            }
            position_ += length + segment_frame_size;
            return SegmentError::none;
        }
    }

    // The field being filled, and how much of it is full. Once every field
    // is full, the rest of the record's data is dropped.
    std::size_t field = 0;
    std::size_t filled = 0;
    while (field < fields.size() && fields[field].size == 0) ++field;

    for (;;) {
        // The common case, a full segment inside the buffer whose data all
        // goes to the current field, as one block copy.
        while (field < fields.size() &&
               end_ - position_ >= segment_data_size + segment_frame_size &&
               fields[field].size - filled >= segment_data_size) {
            const std::uint8_t* segment = buffer_.get() + position_;
            if (segment[0] != continued_length) break;
            if (segment[segment_data_size + 1] != continued_length)
                return SegmentError::mismatched_length;
            std::memcpy(static_cast<std::uint8_t*>(fields[field].data) + filled, segment + 1,
                        segment_data_size);
            position_ += segment_data_size + segment_frame_size;
            filled += segment_data_size;
            if (filled == fields[field].size) {
                filled = 0;
                ++field;
                while (field < fields.size() && fields[field].size == 0) ++field;
            }
        }

        std::uint8_t length = 0;
        SegmentError e = take_byte(length);
        if (e != SegmentError::none) return e;
        if (length == end_marker) return SegmentError::end_of_data;

        std::size_t left = length == continued_length ? segment_data_size : length;
        while (left > 0) {
            if (field == fields.size()) {
                e = take_bytes(nullptr, left);
                if (e != SegmentError::none) return e;
                break;
            }
            const ReadField& f = fields[field];
            const std::size_t want = f.size - filled;
            const std::size_t n = left < want ? left : want;
            e = take_bytes(static_cast<std::uint8_t*>(f.data) + filled, n);
            if (e != SegmentError::none) return e;
            left -= n;
            filled += n;
            if (filled == f.size) {
                filled = 0;
                ++field;
                while (field < fields.size() && fields[field].size == 0) ++field;
            }
        }

        std::uint8_t closing = 0;
        e = take_byte(closing);
        if (e != SegmentError::none) return e;
        if (closing != length) return SegmentError::mismatched_length;
        if (length == continued_length) continue;
        return field == fields.size() ? SegmentError::none : SegmentError::record_too_short;
    }
}

namespace {

// Where a run of short records is read to: the next head and body, and
// how far into the buffer the reader is.
struct RecordRun {
    const std::uint8_t* data;  // the buffer
    std::size_t at;            // the next record's length byte
    std::size_t end;           // the end of the bytes in the buffer
    std::uint8_t* head;
    std::uint8_t* body;
};

// Records of exactly head 4 + Body data bytes, the rows of a narrow grid as
// written: with the sizes known, each copy is a move or two. Stops at the
// first record of another length or not whole in the buffer.
template <std::size_t Body>
std::size_t read_exact_records(RecordRun& run, std::size_t count) {
    constexpr std::size_t length = 4 + Body;
    constexpr std::size_t framed = length + segment_frame_size;
    const std::uint8_t* const data = run.data;
    std::size_t at = run.at;
    const std::size_t whole = run.end < framed ? 0 : run.end - framed;  // last start that fits
    std::size_t k = 0;
    for (; k < count && at <= whole; ++k) {
        if (data[at] != length || data[at + length + 1] != length) break;
        std::memcpy(run.head + 4 * k, data + at + 1, 4);
        std::memcpy(run.body + Body * k, data + at + 5, Body);
        at += framed;
    }
    run.at = at;
    run.head += 4 * k;
    run.body += Body * k;
    return k;
}

using ExactReader = std::size_t (*)(RecordRun&, std::size_t);

template <std::size_t... Quads>
constexpr auto exact_readers(std::index_sequence<Quads...>) {
    return std::array<ExactReader, sizeof...(Quads)>{read_exact_records<4 * Quads>...};
}

// By body size / 4: rows of 0 to 31 values, all that fit one segment.
constexpr auto exact_reader = exact_readers(std::make_index_sequence<32>());

}  // namespace

std::size_t SegmentReader::read_buffered_records(const ReadField& head, const ReadField& body,
                                                 std::size_t count) {
    if (marker_pending_) return 0;
    const std::size_t head_size = head.size;
    const std::size_t body_size = body.size;
    const std::size_t wanted = head_size + body_size;
    if (wanted >= continued_length) return 0;
    const ExactReader exact = head_size == 4 && body_size % 4 == 0 && body_size / 4 < 32
                                  ? exact_reader[body_size / 4]
                                  : nullptr;
    RecordRun run{buffer_.get(), position_, end_, static_cast<std::uint8_t*>(head.data),
                  static_cast<std::uint8_t*>(body.data)};
    std::size_t k = 0;
    while (k < count) {
        if (exact != nullptr) k += exact(run, count - k);
        // A record of another length than the fields' total: any that holds
        // them, its data beyond them dropped.
        if (k == count || run.end - run.at < segment_frame_size) break;
        const std::size_t length = run.data[run.at];
        if (length == continued_length || length == end_marker || length < wanted) break;
        if (run.end - run.at < length + segment_frame_size ||
            run.data[run.at + length + 1] != length)
            break;
        copy_bytes(run.head, run.data + run.at + 1, head_size);
        copy_bytes(run.body, run.data + run.at + 1 + head_size, body_size);
        run.head += head_size;
        run.body += body_size;
        run.at += length + segment_frame_size;
        ++k;
    }
    position_ = run.at;
    return k;
}
