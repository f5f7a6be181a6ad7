/*
 * Answers the editor's surface commands: each method parses its XML argument, makes the shared
 * Cache hold the photo it names, asks the SurfaceFinder, and writes the finder's answer back as
 * XML. Before each command except liveWirePath, usePhoto decodes the photo again only when its
 * Placement (path, file size, modification time, rectangle, turn) differs from the cached one.
 * Points pass through two mappings: toPhoto takes raster points into pixels of the full upright
 * photo before the finder sees them, and toRaster takes the finder's results back. liveWire hands
 * the finder a start point; liveWirePath reads no photo attributes and works on whatever photo the
 * cache last held.
 */
#include "host/app/SuggestionSession.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "common/NumberText.h"
#include "common/XMLObject.h"
#include "common/XmlText.h"
#include "creation/SurfaceFinder.h"
#include "host/app/UprightPhoto.h"

namespace {

// The rectangle of the raster a photo is fitted into.
struct Placement {
    // Everything that decides whether the cached photo can be reused; the defaulted comparison
    // below compares every field.
    std::string path;
    // Stays -1 (and modified 0) when stat fails.
    long long size = -1;
    long long modified = 0;
    // The photo's rectangle on the raster, in raster pixels.
    double x = 0.0, y = 0.0, w = 0.0, h = 0.0;
    // Set when "rotate" is present, so an explicit rotate="0" differs from no attribute (EXIF
    // orientation).
    bool hasTurn = false;
    int rotate = 0;

    // Any change of file size, modification time, rectangle or turn makes the placements unequal
    // and forces a new decode.
    bool operator==(const Placement&) const = default;
};

// Only the reason is escaped; every caller passes a literal element name.
std::string errorReply(const char* element, const std::string& why) {
    return std::string("<") + element + " error=\"" + escapeXmlText(why) + "\" />";
}

// A missing attribute gives 0 and clears ok; a non-finite value clears ok but is still returned.
// ok is only ever cleared, so several reads can share one flag and be checked once.
double number(const XMLObject& xml, const char* name, bool& ok) {
    const std::string text = xml.getAttribute(name);
    if (text.empty()) {
        ok = false;
        return 0.0;
    }
    const double value = readStandardDecimal(text);
    if (!std::isfinite(value)) {
        ok = false;
    }
    return value;
}

void appendPoint(std::string& out, PhotoPoint p) {
    char buffer[96];
    // Two decimals, as the header promises for every answer.
    std::snprintf(buffer, sizeof buffer, "<point x=\"%.2f\" y=\"%.2f\" />", p.x, p.y);
    out += buffer;
}

}  // namespace

// fullWidth and fullHeight are the upright photo's full size, not the smaller decoded picture's
// size.
struct SuggestionSession::Cache {
    Placement placement;
    SurfaceFinder finder;
    bool ready = false;
    int fullWidth = 0;
    int fullHeight = 0;

    // Raster to full photo. Example: placement x 100, w 400, fullWidth 4000: raster x 300 gives
    // (300 - 100) * 4000 / 400 = 2000. usePhoto requires w and h of at least 1, so the division
    // never sees zero.
    PhotoPoint toPhoto(PhotoPoint r) const {
        return {(r.x - placement.x) * fullWidth / placement.w,
                (r.y - placement.y) * fullHeight / placement.h};
    }
    // The inverse: photo x 2000 gives 100 + 2000 * 400 / 4000 = 300.
    PhotoPoint toRaster(PhotoPoint p) const {
        return {placement.x + p.x * placement.w / fullWidth,
                placement.y + p.y * placement.h / fullHeight};
    }
    PhotoPolygon toRaster(const PhotoPolygon& polygon) const {
        PhotoPolygon out;
        for (const PhotoPoint& p : polygon) {
            out.push_back(toRaster(p));
        }
        return out;
    }
};

// The cache exists from construction on, so every command can dereference it without a check.
SuggestionSession::SuggestionSession() : cache(std::make_unique<Cache>()) {}
SuggestionSession::~SuggestionSession() = default;

namespace {

// Reads the command's photo attributes and makes the cache hold that photo;
// false with the reason.
bool usePhoto(SuggestionSession::Cache& cache, const XMLObject& xml, std::string& why) {
    Placement placement;
    placement.path = xml.getAttribute("image");
    bool ok = true;
    placement.x = number(xml, "x", ok);
    placement.y = number(xml, "y", ok);
    placement.w = number(xml, "w", ok);
    placement.h = number(xml, "h", ok);
    // The negated comparisons also reject a NaN size; a rectangle narrower than one raster pixel
    // is refused.
    if (placement.path.empty() || !ok || !(placement.w >= 1.0) || !(placement.h >= 1.0)) {
        why = "needs image, x, y, w and h";
        return false;
    }
    if (!xml.getAttribute("rotate").empty()) {
        placement.hasTurn = true;
        placement.rotate = readLeadingInt(xml.getAttribute("rotate"));
    }
    // A failed stat leaves size -1 and modified 0; the read below then reports why the file is
    // unusable.
    struct stat info {};
    if (stat(placement.path.c_str(), &info) == 0) {
        placement.size = info.st_size;
        // Whole nanoseconds, so a rewrite within the same second still counts as a change.
        placement.modified = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL +
                             info.st_mtim.tv_nsec;
    }
    if (cache.ready && cache.placement == placement) {
        return true;
    }
    // Cleared before decoding, so a failed decode leaves no earlier photo marked ready for
    // liveWirePath or the next comparison.
    cache.ready = false;
    UprightPhoto photo;
    PhotoTurn turn;
    // An explicit rotate replaces the EXIF orientation.
    turn.fromExif = !placement.hasTurn;
    turn.degrees = placement.rotate;
    // Decoded shrunk so its longer side is at most kWorkSide; the full upright size comes back
    // separately.
    if (!readUprightPhoto(placement.path, SurfaceFinder::kWorkSide, turn, photo, why)) {
        return false;
    }
    cache.fullWidth = static_cast<int>(photo.fullWidth);
    cache.fullHeight = static_cast<int>(photo.fullHeight);
    // The finder gets the reduced pixels together with the full size, so its points are in
    // full-photo pixels, the space toPhoto and toRaster use.
    cache.finder.setPhoto(photo.picture->getData(), static_cast<int>(photo.picture->getWidth()),
                          static_cast<int>(photo.picture->getHeight()), cache.fullWidth,
                          cache.fullHeight);
    cache.placement = placement;
    cache.ready = true;
    return true;
}

}  // namespace

std::string SuggestionSession::suggest(const std::string& arg,
                                       const std::function<void(double)>& progress) {
    XMLObject xml;
    std::string why;
    if (!xml.loadFromBuffer(arg.c_str()) || xml.getName() != "suggest") {
        return errorReply("suggestion", "not a suggest request");
    }
    if (!usePhoto(*cache, xml, why)) {
        return errorReply("suggestion", why);
    }
    Suggestion suggestion;
    std::vector<PhotoPoint> points;
    // Only "at" children count; other children are ignored.
    for (unsigned i = 0; i < xml.getChildCount(); ++i) {
        const XMLObject* child = xml.getChild(i);
        if (child->getName() != "at") {
            continue;
        }
        bool ok = true;
        const PhotoPoint r{number(*child, "x", ok), number(*child, "y", ok)};
        // A point without numbers lies nowhere: its entry is null.
        points.push_back(ok ? cache->toPhoto(r) : PhotoPoint{-1.0, -1.0});
    }
    // Without points the whole photo is searched and progress is reported; with points only those
    // places are examined, without progress.
    if (points.empty()) {
        suggestion = cache->finder.findSurfaces(progress);
    } else {
        suggestion = cache->finder.surfacesAt(points);
    }
    // In raster pixels: the raster's size, and every point mapped onto it.
    suggestion.width = 800;
    suggestion.height = 600;
    for (std::size_t i = 0; i < suggestion.surfaces.size(); ++i) {
        auto& surface = suggestion.surfaces[i];
        // Null entries stay in place unconverted, so each entry keeps its index in the list.
        if (!surface) {
            continue;
        }
        surface->outline = cache->toRaster(surface->outline);
        if (surface->quad) {
            for (PhotoPoint& p : *surface->quad) {
                p = cache->toRaster(p);
            }
        }
        if (surface->at) {
            surface->at = cache->toRaster(*surface->at);
        }
    }
    for (PhotoPolygon& keep : suggestion.keepAreas) {
        keep = cache->toRaster(keep);
    }
    // The JSON is escaped so it can stand as the element's text.
    return "<suggestion>" + escapeXmlText(suggestionJson(suggestion)) + "</suggestion>";
}

std::string SuggestionSession::fitQuad(const std::string& arg) {
    XMLObject xml;
    std::string why;
    if (!xml.loadFromBuffer(arg.c_str()) || xml.getName() != "fitQuad") {
        return errorReply("quad", "not a fitQuad request");
    }
    if (!usePhoto(*cache, xml, why)) {
        return errorReply("quad", why);
    }
    // A missing kind counts as "other".
    const std::optional<SurfaceKind> kind =
        surfaceKindNamed(xml.getAttribute("kind").empty() ? "other" : xml.getAttribute("kind"));
    if (!kind) {
        return errorReply("quad", "kind must be wall, floor, ceiling or other");
    }
    PhotoPolygon outline;
    for (unsigned i = 0; i < xml.getChildCount(); ++i) {
        const XMLObject* child = xml.getChild(i);
        bool ok = true;
        // Read for every child, but only "point" children with both numbers join the outline; the
        // rest are dropped silently.
        const PhotoPoint r{number(*child, "x", ok), number(*child, "y", ok)};
        if (child->getName() == "point" && ok) {
            outline.push_back(cache->toPhoto(r));
        }
    }
    if (outline.size() < 3) {
        return errorReply("quad", "the outline needs three points");
    }
    const std::optional<PhotoQuad> quad = cache->finder.fitQuad(outline, *kind);
    if (!quad) {
        return errorReply("quad", "no perspective found in the photo");
    }
    std::string out = "<quad>";
    for (const PhotoPoint& p : *quad) {
        appendPoint(out, cache->toRaster(p));
    }
    return out + "</quad>";
}

std::string SuggestionSession::keepFromBox(const std::string& arg) {
    XMLObject xml;
    std::string why;
    if (!xml.loadFromBuffer(arg.c_str()) || xml.getName() != "keepFromBox") {
        return errorReply("outline", "not a keepFromBox request");
    }
    if (!usePhoto(*cache, xml, why)) {
        return errorReply("outline", why);
    }
    bool ok = true;
    // The box's first corner (bx, by).
    const PhotoPoint a = cache->toPhoto({number(xml, "bx", ok), number(xml, "by", ok)});
    // The opposite corner (bx + bw, by + bh); a missing bx or by has already cleared ok above.
    // Example: bx 100, bw -50 gives 50, and the min and fabs below turn it into a box from 50 to
    // 100, so negative sizes work.
    const PhotoPoint b = cache->toPhoto({xml.getAttribute("bx").empty()
                                             ? 0.0
                                             : number(xml, "bx", ok) + number(xml, "bw", ok),
                                         xml.getAttribute("by").empty()
                                             ? 0.0
                                             : number(xml, "by", ok) + number(xml, "bh", ok)});
    if (!ok) {
        return errorReply("outline", "needs bx, by, bw and bh");
    }
    const PhotoPolygon outline = cache->finder.outlineInBox(
        std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y));
    if (outline.size() < 3) {
        return errorReply("outline", "nothing stands out in the box");
    }
    std::string out = "<outline>";
    for (const PhotoPoint& p : outline) {
        appendPoint(out, cache->toRaster(p));
    }
    return out + "</outline>";
}

std::string SuggestionSession::liveWire(const std::string& arg) {
    XMLObject xml;
    std::string why;
    if (!xml.loadFromBuffer(arg.c_str()) || xml.getName() != "liveWire") {
        return errorReply("liveWire", "not a liveWire request");
    }
    if (!usePhoto(*cache, xml, why)) {
        return errorReply("liveWire", why);
    }
    bool ok = true;
    const PhotoPoint from = cache->toPhoto({number(xml, "fromX", ok), number(xml, "fromY", ok)});
    // A start point the finder refuses gets the same reply as missing coordinates.
    if (!ok || !cache->finder.prepareEdgePath(from)) {
        return errorReply("liveWire", "needs fromX and fromY");
    }
    return "<ACK/>";
}

std::string SuggestionSession::liveWirePath(const std::string& arg) {
    XMLObject xml;
    if (!xml.loadFromBuffer(arg.c_str()) || xml.getName() != "liveWirePath") {
        return errorReply("path", "not a liveWirePath request");
    }
    // No usePhoto here: the path is found on the photo the cache holds now.
    if (!cache->ready) {
        return errorReply("path", "nothing is prepared");
    }
    bool ok = true;
    const PhotoPoint to = cache->toPhoto({number(xml, "x", ok), number(xml, "y", ok)});
    if (!ok) {
        return errorReply("path", "needs x and y");
    }
    // Simplified only for exactly "true".
    const std::optional<PhotoPolygon> path =
        cache->finder.edgePathTo(to, xml.getAttribute("simplify") == "true");
    if (!path) {
        return errorReply("path", "nothing is prepared");
    }
    std::string out = "<path>";
    for (const PhotoPoint& p : *path) {
        appendPoint(out, cache->toRaster(p));
    }
    return out + "</path>";
}
