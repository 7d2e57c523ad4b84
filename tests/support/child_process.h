// A built program (orvantis unless told otherwise) as a child process, for
// tests that signal it, limit its file sizes or watch it while it runs. Its
// standard input is a pipe that stays open until the test closes it (so the
// program never sees the keyboard end by accident); its output goes through
// a pipe, which the test copies to a file beside the working directory as it
// comes (so a file size limit of the program applies to its own files only),
// where the test can read it at any moment. The child works in the given
// directory on the headless board with one render thread, so a render is
// slow enough to be caught half-way; the environment entries the test gives
// replace those defaults.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "storage/graph_params.h"

namespace orv::test {

// Waits until condition() holds, looking every millisecond; false when the time ran out.
inline bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline std::string read_whole_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

struct ChildOptions {
    std::string program = ORVANTIS_BINARY;  // the built program to run
    std::string directory;                  // where the program works
    std::string output_path;                // its standard output and error
    long file_size_limit = -1;              // RLIMIT_FSIZE in bytes, or none
    long address_space_limit = -1;          // RLIMIT_AS in bytes, or none
    std::vector<std::string> arguments;
    std::vector<std::string> environment;  // extra NAME=VALUE entries
    // A command the program is run through (its path first), such as
    // setpriv to run it as another user; none: the program itself.
    std::vector<std::string> run_through;
};

inline ChildOptions child_in(const std::string& directory, const std::string& output_path) {
    ChildOptions options;
    options.directory = directory;
    options.output_path = output_path;
    return options;
}

class ChildProgram {
public:
    explicit ChildProgram(const ChildOptions& options) : output_path_(options.output_path) { start(options); }
    ~ChildProgram() {
        close_input();
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            int ignored = 0;
            ::waitpid(pid_, &ignored, 0);
        }
        if (copier_.joinable()) copier_.join();
    }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Writes keys to the program's input; false when they could not all go
    // (a program that has ended already makes the write fail, not the test).
    bool type(const std::string& codes) {
        static const bool pipe_errors_returned = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
        (void)pipe_errors_returned;
        size_t done = 0;
        while (done < codes.size()) {
            ssize_t written = ::write(input_fd_, codes.data() + done, codes.size() - done);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            done += static_cast<size_t>(written);
        }
        return true;
    }
    void close_input() {
        if (input_fd_ >= 0) ::close(input_fd_);
        input_fd_ = -1;
    }
    void send(int signal_number) { ::kill(pid_, signal_number); }

    // Waits for the program to end; its exit status, or -1 when it did not
    // end in time (it is then killed) or ended by a signal.
    int wait_exit(std::chrono::milliseconds limit) {
        if (exited_) {
            if (copier_.joinable()) copier_.join();
            return exit_status_;
        }
        bool ended = wait_until([&] { return reaped(); }, limit);
        if (!ended) {
            ::kill(pid_, SIGKILL);
            int ignored = 0;
            ::waitpid(pid_, &ignored, 0);
            exit_status_ = -1;
        }
        exited_ = true;
        if (copier_.joinable()) copier_.join();  // the whole output is in the file
        return exit_status_;
    }

    // Whether the program has ended, without waiting; wait_exit then gives
    // its status at once.
    bool has_ended() { return exited_ || reaped(); }

    // True when the program is stopped (by SIGTSTP) within the time.
    bool wait_stopped(std::chrono::milliseconds limit) {
        return wait_until(
            [&] {
                int status = 0;
                return ::waitpid(pid_, &status, WNOHANG | WUNTRACED) == pid_ && WIFSTOPPED(status);
            },
            limit);
    }

    // Whether the program holds a file of that name (its last path part)
    // open now, as /proc tells.
    bool holds_open(const std::string& file_name) const {
        const std::string descriptors = "/proc/" + std::to_string(pid_) + "/fd";
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(descriptors, error)) {
            std::error_code unreadable;
            const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), unreadable);
            if (!unreadable && target.filename() == file_name) return true;
        }
        return false;
    }

    std::string output() const { return read_whole_file(output_path_); }
    // The largest resident set the program had, in KiB, once it has ended.
    long peak_memory_kib() const { return peak_memory_kib_; }

private:
    // Collects the program's status when it has ended.
    bool reaped() {
        int status = 0;
        rusage usage{};
        if (::wait4(pid_, &status, WNOHANG, &usage) != pid_) return false;
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        peak_memory_kib_ = usage.ru_maxrss;
        exited_ = true;
        return true;
    }

    void start(const ChildOptions& options) {
        // Everything the child needs is built before the fork: after it only
        // async-signal-safe calls are made.
        std::vector<std::string> arguments = options.run_through;
        arguments.push_back(options.program);
        arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
        // An entry the test gives replaces the inherited one of its name
        // (the first of two would be the one the program sees).
        const auto given = [&](const std::string& entry) {
            const std::string name = entry.substr(0, entry.find('=') + 1);
            for (const std::string& setting : options.environment)
                if (setting.rfind(name, 0) == 0) return true;
            return false;
        };
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            std::string text = *entry;
            if (text.rfind("DISPLAY=", 0) == 0 || text.rfind("ORVANTIS_", 0) == 0 || given(text)) continue;
            environment.push_back(text);
        }
        for (const char* setting : {"ORVANTIS_BOARD=headless", "ORVANTIS_THREADS=1"})
            if (!given(setting)) environment.push_back(setting);
        environment.insert(environment.end(), options.environment.begin(), options.environment.end());
        std::vector<char*> argv, envp;
        for (std::string& text : arguments) argv.push_back(text.data());
        argv.push_back(nullptr);
        for (std::string& text : environment) envp.push_back(text.data());
        envp.push_back(nullptr);

        int pipe_fds[2], output_pipe[2];
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
        if (::pipe2(output_pipe, O_CLOEXEC) != 0) {
            ::close(pipe_fds[0]);
            ::close(pipe_fds[1]);
            return;
        }
        int output_fd = ::open(options.output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (output_fd < 0) {
            for (int fd : {pipe_fds[0], pipe_fds[1], output_pipe[0], output_pipe[1]}) ::close(fd);
            return;
        }
        rlimit limit{}, address_space{};
        if (options.file_size_limit >= 0)
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.file_size_limit);
        if (options.address_space_limit >= 0)
            address_space.rlim_cur = address_space.rlim_max = static_cast<rlim_t>(options.address_space_limit);
        pid_ = ::fork();
        if (pid_ == 0) {
            // A process group of its own, whose parent (this test) is in another
            // group of the same session: the group is never orphaned, so a stop
            // signal really stops it however the test itself was started.
            ::setpgid(0, 0);
            ::dup2(pipe_fds[0], 0);
            ::dup2(output_pipe[1], 1);
            ::dup2(output_pipe[1], 2);
            if (::chdir(options.directory.c_str()) != 0) ::_exit(126);
            if (options.file_size_limit >= 0 && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
            if (options.address_space_limit >= 0 && ::setrlimit(RLIMIT_AS, &address_space) != 0) ::_exit(126);
            // The test may ignore or block signals; the program starts with the defaults.
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int signal_number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGXFSZ})
                ::signal(signal_number, SIG_DFL);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(pipe_fds[0]);
        ::close(output_pipe[1]);
        input_fd_ = pipe_fds[1];
        if (pid_ < 0) close_input();
        // Copies the output to its file until the program (and whatever
        // inherited its output) has gone.
        copier_ = std::thread([from = output_pipe[0], to = output_fd] {
            char bytes[4096];
            for (;;) {
                ssize_t count = ::read(from, bytes, sizeof bytes);
                if (count < 0 && errno == EINTR) continue;
                if (count <= 0) break;
                for (ssize_t done = 0; done < count;) {
                    ssize_t written = ::write(to, bytes + done, static_cast<size_t>(count - done));
                    if (written <= 0) break;
                    done += written;
                }
            }
            ::close(from);
            ::close(to);
        });
    }

    pid_t pid_ = -1;
    int input_fd_ = -1;
    bool exited_ = false;
    int exit_status_ = -1;
    long peak_memory_kib_ = -1;
    std::string output_path_;
    std::thread copier_;
};

// The record of a graph file, or nothing sound: valid is false when the file
// does not hold exactly one record.
struct RecordOnDisk {
    bool valid = false;
    GraphParams params;
};

inline RecordOnDisk record_on_disk(const std::string& path) {
    std::string bytes = read_whole_file(path);
    RecordOnDisk record;
    if (bytes.size() != record_size) return record;
    record.valid = true;
    record.params = decode_record(reinterpret_cast<const uint8_t*>(bytes.data()));
    return record;
}

// The ID of a process of this host that has ended (a child made for it and
// waited for), for what is to be told from a live program's.
inline long ended_process_id() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

inline long size_of(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<long>(status.st_size) : -1;
}

// A whole session: the program started with the options, its input typed
// at once and closed, the end waited for (wait_exit's status) and what it
// printed.
struct SessionResult {
    int status = -1;
    std::string output;
};
inline SessionResult run_session(const ChildOptions& options, const std::string& input,
                                 std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    ChildProgram child(options);
    child.type(input);
    child.close_input();
    const int status = child.wait_exit(limit);
    return {status, child.output()};
}

}  // namespace orv::test
