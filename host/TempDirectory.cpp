/*
 * Picks the temporary directory from TMPDIR, falling back to /tmp.
 */
#include "host/TempDirectory.h"

#include <cstdlib>

std::string temporaryDirectory() {
    const char* value = std::getenv("TMPDIR");
    if (value == nullptr || value[0] == '\0') {
        return "/tmp";
    }
    return value;
}
