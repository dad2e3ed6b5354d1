// prep/output_files.h -- reads input files (whole, mapped page by page, or gzip-compressed) and
// writes the output files all-or-nothing through the programs' one atomic writer.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "io/atomic_file.h"

// Reads the whole file at `path` into *text. False when it cannot be opened or read. With a
// limit, reading stops after limit + 1 bytes (a device or pipe that never ends stops there too):
// a text longer than limit is then cut, which the caller tells by its size.
bool read_whole_file(const std::string& path, std::string* text, size_t limit = 0);

// A file's bytes for a reader that goes through them once or twice: a regular file is mapped
// read-only, and the pages behind the reader can be let go (release), so that memory does not
// grow with the file's size; anything else (a pipe, a device) is read whole, but for a NUL byte
// in its first 64 KiB: that is no text, and reading stops there (as it must for /dev/zero). A file that
// starts as gzip does (bytes 1f 8b) is decompressed whole into memory, every member of it.
class MappedText {
public:
    MappedText() = default;
    ~MappedText();
    MappedText(const MappedText&) = delete;
    MappedText& operator=(const MappedText&) = delete;
    // False when the file cannot be opened or read, with *why saying more (": ..." or "").
    bool open(const std::string& path, std::string* why);
    std::string_view text() const { return view_; }
    // Lets go of the pages before offset; touched again, they are read back from the file.
    void release(size_t offset);

private:
    bool open_plain(const std::string& path);

    void* map_ = nullptr;
    size_t size_ = 0;
    std::string copy_;
    std::string_view view_;
};

// Writes `content` to `f` and closes it. False when any write, the flush or the close fails
// (a full disk shows up at the latest in fflush or fclose). `f` is closed in every case.
bool write_and_close(std::FILE* f, const std::string& content);

// Creates `dir` and any missing parents (as "mkdir -p" does). False if that fails or if a
// component exists but is not a directory.
bool make_directories(const std::string& dir);

using OutputFile = tavrigen::FileBytes;

// Writes every file through tavrigen::write_files_atomically (temporary name, checked writes,
// fsync, rename, directory synced); with `also_directory` non-empty, creates that directory first
// (if missing). On any failure removes the directory again if it made it, sets *failed_path to
// the path that could not be written (or created) and returns false; the files are then all as
// they were, but where a rename itself fails after an earlier one succeeded.
bool write_prep_outputs(const std::vector<OutputFile>& files, const std::string& also_directory,
                        std::string* failed_path);
