/*
 * Turns a DeepRecord into eight lines of text and back, and puts such a record in the place of a
 * new graph's standard one. Encoding and the in-place update share one function for the text
 * before the rows_done digits, so the offset follows the layout. Decoding counts the lines before
 * it indexes them, then stops at the first one that does not fit. Starting a record writes and
 * locks the file, gives it its name, and then moves the graph's lock and stream over to it.
 */
#include "storage/deep_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <utility>
#include <vector>

#include "storage/decimal_text.h"
#include "storage/whole_file.h"

namespace orv {

namespace {

constexpr const char* title_line = "# Orvantis deep graph";
constexpr const char* test_sum = "sum";
constexpr const char* test_square = "square";
// rows_done is written with this many digits, so it can be written again in place.
constexpr size_t rows_done_digits = 3;

// Pads with zeros, so 7 becomes "007". The width is a minimum: the digits keep their place only
// while rows_done stays within 0 to 999.
std::string rows_done_text(int16_t rows_done) {
    char digits[8];
    (void)std::snprintf(digits, sizeof digits, "%03d", static_cast<int>(rows_done));
    return digits;
}

// The text of the record up to its rows_done digits.
std::string text_before_rows_done(const DeepRecord& record) {
    return std::string(title_line) + "\nversion = " + std::to_string(deep_record_version) + "\nre = " + record.re +
           "\nim = " + record.im + "\nsize = " + record.size + "\nlimit = " + std::to_string(record.limit) +
           "\ntest = " + (record.square_test ? test_square : test_sum) + "\nrows_done = ";
}

// The lines of a text that ends in a line end, without their ends.
bool split_lines(std::string_view text, std::vector<std::string_view>& lines) {
    // With a line end required at the end, find below always has one to meet. An empty line counts
    // as a line, so a stray blank one changes the count.
    if (text.empty() || text.back() != '\n') return false;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

// A whole number of decimal digits, no sign, no leading zero (unless
// leading_zeros), from low to high.
bool read_whole(std::string_view text, long low, long high, bool leading_zeros, long& value) {
    // The highest limit, 2000000000, has ten digits, so longer text is refused before it is
    // parsed.
    if (text.empty() || text.size() > 10 || (!leading_zeros && text.size() > 1 && text[0] == '0')) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first character it cannot use; comparing end with the end of
    // the text is what refuses "12x".
    return error == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

// One line's value: the line must be "key = value".
struct LineReader {
    // A reference: the vector, and the text its views point into, must outlive the reader. The
    // methods don't check index, so the caller makes sure the line exists.
    const std::vector<std::string_view>& lines;
    std::string problem;

    bool value(size_t index, std::string_view key, std::string_view& out) {
        const std::string_view line = lines[index];
        const std::string prefix = std::string(key) + " = ";
        // A line shorter than the prefix gives a shorter substr, which compares unequal, so it
        // needs no length check of its own.
        if (line.substr(0, prefix.size()) != prefix) {
            fail(index, "\"" + prefix + "...\" was expected");
            return false;
        }
        out = line.substr(prefix.size());
        return true;
    }
    bool fail(size_t index, const std::string& what) {
        problem = "line " + std::to_string(index + 1) + ": " + what;
        return false;
    }
};

bool read_decimal_line(LineReader& reader, size_t index, std::string_view key, const char* what, std::string& out) {
    std::string_view text;
    if (!reader.value(index, key, text)) return false;
    if (!is_decimal_number(text)) return reader.fail(index, std::string(what) + " is not a decimal number");
    out = std::string(text);
    return true;
}

bool read_numbers(LineReader& reader, DeepRecord& record) {
    std::string_view text;
    long value = 0;
    if (!reader.value(5, "limit", text)) return false;
    if (!read_whole(text, 1, deep_record_limit_most, false, value))
        return reader.fail(5, "the limit must be a whole number from 1 to " + std::to_string(deep_record_limit_most));
    // Fits: the range check has held the value to 2000000000, below the int32_t maximum of
    // 2147483647.
    record.limit = static_cast<int32_t>(value);
    if (!reader.value(6, "test", text)) return false;
    if (text != test_sum && text != test_square) return reader.fail(6, "the test must be sum or square");
    record.square_test = text == test_square;
    if (!reader.value(7, "rows_done", text)) return false;
    // The length is checked apart from the value because leading zeros are allowed here: "007" is
    // 7, while "7" is refused, as the update in place relies on three digits.
    if (text.size() != rows_done_digits || !read_whole(text, 0, rows_done_complete, true, value))
        return reader.fail(7, "rows_done must be three digits from 000 to 481");
    record.rows_done = static_cast<int16_t>(value);
    return true;
}

}  // namespace

std::string encode_deep_record(const DeepRecord& record) {
    return text_before_rows_done(record) + rows_done_text(record.rows_done) + "\n";
}

Result decode_deep_record(std::string_view text, DeepRecord& record) {
    std::vector<std::string_view> lines;
    if (!split_lines(text, lines)) return Result::failure(0, "it does not end with a whole line");
    if (lines.size() != 8)
        return Result::failure(0, "it has " + std::to_string(lines.size()) + " lines, not the 8 of a deep record");
    if (lines[0] != title_line) return Result::failure(0, std::string("line 1 is not \"") + title_line + "\"");
    LineReader reader{lines, {}};
    DeepRecord read;
    std::string_view version;
    bool good = reader.value(1, "version", version);
    // Compared as text, so "01" is refused although its value is 1.
    if (good && version != std::to_string(deep_record_version))
        good = reader.fail(1, "version " + std::string(version) + " is not one this program reads (" +
                                  std::to_string(deep_record_version) + ")");
    // The && chain stops at the first failure, so reader.problem describes the earliest bad line
    // and no later one overwrites it.
    good = good && read_decimal_line(reader, 2, "re", "the real part of the centre", read.re) &&
           read_decimal_line(reader, 3, "im", "the imaginary part of the centre", read.im) &&
           read_decimal_line(reader, 4, "size", "the size", read.size) && read_numbers(reader, read);
    if (!good) return Result::failure(0, reader.problem);
    record = read;
    return {};
}

Result read_deep_record(BinaryFile& file, DeepRecord& record) {
    // One byte more than the longest record is asked for: if 65537 bytes arrive, the file is too
    // long, and its size need not be asked for.
    std::vector<uint8_t> bytes(deep_record_most_bytes + 1);
    size_t got = 0;
    if (Result placed = file.seek(0); !placed) return placed;
    if (Result read = file.read(bytes.data(), bytes.size(), got); !read) return read;
    if (got > deep_record_most_bytes)
        return Result::failure(0, "it is longer than the " + std::to_string(deep_record_most_bytes) +
                                      " bytes of any deep record");
    return decode_deep_record(std::string_view(reinterpret_cast<const char*>(bytes.data()), got), record);
}

Result store_deep_rows_done(BinaryFile& file, const DeepRecord& record) {
    const std::string digits = rows_done_text(record.rows_done);
    // The offset is the length of the text encoded before the digits. With re 0, im 0, size 4,
    // limit 500 and the sum test it is 92, so bytes 92 to 94 are overwritten. The other fields
    // must be spelled as in the file: re as "0.0" would move the offset by two.
    const auto offset = static_cast<long>(text_before_rows_done(record).size());
    return file.write_at(offset, reinterpret_cast<const uint8_t*>(digits.data()), digits.size());
}

namespace {

// Writes the record whole under deep_name, locked (in locked) before it
// has the name.
Result write_locked_record(const std::string& deep_name, const DeepRecord& record, int& locked) {
    WholeFile file;
    if (Result opened = file.open(deep_name, IfTargetExists::refuse); !opened) return opened;
    const std::string text = encode_deep_record(record);
    // Cleared so that a short write that sets no error number is reported as EIO and not with a
    // number left from an earlier call.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file.stream()) != text.size())
        return Result::system_failure(errno != 0 ? errno : EIO);
    // Locked through a duplicate descriptor. Duplicates share one flock, so the lock outlasts the
    // closing of the stream's own descriptor.
    if (Result held = GraphLock::lock_new_file(::fileno(file.stream()), locked); !held) return held;
    if (Result committed = file.commit(); !committed) {
        ::close(locked);
        // Without a name the file is of no use, so its lock goes too, and -1 keeps the caller from
        // taking the closed descriptor for a held one.
        locked = -1;
        return committed;
    }
    return {};
}

}  // namespace

Result start_deep_record(GraphLock& lock, GraphFiles& files, const std::string& deep_name, const DeepRecord& record) {
    // Where a lock file stands in for flock, the deep record's own is had
    // before the record has its name, as flock is.
    LockFile stand_in;
    if (!lock.stand_in().empty()) {
        const LockFile::Attempt attempt = stand_in.acquire(deep_name);
        if (attempt.outcome != LockFile::Outcome::held) return attempt.reason.with_context(deep_name + ": ");
    }
    int locked = -1;
    // Up to here neither lock nor files has been changed, so a failure returns with the standard
    // record's lock still held.
    if (Result written = write_locked_record(deep_name, record, locked); !written)
        return written.with_context(deep_name + ": ");
    // The empty standard record held nothing: closing it loses nothing, and
    // should it stay, an empty record beside a deep one is passed over.
    (void)files.prm_stream.close();
    // Copied now because remove_and_release() ends in release(), which resets the reason kept in
    // the lock.
    const Result flock_failure = lock.flock_failure();
    (void)lock.remove_and_release();
    lock.adopt(locked, deep_name);
    if (stand_in.held()) lock.adopt_stand_in(std::move(stand_in), flock_failure);
    // Needs the adopted lock: open_stream() opens the lock's name and accepts the file only if it
    // has the same device and inode as the locked descriptor.
    if (Result opened = lock.open_stream(files.prm_stream); !opened) {
        (void)lock.remove_and_release();
        // The lock now bears deep_name, so the removal just above took away the new deep record,
        // not the standard one.
        return opened.with_context(deep_name + ": ");
    }
    return {};
}

}  // namespace orv
