#include "host/browser/BrowserHost.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "common/Message.h"
#include "creation/Request.h"
#include "host/app/Startup.h"
#include "host/app/TempDirectory.h"
#include "host/browser/Bridge.h"
#include "host/browser/UiPage.h"
#include "host/browser/UploadedPictures.h"
#include "host/router/FacadeEngines.h"
#include "simulation/Simu.h"

extern char** environ;

namespace {

// Uploaded pictures older than this that no project refers to are removed at
// start-up (those of a run that did not end cleanly).
constexpr std::chrono::hours kUploadKeepTime{24};

// Writes `text` to `path` with mode 0600: into a new file beside it, renamed
// over it, so that no other user can read the token at any moment.
bool writePrivateFile(const std::string& path, const std::string& text) {
    const std::size_t slash = path.rfind('/');
    std::string temporary =
        (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) +
        "/.roomtint-token-XXXXXX";
    const int fd = mkstemp(temporary.data());  // mode 0600
    if (fd < 0) {
        return false;
    }
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (close(fd) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

// A page of the work directory, mode 0600, that sends the browser on to
// `address`. The desktop opens this file, so the token never appears in a
// command line that other users can list.
std::string writeLauncherPage(const std::string& workDirectory, const std::string& address) {
    const std::string path = workDirectory + "/open-" + std::to_string(getpid()) + ".html";
    const std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"refresh\" content=\"0; url=" +
        address +
        "\">\n"
        "<title>roomtint</title></head>\n"
        "<body><a href=\"" +
        address + "\">Open roomtint</a></body></html>\n";
    return writePrivateFile(path, page) ? path : std::string();
}

// Asks the desktop to open `target` (xdg-open, argument vector, no shell).
// Returns the child's id, or -1 after a line on stderr.
pid_t openWithDesktop(const std::string& target) {
    std::string program = "xdg-open";
    std::string argument = target;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = -1;
    const int error = posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ);
    if (error != 0) {
        printLine(stderr,
                  "roomtint: cannot start xdg-open: " + std::string(std::strerror(error)) + "\n");
        return -1;
    }
    return child;
}

}  // namespace

int serveBrowser(const ServeOptions& options) {
    // SIGINT and SIGTERM are taken by one waiting thread; every thread made
    // from here on inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigset_t waited = stopSignals;
    sigaddset(&waited, SIGUSR1);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &waited, &previous);

    // Another run of the same user keeps its work directory to itself.
    const TemporaryDirectoryClaim temporary;
    Simu simu;
    Request request;
    UiPage page;
    Directories directories;
    const std::vector<std::string> searched = uiPageDirectories(options.uiDirectory);
    if (!startUp(simu, request, directories, [&] { return loadUiPage(searched, page); })) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return 1;
    }
    removeUploadedPictures(directories, kUploadKeepTime);
    FacadeEngines engines(simu, request);
    BridgeOptions bridgeOptions;
    bridgeOptions.port = options.port;
    Bridge bridge(engines, directories, page, bridgeOptions);
    if (!bridge.start()) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return 1;
    }

    std::thread signalWaiter([&bridge, waited] {
        int signal = 0;
        if (sigwait(&waited, &signal) == 0 && signal != SIGUSR1) {
            bridge.requestStop();
        }
    });

    printLine(stdout, "roomtint: serving " + page.directory + "/main.html (" +
                          std::to_string(page.width) + " x " + std::to_string(page.height) +
                          ") for the root directory " + directories.root + "\n");
    printLine(stdout, "roomtint: open " + bridge.address() + "\n");
    printLine(stdout, "roomtint: press Ctrl+C to stop\n");
    bool tokenFileWritten = false;
    if (!options.tokenFile.empty()) {
        tokenFileWritten = writePrivateFile(
            options.tokenFile, "address=" + bridge.address() + "\norigin=" + bridge.origin() +
                                   "\ntoken=" + bridge.token() + "\n");
        if (!tokenFileWritten) {
            printLine(stderr, "roomtint: cannot write the token file " + options.tokenFile + ": " +
                                  std::strerror(errno) + "\n");
        }
    }
    pid_t opener = -1;
    std::string launcher;
    if (options.open) {
        launcher = writeLauncherPage(directories.work, bridge.address());
        if (launcher.empty()) {
            printLine(stderr, "roomtint: cannot write the page that opens the address\n");
        } else {
            opener = openWithDesktop(launcher);
        }
    }

    const Bridge::StopReason reason = bridge.waitForStop();
    pthread_kill(signalWaiter.native_handle(), SIGUSR1);  // ends a wait still going on
    signalWaiter.join();
    // A second Ctrl+C while stopping ends the program at once.
    pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
    bridge.stop();

    if (tokenFileWritten) {
        unlink(options.tokenFile.c_str());
    }
    if (opener > 0) {
        waitpid(opener, nullptr, WNOHANG);  // xdg-open may still run: then left to init
    }
    if (!launcher.empty()) {
        unlink(launcher.c_str());
    }
    // Uploads that no project took in are of no further use.
    removeUploadedPictures(directories, std::chrono::seconds(0));
    const char* why = reason == Bridge::StopReason::Quit         ? "quit"
                      : reason == Bridge::StopReason::PageClosed ? "the page was closed"
                                                                 : "stopped";
    printLine(stdout, std::string("roomtint: ended (") + why + ")" + "\n");
    return 0;
}
