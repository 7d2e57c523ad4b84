// What ends a word, a number or an answer, and what stays waiting after it,
// on the pipe, the scripted and the terminal console alike: one table of
// input bytes, the reads made over them and the codes left as keys.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/stream_console.h"
#include "console/terminal_console.h"
#include "pseudo_terminal.h"
#include "support/scripted_console.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Keeps a read that waits for more input than a case gives from hanging the
// test: after a while it types a line end into the input, again and again
// until stopped, and then says that it had to.
class Rescue {
public:
    Rescue(int fd, std::string line_end)
        : fd_(fd), line_end_(std::move(line_end)), thread_([this] {
              std::unique_lock lock(mutex_);
              while (!stop_.wait_for(lock, 2s, [this] { return stopped_; })) {
                  needed_ = true;
                  if (::write(fd_, line_end_.data(), line_end_.size()) < 0) return;
              }
          }) {}
    ~Rescue() { stop(); }
    Rescue(const Rescue&) = delete;
    Rescue& operator=(const Rescue&) = delete;

    bool stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        stop_.notify_all();
        if (thread_.joinable()) thread_.join();
        return needed_;
    }

private:
    int fd_;
    std::string line_end_;
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopped_ = false, needed_ = false;
    std::thread thread_;
};

// A console over the input of a case, however it gets its codes.
class Keyboard {
public:
    virtual ~Keyboard() = default;
    virtual Console& console() = 0;
    // The codes left, read as keys; rescued tells whether a read had waited
    // for input the case did not give.
    virtual std::string keys_left(bool& rescued) = 0;
};

std::string read_until_ended(Console& console) {
    std::string keys;
    while (std::optional<uint8_t> code = console.read_key()) keys.push_back(static_cast<char>(*code));
    return keys;
}

// A pipe that stays open while the reads run, so that a read waiting for a
// line end really waits; it closes before the keys left are read.
class PipeKeyboard : public Keyboard {
public:
    explicit PipeKeyboard(const std::string& input) {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        read_end_ = ends[0];
        write_end_ = ends[1];
        EXPECT_EQ(::write(write_end_, input.data(), input.size()), static_cast<ssize_t>(input.size()));
        null_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        console_ = std::make_unique<StreamConsole>(read_end_, null_);
        rescue_ = std::make_unique<Rescue>(write_end_, "\n");
    }
    ~PipeKeyboard() override {
        rescue_.reset();
        console_.reset();
        for (int fd : {read_end_, write_end_, null_})
            if (fd >= 0) ::close(fd);
    }
    Console& console() override { return *console_; }
    std::string keys_left(bool& rescued) override {
        rescued = rescue_->stop();
        ::close(write_end_);
        write_end_ = -1;
        return read_until_ended(*console_);
    }

private:
    int read_end_ = -1, write_end_ = -1, null_ = -1;
    std::unique_ptr<StreamConsole> console_;
    std::unique_ptr<Rescue> rescue_;
};

class ScriptedKeyboard : public Keyboard {
public:
    explicit ScriptedKeyboard(const std::string& input) { console_.type(input); }
    Console& console() override { return console_; }
    std::string keys_left(bool& rescued) override {
        rescued = false;  // a script never waits
        return read_until_ended(console_);
    }

private:
    ScriptedConsole console_;
};

// A person at a terminal typing the input at once, Enter for each line end.
class TerminalKeyboard : public Keyboard {
public:
    explicit TerminalKeyboard(std::string input) {
        EXPECT_TRUE(terminal_.is_open());
        for (char& code : input)
            if (code == '\n') code = '\r';
        terminal_.type(input);
        console_ = std::make_unique<TerminalConsole>(terminal_.slave(), terminal_.slave());
        rescue_ = std::make_unique<Rescue>(terminal_.master(), "\r");
    }
    ~TerminalKeyboard() override {
        rescue_.reset();
        console_.reset();
    }
    Console& console() override { return *console_; }
    // The terminal never ends by itself: the keys left are those that arrive
    // before a short quiet (long beside the wait that tells a lone Esc).
    std::string keys_left(bool& rescued) override {
        rescued = rescue_->stop();
        std::string keys;
        for (;;) {
            console_->wait_for_key(150);
            if (!console_->key_waiting()) return keys;
            keys.push_back(static_cast<char>(console_->read_key().value_or(0)));
        }
    }

private:
    test::PseudoTerminal terminal_;
    std::unique_ptr<TerminalConsole> console_;
    std::unique_ptr<Rescue> rescue_;
};

enum class Read { word, answer, real, integer, drop_line };
struct Step {
    Read read;
    ReadStatus status;
    std::string value = {};  // compared when the status is ok
};

// One read; its value as text.
std::string perform(Console& console, Read read, ReadStatus& status) {
    std::string text;
    double real = 0;
    long integer = 0;
    switch (read) {
    case Read::word: status = console.read_word(text); return text;
    case Read::answer: status = console.read_answer(text); return text;
    case Read::real: status = console.read_real(real); return std::to_string(real);
    case Read::integer: status = console.read_integer(integer); return std::to_string(integer);
    case Read::drop_line:
        console.drop_line();
        status = ReadStatus::ok;
        return text;
    }
    return text;
}

struct Case {
    const char* what;
    std::string input;  // as a pipe carries it
    std::vector<Step> steps;
    std::string left;         // the codes left waiting, as keys
    bool at_terminal = true;  // whether a person typing it gets the same
};

void run_case(const Case& test, Keyboard& keyboard) {
    for (const Step& step : test.steps) {
        ReadStatus status = ReadStatus::ended;
        std::string value = perform(keyboard.console(), step.read, status);
        EXPECT_EQ(status, step.status);
        if (status == ReadStatus::ok && step.status == ReadStatus::ok) {
            EXPECT_EQ(value, step.value);
        }
    }
    bool rescued = false;
    EXPECT_EQ(keyboard.keys_left(rescued), test.left);
    EXPECT_FALSE(rescued) << "a read waited for a line end after a control code had ended the line";
}

const std::string esc = "\x1b";
const std::string real_one = std::to_string(1.0), real_half = std::to_string(-0.5);
constexpr ReadStatus ok = ReadStatus::ok, key = ReadStatus::key, no_match = ReadStatus::no_match;

const std::vector<Case> cases = {
    {"a number, then Esc", "1" + esc, {{Read::integer, ok, "1"}}, esc},
    {"a real, then Esc", "-0.5" + esc, {{Read::real, ok, real_half}}, esc},
    {"an answer, then Esc", "1" + esc, {{Read::answer, ok, "1"}}, esc},
    {"a name, then Esc", "spiral" + esc, {{Read::word, ok, "spiral"}}, esc},
    {"a key after the Esc stays too", "7" + esc + "P", {{Read::integer, ok, "7"}}, esc + "P"},
    {"Esc on an empty line is a key, for every read",
     esc,
     {{Read::word, key}, {Read::answer, key}, {Read::real, key}, {Read::integer, key}},
     esc},
    {"Esc after blanks", " \t" + esc, {{Read::answer, key}}, esc},
    {"answers sharing a line, then Esc",
     "-0.5\t1 3" + esc,
     {{Read::answer, ok, "-0.5"}, {Read::real, ok, real_one}, {Read::integer, ok, "3"}, {Read::answer, key}},
     esc},
    {"another control key ends an answer", "12\x01", {{Read::answer, ok, "12"}, {Read::word, key}}, "\x01"},
    {"a refused answer's line is dropped up to the Esc",
     "1x" + esc,
     {{Read::answer, ok, "1x"}, {Read::drop_line, ok}, {Read::answer, key}},
     esc},
    {"not a number before Esc", "abc" + esc, {{Read::integer, no_match}, {Read::word, ok, "abc"}}, esc},
    {"an empty line, then Esc", "\n" + esc, {{Read::answer, ok, ""}, {Read::answer, key}}, esc},
    {"the line end after an answer, then Esc", "5\n" + esc, {{Read::answer, ok, "5"}, {Read::answer, key}}, esc},
    {"Enter still ends a line", "7\n", {{Read::integer, ok, "7"}}, "\n"},
    // Bytes that are keys as they stand on a pipe, but edit the line (or
    // mean nothing in it) at a terminal.
    {"an extended key after an answer", "1\0H"s, {{Read::answer, ok, "1"}, {Read::answer, key}}, "\0H"s, false},
    {"Backspace", "12\b", {{Read::integer, ok, "12"}}, "\b", false},
    {"Ctrl-D", "\x04", {{Read::word, key}}, "\x04", false},
};

// An extended key where an answer begins is passed over whole: its scan
// code is no character of the answer typed after it.
TEST(AnswerEnd, AnExtendedKeyBeforeAnAnswerIsPassedOverWhole) {
    for (const bool word : {false, true}) {
        SCOPED_TRACE(word ? "a word" : "an answer");
        ScriptedConsole console;
        console.type_extended(0x4B);  // Left
        console.type("5\n");
        std::string text;
        EXPECT_EQ(word ? read_word_ignoring_keys(console, text) : read_answer_ignoring_keys(console, text),
                  ReadStatus::ok);
        EXPECT_EQ(text, "5");
    }
}

TEST(AnswerEnd, OnAPipe) {
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        PipeKeyboard keyboard(test.input);
        run_case(test, keyboard);
    }
}

TEST(AnswerEnd, OnAScript) {
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        ScriptedKeyboard keyboard(test.input);
        run_case(test, keyboard);
    }
}

TEST(AnswerEnd, AtATerminal) {
    for (const Case& test : cases) {
        if (!test.at_terminal) continue;
        SCOPED_TRACE(test.what);
        TerminalKeyboard keyboard(test.input);
        run_case(test, keyboard);
    }
}

}  // namespace
}  // namespace orv
