/*
 * Checks names and relative paths before they are joined to directories, and normalises
 * separators, by scanning the bytes of the given strings only.
 */
#include "common/PathName.h"

bool isPlainName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    // The three-character view includes the NUL, which a plain string literal would end at.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool isNewName(std::string_view name) {
    if (!isPlainName(name)) {
        return false;
    }
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            return false;
        }
    }
    return true;
}

bool staysInside(std::string_view relative) {
    if (relative.empty()) {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t end = relative.find('/', start);
        const std::string_view part =
            relative.substr(start, end == std::string_view::npos ? end : end - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        if (end == std::string_view::npos) {
            return true;
        }
        start = end + 1;
    }
}

void useForwardSlashes(std::string& path) {
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
}

std::string baseNameOf(std::string_view path) {
    std::size_t start = 0;
    // The last character is never taken as a separator. E.g. "x/b.tar.gz" starts after the slash
    // and is cut at the first dot, giving "b".
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        if (path[i] == '/' || path[i] == '\\') {
            start = i + 1;
        }
    }
    const std::string_view base = path.substr(start);
    return std::string(base.substr(0, base.find('.')));
}
