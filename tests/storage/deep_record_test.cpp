// The deep graph's text record: what the writer writes, that the reader
// takes exactly that and refuses everything else with the reason, and the
// rows_done digits written again in place.
#include "storage/deep_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace orv::test {
namespace {

// One fixed record and its expected text anchor these tests. Encoding the record must give the
// text byte for byte, most refused inputs are that text with a single line changed, and the file
// tests store the same record on disk before updating or reading it. A change to either constant
// must be matched in the other, or nearly every test here fails.
const DeepRecord sample{"-1.7497219297423", "0.0000000000000000000000001", "2e-50", 50000, false, 0};
// The false flag in the sample appears as "test = sum", and the count 0 is padded to three digits.
// That fixed width lets a later count be written over it without moving anything.
const std::string sample_text = "# Orvantis deep graph\n"
                                "version = 1\n"
                                "re = -1.7497219297423\n"
                                "im = 0.0000000000000000000000001\n"
                                "size = 2e-50\n"
                                "limit = 50000\n"
                                "test = sum\n"
                                "rows_done = 000\n";

// The sample's text with one line (counted from 1) replaced.
std::string with_line(int number, const std::string& line) {
    std::string text;
    int at = 1;
    // The loop relies on the text ending in a line end: without one, find gives npos, end + 1
    // wraps to 0 and the loop starts over. The new line is passed without its line end, which is
    // added here, and a number outside 1 to 8 changes nothing.
    for (size_t start = 0; start < sample_text.size(); ++at) {
        const size_t end = sample_text.find('\n', start);
        text += (at == number ? line : sample_text.substr(start, end - start)) + "\n";
        start = end + 1;
    }
    return text;
}

TEST(DeepRecord, WritesTheDocumentedTextAndReadsItBack) {
    EXPECT_EQ(encode_deep_record(sample), sample_text);
    // The second record takes the number forms to extremes: 601 characters, no digit before the
    // point, a plus sign with a capital E. Comparing the strings afterwards shows they come back
    // as typed, not rounded or normalised. Limits 1 and 2000000000 are the two ends of the
    // accepted range.
    const DeepRecord varied[] = {
        sample,
        {std::string(300, '7') + "." + std::string(300, '1'), "-.5", "+1E-300", 1, true, 2},
        {"0", "-0", "3", 2'000'000'000, false, rows_done_complete},
    };
    for (const DeepRecord& record : varied) {
        DeepRecord back;
        ASSERT_TRUE(decode_deep_record(encode_deep_record(record), back)) << encode_deep_record(record);
        EXPECT_EQ(back, record);
    }
}

TEST(DeepRecord, ReaderRefusesWhatTheWriterDoesNotWrite) {
    struct Bad {
        std::string text;
        const char* reason;  // a part of the reason given
    };
    const Bad cases[] = {
        {"", "does not end with a whole line"},
        {sample_text.substr(0, sample_text.size() - 1), "does not end with a whole line"},
        {sample_text + "notes = mine\n", "it has 9 lines"},
        {with_line(1, "# Orvantis graph"), "line 1 is not"},
        {with_line(2, "version = 2"), "line 2: version 2 is not one this program reads"},
        {with_line(2, "format = 1"), "line 2: \"version = ...\" was expected"},
        {with_line(3, "re = abc"), "line 3: the real part of the centre is not a decimal number"},
        {with_line(3, "re = -1.5 "), "line 3: the real part of the centre is not a decimal number"},
        {with_line(3, "re=-1.5"), "line 3: \"re = ...\" was expected"},
        {with_line(3, "im = 0.5"), "line 3: \"re = ...\" was expected"},
        {with_line(4, "im = 0x1p-3"), "line 4: the imaginary part of the centre is not a decimal number"},
        {with_line(4, "im = inf"), "line 4: the imaginary part"},
        {with_line(5, "size = 1e-100001"), "line 5: the size is not a decimal number"},
        {with_line(5, "size = "), "line 5: the size is not a decimal number"},
        {with_line(6, "limit = 0"), "line 6: the limit must be a whole number from 1 to 2000000000"},
        {with_line(6, "limit = 2000000001"), "line 6: the limit"},
        {with_line(6, "limit = 050000"), "line 6: the limit"},
        {with_line(6, "limit = 5e4"), "line 6: the limit"},
        {with_line(6, "limit = -5"), "line 6: the limit"},
        {with_line(7, "test = both"), "line 7: the test must be sum or square"},
        {with_line(8, "rows_done = 482"), "line 8: rows_done must be three digits from 000 to 481"},
        {with_line(8, "rows_done = 48"), "line 8: rows_done must be three digits"},
        {with_line(8, "rows_done = -01"), "line 8: rows_done must be three digits"},
        {"# Orvantis deep graph\r\nversion = 1\r\nre = 1\r\nim = 1\r\nsize = 1\r\nlimit = 1\r\ntest = sum\r\n"
         "rows_done = 000\r\n",
         "line 1 is not"},
    };
    for (const Bad& bad : cases) {
        // Starting from the sample instead of an empty record lets the last check notice a reader
        // that fills in fields before it finds the bad line.
        DeepRecord record = sample;
        const Result read = decode_deep_record(bad.text, record);
        EXPECT_FALSE(read) << bad.text;
        EXPECT_NE(read.reason().find(bad.reason), std::string::npos) << read.reason() << "\n" << bad.text;
        EXPECT_EQ(record, sample) << "a refused record is left alone";
    }
}

class DeepRecordFileTest : public TemporaryDirectoryTest {};

// After every stored row only the rows_done digits are written again: the
// file is then the whole record with the new count.
TEST_F(DeepRecordFileTest, RowsDoneIsWrittenInPlace) {
    DeepRecord record = sample;
    const std::string text = encode_deep_record(record);
    // The file has to exist first, because mode "rb+" neither creates nor truncates.
    write_bytes("g.deep", std::vector<uint8_t>(text.begin(), text.end()));
    BinaryFile file;
    ASSERT_TRUE(file.open("g.deep", "rb+"));
    // The same open file serves the three passes, so 000 becomes 002, then 057, then the complete
    // count, with no seek in between: storing and reading must each find their own position.
    for (int16_t rows_done : {int16_t{2}, int16_t{57}, rows_done_complete}) {
        record.rows_done = rows_done;
        ASSERT_TRUE(store_deep_rows_done(file, record));
        // This reads by name while the file is still open, so it sees the new digits only if
        // storing them left nothing in a buffer.
        const std::vector<uint8_t> stored = read_bytes("g.deep");
        EXPECT_EQ(std::string(stored.begin(), stored.end()), encode_deep_record(record));
        DeepRecord back;
        ASSERT_TRUE(read_deep_record(file, back));
        EXPECT_EQ(back, record);
    }
}

TEST_F(DeepRecordFileTest, FileLongerThanAnyRecordIsRefused) {
    // The digits after "1." alone number deep_record_most_bytes, so the rest of the record pushes
    // the text past the limit. The number is otherwise an ordinary decimal, which leaves the
    // length as the reason to refuse.
    const std::string text = with_line(3, "re = 1." + std::string(deep_record_most_bytes, '3'));
    write_bytes("g.deep", std::vector<uint8_t>(text.begin(), text.end()));
    BinaryFile file;
    ASSERT_TRUE(file.open("g.deep", "rb"));
    DeepRecord record;
    const Result read = read_deep_record(file, record);
    EXPECT_FALSE(read);
    EXPECT_NE(read.reason().find("longer than the 65536 bytes"), std::string::npos) << read.reason();
}

}  // namespace
}  // namespace orv::test
