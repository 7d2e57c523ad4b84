// GraphNotes: what a graph keeps beside its three files that its record
// cannot hold, in the small text file "<name>.notes": the escape test its
// rows were made with, the graph it was zoomed from and the box there.
//
// The file is lines of "key = value" (blanks around the key and the value
// do not count), read in order. Lines that are not of that form (comments
// starting with '#', blank lines) and keys this program does not know are
// kept as they are when the notes are written again, so that another
// version's keys survive; a key that appears twice counts with its first
// value. The file is written whole or not at all (storage/whole_file.h).
//
// A graph without notes (every graph made before them, or by another
// program) is what it always was: a caller treats missing notes as "not
// known" and goes on as without them. Notes that cannot be used (not a
// regular file, unreadable, larger than max_notes_bytes) are reported by
// the read and then count as missing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/result.h"

namespace orv {

// The escape test a graph's rows were made with, as the notes hold it.
enum class NotedTest { sum, square };

// The zoom box a graph was zoomed from, in the parent's screen pixels.
struct NotedBox {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const NotedBox&) const = default;
};

// The keys this program writes.
constexpr const char* notes_key_escape_test = "escape_test";
constexpr const char* notes_key_parent = "parent";
constexpr const char* notes_key_parent_box = "parent_box";

// Larger notes are no notes of ours.
constexpr size_t max_notes_bytes = size_t{64} * 1024;

class GraphNotes {
public:
    // The notes in a file's text; every line is kept.
    static GraphNotes parse(std::string_view text);
    // The file's text: the lines in their order, each ended by a line end.
    std::string text() const;

    bool empty() const { return lines_.empty(); }
    // The first value of key, or nothing.
    std::optional<std::string> value(std::string_view key) const;
    // Gives key this value: the first line of the key takes it (later lines
    // of the same key go), or a new line at the end does.
    void set(std::string_view key, const std::string& value);
    void erase(std::string_view key);

    // The known keys, read; nothing when the key is missing or its value is
    // not one of the key's (a test other than sum or square, a box of other
    // than four whole numbers).
    std::optional<NotedTest> escape_test() const;
    void set_escape_test(NotedTest test);
    std::optional<std::string> parent() const;
    std::optional<NotedBox> parent_box() const;
    void set_parent(const std::string& parent, const NotedBox& box);

private:
    struct Line {
        std::string key;  // empty for a line that is no key = value
        std::string value;
        std::string text;  // the line as read (what a line without a key keeps)
    };
    std::vector<Line> lines_;
};

// The word the notes use for a test ("sum", "square").
const char* noted_test_word(NotedTest test);

// The notes file of a graph.
std::string notes_file_name(const std::string& graph_name);

// Reads the notes of the graph. present is false (and the result a success)
// when there is no notes file; a file that is there but cannot be used fails
// with the reason, present false.
Result read_graph_notes(const std::string& graph_name, GraphNotes& notes, bool& present);

// Writes the notes as the notes file's whole content, replacing the file
// that is there when it is a regular file of one name (anything else in its
// place is refused with the reason, and left as it is).
Result write_graph_notes(const std::string& graph_name, const GraphNotes& notes);

// Removes the notes file when it is a regular file (the notes of a graph
// that was never stored); nothing else is touched.
void remove_graph_notes(const std::string& graph_name);

}  // namespace orv
