#pragma once

#include <string>

// The project store under the root directory, as the creation facade keeps it.
namespace project_files {

inline constexpr const char* kProjectsDir = "projects";               // <name>.xml and <name>.jpg
inline constexpr const char* kCurrentProjectDir = "current_project";  // the picture being edited
inline constexpr const char* kCopyrightFile = "user.ini";             // the one-byte copyright flag
inline constexpr const char* kThumbnail = "thumb.jpg";                // in current_project

// Where a picture copy named name goes: <rootDir>/<dir>/<name>.jpg; the
// empty text when there is no root or picture or name is not a plain name.
std::string pictureCopyDestination(const char* rootDir, const char* dir, const char* picturePath,
                                   const char* name);

}  // namespace project_files
