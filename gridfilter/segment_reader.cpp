#include "segment_reader.h"

#include <array>
#include <cstring>
#include <utility>

#include "byte_copy.h"
#include "segment_format.h"

SegmentReader::SegmentReader(ByteSource& source, std::size_t buffer_size)
    : source_(source), buffer_(make_page_buffer(buffer_size)), capacity_(buffer_size) {}

SegmentError SegmentReader::refill() {
    // The old end_ must be added before it is cleared, or offset() would lose the bytes of the
    // buffer just used up.
    consumed_before_ += end_;
    position_ = 0;
    end_ = 0;
    const ReadResult got = source_.read_some(buffer_.get(), capacity_);
    if (got.error != 0) {
        error_number_ = got.error;
        return SegmentError::read_error;
    }
    // A read of zero bytes without an error means the source has ended.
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
        // Takes what the buffer still holds, at most n. With n = 128 and 100 bytes left, 100 are
        // moved, then a refill supplies the other 28.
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

// Records of exactly head 4 + Body data bytes, from data[at] on: the rows of
// a narrow grid as written. With the sizes known, each copy is a move or
// two. Stops at the first record of another length or not whole before
// end; returns the records read and leaves at after them.
template <std::size_t Body>
std::size_t read_exact_records(const std::uint8_t* data, std::size_t& position, std::size_t end,
                               std::uint8_t* head, std::uint8_t* body, std::size_t count) {
    constexpr std::size_t length = 4 + Body;
    constexpr std::size_t framed = length + segment_frame_size;
    const std::size_t whole = end < framed ? 0 : end - framed;  // the last start that fits
    // A local copy: the byte stores below could alias position.
    std::size_t at = position;
    std::size_t k = 0;
    for (; k < count && at <= whole; ++k) {
        if (data[at] != length || data[at + length + 1] != length) break;
        std::memcpy(head + 4 * k, data + at + 1, 4);
        std::memcpy(body + Body * k, data + at + 5, Body);
        at += framed;
    }
    position = at;
    return k;
}

using ExactReader = std::size_t (*)(const std::uint8_t*, std::size_t&, std::size_t, std::uint8_t*,
                                    std::uint8_t*, std::size_t);

template <std::size_t... Quads>
constexpr auto exact_readers(std::index_sequence<Quads...>) {
    return std::array<ExactReader, sizeof...(Quads)>{read_exact_records<4 * Quads>...};
}

// By body size / 4: rows of 0 to 31 values, all that fit one segment.
constexpr auto exact_reader = exact_readers(std::make_index_sequence<32>());

}  // namespace

std::size_t SegmentReader::read_buffered_records(const ReadField& head, const ReadField& body,
                                                 std::size_t count) {
    if (marker_pending_ || head.size != 4 || body.size % 4 != 0 ||
        body.size / 4 >= exact_reader.size())
        return 0;
    return exact_reader[body.size / 4](buffer_.get(), position_, end_,
                                       static_cast<std::uint8_t*>(head.data),
                                       static_cast<std::uint8_t*>(body.data), count);
}
