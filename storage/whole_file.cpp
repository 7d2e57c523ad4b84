#include "storage/whole_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "storage/binary_file.h"
#include "storage/process_owner.h"

namespace orv {

namespace {

// Where the target is: its directory ("." for a bare name) and its name in it.
struct TargetPlace {
    std::string directory;
    std::string name;
};

Result place_of(const std::string& target, TargetPlace& place) {
    if (target.empty()) return Result::failure(ENOENT, "no file name given");
    const size_t slash = target.rfind('/');
    place.directory = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    place.name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (place.name.empty() || place.name == "." || place.name == "..")
        return Result::failure(EISDIR, "it names no file");
    return {};
}

// Whether what stands under target may be written over as if_exists says:
// a free name always; a regular file of one name only when replacing. The
// permissions of a file that may be replaced go to keep_mode (0 when the
// name is free), so that its replacement keeps them.
Result check_target(const std::string& target, IfTargetExists if_exists, mode_t& keep_mode) {
    keep_mode = 0;
    struct stat status {};
    if (::lstat(target.c_str(), &status) != 0) return errno == ENOENT ? Result() : Result::system_failure(errno);
    if (S_ISDIR(status.st_mode)) return Result::system_failure(EISDIR);
    if (if_exists == IfTargetExists::refuse) return Result::failure(EEXIST, "it exists");
    if (!S_ISREG(status.st_mode)) {
        std::string reason = irregular_file_reason(target);
        return Result::failure(0, reason.empty() ? "it is not a regular file" : reason);
    }
    if (status.st_nlink > 1)
        return Result::failure(0, "it has other names (hard links); only a file of one name is replaced");
    keep_mode = status.st_mode & 0777;
    return {};
}

// The start of the temporary names of the file called name: short enough
// that a whole temporary name fits in any directory.
std::string temporary_stem(const std::string& name) {
    std::string stem = ".";
    stem.append(name, 0, 150);
    stem.push_back('.');
    return stem;
}

// Whether the rest of a temporary name after its stem ("<pid>.<n>.<host>.part",
// or "<pid>.<n>.part" as earlier versions wrote it) names a process of this
// host that is gone.
bool left_by_a_dead_process(std::string_view rest) {
    constexpr std::string_view suffix = ".part";
    if (rest.size() <= suffix.size() || rest.substr(rest.size() - suffix.size()) != suffix) return false;
    rest.remove_suffix(suffix.size());
    long pid = 0, attempt = 0;
    auto [after_pid, pid_error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (pid_error != std::errc() || after_pid == rest.data() + rest.size() || *after_pid != '.' || pid <= 0)
        return false;
    const char* end = rest.data() + rest.size();
    auto [after_attempt, attempt_error] = std::from_chars(after_pid + 1, end, attempt);
    if (attempt_error != std::errc() || after_attempt == after_pid + 1) return false;
    if (after_attempt != end &&
        (*after_attempt != '.' || std::string_view(after_attempt + 1, end - after_attempt - 1) != this_host()))
        return false;
    return owner_is_gone(ProcessOwner{pid, this_host()});
}

// Removes the temporary files of the file called name in directory that a
// dead process of this host left (regular files only).
void remove_stale_temporaries(const TargetPlace& place) {
    DIR* directory = ::opendir(place.directory.c_str());
    if (directory == nullptr) return;  // the temporary file cannot be made there either: open() says why
    const std::string stem = temporary_stem(place.name);
    while (const dirent* entry = ::readdir(directory)) {
        std::string_view name = entry->d_name;
        if (name.size() <= stem.size() || name.substr(0, stem.size()) != stem) continue;
        if (!left_by_a_dead_process(name.substr(stem.size()))) continue;
        remove_if_regular(place.directory + "/" + std::string(name));
    }
    (void)::closedir(directory);
}

// The temporary name of this process's attempt beside the target.
std::string temporary_name(const TargetPlace& place, int attempt) {
    return (place.directory == "/" ? "" : place.directory) + "/" + temporary_stem(place.name) +
           std::to_string(static_cast<long>(::getpid())) + "." + std::to_string(attempt) + "." + this_host() + ".part";
}

// Creates a new temporary file beside the target; its descriptor, or -1
// with errno set.
int create_temporary(const TargetPlace& place, std::string& path) {
    int descriptor = -1;
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
        path = temporary_name(place, attempt);
        descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor < 0 && errno != EEXIST) break;
    }
    if (descriptor < 0) path.clear();
    return descriptor;
}

// Pushes what was written to the disk; the first failure, with its reason.
Result flush_and_sync(std::FILE* stream) {
    errno = 0;
    if (std::fflush(stream) != 0) return Result::system_failure(errno != 0 ? errno : EIO);
    if (std::ferror(stream) != 0) return Result::failure(EIO, "a write to it failed");
    if (::fsync(::fileno(stream)) != 0) return Result::system_failure(errno);
    return {};
}

}  // namespace

Result WholeFile::open(const std::string& target, IfTargetExists if_exists) {
    discard();
    TargetPlace place;
    if (Result named = place_of(target, place); !named) return named;
    if (Result allowed = check_target(target, if_exists, keep_mode_); !allowed) return allowed;
    remove_stale_temporaries(place);
    const int descriptor = create_temporary(place, temporary_);
    if (descriptor < 0) return Result::system_failure(errno);
    // The replacement keeps the permissions of the file it replaces; where
    // they cannot be given, it has those of a new file.
    if (keep_mode_ != 0) (void)::fchmod(descriptor, keep_mode_);
    stream_ = ::fdopen(descriptor, "wb");
    if (stream_ == nullptr) {
        const int error = errno;
        ::close(descriptor);
        discard();
        return Result::system_failure(error);
    }
    target_ = target;
    if_exists_ = if_exists;
    return {};
}

Result WholeFile::commit() {
    if (stream_ == nullptr) return Result::failure(EBADF, "nothing was written");
    Result written = flush_and_sync(stream_);
    errno = 0;
    const bool closed = std::fclose(stream_) == 0;
    const int close_error = errno;
    stream_ = nullptr;
    if (written && !closed) written = Result::system_failure(close_error != 0 ? close_error : EIO);
    if (written) {
        mode_t ignored = 0;
        if (if_exists_ == IfTargetExists::refuse) {
            written = rename_without_replacing(temporary_, target_);
        } else if ((written = check_target(target_, if_exists_, ignored)) &&
                   std::rename(temporary_.c_str(), target_.c_str()) != 0) {
            written = Result::system_failure(errno);
        }
    }
    if (!written) {
        discard();
        return written;
    }
    temporary_.clear();
    return {};
}

void WholeFile::discard() {
    // Nothing of what was written is wanted: a failing close loses nothing.
    if (stream_ != nullptr) (void)std::fclose(stream_);
    stream_ = nullptr;
    if (!temporary_.empty()) (void)::unlink(temporary_.c_str());
    temporary_.clear();
}

Result write_whole_file(const std::string& target, const uint8_t* bytes, size_t count, IfTargetExists if_exists) {
    WholeFile file;
    if (Result opened = file.open(target, if_exists); !opened) return opened;
    errno = 0;
    if (std::fwrite(bytes, 1, count, file.stream()) != count) return Result::system_failure(errno != 0 ? errno : EIO);
    return file.commit();
}

void remove_if_regular(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) (void)::unlink(path.c_str());
}

std::string temporary_path_for(const std::string& target, int attempt) {
    TargetPlace place;
    if (!place_of(target, place)) return {};
    return temporary_name(place, attempt);
}

namespace {
// Whether name is a temporary name of this host ("." + a file's name +
// ".<pid>.<n>.<host>.part") whose process is gone.
bool stale_temporary_name(std::string_view name) {
    const std::string suffix = "." + this_host() + ".part";
    if (name.size() <= suffix.size() + 4 || name.front() != '.' || !name.ends_with(suffix)) return false;
    // The ID and the attempt number are the two parts before the host.
    std::string_view stem = name.substr(0, name.size() - suffix.size());
    const size_t attempt_dot = stem.rfind('.');
    if (attempt_dot == std::string_view::npos) return false;
    const size_t pid_dot = stem.substr(0, attempt_dot).rfind('.');
    // At least one character of the file's own name stands before the ID.
    if (pid_dot == std::string_view::npos || pid_dot < 2) return false;
    return left_by_a_dead_process(name.substr(pid_dot + 1));
}
}  // namespace

void remove_stale_temporaries_in(const std::string& directory) {
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) return;  // nothing can be cleared; nothing is lost either
    while (const dirent* entry = ::readdir(listing))
        if (stale_temporary_name(entry->d_name)) remove_if_regular(directory + "/" + entry->d_name);
    (void)::closedir(listing);
}

Result sync_directory(const std::string& directory) {
    const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return Result::system_failure(errno);
    Result synced;
    if (::fsync(descriptor) != 0 && errno != EINVAL && errno != EROFS) synced = Result::system_failure(errno);
    ::close(descriptor);
    return synced;
}

Result rename_without_replacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP) return Result::system_failure(error);
    // A file system without the flag: a hard link fails on a taken name as well.
    if (::link(from.c_str(), to.c_str()) != 0) return Result::system_failure(errno);
    if (::unlink(from.c_str()) == 0) return {};
    const int unlink_error = errno;
    const bool taken_back = ::unlink(to.c_str()) == 0;
    return Result::failure(unlink_error, std::string("cannot remove ") + from + " once linked as " + to + " (" +
                                             std::strerror(unlink_error) + ")" +
                                             (taken_back ? "; nothing was moved" : "; the file has both names"));
}

}  // namespace orv
