// Any bytes typed at the keyboard: words, reals, integers and key reads in
// an order the input chooses must all terminate without harm.
#include <cstdint>
#include <string>

#include "support/scripted_console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orv;
    if (size == 0) return 0;
    ScriptedConsole console;
    console.type(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    uint8_t plan = data[0];
    for (int step = 0; step < 64 && !console.keyboard_ended(); ++step) {
        switch ((plan >> (step % 4 * 2)) & 3) {
        case 0: {
            std::string word;
            console.read_word(word);
            if (word.size() > ScriptedConsole::max_word_length) __builtin_trap();
            break;
        }
        case 1: {
            double value = 0;
            console.read_real(value);
            break;
        }
        case 2: {
            long value = 0;
            console.read_integer(value);
            break;
        }
        default:
            if (console.key_waiting() && !console.read_key()) __builtin_trap();
        }
    }
    return 0;
}
