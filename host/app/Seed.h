#pragma once

#include <string>
#include <vector>

// The user's root directory and its first filling from the sample set.
//
// A sample set is a directory with
//   textures/        the whole content of a root's textures directory
//                    (catalogue, pictures and descriptors, pack files);
//   rooms/<Room>/    photo.jpg, request.xml (the create request of the room,
//                    whose "image" attribute is replaced by the path of the
//                    photo), data.xml and, optionally, history.xml and
//                    history.jpg (a preset simulation).
// Either part may be missing.

// The per-user root: $XDG_DATA_HOME/roomtint when XDG_DATA_HOME is an absolute
// path, else $HOME/.local/share/roomtint (HOME from the environment, else from
// the user database). Empty when neither is known.
std::string userRootDirectory();

// The directories searched for the sample set, in order: "../share/roomtint/samples"
// from the program's directory (an installed program), "../samples" from it (a
// build directory inside the source tree), then the source tree's "samples".
std::vector<std::string> sampleDirectories();

// The first of `candidates` that is a directory; empty when none is.
std::string findSamples(const std::vector<std::string>& candidates);

// Seeds the current directory (the root) from `samples` when the root holds
// nothing yet; a root that holds anything is left as it is. While seeding,
// the root holds the mark ".seeding", so an interrupted seeding is taken up
// again at the next start; concurrent starts wait for each other (a lock on
// the root directory). Seeding copies the textures, then builds each sample
// room through the router's "crea create", its data.xml and preset copied
// into the room before it appears (a room is there whole or not at all), with
// one progress line per step on stderr. A sample room that is there whole
// already (a seeding taken up again) is kept. A room that cannot be built is
// reported with the reason ("the disk is full", ...) and skipped; when the
// reason may pass (a full disk, a stop, another process), the mark stays and
// the seeding fails, to be taken up at the next start. `samples` empty: the
// root stays empty (with a line on stderr). Returns false when the root
// cannot be examined, locked or started up, or the seeding is to be taken up
// again.
bool seedIfEmpty(const std::string& samples);
