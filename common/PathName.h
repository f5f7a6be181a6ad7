#pragma once

#include <string>
#include <string_view>

// True when name can stand for one entry of a directory: not empty, not "."
// or "..", and free of "/", "\\" and NUL. Room, simulation and project names
// and material base names come from outside and are joined to directories;
// anything else would name a file elsewhere, so it names nothing.
bool isPlainName(std::string_view name);

// True when name may be given to something new the program makes (a room, a
// saved simulation, a project): a plain name (isPlainName) without control
// characters (bytes 1 to 31 and 127), which no list or reply could carry as
// they are.
bool isNewName(std::string_view name);

// Whether a relative name, once its backslashes are slashes, stays inside the
// directory it is joined to: not empty, and no empty, "." or ".." part.
bool staysInside(std::string_view relative);

// Turns every backslash of path into a slash.
void useForwardSlashes(std::string& path);

// The base name of path (after its last '/' or '\\' that is not its last
// character) up to its first '.'.
std::string baseNameOf(std::string_view path);
