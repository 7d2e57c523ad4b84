// Line input and key reads over one queue, through the pipe console.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "console/stream_console.h"

namespace orv {
namespace {

// A pipe holding the given input, already closed for writing, and a console
// reading it; output goes nowhere.
class PipedConsole {
public:
    explicit PipedConsole(const std::string& input) {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        EXPECT_EQ(::write(ends[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        ::close(ends[1]);
        read_end_ = ends[0];
        null_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        console_ = std::make_unique<StreamConsole>(read_end_, null_);
    }
    ~PipedConsole() {
        console_.reset();
        ::close(read_end_);
        ::close(null_);
    }
    Console& operator*() { return *console_; }
    Console* operator->() { return console_.get(); }
    // The codes left as keys, up to the end of the input.
    std::string keys_left() {
        std::string keys;
        while (std::optional<uint8_t> code = console_->read_key()) keys.push_back(static_cast<char>(*code));
        return keys;
    }

private:
    int read_end_ = -1, null_ = -1;
    std::unique_ptr<StreamConsole> console_;
};

TEST(LineInput, IntegersReadAsStrtolWithBaseZero) {
    struct Case {
        std::string input;
        long value;
        std::string left;
    };
    const std::vector<Case> cases = {
        {"0x3\n", 3, "\n"},
        {"0X1f\n", 31, "\n"},
        {"010\n", 8, "\n"},
        {"12abc\n", 12, "abc\n"},
        {"-7 8\n", -7, " 8\n"},
        {"+5\n", 5, "\n"},
        {" \t\n\n  42\n", 42, "\n"},
        {"99999999999999999999999\n", LONG_MAX, "\n"},
        {"-99999999999999999999999\n", LONG_MIN, "\n"},
        {"9", 9, ""},
    };
    for (const Case& c : cases) {
        PipedConsole console(c.input);
        long value = 0;
        ASSERT_EQ(console->read_integer(value), ReadStatus::ok) << c.input;
        EXPECT_EQ(value, c.value) << c.input;
        EXPECT_EQ(console.keys_left(), c.left) << c.input;
    }
}

TEST(LineInput, RealsReadAsStrtod) {
    struct Case {
        std::string input;
        double value;
        std::string left;
    };
    const std::vector<Case> cases = {
        {" -0.5\n", -0.5, "\n"},
        {"1e3x\n", 1000.0, "x\n"},
        {"-0.74364388703715\n", -0.74364388703715, "\n"},
        {".25,\n", 0.25, ",\n"},
        {"7", 7.0, ""},
    };
    for (const Case& c : cases) {
        PipedConsole console(c.input);
        double value = 0;
        ASSERT_EQ(console->read_real(value), ReadStatus::ok) << c.input;
        EXPECT_EQ(value, c.value) << c.input;
        EXPECT_EQ(console.keys_left(), c.left) << c.input;
    }
}

TEST(LineInput, NonNumberStaysWaitingAndValueIsUnchanged) {
    PipedConsole console("abc 5\n");
    long integer = 11;
    double real = 2.5;
    EXPECT_EQ(console->read_integer(integer), ReadStatus::no_match);
    EXPECT_EQ(console->read_real(real), ReadStatus::no_match);
    EXPECT_EQ(integer, 11);
    EXPECT_EQ(real, 2.5);
    std::string word;
    ASSERT_EQ(console->read_word(word), ReadStatus::ok);
    EXPECT_EQ(word, "abc");
    ASSERT_EQ(console->read_integer(integer), ReadStatus::ok);
    EXPECT_EQ(integer, 5);
}

TEST(LineInput, WordsAreBlankDelimitedAcrossLines) {
    PipedConsole console("  first\tsecond\n\n third");
    std::string word;
    for (const char* expected : {"first", "second", "third"}) {
        ASSERT_EQ(console->read_word(word), ReadStatus::ok);
        EXPECT_EQ(word, expected);
    }
    EXPECT_EQ(console->read_word(word), ReadStatus::ended);
}

// A word is kept to its limit and a line to its own: what a longer line
// holds past it is dropped up to the line end, the next line is read as usual.
TEST(LineInput, OverlongWordIsCutAndTheRestOfAnOverlongLineDropped) {
    const size_t line = BufferedConsole::max_prompt_line;
    PipedConsole console(std::string(BufferedConsole::max_word_length + 100, 'w') + "\nnext " + std::string(line, 'x') +
                         " dropped\nlast\n");
    std::string word;
    ASSERT_EQ(console->read_word(word), ReadStatus::ok);
    EXPECT_EQ(word, std::string(BufferedConsole::max_word_length, 'w'));
    ASSERT_EQ(console->read_word(word), ReadStatus::ok);
    EXPECT_EQ(word, "next");
    ASSERT_EQ(console->read_word(word), ReadStatus::ok);
    EXPECT_EQ(word, std::string(line - 5, 'x'));
    ASSERT_EQ(console->read_word(word), ReadStatus::ok);
    EXPECT_EQ(word, "last");
}

// Messages are split at blanks into lines of at most the width; only a word
// longer than a line is cut, and never inside a UTF-8 character.
TEST(WrapText, BreaksAtBlanksAndCutsOnlyOverlongWords) {
    struct Case {
        const char* what;
        std::string text;
        size_t width;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"empty", "", 10, {}},
        {"only blanks", "   ", 10, {}},
        {"fits", "one two", 10, {"one two"}},
        {"exactly the width", "one two th", 10, {"one two th"}},
        {"breaks before the word that does not fit", "one two three", 10, {"one two", "three"}},
        {"blanks at the break and between words", "  one   two\tthree  ", 9, {"one two", "three"}},
        {"a word longer than a line", "ab abcdefghijkl cd", 5, {"ab", "abcde", "fghij", "kl cd"}},
        {"never inside a UTF-8 character", "\xc3\xa9\xc3\xa9\xc3\xa9", 5, {"\xc3\xa9\xc3\xa9", "\xc3\xa9"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        EXPECT_EQ(wrap_text(test.text, test.width), test.lines);
    }
    // The program's width: 79 columns, the last column free.
    std::string sentence;
    for (int i = 0; i < 40; ++i) sentence += "word" + std::to_string(i) + " ";
    for (const std::string& line : wrap_text(sentence)) {
        EXPECT_LE(line.size(), 79u);
        EXPECT_EQ(line.back() != ' ' && line.front() != ' ', true);
    }
}

TEST(LineInput, EndOfInputEndsEveryRead) {
    for (const std::string input : {"", " \n\t\n"}) {
        PipedConsole console(input);
        long integer = 0;
        double real = 0;
        std::string word;
        EXPECT_EQ(console->read_integer(integer), ReadStatus::ended);
        EXPECT_EQ(console->read_real(real), ReadStatus::ended);
        EXPECT_EQ(console->read_word(word), ReadStatus::ended);
        EXPECT_TRUE(console->keyboard_ended());
        EXPECT_FALSE(console->key_waiting());
        EXPECT_EQ(console->read_key(), std::nullopt);
    }
}

TEST(LineInput, KeysLeftAfterAPromptArriveInOrder) {
    PipedConsole console(std::string("5\nP\x1b") + '\0' + "\x48");
    long value = 0;
    ASSERT_EQ(console->read_integer(value), ReadStatus::ok);
    EXPECT_EQ(value, 5);
    EXPECT_FALSE(console->keyboard_ended());
    EXPECT_TRUE(console->key_waiting());
    EXPECT_EQ(console.keys_left(), std::string("\nP\x1b") + '\0' + "\x48");
    EXPECT_TRUE(console->keyboard_ended());
}

// Answers to prompts: one word each, several may share a line; a line with
// nothing on it is the empty answer, but the end of a line an answer was
// taken from is not; drop_line takes the rest of a refused answer's line.
TEST(LineInput, AnswersAreWordsAndEmptyLinesCount) {
    struct Case {
        std::string input;
        std::vector<std::string> answers;  // "|" drops the line after the answer before it
        std::string left;
    };
    const std::vector<Case> cases = {
        {"-0.5\n0\n", {"-0.5", "0"}, "\n"},
        {"  -0.75   0.1\n 2.5e-1 2\n", {"-0.75", "0.1", "2.5e-1", "2"}, "\n"},
        {"\n\nx\n", {"", "", "x"}, "\n"},
        {"a\n\nb\n", {"a", "", "b"}, "\n"},
        {"abc 5\n-0.5\n", {"abc", "|", "-0.5"}, "\n"},
        {"tail\t \r\nnext\n", {"tail", "next"}, "\n"},
        {"last", {"last"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        PipedConsole console(c.input);
        for (const std::string& expected : c.answers) {
            if (expected == "|") {
                console->drop_line();
                continue;
            }
            std::string answer = "unset";
            ASSERT_EQ(console->read_answer(answer), ReadStatus::ok);
            EXPECT_EQ(answer, expected);
        }
        EXPECT_EQ(console.keys_left(), c.left);
        std::string answer;
        EXPECT_EQ(console->read_answer(answer), ReadStatus::ended);
    }
}

}  // namespace
}  // namespace orv
