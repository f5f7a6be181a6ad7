#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Files as the engines and the host use them: one holder for an open FILE*,
// whole-file reads, byte copies and the directory listing. Paths use "/".

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
// An open file, closed when the holder goes.
using FileHolder = std::unique_ptr<std::FILE, FileCloser>;

// fopen of path in mode; none when it cannot be opened.
FileHolder openFile(const std::string& path, const char* mode);

// Closes a file that was written: false when an earlier write failed or the
// last bytes could not be flushed. The holder is empty afterwards.
bool closeWritten(FileHolder& file);

// Writes that failed for want of room: the writers pass errno to
// noteWriteFailure when a write fails, and ENOSPC or EFBIG (a full disk, a
// file-size limit) is counted, so that a task can tell a full disk from other
// failures by comparing writesFailedForSpace() before and after it.
void noteWriteFailure(int error);
unsigned long writesFailedForSpace();
// Whether error is ENOSPC or EFBIG.
bool isOutOfSpace(int error);

// Reading a file the one way every read does: open(2) with O_RDONLY,
// O_NONBLOCK, O_CLOEXEC and, unless links are expected, O_NOFOLLOW, so that
// neither a FIFO nor a device at the name can block the caller and a link
// planted at the name is not followed; fstat must then show a regular file
// of at most maxBytes, and only then is the descriptor made blocking again.
// A missing file (or directory on the way) gives none silently; anything else
// refused prints one line on stderr, "openForReading - Error - <reason>:
// <path>\n", the reason being "Not a regular file", "Symbolic link refused",
// "File too large" or "Cannot open".
enum class LinkRule { kRefuse, kFollow };

// Sane sizes of what the engines read: XML documents, and picture or map files.
constexpr std::uint64_t kMaxDocumentBytes = 64ull << 20;
constexpr std::uint64_t kMaxPictureFileBytes = 512ull << 20;

// The open file, read from its start, or none as above.
FileHolder openForReading(const std::string& path, std::uint64_t maxBytes,
                          LinkRule links = LinkRule::kRefuse);
// The same at the level of a descriptor (for mmap): -1 as above; the caller closes it.
int openDescriptorForReading(const std::string& path, std::uint64_t maxBytes,
                             LinkRule links = LinkRule::kRefuse);

// Whether anything (a dangling link, a FIFO included) is at path; never opens it.
bool somethingAt(const std::string& path);

// The whole content of the file at path into bytes, opened as openForReading
// does (no link followed); false (bytes emptied) when it cannot be opened,
// is larger than maxBytes or cannot be read.
bool readWholeFile(const std::string& path, std::string& bytes,
                   std::uint64_t maxBytes = kMaxDocumentBytes);

// Copies the rest of one open file into another; false on a read or write error.
bool copyContent(std::FILE* from, std::FILE* to);

// Whether both paths name one existing file (however they are spelt).
bool sameFile(const std::string& a, const std::string& b);

// Copies the open source (read from where it stands) to destination byte for
// byte, through a new file renamed over it (see AtomicFile.h): the name is
// never opened for writing, and a link there is replaced, not written
// through. The copy gets the mode of a new file (0666 less the umask), never
// more than the source's. Copying a file onto itself counts as done. False
// when destination cannot be written.
bool copyToFile(std::FILE* source, const std::string& sourcePath, const std::string& destination);

// Moves from to to unless something is at to (never replacing it).
bool moveWithoutReplacing(const std::string& from, const std::string& to);

// Deletes the file at path (a symbolic link itself, never its target; never a
// directory); on failure prints "error deleting file: <path>\n" on stderr.
bool deleteFile(const std::string& path);

// The names of the entries of dir ("." and ".." left out), in the order the
// directory gives them; none when it cannot be read.
std::vector<std::string> listDirectory(const std::string& dir);

// Appends one name per entry of dir whose name ends in "." + extension (every
// entry, "." and ".." as empty names first, when extension is empty): the
// entry's base name up to its first '.' (see baseNameOf). A directory that
// cannot be read adds nothing.
void listBaseNames(const std::string& dir, const std::string& extension,
                   std::vector<std::string>& names);
