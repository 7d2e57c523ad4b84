// GraphLock: one program writes a graph at a time. The lock is an advisory
// flock(2) on the graph's record file (or on last.prm for the zoom's work
// files), taken without waiting and held for as long as the program may
// write the graph. It goes with the process, however the process ends, so a
// killed program never leaves a graph locked.
//
// A program that only looks at a graph it cannot write (another user's, a
// read-only directory, a file with other names) keeps no writer out: it
// takes a shared lock, which another reader shares and which only keeps a
// writer from changing the files while they are read; the caller lets it go
// once the rows are read (release()).
//
// Where the file system has no flock (ENOLCK, EOPNOTSUPP), a lock file
// stands in for the exclusive lock (storage/lock_file.h), and stand_in()
// names it so that the user can be told; a reader then takes no lock at
// all. A writer that can have neither lock is not let write: the file
// counts as one that cannot be written, with the reason.
//
// The lock belongs to the file, not to its name: when the locked record is
// renamed (a zoom named, a graph kept under another name) the flock moves
// with it, and renamed() takes a lock file along. A file removed and made
// anew under the same name is a new file; acquire() checks after locking
// that the name still leads to the file it locked, and tries again when it
// does not.
#pragma once

#include <string>
#include <utility>

#include "storage/binary_file.h"
#include "storage/lock_file.h"
#include "storage/result.h"

namespace orv {

class GraphLock {
public:
    enum class Outcome {
        held,     // the file is open and locked
        in_use,   // another program holds the lock
        missing,  // the file does not exist (and was not to be created)
        refused,  // the file cannot be used: the attempt's reason says why
    };
    // What acquire() came to; for a refusal, why.
    struct Attempt {
        Outcome outcome = Outcome::refused;
        Result reason;
    };
    // What the lock is for: writing (the work files, which a zoom moves and
    // makes anew, so always an exclusive lock), or writing the file when it
    // may be written and else only reading it (a shared lock).
    enum class Purpose { write, write_or_read };

    GraphLock() = default;
    ~GraphLock() { release(); }
    GraphLock(const GraphLock&) = delete;
    GraphLock& operator=(const GraphLock&) = delete;

    // Opens file_name for reading (creating it, empty, when create is set
    // and it is missing; a lock needs no more, so an idle program holds no
    // file open for writing), checks that it is a regular file, finds out
    // whether it may be written and locks it for the purpose. Any lock held
    // before is let go first.
    [[nodiscard]] Attempt acquire(const std::string& file_name, bool create, Purpose purpose = Purpose::write);

    bool held() const { return descriptor_ >= 0; }
    // Only shared: the file is read, never written, under this lock.
    bool shared() const { return shared_; }
    // The file may be written; when not, write_access() says why not.
    bool writable() const { return writable_; }
    const Result& write_access() const { return write_access_; }
    // The file did not exist before this lock created it.
    bool created() const { return created_; }
    const std::string& name() const { return name_; }
    // The lock file that stands in for flock, and why flock could not be
    // had; an empty name when flock works.
    const std::string& stand_in() const { return lock_file_.path(); }
    const Result& flock_failure() const { return flock_failure_; }

    // Holds, with a file locked by adopt(), the lock file that stands in for
    // flock on it (made before the file had its name), and why flock could
    // not be had.
    void adopt_stand_in(LockFile&& stand_in, Result flock_failure);

    // The locked file has been given another name; a lock file standing in
    // follows it (a failure keeps it under its old name, still held).
    Result renamed(const std::string& new_name);
    // Trades locks with other (a zoomed graph's lock on the work files
    // becomes the lock of the graph shown): every member changes hands.
    void swap(GraphLock& other) noexcept {
        std::swap(descriptor_, other.descriptor_);
        std::swap(writable_, other.writable_);
        std::swap(shared_, other.shared_);
        std::swap(created_, other.created_);
        name_.swap(other.name_);
        std::swap(write_access_, other.write_access_);
        std::swap(flock_failure_, other.flock_failure_);
        std::swap(lock_file_, other.lock_file_);
    }

    // A stream on the locked file ("rb+", or "rb" when it is read-only);
    // closing it keeps the lock.
    Result open_stream(BinaryFile& stream) const;

    // Locks the file open on descriptor (one this program has just made and
    // is about to give its name) on a descriptor of its own, put in locked,
    // so that the file is locked from the moment it has a name; the
    // descriptor given may be closed afterwards.
    static Result lock_new_file(int descriptor, int& locked);
    // Holds the lock of the file that lock_new_file locked, now named
    // file_name, in the place of the lock held before, which is let go
    // (its file stays).
    void adopt(int locked, const std::string& file_name);

    // Removes the locked file (one this lock created and nothing was
    // written to) and lets go of the lock; the lock goes even when the
    // file cannot be removed.
    Result remove_and_release();
    void release();
    // Lets go of the lock after a failure: the file goes too when this lock
    // created it (it holds nothing), otherwise it stays.
    void release_dropping_created() {
        if (created_) (void)remove_and_release();
        else release();
    }

private:
    // Locks the open file for the purpose: flock, or the lock file, or (for a
    // reader where flock is missing) nothing. in_use or refused when neither
    // lock can be had.
    Attempt lock_open_file(int descriptor, Purpose purpose);

    int descriptor_ = -1;
    bool writable_ = false;
    bool shared_ = false;
    bool created_ = false;
    std::string name_;
    Result write_access_;
    Result flock_failure_;
    LockFile lock_file_;
};

// What the user is told of a lock held through a lock file: that flock is
// not supported here, and which file stands in for it.
std::string lock_stand_in_notice(const GraphLock& lock);

}  // namespace orv
