// prep/output_files.h -- reads input files (whole, or mapped page by page) and writes the output
// files all-or-nothing.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Reads the whole file at `path` into *text. False when it cannot be opened or read.
bool read_whole_file(const std::string& path, std::string* text);

// A file's bytes for a reader that goes through them once or twice: a regular file is mapped
// read-only, and the pages behind the reader can be let go (release), so that memory does not
// grow with the file's size; anything else (a pipe, a device) is read whole.
class MappedText {
public:
    MappedText() = default;
    ~MappedText();
    MappedText(const MappedText&) = delete;
    MappedText& operator=(const MappedText&) = delete;
    // False when the file cannot be opened or read.
    bool open(const std::string& path);
    std::string_view text() const { return view_; }
    // Lets go of the pages before offset; touched again, they are read back from the file.
    void release(size_t offset);

private:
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

struct OutputFile {
    std::string path;     // final path
    std::string content;  // complete content
};

// Writes every file to a temporary name beside its final path, then renames them all into place;
// with `also_directory` non-empty, creates that directory (if missing) before the renames. On
// any failure removes the temporary files (and the directory, if it made it), sets *failed_path
// to the path that could not be written (or created) and returns false. A directory standing at
// a final path fails before anything is written; files already renamed stay only when a rename
// itself fails after an earlier one succeeded. New files get mode 0666 less the umask.
bool write_files_atomically(const std::vector<OutputFile>& files, const std::string& also_directory,
                            std::string* failed_path);
