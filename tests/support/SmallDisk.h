#pragma once

// A directory on a file system that fills up: a tmpfs of a few kilobytes
// mounted over a fresh temporary directory (which needs root; elsewhere the
// test that asks for it is skipped with a message), unmounted when the object
// goes. Whatever is written there past its size fails with ENOSPC.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstddef>
#include <cstdio>
#include <string>

#include "support/TempDir.h"

class SmallDisk {
public:
    explicit SmallDisk(std::size_t bytes) {
        const std::string options = "size=" + std::to_string(bytes);
        mounted = ::mount("tmpfs", temp.string().c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted) {
            ::umount2(temp.string().c_str(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Fills the disk with files of one page (4096 bytes), then removes as
    // many as make `bytes` free again.
    void fillLeaving(std::size_t bytes) {
        int pages = 0;
        for (;; ++pages) {
            const std::string page = temp / ("fill-" + std::to_string(pages));
            std::FILE* file = std::fopen(page.c_str(), "wb");
            const bool whole = file != nullptr && std::fwrite(std::string(4096, 'f').data(), 1, 4096, file) == 4096;
            const bool closed = file != nullptr && std::fclose(file) == 0;
            if (!whole || !closed) {
                std::remove(page.c_str());
                break;
            }
        }
        for (int i = 0; i < pages && static_cast<std::size_t>(i) * 4096 < bytes; ++i) {
            std::remove((temp / ("fill-" + std::to_string(i))).c_str());
        }
    }

    // False where no tmpfs could be mounted (not root, or no mount namespace).
    bool available() const { return mounted; }
    std::string string() const { return temp.string(); }
    std::string operator/(const std::string& relative) const { return temp / relative; }

private:
    TempDir temp{"roomtint-small-disk"};
    bool mounted = false;
};

// Skips the test where no small disk can be had.
#define SKIP_WITHOUT_SMALL_DISK(disk)                                                      \
    if (!(disk).available()) {                                                             \
        GTEST_SKIP() << "needs a small tmpfs (mount -t tmpfs as root) to fill the disk"; \
    }
