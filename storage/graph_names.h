// Graph names and the names of their files. A graph name is one word; its
// files are the name joined with ".prm", ".grf" or ".rgb", always in the
// current directory. Names that would reach another directory, hide the
// file, hold control characters or make a file name longer than 19
// characters are refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orv {

constexpr const char* extension_parameters = ".prm";
constexpr const char* extension_raster = ".grf";
constexpr const char* extension_palette = ".rgb";
constexpr const char* work_parameters = "last.prm";
constexpr const char* work_raster = "last.grf";
constexpr size_t max_graph_name_length = 15;

std::string graph_file_name(const std::string& graph_name, const char* extension);

// Why a typed name cannot be a graph name, in one line; nothing when it can.
std::optional<std::string> graph_name_problem(std::string_view name);

}  // namespace orv
