/*
 * Locates the UI page and reads the stage size it declares. loadUiPage tries each directory in
 * order, reads at most kLargestPage bytes of main.html, and pulls the width and height meta values
 * with metaContent, which finds meta tags in any case and reads their attributes with attributeOf.
 * sideOf accepts only plain decimal sizes.
 */
#include "host/browser/UiPage.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "common/Message.h"
#include "host/app/Startup.h"

namespace {

constexpr const char* kPageName = "main.html";
constexpr int kLargestSide = 100000;
// Longest page read for its declarations.
constexpr std::size_t kLargestPage = 1 << 20;

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// The value of attribute `name` inside one tag's text (quoted or bare).
std::string attributeOf(const std::string& tag, const std::string& name) {
    const std::string lower = lowered(tag);
    std::size_t pos = 0;
    // Searches the lowered copy so names match in any case, but cuts values from `tag` so their
    // case is kept; both have the same length because tolower maps byte to byte.
    while ((pos = lower.find(name, pos)) != std::string::npos) {
        // The name must follow whitespace, so "content" does not match inside "data-content".
        const bool startsWord = pos > 0 && std::isspace(static_cast<unsigned char>(lower[pos - 1]));
        std::size_t at = pos + name.size();
        while (at < tag.size() && std::isspace(static_cast<unsigned char>(tag[at]))) {
            ++at;
        }
        if (!startsWord || at >= tag.size() || tag[at] != '=') {
            pos += name.size();
            continue;
        }
        ++at;
        while (at < tag.size() && std::isspace(static_cast<unsigned char>(tag[at]))) {
            ++at;
        }
        if (at < tag.size() && (tag[at] == '"' || tag[at] == '\'')) {
            const std::size_t end = tag.find(tag[at], at + 1);
            // An unclosed quote yields the empty value.
            return end == std::string::npos ? std::string() : tag.substr(at + 1, end - at - 1);
        }
        std::size_t end = at;
        // A bare value stops at whitespace, '>' or '/', so content=800/ reads 800.
        while (end < tag.size() && !std::isspace(static_cast<unsigned char>(tag[end])) &&
               tag[end] != '>' && tag[end] != '/') {
            ++end;
        }
        return tag.substr(at, end - at);
    }
    return {};
}

// A decimal whole number from 1 to kLargestSide, else 0.
int sideOf(const std::string& text) {
    // No value within kLargestSide needs more than six digits, and the cap keeps `value` small.
    if (text.empty() || text.size() > 6) {
        return 0;
    }
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return 0;
        }
        value = value * 10 + (c - '0');
    }
    // e.g. "800" gives 800; "0", "100001", "+800" and "8e2" give 0.
    return value >= 1 && value <= kLargestSide ? value : 0;
}

}  // namespace

std::vector<std::string> uiPageDirectories(const std::string& override) {
    if (!override.empty()) {
        return {override};
    }
#ifdef ROOMTINT_UI_DIR
    const char* sourceTree = ROOMTINT_UI_DIR;
#else
    const char* sourceTree = nullptr;
#endif
    return installedDirectories({"ui", "../ui", "../share/roomtint/ui"}, sourceTree);
}

std::string metaContent(const std::string& html, const std::string& name) {
    const std::string lower = lowered(html);
    std::size_t pos = 0;
    while ((pos = lower.find("<meta", pos)) != std::string::npos) {
        // `end` is found in the original text at the same index as in the lowered one; the tag
        // runs from '<' up to, but not including, '>'.
        const std::size_t end = html.find('>', pos);
        if (end == std::string::npos) {
            break;
        }
        const std::string tag = html.substr(pos, end - pos);
        // The value is compared exactly, so name="Width" does not match "width".
        if (attributeOf(tag, "name") == name) {
            return attributeOf(tag, "content");
        }
        // Scanning goes on after this tag, so the first matching meta decides.
        pos = end;
    }
    return {};
}

bool loadUiPage(const std::vector<std::string>& directories, UiPage& page) {
    for (const std::string& directory : directories) {
        const std::string path = directory + "/" + kPageName;
        std::ifstream in(path, std::ios::binary);
        // A directory without a readable main.html is skipped; the first one that has the file
        // decides, even if its sizes are bad.
        if (!in) {
            continue;
        }
        // Longer pages are cut, so meta elements past the first kLargestPage bytes are not seen.
        std::string html(kLargestPage, '\0');
        in.read(html.data(), static_cast<std::streamsize>(html.size()));
        html.resize(static_cast<std::size_t>(in.gcount()));
        const int width = sideOf(metaContent(html, "width"));
        const int height = sideOf(metaContent(html, "height"));
        if (width == 0 || height == 0) {
            printLine(stderr,
                      "roomtint: " + path + " does not declare its width and height" + "\n");
            return false;
        }
        std::error_code error;
        // If the canonical form fails, the directory is kept as given.
        const std::filesystem::path tidy = std::filesystem::weakly_canonical(directory, error);
        page = UiPage{error ? directory : tidy.string(), width, height};
        return true;
    }
    printLine(stderr, "roomtint: cannot find the user interface (ui/main.html)\n");
    return false;
}
