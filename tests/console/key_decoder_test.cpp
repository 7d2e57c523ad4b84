/*
 * Checks how terminal input bytes become one-byte key codes, by feeding a decoder and comparing
 * the queue it appends to. A table of byte strings runs through two helpers, one feeding a string
 * whole and one byte by byte, and both end with a flush so that a trailing Esc is settled. The
 * later tests call the decoder directly to pin down its timeout. The caller passes the time into
 * the calls that need it, so nothing sleeps and the results do not depend on machine speed.
 */
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv {
namespace {

using Codes = std::vector<int>;
using std::chrono::milliseconds;
// Leads a two-code key: the number after it in an expected list is the scan code, so Up is 0 then
// 0x48. A NUL byte typed gives 0 then 3, so it too comes out as a pair.
constexpr int extended = 0;

// The clock's epoch, used as a fixed zero; the tests only add offsets to it and never read the
// real clock.
const KeyDecoder::Clock::time_point start{};

// Widens the codes to int, so that a byte such as 0xC3 compares as 195 and a failure prints
// numbers, not characters.
Codes to_codes(const std::deque<uint8_t>& queue) { return Codes(queue.begin(), queue.end()); }

// Decodes bytes fed in one piece, then flushes what is pending.
Codes decode_whole(const std::string& bytes) {
    KeyDecoder decoder;
    std::deque<uint8_t> codes;
    decoder.feed(bytes, start, codes);
    decoder.flush(codes);
    return to_codes(codes);
}

// The same bytes arriving one read per byte.
Codes decode_bytewise(const std::string& bytes) {
    KeyDecoder decoder;
    std::deque<uint8_t> codes;
    // The one-character string carries a NUL byte too, which a C string would lose. All bytes
    // share one time, so the timeout plays no part here.
    for (char byte : bytes) decoder.feed(std::string(1, byte), start, codes);
    decoder.flush(codes);
    return to_codes(codes);
}

struct Case {
    const char* what;
    // A literal converted to a string stops at its first NUL, so the NUL case is built with a
    // count. A hex escape also swallows any hex digits after it: Esc followed by a letter from A
    // to F needs a split literal.
    std::string bytes;
    // What is queued after the flush; empty when the input is dropped altogether.
    Codes codes;
};

// The length limit counts the Esc: 4 bytes of opening, 27 zeros and the final A make 32 and still
// give Up, while 28 zeros make 33 and give nothing. The z after the longer one shows that dropping
// stops at the final byte.
const std::vector<Case> cases = {
    {"Up", "\x1b[A", {extended, 0x48}},
    {"Up, application mode", "\x1bOA", {extended, 0x48}},
    {"Down", "\x1b[B", {extended, 0x50}},
    {"Down, application mode", "\x1bOB", {extended, 0x50}},
    {"Right", "\x1b[C", {extended, 0x4D}},
    {"Right, application mode", "\x1bOC", {extended, 0x4D}},
    {"Left", "\x1b[D", {extended, 0x4B}},
    {"Left, application mode", "\x1bOD", {extended, 0x4B}},
    {"Home", "\x1b[H", {extended, 0x47}},
    {"Home, application mode", "\x1bOH", {extended, 0x47}},
    {"Home, VT", "\x1b[1~", {extended, 0x47}},
    {"Home, rxvt", "\x1b[7~", {extended, 0x47}},
    {"End", "\x1b[F", {extended, 0x4F}},
    {"End, application mode", "\x1bOF", {extended, 0x4F}},
    {"End, VT", "\x1b[4~", {extended, 0x4F}},
    {"End, rxvt", "\x1b[8~", {extended, 0x4F}},
    {"Ins", "\x1b[2~", {extended, 0x52}},
    {"Del", "\x1b[3~", {extended, 0x53}},
    {"PgUp", "\x1b[5~", {extended, 0x49}},
    {"PgDn", "\x1b[6~", {extended, 0x51}},
    {"F1", "\x1bOP", {extended, 0x3B}},
    {"F2", "\x1bOQ", {extended, 0x3C}},
    {"F3", "\x1bOR", {extended, 0x3D}},
    {"F4", "\x1bOS", {extended, 0x3E}},
    {"F1, VT", "\x1b[11~", {extended, 0x3B}},
    {"F2, VT", "\x1b[12~", {extended, 0x3C}},
    {"F3, VT", "\x1b[13~", {extended, 0x3D}},
    {"F4, VT", "\x1b[14~", {extended, 0x3E}},
    {"F5", "\x1b[15~", {extended, 0x3F}},
    {"F6", "\x1b[17~", {extended, 0x40}},
    {"F7", "\x1b[18~", {extended, 0x41}},
    {"F8", "\x1b[19~", {extended, 0x42}},
    {"F9", "\x1b[20~", {extended, 0x43}},
    {"F10", "\x1b[21~", {extended, 0x44}},
    {"F11", "\x1b[23~", {extended, 0x85}},
    {"F12", "\x1b[24~", {extended, 0x86}},
    {"F1, Linux console", "\x1b[[A", {extended, 0x3B}},
    {"F5, Linux console", "\x1b[[E", {extended, 0x3F}},
    {"Ctrl-Up gives Up", "\x1b[1;5A", {extended, 0x48}},
    {"Shift-Left gives Left", "\x1b[1;2D", {extended, 0x4B}},
    {"Ctrl-Del gives Del", "\x1b[3;5~", {extended, 0x53}},
    {"Shift-F1 gives F1", "\x1b[1;2P", {extended, 0x3B}},
    {"Shift-F5 gives F5", "\x1b[15;2~", {extended, 0x3F}},
    {"modified F1, application mode", "\x1bO5P", {extended, 0x3B}},
    {"Shift-Tab", "\x1b[Z", {extended, 0x0F}},
    {"Enter", "\r", {13}},
    {"line feed is Enter", "\n", {13}},
    {"Delete byte is Backspace", "\x7f", {8}},
    {"Ctrl-H is Backspace", "\b", {8}},
    {"NUL is the extended Ctrl-@", std::string(1, '\0'), {extended, 0x03}},
    {"plain bytes as they stand", "aZ5 \t", {'a', 'Z', '5', ' ', '\t'}},
    {"UTF-8 bytes pass through", "\xc3\xa9", {0xC3, 0xA9}},
    {"several keys in one read",
     "ab\x1b[A\rc\x1bOB\x1b[5~",
     {'a', 'b', extended, 0x48, 13, 'c', extended, 0x50, extended, 0x49}},
    {"lone Esc at the end", "\x1b", {27}},
    {"Esc then a letter (Alt)", "\x1bx", {27, 'x'}},
    {"Esc Esc then a sequence", "\x1b\x1b[A", {27, extended, 0x48}},
    {"Esc then bracket, nothing more", "\x1b[", {27, '['}},
    {"Esc then O, nothing more", "\x1bO", {27, 'O'}},
    {"unknown tilde number dropped", "\x1b[99~x", {'x'}},
    {"unknown final byte dropped", "\x1b[Mx", {'x'}},
    {"unknown application key dropped", "\x1bOxq", {'q'}},
    {"private marker dropped", "\x1b[?1;2cx", {'x'}},
    {"intermediate byte dropped", "\x1b[2 qz", {'z'}},
    {"position report is no F3", "\x1b[12;40Ry", {'y'}},
    {"tilde after O is no key", "\x1bO3~k", {'k'}},
    {"sequence cut off at its end is dropped", "\x1b[1;5", {}},
    {"control byte breaks a sequence off", "\x1b[1\r", {13}},
    {"Esc restarts a sequence", "\x1b[\x1b[A", {extended, 0x48}},
    {"sequence of 32 bytes is kept", "\x1b[1;" + std::string(27, '0') + "A", {extended, 0x48}},
    {"sequence of 33 bytes is dropped", "\x1b[1;" + std::string(28, '0') + "Az", {'z'}},
    {"very long sequence is dropped whole", "\x1b[" + std::string(5000, '1') + "~ok", {'o', 'k'}},
};

TEST(KeyDecoder, TableOfSequencesWholeAndSplitAcrossReads) {
    for (const Case& c : cases) {
        EXPECT_EQ(decode_whole(c.bytes), c.codes) << c.what;
        // The same expectation must hold here, so a sequence's state has to survive from one feed
        // to the next.
        EXPECT_EQ(decode_bytewise(c.bytes), c.codes) << c.what << " (one byte per read)";
    }
}

TEST(KeyDecoder, LoneEscFlushesOnlyAfterTheTimeout) {
    KeyDecoder decoder;
    std::deque<uint8_t> codes;
    decoder.feed("\x1b", start, codes);
    EXPECT_TRUE(decoder.pending());
    EXPECT_EQ(decoder.time_to_expiry(start + milliseconds(10)), KeyDecoder::escape_timeout - milliseconds(10));
    // One millisecond short of the limit nothing is released; the check further down at exactly
    // the limit succeeds, so the bound is inclusive.
    EXPECT_FALSE(decoder.expire(start + KeyDecoder::escape_timeout - milliseconds(1), codes));
    EXPECT_TRUE(codes.empty());
    // Past the limit the remaining time is zero, not negative. Asking does not release the Esc,
    // which still waits for expire.
    EXPECT_EQ(decoder.time_to_expiry(start + milliseconds(200)), milliseconds(0));
    EXPECT_TRUE(decoder.expire(start + KeyDecoder::escape_timeout, codes));
    EXPECT_EQ(to_codes(codes), Codes{27});
    EXPECT_FALSE(decoder.pending());
    // The timeout lies in the range a person cannot type within, and a
    // terminal's sequence does not straddle.
    EXPECT_GE(KeyDecoder::escape_timeout, milliseconds(25));
    EXPECT_LE(KeyDecoder::escape_timeout, milliseconds(50));
}

TEST(KeyDecoder, TimeoutCountsFromTheLastByteOfASequence) {
    KeyDecoder decoder;
    std::deque<uint8_t> codes;
    decoder.feed("\x1b", start, codes);
    decoder.feed("[1;", start + milliseconds(20), codes);
    // The Esc is 40 ms old by now, but the last byte came at 20 ms, so only 20 ms count.
    EXPECT_FALSE(decoder.expire(start + milliseconds(40), codes));
    decoder.feed("5A", start + milliseconds(45), codes);
    // The final byte completes the key, so it is queued without a flush or an expiry.
    EXPECT_FALSE(decoder.pending());
    EXPECT_EQ(to_codes(codes), (Codes{extended, 0x48}));
}

TEST(KeyDecoder, BytesAfterAnExpiredEscAreKeysOfTheirOwn) {
    KeyDecoder decoder;
    std::deque<uint8_t> codes;
    decoder.feed("\x1b", start, codes);
    EXPECT_TRUE(decoder.expire(start + milliseconds(100), codes));
    // Expiry has cleared the pending Esc, so these bytes no longer make Up and come out as plain
    // characters.
    decoder.feed("[A", start + milliseconds(100), codes);
    EXPECT_EQ(to_codes(codes), (Codes{27, '[', 'A'}));
}

TEST(KeyDecoder, ExpiredPartialSequenceIsDroppedAndNothingIsPendingWithoutEsc) {
    KeyDecoder decoder;
    std::deque<uint8_t> codes;
    decoder.feed("x", start, codes);
    EXPECT_FALSE(decoder.pending());
    EXPECT_FALSE(decoder.expire(start + milliseconds(1000), codes));
    decoder.feed("\x1b[2", start, codes);
    // True means that something pending was given up, not that a code was queued: unlike a lone
    // Esc, the unfinished sequence adds nothing.
    EXPECT_TRUE(decoder.expire(start + milliseconds(1000), codes));
    // Had the sequence still been pending, this A would have been taken as its final byte.
    decoder.feed("A", start + milliseconds(1000), codes);
    EXPECT_EQ(to_codes(codes), (Codes{'x', 'A'}));
}

}  // namespace
}  // namespace orv
