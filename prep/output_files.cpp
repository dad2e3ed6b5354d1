// prep/output_files.cpp -- reads input files whole and writes the output files all-or-nothing.
#include "prep/output_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Brings input files into memory and puts output files in place as a group. Reading copies through
// stdio or maps a regular file, and both ways end in one view of the bytes. Writing fills a
// temporary file beside each target, checks every step down to the close, and starts renaming only
// when all the temporaries are complete. The directory helpers serve the checks made before that.
bool read_whole_file(const std::string& path, std::string* text) {
    text->clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    // Reserved up front: a string that grows by doubling would need up to
    // twice the size of a large table at its peak.
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        text->reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, got);
    // fread gives 0 both at the end and on an error; only ferror tells them apart.
    bool ok = !std::ferror(f);
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

// map_ stays null for an empty or copied file, and size_ is the full mapped length whatever was
// released.
MappedText::~MappedText() {
    if (map_ != nullptr) munmap(map_, size_);
}

// Expects a fresh object: map_ and size_ are set without a look at earlier values.
bool MappedText::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // mmap refuses a length of 0, so an empty file gets an empty view instead.
    if (regular && st.st_size == 0) {
        close(fd);
        view_ = std::string_view();
        return true;
    }
    if (regular) {
        void* m = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        // The mapping outlives its descriptor.
        close(fd);
        if (m == MAP_FAILED) return false;
        map_ = m;
        size_ = static_cast<size_t>(st.st_size);
        madvise(map_, size_, MADV_SEQUENTIAL);
        view_ = std::string_view(static_cast<const char*>(map_), size_);
        return true;
    }
    close(fd);
    if (!read_whole_file(path, &copy_)) return false;
    // The view points into copy_, which must stay unchanged while the view is in use.
    view_ = copy_;
    return true;
}

void MappedText::release(size_t offset) {
    if (map_ == nullptr) return;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounded down so that the page holding offset stays: with pages of 4096 bytes, 10000 gives
    // 8192. An offset within the first page releases nothing.
    const size_t length = offset / page * page;
    if (length > 0) madvise(map_, length, MADV_DONTNEED);
}

// Goes on after a failed step, since the close must be reached in any case.
bool write_and_close(std::FILE* f, const std::string& content) {
    bool ok = content.empty() || std::fwrite(content.data(), 1, content.size(), f) == content.size();
    if (std::fflush(f) != 0) ok = false;
    if (std::ferror(f)) ok = false;
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

namespace {

bool isdirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// errno is tested before isdirectory, whose stat may change it. EEXIST alone is not enough: a
// plain file may hold the name.
bool makeone(const std::string& path) {
    if (isdirectory(path)) return true;
    if (mkdir(path.c_str(), 0777) == 0) return true;
    // Someone else may have made it meanwhile.
    return errno == EEXIST && isdirectory(path);
}

// umask can be read only by setting it, so it is put back at once. It belongs to the whole
// process, so no other thread should create files in between. A mask of 022 gives 0644.
mode_t filemode() {
    mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

bool make_directories(const std::string& dir) {
    if (dir.empty()) return false;
    // Starts at 1 so that a leading '/' never yields an empty name. "a//b/" makes "a", then
    // "a//b"; the last call finds it there.
    for (size_t i = 1; i < dir.size(); i++) {
        if (dir[i] == '/' && dir[i - 1] != '/') {
            if (!makeone(dir.substr(0, i))) return false;
        }
    }
    return makeone(dir);
}

bool write_files_atomically(const std::vector<OutputFile>& files, const std::string& also_directory,
                            std::string* failed_path) {
    std::vector<std::string> temps;
    auto cleanup = [&temps]() {
        for (const std::string& t : temps) unlink(t.c_str());
    };
    // A directory standing where a file must go would fail only at its rename, too late.
    for (const OutputFile& file : files) {
        if (isdirectory(file.path)) {
            *failed_path = file.path;
            return false;
        }
    }
    const mode_t mode = filemode();
    for (const OutputFile& file : files) {
        std::string slot = file.path;
        size_t slash = slot.rfind('/');
        // Same directory as the target, because rename cannot cross file systems: "out/gfs.txt"
        // gives "out/.gfs.txt.XXXXXX".
        std::string temp = (slash == std::string::npos ? std::string() : slot.substr(0, slash + 1)) + "." +
                           slot.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
        // mkstemp overwrites the X's in place and needs a writable, NUL-terminated buffer.
        std::vector<char> name(temp.begin(), temp.end());
        name.push_back('\0');
        int fd = mkstemp(name.data());
        if (fd < 0) {
            cleanup();
            *failed_path = file.path;
            return false;
        }
        // Recorded at once so that any later failure removes it; temps[i] belongs to files[i].
        temps.emplace_back(name.data());
        std::FILE* f = fdopen(fd, "wb");
        if (!f) {
            // When fdopen fails the descriptor is still ours; once it succeeds, closing f closes
            // it.
            close(fd);
            cleanup();
            *failed_path = file.path;
            return false;
        }
        // mkstemp creates files with mode 0600. This must precede write_and_close, after which fd
        // is gone.
        bool ok = fchmod(fd, mode) == 0;
        if (!write_and_close(f, file.content)) ok = false;
        if (!ok) {
            cleanup();
            *failed_path = file.path;
            return false;
        }
    }
    // Set only when this call created the directory, so that one already there is not removed.
    bool made = false;
    if (!also_directory.empty() && !isdirectory(also_directory)) {
        if (mkdir(also_directory.c_str(), 0777) != 0) {
            cleanup();
            *failed_path = also_directory;
            return false;
        }
        made = true;
    }
    for (size_t i = 0; i < files.size(); i++) {
        if (std::rename(temps[i].c_str(), files[i].path.c_str()) != 0) {
            // Temporaries before i have already been renamed, so removal starts at i.
            for (size_t j = i; j < temps.size(); j++) unlink(temps[j].c_str());
            if (made) rmdir(also_directory.c_str());
            *failed_path = files[i].path;
            return false;
        }
    }
    return true;
}
