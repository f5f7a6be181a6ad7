#pragma once

#include <functional>
#include <memory>
#include <string>

class SurfaceFinder;

// The surface finder behind the editor's commands ("crea suggest",
// "crea fitQuad", "crea keepFromBox", "crea liveWire", "crea liveWirePath"):
// each command's argument names the photo by its path and the rectangle
// x, y, w, h of the 800 x 600 raster it is fitted into (attributes image, x,
// y, w, h; an optional "rotate" turns the stored pixels clockwise by quarter
// turns as the editor does, otherwise the photo's EXIF orientation turns
// it). The analysed photo is kept for the next command while its path, file
// size, modification time, rectangle and turn stay the same. Every answer is
// an XML text whose coordinates are raster pixels with at most two decimals.
class SuggestionSession {
public:
    SuggestionSession();
    ~SuggestionSession();
    SuggestionSession(const SuggestionSession&) = delete;
    SuggestionSession& operator=(const SuggestionSession&) = delete;

    // <suggestion>JSON</suggestion> (the JSON XML-escaped) or
    // <suggestion error="..." />; progress gets 0 to 1.
    std::string suggest(const std::string& arg, const std::function<void(double)>& progress);
    // <quad><point x y/> x 4</quad> or <quad error="..." />.
    std::string fitQuad(const std::string& arg);
    // <outline><point x y/>...</outline> or <outline error="..." />.
    std::string keepFromBox(const std::string& arg);
    // <ACK/>, or <liveWire error="..." />.
    std::string liveWire(const std::string& arg);
    // <path><point x y/>...</path> or <path error="..." />.
    std::string liveWirePath(const std::string& arg);

    // The analysed photo and where it lies on the raster.
    struct Cache;

private:
    std::unique_ptr<Cache> cache;
};
