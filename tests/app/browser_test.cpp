// The graph browser: the raster files of the working directory, in the
// directory's order, three columns of 21 slots, names cut to what a slot holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "board/memory_board.h"
#include "support/temp_dir.h"

namespace orv::test {
namespace {

class BrowserTest : public TemporaryDirectoryTest {
protected:
    // What the browser shows: screen rows 1 to 25.
    std::vector<std::string> browse() {
        MemoryBoard board;
        ScriptedConsole console;
        orv::Run run(board, console);
        list_graphs(run);
        std::vector<std::string> rows;
        for (int row = 1; row <= console_rows; ++row) rows.push_back(console.row_text(row));
        return rows;
    }

    // The graph names in the order the directory gives its raster files.
    static std::vector<std::string> names_in_directory_order() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(".")) {
            std::string file = entry.path().filename().string();
            if (entry.is_regular_file() && file[0] != '.' && file.ends_with(".grf"))
                names.push_back(file.substr(0, file.find('.')));
        }
        return names;
    }

    // The rows a list of names fills, as row_text gives them.
    static std::vector<std::string> expected_rows(const std::vector<std::string>& names) {
        std::vector<std::string> rows(console_rows);
        rows[0] = std::string(29, ' ') + "Orvantis";
        rows[3] = std::string(9, ' ') + "[--------------------Available Graphs-------------------]";
        for (size_t i = 0; i < names.size(); ++i) {
            std::string& row = rows[4 + i / 3];
            row.resize(14 + 20 * (i % 3), ' ');
            row += names[i];
        }
        return rows;
    }

    static void touch(const std::string& name) { write_bytes(name, {1, 2, 3}); }
};

TEST_F(BrowserTest, WithoutRasterFilesSaysNoGraphsFound) {
    // Nothing here is a listed graph: other extensions, a hidden file, a directory.
    for (const char* name : {"alone.prm", "alone.rgb", "notes.txt", ".hidden.grf", "grf"}) touch(name);
    std::filesystem::create_directory("folder.grf");
    std::filesystem::create_symlink("alone.prm", "link.grf");  // graph files are never opened through links
    std::vector<std::string> expected = expected_rows({});
    expected[11] = std::string(31, ' ') + "No graphs found";
    EXPECT_EQ(browse(), expected);
}

TEST_F(BrowserTest, ListsGraphsInTheDirectoryOrder) {
    for (const char* name : {"spiral.grf", "seahorse.grf", "valley.grf", "valley.prm", "spiral.rgb"}) touch(name);
    std::vector<std::string> names = names_in_directory_order();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(browse(), expected_rows(names));
}

TEST_F(BrowserTest, ShowsTheFirst21Of25AndHowManyMore) {
    for (int i = 0; i < 25; ++i) touch("graph" + std::to_string(i) + ".grf");
    std::vector<std::string> names = names_in_directory_order();
    ASSERT_EQ(names.size(), 25u);
    names.resize(21);
    std::vector<std::string> expected = expected_rows(names);
    expected[11] = std::string(14, ' ') + "... and 4 more, not listed: type a name to open it.";
    EXPECT_EQ(browse(), expected);
}

TEST_F(BrowserTest, NamesAreCutAtTheFirstDotAndShownWholeUpToFifteenCharacters) {
    // Three names fill one row: the long ones must not run into the next column.
    for (const char* name : {"abcdefghijklmnopqrst.grf", "fifteen_charsXY.grf", "two.dots.grf"}) touch(name);
    std::vector<std::string> names;
    for (std::string name : names_in_directory_order())
        names.push_back(name.size() > 15 ? name.substr(0, 14) + "~" : name);
    std::vector<std::string> shown = browse();
    EXPECT_EQ(shown, expected_rows(names));
    // A name that can be typed is shown whole; a longer one, which cannot, is marked as cut.
    for (const char* name : {"abcdefghijklmn~", "fifteen_charsXY", "two"})
        EXPECT_NE(shown[4].find(name), std::string::npos) << name;
}

// The slot counts characters as the name rule does, not bytes: fifteen
// accented letters are a name that can be typed and are shown whole.
TEST_F(BrowserTest, NamesOfCharactersBeyondAsciiAreCutByCharacters) {
    const std::string fifteen = "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3"
                                "\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";
    const struct {
        std::string file, shown;
    } cases[] = {
        {fifteen + ".grf", fifteen},
        {"x" + fifteen + ".grf",
         "x\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9~"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        TemporaryDirectory directory;
        touch(c.file);
        EXPECT_EQ(browse()[4], std::string(14, ' ') + c.shown);
    }
}

TEST_F(BrowserTest, BrowserPrecedesTheNamePrompt) {
    touch("spiral.grf");
    MemoryBoard board;
    ProgramRun program(board);
    // No name is typed: the run ends at the prompt with the browser still shown.
    EXPECT_EQ(program.start(), 1);
    EXPECT_EQ(program.console.text_at(15, 5, 6), "spiral");
    EXPECT_EQ(program.console.text_at(25, 24, 17), "Enter Graph Name ");
    const std::string& transcript = program.console.transcript();
    EXPECT_LT(transcript.find("spiral"), transcript.find("Enter Graph Name "));
}

}  // namespace
}  // namespace orv::test
