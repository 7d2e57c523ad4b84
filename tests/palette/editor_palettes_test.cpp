// Replacing every colour from the editor: a palette file named at the
// prompt, and the built-in palettes stepped through with n and N. Both are
// commits of entries 1 to 250; a file that cannot be used changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/scripted_console.h"
#include "palette/builtin_palettes.h"
#include "palette/editor.h"
#include "palette/palette_import.h"
#include "support/recording_board.h"
#include "support/temp_dir.h"

namespace orv {
namespace {

class EditorPalettes : public test::TemporaryDirectoryTest {
protected:
    void SetUp() override {
        board_.set_videomode(graphics_mode, graphics_style);
        board_.board_get_config(config_);
        palette_ = default_palette();
        for (int i = 0; i < 255; ++i) load_entry(board_, i, palette_[static_cast<size_t>(i)]);
        editor_.run_first = 10;
        editor_.run_last = 12;
        open("\x1b");
        board_.clear_calls();
    }

    void open(const std::string& codes) {
        console_.type(codes);
        ASSERT_TRUE(palette_editor(board_, console_, editor_, palette_, config_, editor_used_));
    }

    void write_text(const std::string& name, const std::string& text) {
        test::write_bytes(name, std::vector<uint8_t>(text.begin(), text.end()));
    }

    // The board shows the Palette in entries 1 to 250, and entries 0 and
    // 251 to 255 of the Palette are the default ones still.
    void expect_committed(const EditableColours& colours) {
        EXPECT_EQ(editable_colours(palette_), colours);
        for (size_t kept : {0, 251, 252, 253, 254, 255}) EXPECT_EQ(palette_[kept], default_palette()[kept]) << kept;
        for (int entry = 1; entry <= 250; ++entry) {
            const PaletteEntryLoad& load = board_.palette_entry(entry);
            EXPECT_EQ((Rgb{load.red, load.green, load.blue}), palette_[static_cast<size_t>(entry)]) << entry;
        }
    }

    test::RecordingBoard board_;
    ScriptedConsole console_;
    BoardConfig config_{};
    Palette palette_{};
    EditorState editor_;
    bool editor_used_ = false;
};

TEST_F(EditorPalettes, APaletteFileIsLoadedAsACommit) {
    write_text("sunset.gpl", "GIMP Palette\nName: Sunset\n255 80 0 Orange\n40 0 90 Violet\n");
    // The words after the name are the rest of the prompt's line, not keys.
    open("osunset.gpl b\n\x1b");
    expect_committed(fit_colours({{255, 80, 0}, {40, 0, 90}}));
    EXPECT_EQ(editor_.cur_blue, 0);
    EXPECT_NE(console_.transcript().find("sunset.gpl: 2 colours spread over entries 1 to 250."), std::string::npos);
    // The run's columns show their own entries again after the loads.
    const std::vector<std::string>& calls = board_.calls();
    auto last_load = std::find(calls.rbegin(), calls.rend(), "set_palette_entry 250 40 0 90 0");
    ASSERT_NE(last_load, calls.rend()) << board_.log_text();
    const std::vector<std::string> columns = {"set_color 10", "draw_line 35 390 35 410",
                                              "set_color 11", "draw_line 36 390 36 410",
                                              "set_color 12", "draw_line 37 390 37 410"};
    EXPECT_EQ(std::vector<std::string>(last_load.base(), last_load.base() + 6), columns);
    // Closing clears the message rows.
    EXPECT_EQ(console_.row_text(24), "");
    EXPECT_EQ(console_.row_text(25), "");
}

TEST_F(EditorPalettes, AFileThatCannotBeUsedChangesNothing) {
    write_text("bad.map", "0 0 0\n0 300 0\n");
    const struct {
        const char* answer;
        const char* message;  // empty: none
    } cases[] = {
        {"bad.map", "Palette not loaded: bad.map: line 2: 300 is not a colour component (0 to 255)"},
        {"missing.gpl", "Palette not loaded: missing.gpl: No such file or directory"},
        {"", ""},  // Enter alone: no file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        board_.clear_calls();
        // A console of its own: the end of one script is the end of its keyboard.
        ScriptedConsole console;
        std::vector<std::string> rows;
        console.type(std::string("o") + c.answer + "\n");
        console.when(
            [&] {
                if (console.codes_left() != 0) return false;  // the answer is not read yet
                rows = {console.row_text(24), console.row_text(25)};
                return true;
            },
            "\x1b");
        ASSERT_TRUE(palette_editor(board_, console, editor_, palette_, config_, editor_used_));
        EXPECT_EQ(palette_, default_palette());
        EXPECT_EQ(board_.count("set_palette_entry"), 0u);
        const std::string shown = rows.empty() ? "" : rows[0] + (rows[1].empty() ? "" : " " + rows[1]);
        EXPECT_EQ(shown, c.message);
    }
}

// Esc instead of a name answers the palette file's prompt (no file) and is
// not also taken as the key that closes the editor.
TEST_F(EditorPalettes, EscAtThePromptLoadsNothingAndKeepsTheEditorOpen) {
    const int16_t red = editor_.cur_red;
    open("o\x1br\x1b");
    EXPECT_EQ(console_.codes_left(), 0u) << "the editor closed at the prompt's Esc";
    EXPECT_EQ(editor_.cur_red, red + 1);
    EXPECT_EQ(palette_, default_palette());
}

TEST_F(EditorPalettes, NAndNStepThroughTheBuiltinPalettes) {
    open("n\x1b");
    expect_committed(builtin_palette_colours(1));
    EXPECT_NE(console_.transcript().find("Built-in palette: ember (n next, N previous)"), std::string::npos);
    // Back past the default to the last one.
    open("NN\x1b");
    EXPECT_EQ(editor_.builtin_palette, static_cast<int16_t>(builtin_palette_count() - 1));
    expect_committed(builtin_palette_colours(builtin_palette_count() - 1));
    open("n\x1b");
    expect_committed(editable_colours(default_palette()));
}

}  // namespace
}  // namespace orv
