#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/Export.h"
#include "common/FileLock.h"

class Curve;
class DirectProxy;
class XMLObject;

// The creation engine's facade: the project store, picture import and
// thumbnails, the copyright flag, the create request and the scene builder
// it owns. The host makes one, calls init once and then forwards the
// creation commands. Every operation catches what it calls: no exception
// leaves this class.
//
// The project store lives under the root directory (both directories are
// expected to exist): "projects" holds <name>.xml and <name>.jpg per project,
// "current_project" the picture being edited and "thumb.jpg", and "user.ini"
// the one-byte copyright flag. Project and room names must be plain names
// (see isPlainName): any other name names nothing and is refused like a
// missing one. Paths use "/" as the separator.
//
// Replies are written from the first byte of a caller buffer of replySize
// bytes and never run past it.
//
// The library exports only the operations the host calls, and the class's
// type information and virtual table (it is polymorphic, so code outside the
// library that checks dynamic types, such as the sanitizers, needs them); the
// internal steps are protected and ROOMTINT_INTERNAL, for the engine and for
// test classes derived from it.
// Why a create failed (Request::getCreateFailure).
namespace room_failure {
inline constexpr const char* kDiskFull = "disk-full";    // a write found the disk full
inline constexpr const char* kBusy = "busy";             // another process holds the room
inline constexpr const char* kName = "name";             // the name is refused
inline constexpr const char* kPhoto = "photo";           // the photo cannot be read
inline constexpr const char* kRefused = "refused";       // the request is refused
inline constexpr const char* kCancelled = "cancelled";   // cancelled, or the host stopped
inline constexpr const char* kReadOnly = "read-only";    // the rooms cannot be written
inline constexpr const char* kFailed = "failed";         // anything else
}  // namespace room_failure

class ROOMTINT_EXPORT Request {
public:
    // Bounds of a create request and of thumbnails ("crea thumb" too): curves
    // per set, points per outline, pixels per thumbnail side.
    static constexpr unsigned kMaxCurves = 64;
    static constexpr unsigned kMaxOutlinePoints = 4096;
    static constexpr int kMaxThumbSide = 1024;

    ROOMTINT_EXPORT Request();
    ROOMTINT_EXPORT virtual ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    // Keeps the root and data directory texts (not copied: the caller keeps
    // them alive) and creates the scene builder with the data directory and
    // the two extensions ("png" and "jpg" in this system).
    ROOMTINT_EXPORT virtual void init(const char* rootDir, const char* dataDir,
                                      const char* maskExtension, const char* pictureExtension);
    // Reads the "name" of a create request into sceneName (cut to 511 bytes)
    // and points at it; none, with sceneName unchanged, when the name is
    // missing, empty, not a new name (isNewName) or starts with ".roomtint-"
    // (the program's own files beside the rooms).
    ROOMTINT_EXPORT virtual const char* getCreateName(const char* requestText);
    // The create request: parses the request text (root attributes "name",
    // "image", "width", "height", "thumbWidth", "thumbHeight", "rotate", and
    // "curves" holding "inclusion-curves", "exclusion-curves" and "mat-curves"),
    // works out the surface groups, aligns the texture frames, builds the room
    // under dataDir/<sceneName> (outputWidth x outputHeight raster; factor is
    // handed on and has no effect) and writes groups.xml and curves.xml.
    // Progress starts at 0. False on a missing or empty attribute or curve set,
    // a mat curve of neither 0 nor 4 points, a failed build or file. It also
    // refuses, before anything is built, printing one line on stderr:
    //  - "Request::create - Error - Bad room name\n": "name" is not a plain
    //    name or is not the sceneName that getCreateName read from this text;
    //  - "Request::create - Error - Bad thumbnail size %dx%d\n": a thumbnail
    //    side below 1 or above kMaxThumbSide;
    //  - "Request::create - Error - %u surfaces, at most 64\n" (and the same
    //    with "keep areas" and "mat curves"): more than kMaxCurves curves in
    //    a set;
    //  - "Request::create - Error - Outline of %u points, at most 4096\n":
    //    a surface or keep area of more than kMaxOutlinePoints points;
    //  - "Request::create - Error - %u mat curves for %u surfaces\n": fewer
    //    mat curves than inclusion curves;
    //  - "Request::create - Error - No mat curve for surface %u\n": an empty
    //    mat curve for a surface that is not paint-only.
    // A create that notices cancel() stops, prints
    // "Request::create - Error - Cancelled\n" on stderr and answers false.
    //
    // The room is built in a staged directory of dataDir, named
    // ".roomtint-staged-<pid>-<n>", while the room's FileLock in dataDir is
    // held (waited for a few seconds, then refused as busy with a line); only
    // a build that succeeded takes the room's name, by one rename (an old
    // room of that name is exchanged with it and removed). A failed build
    // removes its staged directory: an old room stays as it was.
    ROOMTINT_EXPORT virtual bool create(const char* requestText, int outputWidth, int outputHeight,
                                        float factor);
    // Why the last create failed (one of room_failure, with a line on stderr
    // for a full disk); the empty text after a create that succeeded.
    ROOMTINT_EXPORT virtual const char* getCreateFailure() const;
    // Copies the file at sourcePath into the next room built, as name (a
    // plain name), before the room takes its name: a room built with the
    // files it needs appears whole. The next create fails when one cannot be
    // copied; it forgets them, built or not.
    ROOMTINT_EXPORT virtual void addFileToNextRoom(const char* sourcePath, const char* name);
    // Stops a create running on another thread at its next step (between
    // stages and surfaces). Safe from any thread at any time; a call while no
    // create runs has no effect on the next one, which starts uncancelled.
    ROOMTINT_EXPORT virtual void cancel();
    // Keeps a project: the document's "image" is copied to
    // projects/<name>.jpg, the document is written to projects/<name>.xml
    // with "image" naming that copy and without "name"; both are published as
    // one step under the project's lock (see common/FileSetPublication.h), so
    // a reader finds the whole old project or the whole new one. False,
    // nothing changed, with a line "Request::save - Error - ..." on stderr
    // and saveFailure() telling why: "name" (no "name" or one that breaks
    // the name rule), "refused" (no document or "image", or a picture that
    // cannot be kept), "busy", "disk-full", "read-only" or "failed".
    ROOMTINT_EXPORT virtual bool save(const char* documentText);
    // Why the last save that returned false failed (see save).
    virtual const char* saveFailure() const { return lastSaveFailure; }
    // The scene builder's progress, 0 to 100.
    ROOMTINT_EXPORT virtual float getProgress();
    virtual const char* getSceneName() const { return sceneName; }
    // Moves every projects/<name>.crb to <name>.xml unless that exists.
    ROOMTINT_EXPORT virtual void renameCrb();
    // Deletes every .jpg of current_project, printing
    // "error deleting file: %s\n" on stderr per failure; true.
    ROOMTINT_EXPORT virtual bool clearCurrentProject();
    // Deletes projects/<name>.xml and .jpg, printing
    // "error deleting file: %s\n" on stderr per failure; true. A name that is
    // not plain deletes nothing, prints
    // "Request::deleteProject - Error - Bad project name\n" and answers false.
    ROOMTINT_EXPORT virtual bool deleteProject(const char* name);
    // Whether user.ini starts with the byte 0x01.
    ROOMTINT_EXPORT virtual bool getCopyrightAccepted();
    // Writes user.ini as the single byte 0x01; false when it cannot be written.
    ROOMTINT_EXPORT virtual bool setCopyrightAccepted();
    // From a thumbnail request (root attributes "name", the picture path, and
    // "rotate", degrees) makes current_project/thumb.jpg at most width x
    // height and replies "<thumb created=\"true\" />", else
    // "<thumb created=\"false\" />" (the empty text when the reply does not
    // fit; also for a side above kMaxThumbSide, with a line on stdout). True
    // unless the request lacks "name" or "rotate".
    ROOMTINT_EXPORT virtual bool createThumb(const char* requestText, int width, int height,
                                             char* reply, std::size_t replySize);
    // Imports a picture into current_project under its file name (the part
    // after the last "/"), shrunk to fit 2880 x 2880 and re-encoded with
    // quality 85. True when it is already the working copy; false when it
    // cannot be read, or when the file name is empty, "." or ".." or would
    // place the copy outside current_project.
    ROOMTINT_EXPORT virtual bool copyPicture(const char* picturePath);

    // Replies "<creaList open=\"%s\" >", one "<crea name=\"...\" />" per
    // project, then "</creaList>". Projects that do not fit in the reply
    // buffer are left out (the list stays well formed); when not even the
    // empty list fits, the reply is the empty text.
    ROOMTINT_EXPORT void getCreaList(const char* open, char* reply, std::size_t replySize);

protected:
    // Makes current_project/thumb.jpg from a JPEG: turned by rotation
    // degrees, scaled to fit width x height (aspect kept, also enlarged).
    // Failures print "Request::requestCreateThumb : Error - ..." on stdout.
    ROOMTINT_INTERNAL virtual bool createThumb(const char* picturePath, int rotation, int width, int height);
    // Copies the picture byte for byte to projects/<name>.jpg unless it is
    // already there; "current_project/..." paths are taken under the root.
    // Prints "SOURCE FILE NOT FOUND\n" on stdout when the source cannot be read.
    ROOMTINT_INTERNAL virtual bool copyImageInProject(const char* picturePath, const char* name);
    // Copies the picture byte for byte to current_project/<name>.jpg.
    ROOMTINT_INTERNAL virtual bool copyImageInCurrentProject(const char* picturePath, const char* name);

    // What a build holds until it ends: the room's lock.
    struct RoomBuild {
        std::optional<FileLock> lock;
    };
    // The create request proper (see create), into the staged directory that
    // it makes once the request is accepted; sets createFailure.
    ROOMTINT_INTERNAL bool buildRoom(const char* requestText, int outputWidth, int outputHeight,
                                     float factor, RoomBuild& build);
    ROOMTINT_INTERNAL bool startRoom(RoomBuild& build);
    ROOMTINT_INTERNAL bool addRoomFiles() const;
    ROOMTINT_INTERNAL bool publishRoom();
    // dataDir/<stagedRoom>: where the build in hand writes.
    ROOMTINT_INTERNAL std::string stagedDirectory() const;

    // Calls normalize(width, height) on every mat curve that is not empty; true.
    ROOMTINT_INTERNAL virtual bool normalizeMatCurves(unsigned width, unsigned height);
    // The builder's alignMatCurves over the request's curves, width and height.
    ROOMTINT_INTERNAL virtual bool alignMat(unsigned sizeA, unsigned sizeB);
    // Hands the request in hand to the builder's createScene, with one blur
    // value and one colour point per inclusion curve; out receives 1.0, 1.0
    // per inclusion curve. The builder's answer.
    ROOMTINT_INTERNAL virtual bool createMask(float factor, std::vector<float>& out) const;
    // Writes groups.xml of the room being built from surfaceGroups: "<groups>\n",
    // per group "\t<group>\n", "\t\t<surface num=\"%d\" />\n" per member and
    // "\t</group>\n", then "</groups>\n". The arguments have no effect. False
    // when the file cannot be written.
    ROOMTINT_INTERNAL virtual bool writeSceneFiles(unsigned outputWidth, unsigned outputHeight, float factor,
                                 const std::vector<float>& out) const;
    // Writes the parsed request to curves.xml of the room being built, with the
    // children of its "mat-curves" replaced by the mat curves as they stand
    // (an empty entry as a "curve" without points). Whether it was written.
    ROOMTINT_INTERNAL virtual bool createCurveFile(XMLObject& document) const;

    static constexpr std::size_t kNameSize = 512;

    // Path of the picture of the create request in hand, '/' separators.
    char imagePath[kNameSize] = {};
    // Name of the room being created (its directory under dataDir).
    char sceneName[kNameSize] = {};
    std::vector<std::unique_ptr<Curve>> inclusionCurves;
    std::vector<std::unique_ptr<Curve>> exclusionCurves;
    // One entry per mat curve of the request; empty where it had no points.
    std::vector<std::unique_ptr<Curve>> matCurves;
    std::unique_ptr<DirectProxy> builder;
    int width = 0;
    int height = 0;
    int outputWidth = 0;
    int outputHeight = 0;
    int thumbWidth = 0;
    int thumbHeight = 0;
    int rotate = 0;
    // Surface numbers group by group, each group closed by -1.
    std::vector<int> surfaceGroups;
    const char* rootDir = nullptr;
    const char* dataDir = nullptr;
    const char* lastSaveFailure = "failed";
    // The staged directory of the build in hand (a name in dataDir), the
    // files to add to it, and why the last create failed.
    std::string stagedRoom;
    std::vector<std::pair<std::string, std::string>> roomFiles;
    const char* createFailure = nullptr;
};
