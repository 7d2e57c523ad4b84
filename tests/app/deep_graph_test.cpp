// Deep graphs in the program, in-process on a memory board and a scripted
// console: parameter entry's deep path and its refusals, a resumed deep
// graph keeping its escape test, the summary with every digit within 80
// columns, and the window's pointer readout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/deep_graph.h"
#include "board/memory_board.h"
#include "render/deep_decimal.h"
#include "storage/deep_record.h"
#include "support/temp_dir.h"

namespace orv::test {
namespace {

const std::string m30_re = "-0.10109636384562206566068446566826789780010460";
const std::string m30_im = "0.95628651080914178808575829935301175740729052";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

DeepRecord stored_deep(const std::string& name) {
    const std::vector<uint8_t> bytes = read_bytes(name + ".deep");
    DeepRecord record;
    EXPECT_TRUE(decode_deep_record(std::string(bytes.begin(), bytes.end()), record)) << name;
    return record;
}

class DeepGraphTest : public TemporaryDirectoryTest {};

// Once the size makes the view deep the screen says so and asks for the
// limit; a size below the finest rendered and limits that are no whole
// number in range are refused under their prompt and asked again. The
// centre is stored as typed, the board shows the stored rows.
TEST_F(DeepGraphTest, DeepViewAsksForItsLimitAndRefusesWhatItCannotRender) {
    MemoryBoard board;
    ProgramRun program(board);
    program.console.type("d\n" + m30_re + "\n" + m30_im + "\n1e-400\n1e-30\n0\nabc\n999999999999\n-5\n3000\n");
    ASSERT_EQ(program.start({"s"}), 0);
    const std::string& shown = program.console.transcript();
    for (const char* text : {"The size must be at least 1e-300, the finest view rendered.",
                             "Finer than doubles resolve: stored as a deep graph.", "Enter Iteration Limit 1..",
                             "The limit is a whole number from 1 to"})
        EXPECT_TRUE(has(shown, text)) << text;
    EXPECT_FALSE(has(shown, "Enter Iteration Multiplier"));
    EXPECT_FALSE(file_exists("d.prm"));
    EXPECT_EQ(stored_deep("d"), (DeepRecord{m30_re, m30_im, "1e-30", 3000, true, rows_done_complete}));
    const std::vector<uint8_t> raster = read_bytes("d.grf");
    ASSERT_EQ(raster.size(), 480u * 640);
    int differences = 0;
    for (int k = 0; k < 480; ++k)
        for (int x = 0; x < 640; ++x)
            differences += board.pixel(static_cast<int16_t>(x), static_cast<int16_t>(479 - k)) != raster[k * 640 + x];
    EXPECT_EQ(differences, 0);
}

// The centre typed is kept as typed; one that is no decimal number (C's
// hexadecimal form) is kept as the exact value read. A view that doubles
// resolve stays a standard graph whatever digits its centre has.
TEST_F(DeepGraphTest, CentreIsKeptAsTypedOrAsItsExactValue) {
    {
        MemoryBoard board;
        ProgramRun program(board);
        program.console.type("hex\n-0x1.8p-1\n0x1p-3\n1e-20\n10\n");
        ASSERT_EQ(program.start(), 0);
        EXPECT_EQ(stored_deep("hex"), (DeepRecord{"-0.75", "0.125", "1e-20", 10, false, rows_done_complete}));
    }
    MemoryBoard board;
    ProgramRun program(board);
    program.console.type("plain\n" + m30_re + "\n" + m30_im + "\n0.01\n1\n");
    ASSERT_EQ(program.start(), 0);
    EXPECT_FALSE(file_exists("plain.deep"));
    EXPECT_EQ(file_size("plain.prm"), 28);
    EXPECT_TRUE(has(program.console.transcript(), "Enter Iteration Multiplier 1..9"));
}

// A deep graph goes on with the test its rows were made with, whatever the
// run's mode says (and the console says so): resumed, its rows are those of
// a render never stopped.
TEST_F(DeepGraphTest, ResumedDeepGraphKeepsItsEscapeTest) {
    {
        MemoryBoard board;
        ProgramRun program(board);
        program.console.type("whole\n" + m30_re + "\n" + m30_im + "\n1e-30\n2000\n");
        ASSERT_EQ(program.start({"s"}), 0);
    }
    std::vector<uint8_t> rows = read_bytes("whole.grf");
    rows.resize(150 * 640);
    write_bytes("part.grf", rows);
    DeepRecord record = stored_deep("whole");
    record.rows_done = 151;
    const std::string text = encode_deep_record(record);
    write_bytes("part.deep", std::vector<uint8_t>(text.begin(), text.end()));

    MemoryBoard board;
    ProgramRun program(board);
    program.console.type("part\n");
    ASSERT_EQ(program.start({"f"}), 0);
    EXPECT_TRUE(has(program.console.transcript(), "is a deep graph computed with the square test"));
    EXPECT_EQ(read_bytes("part.grf"), read_bytes("whole.grf"));
    record.rows_done = rows_done_complete;
    EXPECT_EQ(stored_deep("part"), record);
}

// A centre of 300-odd digits is shown whole, wrapped across the rows under
// its label, no row wider than 79 columns; what the screen cannot hold is cut.
TEST_F(DeepGraphTest, SummaryShowsEveryDigitWithinTheScreen) {
    const DeepRecord record{"-0." + std::string(150, '1') + std::string(150, '2'),
                            "0." + std::string(200, '3'),
                            "1e-300",
                            77,
                            false,
                            rows_done_complete};
    ScriptedConsole console;
    const int next_row = show_deep_summary(console, record);
    // The rows read one after the other, blanks dropped.
    std::string screen;
    for (int row = 10; row < next_row; ++row) {
        EXPECT_LE(console.row_text(row).size(), 79u) << row;
        for (char c : console.row_text(row))
            if (c != ' ') screen += c;
    }
    const std::vector<std::string> parts = {"Kind:deepgraph", "RealCenter:" + record.re, "ImagCenter:" + record.im,
                                            "Size:1e-300", "Limit:77"};
    for (const std::string& part : parts) EXPECT_TRUE(has(screen, part)) << part << "\n" << screen;
    EXPECT_LE(next_row, 25);

    // One too long for the screen is cut at its last row, and says so.
    ScriptedConsole small;
    const DeepRecord huge{"0." + std::string(3000, '4'), "0", "1e-300", 1, false, 0};
    EXPECT_GT(show_deep_summary(small, huge), 25);
    EXPECT_EQ(small.row_text(25), std::string(76, '4') + "...");
}

// The point under the pointer, exact to a thousandth of a pixel: the centre
// pixel shows the centre, its neighbours one step away.
TEST(DeepPointerReadout, ShowsThePixelsPointToAThousandthOfAPixel) {
    const DeepRecord record{"-1.5", "0.25", "4.8e-40", 100, false, 0};  // a step of exactly 1e-42
    EXPECT_EQ(deep_pointer_readout(record, 320, 239), "Real -1.5  Imag 0.25");
    EXPECT_EQ(deep_pointer_readout(record, 321, 240),
              "Real -1.499999999999999999999999999999999999999999  Imag 0.249999999999999999999999999999999999999999");
    const DeepRecord third{"0", "0", "1e-30", 100, false, 0};  // a step of 1e-30 / 480, no decimal that ends
    EXPECT_EQ(deep_pointer_readout(third, 321, 239), "Real 2.083e-33  Imag 0");
}

}  // namespace
}  // namespace orv::test
