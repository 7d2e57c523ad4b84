// The Palette: the default colours, the roles of entries 0 and 250..255,
// and loading from a graph's palette file onto the board.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "palette/palette.h"
#include "support/recording_board.h"
#include "support/temp_dir.h"

namespace orv {
namespace {

class PaletteFileTest : public test::TemporaryDirectoryTest {
protected:
    test::RecordingBoard board_;
};

TEST(DefaultPalette, EntriesHaveTheirRoles) {
    const struct {
        int index;
        Rgb colour;
    } cases[] = {
        {0, {0, 0, 0}},     {1, {0, 6, 254}},       {2, {0, 7, 253}},   {125, {0, 130, 130}},
        {249, {0, 254, 6}}, {250, {255, 0, 175}},   {251, {255, 0, 0}}, {252, {0, 255, 0}},
        {253, {0, 0, 255}}, {254, {255, 255, 255}}, {255, {0, 0, 0}},
    };
    Palette palette = default_palette();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(palette[static_cast<size_t>(c.index)], c.colour);
    }
    for (int i = 1; i <= 249; ++i)
        EXPECT_EQ(palette[static_cast<size_t>(i)], (Rgb{0, uint8_t(i + 5), uint8_t(255 - i)}));
}

TEST(DefaultPalette, FileImageIsRedGreenBluePerEntry) {
    Palette palette = default_palette();
    std::array<uint8_t, 768> bytes = palette_to_bytes(palette);
    EXPECT_EQ(bytes[3], 0);
    EXPECT_EQ(bytes[4], 6);
    EXPECT_EQ(bytes[5], 254);
    EXPECT_EQ(bytes[750], 255);
    EXPECT_EQ(bytes[751], 0);
    EXPECT_EQ(bytes[752], 175);
    Palette back{};
    palette_from_bytes(back, bytes.data(), bytes.size());
    EXPECT_EQ(back, palette);
}

// Without a palette file: the default colours, loaded in ascending order
// with the green value as intensity, entry 255 last with intensity 0.
TEST_F(PaletteFileTest, WithoutFileLoadsDefaultsInOrder) {
    Palette palette{};
    EXPECT_TRUE(load_palette(board_, "spiral", palette).ok()) << "no palette file is nothing left unread";
    EXPECT_EQ(palette, default_palette());
    std::vector<std::string> loads = board_.calls_named("set_palette_entry");
    ASSERT_EQ(loads.size(), 256u);
    for (int i = 0; i < 255; ++i) {
        const Rgb& c = palette[static_cast<size_t>(i)];
        EXPECT_EQ(loads[static_cast<size_t>(i)], "set_palette_entry " + std::to_string(i) + " " +
                                                     std::to_string(c.red) + " " + std::to_string(c.green) + " " +
                                                     std::to_string(c.blue) + " " + std::to_string(c.green));
    }
    EXPECT_EQ(loads[255], "set_palette_entry 255 0 0 0 0");
    EXPECT_FALSE(std::filesystem::exists("spiral.rgb"));
}

TEST_F(PaletteFileTest, ShortFileFillsOnlyWhatItHolds) {
    std::vector<uint8_t> bytes(300);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 200 + 10);
    test::write_bytes("spiral.rgb", bytes);
    Palette palette{};
    EXPECT_TRUE(load_palette(board_, "spiral", palette).ok());
    for (size_t i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        Rgb expected = i < 100 ? Rgb{bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]} : Rgb{};
        EXPECT_EQ(palette[i], expected);
        const PaletteEntryLoad& shown = board_.palette_entry(static_cast<int>(i));
        EXPECT_EQ((Rgb{shown.red, shown.green, shown.blue}), expected);
        EXPECT_EQ(shown.intensity, i == 255 ? 0 : expected.green);
    }
}

// Entry 255 is never taken from the file, whatever it holds; bytes past
// 768 are not read.
TEST_F(PaletteFileTest, EntryTwoFiftyFiveLoadsBlack) {
    for (size_t length : {size_t{768}, size_t{1000}}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> bytes(length, 0x5A);
        bytes[3 * 254] = 1;
        test::write_bytes("spiral.rgb", bytes);
        test::RecordingBoard board;
        Palette palette{};
        EXPECT_TRUE(load_palette(board, "spiral", palette).ok());
        EXPECT_EQ(palette[254], (Rgb{1, 0x5A, 0x5A}));
        EXPECT_EQ(palette[255], Rgb{});
        const PaletteEntryLoad& shown = board.palette_entry(255);
        EXPECT_EQ(shown.red | shown.green | shown.blue | shown.intensity, 0);
        EXPECT_EQ(board.calls_named("set_palette_entry").back(), "set_palette_entry 255 0 0 0 0");
    }
}

// A palette file that cannot be read (here a directory of that name)
// gives the default colours, and the load says it was left unread.
TEST_F(PaletteFileTest, UnreadableFileGivesDefaults) {
    std::filesystem::create_directory("spiral.rgb");
    Palette palette{};
    EXPECT_FALSE(load_palette(board_, "spiral", palette).ok());
    EXPECT_EQ(palette, default_palette());
}

}  // namespace
}  // namespace orv
