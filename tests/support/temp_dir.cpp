/*
 * Gives a test its own working directory, byte-level file helpers that take names relative to it,
 * and a way to run the program and keep its status. The working directory belongs to the whole
 * process, so nested TemporaryDirectory objects must end in reverse order of creation.
 */
#include "support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "app/app.h"

namespace orv::test {

TemporaryDirectory::TemporaryDirectory() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp needs the six X's at the end and overwrites them in
    // place with the unique name.
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/orvantis-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
    // Must be read before the change of directory, since the destructor returns there.
    previous_ = std::filesystem::current_path().string();
    std::filesystem::current_path(path_);
}

TemporaryDirectory::~TemporaryDirectory() {
    // A destructor must not throw, so the error_code overloads are used and cleanup is best
    // effort.
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    // Files a test made unreadable or unwritable are still removed: the
    // directory's own permissions are what removal needs.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::vector<uint8_t> read_bytes(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    // Stream buffer iterators skip no whitespace, so each byte is kept; a file that failed to open
    // yields an empty range.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& name) {
    std::error_code ignored;
    // The link itself is examined, not its target, so a dangling symbolic link counts as existing.
    return std::filesystem::exists(std::filesystem::symlink_status(name, ignored));
}

long file_size(const std::string& name) {
    std::error_code error;
    auto size = std::filesystem::file_size(name, error);
    return error ? -1 : static_cast<long>(size);
}

int ProgramRun::start(const std::vector<std::string>& args) {
    // If run_program throws, status keeps its earlier value, -1 before a first run.
    status = run_program(run, args);
    return status;
}

}  // namespace orv::test
