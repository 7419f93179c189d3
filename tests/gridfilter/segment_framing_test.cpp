// The segmented sequential file, byte for byte: how records are cut into
// segments of at most 128 data bytes, and every way a reader refuses a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "segment_format.h"
#include "segment_reader.h"
#include "segment_writer.h"
#include "test_support.h"

namespace {

using test::hex;

// The bytes run 3, 10, 17 and so on, modulo 256. As 7 is odd, they repeat only after 256 bytes, so
// neighbouring segments differ. A shorter pattern is a prefix of a longer one, which the tests for
// dropped bytes rely on.
std::string pattern(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(i * 7 + 3);
    return s;
}

// Writes records through a small writer buffer (one block), so that records
// run across its hand-overs, and returns the finished file.
std::string write_file_of(const std::vector<std::string>& records, std::size_t buffer = 200) {
    test::StringSink sink;
    SegmentWriter writer(sink, buffer);
    for (const std::string& r : records) {
        const WriteField field{r.data(), r.size()};
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
        // so cannot be used in a function that returns a string.
        EXPECT_TRUE(writer.write_record(r.size(), {&field, 1}).ok());
    }
    // The sink is complete only after finish, which hands over the bytes still in the writer's
    // buffer and then the end marker.
    EXPECT_TRUE(writer.finish().ok());
    return sink.bytes;
}

TEST(SegmentWriter, CutsRecordsAtTheDocumentedLengths) {
    struct Case {
        const char* name;
        std::size_t record_length;
        std::size_t continued_segments;
        int last_length;
    };
    // A segment is continued only while more than 128 bytes remain.
    constexpr Case cases[] = {
        {"empty record", 0, 0, 0x00},
        {"one byte", 1, 0, 0x01},
        {"127", 127, 0, 0x7F},
        {"exactly one segment", 128, 0, 0x80},
        {"129", 129, 1, 0x01},
        {"255", 255, 1, 0x7F},
        {"exactly two segments", 256, 1, 0x80},
        {"257", 257, 2, 0x01},
        {"10,000-value row", 40004, 312, 0x44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = pattern(c.record_length);
        const std::string file = write_file_of({data});
        // Each segment has a length byte before and after its data, so 129 data bytes take 129 + 2
        // * 2 = 133. The file adds one marker at each end.
        const std::size_t framed = c.record_length + 2 * (c.continued_segments + 1);
        ASSERT_EQ(file.size(), 1 + framed + 1);
        EXPECT_EQ(framed, framed_record_size(c.record_length));
        EXPECT_EQ(file.front(), '\x4b');
        EXPECT_EQ(file.back(), '\x82');
        for (std::size_t s = 0; s < c.continued_segments; ++s) {
            // A continued segment takes 1 + 128 + 1 = 130 bytes and the first starts after the
            // file marker. Its closing byte lies 129 bytes after its opening one.
            EXPECT_EQ(file[1 + s * 130], '\x81');
            EXPECT_EQ(file[1 + s * 130 + 129], '\x81');
        }
        // Without the cast a signed char holding 0x80 would compare as -128 and not match 128.
        EXPECT_EQ(static_cast<std::uint8_t>(file[1 + c.continued_segments * 130]), c.last_length);
        EXPECT_EQ(static_cast<std::uint8_t>(file[file.size() - 2]), c.last_length);
        EXPECT_EQ(file, "\x4b" + test::framed(data) + "\x82");
    }
}

TEST(SegmentWriter, WritesTheDocumentedRowAndHeaderBytes) {
    // A row of two values: prefix 11 22 33 44, then 1.0 and -2.5.
    const std::string prefix = hex("11 22 33 44");
    const float values[] = {1.0f, -2.5f};
    test::StringSink sink;
    SegmentWriter writer(sink, 1024);
    // Fields are raw memory with sizes in bytes, and the length given to write_record is their
    // sum, here 4 + 8. The floats go out in host byte order, so the expected bytes hold on a
    // little-endian machine.
    const WriteField row[] = {{prefix.data(), 4}, {values, 8}};
    ASSERT_TRUE(writer.write_record(12, row).ok());
    ASSERT_TRUE(writer.finish().ok());
    EXPECT_EQ(test::as_hex(sink.bytes), "4B 0C 11 22 33 44 00 00 80 3F 00 00 20 C0 0C 82");

    // A row of 32 values: 136 bytes, the last value alone in a 4-byte segment.
    std::vector<float> wide(32, 0.0f);
    // The prefix and the first 31 values fill 4 + 124 = 128 bytes. The nonzero last value makes it
    // visible that value 32 opens the second segment.
    wide[31] = 32.0f;
    test::StringSink sink32;
    SegmentWriter writer32(sink32, 1024);
    const WriteField row32[] = {{prefix.data(), 4}, {wide.data(), 128}};
    ASSERT_TRUE(writer32.write_record(132, row32).ok());
    ASSERT_TRUE(writer32.finish().ok());
    ASSERT_EQ(sink32.bytes.size(), 1 + 136 + 1);
    EXPECT_EQ(sink32.bytes[1], '\x81');
    EXPECT_EQ(sink32.bytes[130], '\x81');
    EXPECT_EQ(test::as_hex(sink32.bytes.substr(131, 6)), "04 00 00 00 42 04");

    // A prefix-only row (column count 0 or below) is 04, the prefix, 04.
    test::StringSink sink0;
    SegmentWriter writer0(sink0, 1024);
    // The second field has a valid pointer but size 0, so it must add no bytes.
    const WriteField row0[] = {{prefix.data(), 4}, {values, 0}};
    ASSERT_TRUE(writer0.write_record(4, row0).ok());
    ASSERT_TRUE(writer0.finish().ok());
    EXPECT_EQ(test::as_hex(sink0.bytes), "4B 04 11 22 33 44 04 82");
}

TEST(SegmentWriter, FinishWithoutRecordsGivesMarkerAndEndMarker) {
    EXPECT_EQ(test::as_hex(write_file_of({})), "4B 82");
}

TEST(SegmentWriter, FieldsSplitAcrossSegmentsLandInOrder) {
    // Nine fields of the header sizes, then a record spanning several
    // segments made of many small fields.
    const std::string a = pattern(56), b = pattern(8), c = pattern(28);
    test::StringSink sink;
    // The buffer is smaller than the 306 framed bytes of the second record, so that record cannot
    // be held in it whole.
    SegmentWriter writer(sink, 150);
    const WriteField header[] = {{a.data(), 56}, {b.data(), 8}, {c.data(), 28}};
    ASSERT_TRUE(writer.write_record(92, header).ok());
    const std::string big = pattern(300);
    std::vector<WriteField> pieces;
    // Ten pieces of 30 bytes, so the segment limits fall inside pieces: byte 128 in the fifth (120
    // to 149) and byte 256 in the ninth (240 to 269).
    for (std::size_t i = 0; i < 300; i += 30) pieces.push_back({big.data() + i, 30});
    ASSERT_TRUE(writer.write_record(300, pieces).ok());
    ASSERT_TRUE(writer.finish().ok());
    EXPECT_EQ(sink.bytes, "\x4b" + test::framed(a + b + c) + test::framed(big) + "\x82");
    EXPECT_EQ(test::as_hex(sink.bytes.substr(0, 2)), "4B 5C");
    EXPECT_EQ(sink.bytes.size(), 1 + 94 + 306 + 1);  // 300 bytes: 128 + 128 + 44
}

// The file's own buffer of one block, handed to the system as soon as a
// record fills it and the rest at the close: the reference for the point
// at which a write failure shows, and for what the file holds when the
// close's second try succeeds. Written from the file's bytes alone.
struct OneBlockBuffer {
    static constexpr std::size_t block = 1024;
    static constexpr std::size_t at_close = SIZE_MAX;

    // The file: the marker, the framed records, the end marker.
    explicit OneBlockBuffer(const std::vector<std::string>& records) : file("\x4b") {
        for (const std::string& r : records) {
            file += test::framed(r);
            record_ends.push_back(file.size());
        }
        file += '\x82';
    }

    // A sink that stores room bytes: the record whose write fails (from 0),
    // at_close, or none when the file fits.
    std::optional<std::size_t> failing_write(std::size_t room) const {
        if (room >= file.size()) return std::nullopt;
        // The block of the first byte not stored goes over when its last
        // byte is placed; the end marker is placed at the close.
        const std::size_t last_byte = (room / block + 1) * block - 1;
        for (std::size_t k = 0; k < record_ends.size(); ++k)
            if (last_byte < record_ends[k]) return k;
        return at_close;
    }

    // What the file holds when the close tries the failed block again (and
    // the end marker) with room enough.
    std::string after_second_try(std::size_t room) const {
        const std::optional<std::size_t> failing = failing_write(room);
        if (!failing || *failing == at_close) return file;
        return file.substr(0, (room / block + 1) * block) + '\x82';
    }

    std::string file;
    std::vector<std::size_t> record_ends;
};

std::vector<std::string> records_of(std::size_t count, std::size_t row_length) {
    std::vector<std::string> records = {pattern(92)};
    for (std::size_t i = 0; i < count; ++i) records.push_back(pattern(row_length + i % 3 * 4));
    return records;
}

// A write failure belongs to the record that filled the block of the first
// byte not stored, or to the close; the writer finds it late, with a buffer
// of many blocks, but settle() finds it by then, and never before.
TEST(SegmentWriter, WriteFailureBelongsToTheRecordThatFilledItsBlock) {
    struct Case {
        const char* name;
        std::vector<std::string> records;
        std::vector<std::size_t> rooms;
    };
    // Small rows: 60 records of 200 to 208 bytes, 12,5xx bytes in all.
    // Wide rows: 30 records of 40,004 bytes and more, past one MiB.
    const std::vector<Case> cases = {
        {"small rows",
         records_of(60, 200),
         {0, 1, 95, 1023, 1024, 1025, 2047, 5000, 12287, 12288, 12400}},
        {"wide rows",
         records_of(30, 40004),
         {0, 40000, 600000, 1048575, 1048576, 1048577, 1100000, 1219000}},
    };
    for (const Case& c : cases) {
        const OneBlockBuffer model(c.records);
        std::vector<std::size_t> rooms = c.rooms;
        rooms.push_back(model.file.size() - 1);  // the end marker alone is not stored
        rooms.push_back(model.file.size());
        for (const std::size_t buffer :
             {std::size_t{1024}, std::size_t{4096}, std::size_t{1} << 20}) {
            for (const std::size_t room : rooms) {
                SCOPED_TRACE(std::string(c.name) + ", buffer " + std::to_string(buffer) +
                             ", room " + std::to_string(room));
                const std::optional<std::size_t> failing = model.failing_write(room);
                test::StringSink sink;
                sink.room = room;
                SegmentWriter writer(sink, buffer);
                bool failed = false;
                for (std::size_t k = 0; k < c.records.size() && !failed; ++k) {
                    const WriteField field{c.records[k].data(), c.records[k].size()};
                    failed = !writer.write_record(c.records[k].size(), {&field, 1}).ok() ||
                             !writer.settle().ok();
                    const bool due = failing.has_value() && *failing == k;
                    ASSERT_EQ(failed, due) << "after record " << k;
                }
                const WriteResult close = writer.finish();
                if (!failed) {
                    EXPECT_EQ(close.ok(), !failing.has_value());
                }

                // Settled only after the last record, as the flow does before
                // its result, then the close's second try on a disk that has
                // room again.
                test::StringSink again;
                again.room = room;
                SegmentWriter late(again, buffer);
                bool late_failed = false;
                for (std::size_t k = 0; k < c.records.size() && !late_failed; ++k) {
                    const WriteField field{c.records[k].data(), c.records[k].size()};
                    late_failed = !late.write_record(c.records[k].size(), {&field, 1}).ok();
                }
                if (!late_failed) late_failed = !late.settle().ok();
                EXPECT_EQ(late_failed, failing.has_value() && *failing != OneBlockBuffer::at_close);
                again.room = SIZE_MAX;
                EXPECT_TRUE(late.finish().ok());
                const std::string expected = model.after_second_try(room);
                EXPECT_EQ(again.bytes.size(), expected.size());
                EXPECT_TRUE(again.bytes == expected);
            }
        }
    }
}

TEST(SegmentWriter, RefusedWriteReportsItsError) {
    test::StringSink sink;
    sink.room = 1500;
    sink.fail_errno = 27;  // EFBIG: beyond the file-size limit
    SegmentWriter writer(sink, 1 << 20);
    const std::string data = pattern(3000);
    const WriteField field{data.data(), data.size()};
    ASSERT_TRUE(writer.write_record(data.size(), {&field, 1}).ok());  // still in the buffer
    const WriteResult r = writer.settle();
    EXPECT_EQ(r.error, 27);
    EXPECT_FALSE(r.stalled);
    EXPECT_EQ(sink.bytes.size(), 1500u);
}

// Rows of a narrow grid written many at a time: the same bytes as one
// record at a time, and a write failure in the same batch as the record
// that filled its block (settled after every batch, as the flow settles
// before it reports), the close's second try included.
TEST(SegmentWriter, ManyRecordsAtOnceAreWrittenAsOneByOne) {
    constexpr std::size_t count = 300;
    // A 1-column row, a 10-column row, the longest record of one segment,
    // and one that needs two.
    for (const std::size_t body_size :
         {std::size_t{4}, std::size_t{40}, std::size_t{124}, std::size_t{128}}) {
        const std::string heads = pattern(4 * count);
        const std::string bodies = pattern(body_size * count + 1).substr(1);
        std::vector<std::string> records;
        for (std::size_t k = 0; k < count; ++k)
            records.push_back(heads.substr(4 * k, 4) + bodies.substr(body_size * k, body_size));
        const OneBlockBuffer model(records);
        std::vector<std::size_t> rooms = {0, 1, 1023, 1024, 1025, 3000, 4096, 9999};
        rooms.push_back(model.file.size() - 1);
        rooms.push_back(SIZE_MAX);
        for (const std::size_t buffer : {std::size_t{1024}, std::size_t{4096}})
            for (const std::size_t batch : {std::size_t{1}, std::size_t{7}, std::size_t{100}})
                for (const std::size_t room : rooms) {
                    SCOPED_TRACE("record of " + std::to_string(4 + body_size) + ", buffer " +
                                 std::to_string(buffer) + ", batches of " + std::to_string(batch) +
                                 ", room " + std::to_string(room));
                    const std::optional<std::size_t> failing = model.failing_write(room);
                    test::StringSink sink;
                    sink.room = room;
                    SegmentWriter writer(sink, buffer);
                    bool failed = false;
                    for (std::size_t k = 0; k < count && !failed; k += batch) {
                        const std::size_t n = std::min(batch, count - k);
                        const WriteField head{heads.data() + 4 * k, 4};
                        const WriteField body{bodies.data() + body_size * k, body_size};
                        failed = !writer.write_records(head, body, n).ok() || !writer.settle().ok();
                        const bool due = failing.has_value() &&
                                         *failing != OneBlockBuffer::at_close && *failing < k + n;
                        ASSERT_EQ(failed, due) << "after the batch from record " << k;
                    }
                    sink.room = SIZE_MAX;
                    EXPECT_TRUE(writer.finish().ok());
                    EXPECT_TRUE(sink.bytes == model.after_second_try(room));
                }
    }
}

class SegmentReaderTest : public ::testing::Test {
  protected:
    // Reads one record of the given field sizes from bytes; returns the
    // fields' content concatenated, or the error.
    SegmentError read(const std::string& bytes, std::vector<std::size_t> sizes, std::string& got,
                      std::size_t chunk = 5, int records = 1, std::size_t buffer = 7) {
        // Each call starts again at the beginning of bytes with a new source and reader. The small
        // default chunk and buffer sizes force refills in the middle of segments.
        source_ = std::make_unique<test::StringSource>(bytes, chunk);
        reader_ = std::make_unique<SegmentReader>(*source_, buffer);
        SegmentError e = SegmentError::none;
        for (int i = 0; i < records; ++i) {
            std::vector<std::string> buffers;
            std::vector<ReadField> fields;
            buffers.reserve(sizes.size());
            for (const std::size_t s : sizes) buffers.emplace_back(s, '?');
            // The pointers are taken only once buffers has its final size, since growing the
            // vector could move the strings and leave the fields dangling.
            for (std::string& b : buffers) fields.push_back({b.data(), b.size()});
            e = reader_->read_record(fields);
            // Cleared for each record, so got ends up with the last record read. It is filled on
            // an error too, where bytes not delivered may still be the filler.
            got.clear();
            for (const std::string& b : buffers) got += b;
            if (e != SegmentError::none) break;
        }
        return e;
    }
    // Kept as members so that a test can go on with the same reader after read returns. The reader
    // works on the source, so it is declared second and is therefore destroyed first.
    std::unique_ptr<test::StringSource> source_;
    std::unique_ptr<SegmentReader> reader_;
};

TEST_F(SegmentReaderTest, ReadsWhatTheWriterWrote) {
    const std::vector<std::string> records = {pattern(92),  pattern(12),    pattern(128),
                                              pattern(129), pattern(40004), pattern(300)};
    const std::string file = write_file_of(records);
    // Small buffers split segments; large ones take the block-copy path.
    for (const std::size_t buffer : {std::size_t{7}, std::size_t{64}, std::size_t{1} << 16}) {
        SCOPED_TRACE(buffer);
        test::StringSource source(file, 1000);
        SegmentReader reader(source, buffer);
        for (const std::string& r : records) {
            std::string into(r.size(), '?');
            // A 4-byte prefix, then the rest split at an odd place.
            const std::size_t first = r.size() < 4 ? r.size() : 4;
            // For the 92-byte record the fields are 4, 29 and 59 bytes, and for the 12-byte one 4,
            // 2 and 6.
            const std::size_t second = (r.size() - first) / 3;
            const ReadField fields[] = {{into.data(), first},
                                        {into.data() + first, second},
                                        {into.data() + first + second, r.size() - first - second}};
            ASSERT_EQ(reader.read_record(fields), SegmentError::none);
            EXPECT_EQ(into, r);
        }
        std::string one(1, '?');
        const ReadField field{one.data(), 1};
        // After the last record the reader meets the end marker, which is reported as an error
        // value of its own and not as running out of bytes.
        EXPECT_EQ(reader.read_record({&field, 1}), SegmentError::end_of_data);
    }
}

// Records are read segment by segment when a buffer splits them, and a
// short record in one step when it lies whole in the buffer: both ways
// give the same fields.
constexpr std::size_t small_and_large_buffers[] = {7, 4096};

TEST_F(SegmentReaderTest, DropsTheBytesOfALongerRecord) {
    // A header of 100 data bytes fills 92 and drops 8; the next record follows.
    const std::string file = "\x4b" + test::framed(pattern(100)) + test::framed("abcd") + "\x82";
    for (const std::size_t buffer : small_and_large_buffers) {
        SCOPED_TRACE(buffer);
        std::string got;
        ASSERT_EQ(read(file, {56, 8, 28}, got, 5, 1, buffer), SegmentError::none);
        EXPECT_EQ(got, pattern(92));
        ASSERT_EQ(read(file, {56, 8, 28}, got, 3, 1, buffer), SegmentError::none);
        // Second record through the same reader, into fewer bytes than it holds.
        std::string three(3, '?');
        const ReadField field{three.data(), 3};
        ASSERT_EQ(reader_->read_record({&field, 1}), SegmentError::none);
        EXPECT_EQ(three, "abc");
        std::string one(1, '?');
        const ReadField last{one.data(), 1};
        EXPECT_EQ(reader_->read_record({&last, 1}), SegmentError::end_of_data);
    }
}

TEST_F(SegmentReaderTest, AcceptsEmptyAndOverlongLastSegments) {
    // 0x00 is an empty last segment; 0x83 to 0xFF are last segments of that
    // many bytes, repeated after them like any other.
    for (const std::size_t buffer : small_and_large_buffers) {
        SCOPED_TRACE(buffer);
        std::string got;
        EXPECT_EQ(read(hex("4B 81") + pattern(128) + hex("81 00 00"), {128}, got, 5, 1, buffer),
                  SegmentError::none);
        EXPECT_EQ(got, pattern(128));
        EXPECT_EQ(read(hex("4B 00 00 04") + pattern(4) + hex("04"), {0, 0}, got, 5, 2, buffer),
                  SegmentError::none);
        for (const int length : {0x83, 0xC0, 0xFF}) {
            SCOPED_TRACE(length);
            const char l = static_cast<char>(length);
            const std::string file =
                std::string("\x4b") + l + pattern(static_cast<std::size_t>(length)) + l;
            EXPECT_EQ(read(file, {4, static_cast<std::size_t>(length) - 4}, got, 5, 1, buffer),
                      SegmentError::none);
            EXPECT_EQ(got, pattern(static_cast<std::size_t>(length)));
        }
    }
}

TEST_F(SegmentReaderTest, RefusesBrokenFiles) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t field;
        SegmentError expected;
    };
    const std::string good_row = test::framed(pattern(12));
    // A file that just stops gives out_of_bytes, while an end marker where a segment should start
    // gives end_of_data, even in the middle of a record. Closing bytes are checked in dropped data
    // too: in the case with a 4-byte field, the wrong byte comes after 124 unwanted bytes.
    const std::vector<Case> cases = {
        {"empty file", "", 12, SegmentError::out_of_bytes},
        {"only the markers, written with no record", hex("4B 82"), 12, SegmentError::end_of_data},
        {"first byte not the marker", hex("4C") + good_row, 12, SegmentError::bad_file_marker},
        {"first byte the end marker", hex("82"), 12, SegmentError::bad_file_marker},
        {"closing length byte differs", hex("4B 0C") + pattern(12) + hex("0D"), 12,
         SegmentError::mismatched_length},
        {"mismatch in the dropped part of a record",
         hex("4B 81") + pattern(128) + hex("80 04 ") + pattern(4) + hex("04"), 4,
         SegmentError::mismatched_length},
        {"continued segment closed by another byte",
         hex("4B 81") + pattern(128) + hex("80 81") + pattern(128) + hex("81 00 00"), 256,
         SegmentError::mismatched_length},
        {"cut inside a segment", hex("4B 0C") + pattern(5), 12, SegmentError::out_of_bytes},
        {"cut before the closing byte", hex("4B 0C") + pattern(12), 12, SegmentError::out_of_bytes},
        {"cut after a continued segment", hex("4B 81") + pattern(128) + hex("81"), 132,
         SegmentError::out_of_bytes},
        {"end marker inside a record", hex("4B 81") + pattern(128) + hex("81 82"), 132,
         SegmentError::end_of_data},
        {"record shorter than its fields", hex("4B 58") + pattern(88) + hex("58"), 92,
         SegmentError::record_too_short},
        {"no end marker, asked for one more record", hex("4B"), 4, SegmentError::out_of_bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string got;
        EXPECT_EQ(read(c.bytes, {c.field}, got), c.expected);
        // The same file again, now delivered at once into a buffer that holds all of it. The error
        // must not depend on how the bytes arrive.
        EXPECT_EQ(read(c.bytes, {c.field}, got, SIZE_MAX, 1, 4096), c.expected);
    }
}

TEST_F(SegmentReaderTest, FileMarkerOnlyAtTheStart) {
    // 0x4B later on is a last segment of 75 bytes.
    std::string got;
    // The record's own length byte is 75, or 0x4B, so the file begins with two equal bytes of
    // different meaning.
    const std::string file = "\x4b" + test::framed(pattern(75)) + "\x82";
    EXPECT_EQ(file[1], '\x4b');
    ASSERT_EQ(read(file, {75}, got), SegmentError::none);
    EXPECT_EQ(got, pattern(75));
}

TEST_F(SegmentReaderTest, ReportsTheSystemsReadError) {
    test::StringSource source("\x4b" + test::framed(pattern(12)), 4);
    // Of the 15 bytes in the file the source delivers six: the marker, the length and four data
    // bytes. The next read then fails inside the segment.
    source.fail_at = 6;
    source.fail_errno = EIO;
    SegmentReader reader(source, 16);
    std::string into(12, '?');
    const ReadField field{into.data(), 12};
    EXPECT_EQ(reader.read_record({&field, 1}), SegmentError::read_error);
    // The reader keeps the errno of the failed read, so a caller can tell a device error from a
    // file that is merely cut short.
    EXPECT_EQ(reader.error_number(), EIO);
}

// Rows of a narrow grid read many at a time, each batch as far as its
// records lie whole in the buffer and the rest one by one: the same fields
// and the same error as reading every record one by one, whatever the
// records around them and wherever the buffer's refills cut them.
TEST_F(SegmentReaderTest, ManyRecordsAtOnceAreReadAsOneByOne) {
    const auto rows = [](std::size_t from, std::size_t n) {
        std::string out;
        for (std::size_t k = from; k < from + n; ++k)
            out += test::framed(pattern(12 + k).substr(k));
        return out;
    };
    const std::string overlong = "\x83" + pattern(0x83) + "\x83";
    struct Case {
        const char* name;
        std::string records;
    };
    const std::vector<Case> cases = {
        {"rows of one shape", rows(0, 40)},
        {"longer and overlong records among them",
         rows(0, 9) + test::framed(pattern(20)) + rows(9, 5) + overlong + rows(14, 9)},
        {"a record of two segments among them",
         rows(0, 7) + test::framed(pattern(200)) + rows(7, 7)},
        {"a closing byte that differs",
         rows(0, 11) + hex("0C") + pattern(12) + hex("0D") + rows(11, 3)},
        {"a record shorter than the row", rows(0, 12) + test::framed(pattern(11)) + rows(12, 3)},
        {"the end marker after some rows", rows(0, 13) + hex("82")},
        {"cut inside a row", rows(0, 14) + hex("0C") + pattern(7)},
    };
    for (const Case& c : cases) {
        const std::string file = "\x4b" + c.records;
        // One by one: every record into a 4-byte head and an 8-byte body.
        std::string want;
        SegmentError want_error = SegmentError::none;
        {
            test::StringSource source(file);
            SegmentReader reader(source, 4096);
            for (;;) {
                std::string head(4, '?'), body(8, '?');
                const ReadField fields[] = {{head.data(), 4}, {body.data(), 8}};
                want_error = reader.read_record(fields);
                if (want_error != SegmentError::none) break;
                want += head + body;
            }
        }
        for (const std::size_t buffer : {std::size_t{7}, std::size_t{64}, std::size_t{4096}})
            for (const std::size_t batch : {std::size_t{1}, std::size_t{5}, std::size_t{64}}) {
                SCOPED_TRACE(std::string(c.name) + ", buffer " + std::to_string(buffer) +
                             ", batches of " + std::to_string(batch));
                test::StringSource source(file, 29);
                SegmentReader reader(source, buffer);
                std::string got;
                SegmentError error = SegmentError::none;
                while (error == SegmentError::none) {
                    std::string heads(4 * batch, '?'), bodies(8 * batch, '?');
                    std::size_t n =
                        reader.read_buffered_records({heads.data(), 4}, {bodies.data(), 8}, batch);
                    if (n < batch) {
                        const ReadField fields[] = {{heads.data() + 4 * n, 4},
                                                    {bodies.data() + 8 * n, 8}};
                        error = reader.read_record(fields);
                        if (error == SegmentError::none) ++n;
                    }
                    for (std::size_t k = 0; k < n; ++k)
                        got += heads.substr(4 * k, 4) + bodies.substr(8 * k, 8);
                }
                EXPECT_EQ(error, want_error);
                EXPECT_EQ(got.size(), want.size());
                EXPECT_TRUE(got == want);
            }
    }
}

}  // namespace
