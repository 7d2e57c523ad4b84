// Any bytes at any prompt and in every key loop: very long lines and words,
// NUL bytes, numbers with thousands of digits, NaN and infinities as centre
// or size. The picture may be one colour; the program must finish, store a
// complete graph and never crash or hang. A directory holding odd .grf
// names lists without harm. The whole program runs in-process on a scripted
// console and a memory board in a fresh working directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/app.h"
#include "board/memory_board.h"
#include "console/key_decoder.h"
#include "storage/graph_params.h"
#include "support/temp_dir.h"
#include "zoom/zoom.h"
#include "support/text_match.h"

namespace orv::test {
namespace {

using namespace std::string_literals;

constexpr long complete_raster = 480 * static_cast<long>(row_bytes);

GraphParams stored_record(const std::string& name) {
    std::vector<uint8_t> bytes = read_bytes(name + ".prm");
    EXPECT_EQ(bytes.size(), record_size);
    return bytes.size() == record_size ? decode_record(bytes.data()) : GraphParams{};
}

// Bit-for-bit equality that also holds for NaN.
bool same_double(double a, double b) { return std::isnan(a) ? std::isnan(b) : a == b; }

class HostileInputTest : public TemporaryDirectoryTest {
protected:
    // The graph "g" was rendered to its end and stored with these values.
    static void expect_complete(const std::string& name) {
        EXPECT_EQ(file_size(name + ".grf"), complete_raster);
        EXPECT_EQ(stored_record(name).rows_done, rows_done_complete);
    }
};

const std::string thousands_of_ones(3000, '1');

const double infinity = HUGE_VAL;
const double not_a_number = std::nan("");

struct NumberCase {
    const char* label;
    std::string typed;  // the answers, refused ones followed by the answer taken instead
    double expected_re, expected_im, expected_size;
};

// Numbers at the edges: those that are not finite, and a size finer than
// the deep graphs' finest (1e-400), are refused and asked again; huge ones,
// sizes of 0 and below and multipliers out of range are taken (the
// multiplier as 1), and the graph renders to its end.
TEST_F(HostileInputTest, AnyNumbersAreRefusedOrRenderToACompleteGraph) {
    const std::string ones = thousands_of_ones;
    const std::vector<NumberCase> cases = {
        {"nan centre", "nan\n-0.5\nnan\n0\n3\n1\n", -0.5, 0.0, 3.0},
        {"nan size", "-0.5\n0\nNaN\n3\n1\n", -0.5, 0.0, 3.0},
        {"infinite centre", "inf\n1\n-inf\n2\n3\n1\n", 1.0, 2.0, 3.0},
        {"infinite size", "-0.5\n0\ninfinity\n-inf\n3\n1\n", -0.5, 0.0, 3.0},
        {"huge everything", "1e308\n-1e308\n1e308\n1\n", 1e308, -1e308, 1e308},
        {"thousands of digits", ones + "\n0\n-" + ones + "\n0\n0." + ones + "\n1\n", 0.0, 0.0, 0.1111111111111111},
        {"underflowing size", "0\n0\n1e-400\n3\n1\n", 0.0, 0.0, 3.0},
        {"negative size", "-0.5\n0\n-3\n1\n", -0.5, 0.0, -3.0},
        {"multiplier past long", "-0.5\n0\n3\n99999999999999999999\n", -0.5, 0.0, 3.0},
        {"negative huge multiplier", "-0.5\n0\n3\n-99999999999999999999\n", -0.5, 0.0, 3.0},
        {"multiplier with thousands of digits", "-0.5\n0\n3\n" + ones + "\n", -0.5, 0.0, 3.0},
        {"hexadecimal multiplier out of range", "-0.5\n0\n3\n0x7fffffffffffffff\n", -0.5, 0.0, 3.0},
    };
    for (const NumberCase& test : cases) {
        SCOPED_TRACE(test.label);
        TemporaryDirectory directory;
        MemoryBoard board;
        ProgramRun program(board);
        program.console.type("g\n" + test.typed);
        EXPECT_EQ(program.start({}), 0);
        expect_complete("g");
        GraphParams record = stored_record("g");
        EXPECT_TRUE(same_double(record.re_center, test.expected_re)) << record.re_center;
        EXPECT_TRUE(same_double(record.im_center, test.expected_im)) << record.im_center;
        EXPECT_TRUE(same_double(record.size, test.expected_size)) << record.size;
        EXPECT_EQ(record.max_iter, 250);
        EXPECT_EQ(program.run.view.scaling, 1);
        EXPECT_TRUE(contains(program.console.transcript(), "Scaling:     1"));
    }
}

// Lines that are no numbers at all (very long, NUL bytes, only signs) are
// refused, each with its line; when the input ends after them the run ends
// for lack of input and leaves nothing behind.
TEST_F(HostileInputTest, LinesThatAreNoNumbersAreRefusedUntilTheInputEnds) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"a very long line", std::string(200000, 'x') + "\n"},
        {"NUL bytes", "\0\0\0\n"s},
        {"a NUL inside a number", "1\0"
                                  "5\n"s},
        {"signs and dots", "-+.e\n-.\n+\n"},
        {"a number without a line end", std::string(50000, '9')},
    };
    for (const auto& [label, answers] : cases) {
        SCOPED_TRACE(label);
        TemporaryDirectory directory;
        MemoryBoard board;
        ProgramRun program(board);
        program.console.type("g\n" + answers);
        EXPECT_EQ(program.start({}), 1);
        EXPECT_TRUE(std::filesystem::is_empty("."));
    }
}

// Hostile names are refused and asked again. A control code ends a typed
// name: the word before it is the name (when there is one), and the control
// code and what follows it are keys and refused answers at the prompts
// after, which end with the good ones.
TEST_F(HostileInputTest, HostileNamesAreRefusedAndAskedAgain) {
    struct Case {
        const char* label;
        std::string name;
        std::string taken;
    };
    const std::vector<Case> cases = {
        {"a word of a megabyte", std::string(1 << 20, 'n') + "\n", "good"},
        {"NUL bytes in a name", "a\0b\n"s, "a"},
        {"only NUL bytes", "\0\0\0\n"s, "good"},
        // Esc where a name would begin ends the program: no graph is wanted.
        {"escape sequences", "\x1b[2J\x1b]0;title\x07\n", ""},
        {"a path", "../../etc/passwd\n", "good"},
        {"bytes above 127 with a control byte", "\xff\xfe\x01\n", "\xff\xfe"},
    };
    for (const auto& [label, name, taken] : cases) {
        SCOPED_TRACE(label);
        TemporaryDirectory directory;
        MemoryBoard board;
        ProgramRun program(board);
        program.console.type(name + "good\n10\n10\n1\n1\n");
        EXPECT_EQ(program.start({}), 0);
        EXPECT_EQ(program.run.graph_name, taken);
        if (!taken.empty()) expect_complete(taken);
        // Nothing but the taken graph's files (record, rows, notes) was created.
        int files = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(".")) ++files;
        EXPECT_EQ(files, taken.empty() ? 0 : 3);
    }
}

// Many thousands of random bytes (no Esc) in the command loop, the palette
// editor, the blend, the zoom box and a zoom commit's naming prompt: the
// program ends when the input does, with its files sound.
TEST_F(HostileInputTest, RandomKeysInEveryLoopEndCleanly) {
    int zoom_commits = 0, editor_uses = 0;
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        TemporaryDirectory directory;
        MemoryBoard board;
        ProgramRun program(board);
        program.run.zoom_pause = nullptr;  // no one-second pause in a zoom commit
        std::mt19937 random(seed);
        std::string keys;
        // Each seed starts in a different loop, then anything may happen.
        keys += "lpsp"[seed % 4];
        for (int i = 0; i < 20000; ++i) {
            auto code = static_cast<char>(random() % 256);
            if (code != '\x1b') keys += code;
        }
        program.console.type("g\n10\n10\n1\n1\n");
        const orv::Run& run = program.run;
        program.console.when(
            [&run] { return run.params.rows_done == rows_done_complete && !run.files.grf_stream.is_open(); }, keys);
        EXPECT_EQ(program.start({}), 0);
        EXPECT_EQ(file_size("g.grf"), complete_raster);
        if (program.run.zoom_committed) ++zoom_commits;
        if (program.run.editor_used) ++editor_uses;
        if (file_exists("last.grf")) {
            EXPECT_EQ(file_size("last.grf"), complete_raster);
            EXPECT_EQ(stored_record("last").rows_done, rows_done_complete);
        }
    }
    // The seeds reach both the zoom commit and the palette editor.
    EXPECT_GT(zoom_commits, 0);
    EXPECT_GT(editor_uses, 0);
}

// Odd names in the directory: a 200-character name, control characters (C0
// and C1) and bytes above 127. The browser shows each cut to 12 characters,
// each control character as '?', and the start goes on as usual.
TEST_F(HostileInputTest, OddRasterNamesInTheDirectoryListWithoutHarm) {
    const std::string long_name = std::string(200, 'w') + ".grf";
    write_bytes(long_name, {1, 2, 3});
    write_bytes("tab\tbell\a.grf", {});
    write_bytes("esc\x1b[2J.grf", {});
    write_bytes("csi\x9b"
                "2J.grf",
                {});  // C1 as a byte of no UTF-8 character
    write_bytes("utf8\xc2\x9b"
                "2J.grf",
                {});  // C1 in UTF-8
    MemoryBoard board;
    ProgramRun program(board);
    program.console.type(std::string(200, 'w') + "\ng\n10\n10\n1\n1\n");
    EXPECT_EQ(program.start({}), 0);
    const std::string& shown = program.console.transcript();
    EXPECT_TRUE(contains(shown, std::string(14, 'w') + "~")) << shown;
    EXPECT_FALSE(contains(shown, std::string(15, 'w'))) << "a listed name is longer than 15";
    EXPECT_TRUE(contains(shown, "tab?bell?")) << shown;
    EXPECT_TRUE(contains(shown, "esc?[2J")) << shown;
    EXPECT_TRUE(contains(shown, "csi?2J")) << shown;
    EXPECT_TRUE(contains(shown, "utf8?2J")) << shown;
    EXPECT_FALSE(contains(shown, "\x1b[2J")) << "a name reached the terminal as a control sequence";
    EXPECT_FALSE(contains(shown, "\x9b")) << "a C1 control reached the terminal";
    EXPECT_TRUE(contains(shown, "too long")) << "the 200-character name is refused when typed";
    EXPECT_EQ(program.run.graph_name, "g");
    expect_complete("g");
    EXPECT_EQ(read_bytes(long_name), (std::vector<uint8_t>{1, 2, 3}));
}

// Stored records whose numbers are NaN or infinite resume and finish.
TEST_F(HostileInputTest, StoredRecordsWithNonFiniteNumbersResume) {
    const std::vector<GraphParams> records = {
        {250, 0, not_a_number, not_a_number, not_a_number},
        {500, 0, infinity, -infinity, infinity},
        {250, 0, 1e308, -1e308, 1e308},
        {250, 0, -3.0, 0.0, 0.0},
    };
    for (const GraphParams& params : records) {
        SCOPED_TRACE(params.size);
        TemporaryDirectory directory;
        RecordBytes bytes = encode_record(params);
        write_bytes("s.prm", std::vector<uint8_t>(bytes.begin(), bytes.end()));
        write_bytes("s.grf", {});
        MemoryBoard board;
        ProgramRun program(board);
        program.console.type("s\n");
        EXPECT_EQ(program.start({}), 0);
        expect_complete("s");
    }
}

// The key decoder takes any bytes in any split: the same bytes give the same
// codes whether they come in one read or in pieces, an endless sequence is
// swallowed without being kept, and text after garbage decodes as text.
TEST_F(HostileInputTest, KeyDecoderTakesAnyBytesInAnySplit) {
    const auto now = KeyDecoder::Clock::now();
    auto decode_all = [&](const std::vector<std::string_view>& pieces) {
        KeyDecoder decoder;
        std::deque<uint8_t> codes;
        for (std::string_view piece : pieces) decoder.feed(piece, now, codes);
        decoder.flush(codes);
        EXPECT_FALSE(decoder.pending());
        return codes;
    };
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::string bytes;
        for (int i = 0; i < 5000; ++i) {
            // Plenty of ESC, '[' and 'O' so that sequences start and break off often.
            uint32_t pick = random() % 8;
            bytes += pick == 0 ? '\x1b' : pick == 1 ? '[' : pick == 2 ? 'O' : static_cast<char>(random() % 256);
        }
        std::vector<std::string_view> pieces;
        for (size_t at = 0; at < bytes.size();) {
            size_t length = std::min<size_t>(1 + random() % 7, bytes.size() - at);
            pieces.push_back(std::string_view(bytes).substr(at, length));
            at += length;
        }
        EXPECT_EQ(decode_all({bytes}), decode_all(pieces));
        // Whatever came before, the decoder comes back to plain text.
        KeyDecoder decoder;
        std::deque<uint8_t> codes;
        decoder.feed(bytes, now, codes);
        decoder.flush(codes);
        codes.clear();
        decoder.feed("hello", now, codes);
        EXPECT_EQ(std::string(codes.begin(), codes.end()), "hello");
    }
    std::string endless = "\x1b[" + std::string(1 << 20, '1') + "Axyz";
    std::deque<uint8_t> codes = decode_all({endless});
    EXPECT_EQ(std::string(codes.begin(), codes.end()), "xyz");
    std::string nuls(100000, '\0');
    EXPECT_EQ(decode_all({nuls}).size(), 200000u) << "each NUL is the extended key 0, 3";
}

}  // namespace
}  // namespace orv::test
