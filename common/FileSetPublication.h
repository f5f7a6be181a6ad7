#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A saved thing made of several files beside each other (a simulation:
// NAME.xml, NAME.jpg, NAME_thumb.jpg; a project: NAME.xml, NAME.jpg),
// replaced as one step: whatever moment a process is killed at, a reader that
// settles the set first (settleFileSet) finds the whole old set or the whole
// new one, never a mix. The files keep their usual names, so readers that do
// not know of this see the same layout.
//
// How: every new file is first written whole under a staged name
// (".roomtint-saving-NAME" + suffix, flushed to disk); then a journal
// ".roomtint-publish-NAME" is written (atomically) that lists each member as
// "+SUFFIX" (its staged file takes the name) or "-SUFFIX" (the old file goes);
// then the journal is carried out and removed. A kill before the journal
// exists leaves the old set (staged files are dropped later); a kill after it
// leaves a journal that the next settle carries out again, which is harmless
// for the steps already done. Callers hold the thing's FileLock throughout.
//
// Errors: the operations return false and leave errno as the failed call set
// it (ENOSPC, EFBIG or EDQUOT for a full disk), printing nothing.
class FileSetPublication {
public:
    // One member of the new set: its suffix and whether a staged file was
    // written for it (false: any old file of that suffix is removed).
    using Member = std::pair<std::string, bool>;

    FileSetPublication(std::string directory, std::string name);
    // Removes staged files that were not published.
    ~FileSetPublication();
    FileSetPublication(const FileSetPublication&) = delete;
    FileSetPublication& operator=(const FileSetPublication&) = delete;

    // Where to write the new file of suffix before publishing.
    std::string stagedPath(std::string_view suffix);

    // Publishes the set: writes the journal, then carries it out. False when
    // a directory stands at a member's name (errno EISDIR) or the journal
    // cannot be written: nothing changed. Also false when carrying the journal
    // out fails (an error of the file system): the journal then stays, and
    // the next settle finishes the set.
    bool publish(const std::vector<Member>& members);

private:
    std::string directory;
    std::string name;
    std::vector<std::string> staged;
    bool published = false;
};

// Finishes an interrupted publication of name in directory (its journal is
// there), then removes staged files of the given suffixes that no journal
// names. False when a step fails (errno tells why).
bool settleFileSet(const std::string& directory, const std::string& name,
                   const std::vector<std::string>& suffixes);

// The names in directory whose publication a kill interrupted (a journal is
// left), to settle one by one under their locks.
std::vector<std::string> interruptedFileSets(const std::string& directory);

// Whether a directory entry is one of the program's own files beside the
// saved things (staged files, journals, locks: names that begin with
// ".roomtint-"), which lists leave out.
bool isHousekeepingEntry(std::string_view entryName);

// The names of the saved things in directory, exact and sorted by bytes: every
// entry whose name ends in suffix (".xml"; every entry when suffix is empty),
// less that suffix, leaving out the program's own entries and empty names.
// Dots inside a name stay ("Flat 2.1", "Plan v1.2.xml" gives "Plan v1.2").
// None when the directory cannot be read.
std::vector<std::string> listSavedNames(const std::string& directory, std::string_view suffix);

// The reason a failed write gives in a failure reply, from its errno:
// "disk-full" (ENOSPC, EDQUOT, EFBIG), "read-only" (EROFS, EACCES, EPERM) or
// "failed".
const char* writeFailureReason(int errorNumber);
