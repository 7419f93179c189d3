// Writes records of a segmented sequential file from lists of fields, through
// one buffer that is handed to the sink in whole blocks.
//
// The file's own buffer is one block of file_block_size bytes, handed to the
// system as soon as a record fills it, the last partial block at the close;
// so a write failure belongs to the record that filled the block holding the
// first byte not stored, or to the close. The buffer here holds many blocks,
// for speed, and goes to the sink only when it is full, when asked to settle
// or at finish: a failure found late is still that of its block, and what
// was placed beyond that block is dropped, as the one-block buffer would
// never have held it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "byte_stream.h"

// The file buffer's block: the unit in which bytes reach the system.
inline constexpr std::size_t file_block_size = 1024;

// One source of a record written: size bytes at data.
struct WriteField {
    const void* data;
    std::size_t size;
};

class SegmentWriter {
  public:
    // sink must outlive the writer. buffer_size is rounded up to whole
    // blocks; it throws std::bad_alloc when that memory cannot be had.
    SegmentWriter(ByteSink& sink, std::size_t buffer_size);
    SegmentWriter(const SegmentWriter&) = delete;
    SegmentWriter& operator=(const SegmentWriter&) = delete;

    // Appends one record; record_length must equal the fields' total size.
    // The first record of the file is preceded by the file marker. A failure
    // of the sink is returned as it happened; the rest of the failing block
    // stays pending, so that finish tries it again. After a failure only
    // finish() is called.
    [[nodiscard]] WriteResult write_record(std::uint64_t record_length,
                                           std::span<const WriteField> fields);

    // Appends count records of record_length (head.size + body.size) bytes,
    // as that many write_record calls would: record k is head.size bytes
    // from head.data + k * head.size, then body.size bytes from body.data +
    // k * body.size. Stops at the first failure, which it returns.
    [[nodiscard]] WriteResult write_records(const WriteField& head, const WriteField& body,
                                            std::size_t count);

    // Hands the sink every full block placed so far: what a one-block buffer
    // would have handed over by now. A failure returned here belongs to a
    // record already written.
    [[nodiscard]] WriteResult settle();

    // The end of the file: the file marker if nothing was written yet, the
    // end marker, and every pending byte handed to the sink.
    [[nodiscard]] WriteResult finish();

  private:
    // Hands bytes start_ .. until to the sink.
    [[nodiscard]] WriteResult hand_over(std::size_t until);
    // Places bytes, handing the buffer over whenever it is full.
    [[nodiscard]] WriteResult place(const std::uint8_t* data, std::size_t size);

    ByteSink& sink_;
    std::size_t capacity_;  // whole blocks
    std::unique_ptr<std::uint8_t[]> buffer_;
    // buffer_[0] stands at a block boundary of the file; bytes before start_
    // were taken by the sink, bytes from start_ to end_ are pending.
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    bool marker_pending_ = true;
};
