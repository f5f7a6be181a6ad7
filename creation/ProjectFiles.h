#pragma once

#include <string>

#include "common/Files.h"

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

// The picture at path opened for a byte copy into the project store: a
// regular file (a link followed) that is a JPEG picture, rewound; none
// otherwise, with "<operation> - Error - Not a JPEG picture: <path>\n" on
// stderr when it opens but is no JPEG picture.
FileHolder openJpegToCopy(const std::string& path, const char* operation);

}  // namespace project_files
