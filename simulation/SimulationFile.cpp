#include "simulation/Simu.h"

// Saved simulations: the simulation file (the history of one room), its
// picture and thumbnail in the simulations directory, and loading one back
// (or a room's preset "history.xml") into the session.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/AtomicFile.h"
#include "common/FacadeGuard.h"
#include "common/FileLock.h"
#include "common/FileSetPublication.h"
#include "common/Files.h"
#include "common/Image.h"
#include "common/ImageCodec.h"
#include "common/Message.h"
#include "common/NameRule.h"
#include "common/NumberText.h"
#include "common/PathName.h"
#include "common/Reply.h"
#include "common/RoomLayout.h"
#include "common/Rounding.h"
#include "common/XMLObject.h"
#include "common/XmlText.h"
#include "simulation/Layer.h"

namespace {

constexpr int kMaxSurfaces = 100;
constexpr int kThumbQuality = 100;
constexpr const char* kSaveTrue = "<save value=true/>";
constexpr const char* kLoadEnd = "</load>";
constexpr const char* kXml = ".xml";
constexpr const char* kPicture = ".jpg";
constexpr const char* kThumbnail = "_thumb.jpg";
// How long a save or a load waits for another process that writes the same
// simulation.
constexpr std::chrono::milliseconds kLockWait{3000};

std::string saveRefusal(const char* reason) {
    return std::string("<save value=false reason=\"") + reason + "\"/>";
}

// What a step of a save came to: done, nothing to do (its source cannot be
// read, so the set has no such member), or the new file could not be written
// (errno tells why).
enum class Step { kDone, kNoSource, kWriteFailed };

// Copies source over destination through a temporary file beside it.
Step copyFileReplacing(const std::string& source, const std::string& destination) {
    FileHolder in = openForReading(source, kMaxPictureFileBytes);
    if (in == nullptr) {
        return Step::kNoSource;
    }
    ReplacingFile out(destination);
    if (out.get() == nullptr) {
        return Step::kWriteFailed;
    }
    char chunk[65536];
    std::size_t count = 0;
    while ((count = std::fread(chunk, 1, sizeof chunk, in.get())) > 0) {
        if (std::fwrite(chunk, 1, count, out.get()) != count) {
            return Step::kWriteFailed;
        }
    }
    if (std::ferror(in.get()) != 0) {
        return Step::kNoSource;
    }
    return out.commit() ? Step::kDone : Step::kWriteFailed;
}

// Marks a simulation seen in natural light; standard shading writes nothing.
constexpr const char* kNaturalAttribute = " shading=\"natural\"";
// Marks a simulation whose textures were laid at the catalogue's scale where
// they could lie at their real size; on, the default, writes nothing.
constexpr const char* kRealSizeOffAttribute = " realSize=\"off\"";

// The simulation file: declaration, the "simu" line, one tab-indented "click"
// line per record, and "</simu>" without a line end.
void writeSimulation(std::FILE* file, const std::string& roomName, int historyPosition,
                     const std::vector<Srecord>& history, bool natural, bool realSize) {
    const ClassicNumbers numbers;
    std::fprintf(file, "<?xml version=\"1.0\" ?>\n");
    std::fprintf(file, "<simu room=\"%s\" history=\"%d\"%s%s >\n",
                 escapeXmlText(roomName).c_str(), historyPosition,
                 natural ? kNaturalAttribute : "", realSize ? "" : kRealSizeOffAttribute);
    for (const Srecord& record : history) {
        std::fprintf(file,
                     "\t<click x=\"%d\" y=\"%d\" surface=\"%d\" material=\"%s\" repeat-u=\"%s\" "
                     "click-u=\"%f\" repeat-v=\"%s\" click-v=\"%f\" angle=\"%f\" />\n",
                     record.x, record.y, record.surface, escapeXmlText(record.material).c_str(),
                     record.repeatU ? "yes" : "no", static_cast<double>(record.clickU),
                     record.repeatV ? "yes" : "no", static_cast<double>(record.clickV),
                     static_cast<double>(record.angle));
    }
    std::fprintf(file, "</simu>");
}

// Scales the JPEG at source to cover thumbWidth x thumbHeight (single
// precision, sizes rounded half up), crops the middle (offsets halved down)
// and writes it at quality 100; kNoSource when the picture cannot be read or
// the scaled picture would exceed the codecs' picture limits.
Step writeThumbnail(const std::string& source, const std::string& destination, unsigned thumbWidth,
                    unsigned thumbHeight) {
    std::unique_ptr<Image> picture;
    {
        FileHolder in = openForReading(source, kMaxPictureFileBytes);
        if (in == nullptr) {
            return Step::kNoSource;
        }
        picture = readJpeg(in.get());
    }
    if (picture == nullptr || picture->getWidth() == 0 || picture->getHeight() == 0) {
        return Step::kNoSource;
    }
    const float width = static_cast<float>(picture->getWidth());
    const float height = static_cast<float>(picture->getHeight());
    const float scale =
        std::max(static_cast<float>(thumbWidth) / width, static_cast<float>(thumbHeight) / height);
    // A thumbnail is never larger than a picture the codecs accept.
    const float side = static_cast<float>(kMaxPictureSide);
    if (!(width * scale <= side) || !(height * scale <= side)) {
        return Step::kNoSource;
    }
    const unsigned newWidth = roundSizeHalfUp(width * scale);
    const unsigned newHeight = roundSizeHalfUp(height * scale);
    if (newWidth < thumbWidth || newHeight < thumbHeight ||
        static_cast<unsigned long long>(newWidth) * newHeight > kMaxPicturePixels) {
        return Step::kNoSource;
    }
    picture->scale(newWidth, newHeight);
    picture->crop((newWidth - thumbWidth) >> 1, (newHeight - thumbHeight) >> 1, thumbWidth,
                  thumbHeight);
    if (picture->getWidth() != thumbWidth || picture->getHeight() != thumbHeight) {
        return Step::kNoSource;
    }
    ReplacingFile out(destination);
    return out.get() != nullptr && writeJpeg(*picture, out.get(), kThumbQuality) == 1 &&
                   out.commit()
               ? Step::kDone
               : Step::kWriteFailed;
}

// The click of one child element of a simulation file, whatever its name.
Srecord readClick(const XMLObject& element) {
    Srecord record;
    record.x = readLeadingInt(element.getAttribute("x"));
    record.y = readLeadingInt(element.getAttribute("y"));
    record.surface = readLeadingInt(element.getAttribute("surface"));
    record.material = element.getAttribute("material");
    record.repeatU = element.getAttribute("repeat-u") == "yes";
    record.repeatV = element.getAttribute("repeat-v") == "yes";
    record.clickU = readStandardFloat(element.getAttribute("click-u"));
    record.clickV = readStandardFloat(element.getAttribute("click-v"));
    record.angle = readStandardFloat(element.getAttribute("angle"));
    return record;
}

std::string formatClick(const Srecord& record) {
    char line[64];
    std::snprintf(line, sizeof line, "<click x=\"%d\" y=\"%d\" material=\"", record.x, record.y);
    return line + escapeXmlText(record.material) + "\" />";
}

}  // namespace

// Saves the session's history as a named simulation. The request's root
// attributes: "name" (a name that keeps the name rule), "init" ("true" starts
// a fresh simulation of "room", which is loaded; other text saves the current
// one), "thumbWidth"/"thumbHeight" (a thumbnail when both are above 0). The
// set name.xml, name.jpg (a copy of the room photo at position 0, else of the
// last render) and name_thumb.jpg is written under staged names, then
// published as one step (FileSetPublication), under the simulation's lock: a
// reader finds the whole old set or the whole new one. A picture source that
// cannot be read leaves its member out of the new set (its old file goes).
// The thumbnail is left alone while a simulation name_thumb exists, whose
// picture that file is. Replies "<save value=true/>", or
// "<save value=false reason=\"R\"/>" and false with nothing changed: R is
// "name" (the name breaks the rule; the line
// "Simu::saveHistory - Error - Bad name: <why>" on stderr), "refused" (no
// init, or init "true" without a plain room name; the session is untouched),
// "busy" (another process saves or deletes it), "disk-full", "read-only" or
// "failed" (a file could not be written).
bool Simu::saveHistory(const char* saveRequest, char* reply, std::size_t replySize) {
    return catchAtTheEdge(false, [&] {
        XMLObject document;
        document.loadFromBuffer(saveRequest);
        const std::string name = document.getAttribute("name");
        const std::string init = document.getAttribute("init");
        const std::string room = document.getAttribute("room");
        const int thumbWidth = readLeadingInt(document.getAttribute("thumbWidth"));
        const int thumbHeight = readLeadingInt(document.getAttribute("thumbHeight"));
        const bool fresh = init == "true";
        const NameProblem problem = nameProblemOf(name);
        if (problem != NameProblem::kNone) {
            printLine(stderr, std::string("Simu::saveHistory - Error - Bad name: ") +
                                  describeNameProblem(problem) + "\n");
            writeReply(reply, replySize, saveRefusal("name"));
            return false;
        }
        if (init.empty() || (fresh && !isPlainName(room))) {
            writeReply(reply, replySize, saveRefusal("refused"));
            return false;
        }
        bool busy = false;
        const std::optional<FileLock> lock = FileLock::acquire(simuDirectory, name, kLockWait, &busy);
        if (!lock) {
            writeReply(reply, replySize, saveRefusal(busy ? "busy" : writeFailureReason(errno)));
            return false;
        }
        const std::vector<std::string> suffixes = {kXml, kPicture, kThumbnail};
        settleFileSet(simuDirectory, name, suffixes);

        if (fresh) {
            clear();
            historyPosition = 0;
            history.clear();
            roomName = room;
            needsReinit = true;
            reinit();
        }

        FileSetPublication set(simuDirectory, name);
        const auto failed = [&] {
            writeReply(reply, replySize, saveRefusal(writeFailureReason(errno)));
            return false;
        };
        {
            ReplacingFile file(set.stagedPath(kXml));
            if (file.get() != nullptr) {
                writeSimulation(file.get(), roomName, historyPosition, history, naturalLight,
                                realSize);
            }
            if (!file.commit()) {
                return failed();
            }
        }
        std::vector<FileSetPublication::Member> members = {{kXml, true}};

        std::string picture;
        if (fresh || historyPosition == 0) {
            if (isPlainName(roomName)) {
                picture = dataDirectory + "/" + roomName + "/room.jpg";
            }
        } else {
            picture = workDirectory + "/render.jpg";
        }
        Step copied = Step::kNoSource;
        if (!picture.empty()) {
            copied = copyFileReplacing(picture, set.stagedPath(kPicture));
            if (copied == Step::kWriteFailed) {
                return failed();
            }
        }
        members.emplace_back(kPicture, copied == Step::kDone);

        // name_thumb.jpg is the picture of a simulation name_thumb saved
        // before names ending so were refused: it stays that one's.
        if (!somethingAt(simuDirectory + "/" + name + std::string(kThumbSuffix) + kXml)) {
            Step thumbnail = Step::kNoSource;
            if (copied == Step::kDone && thumbWidth > 0 && thumbHeight > 0) {
                thumbnail = writeThumbnail(picture, set.stagedPath(kThumbnail),
                                           static_cast<unsigned>(thumbWidth),
                                           static_cast<unsigned>(thumbHeight));
                if (thumbnail == Step::kWriteFailed) {
                    return failed();
                }
            }
            members.emplace_back(kThumbnail, thumbnail == Step::kDone);
        }
        if (!set.publish(members)) {
            return failed();
        }
        writeReply(reply, replySize, kSaveTrue);
        return true;
    });
}

// Loads a saved simulation (init false: simuDirectory/name.xml) or a room's
// preset (init true: dataDirectory/name/history.xml) into a cleared session:
// the room is named and left to load at the next step (needsReinit), the
// history and its position (limited to the clicks read) are taken from the
// file, and its picture becomes the render file. A name that is not a plain
// name, or a file that cannot be read, loads as an empty room and leaves the
// render file alone. The reply lists the visible clicks, newest first; when it
// would not fit in replySize it lists as many as fit and still ends with
// "</load>" (nothing is written when not even that fits).
bool Simu::loadHistory(const char* name, char* reply, std::size_t replySize, bool init) {
    return catchAtTheEdge(false, [&] {
        clear();
        const std::string simulation = name != nullptr ? name : "";
        std::string file;
        std::string picture;
        // A save of the same simulation by another process is waited for and
        // one that a kill interrupted is finished first, so that the file and
        // its picture are of one save.
        std::optional<FileLock> lock;
        if (!init && isPlainName(simulation)) {
            lock = FileLock::acquire(simuDirectory, simulation, kLockWait);
            if (lock) {
                settleFileSet(simuDirectory, simulation, {kXml, kPicture, kThumbnail});
            }
        }
        if (isPlainName(simulation)) {
            if (init) {
                file = dataDirectory + "/" + simulation + "/history.xml";
                picture = dataDirectory + "/" + simulation + "/history.jpg";
            } else {
                file = simuDirectory + "/" + simulation + ".xml";
                picture = simuDirectory + "/" + simulation + ".jpg";
            }
        }
        auto document = std::make_unique<XMLObject>();
        if (file.empty() || !document->loadFromFile(file.c_str())) {
            document = std::make_unique<XMLObject>();
        }
        // A room that is not a plain name would lead the next load out of the
        // data directory: such a simulation is refused whole, picture included.
        const std::string room = document->getAttribute("room");
        if (!room.empty() && !isPlainName(room)) {
            document = std::make_unique<XMLObject>();
            picture.clear();
        }

        roomName = document->getAttribute("room");
        history.clear();
        for (unsigned i = 0; i < document->getChildCount(); ++i) {
            history.push_back(readClick(*document->getChild(i)));
        }
        historyPosition = std::clamp(readLeadingInt(document->getAttribute("history")), 0,
                                     static_cast<int>(history.size()));
        naturalLight = document->getAttribute("shading") == "natural";
        realSize = document->getAttribute("realSize") != "off";

        // The layers are only listed (no masks or maps) so that the groups
        // can be read and the visible clicks worked out.
        if (!roomName.empty()) {
            const std::string roomDir = room_layout::roomDirectory(dataDirectory, roomName) + "/";
            for (int i = 0; i < kMaxSurfaces; ++i) {
                if (somethingAt(roomDir + room_layout::maskFile(i))) {
                    layers.push_back(std::make_unique<Layer>(i));
                }
            }
            loadGroups();
        }
        std::vector<Srecord> visible;
        getHistory(&visible, nullptr);

        const std::string renderPath = workDirectory + "/render.jpg";
        if (!picture.empty()) {
            copyFileReplacing(picture, renderPath);
        }

        std::string text = "<load room=\"" + escapeXmlText(roomName) + "\" name=\"" +
                           escapeXmlText(simulation) + "\" render=\"" + escapeXmlText(renderPath) +
                           "\" prev=\"" + (historyPosition > 0 ? "yes" : "no") + "\" next=\"" +
                           (historyPosition < static_cast<int>(history.size()) ? "yes" : "no") +
                           "\"" + (naturalLight ? kNaturalAttribute : "") +
                           (realSize ? "" : kRealSizeOffAttribute) + " >";
        const std::size_t capacity = replySize > 0 ? replySize - 1 : 0;  // less the terminator
        for (const Srecord& record : visible) {
            const std::string click = formatClick(record);
            if (text.size() + click.size() + std::char_traits<char>::length(kLoadEnd) > capacity) {
                break;
            }
            text += click;
        }
        text += kLoadEnd;
        writeReply(reply, replySize, text);

        needsReinit = true;
        layers.clear();
        return true;
    });
}
