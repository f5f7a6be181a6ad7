#pragma once

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "host/TestFiles.h"
#include "common/Image.h"
#include "common/ImageCodec.h"

// Helpers of the tests that run the program as a process on rooms and sample
// sets they write themselves.
namespace hosttest {

struct ProcessOutcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs `command` with /bin/sh, its output kept in files under `base`.
inline ProcessOutcome runShell(const std::string& base, const std::string& command) {
    const std::string out = base + "/shell.out";
    const std::string err = base + "/shell.err";
    const int status = std::system(
        ("(" + command + ") >" + shellQuoted(out) + " 2>" + shellQuoted(err) + " </dev/null")
            .c_str());
    ProcessOutcome outcome;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = readFile(out);
    outcome.err = readFile(err);
    return outcome;
}

// A photo whose colour changes across it (JPEG-friendly, nothing flat).
inline Image gradientPhoto(unsigned width, unsigned height) {
    Image image(width, height, 3, false);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            uint8_t* pixel = image.getData() + (std::size_t{y} * width + x) * 3;
            pixel[0] = static_cast<uint8_t>(60 + x * 100 / width);
            pixel[1] = static_cast<uint8_t>(90 + y * 100 / height);
            pixel[2] = 150;
        }
    }
    return image;
}

// Writes a JPEG (quality 95) or, for a name ending in ".png", a PNG.
inline bool writeImage(const std::string& path, const Image& image) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool png = path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0;
    const int written = png ? writePng(image, file, 60) : writeJpeg(image, file, 95);
    return std::fclose(file) == 0 && written == 1;
}

inline std::unique_ptr<Image> readImage(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return nullptr;
    }
    const bool png = path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0;
    std::unique_ptr<Image> image = png ? readPng(file) : readJpeg(file);
    std::fclose(file);
    return image;
}

// A closed four-point curve element of the rectangle.
inline std::string rectangleCurve(int x0, int y0, int x1, int y1,
                                  const std::string& attributes = "") {
    const auto point = [](int x, int y) {
        return "<point x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" />";
    };
    return "<curve" + attributes + ">" + point(x0, y0) + point(x1, y0) + point(x1, y1) +
           point(x0, y1) + "</curve>";
}

// A sample room as a sample set holds it, in `directory`/rooms/`name`: a
// 160 x 120 photo, the create request of two surfaces (the left half of the
// raster textured, the right half paint-only), data.xml of `category` and,
// with `preset`, a preset simulation that paints (100, 300) blue.
inline bool writeSampleRoom(const std::string& directory, const std::string& name,
                            const std::string& category, bool preset) {
    const std::string room = directory + "/rooms/" + name;
    std::error_code error;
    std::filesystem::create_directories(room, error);
    if (error || !writeImage(room + "/photo.jpg", gradientPhoto(160, 120))) {
        return false;
    }
    writeFile(room + "/request.xml",
              "<create-request name=\"" + name +
                  "\" image=\"photo.jpg\" width=\"800\" height=\"600\" thumbWidth=\"120\" "
                  "thumbHeight=\"90\" rotate=\"0\"><curves><inclusion-curves>" +
                  rectangleCurve(20, 20, 380, 580) +
                  rectangleCurve(420, 20, 780, 580, " paint=\"true\"") +
                  "</inclusion-curves><exclusion-curves></exclusion-curves><mat-curves>" +
                  rectangleCurve(20, 20, 380, 580) +
                  "<curve /></mat-curves></curves></create-request>\n");
    writeFile(room + "/data.xml", "<data category=\"" + category + "\" />\n");
    if (preset) {
        writeFile(room + "/history.xml",
                  "<?xml version=\"1.0\" ?>\n<simu room=\"" + name +
                      "\" history=\"1\" >\n\t<click x=\"100\" y=\"300\" surface=\"0\" "
                      "material=\"255\" repeat-u=\"yes\" click-u=\"0.000000\" repeat-v=\"yes\" "
                      "click-v=\"0.000000\" angle=\"0.000000\" />\n</simu>");
        std::filesystem::copy_file(room + "/photo.jpg", room + "/history.jpg", error);
    }
    return !error;
}

// A private directory under the system's temporary directory, removed at the end.
class TemporaryTree {
public:
    TemporaryTree() {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/jh-test-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            path = std::filesystem::canonical(pattern).string();
        }
    }
    ~TemporaryTree() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TemporaryTree(const TemporaryTree&) = delete;
    TemporaryTree& operator=(const TemporaryTree&) = delete;

    std::string path;
};

}  // namespace hosttest
