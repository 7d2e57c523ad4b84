#include "board/window_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <vector>

#ifndef ORVANTIS_VERSION
#define ORVANTIS_VERSION "unknown"
#endif
#ifndef ORVANTIS_WINDOW_MODULE_FILE
#define ORVANTIS_WINDOW_MODULE_FILE "orvantis-window.so"
#endif
#ifndef ORVANTIS_WINDOW_MODULE_DIR
#define ORVANTIS_WINDOW_MODULE_DIR "../lib/orvantis"
#endif

namespace orv {

namespace {

bool environment_has(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// The directory the running program was started from, empty when it cannot be read.
std::string program_directory() {
    std::array<char, 4096> path{};
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) return {};
    const std::string program(path.data(), static_cast<size_t>(length));
    const size_t slash = program.rfind('/');
    return slash == std::string::npos ? std::string() : program.substr(0, slash);
}

// Where the module may be: beside the program (a build directory), then
// where cmake --install puts it relative to the installed program. Only
// these absolute paths are tried, never the library search path.
std::vector<std::string> module_places(const std::string& directory) {
    return {directory + "/" ORVANTIS_WINDOW_MODULE_FILE,
            directory + "/" ORVANTIS_WINDOW_MODULE_DIR "/" ORVANTIS_WINDOW_MODULE_FILE};
}

// The module's entry point, loading the module the first time; null with the reason.
WindowModuleEntry module_entry(std::string& why_not) {
    static WindowModuleEntry entry = nullptr;
    if (entry != nullptr) return entry;
    const std::string directory = program_directory();
    if (directory.empty()) {
        why_not = "the program's own directory cannot be read, so its window module cannot be found";
        return nullptr;
    }
    const std::vector<std::string> places = module_places(directory);
    for (const std::string& place : places) {
        if (::access(place.c_str(), F_OK) != 0) continue;
        // Loaded for good: the board it makes lives until the program ends.
        void* module = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            const char* reason = ::dlerror();
            why_not = std::string("the window module could not be loaded: ") + (reason != nullptr ? reason : place);
            return nullptr;
        }
        entry = reinterpret_cast<WindowModuleEntry>(::dlsym(module, window_module_entry));
        if (entry == nullptr) why_not = place + " is not an Orvantis window module";
        return entry;
    }
    why_not = "the window module is missing (looked for " + places[0] + " and " + places[1] + ")";
    return nullptr;
}

}  // namespace

bool window_board_built() {
#if ORVANTIS_HAVE_WINDOW
    return true;
#else
    return false;
#endif
}

bool desktop_video_drivers(std::string& drivers, std::string* why_not) {
    drivers.clear();
    if (environment_has("SDL_VIDEODRIVER")) return true;
    if (environment_has("DISPLAY")) drivers = "x11";
    if (environment_has("WAYLAND_DISPLAY")) drivers += drivers.empty() ? "wayland" : ",wayland";
    if (!drivers.empty()) return true;
    if (why_not != nullptr) *why_not = "there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return false;
}

LoadedWindowBoard load_window_board(std::string& why_not) {
    LoadedWindowBoard loaded;
    if (!window_board_built()) {
        why_not = "this build has no window board (SDL2 was not found)";
        return loaded;
    }
    std::string drivers;
    if (!desktop_video_drivers(drivers, &why_not)) return loaded;
    const WindowModuleEntry entry = module_entry(why_not);
    if (entry == nullptr) return loaded;
    if (!entry(ORVANTIS_VERSION, &loaded, &why_not)) loaded = LoadedWindowBoard{};
    return loaded;
}

}  // namespace orv
