// The headless driver's JSON command lines: any line is parsed or refused
// with a reason, and what is parsed goes out and comes back the same.
#include <cstdlib>
#include <string>

#include "fuzz/FuzzTarget.h"
#include "host/app/JsonLine.h"

ROOMTINT_FUZZ_TARGET(jsonLine) {
    const std::string_view line = withoutByteOrderMark(fuzz::textOf(data, size));
    std::string name;
    std::string arg;
    std::string error;
    if (!parseCommandLine(line, name, arg, error)) {
        if (error.empty()) {
            std::abort();
        }
        return 0;
    }
    const std::string again = "{\"name\": " + encodeJsonString(name) +
                              ", \"arg\": " + encodeJsonString(arg) + "}";
    std::string name2;
    std::string arg2;
    if (!parseCommandLine(again, name2, arg2, error) || name2 != name || arg2 != arg) {
        std::abort();
    }
    isValidUtf8(line);
    formatVariableLine(name, arg);
    return 0;
}
