// Reads records of a segmented sequential file into lists of fields. Knows
// the framing only: what the fields mean is the caller's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "byte_stream.h"
#include "page_buffer.h"

// One destination of a record read: size bytes at data.
struct ReadField {
    void* data;
    std::size_t size;
};

enum class SegmentError {
    none,
    bad_file_marker,    // the first byte of the file is not the file marker
    mismatched_length,  // a segment's closing length byte differs from its opening one
    end_of_data,        // the end marker where a segment's length byte was expected
    out_of_bytes,       // the file ends before the record is complete
    read_error,         // the system reported an error; see error_number()
    record_too_short,   // the record ends before every field is full
};

class SegmentReader {
  public:
    // source must outlive the reader. buffer_size is how much is asked of
    // the source at a time.
    SegmentReader(ByteSource& source, std::size_t buffer_size);
    SegmentReader(const SegmentReader&) = delete;
    SegmentReader& operator=(const SegmentReader&) = delete;

    // Fills the fields in order from the next record and drops whatever the
    // record holds beyond them. The first call also checks the file marker.
    // After an error the reader's position is unspecified.
    [[nodiscard]] SegmentError read_record(std::span<const ReadField> fields);

    // Many short records at once, as the rows of a narrow grid are: reads up
    // to count records that each lie whole in the buffer as one last segment
    // of exactly head.size + body.size bytes, for a head of 4 bytes and a
    // body of 0 to 31 four-byte values. Record k fills head.data + 4 k and
    // body.data + k * body.size. Stops before the first record that is not
    // of that shape (or when the file marker is still to be checked), which
    // read_record then reads. Returns the records read; never asks the
    // source.
    std::size_t read_buffered_records(const ReadField& head, const ReadField& body,
                                      std::size_t count);

    int error_number() const { return error_number_; }
    // Bytes read from the source and not yet consumed: a record that lies
    // within them is read without asking the source.
    std::size_t buffered() const { return end_ - position_; }
    // Bytes of the file consumed so far (for diagnostics).
    std::uint64_t offset() const { return consumed_before_ + position_; }

  private:
    [[nodiscard]] SegmentError take_byte(std::uint8_t& byte);
    // Moves n bytes to dest, or drops them when dest is null.
    [[nodiscard]] SegmentError take_bytes(std::uint8_t* dest, std::size_t n);
    [[nodiscard]] SegmentError refill();

    ByteSource& source_;
    PageBuffer buffer_;
    std::size_t capacity_;
    std::size_t position_ = 0;
    std::size_t end_ = 0;
    std::uint64_t consumed_before_ = 0;
    bool marker_pending_ = true;
    int error_number_ = 0;
};
