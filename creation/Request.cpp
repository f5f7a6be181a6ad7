#include "creation/Request.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "common/Image.h"
#include "common/ImageCodec.h"
#include "common/PathName.h"
#include "common/Reply.h"
#include "common/XMLObject.h"
#include "creation/Curve.h"
#include "creation/DirectProxy.h"
#include "creation/NumberText.h"

namespace {

constexpr const char* kProjectsDir = "projects";
constexpr const char* kCurrentProjectDir = "current_project";
constexpr const char* kCopyrightFile = "user.ini";
constexpr unsigned kImportLimit = 2880;
constexpr int kThumbQuality = 100;
constexpr char kThumbFailed[] = "<thumb created=\"false\" />";
constexpr char kThumbCreated[] = "<thumb created=\"true\" />";

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

File openFile(const std::string& path, const char* mode) {
    return File(std::fopen(path.c_str(), mode));
}

// Closes a file that was written; false when the last bytes could not be flushed.
bool closeWritten(File& file) {
    FILE* raw = file.release();
    return std::fclose(raw) == 0;
}

std::string orEmpty(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

void printLine(FILE* stream, const std::string& line) {
    std::fputs(line.c_str(), stream);
}

// Copies text into a name buffer of Request, cut to its last byte.
void copyName(char* buffer, std::size_t size, std::string_view text) {
    const std::size_t length = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

// A fixed reply, or the empty text when it does not fit.
void writeFixedReply(char* reply, std::size_t replySize, std::string_view text) {
    if (!writeReply(reply, replySize, text)) {
        writeReply(reply, replySize, "");
    }
}

// Copies the rest of one open file into another; false on a read or write error.
bool copyContent(FILE* from, FILE* to) {
    std::vector<char> buffer(1 << 16);
    std::size_t count = 0;
    while ((count = std::fread(buffer.data(), 1, buffer.size(), from)) > 0) {
        if (std::fwrite(buffer.data(), 1, count, to) != count) {
            return false;
        }
    }
    return std::ferror(from) == 0;
}

// Whether both paths name one existing file (however they are spelt).
bool sameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

// Copies source to destination byte for byte. Copying a file onto itself
// would empty it, so that case counts as done.
bool copyWholeFile(File& source, const std::string& sourcePath, const std::string& destination) {
    if (sameFile(sourcePath, destination)) {
        return true;
    }
    File target = openFile(destination, "wb");
    if (!target) {
        return false;
    }
    const bool copied = copyContent(source.get(), target.get());
    return closeWritten(target) && copied;
}

// Moves from to to unless to exists (never replacing it).
bool moveWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // File systems without the no-replace flag: check, then rename.
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(to, error)) || error) {
        return false;
    }
    std::filesystem::rename(from, to, error);
    return !error;
}

// Whether a picture's file name, once its backslashes are slashes, stays
// inside the directory it is joined to: no empty, "." or ".." part.
bool staysInside(const std::string& relative) {
    if (relative.empty()) {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t end = relative.find('/', start);
        const std::string_view part =
            std::string_view(relative).substr(start, end == std::string::npos ? end : end - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        if (end == std::string::npos) {
            return true;
        }
        start = end + 1;
    }
}

void slashesForBackslashes(std::string& path) {
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
}

// Rounds a non-negative value half up: the truncated value, plus one when
// the dropped fraction is at least 0.5.
long long roundHalfUp(double value) {
    if (!(value > 0.0)) {
        return 0;
    }
    if (value >= 1.0e15) {
        return static_cast<long long>(1.0e15);
    }
    const long long whole = static_cast<long long>(value);
    return value - static_cast<double>(whole) >= 0.5 ? whole + 1 : whole;
}

// The base name of path (after its last '/' or '\\' that is not its last
// character) up to its first '.'.
std::string baseNameOf(std::string_view path) {
    std::size_t start = 0;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        if (path[i] == '/' || path[i] == '\\') {
            start = i + 1;
        }
    }
    std::string_view base = path.substr(start);
    return std::string(base.substr(0, base.find('.')));
}

// The root attributes of a create request, in the order they are checked.
constexpr const char* kRootAttributes[] = {"name",       "image",       "width", "height",
                                           "thumbWidth", "thumbHeight", "rotate"};
constexpr std::size_t kRootAttributeCount = std::size(kRootAttributes);
constexpr unsigned kQuadPoints = 4;

// Whether a picture of width x height can be made and written: at least one
// pixel each way and within the codecs' limits.
bool isPictureSize(int width, int height) {
    return width > 0 && height > 0 && static_cast<unsigned>(width) <= kMaxPictureSide &&
           static_cast<unsigned>(height) <= kMaxPictureSide &&
           static_cast<unsigned long long>(width) * static_cast<unsigned>(height) <=
               kMaxPicturePixels;
}

// Appends one curve per child of the set `name` of curves, in order; false
// when the set is missing or a curve cannot be made. With quads, a curve
// without points becomes an empty entry and one of other than four points
// fails the set.
bool readCurveSet(const XMLObject& curves, const char* name, bool quads, CurveList& into) {
    const XMLObject* set = curves.findChild(name);
    if (set == nullptr) {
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
    try {
        builder = std::make_unique<DirectProxy>(data, maskExtension, pictureExtension);
    } catch (...) {
        builder.reset();
    }
}

const char* Request::getCreateName(const char* requestText) {
    try {
        XMLObject document;
        if (requestText == nullptr || !document.loadFromBuffer(requestText)) {
            return nullptr;
        }
        const std::string name = document.getAttribute("name");
        if (!isPlainName(name)) {
            return nullptr;
        }
        copyName(sceneName, sizeof sceneName, name);
        return sceneName;
    } catch (...) {
        return nullptr;
    }
}

bool Request::create(const char* requestText, int outW, int outH, float factor) {
    try {
        if (!builder) {
            return false;
        }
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
            printLine(stderr, "Request::create - Error - Bad room name\n");
            return false;
        }
        std::string image = values[1];
        slashesForBackslashes(image);
        copyName(imagePath, sizeof imagePath, image);
        width = readLeadingInt(values[2]);
        height = readLeadingInt(values[3]);
        thumbWidth = readLeadingInt(values[4]);
        thumbHeight = readLeadingInt(values[5]);
        rotate = readLeadingInt(values[6]);
        if (!isPictureSize(thumbWidth, thumbHeight)) {
            printLine(stderr, "Request::create - Error - Bad thumbnail size " +
                                  std::to_string(thumbWidth) + "x" + std::to_string(thumbHeight) +
                                  "\n");
            return false;
        }

        const XMLObject* curves = document.findChild("curves");
        if (curves == nullptr ||
            !readCurveSet(*curves, "inclusion-curves", false, inclusionCurves) ||
            !readCurveSet(*curves, "exclusion-curves", false, exclusionCurves) ||
            !readCurveSet(*curves, "mat-curves", true, matCurves)) {
            return false;
        }
        if (!everySurfaceHasAQuad(inclusionCurves, matCurves)) {
            return false;
        }

        surfaceGroups = groupsOf(inclusionCurves);
        builder->propagateMatCurves(inclusionCurves, matCurves);
        std::vector<float> out;
        if (!createMask(factor, out)) {
            return false;
        }
        if (!writeSceneFiles(static_cast<unsigned>(outputWidth),
                             static_cast<unsigned>(outputHeight), factor, out)) {
            return false;
        }
        return createCurveFile(document);
    } catch (...) {
        return false;
    }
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
        imagePath, sceneName, static_cast<unsigned>(outputWidth),
        static_cast<unsigned>(outputHeight), static_cast<unsigned>(thumbWidth),
        static_cast<unsigned>(thumbHeight), inclusionCurves, exclusionCurves, matCurves, blurs,
        colorPoints, rotate, factor, out);
}

bool Request::writeSceneFiles(unsigned /*outputWidth*/, unsigned /*outputHeight*/, float /*factor*/,
                              const std::vector<float>& /*out*/) const {
    if (dataDir == nullptr) {
        return false;
    }
    File file = openFile(std::string(dataDir) + "/" + sceneName + "/groups.xml", "wt");
    if (!file) {
        return false;
    }
    const std::string text = groupsText(surfaceGroups);
    const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    return closeWritten(file) && written;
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
    return document.saveToFile((std::string(dataDir) + "/" + sceneName + "/curves.xml").c_str());
}

bool Request::save(const char* documentText) {
    try {
        if (rootDir == nullptr || documentText == nullptr) {
            return false;
        }
        XMLObject document;
        if (!document.loadFromBuffer(documentText)) {
            return false;
        }
        const std::string name = document.getAttribute("name");
        if (!isPlainName(name)) {
            return false;
        }
        const std::string image = document.getAttribute("image");
        if (image.empty()) {
            return false;
        }
        copyImageInProject(image.c_str(), name.c_str());
        const std::string projectBase = std::string(rootDir) + "/" + kProjectsDir + "/" + name;
        document.setAttribute("image", (projectBase + ".jpg").c_str());
        document.removeAttribute("name");
        return document.saveToFile((projectBase + ".xml").c_str());
    } catch (...) {
        return false;
    }
}

float Request::getProgress() {
    try {
        return builder ? builder->getProgress() : 0.0f;
    } catch (...) {
        return 0.0f;
    }
}

void Request::renameCrb() {
    try {
        if (rootDir == nullptr) {
            return;
        }
        const std::string dir = std::string(rootDir) + "/" + kProjectsDir;
        std::vector<std::string> names;
        listDir(dir.c_str(), "crb", names);
        for (const std::string& name : names) {
            moveWithoutReplacing(dir + "/" + name + ".crb", dir + "/" + name + ".xml");
        }
    } catch (...) {
    }
}

bool Request::clearCurrentProject() {
    try {
        if (rootDir == nullptr) {
            return false;
        }
        const std::string dir = std::string(rootDir) + "/" + kCurrentProjectDir;
        std::vector<std::string> names;
        listDir(dir.c_str(), "jpg", names);
        for (const std::string& name : names) {
            if (!name.empty()) {
                deleteFile((dir + "/" + name + ".jpg").c_str());
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool Request::deleteProject(const char* name) {
    try {
        if (rootDir == nullptr) {
            return false;
        }
        if (name == nullptr || !isPlainName(name)) {
            printLine(stderr, "Request::deleteProject - Error - Bad project name\n");
            return false;
        }
        const std::string base = std::string(rootDir) + "/" + kProjectsDir + "/" + name;
        deleteFile((base + ".xml").c_str());
        deleteFile((base + ".jpg").c_str());
        return true;
    } catch (...) {
        return false;
    }
}

bool Request::getCopyrightAccepted() {
    try {
        if (rootDir == nullptr) {
            return false;
        }
        File file = openFile(std::string(rootDir) + "/" + kCopyrightFile, "rb");
        if (!file) {
            return false;
        }
        unsigned char flag = 0;
        return std::fread(&flag, 1, 1, file.get()) == 1 && flag == 1;
    } catch (...) {
        return false;
    }
}

bool Request::setCopyrightAccepted() {
    try {
        if (rootDir == nullptr) {
            return false;
        }
        File file = openFile(std::string(rootDir) + "/" + kCopyrightFile, "wb");
        if (!file) {
            return false;
        }
        const unsigned char flag = 1;
        const bool written = std::fwrite(&flag, 1, 1, file.get()) == 1;
        return closeWritten(file) && written;
    } catch (...) {
        return false;
    }
}

bool Request::createThumb(const char* requestText, int width, int height, char* reply,
                          std::size_t replySize) {
    try {
        writeFixedReply(reply, replySize, kThumbFailed);
        XMLObject request;
        if (requestText == nullptr || !request.loadFromBuffer(requestText)) {
            return false;
        }
        const std::string picture = request.getAttribute("name");
        const std::string rotation = request.getAttribute("rotate");
        if (picture.empty() || rotation.empty()) {
            return false;
        }
        if (createThumb(picture.c_str(), readLeadingInt(rotation), width, height)) {
            writeFixedReply(reply, replySize, kThumbCreated);
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool Request::createThumb(const char* picturePath, int rotation, int width, int height) {
    try {
        if (rootDir == nullptr || picturePath == nullptr || width < 1 || height < 1) {
            return false;
        }
        const std::string destination =
            std::string(rootDir) + "/" + kCurrentProjectDir + "/thumb.jpg";
        File source = openFile(picturePath, "rb");
        if (!source) {
            printLine(stdout, "Request::requestCreateThumb : Error - can't open file to read\n");
            return false;
        }
        File target = openFile(destination, "wb");
        if (!target) {
            printLine(stdout, "Request::requestCreateThumb : Error - can't open file to write\n");
            return false;
        }
        std::unique_ptr<Image> picture = readJpeg(source.get());
        if (!picture) {
            printLine(stdout, "Request::requestCreateThumb : Error - can't read jpeg file\n");
            return false;
        }
        if (picture->getWidth() == 0 || picture->getHeight() == 0) {
            printLine(stdout, "Request::requestCreateThumb : Error - invalid file size (" +
                                  std::to_string(picture->getWidth()) + " / " +
                                  std::to_string(picture->getHeight()) + ")\n");
            return false;
        }
        picture->rotate(rotation);
        const float scaleX = static_cast<float>(width) / static_cast<float>(picture->getWidth());
        const float scaleY = static_cast<float>(height) / static_cast<float>(picture->getHeight());
        const float s = scaleX < scaleY ? scaleX : scaleY;
        long long newWidth = roundHalfUp(static_cast<double>(picture->getWidth()) * s);
        long long newHeight = roundHalfUp(static_cast<double>(picture->getHeight()) * s);
        if (newWidth > width) {
            newWidth = width;
        }
        if (newHeight > height) {
            newHeight = height;
        }
        picture->scale(static_cast<unsigned>(newWidth), static_cast<unsigned>(newHeight));
        const bool encoded = writeJpeg(*picture, target.get(), kThumbQuality) > 0;
        const bool closed = closeWritten(target);
        if (!encoded || !closed) {
            printLine(stdout, "Request::requestCreateThumb : Error - can't save jpeg file\n");
            return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool Request::copyPicture(const char* picturePath) {
    try {
        if (rootDir == nullptr || picturePath == nullptr) {
            return false;
        }
        const std::string path = picturePath;
        const std::size_t slash = path.rfind('/');
        std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
        slashesForBackslashes(fileName);
        if (!staysInside(fileName)) {
            printLine(stdout, "Request::copyPicture - Error - Bad file name\n");
            return false;
        }
        std::string destination = std::string(rootDir) + "/" + kCurrentProjectDir + "/" + fileName;
        slashesForBackslashes(destination);
        if (path == destination) {
            return true;
        }
        if (!builder) {
            return false;
        }
        return builder->limitPictureSize(path.c_str(), destination.c_str(), kImportLimit,
                                         kImportLimit);
    } catch (...) {
        return false;
    }
}

bool Request::copyImageInProject(const char* picturePath, const char* name) {
    try {
        if (rootDir == nullptr || picturePath == nullptr || name == nullptr || !isPlainName(name)) {
            return false;
        }
        const std::string path = picturePath;
        const std::string destination =
            std::string(rootDir) + "/" + kProjectsDir + "/" + name + ".jpg";
        if (path == destination) {
            return true;
        }
        std::string sourcePath = path;
        const std::size_t slash = path.rfind('/');
        if (slash != std::string::npos && path.compare(0, slash, kCurrentProjectDir) == 0 &&
            slash == std::strlen(kCurrentProjectDir)) {
            sourcePath = std::string(rootDir) + "/" + path;
        }
        if (sourcePath == destination) {
            return true;
        }
        File source = openFile(sourcePath, "rb");
        if (!source) {
            printLine(stdout, "SOURCE FILE NOT FOUND\n");
            return false;
        }
        return copyWholeFile(source, sourcePath, destination);
    } catch (...) {
        return false;
    }
}

bool Request::copyImageInCurrentProject(const char* picturePath, const char* name) {
    try {
        if (rootDir == nullptr || picturePath == nullptr || name == nullptr || !isPlainName(name)) {
            return false;
        }
        const std::string path = picturePath;
        const std::string destination =
            std::string(rootDir) + "/" + kCurrentProjectDir + "/" + name + ".jpg";
        if (path == destination) {
            return true;
        }
        File source = openFile(path, "rb");
        if (!source) {
            return false;
        }
        return copyWholeFile(source, path, destination);
    } catch (...) {
        return false;
    }
}

void Request::getCreaList(const char* open, char* reply, std::size_t replySize) {
    try {
        const std::string head = "<creaList open=\"" + orEmpty(open) + "\" >";
        const std::string tail = "</creaList>";
        std::vector<std::string> names;
        if (rootDir != nullptr) {
            listDir((std::string(rootDir) + "/" + kProjectsDir).c_str(), "xml", names);
        }
        std::string text = head;
        for (const std::string& name : names) {
            const std::string entry = "<crea name=\"" + name + "\" />";
            if (text.size() + entry.size() + tail.size() >= replySize) {
                break;
            }
            text += entry;
        }
        text += tail;
        writeFixedReply(reply, replySize, text);
    } catch (...) {
        writeReply(reply, replySize, "");
    }
}

bool Request::listDir(const char* dir, const char* extension, std::vector<std::string>& names) {
    try {
        if (dir == nullptr) {
            return true;
        }
        const std::string suffix =
            extension != nullptr && extension[0] != '\0' ? std::string(".") + extension : "";
        std::error_code error;
        std::filesystem::directory_iterator entry(dir, error);
        if (error) {
            return true;
        }
        if (suffix.empty()) {
            // A listing by "*" also yields "." and "..", which name nothing.
            names.emplace_back();
            names.emplace_back();
        }
        for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
            const std::string fileName = entry->path().filename().string();
            if (fileName.size() < suffix.size() ||
                fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) != 0) {
                continue;
            }
            names.push_back(baseNameOf(fileName));
        }
        return true;
    } catch (...) {
        return true;
    }
}

void Request::extractFileName(char* out, std::size_t outSize, const char* path) {
    if (out == nullptr || outSize == 0) {
        return;
    }
    try {
        const std::string base = baseNameOf(path != nullptr ? path : "");
        copyName(out, outSize, base);
    } catch (...) {
        out[0] = '\0';
    }
}

bool Request::deleteFile(const char* path) {
    try {
        if (path == nullptr) {
            return false;
        }
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
        bool deleted = false;
        if (!error && std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
            deleted = std::filesystem::remove(path, error) && !error;
        }
        if (!deleted) {
            printLine(stderr, std::string("error deleting file: ") + path + "\n");
        }
        return deleted;
    } catch (...) {
        return false;
    }
}
