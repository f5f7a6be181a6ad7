#pragma once

#include <string>

// Files written by the host outside the engines (the samples it copies into a
// root, the pictures of `roomtint render`). A file is written under a fresh
// temporary name beside its target (created exclusively, never through a
// symbolic link) and then renamed over the target, so a reader never sees half
// a file and a link planted at the target is replaced, not followed.

// Copies the regular file `from` (links followed) to `to`. Returns false after
// the line "roomtint: cannot copy FROM to TO: WHY" on stderr.
bool copyFileSafely(const std::string& from, const std::string& to);

// Writes `bytes` to `path` the same way. Returns false after the line
// "roomtint: cannot write PATH: WHY" on stderr.
bool writeFileSafely(const std::string& path, const std::string& bytes);

// Creates `path` and its missing parents with `mode`; true when it then is a
// directory (or a link to one).
bool makeDirectories(const std::string& path, unsigned mode);

// A private directory of this process under the system's temporary directory,
// TMP/roomtint-XXXXXX with its "xml" sub-directory, removed with everything
// in it when the object ends. `path()` is empty when it could not be made
// (after a line on stderr).
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& path() const { return directory; }

private:
    std::string directory;
};
