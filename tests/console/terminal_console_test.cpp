// The terminal console on a pseudo-terminal: the test holds the master side
// (it types and reads the screen output), the console the slave side.
#include "console/terminal_console.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "console/ansi.h"
#include "pseudo_terminal.h"
#include "support/text_match.h"

namespace orv {
using test::contains;
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

class TerminalConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(terminal_.is_open());
        slave_ = terminal_.slave();
        ASSERT_EQ(::tcgetattr(slave_, &original_), 0);
    }

    void type(const std::string& bytes) { terminal_.type(bytes); }
    // Everything the console wrote so far (waits briefly for it to arrive).
    std::string screen_output() { return terminal_.output(); }
    termios slave_settings() {
        termios settings{};
        EXPECT_EQ(::tcgetattr(slave_, &settings), 0);
        return settings;
    }
    void expect_original_settings(const char* when) {
        termios now = slave_settings();
        EXPECT_EQ(now.c_lflag, original_.c_lflag) << when;
        EXPECT_EQ(now.c_iflag, original_.c_iflag) << when;
        EXPECT_EQ(now.c_oflag, original_.c_oflag) << when;
        EXPECT_EQ(now.c_cc[VMIN], original_.c_cc[VMIN]) << when;
        EXPECT_EQ(now.c_cc[VTIME], original_.c_cc[VTIME]) << when;
    }
    void expect_raw(const char* when) {
        termios now = slave_settings();
        EXPECT_EQ(now.c_lflag & (ICANON | ECHO | IEXTEN), 0u) << when;
        EXPECT_EQ(now.c_iflag & (IXON | ICRNL), 0u) << when;
        EXPECT_NE(now.c_lflag & ISIG, 0u) << when;
        EXPECT_NE(now.c_oflag & OPOST, 0u) << when;
        EXPECT_EQ(now.c_cc[VMIN], 1) << when;
        EXPECT_EQ(now.c_cc[VTIME], 0) << when;
        EXPECT_EQ(::fcntl(slave_, F_GETFL) & O_NONBLOCK, 0) << when;
    }

    test::PseudoTerminal terminal_;
    int slave_ = -1;
    termios original_{};
};

TEST_F(TerminalConsoleTest, RawModeIsTakenAndGivenBackOnEveryPath) {
    ASSERT_NE(original_.c_lflag & ICANON, 0u);
    {
        TerminalConsole console(slave_, slave_);
        expect_raw("after construction");

        console.restore_terminal();
        expect_original_settings("after restore_terminal");
        type("k");
        EXPECT_EQ(console.read_key(), 'k');
        expect_raw("after a read following restore_terminal");

        terminal_emergency_restore();
        expect_original_settings("after the emergency restore");
        terminal_resume_raw();
        expect_raw("after resuming");
    }
    expect_original_settings("after destruction");
    // Nothing is left to act on once the console is gone.
    terminal_resume_raw();
    expect_original_settings("after a resume with no console");
}

TEST_F(TerminalConsoleTest, KeysTypedBeforeRawModeSurvive) {
    type("x");
    TerminalConsole console(slave_, slave_);
    EXPECT_EQ(console.read_key(), 'x');
}

TEST_F(TerminalConsoleTest, SequencesArriveAsPcCodes) {
    TerminalConsole console(slave_, slave_);
    type("\x1b[Aq\r\x1b[21~\x7f");
    for (int expected : {0, 0x48, int{'q'}, 13, 0, 0x44, 8}) EXPECT_EQ(console.read_key(), expected);
    EXPECT_FALSE(console.key_waiting());
}

TEST_F(TerminalConsoleTest, LoneEscIsRecognisedWithoutAnotherKey) {
    TerminalConsole console(slave_, slave_);
    type("\x1b");
    auto typed = Clock::now();
    EXPECT_EQ(console.read_key(), key_escape);
    auto waited = std::chrono::duration_cast<milliseconds>(Clock::now() - typed);
    std::printf("lone Esc recognised after %lld ms\n", static_cast<long long>(waited.count()));
    EXPECT_LT(waited, milliseconds(1000));
    // Polling sees it too.
    type("\x1b");
    auto deadline = Clock::now() + milliseconds(1000);
    while (!console.key_waiting() && Clock::now() < deadline) console.wait_for_key(10);
    EXPECT_EQ(console.read_key(), key_escape);
}

TEST_F(TerminalConsoleTest, IdleWaitBlocksInsteadOfSpinning) {
    TerminalConsole console(slave_, slave_);
    timespec cpu_before{}, cpu_after{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu_before);
    auto before = Clock::now();
    console.wait_for_key(200);
    auto waited = Clock::now() - before;
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu_after);
    double cpu_milliseconds = (cpu_after.tv_sec - cpu_before.tv_sec) * 1e3 +
                              (cpu_after.tv_nsec - cpu_before.tv_nsec) / 1e6;
    std::printf("idle wait of 200 ms used %.3f ms of CPU\n", cpu_milliseconds);
    EXPECT_GE(waited, milliseconds(190));
    EXPECT_FALSE(console.key_waiting());
}

TEST_F(TerminalConsoleTest, LineInputEchoesAndBackspaceErases) {
    TerminalConsole console(slave_, slave_);
    screen_output();
    console.print_at(10, 5, "Number: ");
    type("12\x7f"
         "3\r");
    long value = 0;
    ASSERT_EQ(console.read_integer(value), ReadStatus::ok);
    EXPECT_EQ(value, 13);
    EXPECT_EQ(screen_output(), "\x1b[5;10HNumber: 12\b \b3");
}

TEST_F(TerminalConsoleTest, PromptsReadWordsIntegersAndReals) {
    TerminalConsole console(slave_, slave_);
    type("orbit 0x1f\r -0.5\r010\r");
    std::string word;
    long integer = 0;
    double real = 0;
    ASSERT_EQ(console.read_word(word), ReadStatus::ok);
    EXPECT_EQ(word, "orbit");
    ASSERT_EQ(console.read_integer(integer), ReadStatus::ok);
    EXPECT_EQ(integer, 31);
    ASSERT_EQ(console.read_real(real), ReadStatus::ok);
    EXPECT_EQ(real, -0.5);
    ASSERT_EQ(console.read_integer(integer), ReadStatus::ok);
    EXPECT_EQ(integer, 8);
    // A non-number stays waiting for the next read.
    type("abc\r");
    EXPECT_EQ(console.read_real(real), ReadStatus::no_match);
    EXPECT_EQ(real, -0.5);
    ASSERT_EQ(console.read_word(word), ReadStatus::ok);
    EXPECT_EQ(word, "abc");
}

TEST_F(TerminalConsoleTest, WaitingCodesStartTheLineAndExtendedKeysAreIgnored) {
    TerminalConsole console(slave_, slave_);
    type("4");
    auto deadline = Clock::now() + milliseconds(1000);
    while (!console.key_waiting() && Clock::now() < deadline) console.wait_for_key(10);
    screen_output();
    // Arrows, F1 and NUL (Ctrl-Space, an extended key) mean nothing in a
    // line; Backspace on the waiting '4' erases it like a typed one.
    type("\x1b[D\x1bOP");
    type(std::string(1, '\0'));
    type("2");
    std::string word;
    type("\x7f\x7f"
         "57\r");
    ASSERT_EQ(console.read_word(word), ReadStatus::ok);
    EXPECT_EQ(word, "57");
    EXPECT_EQ(screen_output(), "42\b \b\b \b57");
    // Keys after Enter stay waiting as keys.
    type("9\rP");
    long value = 0;
    ASSERT_EQ(console.read_integer(value), ReadStatus::ok);
    EXPECT_EQ(value, 9);
    EXPECT_EQ(console.read_key(), '\n');
    EXPECT_EQ(console.read_key(), 'P');
}

// Ctrl-D on an empty line ends the input for good, as at a shell; on a line
// with text it means nothing.
TEST_F(TerminalConsoleTest, CtrlDOnAnEmptyLineEndsTheInput) {
    TerminalConsole console(slave_, slave_);
    type("ab\x04"
         "c\r");
    std::string word;
    ASSERT_EQ(console.read_word(word), ReadStatus::ok);
    EXPECT_EQ(word, "abc");
    EXPECT_EQ(console.read_key(), '\n');
    type("\x04late\r");
    EXPECT_EQ(console.read_word(word), ReadStatus::ended);
    EXPECT_TRUE(console.keyboard_ended());
    EXPECT_EQ(console.read_key(), std::nullopt) << "what was typed after Ctrl-D is not read";
}

TEST_F(TerminalConsoleTest, BackspaceErasesAWholeUtf8Character) {
    TerminalConsole console(slave_, slave_);
    type("a\xc3\xa9\xe2\x82\xac\x7f\x7f"
         "b\r");
    std::string word;
    ASSERT_EQ(console.read_word(word), ReadStatus::ok);
    EXPECT_EQ(word, "ab");
    EXPECT_EQ(screen_output(), "a\xc3\xa9\xe2\x82\xac\b \b\b \bb");
}

// A line longer than the rest of its row scrolls within the row, the row
// showing its end after a '<' and the last column left free; past the
// limit nothing more is taken.
TEST_F(TerminalConsoleTest, OverlongLineScrollsInItsRowAndIsCutAtTheLimit) {
    TerminalConsole console(slave_, slave_);
    console.put_cursor(61, 3);
    screen_output();
    type("12345678901234567" + std::string(5000, '7') + "\r5\r");
    std::string word;
    ASSERT_EQ(console.read_word(word), ReadStatus::ok);
    EXPECT_EQ(word, "12345678901234567" + std::string(TerminalConsole::max_line_length - 17, '7'));
    const std::string painted = screen_output();
    const std::string last_paint = ansi_cursor(61, 3) + "<" + std::string(17, '7') + " " + ansi_cursor(79, 3);
    ASSERT_GE(painted.size(), last_paint.size());
    EXPECT_EQ(painted.substr(painted.size() - last_paint.size()), last_paint);
    long value = 0;
    ASSERT_EQ(console.read_integer(value), ReadStatus::ok);
    EXPECT_EQ(value, 5);
}

// Reaches the console's own fetch, so that a test can have the typed bytes
// read before the terminal hangs up (a hangup discards unread input).
class ProbedTerminal : public TerminalConsole {
public:
    using TerminalConsole::TerminalConsole;
    void read_all_typed(int slave) {
        pollfd descriptor{slave, POLLIN, 0};
        ASSERT_EQ(::poll(&descriptor, 1, 1000), 1);
        while (::poll(&descriptor, 1, 0) == 1) fetch_wait(0);
    }
};

TEST_F(TerminalConsoleTest, HangupEndsTheKeyboardAfterWhatWasRead) {
    ProbedTerminal console(slave_, slave_);
    type("1\x1b");
    console.read_all_typed(slave_);
    terminal_.hang_up();
    // An Esc still waiting for a sequence to go on is a lone Esc.
    EXPECT_EQ(console.read_key(), '1');
    EXPECT_EQ(console.read_key(), key_escape);
    EXPECT_EQ(console.read_key(), std::nullopt);
    EXPECT_TRUE(console.keyboard_ended());
    EXPECT_FALSE(console.key_waiting());
    std::string word;
    EXPECT_EQ(console.read_word(word), ReadStatus::ended);
}

TEST_F(TerminalConsoleTest, PartLineAtHangupIsReadAsTheLastLine) {
    ProbedTerminal console(slave_, slave_);
    type("42");
    console.read_all_typed(slave_);
    terminal_.hang_up();
    long value = 0;
    ASSERT_EQ(console.read_integer(value), ReadStatus::ok);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(console.read_integer(value), ReadStatus::ended);
}

TEST_F(TerminalConsoleTest, OutputIsAnsiAndRestoreLeavesTheCursorOnALineBelow) {
    {
        TerminalConsole console(slave_, slave_);
        console.clear_screen();
        console.print_at(3, 7, "left\nmore");
        console.print_at(1, 2, "top");
        EXPECT_EQ(screen_output(), "\x1b[2J\x1b[H\x1b[7;3Hleft\r\nmore\x1b[2;1Htop");
        console.restore_terminal();
        // The lowest row written was 8; the cursor goes below it, visible.
        EXPECT_EQ(screen_output(), "\x1b[?25h\x1b[8;1H\r\n");
        // A second restore with nothing written in between writes nothing.
        console.restore_terminal();
        EXPECT_EQ(screen_output(), "");
        console.print("no position");
    }
    // Text written without any position ends with a line end (the terminal
    // turns its "\n" into "\r\n").
    EXPECT_EQ(screen_output(), "no position\x1b[?25h\r\r\n");
}

// Continued after Ctrl-Z, the console paints the screen as it was at its
// next wait for input, the cursor back where it stood; the shell had the
// terminal meanwhile.
TEST_F(TerminalConsoleTest, ScreenIsPaintedAgainAfterAStop) {
    TerminalConsole console(slave_, slave_);
    console.clear_screen();
    console.print_at(30, 1, "ORVANTIS");
    console.print_at(20, 10, "Enter the Real Center  ");
    console.print("-0.5");
    screen_output();
    terminal_emergency_restore();  // what the stop handler does
    screen_output();
    terminal_resume_raw();  // and what it does on SIGCONT
    EXPECT_FALSE(console.key_waiting());
    EXPECT_EQ(screen_output(), "\x1b[2J\x1b[1;1H                             ORVANTIS"
                               "\x1b[10;1H                   Enter the Real Center  -0.5\x1b[10;47H");
    // Once only.
    EXPECT_FALSE(console.key_waiting());
    EXPECT_EQ(screen_output(), "");
}

TEST_F(TerminalConsoleTest, ScreenSizeIsTheTerminals) {
    terminal_.resize(72, 20);
    TerminalConsole console(slave_, slave_);
    int columns = 0, rows = 0;
    ASSERT_TRUE(console.screen_size(columns, rows));
    EXPECT_EQ(columns, 72);
    EXPECT_EQ(rows, 20);
}

// A resize (SIGWINCH) paints the screen again at the next look for input:
// what fits a terminal smaller than 80 x 25, with the size note over it, and
// the whole screen without the note once the terminal is big enough.
TEST_F(TerminalConsoleTest, ResizedTerminalIsPaintedAgainAndTheSizeNoteFollows) {
    terminal_.resize(70, 20);
    TerminalConsole console(slave_, slave_);
    console.clear_screen();
    console.print_at(30, 1, "ORVANTIS");
    console.print_at(1, 5, std::string(78, '-'));
    console.show_size_note(2);
    console.print_at(25, 24, "Enter Graph Name ");
    EXPECT_TRUE(contains(screen_output(), "\x1b[2;1HThis terminal is 70 x 20; Orvantis needs 80 x 25"));
    auto resize = [&](int columns, int rows) -> std::string {
        terminal_.resize(columns, rows);
        EXPECT_EQ(::raise(SIGWINCH), 0);
        EXPECT_FALSE(console.key_waiting());  // the look for input that repaints
        return screen_output();
    };
    const std::string whole = "\x1b[2J\x1b[1;1H" + std::string(29, ' ') + "ORVANTIS\x1b[5;1H" + std::string(78, '-') +
                              "\x1b[24;1H" + std::string(24, ' ') + "Enter Graph Name\x1b[24;42H";
    std::string small = resize(75, 22);
    EXPECT_TRUE(contains(small, "\x1b[5;1H" + std::string(75, '-') + "\x1b")) << "a row cut to the width";
    EXPECT_TRUE(contains(small, "\x1b[2;1HThis terminal is 75 x 22;"));
    EXPECT_FALSE(contains(small, "Enter Graph Name")) << "row 24 is below the terminal";
    EXPECT_TRUE(small.ends_with("\x1b[22;42H")) << "the cursor as near its place as the terminal allows";
    EXPECT_EQ(resize(80, 25), whole);
    EXPECT_TRUE(contains(resize(80, 24), "This terminal is 80 x 24")) << "the note comes back when it shrinks again";
    // A new screen has no note.
    console.clear_screen();
    console.print_at(30, 1, "ORVANTIS");
    screen_output();
    EXPECT_FALSE(contains(resize(70, 20), "This terminal"));
    // Nothing is painted without a resize.
    EXPECT_FALSE(console.key_waiting());
    EXPECT_EQ(screen_output(), "");
}

// A resize wakes a wait for a key at once, whichever thread the signal
// reaches, and the screen is painted again.
TEST_F(TerminalConsoleTest, ResizeWakesAWaitForAKey) {
    terminal_.resize(80, 25);
    TerminalConsole console(slave_, slave_);
    console.clear_screen();
    console.print_at(30, 1, "ORVANTIS");
    screen_output();
    std::thread resizer([this] {
        std::this_thread::sleep_for(milliseconds(100));
        terminal_.resize(90, 30);
        ::kill(::getpid(), SIGWINCH);
    });
    // Blocked in the waiting thread, the signal is handled on the other one
    // (as it may be on a render thread), so no EINTR cuts the wait short.
    sigset_t resize_only, before_mask;
    sigemptyset(&resize_only);
    sigaddset(&resize_only, SIGWINCH);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &resize_only, &before_mask), 0);
    auto before = Clock::now();
    console.wait_for_key(5000);
    auto waited = Clock::now() - before;
    resizer.join();
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &before_mask, nullptr), 0);
    EXPECT_LT(waited, milliseconds(2500));
    EXPECT_EQ(screen_output(), "\x1b[2J\x1b[1;1H" + std::string(29, ' ') + "ORVANTIS\x1b[1;38H");
}

}  // namespace
}  // namespace orv
