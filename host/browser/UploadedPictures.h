#pragma once

#include <chrono>
#include <string>

#include "host/router/Directories.h"

// The pictures the page uploads are kept in the work directory as
// "picture-XXXXXX.jpg" (six letters or digits). Removes those of
// directories.work that no project refers to (no file of "projects" or
// "current_project" under the root names them) and that were last changed at
// least `age` ago (zero: all of them). Returns how many were removed.
int removeUploadedPictures(const Directories& directories, std::chrono::seconds age);

// True for a name "picture-XXXXXX.jpg" as the bridge gives uploads.
bool isUploadedPictureName(const std::string& name);
