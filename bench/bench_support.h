// Small pieces the benchmark programs share.
#pragma once

#include <string>
#include <vector>

namespace orv::bench {

// "a,b,c" as {"a", "b", "c"}.
std::vector<std::string> split_commas(const std::string& text);

// The CPU's model name from /proc/cpuinfo, or "unknown CPU".
std::string cpu_model_name();

}  // namespace orv::bench
