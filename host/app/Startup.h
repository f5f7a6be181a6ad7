#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/router/Directories.h"

class Request;
class Simu;

// The host's start-up without a window, in this order:
// 1. root directory <- the current directory;
//    then `loadPage`, when given: a player loads its user interface here;
// 2. the work directory: `work` when it is not empty (a private directory the
//    caller made, with its "xml" sub-directory), else TMP/roomtint and
//    TMP/roomtint/xml under the system's temporary directory TMP (see
//    makeWorkDirectory below);
// 3. simulations, data and textures directories under the root; the missing
//    ones of "simulations", "data", "textures", "projects" and
//    "current_project" are created;
// 4. Simu::init with the simulations, data, textures and work directories;
// 5. Request::init with the root and data directories, "png" and "jpg" (the
//    request keeps pointers to the texts of `directories`, which must stay
//    unchanged while the request is in use), then Request::renameCrb;
// 6. Simu::createTextureXML.
// Fills `directories` and returns true; on a refusal prints one line on stderr,
// "Startup - Error - ...", and returns false. A `loadPage` that returns false
// ends the start-up there (it prints its own line).
bool startUp(Simu& simu, Request& request, Directories& directories,
             const std::function<bool()>& loadPage = {}, const std::string& work = {});

// Makes the work directory under `temporary` (stored without a trailing
// separator) and its "xml" sub-directory, and returns its path, or the empty
// text after a line on stderr when no private directory can be made.
// TMP/roomtint is used when it is a real directory owned by the current user
// and writable by no one else (checked without following a symbolic link);
// otherwise a fresh private directory TMP/roomtint-XXXXXX is made instead.
std::string makeWorkDirectory(const std::string& temporary);

// The directory that holds the running program ("" when it cannot be read).
std::string programDirectory();

// Where the program looks for what is installed with it, in order: each of
// `fromProgram` (paths relative to the program's directory, left out when
// that cannot be read), then `sourceTree` (the source tree's copy) unless null.
std::vector<std::string> installedDirectories(std::initializer_list<const char*> fromProgram,
                                              const char* sourceTree);
