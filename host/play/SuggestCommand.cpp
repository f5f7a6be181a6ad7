/*
 * Finds the room surfaces of a photo for `roomtint suggest`: the photo is read upright, handed to
 * SurfaceFinder, and searched either as a whole or at the --at points. The resulting Suggestion is
 * then either written out as JSON, on standard output or to a file, or, with --build, turned into
 * the editor's create request. That request is sent to an engine started in a scratch directory,
 * and the room counts as built once its room.jpg exists. parseSuggestOptions must fill the options
 * before suggestSurfaces uses them.
 */
#include "host/play/SuggestCommand.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "common/Files.h"
#include "common/ImageCodec.h"
#include "common/Message.h"
#include "common/PathName.h"
#include "common/XmlText.h"
#include "creation/SurfaceFinder.h"
#include "host/app/EngineSession.h"
#include "host/app/SafeFile.h"
#include "host/app/UprightPhoto.h"

// The two forms mirror the rule parseSuggestOptions keeps: --build takes neither --at nor -o.
const char* const kSuggestUsage =
    "usage: roomtint [-C DIR] suggest PHOTO [--at X,Y]... [-o OUT.json]\n"
    "       roomtint [-C DIR] suggest PHOTO --build NAME\n";

namespace {

// The photo is decoded with at least this many pixels on its long side:
// the finder's worked size, or the room's picture when it is built.
constexpr unsigned kFindSide = SurfaceFinder::kWorkSide;
constexpr unsigned kBuildSide = 1600;
// The room raster and thumbnail of a built room, as the editor makes it.
constexpr int kRasterWidth = 800;
constexpr int kRasterHeight = 600;

// The whole text must be one finite number: "12.5" passes, while "12.5px", " 12", "+12" and "inf"
// fail, and so does "1e999", which is out of range.
bool parseNumber(const std::string& text, double& value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

// Maps a point in photo pixels onto the raster: it is scaled by w/photoWidth and h/photoHeight,
// then shifted by x and y. The sizes default to 1 so that a default place divides by no zero.
struct RasterPlace {
    double x = 0.0, y = 0.0, w = 0.0, h = 0.0;
    double photoWidth = 1.0, photoHeight = 1.0;

    PhotoPoint toRaster(PhotoPoint p) const {
        return {x + p.x * w / photoWidth, y + p.y * h / photoHeight};
    }
};

// Where the room builder puts a photo on the raster: scaled with its aspect
// kept (single-precision ratios, sizes rounded half up), centred with
// truncated offsets.
RasterPlace placeOnRaster(unsigned width, unsigned height) {
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float W = kRasterWidth, H = kRasterHeight;
    // When the raster is at least as wide for its height as the photo, the height limits the
    // scale; otherwise the width does.
    const float s = W / H >= w / h ? H / h : W / w;
    RasterPlace place;
    // For a 3000×4000 photo, s = 600/4000 = 0.15, giving w = floor(450.5) = 450, h = 600, x =
    // trunc(400 - 225) = 175 and y = 0; min keeps rounding from going past the raster.
    place.w = std::min(std::floor(w * s + 0.5f), W);
    place.h = std::min(std::floor(h * s + 0.5f), H);
    place.x = std::trunc(W * 0.5f - static_cast<float>(place.w) * 0.5f);
    place.y = std::trunc(H * 0.5f - static_cast<float>(place.h) * 0.5f);
    place.photoWidth = width;
    place.photoHeight = height;
    return place;
}

// Points are written in raster coordinates with two decimals; an empty polygon still writes an
// empty <curve> element.
void appendCurve(std::string& xml, const PhotoPolygon& points, const RasterPlace& place,
                 const std::string& attributes) {
    xml += "<curve" + attributes + ">";
    char buffer[96];
    for (const PhotoPoint& p : points) {
        const PhotoPoint r = place.toRaster(p);
        std::snprintf(buffer, sizeof buffer, "<point x=\"%.2f\" y=\"%.2f\" />", r.x, r.y);
        xml += buffer;
    }
    xml += "</curve>";
}

// The create request of the editor for the proposed surfaces.
std::string createRequestOf(const Suggestion& suggestion, const std::string& name,
                            const std::string& image, const RasterPlace& place) {
    // Each present surface adds exactly one inclusion curve and one mat curve, so the two lists
    // stay in step, position for position.
    std::string inclusion, exclusion, mats;
    int walls = 0;
    for (const auto& surface : suggestion.surfaces) {
        // Empty entries are skipped and take no wall number.
        if (!surface) {
            continue;
        }
        // Walls are numbered 1, 2, … in the order they appear; the floor and the ceiling carry no
        // number.
        std::string label = surface->kind == SurfaceKind::kFloor     ? "Floor"
                            : surface->kind == SurfaceKind::kCeiling ? "Ceiling"
                                                                     : "Wall " + std::to_string(++walls);
        std::string attributes = " label=\"" + label + "\"";
        // A surface without a quad is marked paint="true" and gets an empty mat curve.
        if (!surface->quad) {
            attributes += " paint=\"true\"";
        }
        appendCurve(inclusion, surface->outline, place, attributes);
        appendCurve(mats,
                    surface->quad ? PhotoPolygon(surface->quad->begin(), surface->quad->end())
                                  : PhotoPolygon{},
                    place, "");
    }
    for (const PhotoPolygon& keep : suggestion.keepAreas) {
        appendCurve(exclusion, keep, place, "");
    }
    // Both values are escaped because they are placed inside quoted attributes.
    std::string escapedName, escapedImage;
    appendEscapedXmlText(escapedName, name);
    appendEscapedXmlText(escapedImage, image);
    // The width and height written here equal kRasterWidth and kRasterHeight.
    return "<create-request name=\"" + escapedName + "\" image=\"" + escapedImage +
           "\" width=\"800\" height=\"600\" thumbWidth=\"120\" thumbHeight=\"90\" rotate=\"0\">"
           "<curves><inclusion-curves>" +
           inclusion + "</inclusion-curves><exclusion-curves>" + exclusion +
           "</exclusion-curves><mat-curves>" + mats + "</mat-curves></curves></create-request>";
}

int buildRoom(const SuggestOptions& options, const Suggestion& suggestion,
              const UprightPhoto& photo) {
    // The scratch directory holds the written photo and is also where the engine is started.
    const ScratchDirectory scratch;
    if (scratch.path().empty()) {
        return 1;
    }
    // The room's picture: the upright photo as a JPEG, so that any photo
    // (PNG, HEIC, a turned JPEG) builds with rotate="0".
    const std::string image = scratch.path() + "/photo.jpg";
    {
        FileHolder file = openFile(image, "wb");
        if (!file || writeJpeg(*photo.picture, file.get(), 95) != 1 || !closeWritten(file)) {
            printLine(stderr, "roomtint: suggest: cannot write " + image + "\n");
            return 1;
        }
    }
    // Only surfaces actually found are counted; with none, nothing is sent to the engine.
    std::size_t surfaces = 0;
    for (const auto& surface : suggestion.surfaces) {
        surfaces += surface.has_value();
    }
    if (surfaces == 0) {
        printLine(stderr, "roomtint: suggest: no surface found in " + options.photo +
                              ": room " + options.build + " not built\n");
        return 1;
    }
    EngineSession session;
    if (!session.start(scratch.path())) {
        return 1;
    }
    // The full photo size is used, the same one SurfaceFinder was given through setPhoto.
    const RasterPlace place = placeOnRaster(photo.fullWidth, photo.fullHeight);
    // The reply is not read: success is judged by whether room.jpg now exists in the room's data
    // directory.
    session.run("crea create", createRequestOf(suggestion, options.build, image, place),
                "MFCobjetCrea.msg");
    const std::string room = session.directories().data + "/" + options.build + "/room.jpg";
    if (!somethingAt(room)) {
        printLine(stderr, "roomtint: suggest: the room " + options.build + " was not built\n");
        return 1;
    }
    printLine(stderr, "roomtint: suggest: built the room " + options.build + " (" +
                          std::to_string(surfaces) + " surfaces)\n");
    return 0;
}

}  // namespace

bool parseSuggestOptions(const std::vector<std::string>& words, SuggestOptions& options,
                         std::string& why) {
    // An option with a value consumes the next word, and an empty value is refused; --at can
    // repeat and adds a point each time, while a repeated -o or --build keeps the last one. A lone
    // "-" counts as the PHOTO.
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        const bool takesValue = word == "--at" || word == "-o" || word == "--build";
        if (takesValue && (i + 1 >= words.size() || words[i + 1].empty())) {
            why = word + " needs a value";
            return false;
        }
        if (word == "--at") {
            // "120.5,80" gives the point (120.5, 80); "120" fails for lack of a comma.
            const std::string& value = words[++i];
            const std::size_t comma = value.find(',');
            double x = 0.0, y = 0.0;
            if (comma == std::string::npos || !parseNumber(value.substr(0, comma), x) ||
                !parseNumber(value.substr(comma + 1), y)) {
                why = "--at takes X,Y in photo pixels: " + value;
                return false;
            }
            options.points.emplace_back(x, y);
        } else if (word == "-o") {
            options.output = words[++i];
        } else if (word == "--build") {
            options.build = words[++i];
        } else if (word.size() > 1 && word[0] == '-') {
            why = "unknown option " + word;
            return false;
        } else if (options.photo.empty()) {
            options.photo = word;
        } else {
            why = "suggest takes one PHOTO";
            return false;
        }
    }
    // These checks run only after every word has been read, so option order does not matter.
    if (options.photo.empty()) {
        why = "suggest needs a PHOTO";
    } else if (!options.build.empty() && (!options.points.empty() || !options.output.empty())) {
        why = "--build takes neither --at nor -o";
    } else if (!options.build.empty() && !isPlainName(options.build)) {
        why = "not a room name: " + options.build;
    } else {
        return true;
    }
    return false;
}

int suggestSurfaces(const SuggestOptions& options) {
    UprightPhoto photo;
    std::string error;
    // A build decodes with kBuildSide on the long side; a plain search uses the finder's
    // kFindSide.
    if (!readUprightPhoto(options.photo, options.build.empty() ? kFindSide : kBuildSide, {},
                          photo, error)) {
        printLine(stderr, "roomtint: suggest: " + error + "\n");
        return 1;
    }
    SurfaceFinder finder;
    finder.setPhoto(photo.picture->getData(), static_cast<int>(photo.picture->getWidth()),
                    static_cast<int>(photo.picture->getHeight()),
                    static_cast<int>(photo.fullWidth), static_cast<int>(photo.fullHeight));
    Suggestion suggestion;
    // Without --at, the whole photo is searched; otherwise surfaces are sought at the given
    // points, in their order.
    if (options.points.empty()) {
        suggestion = finder.findSurfaces();
    } else {
        std::vector<PhotoPoint> points;
        for (const auto& [x, y] : options.points) {
            points.push_back({x, y});
        }
        suggestion = finder.surfacesAt(points);
    }
    // A build writes no JSON; its outcome is reported on standard error by buildRoom.
    if (!options.build.empty()) {
        return buildRoom(options, suggestion, photo);
    }
    const std::string json = suggestionJson(suggestion) + "\n";
    // On standard output, a failed flush turns the result into 1.
    if (options.output.empty()) {
        std::fwrite(json.data(), 1, json.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    return writeFileSafely(options.output, json) ? 0 : 1;
}
