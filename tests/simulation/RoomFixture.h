#pragma once

// Test helpers for the simulation engine: a temporary root holding the four
// session directories ("data", "simulations", "textures", "work") and small
// generated room data sets, saved simulations and textures written into it.
// Everything is generated on the fly through the project's own writers (PNG,
// JPEG, texture-coordinate maps); the root is removed by the destructor.
//
// Typical use:
//     RoomFixture fx;
//     fx.writeRoom("kitchen", 8, 6, {{{0, 0, 4, 6}}, {{4, 0, 4, 6}}});
//     Simu simu(fx.simuDir.c_str(), fx.dataDir.c_str(), fx.textureDir.c_str(),
//               fx.workDir.c_str());

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "common/FloatArray.h"
#include "common/Image.h"
#include "common/ImageCodec.h"
#include "common/UvMapFile.h"
#include "support/TempDir.h"

// A rectangle of pixels in the room raster (x right, y down), and the value
// its pixels get in a one-channel mask.
struct MaskRect {
    unsigned x = 0;
    unsigned y = 0;
    unsigned w = 0;
    unsigned h = 0;
    uint8_t value = 255;
};

class RoomFixture {
public:
    RoomFixture() {
        root = temp.string();
        dataDir = root + "/data";
        simuDir = root + "/simulations";
        textureDir = root + "/textures";
        workDir = root + "/work";
        for (const std::string* dir : {&dataDir, &simuDir, &textureDir, &workDir}) {
            std::filesystem::create_directory(*dir);
        }
    }
    RoomFixture(const RoomFixture&) = delete;
    RoomFixture& operator=(const RoomFixture&) = delete;

    std::string roomDir(const std::string& room) const { return dataDir + "/" + room; }
    // dataDir/room/relative.
    std::string roomPath(const std::string& room, const std::string& relative) const {
        return roomDir(room) + "/" + relative;
    }

    // ---- pictures ----
    // A w x h image of the given depth with every pixel set to pixel's bytes.
    static Image filled(unsigned w, unsigned h, std::initializer_list<uint8_t> pixel) {
        const std::vector<uint8_t> bytes(pixel);
        Image image(w, h, static_cast<unsigned>(bytes.size()), false);
        uint8_t* data = image.getData();
        for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
            for (std::size_t k = 0; k < bytes.size(); ++k) {
                data[i * bytes.size() + k] = bytes[k];
            }
        }
        return image;
    }
    // A one-channel w x h image, 0 except inside the rectangles (later ones win).
    static Image rectangles(unsigned w, unsigned h, const std::vector<MaskRect>& rects) {
        Image image(w, h, 1, false);
        for (const MaskRect& r : rects) {
            for (unsigned y = r.y; y < r.y + r.h && y < h; ++y) {
                for (unsigned x = r.x; x < r.x + r.w && x < w; ++x) {
                    image.getData()[std::size_t{y} * w + x] = r.value;
                }
            }
        }
        return image;
    }
    // Writes image as PNG (path ending in ".png", zlib level from quality) or
    // JPEG (any other path); parent directories are made.
    static void writeImage(const Image& image, const std::string& path, int quality = 100) {
        makeParent(path);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) {
            ADD_FAILURE() << "cannot create " << path;
            return;
        }
        const bool png = path.size() >= 4 && path.compare(path.size() - 4, 4, ".png") == 0;
        const int ok = png ? writePng(image, file, quality) : writeJpeg(image, file, quality);
        std::fclose(file);
        if (ok != 1) {
            ADD_FAILURE() << "cannot write " << path;
        }
    }
    static void writeText(const std::string& path, const std::string& text) {
        makeParent(path);
        std::ofstream out(path, std::ios::binary);
        out << text;
        if (!out) {
            ADD_FAILURE() << "cannot write " << path;
        }
    }

    // ---- room data set files ----
    // room.jpg, quality 100.
    void writePhoto(const std::string& room, unsigned w, unsigned h,
                    std::initializer_list<uint8_t> rgb = {200, 180, 160}) const {
        writeImage(filled(w, h, rgb), roomPath(room, "room.jpg"));
    }
    // mask/mask<i>.png from rectangles.
    void writeMask(const std::string& room, int i, unsigned w, unsigned h,
                   const std::vector<MaskRect>& rects) const {
        writeImage(rectangles(w, h, rects),
                   roomPath(room, "mask/mask" + std::to_string(i) + ".png"), 60);
    }
    // mask/exclude.png from rectangles.
    void writeExclude(const std::string& room, unsigned w, unsigned h,
                      const std::vector<MaskRect>& rects) const {
        writeImage(rectangles(w, h, rects), roomPath(room, "mask/exclude.png"), 60);
    }
    // shadowmap/shadowmap.png, two channels (direction, strength) everywhere.
    void writeShadowMap(const std::string& room, unsigned w, unsigned h, uint8_t direction = 0,
                        uint8_t strength = 64) const {
        writeImage(filled(w, h, {direction, strength}), roomPath(room, "shadowmap/shadowmap.png"),
                   60);
    }
    // The affine map of a surface: u = x / w, v = y / h where the mask is not
    // 0, (0, 0) elsewhere; the whole w x h raster, origin (0, 0).
    static FloatArray affineMap(unsigned w, unsigned h, const std::vector<MaskRect>& rects,
                                unsigned components = 2) {
        const Image mask = rectangles(w, h, rects);
        FloatArray map(0, 0, w, h, components);
        float* out = map.getData();
        for (unsigned y = 0; y < h; ++y) {
            for (unsigned x = 0; x < w; ++x) {
                const bool inside = mask.getData()[std::size_t{y} * w + x] != 0;
                for (unsigned c = 0; c < components; ++c) {
                    float value = 0.0f;
                    if (inside && c < 2) {
                        value = c == 0 ? static_cast<float>(x) / static_cast<float>(w)
                                       : static_cast<float>(y) / static_cast<float>(h);
                    }
                    out[(std::size_t{y} * w + x) * components + c] = value;
                }
            }
        }
        return map;
    }
    // uv/uv<i>.bin holding affineMap over the rectangles.
    void writeUvMap(const std::string& room, int i, unsigned w, unsigned h,
                    const std::vector<MaskRect>& rects, unsigned components = 2) const {
        const std::string path = roomPath(room, "uv/uv" + std::to_string(i) + ".bin");
        makeParent(path);
        if (!::writeUvMap(affineMap(w, h, rects, components), path.c_str())) {
            ADD_FAILURE() << "cannot write " << path;
        }
    }
    // groups.xml exactly as the creation engine writes it from the surface
    // group entries (surface numbers, -1 ending a group).
    void writeGroups(const std::string& room, const std::vector<int>& entries) const {
        std::string text = "<groups>\n";
        if (!entries.empty()) {
            text += "\t<group>\n";
        }
        for (std::size_t k = 0; k < entries.size(); ++k) {
            if (entries[k] >= 0) {
                text += "\t\t<surface num=\"" + std::to_string(entries[k]) + "\" />\n";
            } else if (k + 1 < entries.size()) {
                text += "\t</group>\n\t<group>\n";
            }
        }
        if (!entries.empty()) {
            text += "\t</group>\n";
        }
        text += "</groups>\n";
        writeText(roomPath(room, "groups.xml"), text);
    }
    // data.xml whose root carries "category" (no attribute when hasCategory is false).
    void writeDataXml(const std::string& room, const std::string& category,
                      bool hasCategory = true) const {
        std::string root = "<room";
        if (hasCategory) {
            root += " category=\"" + category + "\"";
        }
        writeText(roomPath(room, "data.xml"), "<?xml version=\"1.0\" ?>\r\n" + root + " />\r\n");
    }
    // A complete room: the w x h photo, one mask and uv map per entry of
    // surfaces (surface i = entry i; an empty entry still gets a blank mask),
    // an empty exclusion mask and a shadow map.
    void writeRoom(const std::string& room, unsigned w, unsigned h,
                   const std::vector<std::vector<MaskRect>>& surfaces) const {
        writePhoto(room, w, h);
        for (std::size_t i = 0; i < surfaces.size(); ++i) {
            writeMask(room, static_cast<int>(i), w, h, surfaces[i]);
            writeUvMap(room, static_cast<int>(i), w, h, surfaces[i]);
        }
        writeExclude(room, w, h, {});
        writeShadowMap(room, w, h);
    }

    // ---- saved simulations ----
    // simuDir/name.xml made on room (no clicks), name.jpg and name_thumb.jpg.
    void writeSimulation(const std::string& name, const std::string& room) const {
        writeText(simuDir + "/" + name + ".xml", "<?xml version=\"1.0\" ?>\r\n<simu room=\"" +
                                                     room + "\" history=\"0\" >\r\n</simu>");
        writeImage(filled(4, 3, {10, 20, 30}), simuDir + "/" + name + ".jpg");
        writeImage(filled(2, 2, {10, 20, 30}), simuDir + "/" + name + "_thumb.jpg");
    }

    // ---- textures ----
    // The directory of a texture base name: its first four and last two characters.
    static std::string textureSubdir(const std::string& base) {
        return base.size() <= 6 ? base : base.substr(0, 4) + base.substr(base.size() - 2);
    }
    // A texture picture (".png" or ".jpg" by extension) filled with one
    // colour, and its descriptor text (none when descriptor is empty).
    void writeTexture(const std::string& base, unsigned w, unsigned h,
                      std::initializer_list<uint8_t> pixel, const std::string& descriptor,
                      const std::string& extension = ".png") const {
        const std::string stem = textureDir + "/" + textureSubdir(base) + "/" + base;
        writeImage(filled(w, h, pixel), stem + extension);
        if (!descriptor.empty()) {
            writeText(stem + ".xml", descriptor);
        }
    }
    // A descriptor in the attribute form.
    static std::string attributeDescriptor(float dimX, float dimY, bool repeatU = true,
                                           bool repeatV = true) {
        return "<?xml version=\"1.0\" ?>\r\n<texture version=\"1.1\" dimX=\"" +
               std::to_string(dimX) + "\" dimY=\"" + std::to_string(dimY) + "\" repeatU=\"" +
               (repeatU ? "true" : "false") + "\" repeatV=\"" + (repeatV ? "true" : "false") +
               "\" />\r\n";
    }

    TempDir temp{"roomtint"};
    std::string root;
    std::string dataDir;
    std::string simuDir;
    std::string textureDir;
    std::string workDir;

private:
    static void makeParent(const std::string& path) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    }
};
