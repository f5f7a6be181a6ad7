/*
 * Runs the roomtint command line for the "play" and "cmd" subcommands. Leading -C pairs change the
 * directory first; then readArguments reads the subcommand's options and positional words, and the
 * result goes to playScript or playCommand. Every -C, before the subcommand or among its options,
 * calls chdir as soon as it is read, so relative --picture, --keep-renders and script paths are
 * made absolute when read and keep naming the same files. A wrong command line prints a reason
 * with the usage and returns 2; a failed directory change or script open returns 1.
 */
#include "host/Cli.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/PlayDriver.h"

namespace {

constexpr const char* kUsage =
    "usage: roomtint [-C DIR] play [--picture PATH] [--keep-renders DIR] [SCRIPT|-]\n"
    "       roomtint [-C DIR] cmd [--picture PATH] [--keep-renders DIR] NAME [ARG]\n";

// Deleter for unique_ptr, so the script opened by runPlay is closed on every return path.
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// Status 2 marks a wrong command line, apart from status 1 for failures after the command line is
// accepted.
int usageError(const std::string& why) {
    std::fputs(("roomtint: " + why + "\n" + kUsage).c_str(), stderr);
    return 2;
}

// path itself when absolute, else relative to the current directory.
std::string absolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    // getcwd fails with ERANGE while the buffer is too short, so the buffer doubles from 4096
    // until it fits; any other error leaves the path relative.
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            return path;
        }
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data()) + "/" + path;
}

bool changeDirectory(const char* directory) {
    if (chdir(directory) != 0) {
        std::fputs((std::string("roomtint: cannot change to ") + directory + ": " +
                    std::strerror(errno) + "\n")
                       .c_str(),
                   stderr);
        return false;
    }
    return true;
}

// The arguments of "play" and "cmd": options until "--" or, for cmd, its NAME.
struct Arguments {
    PlayOptions options;
    std::vector<std::string> positional;
};

// Reads argv[first..]; returns 0, or the exit status of a refusal.
int readArguments(int argc, char** argv, int first, bool isCommand, Arguments& out) {
    bool optionsEnded = false;
    for (int i = first; i < argc; ++i) {
        const std::string word = argv[i];
        // Each of these three options takes the next word as its value, even when that word starts
        // with a dash.
        const bool takesValue = word == "-C" || word == "--picture" || word == "--keep-renders";
        if (!optionsEnded && takesValue) {
            if (i + 1 >= argc) {
                return usageError(word + " needs a value");
            }
            const char* value = argv[++i];
            if (word == "-C") {
                // The directory changes here, so a relative path read after this -C resolves
                // against the new directory.
                if (!changeDirectory(value)) {
                    return 1;
                }
            } else if (value[0] == '\0') {
                return usageError(word + " needs a value");
            } else {
                (word == "--picture" ? out.options.picture : out.options.keepRenders) =
                    absolutePath(value);
            }
        } else if (!optionsEnded && word == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && word.size() > 1 && word[0] == '-') {
            return usageError("unknown option " + word);
        } else {
            // A script path keeps naming the same file after a later -C.
            out.positional.push_back(isCommand || word == "-" ? word : absolutePath(word));
            // For cmd the first positional word ends the options, so in "cmd set -x" the words
            // {"set", "-x"} are both positional.
            optionsEnded = optionsEnded || isCommand;  // cmd: NAME and ARG are taken as they are
        }
    }
    return 0;
}

int runPlay(int argc, char** argv, int first) {
    Arguments arguments;
    if (const int status = readArguments(argc, argv, first, false, arguments)) {
        return status;
    }
    // More than one script is refused before any file is opened.
    if (arguments.positional.size() > 1) {
        return usageError("play takes one script");
    }
    // No script, or "-", reads the command lines from standard input.
    if (arguments.positional.empty() || arguments.positional[0] == "-") {
        return playScript(stdin, arguments.options);
    }
    const std::string& path = arguments.positional[0];
    std::unique_ptr<FILE, FileCloser> script(std::fopen(path.c_str(), "rb"));
    if (!script) {
        std::fputs(("roomtint: cannot open " + path + ": " + std::strerror(errno) + "\n").c_str(),
                   stderr);
        return 1;
    }
    return playScript(script.get(), arguments.options);
}

int runCommand(int argc, char** argv, int first) {
    Arguments arguments;
    if (const int status = readArguments(argc, argv, first, true, arguments)) {
        return status;
    }
    const std::vector<std::string>& words = arguments.positional;
    // NAME is required and ARG optional; a missing ARG reaches playCommand as an empty string.
    if (words.empty() || words.size() > 2) {
        return usageError("cmd takes a NAME and at most one ARG");
    }
    return playCommand(words[0], words.size() == 2 ? words[1] : std::string(), arguments.options);
}

}  // namespace

int runCli(int argc, char** argv) {
    // With no arguments the usage is printed and the status is 0, not 2.
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 0;
    }
    int i = 1;
    // Only -C may stand before the subcommand; each pair is applied in order, so "-C a -C b" with
    // a relative b ends in a/b.
    while (i < argc && std::strcmp(argv[i], "-C") == 0) {
        if (i + 1 >= argc) {
            return usageError("-C needs a value");
        }
        if (!changeDirectory(argv[i + 1])) {
            return 1;
        }
        i += 2;
    }
    if (i >= argc) {
        return usageError("a subcommand is missing");
    }
    const std::string subcommand = argv[i];
    if (subcommand == "play") {
        return runPlay(argc, argv, i + 1);
    }
    if (subcommand == "cmd") {
        return runCommand(argc, argv, i + 1);
    }
    // Any other first word, including an option, is refused as an unknown subcommand.
    return usageError("unknown subcommand " + subcommand);
}
