#include "segment_reader.h"

#include <cstring>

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
