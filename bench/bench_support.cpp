/*
 * Splits comma-separated lists and finds the CPU's name for the benchmark programs.
 */
#include "bench/bench_support.h"

#include <fstream>
#include <sstream>

namespace orv::bench {

std::vector<std::string> split_commas(const std::string& text) {
    // Empty parts inside the text are kept, but not one after a last comma: "a,,b" gives three
    // parts, "a," one and "" none.
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, ',')) parts.push_back(part);
    return parts;
}

std::string cpu_model_name() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("model name", 0) != 0) continue;
        const size_t colon = line.find(':');
        const size_t start = colon == std::string::npos ? std::string::npos : line.find_first_not_of(' ', colon + 1);
        // A line with no text after its colon is passed over.
        if (start != std::string::npos) return line.substr(start);
    }
    return "unknown CPU";
}

}  // namespace orv::bench
