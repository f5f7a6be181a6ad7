#include "common/Files.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/Message.h"
#include "common/PathName.h"

FileHolder openFile(const std::string& path, const char* mode) {
    return FileHolder(std::fopen(path.c_str(), mode));
}

bool closeWritten(FileHolder& file) {
    if (!file) {
        return false;
    }
    const bool written = std::ferror(file.get()) == 0;
    return std::fclose(file.release()) == 0 && written;
}

bool readWholeFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    FileHolder file = openFile(path, "rb");
    if (!file) {
        return false;
    }
    char buffer[1 << 16];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        bytes.append(buffer, count);
    }
    if (std::ferror(file.get()) != 0) {
        bytes.clear();
        return false;
    }
    return true;
}

bool copyContent(std::FILE* from, std::FILE* to) {
    std::vector<char> buffer(1 << 16);
    std::size_t count = 0;
    while ((count = std::fread(buffer.data(), 1, buffer.size(), from)) > 0) {
        if (std::fwrite(buffer.data(), 1, count, to) != count) {
            return false;
        }
    }
    return std::ferror(from) == 0;
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

bool copyToFile(std::FILE* source, const std::string& sourcePath, const std::string& destination) {
    if (sameFile(sourcePath, destination)) {
        return true;
    }
    FileHolder target = openFile(destination, "wb");
    if (!target) {
        return false;
    }
    const bool copied = copyContent(source, target.get());
    return closeWritten(target) && copied;
}

bool moveWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // File systems without the no-replace flag: check, then rename.
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(to, error)) || error) {
        return false;
    }
    std::filesystem::rename(from, to, error);
    return !error;
}

bool deleteFile(const std::string& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
    bool deleted = false;
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
        deleted = std::filesystem::remove(path, error) && !error;
    }
    if (!deleted) {
        printLine(stderr, "error deleting file: " + path + "\n");
    }
    return deleted;
}

std::vector<std::string> listDirectory(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator entry(dir, error);
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        names.push_back(entry->path().filename().string());
    }
    return names;
}

void listBaseNames(const std::string& dir, const std::string& extension,
                   std::vector<std::string>& names) {
    const std::string suffix = extension.empty() ? "" : "." + extension;
    std::error_code error;
    std::filesystem::directory_iterator entry(dir, error);
    if (error) {
        return;
    }
    if (suffix.empty()) {
        // A listing by "*" also yields "." and "..", which name nothing.
        names.emplace_back();
        names.emplace_back();
    }
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        const std::string fileName = entry->path().filename().string();
        if (fileName.size() >= suffix.size() &&
            fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) == 0) {
            names.push_back(baseNameOf(fileName));
        }
    }
}
