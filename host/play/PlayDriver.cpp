#include "host/play/PlayDriver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

#include "common/AtomicFile.h"
#include "common/Files.h"
#include "common/Image.h"
#include "common/ImageCodec.h"
#include "common/Message.h"
#include "creation/Request.h"
#include "host/app/JsonLine.h"
#include "host/app/Startup.h"
#include "host/app/TempDirectory.h"
#include "host/router/FacadeEngines.h"
#include "simulation/Simu.h"

namespace {

constexpr const char* kSimuChannel = "MFCobjetSimu.msg";
constexpr const char* kCreaChannel = "MFCobjetCrea.msg";
// writePng's zlib level is (100 - quality) / 10: 40 gives zlib's usual level 6.
constexpr int kKeptPngQuality = 40;
constexpr int kProgressBarWidth = 30;

// Identity of a file's content as far as a rewrite changes it: device, inode,
// size and modification time; empty when the file does not exist.
std::string fileStamp(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        return {};
    }
    return std::to_string(status.st_dev) + ':' + std::to_string(status.st_ino) + ':' +
           std::to_string(status.st_size) + ':' + std::to_string(status.st_mtim.tv_sec) + '.' +
           std::to_string(status.st_mtim.tv_nsec);
}

// Kept files replace what is there by the one rule of AtomicFile.h, so that a
// link planted in the directory is replaced, never written through.
bool copyFile(const std::string& from, const std::string& to) {
    const FileHolder in = openForReading(from, kMaxPictureFileBytes);
    if (!in) {
        return false;
    }
    ReplacingFile out(to);
    return out.get() != nullptr && copyContent(in.get(), out.get()) && out.commit();
}

bool isBlank(std::string_view line) {
    return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Standard output becomes standard error for the time of a run; the JSON lines
// go to a stream on the original standard output.
class JsonOutput {
public:
    JsonOutput() {
        std::fflush(stdout);
        saved = dup(STDOUT_FILENO);
        if (saved < 0) {
            return;
        }
        const int copy = dup(saved);
        stream.reset(copy >= 0 ? fdopen(copy, "w") : nullptr);
        if (!stream) {
            if (copy >= 0) {
                close(copy);
            }
            return;
        }
        dup2(STDERR_FILENO, STDOUT_FILENO);
        setvbuf(stdout, nullptr, _IOLBF, 0);
    }
    ~JsonOutput() {
        if (stream) {
            stream.reset();
            std::fflush(stdout);
            dup2(saved, STDOUT_FILENO);
        }
        if (saved >= 0) {
            close(saved);
        }
    }
    JsonOutput(const JsonOutput&) = delete;
    JsonOutput& operator=(const JsonOutput&) = delete;

    FILE* get() const { return stream.get(); }

private:
    int saved = -1;
    FileHolder stream;
};

// Start-up, then `body` with a driver on the process's engines.
template <typename Body>
int runWithDriver(const PlayOptions& options, Body body) {
    JsonOutput output;
    if (output.get() == nullptr) {
        printLine(stderr, std::string("roomtint: cannot set up the output: ") +
                              std::strerror(errno) + "\n");
        return 1;
    }
    // Another run of the same user keeps its work directory to itself.
    const TemporaryDirectoryClaim temporary;
    Simu simu;
    Request request;
    Directories directories;
    if (!startUp(simu, request, directories)) {
        return 1;
    }
    FacadeEngines engines(simu, request);
    PlayDriver driver(output.get(), options, engines, directories);
    return body(driver);
}

}  // namespace

PlayDriver::PlayDriver(FILE* out, PlayOptions options, Engines& engines,
                       const Directories& directories)
    : out(out),
      options(std::move(options)),
      engines(engines),
      renderPath(directories.work + "/render.jpg"),
      router(*this, engines, directories) {}

bool PlayDriver::run(int number, const std::string& name, const std::string& arg) {
    const std::string stampBefore = options.keepRenders.empty() ? "" : fileStamp(renderPath);
    simuReply.clear();
    const bool showBar = isatty(STDERR_FILENO) != 0;
    runToTheEnd(router, name, arg, [this, showBar](float progress) {
        if (showBar) {
            showProgress(progress);
        }
    });
    if (shownTenths >= 0) {
        std::fputs(("\r" + std::string(kProgressBarWidth + 10, ' ') + "\r").c_str(), stderr);
        shownTenths = -1;
    }
    std::fflush(out);
    if (!options.keepRenders.empty()) {
        keepRender(number, stampBefore);
    }
    return !quitting;
}

int PlayDriver::runScript(FILE* script) {
    std::unique_ptr<char, decltype(&std::free)> buffer(nullptr, &std::free);
    std::size_t capacity = 0;
    long lineNumber = 0;
    int commandNumber = 0;
    for (;;) {
        char* data = buffer.release();
        const ssize_t length = getline(&data, &capacity, script);
        buffer.reset(data);
        if (length < 0) {
            break;
        }
        ++lineNumber;
        // An editor may start the script with a byte-order mark.
        std::string_view line(data, static_cast<std::size_t>(length));
        if (lineNumber == 1) {
            line = withoutByteOrderMark(line);
        }
        if (isBlank(line)) {
            continue;
        }
        std::string name;
        std::string arg;
        std::string error;
        if (!parseCommandLine(line, name, arg, error)) {
            printLine(stderr, "roomtint: line " + std::to_string(lineNumber) +
                                  ": malformed command: " + error + "\n");
            return 2;
        }
        if (!run(++commandNumber, name, arg)) {
            return 0;
        }
    }
    if (std::ferror(script)) {
        printLine(stderr,
                  std::string("roomtint: cannot read the script: ") + std::strerror(errno) + "\n");
        return 1;
    }
    return 0;
}

void PlayDriver::setVariable(const char* name, const char* value) {
    if (std::strcmp(name, kSimuChannel) == 0) {
        simuReply = value;
    }
    std::fputs((formatVariableLine(name, value) + "\n").c_str(), out);
}

void PlayDriver::quit() {
    quitting = true;
}

// Answers at once with the picture of the options, as if the user had chosen
// it; a picture that cannot be opened for reading is dropped with a line.
void PlayDriver::choosePicture() {
    if (options.picture.empty()) {
        return;
    }
    const std::string reply = pictureChoiceReply(options.picture);
    if (reply.empty()) {
        return;
    }
    // Not a regular file (a directory, a FIFO): the one line below, no wait.
    std::error_code status;
    FileHolder file;
    if (std::filesystem::is_regular_file(options.picture, status)) {
        file = openForReading(options.picture, kMaxPictureFileBytes, LinkRule::kFollow);
    }
    if (!file) {
        printLine(stderr, "roomtint: crea new image: cannot open " + options.picture + "\n");
        return;
    }
    file.reset();
    setVariable(kCreaChannel, reply.c_str());
}

// A running job's progress as a bar on stderr, redrawn when its tenth of a
// percent changes.
void PlayDriver::showProgress(float progress) {
    const int tenths = static_cast<int>(progress * 10.0f);
    if (tenths == shownTenths) {
        return;
    }
    shownTenths = tenths;
    const int filled = std::min(kProgressBarWidth, std::max(0, tenths * kProgressBarWidth / 1000));
    char line[128];
    std::snprintf(line, sizeof line, "\r[%s%s] %5.1f%%",
                  std::string(static_cast<std::size_t>(filled), '#').c_str(),
                  std::string(static_cast<std::size_t>(kProgressBarWidth - filled), ' ').c_str(),
                  static_cast<double>(progress));
    std::fputs(line, stderr);
}

// When the command rewrote the render file: keeps a copy as DIR/render-N.jpg
// and, when it answered with a render, the session's render losslessly as
// DIR/render-N.png.
void PlayDriver::keepRender(int number, const std::string& stampBefore) {
    const std::string stampAfter = fileStamp(renderPath);
    if (stampAfter.empty() || stampAfter == stampBefore) {
        return;
    }
    mkdir(options.keepRenders.c_str(), 0777);  // an existing one is fine
    const std::string base = options.keepRenders + "/render-" + std::to_string(number);
    if (!copyFile(renderPath, base + ".jpg")) {
        printLine(stderr, "roomtint: cannot keep the render as " + base +
                              ".jpg: " + std::strerror(errno) + "\n");
    }
    const Image* render = engines.simuGetRender();
    if (render == nullptr || simuReply.rfind("<render", 0) != 0) {
        return;
    }
    ReplacingFile png(base + ".png");
    if (png.get() == nullptr || writePng(*render, png.get(), kKeptPngQuality) == 0 ||
        !png.commit()) {
        printLine(stderr, "roomtint: cannot keep the render as " + base + ".png" + "\n");
    }
}

int playScript(FILE* script, const PlayOptions& options) {
    return runWithDriver(options,
                         [script](PlayDriver& driver) { return driver.runScript(script); });
}

int playCommand(const std::string& name, const std::string& arg, const PlayOptions& options) {
    return runWithDriver(options, [&](PlayDriver& driver) {
        driver.run(1, name, arg);
        return 0;
    });
}
