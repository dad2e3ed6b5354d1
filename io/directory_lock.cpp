// io/directory_lock.cpp -- flock on the directory's own descriptor.
#include "io/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace tavrigen {

LockStatus DirectoryLock::acquire(const std::string& dir, bool exclusive) {
    release();
    // O_CLOEXEC: a program the run starts must not keep the directory locked after it ends.
    const int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return LockStatus::kUnavailable;
    int rc;
    do {
        rc = flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? LockStatus::kBusy : LockStatus::kUnavailable;
    }
    fd_ = fd;
    return LockStatus::kHeld;
}

void DirectoryLock::release() {
    if (fd_ < 0) return;
    ::close(fd_);  // closing the last descriptor drops the lock
    fd_ = -1;
}

}  // namespace tavrigen
