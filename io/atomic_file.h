// io/atomic_file.h -- result files written whole or not at all: each goes to a temporary file
// beside its final path, is written, flushed and synced, and is then renamed over the old one.
// The one writer of every file the four programs leave: tavrigen's results, the part file of
// --runs, tavrigen-combine's joined test, tavrigen-prep's inputs and tavrigen-plot's figure.
#pragma once

#include <string>
#include <vector>

namespace tavrigen {

struct FileBytes {
    std::string path;   // final path
    std::string bytes;  // complete content
};

// Writes bytes to path through a temporary file ".<name>.XXXXXX" in the same directory, synced
// before the rename and followed by a sync of the directory. On any failure the temporary file
// is removed and whatever stood at path (an earlier file, or nothing) is left as it was; returns
// false. A new file gets mode 0666 less the umask, as fopen would give it.
[[nodiscard]] bool write_file_atomically(const std::string& path, const std::string& bytes);

// The same for several files at once: every one is written and synced under its temporary name
// first, and only then are they renamed into place, in the given order. A failure in writing
// (a full disk, an I/O error) or a directory standing at a final path therefore leaves every
// final path as it was; only a rename failing after others succeeded leaves the earlier ones
// replaced. Returns true, or false with *failed set to the final path that could not be
// written. SIGINT, SIGTERM, SIGHUP and SIGQUIT are held back in the calling thread meanwhile and
// act once the batch is in place (or given up).
[[nodiscard]] bool write_files_atomically(const std::vector<FileBytes>& files, std::string* failed);

// True when a file can be created and removed in dir ("" or "." for the working directory):
// creates an empty temporary file there and removes it again. Used before long work whose
// results would otherwise be lost at the end.
[[nodiscard]] bool can_create_files_in(const std::string& dir);

// One file written piece by piece, for content too large to hold whole: the pieces go to a
// temporary file ".<name>.XXXXXX" beside path, and commit() syncs it, renames it over path and
// syncs the directory. Until then path is untouched; a writer destroyed without a commit (or
// after a failed append) removes its temporary file and leaves path as it was.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const std::string& path);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // False once the temporary file could not be made or a piece could not be written.
    bool ok() const { return fd_ >= 0 && !failed_; }
    // Appends every byte; false (and ok() false from then on) when that fails.
    bool append(const std::string& piece);
    // Puts the file in place; false, with path left as it was, when anything failed.
    [[nodiscard]] bool commit();

private:
    std::string path_;
    std::string temporary_;
    int fd_ = -1;
    bool failed_ = false;
};

}  // namespace tavrigen
