// io/atomic_file.cpp -- temporary file, checked writes, fsync, rename.
#include "io/atomic_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace tavrigen {

namespace {

std::string directory_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string temporary_pattern(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string head = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return head + "." + name + ".XXXXXX";
}

mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

// Every byte, through any number of short writes; false on an error or a write that makes no
// progress.
bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t k = ::write(fd, data, size);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        data += k;
        size -= static_cast<size_t>(k);
    }
    return true;
}

// A new temporary file beside path with the given mode, its name in *temp; -1 on failure.
int open_temporary(const std::string& path, mode_t mode, std::string* temp) {
    std::string name = temporary_pattern(path);
    const int fd = mkostemp(&name[0], O_CLOEXEC);
    if (fd < 0) return -1;
    if (fchmod(fd, mode) != 0) {
        ::close(fd);
        unlink(name.c_str());
        return -1;
    }
    *temp = name;
    return fd;
}

// Writes bytes under a new temporary name beside path and syncs them; the name in *temp.
bool stage(const std::string& path, const std::string& bytes, mode_t mode, std::string* temp) {
    std::string name;
    const int fd = open_temporary(path, mode, &name);
    if (fd < 0) return false;
    bool ok = write_all(fd, bytes.data(), bytes.size());
    ok = ok && fsync(fd) == 0;
    // close reports what a network file system kept back until then.
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        unlink(name.c_str());
        return false;
    }
    *temp = name;
    return true;
}

void sync_directory(const std::string& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // The renames are done; a directory that cannot be synced (some file systems refuse) changes
    // nothing about the files' contents.
    (void)fsync(fd);
    ::close(fd);
}

}  // namespace

namespace {

// SIGINT, SIGTERM, SIGHUP and SIGQUIT wait in the calling thread while a batch is written and
// renamed, so that a user's Ctrl-C lands before the batch or after it, never between two of its
// renames, and leaves no temporary file behind.
class HeldSignals {
public:
    HeldSignals() {
        sigset_t held;
        sigemptyset(&held);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, s);
        pthread_sigmask(SIG_BLOCK, &held, &before_);
    }
    ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    sigset_t before_;
};

}  // namespace

bool write_files_atomically(const std::vector<FileBytes>& files, std::string* failed) {
    const HeldSignals held;
    // A directory standing at a final path would fail only at its rename, after earlier files
    // had been replaced.
    for (const FileBytes& file : files) {
        struct stat st;
        if (stat(file.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            *failed = file.path;
            return false;
        }
    }
    const mode_t mode = new_file_mode();
    std::vector<std::string> temps;
    for (const FileBytes& file : files) {
        std::string temp;
        if (!stage(file.path, file.bytes, mode, &temp)) {
            for (const std::string& t : temps) unlink(t.c_str());
            *failed = file.path;
            return false;
        }
        temps.push_back(temp);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        if (std::rename(temps[i].c_str(), files[i].path.c_str()) != 0) {
            for (size_t j = i; j < temps.size(); ++j) unlink(temps[j].c_str());
            *failed = files[i].path;
            return false;
        }
    }
    std::vector<std::string> synced;
    for (const FileBytes& file : files) {
        const std::string dir = directory_of(file.path);
        bool seen = false;
        for (const std::string& s : synced) seen = seen || s == dir;
        if (!seen) {
            sync_directory(dir);
            synced.push_back(dir);
        }
    }
    return true;
}

bool write_file_atomically(const std::string& path, const std::string& bytes) {
    std::string failed;
    return write_files_atomically({FileBytes{path, bytes}}, &failed);
}

AtomicFileWriter::AtomicFileWriter(const std::string& path) : path_(path) {
    fd_ = open_temporary(path, new_file_mode(), &temporary_);
}

AtomicFileWriter::~AtomicFileWriter() {
    if (fd_ >= 0) {
        ::close(fd_);
        unlink(temporary_.c_str());
    }
}

bool AtomicFileWriter::append(const std::string& piece) {
    if (!ok()) return false;
    if (!write_all(fd_, piece.data(), piece.size())) failed_ = true;
    return !failed_;
}

bool AtomicFileWriter::commit() {
    if (fd_ < 0) return false;
    bool ok_so_far = !failed_ && fsync(fd_) == 0;
    ok_so_far = (::close(fd_) == 0) && ok_so_far;
    fd_ = -1;
    struct stat st;
    // A directory at path would take the rename's failure only after the sync.
    if (ok_so_far && stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ok_so_far = false;
    if (ok_so_far) ok_so_far = std::rename(temporary_.c_str(), path_.c_str()) == 0;
    if (!ok_so_far) {
        unlink(temporary_.c_str());
        return false;
    }
    sync_directory(directory_of(path_));
    return true;
}

bool can_create_files_in(const std::string& dir) {
    std::string name = (dir.empty() ? std::string(".") : dir) + "/.tavrigen-check.XXXXXX";
    const int fd = mkstemp(&name[0]);
    if (fd < 0) return false;
    ::close(fd);
    return unlink(name.c_str()) == 0;
}

}  // namespace tavrigen
