#include "storage/graph_names.h"

namespace orv {

std::string graph_file_name(const std::string& graph_name, const char* extension) { return graph_name + extension; }

std::optional<std::string> graph_name_problem(std::string_view name) {
    if (name.empty()) return std::string("A graph name cannot be empty.");
    if (name.size() > max_graph_name_length)
        return "The name is too long: at most " + std::to_string(max_graph_name_length) + " characters.";
    if (name.front() == '.') return std::string("A graph name cannot begin with a dot.");
    for (char c : name) {
        auto code = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\') return std::string("A graph name cannot contain a slash.");
        if (code < 32 || code == 127) return std::string("A graph name cannot contain control characters.");
    }
    return std::nullopt;
}

}  // namespace orv
