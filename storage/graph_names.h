// Graph names and the names of their files. A graph name is one word; its
// files are the name joined with ".prm" (a standard graph's record),
// ".deep" (a deep graph's record, in its place), ".grf", ".rgb" or
// ".notes", always in the current directory. Names that would reach another
// directory, hide the file, hold control characters (C0 or C1) or
// bidirectional controls, or have more than 15 characters are refused.
//
// The limit counts characters, as the message says and as a user counts
// them: a UTF-8 character is one however many bytes it takes, and so is a
// byte that is part of no character. A file name stays far inside what any
// file system takes (15 characters of at most 4 bytes and the extension).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orv {

constexpr const char* extension_parameters = ".prm";
constexpr const char* extension_deep = ".deep";
constexpr const char* extension_raster = ".grf";
constexpr const char* extension_palette = ".rgb";
// The graph's notes (storage/graph_notes.h): what its record cannot hold.
constexpr const char* extension_notes = ".notes";
constexpr const char* work_parameters = "last.prm";
constexpr const char* work_deep = "last.deep";
constexpr const char* work_raster = "last.grf";

// Every file a graph may have, in the order they move to another name:
// records first (one makes the name a graph's), then the rows, the colours
// and the notes. Whatever moves, keeps or protects a graph's files goes
// through this list.
constexpr const char* graph_file_extensions[] = {extension_parameters, extension_deep, extension_raster,
                                                 extension_palette, extension_notes};
constexpr size_t max_graph_name_length = 15;

std::string graph_file_name(const std::string& graph_name, const char* extension);

// Whether the last name of a path ends in one of a graph's extensions: a
// file of that name is a graph's, or would be taken for one.
bool has_graph_extension(std::string_view path);

// Why a typed name cannot be a graph name, in one line; nothing when it can.
std::optional<std::string> graph_name_problem(std::string_view name);

// The length in bytes of the character that starts at text[at]: 1 to 4
// for a well-formed UTF-8 character, 1 for a byte that is part of none.
size_t character_length(std::string_view text, size_t at);
// The characters of text, counted as character_length steps through it.
size_t character_count(std::string_view text);

// The length in bytes of the bidirectional control (Unicode's Bidi_Control:
// U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069) in UTF-8 that
// starts at text[at], or 0. They make a terminal show the text around them
// in another order, so a name could pass for another.
size_t bidirectional_control_length(std::string_view text, size_t at);

// The length in bytes of the control character that starts at text[at], or
// 0 when none does; at is the start of a character (or of a byte that is
// part of none). Controls are the C0 codes and DEL, U+0080..U+009F
// written in UTF-8, the bytes 0x80..0x9F that are not part of a UTF-8
// character (an 8-bit terminal takes them for C1 controls), and the
// bidirectional controls.
size_t control_length(std::string_view text, size_t at);

// The name as it may be printed: each control character shown as '?'.
std::string printable_name(std::string_view name);

// The name of the zoom's work files. A graph may have it too: a zoom first
// keeps whatever they hold under another name (storage/work_files.h).
constexpr const char* work_graph_name = "last";

}  // namespace orv
