// orvantis_line_bench: how long a prompt takes over one very long line that
// arrives through a pipe in pieces, as a piped session delivers it: a word
// (the name prompt) and a real number (the parameter prompts), for lines of
// 1 to 100 MB. The time should grow in proportion to the line.
//
//   orvantis_line_bench [MEGABYTES...]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "console/stream_console.h"

namespace {

// Seconds for one prompt to take a line of `bytes` copies of `fill` (and its
// line end) and the next prompt to read the word after it.
double time_prompt(size_t bytes, char fill, bool number) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) std::exit(1);
    int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::thread writer([&] {
        std::string piece(1 << 16, fill);
        for (size_t sent = 0; sent < bytes;) {
            size_t count = std::min(piece.size(), bytes - sent);
            ssize_t written = ::write(ends[1], piece.data(), count);
            if (written <= 0) break;
            sent += static_cast<size_t>(written);
        }
        const char tail[] = "\nafter\n";
        (void)!::write(ends[1], tail, sizeof tail - 1);
        ::close(ends[1]);
    });
    orv::StreamConsole console(ends[0], nowhere);
    auto start = std::chrono::steady_clock::now();
    std::string word;
    if (number) {
        double value = 0;
        (void)console.read_real(value);
    } else {
        (void)console.read_word(word);
    }
    // What stays of the line is dropped by the next prompt.
    while (console.read_word(word) == orv::ReadStatus::ok && word != "after") {
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    writer.join();
    ::close(ends[0]);
    ::close(nowhere);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<size_t> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(static_cast<size_t>(std::strtoul(argv[i], nullptr, 10)));
    if (sizes.empty()) sizes = {1, 10, 50, 100};
    std::printf("%10s %14s %14s\n", "line (MB)", "word (s)", "number (s)");
    for (size_t megabytes : sizes) {
        size_t bytes = megabytes << 20;
        double word = time_prompt(bytes, 'n', false);
        double number = time_prompt(bytes, '1', true);
        std::printf("%10zu %14.3f %14.3f\n", megabytes, word, number);
    }
    return 0;
}
