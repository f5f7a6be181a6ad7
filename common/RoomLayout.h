#pragma once

#include <string>

// The files of a room data set, the one definition of their names: the
// creation engine writes them and the simulation engine reads them. A room
// lives in <data directory>/<room name>/; the names below are relative to it.
// Masks and the shadow map are written with the extension the host gives the
// creation engine ("png" in this system), which the reader expects.
namespace room_layout {

inline constexpr const char* kPicture = "room.jpg";           // the photo, room sized
inline constexpr const char* kThumbnail = "thumb.jpg";        // the room's thumbnail
inline constexpr const char* kGroups = "groups.xml";          // the surface groups
inline constexpr const char* kCurves = "curves.xml";          // the outlines of the create request
inline constexpr const char* kColorRamp = "colorramp.png";    // optional colour ramp
inline constexpr const char* kMaskDirectory = "mask";         // masks, one per surface
inline constexpr const char* kShadowDirectory = "shadowmap";  // shadow maps
inline constexpr const char* kUvDirectory = "uv";             // texture-coordinate maps
inline constexpr const char* kBackgroundDirectory = "background";  // optional group photos
inline constexpr const char* kMaskExtension = "png";               // masks and shadow maps

// "mask/mask<surface>.<extension>".
inline std::string maskFile(int surface, const std::string& extension = kMaskExtension) {
    return std::string(kMaskDirectory) + "/mask" + std::to_string(surface) + "." + extension;
}
// "mask/exclude.<extension>": the areas cut out of every surface.
inline std::string excludeMaskFile(const std::string& extension = kMaskExtension) {
    return std::string(kMaskDirectory) + "/exclude." + extension;
}
// "shadowmap/<name>.<extension>"; the room's own shadow map is named "shadowmap".
inline std::string shadowMapFile(const std::string& name = "shadowmap",
                                 const std::string& extension = kMaskExtension) {
    return std::string(kShadowDirectory) + "/" + name + "." + extension;
}
// "uv/uv<surface>.bin".
inline std::string uvMapFile(int surface) {
    return std::string(kUvDirectory) + "/uv" + std::to_string(surface) + ".bin";
}
// "background/<name>.jpg": the photo a surface group may have of its own.
inline std::string backgroundFile(const std::string& name) {
    return std::string(kBackgroundDirectory) + "/" + name + ".jpg";
}
// <dataDirectory>/<room>: the room's directory.
inline std::string roomDirectory(const std::string& dataDirectory, const std::string& room) {
    return dataDirectory + "/" + room;
}

}  // namespace room_layout
