// The text console and the keyboard: an 80 x 25 screen addressed by
// (column, row) from (1, 1), prompts printed without line ends, line input of
// a word, a real number ("%lf") and an integer ("%i"), a test whether a key
// is waiting and a read of one key code without echo.
//
// Contract
// - Keys are codes 0..255, one at a time. An extended key (arrows, function
//   keys) arrives as 0 followed by its PC scan code; Esc is 27, Enter 13.
// - Line input and key reads share one queue of codes: bytes a prompt does
//   not consume stay waiting as keys.
// - A word, a number and an answer end at a blank or at a control code (C0
//   or DEL), as the "%lf" and "%i" reads end: "1" followed straight by Esc
//   reads 1 and leaves the Esc waiting as a key. A line ends at its line
//   end or at such a control code, so a prompt waiting for a line completes
//   at either. A control code that waits where a value would begin is a key
//   pressed at the prompt: the read says so (ReadStatus::key) and leaves it
//   waiting, for the caller to read with read_key().
// - The keyboard can end (a closed pipe, a finished script): keyboard_ended()
//   is then true once no code is waiting, key_waiting() is false and
//   read_key() returns no code. Callers that wait for keys must check it.
// - After an interrupt (see console/interrupts.h) the keyboard counts as
//   ended, so that every loop winds down the way it does at end of input.
// - wait_for_key() blocks for at most the given time until a code may be
//   waiting; loops that poll while idle call it so that they cost no CPU.
// - A KeySource (the board's window) adds codes to the same queue; it is
//   pumped from every poll and wait.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.h"

namespace orv {

constexpr int console_columns = 80;
constexpr int console_rows = 25;

enum class ReadStatus {
    ok,        // a value was read
    no_match,  // the waiting text is not a value of that kind; it stays waiting
    key,       // a key (a control code that is no blank: Esc, the 0 of an
               // extended key, ...) waits where the value would begin; it
               // stays waiting for read_key()
    ended,     // the keyboard ended before any value
};

// printf-style formatting into a string, for the program's fixed formats.
std::string text_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The widest line a message uses: the last column stays free, so that a
// full line never moves a terminal's cursor on to the next row.
constexpr size_t message_width = console_columns - 1;
// Splits text at blanks into lines of at most width bytes. A line is never
// broken inside a word, unless the word alone is longer than a line; it is
// then cut between two UTF-8 characters. Blanks at the breaks are dropped.
std::vector<std::string> wrap_text(std::string_view text, size_t width = message_width);

// A coordinate as the user can read it and type it back: "%1.10f" when
// that reads back as the very same double and is short, otherwise the
// shortest text that does (-0.743643887037151, 3.90625e-11).
std::string coordinate_text(double value);

class Console {
public:
    virtual ~Console() = default;

    virtual void clear_screen() = 0;
    virtual void put_cursor(int column, int row) = 0;
    virtual void print(std::string_view text) = 0;
    void print_at(int column, int row, std::string_view text) {
        put_cursor(column, row);
        print(text);
    }

    // One word, ended by a blank or a control code; leading blanks and line
    // ends are skipped and what ends the word stays waiting.
    virtual ReadStatus read_word(std::string& word) = 0;
    // A real number as strtod reads it in the C locale; value is unchanged
    // unless the result is ok.
    virtual ReadStatus read_real(double& value) = 0;
    // An integer as strtol reads it with base 0 (decimal, 0 octal, 0x hex);
    // values beyond the range of long saturate.
    virtual ReadStatus read_integer(long& value) = 0;
    // One answer to a prompt: the next word (as read_word ends it), waiting
    // for a line when none is queued. A line that holds nothing is an answer too,
    // the empty one. The end of a line that an earlier answer (or word, or
    // number) was taken from is not: several answers may share a line, and
    // the line end after the last of them belongs to it.
    virtual ReadStatus read_answer(std::string& answer) = 0;
    // Drops what waits of the current line, its line end included (after an
    // answer that was refused, so that its rest is not the next answer). A
    // control code that ends the line is a key and stays waiting.
    virtual void drop_line() = 0;

    virtual bool key_waiting() = 0;
    // Waits for a code when none is waiting; none when the keyboard ended.
    virtual std::optional<uint8_t> read_key() = 0;
    virtual bool keyboard_ended() = 0;
    virtual void wait_for_key(int max_milliseconds) = 0;

    virtual void set_key_source(KeySource* source) = 0;
    // Whether the console is a screen that text is placed on (a terminal or
    // a test's model), rather than a stream of lines (output to a pipe).
    virtual bool is_screen() const { return true; }
    // Whether a person types the keys as the program asks for them (a
    // terminal, a test's script), rather than a stream that holds them in
    // advance (a pipe or a file): waits that are there for someone to look
    // at the picture are made only then.
    virtual bool typed_by_a_person() const { return true; }
    // Whether the console is a terminal a person types at, rather than input
    // prepared beforehand (a pipe, a file, a test's script): a run goes on
    // from a zoom to the next only where someone is there to steer it.
    virtual bool interactive() const { return false; }
    // The size of the screen the console shows, where it can tell (a
    // terminal); false when it cannot.
    virtual bool screen_size(int& columns, int& rows) {
        (void)columns;
        (void)rows;
        return false;
    }
    // A note at the start of row that the terminal is smaller than the
    // console's 80 x 25 (size_note_text), where that is so and known. A
    // terminal keeps it true while this screen stands (until the next
    // clear_screen): resized, the note shows the new size, and it goes once
    // the terminal is big enough (and comes back should it shrink again).
    virtual void show_size_note(int row);
    // Makes the terminal usable again for other output (before the program
    // ends or stops); the console may be used again afterwards.
    virtual void restore_terminal() {}
};

// The size note for a terminal of columns x rows.
std::string size_note_text(int columns, int rows);

// The part shared by every console: the queue of codes and the parsing of
// line input over it. A subclass supplies the codes.
class BufferedConsole : public Console {
public:
    ReadStatus read_word(std::string& word) override;
    ReadStatus read_real(double& value) override;
    ReadStatus read_integer(long& value) override;
    ReadStatus read_answer(std::string& answer) override;
    void drop_line() override;
    bool key_waiting() override;
    std::optional<uint8_t> read_key() override;
    bool keyboard_ended() override;
    void wait_for_key(int max_milliseconds) override;
    void set_key_source(KeySource* source) override { key_source_ = source; }

    // The longest word kept; the rest of a longer word is consumed and dropped.
    static constexpr size_t max_word_length = 4096;
    // The longest line a prompt takes: the codes of a longer line past this
    // many are dropped as they arrive, up to its line end, so that a line of
    // any length costs time in proportion to its length and memory within
    // this bound.
    static constexpr size_t max_prompt_line = 4096;

protected:
    // Moves codes that have arrived into queue_ without waiting at all.
    // Returns false once the input has ended for good.
    virtual bool fetch_available() = 0;
    // Waits up to max_milliseconds (-1: no limit) for at least one more code.
    // Returns false once the input has ended and nothing more will arrive.
    virtual bool fetch_wait(int max_milliseconds) = 0;
    // Prompts need a whole line: the default waits until a line end or a
    // control code that ends the line is queued (or the input ends), keeping
    // at most max_prompt_line codes of it. The terminal overrides it with an
    // edited, echoed line. False when nothing waits and nothing can come.
    virtual bool fetch_line();
    // Whether the code at the front of the queue has been through the line
    // editor: always for a console without one. Line input decides what a
    // code is (a blank, a key) only once it has.
    virtual bool front_edited() const { return true; }

    // Takes the code at the front of the queue, or count codes from it,
    // keeping edited_codes_ in step.
    uint8_t pop_code();
    void drop_codes(size_t count);

    std::deque<uint8_t> queue_;
    // How many codes at the front of the queue the line editor has handled
    // (the terminal's edited line and what ended it).
    size_t edited_codes_ = 0;
    bool ended_ = false;
    // The last line input stopped inside a line: the line end that follows
    // (after any blanks) closes that line and is no empty answer.
    bool inside_line_ = false;
    KeySource* key_source_ = nullptr;

private:
    void pump();
    bool key_source_active() const;
    // One wait for input (cut short while a key source is active), then a
    // pump. False when nothing can arrive any more.
    bool wait_slice(int max_milliseconds);
    // Skips blanks and line ends, fetching lines as needed, up to where a
    // value would begin: ok there, key when a key waits there, ended when
    // the input ended first.
    ReadStatus skip_to_value();
    // Moves the word at the front of the queue (up to a blank) into word,
    // fetching lines as it needs them; the longest kept is max_word_length.
    void take_word(std::string& word);
    // The waiting text up to (not including) the end of its line, as a string.
    std::string pending_line();
    template <typename Value, typename Parse>
    ReadStatus read_number(Value& value, Parse parse);
};

// For prompts at which a key pressed before any text means nothing: reads as
// read_word and read_answer do, reading and dropping each key that waits
// where the value would begin (the status is never key).
ReadStatus read_word_ignoring_keys(Console& console, std::string& word);
ReadStatus read_answer_ignoring_keys(Console& console, std::string& answer);

// The keys of the current mode, on the rows that no screen of the program
// uses otherwise (21 to 23): each line cut to fit and the rest of its row
// cleared, so that what the previous mode showed there is gone. Nothing is
// written to a console that is no screen (output to a pipe or a file).
constexpr int help_first_row = 21;
constexpr int help_row_count = 3;
using HelpLines = std::array<std::string_view, help_row_count>;
void show_help_lines(Console& console, const HelpLines& lines);
// Blanks the help rows and leaves the cursor at the start of the first.
void clear_help_lines(Console& console);

// Polling the keyboard from a loop that must not burn the CPU while nobody
// types. An interrupt counts as the end of the keyboard.
enum class Poll {
    key,    // a code was read
    idle,   // nothing is waiting yet
    ended,  // no code can ever come
};
// How long an idle loop sleeps at most before it looks again.
constexpr int idle_wait_milliseconds = 100;
// One look: reads a waiting code, or says whether one may still come.
Poll poll_key(Console& console, uint8_t& code);
// Waits for one code, polling and idling in turn; false when the keyboard
// ended (or an interrupt asks to stop) before one came.
bool wait_for_code(Console& console, uint8_t& code);

// Takes the key that waits where an answer would begin (ReadStatus::key)
// and gives its first code: an extended key's scan code goes with it, so
// that it is never read as a character typed after it.
std::optional<uint8_t> take_waiting_key(Console& console);

}  // namespace orv
