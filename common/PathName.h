#pragma once

#include <string_view>

// True when name can stand for one entry of a directory: not empty, not "."
// or "..", and free of "/", "\\" and NUL. Room, simulation and project names
// and material base names come from outside and are joined to directories;
// anything else would name a file elsewhere, so it names nothing.
bool isPlainName(std::string_view name);
