// Loading the window board. It lives in a module of its own
// (orvantis-window.so, beside the program in a build, under lib/orvantis of
// the prefix once installed) so that SDL and the display, sound and session
// libraries it brings are loaded only by a run that shows a window; the
// headless board and the picture tool never load them.
//
// Contract
// - window_board_built() tells whether this build made the module at all
//   (SDL2 was found).
// - desktop_video_drivers() decides, from the environment alone, whether a
//   window can be tried here: with SDL_VIDEODRIVER set, whatever driver it
//   names (drivers is left empty: SDL reads the variable itself); without
//   it, only a desktop session counts (x11 for DISPLAY, wayland for
//   WAYLAND_DISPLAY), never SDL's invisible or console drivers. False, with
//   the reason in *why_not, when there is none.
// - load_window_board() checks the environment first, then loads the
//   module (once; it stays loaded until the program ends) and asks it for a
//   board, which it makes only when SDL video finds a display. Without a
//   board, why_not says why in words the program can show (no display, the
//   module missing or unloadable, SDL's reason). The board's keys come with
//   it: the window is also a key source.
// - The module's side: one C entry point named window_module_entry, which
//   refuses a program of another version.
#pragma once

#include <memory>
#include <string>

#include "board/memory_board.h"
#include "console/keys.h"

namespace orv {

struct LoadedWindowBoard {
    std::unique_ptr<MemoryBoard> board;
    KeySource* keys = nullptr;  // the same object as board
};

bool window_board_built();

bool desktop_video_drivers(std::string& drivers, std::string* why_not);

LoadedWindowBoard load_window_board(std::string& why_not);

// The module's entry point: fills *loaded and returns true, or returns
// false with the reason in *why_not.
constexpr const char* window_module_entry = "orvantis_open_window_board";
using WindowModuleEntry = bool (*)(const char* program_version, LoadedWindowBoard* loaded, std::string* why_not);

}  // namespace orv
