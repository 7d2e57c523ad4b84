// The whole-file writer: what it writes over and what it refuses, the
// temporary file it makes (new, never through a link) and the stale ones it
// clears; the palette file written through it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "storage/palette_file.h"
#include "storage/whole_file.h"
#include "support/temp_dir.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Each entry of the working directory: a regular file's bytes, a link's
// target, or the kind of thing it is.
std::map<std::string, std::string> listing() {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink()) entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file()) {
            Bytes bytes = read_bytes(name);
            entries[name] = std::string(bytes.begin(), bytes.end());
        } else entries[name] = entry.is_fifo() ? "fifo" : entry.is_directory() ? "directory" : "other";
    }
    return entries;
}

// A process ID that is gone: a child that has ended and been waited for.
pid_t dead_pid() {
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

std::string this_host() {
    char text[256] = {};
    ::gethostname(text, sizeof text - 1);
    std::string host(text);
    for (char& c : host)
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '-' && c != '.' && c != '_') c = '_';
    return host;
}

const Bytes fresh{'n', 'e', 'w'};

Result write_fresh(const std::string& target, IfTargetExists if_exists) {
    return write_whole_file(target, fresh.data(), fresh.size(), if_exists);
}

class WholeFileTest : public TemporaryDirectoryTest {};

// What stands at the target decides: a free name is written; a regular file
// of one name is replaced when asked (keeping its permissions); anything
// else is refused with the reason and stays as it was, and no temporary
// file is left either way.
TEST_F(WholeFileTest, WritesAFreeNameOrARegularFileAndRefusesTheRest) {
    using Setup = std::function<bool()>;
    const struct {
        const char* what;
        Setup setup;
        IfTargetExists if_exists;
        int error_number;  // -1: written
        const char* reason;
    } cases[] = {
        {"a free name", [] { return true; }, IfTargetExists::refuse, -1, ""},
        {"a regular file, not replaced",
         [] {
             write_bytes("t", {'o'});
             return true;
         },
         IfTargetExists::refuse, EEXIST, "it exists"},
        {"a regular file, replaced",
         [] {
             write_bytes("t", {'o'});
             return ::chmod("t", 0640) == 0;
         },
         IfTargetExists::replace_file, -1, ""},
        {"a hard link",
         [] {
             write_bytes("other", {'o'});
             return ::link("other", "t") == 0;
         },
         IfTargetExists::replace_file, 0, "it has other names (hard links)"},
        {"a symbolic link",
         [] {
             write_bytes("other", {'o'});
             return ::symlink("other", "t") == 0;
         },
         IfTargetExists::replace_file, 0, "it is a symbolic link"},
        {"a dangling link", [] { return ::symlink("nowhere", "t") == 0; }, IfTargetExists::replace_file, 0,
         "it is a symbolic link"},
        {"a FIFO", [] { return ::mkfifo("t", 0600) == 0; }, IfTargetExists::replace_file, 0, "it is a FIFO"},
        {"a directory", [] { return ::mkdir("t", 0700) == 0; }, IfTargetExists::replace_file, EISDIR, "Is a directory"},
        {"a device", [] { return ::mknod("t", S_IFCHR | 0600, makedev(1, 3)) == 0; }, IfTargetExists::replace_file, 0,
         "it is a device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryDirectory directory;
        if (!c.setup()) {
            std::printf("skipped %s: %s\n", c.what, std::strerror(errno));
            continue;
        }
        const auto before = listing();
        const Result result = write_fresh("t", c.if_exists);
        if (c.error_number < 0) {
            ASSERT_TRUE(result.ok()) << result.reason();
            EXPECT_EQ(read_bytes("t"), fresh);
            struct stat status {};
            ASSERT_EQ(::stat("t", &status), 0);
            if (before.count("t") != 0) {
                EXPECT_EQ(status.st_mode & 0777, 0640u) << "the permissions it replaced";
            }
            EXPECT_EQ(listing().size(), 1u) << "nothing but the file";
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error_number(), c.error_number);
            EXPECT_EQ(result.reason().rfind(c.reason, 0), 0u) << result.reason();
            EXPECT_EQ(listing(), before);
        }
    }
}

// A target in a directory that is not there, and one with no file name.
TEST_F(WholeFileTest, APlaceThatCannotHoldTheFileIsRefused) {
    Result missing = write_fresh("missing/t", IfTargetExists::replace_file);
    EXPECT_EQ(missing.error_number(), ENOENT);
    EXPECT_EQ(missing.reason(), "No such file or directory");
    EXPECT_FALSE(write_fresh("", IfTargetExists::refuse).ok());
    EXPECT_FALSE(write_fresh("..", IfTargetExists::replace_file).ok());
    EXPECT_TRUE(listing().empty());
}

// The temporary file is created new: a link planted under the name it would
// take first is passed over, and what it points to is never written.
TEST_F(WholeFileTest, TheTemporaryFileIsNeverWrittenThroughALink) {
    write_bytes("victim", {'v'});
    const std::string planted = ".t." + std::to_string(::getpid()) + ".0." + this_host() + ".part";
    ASSERT_EQ(::symlink("victim", planted.c_str()), 0);
    WholeFile file;
    ASSERT_TRUE(file.open("t", IfTargetExists::refuse).ok());
    EXPECT_NE(file.temporary_path(), "./" + planted);
    EXPECT_GE(std::fputs("new", file.stream()), 0);
    ASSERT_TRUE(file.commit().ok());
    EXPECT_EQ(read_bytes("t"), fresh);
    EXPECT_EQ(read_bytes("victim"), Bytes{'v'});
    EXPECT_TRUE(fs::is_symlink(planted));
}

// Temporary files of the same target that a dead process of this host left
// are removed when the target is written next; those of a live process, of
// another host, of another target or that are no regular file stay.
TEST_F(WholeFileTest, StaleTemporaryFilesOfADeadProcessAreRemoved) {
    const std::string dead = std::to_string(dead_pid()), host = this_host();
    const std::vector<std::string> stale{".t." + dead + ".0." + host + ".part", ".t." + dead + ".3.part"};
    const std::vector<std::string> kept{".t.1.0." + host + ".part", ".t." + dead + ".0.elsewhere.part",
                                        ".u." + dead + ".0." + host + ".part", ".t." + dead + ".x.part"};
    for (const auto& name : stale) write_bytes(name, {'s'});
    for (const auto& name : kept) write_bytes(name, {'k'});
    ASSERT_EQ(::symlink("t", (".t." + dead + ".1." + host + ".part").c_str()), 0);
    ASSERT_TRUE(write_fresh("t", IfTargetExists::refuse).ok());
    for (const auto& name : stale) EXPECT_FALSE(file_exists(name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(file_exists(name)) << name;
    EXPECT_TRUE(fs::is_symlink(".t." + dead + ".1." + host + ".part"));
}

TEST_F(WholeFileTest, RenameWithoutReplacingNeverReplaces) {
    write_bytes("a", {'a'});
    write_bytes("b", {'b'});
    Result taken = rename_without_replacing("a", "b");
    EXPECT_EQ(taken.error_number(), EEXIST);
    EXPECT_EQ(read_bytes("a"), Bytes{'a'});
    EXPECT_EQ(read_bytes("b"), Bytes{'b'});
    ASSERT_TRUE(rename_without_replacing("a", "c").ok());
    EXPECT_FALSE(file_exists("a"));
    EXPECT_EQ(read_bytes("c"), Bytes{'a'});
}

// The palette file: a hard link, a symbolic link or a FIFO in its place is
// refused and left as it was; a hard link at the temporary name of earlier
// versions loses that name only, never the other file's bytes.
TEST_F(WholeFileTest, ThePaletteFileIsWrittenWholeOrNotAtAll) {
    PaletteBytes colours{};
    colours.fill(7);
    const Bytes saved(colours.begin(), colours.end());
    const struct {
        const char* what;
        const char* planted;  // made as a hard link, a link or a FIFO to "other"
        char kind;            // 'h' hard link, 's' symbolic link, 'f' FIFO
        bool saved;
    } cases[] = {
        {"a hard link at g.rgb", "g.rgb", 'h', false},
        {"a symbolic link at g.rgb", "g.rgb", 's', false},
        {"a FIFO at g.rgb", "g.rgb", 'f', false},
        {"a hard link at .g.rgb.new", ".g.rgb.new", 'h', true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryDirectory directory;
        write_bytes("other", {'o'});
        const int made = c.kind == 'h'   ? ::link("other", c.planted)
                         : c.kind == 's' ? ::symlink("other", c.planted)
                                         : ::mkfifo(c.planted, 0600);
        ASSERT_EQ(made, 0) << std::strerror(errno);
        auto before = listing();
        const Result written = write_palette_file("g.rgb", colours);
        EXPECT_EQ(written.ok(), c.saved) << written.reason();
        EXPECT_EQ(read_bytes("other"), Bytes{'o'});
        if (c.saved) {
            EXPECT_EQ(read_bytes("g.rgb"), saved);
            EXPECT_FALSE(file_exists(c.planted));
            EXPECT_EQ(listing().size(), 2u);
        } else {
            EXPECT_EQ(listing(), before);
        }
    }
}

}  // namespace
}  // namespace orv::test
