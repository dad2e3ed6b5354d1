// prep/output_files.cpp -- reads input files whole, mapped or gzip-compressed, and writes the
// output files all-or-nothing.
#include "prep/output_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

// Reads in chunks, so a pipe works as well as a file. After a read error or a failed close the
// result is false, though text still holds the bytes read up to then.
bool read_whole_file(const std::string& path, std::string* text, size_t limit) {
    text->clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    // Reserved up front: a string that grows by doubling would need up to
    // twice the size of a large table at its peak.
    struct stat st;
    // The size is only a hint for the reservation: the loop below reads to the actual end, even if
    // the file has grown since.
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        text->reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
        text->append(buf, got);
        // Tested after a whole chunk, so text can pass the limit by up to 65536 bytes. A limit of
        // 0 means none.
        if (limit > 0 && text->size() > limit) break;
    }
    bool ok = !std::ferror(f);
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

MappedText::~MappedText() {
    // A view got from text() may point into this mapping and must not be used after the object is
    // gone.
    if (map_ != nullptr) munmap(map_, size_);
}

namespace {

// The casts matter for 0x8b: as a signed char it would be negative and never equal the constant.
bool gzip_magic(std::string_view text) {
    return text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0x1f &&
           static_cast<unsigned char>(text[1]) == 0x8b;
}

// Every member of a gzip text, decompressed; false when it is corrupt or cut short.
bool gunzip(std::string_view packed, std::string* out) {
    out->clear();
    z_stream z{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
    // format.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    size_t left = packed.size();
    char buf[1 << 16];
    int rc = Z_OK;
    for (;;) {
        if (z.avail_in == 0 && left > 0) {
            // avail_in is an unsigned int and cannot hold the size of a very large text, so the
            // input goes in pieces: 2.5 GiB as 1, 1 and 0.5.
            const size_t chunk = left < (size_t{1} << 30) ? left : (size_t{1} << 30);
            z.avail_in = static_cast<uInt>(chunk);
            left -= chunk;
        }
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        out->append(buf, sizeof buf - z.avail_out);
        if (rc == Z_STREAM_END) {
            // Another member may follow, as `cat a.gz b.gz` makes.
            if (z.avail_in == 0 && left == 0) break;
            // The reset keeps next_in and avail_in, so reading goes on right behind the member
            // that ended. If no gzip header stands there, inflate fails and the whole text counts
            // as corrupt.
            if (inflateReset(&z) != Z_OK) break;
            continue;
        }
        // All input is used and inflate can do no more: the text ends inside a member. rc is not
        // Z_STREAM_END, so the result is false.
        if (rc == Z_BUF_ERROR && z.avail_in == 0 && left == 0) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

}  // namespace

bool MappedText::open(const std::string& path, std::string* why) {
    why->clear();
    if (!open_plain(path)) return false;
    if (!gzip_magic(view_)) return true;
    // Unpacked into a string of its own, because for a pipe view_ points into copy_, which must
    // stay unchanged until gunzip is done.
    std::string text;
    const bool ok = gunzip(view_, &text);
    if (map_ != nullptr) munmap(map_, size_);
    // Set to null so that the destructor does not unmap the range a second time, and so that
    // release does nothing for unpacked text.
    map_ = nullptr;
    size_ = 0;
    copy_ = std::move(text);
    view_ = copy_;
    if (!ok) *why = ": a gzip file that is corrupt or cut short";
    return ok;
}

bool MappedText::open_plain(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // mmap refuses a length of 0, so an empty file gets an empty view and no mapping.
    if (regular && st.st_size == 0) {
        close(fd);
        view_ = std::string_view();
        return true;
    }
    if (regular) {
        void* m = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        // The mapping stays valid without the descriptor, so it is closed here whether or not mmap
        // succeeded.
        close(fd);
        if (m == MAP_FAILED) return false;
        map_ = m;
        size_ = static_cast<size_t>(st.st_size);
        madvise(map_, size_, MADV_SEQUENTIAL);
        view_ = std::string_view(static_cast<const char*>(map_), size_);
        return true;
    }
    // A pipe or a device, read as it comes.
    copy_.clear();
    const size_t kLook = size_t{1} << 16;
    char buf[65536];
    for (;;) {
        const ssize_t k = ::read(fd, buf, sizeof buf);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) {
            close(fd);
            return false;
        }
        if (k == 0) break;
        const size_t before = copy_.size();
        copy_.append(buf, static_cast<size_t>(k));
        const size_t nul = copy_.find('\0', before);
        if (before < kLook && nul != std::string::npos && nul < kLook) break;
    }
    close(fd);
    view_ = copy_;
    return true;
}

void MappedText::release(size_t offset) {
    if (map_ == nullptr) return;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounded down to whole pages, as the page holding offset is still being read. With pages of
    // 4096 bytes, offset 10000 releases the first 8192.
    const size_t length = offset / page * page;
    if (length > 0) madvise(map_, length, MADV_DONTNEED);
}

bool write_and_close(std::FILE* f, const std::string& content) {
    bool ok = content.empty() || std::fwrite(content.data(), 1, content.size(), f) == content.size();
    // There is no early return: the later steps run even after a failure, down to the fclose that
    // frees f.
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

bool makeone(const std::string& path) {
    if (isdirectory(path)) return true;
    if (mkdir(path.c_str(), 0777) == 0) return true;
    // Someone else may have made it meanwhile.
    return errno == EEXIST && isdirectory(path);
}

}  // namespace

bool make_directories(const std::string& dir) {
    if (dir.empty()) return false;
    // Starting at 1 skips the slash of an absolute path, and the look at the character before
    // skips doubled slashes: a//b/c makes a, then a//b, then the whole path.
    for (size_t i = 1; i < dir.size(); i++) {
        if (dir[i] == '/' && dir[i - 1] != '/') {
            if (!makeone(dir.substr(0, i))) return false;
        }
    }
    return makeone(dir);
}

bool write_prep_outputs(const std::vector<OutputFile>& files, const std::string& also_directory,
                        std::string* failed_path) {
    // The directory first: a file standing at its name fails before anything is written.
    bool made = false;
    if (!also_directory.empty() && !isdirectory(also_directory)) {
        // Makes one level only, so the parent directory must exist already; write_prep_files sees
        // to that first.
        if (mkdir(also_directory.c_str(), 0777) != 0) {
            *failed_path = also_directory;
            return false;
        }
        made = true;
    }
    if (!tavrigen::write_files_atomically(files, failed_path)) {
        // Undone only if this call made it, so a directory that was there before stays. rmdir also
        // leaves one that is no longer empty.
        if (made) rmdir(also_directory.c_str());
        return false;
    }
    return true;
}
