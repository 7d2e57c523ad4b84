// Palettes from text files: what the parser takes and refuses, how files
// are opened, and how any number of colours is fitted to entries 1 to 250.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "palette/palette_import.h"
#include "support/temp_dir.h"

namespace orv {
namespace {

// Copies the characters one for one, so carriage returns, end marks and a missing last newline
// reach the file as given. Names are relative and land in the directory the fixture provides.
void write_text(const std::string& name, const std::string& text) {
    test::write_bytes(name, std::vector<uint8_t>(text.begin(), text.end()));
}

// n colours that differ from each other: colour k is (k mod 256, k / 256, 7).
std::vector<Rgb> numbered_colours(int count) {
    // Red alone repeats every 256 colours, so green tells colour 4, (4, 0, 7), from colour 260,
    // (4, 1, 7). Colour 999 is (231, 3, 7). Colours stay distinct up to a count of 65536.
    std::vector<Rgb> colours;
    for (int k = 0; k < count; ++k) colours.push_back(Rgb{uint8_t(k % 256), uint8_t(k / 256), 7});
    return colours;
}

// Writes one headerless line per colour, the form the parser takes when the name does not end in
// .gpl.
std::string map_text(const std::vector<Rgb>& colours) {
    std::string text;
    for (const Rgb& c : colours) text += text_format("%d %d %d\n", c.red, c.green, c.blue);
    return text;
}

TEST(PaletteText, ParsesTheCommonFilesAndRefusesBrokenOnes) {
    const std::vector<Rgb> three = {{0, 0, 0}, {255, 128, 7}, {10, 20, 30}};
    // The flag says the file name ends in .gpl, which makes the header compulsory; a header is
    // still recognised without it. Byte 0x1A passes as the last byte of a text but is refused at
    // offset 6 of the binary row, whose explicit length of 10 keeps its two trailing zero bytes.
    const struct {
        const char* name;
        std::string text;
        bool named_gpl;
        std::vector<Rgb> colours;  // expected when problem is empty
        const char* problem;       // a part of the expected problem
    } cases[] = {
        {"gimp_with_header_lines_comments_and_names",
         "GIMP Palette\nName: Three\nColumns: 3\n#\n# a comment\n  0   0   0\tBlack\n255 128   7\tOrange one\n"
         "10 20 30 Untitled\n",
         true, three, ""},
        {"gimp_with_crlf_and_a_byte_order_mark",
         "\xEF\xBB\xBFGIMP Palette\r\nName: x\r\n0 0 0\r\n255 128 7\r\n10 20 30\r\n", true, three, ""},
        {"gimp_header_in_a_file_not_named_gpl", "GIMP Palette\nName: x\n0 0 0\n255 128 7\n10 20 30", false, three, ""},
        {"map_with_words_after_the_colours_and_comments",
         "; made by hand\n0 0 0 background\n\n255 128 7   the second\n# more\n10 20 30\n", false, three, ""},
        {"map_with_tabs_leading_zeros_and_dos_end_mark", "000\t000\t000\n255\t128\t007\n10 20 30\n\x1a", false, three,
         ""},
        {"one_colour", "1 2 3", false, {{1, 2, 3}}, ""},
        {"empty", "", false, {}, "it holds no colours"},
        {"only_comments", "# nothing\n\n; here\n", false, {}, "it holds no colours"},
        {"gimp_header_only", "GIMP Palette\nName: empty\nColumns: 0\n", true, {}, "it holds no colours"},
        {"binary",
         std::string("\x89PNG\r\n\x1a\n\0\0", 10),
         false,
         {},
         "it is not a text file (byte 0x1A at offset 6)"},
        {"gpl_without_its_header", "0 0 0\n255 255 255\n", true, {}, "does not start with the line \"GIMP Palette\""},
        {"component_above_255", "0 0 0\n0 256 0\n", false, {}, "line 2: 256 is not a colour component (0 to 255)"},
        {"negative_component", "-1 0 0\n", false, {}, "line 1: -1 is not a colour component"},
        {"two_numbers",
         "GIMP Palette\n1 2\n",
         true,
         {},
         "line 2: expected three numbers from 0 to 255 (red green "
         "blue), found only 2"},
        {"a_word_for_a_number",
         "0 0 0\nred 0 0\n",
         false,
         {},
         "line 2: expected three numbers from 0 to 255 (red "
         "green blue), found \"red\""},
        {"a_fraction", "0.5 0 0\n", false, {}, "found \"0.5\""},
        {"gimp_header_line_after_colours", "GIMP Palette\n1 2 3\nName: late\n", true, {}, "line 3:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImportedColours imported = parse_palette_text(c.text, c.named_gpl);
        // An empty problem in the row marks a text that must parse, and then the reported problem
        // must be empty too.
        if (*c.problem == '\0') {
            EXPECT_EQ(imported.problem, "");
            EXPECT_EQ(imported.colours, c.colours);
        } else {
            EXPECT_NE(imported.problem.find(c.problem), std::string::npos) << imported.problem;
            EXPECT_TRUE(imported.colours.empty());
        }
    }
}

class PaletteFileRead : public test::TemporaryDirectoryTest {};

TEST_F(PaletteFileRead, ReadsRegularFilesThroughLinksAndRefusesTheRest) {
    write_text("three.map", "0 0 0\n255 128 7\n10 20 30\n");
    // The target is relative, so it is looked up beside the link itself. The file type is judged
    // after following the link, which is why the row for it expects three colours.
    ASSERT_EQ(::symlink("three.map", "link.map"), 0);
    ASSERT_EQ(::mkdir("folder.gpl", 0755), 0);
    ASSERT_EQ(::mkfifo("fifo.map", 0644), 0);  // opening it for reading must not wait for a writer
    // One byte over the limit. Newlines alone would otherwise give "it holds no colours", so the
    // expected message shows that the size was what refused it.
    write_text("huge.map", std::string(palette_text_limit + 1, '\n'));
    // The same kind of line parses as one colour in a file not named .gpl; here the name alone
    // causes the refusal.
    write_text("plain.gpl", "1 2 3\n");
    // Reading keeps all 1000 colours; reducing them to 250 is left to fit_colours.
    write_text("thousand.map", map_text(numbered_colours(1000)));
    const struct {
        const char* path;
        size_t colours;
        const char* problem;
    } cases[] = {
        {"three.map", 3, ""},
        {"link.map", 3, ""},
        {"thousand.map", 1000, ""},
        {"folder.gpl", 0, "folder.gpl: it is a directory; only regular files are read"},
        {"fifo.map", 0, "fifo.map: it is a FIFO; only regular files are read"},
        {"missing.map", 0, "missing.map: No such file or directory"},
        {"huge.map", 0, "huge.map: it is larger than 1 MiB"},
        {"plain.gpl", 0, "plain.gpl: it does not start with the line \"GIMP Palette\" that a .gpl file starts with"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const ImportedColours imported = read_palette_colours(c.path);
        EXPECT_EQ(imported.colours.size(), c.colours);
        // Compared whole, unlike the parser's table, so the path before the colon is checked as
        // well.
        EXPECT_EQ(imported.problem, c.problem);
    }
}

TEST_F(PaletteFileRead, TildeStandsForTheHomeDirectory) {
    write_text("home.map", "1 2 3\n");
    const char* saved = std::getenv("HOME");
    // The text is copied before setenv, which may invalidate the pointer from getenv. Afterwards
    // the pointer serves only to tell an unset HOME from an empty one.
    const std::string previous = saved != nullptr ? saved : "";
    ASSERT_EQ(::setenv("HOME", directory_.path().c_str(), 1), 0);
    const ImportedColours imported = read_palette_colours("~/home.map");
    EXPECT_EQ(expand_home("~"), directory_.path());
    // A tilde is replaced only at the start of a path.
    EXPECT_EQ(expand_home("a/~/b"), "a/~/b");
    // HOME belongs to the whole process, so it is put back before the remaining checks, for the
    // tests that run later.
    if (saved != nullptr) ::setenv("HOME", previous.c_str(), 1);
    else ::unsetenv("HOME");
    EXPECT_EQ(imported.problem, "");
    EXPECT_EQ(imported.colours, (std::vector<Rgb>{{1, 2, 3}}));
}

TEST(FitColours, SpreadsFewerSamplesMoreAndKeepsTwoHundredFifty) {
    const struct {
        int count;
        // Slot s belongs to entry s + 1. The indexes equal s * (count - 1) / 249 rounded to the
        // nearest: for 1000 colours, slot 125 gives 501.506 and so 502, where truncation would
        // give 501.
        std::vector<std::pair<size_t, int>> slot_takes;  // slot of entries 1..250 -> colour index
    } sampled[] = {
        {250, {{0, 0}, {1, 1}, {124, 124}, {249, 249}}},
        {256, {{0, 0}, {1, 1}, {125, 128}, {249, 255}}},
        {1000, {{0, 0}, {1, 4}, {125, 502}, {249, 999}}},
    };
    for (const auto& c : sampled) {
        SCOPED_TRACE(c.count);
        const std::vector<Rgb> colours = numbered_colours(c.count);
        const EditableColours fitted = fit_colours(colours);
        for (const auto& [slot, index] : c.slot_takes)
            EXPECT_EQ(fitted[slot], colours[static_cast<size_t>(index)]) << "slot " << slot;
    }

    // One colour fills every entry.
    const EditableColours single = fit_colours({{9, 8, 7}});
    for (const Rgb& colour : single) EXPECT_EQ(colour, (Rgb{9, 8, 7}));

    // Three colours: the middle one stands at slot round(249 / 2), the ends at the ends.
    const EditableColours three = fit_colours({{0, 0, 0}, {100, 200, 50}, {255, 255, 255}});
    EXPECT_EQ(three[0], (Rgb{0, 0, 0}));
    // The middle falls at 124.5 and rounds up, leaving 125 steps before it and 124 after.
    EXPECT_EQ(three[125], (Rgb{100, 200, 50}));
    EXPECT_EQ(three[249], (Rgb{255, 255, 255}));
    // In between, every channel moves monotonically from one to the next.
    for (size_t slot = 1; slot < three.size(); ++slot) {
        // Equal neighbours are allowed because blue gains only 50 over the first 125 steps.
        EXPECT_GE(three[slot].red, three[slot - 1].red) << slot;
        EXPECT_GE(three[slot].blue, three[slot - 1].blue) << slot;
    }
}

TEST(FitColours, RampsAsTheRangeBlendDoes) {
    // The blend's own values: ends 0 and 10 over 4 steps give 3, 6, 8; ends
    // 10 and 0 give 6, 4, 2 (the remainder falls into the first step).
    const std::vector<Rgb> slots = fit_to_slots({{0, 10, 0}, {10, 0, 0}}, 5);
    std::vector<int> reds, greens;
    for (const Rgb& colour : slots) {
        reds.push_back(colour.red);
        greens.push_back(colour.green);
    }
    // Red rises by 3, 3, 2, 2 while green falls by 4, 2, 2, 2, so a falling ramp is not a rising
    // one reversed. Plain rounding would fail here, as it puts 5 in the middle slot instead of 6.
    EXPECT_EQ(reds, (std::vector<int>{0, 3, 6, 8, 10}));
    EXPECT_EQ(greens, (std::vector<int>{10, 6, 4, 2, 0}));
}

}  // namespace
}  // namespace orv
