#pragma once

#include <string>

// The system's temporary directory: $TMPDIR when set and not empty, else "/tmp",
// as the environment gives it (a trailing separator is kept).
std::string temporaryDirectory();
