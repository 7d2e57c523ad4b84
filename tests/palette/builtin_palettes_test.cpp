// The built-in palettes, and the picture tool's choice of a built-in
// palette or a palette file by one word.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "palette/builtin_palettes.h"
#include "palette/palette_choice.h"
#include "support/temp_dir.h"

namespace orv {
namespace {

void write_text(const std::string& name, const std::string& text) {
    test::write_bytes(name, std::vector<uint8_t>(text.begin(), text.end()));
}

class PaletteChoice : public test::TemporaryDirectoryTest {
protected:
    // A graph's own palette: every entry differs from the built-ins' and
    // the files' colours, so that what stays shows.
    Palette graph_palette() const {
        Palette palette{};
        for (size_t i = 0; i < palette.size(); ++i) palette[i] = Rgb{uint8_t(i), 1, 2};
        return palette;
    }
};

TEST_F(PaletteChoice, ANameOrAFileReplacesEntriesOneToTwoHundredFifty) {
    write_text("ember", "GIMP Palette\n1 2 3\n4 5 6\n");
    write_text("sunset.gpl", "GIMP Palette\n1 2 3\n4 5 6\n");
    const struct {
        const char* choice;
        EditableColours colours;
    } cases[] = {
        {"ember", *builtin_palette("ember")},
        {"Ember", *builtin_palette("ember")},  // a name in any case
        {"./ember", fit_colours({{1, 2, 3}, {4, 5, 6}})},
        {"sunset.gpl", fit_colours({{1, 2, 3}, {4, 5, 6}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        Palette palette = graph_palette();
        std::string problem;
        ASSERT_TRUE(apply_palette_choice(c.choice, palette, problem)) << problem;
        EXPECT_EQ(editable_colours(palette), c.colours);
        for (size_t kept : {0, 251, 252, 253, 254, 255}) EXPECT_EQ(palette[kept], graph_palette()[kept]) << kept;
    }
}

TEST_F(PaletteChoice, AnUnknownNameOrABadFileChangesNothing) {
    write_text("bad.map", "0 0 300\n");
    const struct {
        const char* choice;
        std::string problem;
    } cases[] = {
        {"embers",
         "embers: No such file or directory (built-in palettes: default, ember, ocean, twilight, spectrum, steel)"},
        {"bad.map", "bad.map: line 1: 300 is not a colour component (0 to 255)"},
        {"no/such.map", "no/such.map: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        Palette palette = graph_palette();
        std::string problem;
        EXPECT_FALSE(apply_palette_choice(c.choice, palette, problem));
        EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(palette, graph_palette());
    }
}

TEST(BuiltinPalettes, TheDefaultFirstThenSmoothLoopsWithABlackInside) {
    ASSERT_EQ(builtin_palette_name(0), "default");
    EXPECT_EQ(*builtin_palette("default"), editable_colours(default_palette()));
    EXPECT_FALSE(builtin_palette("").has_value());
    for (size_t index = 1; index < builtin_palette_count(); ++index) {
        const EditableColours colours = builtin_palette_colours(index);
        SCOPED_TRACE(std::string(builtin_palette_name(index)));
        EXPECT_EQ(colours[249], (Rgb{0, 0, 0})) << "entry 250, the points that reach the limit";
        // Neighbours differ little, also from entry 249 round to entry 1,
        // where a deep graph's colours and the cycling go on.
        int largest_step = 0;
        for (size_t entry = 0; entry < 249; ++entry) {
            const Rgb& a = colours[entry];
            const Rgb& b = colours[(entry + 1) % 249];
            largest_step = std::max({largest_step, std::abs(a.red - b.red), std::abs(a.green - b.green),
                                     std::abs(a.blue - b.blue)});
        }
        EXPECT_LE(largest_step, 24);
        // The low entries, where a view at a high multiplier mostly falls,
        // already hold colours far apart.
        int widest = 0;
        for (size_t a = 0; a < 83; ++a)
            for (size_t b = 0; b < 83; ++b)
                widest = std::max(widest, std::abs(colours[a].red - colours[b].red) +
                                              std::abs(colours[a].green - colours[b].green) +
                                              std::abs(colours[a].blue - colours[b].blue));
        EXPECT_GE(widest, 400);
    }
}

}  // namespace
}  // namespace orv
