// Writes records of a segmented sequential file from lists of fields, through
// one buffer that is handed to the sink whenever it is full and at finish().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "byte_stream.h"

// One source of a record written: size bytes at data.
struct WriteField {
    const void* data;
    std::size_t size;
};

class SegmentWriter {
  public:
    // sink must outlive the writer.
    SegmentWriter(ByteSink& sink, std::size_t buffer_size);
    SegmentWriter(const SegmentWriter&) = delete;
    SegmentWriter& operator=(const SegmentWriter&) = delete;

    // Appends one record; record_length must equal the fields' total size.
    // The first record of the file is preceded by the file marker. A failure
    // of the sink is returned as it happened; the bytes it did not take stay
    // pending, so that a later flush or finish tries them again.
    [[nodiscard]] WriteResult write_record(std::uint64_t record_length,
                                           std::span<const WriteField> fields);

    // The end of the file: the file marker if nothing was written yet, the
    // end marker, and every pending byte handed to the sink.
    [[nodiscard]] WriteResult finish();

  private:
    [[nodiscard]] WriteResult flush();
    [[nodiscard]] WriteResult put_byte(std::uint8_t byte);

    ByteSink& sink_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t capacity_;
    std::size_t start_ = 0;  // bytes before start_ were taken by the sink
    std::size_t end_ = 0;
    bool marker_pending_ = true;
};
