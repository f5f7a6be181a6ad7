#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "common/Files.h"

// Replacing a file, the one rule: an existing name is never opened for
// writing. The new content goes to a new temporary file in the target's
// directory (created exclusively, never through a link, with the mode an
// ordinary new file gets: 0666 less the umask); it is flushed to disk, renamed
// over the name, and the directory is flushed too. So the name holds either
// its old content or the whole new one, also after a crash; a failure at any
// step leaves the old file as it was and removes the temporary file.

// Whether the replacement must survive a crash: the program's working
// pictures, written anew at every click and read right away, are replaced
// just as whole but skip the flushes to disk.
enum class Durability { kFlushedToDisk, kReplacedOnly };

// A temporary file to write the new content of path into; commit() puts it in
// place, and a holder that is not committed removes its file.
class ReplacingFile {
public:
    explicit ReplacingFile(const std::string& path,
                           Durability durability = Durability::kFlushedToDisk);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // The open temporary file; none when it could not be made.
    std::FILE* get() const { return file.get(); }

    // Flushes the file to disk, closes it and renames it over the target,
    // then flushes the directory (kReplacedOnly: closes and renames); false (the target as it was) when anything
    // written did not reach the disk or the rename failed.
    bool commit();

private:
    std::string target;
    std::string directory;
    std::string temporary;
    FileHolder file;
    Durability durability;
};

// Replaces the file at path with bytes as above; whether it was done.
bool replaceFile(const std::string& path, std::string_view bytes);

// Flushes a directory itself, so that the renames into it are on disk;
// whether it was done.
bool syncDirectory(const std::string& directory);
