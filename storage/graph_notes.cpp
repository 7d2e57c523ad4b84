/*
 * Turns the notes file into a list of lines and back, and reads and writes the known keys on that
 * list. Reading checks the size, loads the text and hands it to parse, which splits each line into
 * key and value or keeps it as plain text; writing joins the lines again through text(). Values
 * stay strings in the list, so the typed readers check them at each call and a bad value reads
 * like a missing one. A change made with set or erase reaches the disk only through
 * write_graph_notes.
 */
#include "storage/graph_notes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "storage/binary_file.h"
#include "storage/graph_names.h"
#include "storage/whole_file.h"

namespace orv {

namespace {

// The carriage return counts as blank, so a value from a file with CR LF line ends does not carry
// one.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// The key of a "key = value" line, or an empty view when the line is none:
// a comment, a blank line, a line without '=' or with blanks in its key.
std::string_view key_of(std::string_view line, std::string_view& value) {
    const std::string_view content = trimmed(line);
    // The first '=' divides the line: "a = b=c" has the key "a" and the value "b=c".
    const size_t equals = content.find('=');
    if (content.empty() || content.front() == '#' || equals == std::string_view::npos) return {};
    const std::string_view key = trimmed(content.substr(0, equals));
    for (char c : key)
        if (is_blank(c)) return {};
    // Both views point into line, so the caller copies them before its text goes away.
    value = trimmed(content.substr(equals + 1));
    return key;
}

// Whole numbers separated by blanks, exactly count of them.
bool read_integers(std::string_view text, int* values, int count) {
    for (int i = 0; i < count; ++i) {
        // from_chars does not skip leading blanks itself.
        text = trimmed(text);
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, values[i]);
        // A number must end at a blank or at the end of the text, so "12x" fails, as does one too
        // large for an int. stop is read only when it is not the end.
        if (error != std::errc() || (stop != end && !is_blank(*stop))) return false;
        text.remove_prefix(static_cast<size_t>(stop - text.data()));
    }
    // Anything left over, such as a fifth number for a box, makes the whole value invalid.
    return trimmed(text).empty();
}

}  // namespace

GraphNotes GraphNotes::parse(std::string_view text) {
    GraphNotes notes;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        // Without a line end, end is npos and the rest of the text is the last line.
        const std::string_view line = text.substr(0, end);
        std::string_view value;
        const std::string_view key = key_of(line, value);
        notes.lines_.push_back(Line{std::string(key), std::string(value), std::string(line)});
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return notes;
}

std::string GraphNotes::text() const {
    std::string text;
    // A line with a key is rebuilt, so "a=1" comes out as "a = 1"; other lines come out as read.
    for (const Line& line : lines_) text += (line.key.empty() ? line.text : line.key + " = " + line.value) + "\n";
    return text;
}

std::optional<std::string> GraphNotes::value(std::string_view key) const {
    for (const Line& line : lines_)
        if (!line.key.empty() && line.key == key) return line.value;
    // Lines without a key were skipped, so even a search for an empty key finds no comment line.
    return std::nullopt;
}

void GraphNotes::set(std::string_view key, const std::string& value) {
    bool placed = false;
    for (auto line = lines_.begin(); line != lines_.end();) {
        if (line->key != key) {
            ++line;
        } else if (!placed) {
            // The line's old text may stay, since text() does not use it once there is a key.
            line->value = value;
            placed = true;
            ++line;
        } else {
            // erase returns the line after the removed one, so there is no step here. Setting a to
            // 9 in "a = 1", "b = 2", "a = 3" leaves "a = 9", "b = 2".
            line = lines_.erase(line);
        }
    }
    if (!placed) lines_.push_back(Line{std::string(key), value, {}});
}

void GraphNotes::erase(std::string_view key) {
    std::erase_if(lines_, [key](const Line& line) { return !line.key.empty() && line.key == key; });
}

std::optional<NotedTest> GraphNotes::escape_test() const {
    const std::optional<std::string> word = value(notes_key_escape_test);
    // A missing value compares unequal to both words and falls through to nothing.
    if (word == noted_test_word(NotedTest::sum)) return NotedTest::sum;
    if (word == noted_test_word(NotedTest::square)) return NotedTest::square;
    return std::nullopt;
}

void GraphNotes::set_escape_test(NotedTest test) { set(notes_key_escape_test, noted_test_word(test)); }

std::optional<std::string> GraphNotes::parent() const {
    std::optional<std::string> name = value(notes_key_parent);
    // The file can be edited by hand, so the name must pass the same rules as a typed one; "../x"
    // reads as no parent.
    if (!name || graph_name_problem(*name)) return std::nullopt;
    return name;
}

std::optional<NotedBox> GraphNotes::parent_box() const {
    const std::optional<std::string> text = value(notes_key_parent_box);
    int values[4] = {};
    if (!text || !read_integers(*text, values, 4)) return std::nullopt;
    return NotedBox{values[0], values[1], values[2], values[3]};
}

// parent_box reads the four numbers back in this order: x 10, y 20, width 300, height 200 are
// stored as "10 20 300 200".
void GraphNotes::set_parent(const std::string& parent, const NotedBox& box) {
    set(notes_key_parent, parent);
    set(notes_key_parent_box, std::to_string(box.x) + " " + std::to_string(box.y) + " " + std::to_string(box.width) +
                                  " " + std::to_string(box.height));
}

const char* noted_test_word(NotedTest test) { return test == NotedTest::square ? "square" : "sum"; }

std::string notes_file_name(const std::string& graph_name) { return graph_file_name(graph_name, extension_notes); }

Result read_graph_notes(const std::string& graph_name, GraphNotes& notes, bool& present) {
    // Both outputs are reset first, so every early return leaves empty notes and present false.
    present = false;
    notes = GraphNotes{};
    BinaryFile file;
    if (Result opened = file.open(notes_file_name(graph_name), "rb"); !opened)
        return opened.error_number() == ENOENT ? Result{} : opened;
    long size = 0;
    if (Result sized = file.size(size); !sized) return sized;
    // Checked before the buffer is made, so an oversized file is never loaded. Exactly 65536 bytes
    // still pass.
    if (size > static_cast<long>(max_notes_bytes))
        return Result::failure(EFBIG, "it is larger than " + std::to_string(max_notes_bytes / 1024) + " KiB");
    std::string text(static_cast<size_t>(size), '\0');
    size_t got = 0;
    if (Result read = file.read(reinterpret_cast<uint8_t*>(text.data()), text.size(), got); !read) return read;
    // Drops the zero fill behind the bytes really read, which would otherwise be parsed as text.
    text.resize(got);
    notes = GraphNotes::parse(text);
    present = true;
    return {};
}

Result write_graph_notes(const std::string& graph_name, const GraphNotes& notes) {
    const std::string text = notes.text();
    return write_whole_file(notes_file_name(graph_name), reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                            IfTargetExists::replace_file);
}

void remove_graph_notes(const std::string& graph_name) {
    // Should it stay, the notes describe no graph and are rewritten with the next one.
    remove_if_regular(notes_file_name(graph_name));
}

}  // namespace orv
