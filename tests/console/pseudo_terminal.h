// A pseudo-terminal for the terminal console's tests: the test holds the
// master side (it types and reads what the console wrote), the console the
// slave side. No controlling terminal is taken, so signals such as SIGWINCH
// reach the test only when it raises them itself.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace orv::test {

class PseudoTerminal {
public:
    PseudoTerminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    }
    ~PseudoTerminal() {
        if (slave_ >= 0) ::close(slave_);
        hang_up();
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool is_open() const { return master_ >= 0 && slave_ >= 0; }
    int master() const { return master_; }
    int slave() const { return slave_; }

    // Types bytes as a keyboard would send them.
    void type(const std::string& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Everything written to the terminal so far (waits briefly for it to arrive).
    std::string output() {
        std::string text;
        pollfd descriptor{master_, POLLIN, 0};
        while (::poll(&descriptor, 1, 50) > 0) {
            char bytes[4096];
            ssize_t count = ::read(master_, bytes, sizeof bytes);
            if (count <= 0) break;
            text.append(bytes, static_cast<size_t>(count));
        }
        return text;
    }
    // Gives the terminal a new size, as a window manager does.
    void resize(int columns, int rows) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        ASSERT_EQ(::ioctl(slave_, TIOCSWINSZ, &size), 0);
    }
    // Closes the master side: the console sees its terminal hang up.
    void hang_up() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1, slave_ = -1;
};

}  // namespace orv::test
