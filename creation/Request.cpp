// The creation facade's create request: reading the request, checking it,
// handing it to the scene builder and writing groups.xml and curves.xml.
#include "creation/Request.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/AtomicFile.h"
#include "common/FacadeGuard.h"
#include "common/FileLock.h"
#include "common/Files.h"
#include "common/Message.h"
#include "common/NameRule.h"
#include "common/NumberText.h"
#include "common/PathName.h"
#include "common/Reply.h"
#include "common/RoomLayout.h"
#include "common/XMLObject.h"
#include "creation/Curve.h"
#include "creation/DirectProxy.h"
#include "creation/SurfacePlanes.h"

namespace {

// The root attributes of a create request, in the order they are checked.
constexpr const char* kRootAttributes[] = {"name",       "image",       "width", "height",
                                           "thumbWidth", "thumbHeight", "rotate"};
constexpr std::size_t kRootAttributeCount = std::size(kRootAttributes);
constexpr unsigned kQuadPoints = 4;
// Names the program keeps for its own files beside the rooms.
constexpr const char* kReservedPrefix = ".roomtint-";
constexpr const char* kStagedPrefix = ".roomtint-staged-";
constexpr int kStagedAttempts = 100;
// How long a build waits for another process that builds or deletes the room.
constexpr std::chrono::milliseconds kRoomLockWait{3000};

// Whether a thumbnail of width x height may be made: at least one pixel and
// at most kMaxThumbSide each way.
bool isThumbnailSize(int width, int height) {
    return width > 0 && height > 0 && width <= Request::kMaxThumbSide &&
           height <= Request::kMaxThumbSide;
}

// One curve set of a request: its element name and what its curves are
// called in a refusal.
struct CurveSet {
    const char* name;
    const char* what;
};
constexpr CurveSet kSurfaces = {"inclusion-curves", "surfaces"};
constexpr CurveSet kKeepAreas = {"exclusion-curves", "keep areas"};
constexpr CurveSet kQuads = {"mat-curves", "mat curves"};

// Appends one curve per child of the set of curves, in order; false when the
// set is missing or a curve cannot be made. With quads, a curve without
// points becomes an empty entry and one of other than four points fails the
// set. More than kMaxCurves curves, or an outline of more than
// kMaxOutlinePoints points, is refused with a line on stderr.
bool readCurveSet(const XMLObject& curves, const CurveSet& which, bool quads, CurveList& into) {
    const XMLObject* set = curves.findChild(which.name);
    if (set == nullptr) {
        return false;
    }
    if (set->getChildCount() > Request::kMaxCurves) {
        printLine(stderr, "Request::create - Error - " + std::to_string(set->getChildCount()) +
                              " " + which.what + ", at most " +
                              std::to_string(Request::kMaxCurves) + "\n");
        return false;
    }
    for (unsigned i = 0; i < set->getChildCount(); ++i) {
        const XMLObject* child = set->getChild(i);
        if (child == nullptr) {
            return false;
        }
        std::unique_ptr<Curve> curve = fromXML(*child);
        if (!curve) {
            return false;
        }
        if (quads && curve->pointCount() == 0) {
            curve.reset();
        } else if (quads && curve->pointCount() != kQuadPoints) {
            return false;
        } else if (curve->pointCount() > Request::kMaxOutlinePoints) {
            printLine(stderr, "Request::create - Error - Outline of " +
                                  std::to_string(curve->pointCount()) + " points, at most " +
                                  std::to_string(Request::kMaxOutlinePoints) + "\n");
            return false;
        }
        into.push_back(std::move(curve));
    }
    return true;
}

// The builder lays a surface's textures through the mat curve at the same
// index: every surface needs one, except a paint-only surface, which may have
// an empty one. Prints the refusal on stderr.
bool everySurfaceHasAQuad(const CurveList& inclusionCurves, const CurveList& matCurves) {
    if (matCurves.size() < inclusionCurves.size()) {
        printLine(stderr, "Request::create - Error - " + std::to_string(matCurves.size()) +
                              " mat curves for " + std::to_string(inclusionCurves.size()) +
                              " surfaces\n");
        return false;
    }
    for (std::size_t i = 0; i < inclusionCurves.size(); ++i) {
        if (!matCurves[i] && !inclusionCurves[i]->isPaint()) {
            printLine(stderr, "Request::create - Error - No mat curve for surface " +
                                  std::to_string(i) + "\n");
            return false;
        }
    }
    return true;
}

// The surface groups: the members of each group in increasing surface number,
// each group closed by -1, groups in the order of their lowest member;
// surfaces of group -1 belong to none.
std::vector<int> groupsOf(const CurveList& inclusionCurves) {
    std::vector<int> groups;
    std::vector<bool> marked(inclusionCurves.size(), false);
    for (std::size_t i = 0; i < inclusionCurves.size(); ++i) {
        const int group = inclusionCurves[i]->getGroup();
        if (marked[i] || group == -1) {
            continue;
        }
        for (std::size_t j = i; j < inclusionCurves.size(); ++j) {
            if (inclusionCurves[j]->getGroup() == group) {
                marked[j] = true;
                groups.push_back(static_cast<int>(j));
            }
        }
        groups.push_back(-1);
    }
    return groups;
}

// The text of groups.xml for the surface groups.
std::string groupsText(const std::vector<int>& groups) {
    std::string text = "<groups>\n";
    if (!groups.empty()) {
        text += "\t<group>\n";
    }
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (groups[i] != -1) {
            text += "\t\t<surface num=\"" + std::to_string(groups[i]) + "\" />\n";
        } else if (i + 1 < groups.size()) {
            text += "\t</group>\n\t<group>\n";
        }
    }
    if (!groups.empty()) {
        text += "\t</group>\n";
    }
    return text + "</groups>\n";
}

}  // namespace

Request::Request() = default;

Request::~Request() = default;

void Request::init(const char* root, const char* data, const char* maskExtension,
                   const char* pictureExtension) {
    rootDir = root;
    dataDir = data;
    builder.reset();
    catchAtTheEdge(
        [&] { builder = std::make_unique<DirectProxy>(data, maskExtension, pictureExtension); });
}

const char* Request::getCreateName(const char* requestText) {
    return catchAtTheEdge(static_cast<const char*>(nullptr), [&]() -> const char* {
        XMLObject document;
        if (requestText == nullptr || !document.loadFromBuffer(requestText)) {
            return nullptr;
        }
        // A room's name keeps the rule of every name a person gives.
        const std::string name = document.getAttribute("name");
        if (!keepsNameRule(name) || name.starts_with(kReservedPrefix)) {
            return nullptr;
        }
        copyCut(sceneName, sizeof sceneName, name);
        return sceneName;
    });
}

void Request::cancel() {
    if (builder) {
        builder->requestCancel();
    }
}

// The build proper runs in buildRoom, in a staged directory of its own beside
// the rooms (hidden from their list), while the room's lock keeps other
// processes from building or deleting the same room. Only a build that
// succeeded replaces the room, by one rename; a failed one removes its staged
// directory and leaves the room as it was.
bool Request::create(const char* requestText, int outW, int outH, float factor) {
    return catchAtTheEdge(false, [&] {
        createFailure = room_failure::kFailed;
        if (!builder) {
            return false;
        }
        builder->clearCancel();
        const unsigned long spaceFailuresBefore = writesFailedForSpace();
        RoomBuild build;
        bool built = buildRoom(requestText, outW, outH, factor, build);
        if (built) {
            writeBuiltRoomGeometry(stagedDirectory(), requestText, inclusionCurves, matCurves);
        }
        built = built && addRoomFiles() && publishRoom();
        roomFiles.clear();
        if (!stagedRoom.empty()) {
            std::error_code error;
            std::filesystem::remove_all(stagedDirectory(), error);
            stagedRoom.clear();
        }
        if (built) {
            createFailure = nullptr;
            return true;
        }
        if (createFailure == room_failure::kFailed) {
            if (builder->cancelRequested()) {
                createFailure = room_failure::kCancelled;
                printLine(stderr, "Request::create - Error - Cancelled\n");
            } else if (writesFailedForSpace() != spaceFailuresBefore) {
                createFailure = room_failure::kDiskFull;
                printLine(stderr, "Request::create - Error - The disk is full\n");
            }
        }
        return false;
    });
}

const char* Request::getCreateFailure() const {
    return createFailure != nullptr ? createFailure : "";
}

void Request::addFileToNextRoom(const char* sourcePath, const char* name) {
    catchAtTheEdge([&] {
        if (sourcePath != nullptr && name != nullptr && isPlainName(name)) {
            roomFiles.emplace_back(sourcePath, name);
        }
    });
}

std::string Request::stagedDirectory() const {
    return room_layout::roomDirectory(dataDir != nullptr ? dataDir : "", stagedRoom);
}

// Locks the room and makes its staged directory; false, with the reason,
// when another process holds the lock or the directory cannot be made.
bool Request::startRoom(RoomBuild& build) {
    static std::atomic<unsigned> counter{0};
    if (dataDir == nullptr) {
        return false;
    }
    bool busy = false;
    // A lock that cannot be made (a read-only directory) is not waited for:
    // the staged directory then tells why nothing can be built.
    build.lock = FileLock::acquire(dataDir, sceneName, kRoomLockWait, &busy);
    if (busy) {
        createFailure = room_failure::kBusy;
        printLine(stderr, std::string("Request::create - Error - The room ") + sceneName +
                              " is being written by another process\n");
        return false;
    }
    for (int attempt = 0; attempt < kStagedAttempts; ++attempt) {
        stagedRoom = std::string(kStagedPrefix) + std::to_string(::getpid()) + "-" +
                     std::to_string(counter.fetch_add(1));
        if (::mkdir(stagedDirectory().c_str(), 0777) == 0) {
            return true;
        }
        const int error = errno;
        stagedRoom.clear();
        if (error != EEXIST) {
            noteWriteFailure(error);
            if (error == EROFS || error == EACCES || error == EPERM) {
                createFailure = room_failure::kReadOnly;
                printLine(stderr, std::string("Request::create - Error - Cannot write in ") +
                                      dataDir + "\n");
            }
            return false;
        }
    }
    return false;
}

// Copies the files given with addFileToNextRoom into the staged room.
bool Request::addRoomFiles() const {
    for (const auto& [source, name] : roomFiles) {
        const FileHolder from = openForReading(source, kMaxPictureFileBytes);
        if (!from || !copyToFile(from.get(), source, stagedDirectory() + "/" + name)) {
            printLine(stderr, "Request::create - Error - Cannot copy " + source + "\n");
            return false;
        }
    }
    return true;
}

// Puts the staged room at the room's name: one rename when there is no room
// of that name, else one exchange with the old room, which is then removed
// from its hidden name (a reader finds the old room or the new one, whole).
// Where the file system cannot exchange, the old room is renamed aside first.
bool Request::publishRoom() {
    const std::string staged = stagedDirectory();
    const std::string target = room_layout::roomDirectory(dataDir, sceneName);
    syncDirectory(staged);
    bool published = ::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(),
                                 RENAME_NOREPLACE) == 0;
    if (!published && errno == EEXIST) {
        published = ::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(),
                                RENAME_EXCHANGE) == 0;
    }
    if (!published && errno == EINVAL) {
        // No exchange here: the old room goes aside under the staged name's
        // twin, and comes back if the new one cannot take its place.
        const std::string aside = staged + "-old";
        const bool hadRoom = std::rename(target.c_str(), aside.c_str()) == 0;
        published = std::rename(staged.c_str(), target.c_str()) == 0;
        if (!published && hadRoom) {
            std::rename(aside.c_str(), target.c_str());
        } else if (published && hadRoom) {
            std::rename(aside.c_str(), staged.c_str());
        }
    }
    if (!published) {
        const int error = errno;
        noteWriteFailure(error);
        if (error == EROFS || error == EACCES || error == EPERM) {
            createFailure = room_failure::kReadOnly;
        }
        printLine(stderr, "Request::create - Error - Cannot put the room in place: " + target +
                              "\n");
        return false;
    }
    syncDirectory(dataDir);
    return true;
}

bool Request::buildRoom(const char* requestText, int outW, int outH, float factor,
                        RoomBuild& build) {
    createFailure = room_failure::kRefused;
    builder->setProgress(0.0f);
    outputWidth = outW;
    outputHeight = outH;
    XMLObject document;
    if (requestText != nullptr) {
        document.loadFromBuffer(requestText);
    }
    inclusionCurves.clear();
    exclusionCurves.clear();
    matCurves.clear();
    surfaceGroups.clear();
    imagePath[0] = '\0';

    std::string values[kRootAttributeCount];
    for (std::size_t i = 0; i < kRootAttributeCount; ++i) {
        values[i] = document.getAttribute(kRootAttributes[i]);
        if (values[i].empty()) {
            return false;
        }
    }
    // The room directory is named by sceneName: the request must build the
    // room that getCreateName announced (and whose old files were removed).
    if (!isPlainName(values[0]) || values[0] != sceneName) {
        createFailure = room_failure::kName;
        printLine(stderr, "Request::create - Error - Bad room name\n");
        return false;
    }
    std::string image = values[1];
    useForwardSlashes(image);
    copyCut(imagePath, sizeof imagePath, image);
    width = readLeadingInt(values[2]);
    height = readLeadingInt(values[3]);
    thumbWidth = readLeadingInt(values[4]);
    thumbHeight = readLeadingInt(values[5]);
    rotate = readLeadingInt(values[6]);
    if (!isThumbnailSize(thumbWidth, thumbHeight)) {
        printLine(stderr, "Request::create - Error - Bad thumbnail size " +
                              std::to_string(thumbWidth) + "x" + std::to_string(thumbHeight) +
                              "\n");
        return false;
    }

    const XMLObject* curves = document.findChild("curves");
    if (curves == nullptr || !readCurveSet(*curves, kSurfaces, false, inclusionCurves) ||
        !readCurveSet(*curves, kKeepAreas, false, exclusionCurves) ||
        !readCurveSet(*curves, kQuads, true, matCurves)) {
        return false;
    }
    if (!everySurfaceHasAQuad(inclusionCurves, matCurves)) {
        return false;
    }

    surfaceGroups = groupsOf(inclusionCurves);
    builder->propagateMatCurves(inclusionCurves, matCurves);
    createFailure = room_failure::kFailed;
    if (builder->cancelRequested() || !startRoom(build)) {
        return false;
    }
    std::vector<float> out;
    if (!createMask(factor, out)) {
        if (!builder->pictureWasRead() && !builder->cancelRequested()) {
            createFailure = room_failure::kPhoto;
        }
        return false;
    }
    if (builder->cancelRequested()) {
        return false;
    }
    if (!writeSceneFiles(static_cast<unsigned>(outputWidth),
                         static_cast<unsigned>(outputHeight), factor, out) ||
        builder->cancelRequested()) {
        return false;
    }
    return createCurveFile(document);
}

bool Request::normalizeMatCurves(unsigned normalWidth, unsigned normalHeight) {
    for (const std::unique_ptr<Curve>& quad : matCurves) {
        if (quad) {
            quad->normalize(normalWidth, normalHeight);
        }
    }
    return true;
}

bool Request::alignMat(unsigned sizeA, unsigned sizeB) {
    if (!builder) {
        return false;
    }
    return builder->alignMatCurves(inclusionCurves, matCurves, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), sizeA, sizeB);
}

bool Request::createMask(float factor, std::vector<float>& out) const {
    if (!builder) {
        return false;
    }
    std::vector<float> blurs;
    std::vector<int> colorPoints;
    blurs.reserve(inclusionCurves.size());
    colorPoints.reserve(2 * inclusionCurves.size());
    for (const std::unique_ptr<Curve>& curve : inclusionCurves) {
        int x = -1;
        int y = -1;
        curve->getColors(x, y);
        blurs.push_back(curve->getBlur());
        colorPoints.push_back(x);
        colorPoints.push_back(y);
    }
    return builder->createScene(
        imagePath, stagedRoom.c_str(), static_cast<unsigned>(outputWidth),
        static_cast<unsigned>(outputHeight), static_cast<unsigned>(thumbWidth),
        static_cast<unsigned>(thumbHeight), inclusionCurves, exclusionCurves, matCurves, blurs,
        colorPoints, rotate, factor, out);
}

bool Request::writeSceneFiles(unsigned /*outputWidth*/, unsigned /*outputHeight*/, float /*factor*/,
                              const std::vector<float>& /*out*/) const {
    if (dataDir == nullptr) {
        return false;
    }
    return replaceFile(stagedDirectory() + "/" + room_layout::kGroups, groupsText(surfaceGroups));
}

bool Request::createCurveFile(XMLObject& document) const {
    if (dataDir == nullptr) {
        return false;
    }
    if (XMLObject* curves = document.findChild("curves")) {
        if (XMLObject* mats = curves->findChild("mat-curves")) {
            mats->removeAllChildren();
            for (const std::unique_ptr<Curve>& quad : matCurves) {
                const std::unique_ptr<XMLObject> element = quad ? quad->toXML() : Curve().toXML();
                mats->appendChild(element.get());
            }
        }
    }
    const std::string path = stagedDirectory() + "/" + room_layout::kCurves;
    return document.saveToFile(path.c_str());
}

float Request::getProgress() {
    return catchAtTheEdge(0.0f, [&] { return builder ? builder->getProgress() : 0.0f; });
}
