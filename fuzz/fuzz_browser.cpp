// Any file names in the current directory: the browser lists them without
// overflowing a slot or the screen, and prints no control characters.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "board/memory_board.h"
#include "support/scripted_console.h"

namespace {
void empty_directory() {
    DIR* directory = opendir(".");
    if (directory == nullptr) return;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(directory))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.push_back(entry->d_name);
    closedir(directory);
    for (const std::string& name : names)
        if (unlink(name.c_str()) != 0) rmdir(name.c_str());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orv;
    static bool in_directory = [] {
        char pattern[] = "/tmp/orvantis-fuzz-browser-XXXXXX";
        return mkdtemp(pattern) != nullptr && chdir(pattern) == 0;
    }();
    if (!in_directory) return 0;
    empty_directory();
    // Names are separated by '/', which no file name can hold; each gets ".grf".
    std::string name;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == '/') {
            if (!name.empty() && name.size() <= 240) {
                std::string file = name + (data[0] & 1 ? ".grf" : "");
                if (data[0] & 2) mkdir(file.c_str(), 0755);
                else if (std::FILE* handle = std::fopen(file.c_str(), "wb")) std::fclose(handle);
            }
            name.clear();
        } else if (data[i] != 0) {
            name.push_back(static_cast<char>(data[i]));
        }
    }
    MemoryBoard board;
    ScriptedConsole console;
    Run run(board, console);
    list_graphs(run);
    for (char c : console.transcript())
        if (static_cast<unsigned char>(c) < 32 && c != '\f') __builtin_trap();
    return 0;
}
