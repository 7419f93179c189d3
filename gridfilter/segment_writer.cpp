#include "segment_writer.h"

#include <cassert>
#include <cstring>

#include "byte_copy.h"
#include "segment_format.h"

SegmentWriter::SegmentWriter(ByteSink& sink, std::size_t buffer_size)
    : sink_(sink), buffer_(new std::uint8_t[buffer_size]), capacity_(buffer_size) {
    assert(buffer_size >= segment_data_size + segment_frame_size &&
           "buffer smaller than a segment");
}

WriteResult SegmentWriter::flush() {
    const WriteResult r = sink_.write_all(buffer_.get() + start_, end_ - start_);
    start_ += r.written;
    if (start_ == end_) start_ = end_ = 0;
    return r;
}

WriteResult SegmentWriter::put_byte(std::uint8_t byte) {
    if (end_ == capacity_) {
        const WriteResult r = flush();
        if (!r.ok()) return r;
    }
    buffer_[end_++] = byte;
    return {1, 0, false};
}

WriteResult SegmentWriter::write_record(std::uint64_t record_length,
                                        std::span<const WriteField> fields) {
    if (marker_pending_) {
        const WriteResult r = put_byte(file_marker);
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

        if (capacity_ - end_ < size + segment_frame_size) {
            const WriteResult r = flush();
            if (!r.ok()) return r;
            // A sink that took everything leaves an empty buffer.
        }
        std::uint8_t* out = buffer_.get() + end_;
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
        end_ += size + segment_frame_size;
        remaining -= size;
    } while (remaining > 0);
    return {static_cast<std::size_t>(record_length), 0, false};
}

WriteResult SegmentWriter::finish() {
    if (marker_pending_) {
        const WriteResult r = put_byte(file_marker);
        if (!r.ok()) return r;
        marker_pending_ = false;
    }
    const WriteResult r = put_byte(end_marker);
    if (!r.ok()) return r;
    return flush();
}
