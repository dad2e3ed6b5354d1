// io/directory_lock.h -- one tavrigen run per working directory: an advisory lock (flock) on the
// directory itself, so that a run leaves no lock file behind and a crashed run holds nothing.
#pragma once

#include <string>

namespace tavrigen {

enum class LockStatus {
    kHeld,         // the lock is ours until release or the end of the process
    kBusy,         // another process holds it: another run is using the directory
    kUnavailable,  // the directory cannot be opened or locked here (no read permission, a file
                   // system without locks): the caller goes on unprotected
};

// Holds the lock on a directory for the lifetime of the object. An exclusive lock is what a run
// that writes takes; a shared one lets readers in together but not beside a writer. Neither
// waits: a held lock is reported at once.
class DirectoryLock {
public:
    DirectoryLock() = default;
    ~DirectoryLock() { release(); }
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    [[nodiscard]] LockStatus acquire(const std::string& dir, bool exclusive);
    void release();

private:
    int fd_ = -1;
};

}  // namespace tavrigen
