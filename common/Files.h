#pragma once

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

// The whole content of the file at path into bytes; false (bytes emptied)
// when it cannot be opened or read.
bool readWholeFile(const std::string& path, std::string& bytes);

// Copies the rest of one open file into another; false on a read or write error.
bool copyContent(std::FILE* from, std::FILE* to);

// Whether both paths name one existing file (however they are spelt).
bool sameFile(const std::string& a, const std::string& b);

// Copies the open source (read from where it stands) to destination, made or
// emptied, byte for byte. Copying a file onto itself would empty it, so that
// case counts as done. False when destination cannot be written.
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
