// `roomtint serve` stopped by SIGTERM while it rebuilds a room: the build is
// cancelled and the old room stays as it was, with its simulations and
// nothing left beside it (or, had the build ended first, the new room whole).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/Image.h"
#include "host/HostProcess.h"
#include "host/TestFiles.h"
#include "host/browser/ServeFixture.h"

namespace {

using servetest::ServeTest;
namespace fs = std::filesystem;
using hosttest::readFile;
using hosttest::shellQuoted;
using hosttest::jsonString;
using hosttest::writeFile;

// The request of the room "kitchen" from photo, with eight surfaces (a build
// long enough to be stopped half way).
std::string kitchenRequest(const std::string& photo) {
    std::string curves;
    for (int i = 0; i < 8; ++i) {
        curves += hosttest::rectangleCurve(20 + 95 * i, 20, 105 + 95 * i, 580);
    }
    return "<create-request name=\"kitchen\" image=\"" + photo +
           "\" width=\"1000\" height=\"750\" thumbWidth=\"120\" thumbHeight=\"90\" "
           "rotate=\"0\"><curves><inclusion-curves>" +
           curves + "</inclusion-curves><exclusion-curves></exclusion-curves><mat-curves>" +
           curves + "</mat-curves></curves></create-request>";
}

// A digest of the file's content (FNV-1a), read a piece at a time: the
// process that starts the program keeps no large buffers, whose pages its
// child would count as its own.
std::uint64_t digestOf(const std::string& path) {
    std::uint64_t digest = 14695981039346656037ull;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> piece(1 << 16);
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            digest = (digest ^ static_cast<unsigned char>(piece[static_cast<std::size_t>(i)])) *
                     1099511628211ull;
        }
    }
    return digest;
}

// Every file of the room by its path in it, with the digest of its content.
std::map<std::string, std::uint64_t> filesOf(const std::string& directory) {
    std::map<std::string, std::uint64_t> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        if (!it->is_directory(error)) {
            files[fs::relative(it->path(), directory).string()] = digestOf(it->path().string());
        }
    }
    return files;
}

TEST_F(ServeTest, ASignalDuringARebuildKeepsTheOldRoom) {
    const std::string photo = base + "/photo.jpg";
    ASSERT_TRUE(hosttest::writeImage(photo, hosttest::gradientPhoto(1000, 750)));
    writeFile(base + "/build.json", "{\"name\": \"crea create\", \"arg\": " +
                                        jsonString(kitchenRequest(photo)) + "}\n");
    ASSERT_EQ(std::system(("cd " + shellQuoted(root) + " && TMPDIR=" + shellQuoted(temporary) +
                           " " + shellQuoted(ROOMTINT_BINARY) + " -C . play " +
                           shellQuoted(base + "/build.json") + " >/dev/null 2>&1")
                              .c_str()),
              0);
    fs::create_directories(root + "/simulations");
    writeFile(root + "/simulations/mine.xml", "<simu room=\"kitchen\" />");
    const auto old = filesOf(root + "/data/kitchen");
    ASSERT_TRUE(old.contains("curves.xml"));

    serve();
    const httplib::Result started =
        client()->Post("/command", withToken(), readFile(base + "/build.json"), "application/json");
    ASSERT_TRUE(started);
    ASSERT_EQ(started->status, 200) << started->body;
    EXPECT_NE(started->body.find("crea progress"), std::string::npos) << started->body;
    const httplib::Result polled =
        client()->Post("/command", withToken(), R"({"name": "crea progress"})", "application/json");
    ASSERT_TRUE(polled);
    if (polled->body.find("<progress>") != std::string::npos) {
        // Half way, the old room is there whole, with its simulations.
        EXPECT_TRUE(filesOf(root + "/data/kitchen") == old);
        EXPECT_TRUE(fs::exists(root + "/simulations/mine.xml"));
    }
    int status = 0;
    long peak = 0;
    end(status, peak);
    EXPECT_EQ(status, 0) << readFile(base + "/err");

    // A build that ended before the signal replaced the room whole.
    const std::string log = readFile(base + "/err");
    if (log.find("Request::create - Error - Cancelled\n") != std::string::npos) {
        EXPECT_TRUE(filesOf(root + "/data/kitchen") == old);
        EXPECT_TRUE(fs::exists(root + "/simulations/mine.xml"));
    } else {
        EXPECT_EQ(filesOf(root + "/data/kitchen").size(), old.size()) << log;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(root + "/data")) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".roomtint-staged-"))
            << entry.path();
    }
}

}  // namespace
