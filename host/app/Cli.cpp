/*
 * Parses the roomtint command line and dispatches to serve, play, cmd, render, suggest,
 * quantities, rooms, materials or help. runCli scans the leading options, looks for --help among
 * the subcommand's options so help is printed before any -C is followed, then applies the leading
 * -C pairs and picks the subcommand, serving when there is none. Each run function reads its own
 * options; a -C among them changes directory at once and marks the shared RootChoice as given.
 * Once its command line is accepted, each calls prepareRoot (suggest only with --build), which
 * moves into the user's root when no -C was given and seeds a root from the samples. A wrong
 * command line returns 2 with a usage, other failures 1.
 */
#include "host/app/Cli.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/Files.h"
#include "host/app/HelpText.h"
#include "host/app/SafeFile.h"
#include "host/app/Seed.h"
#include "host/browser/BrowserHost.h"
#include "host/play/ListCommands.h"
#include "host/play/PlayDriver.h"
#include "host/play/QuantitiesCommand.h"
#include "host/play/RenderCommand.h"
#include "host/play/SuggestCommand.h"

namespace {

// Port served when --port is not given.
constexpr int kDefaultPort = 8642;

#ifndef ROOMTINT_VERSION
#define ROOMTINT_VERSION "unknown"
#endif

// Where the root directory comes from: any -C names it; --seed fills it.
struct RootChoice {
    // Set once any -C has been followed, so prepareRoot keeps the current directory.
    bool given = false;
    // Set only by a leading --seed; it makes a named root be created and seeded.
    bool seed = false;
};

// Status 2 marks a wrong command line; failures after it is accepted return 1.
int usageError(const std::string& why) {
    std::fputs(("roomtint: " + why + "\n" + usageText()).c_str(), stderr);
    return 2;
}

bool isHelpOption(const std::string& word) {
    return word == "--help" || word == "-h";
}

// The help of the whole program ("") or of a subcommand, on stdout.
int printHelp(const std::string& subcommand) {
    // Help goes to stdout with status 0, unlike usage errors, which go to stderr.
    std::fputs(helpText(subcommand).c_str(), stdout);
    return 0;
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

// The root directory becomes the current directory: the user's own root
// unless a -C named one; the user's root, or with --seed the named one, is
// seeded from the sample set when it is empty.
bool prepareRoot(const RootChoice& root) {
    // Without -C the process moves into the user's root, created with mode 0700 if missing; with
    // -C and no --seed the named directory is used as it is and not seeded.
    if (!root.given) {
        const std::string directory = userRootDirectory();
        if (directory.empty()) {
            std::fputs(
                "roomtint: cannot find the home directory: set HOME or XDG_DATA_HOME, "
                "or give -C DIR\n",
                stderr);
            return false;
        }
        if (!makeDirectories(directory, 0700)) {
            std::fputs(("roomtint: cannot create " + directory + ": " + std::strerror(errno) + "\n")
                           .c_str(),
                       stderr);
            return false;
        }
        if (chdir(directory.c_str()) != 0) {
            std::fputs(
                ("roomtint: cannot change to " + directory + ": " + std::strerror(errno) + "\n")
                    .c_str(),
                stderr);
            return false;
        }
    } else if (!root.seed) {
        return true;
    }
    // Reached for the user's root and for a named root with --seed; the seeding result decides
    // whether the subcommand runs.
    return seedIfEmpty(findSamples(sampleDirectories()));
}

bool changeDirectory(const char* directory) {
    // Prints the reason and returns false; every caller turns that into status 1.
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
int readArguments(int argc, char** argv, int first, bool isCommand, Arguments& out,
                  RootChoice& root) {
    bool optionsEnded = false;
    for (int i = first; i < argc; ++i) {
        const std::string word = argv[i];
        // Each of these options takes the next word as its value, even when that word starts with
        // a dash.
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
                // Marks the root as given, so prepareRoot stays in this directory instead of the
                // user's root.
                root.given = true;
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

int runPlay(int argc, char** argv, int first, RootChoice& root) {
    Arguments arguments;
    if (const int status = readArguments(argc, argv, first, false, arguments, root)) {
        return status;
    }
    if (arguments.positional.size() > 1) {
        return usageError("play takes one script");
    }
    // The root is prepared only after the arguments are accepted, so a refused command line
    // creates and seeds nothing.
    if (!prepareRoot(root)) {
        return 1;
    }
    // No script, or "-", reads the command lines from standard input.
    if (arguments.positional.empty() || arguments.positional[0] == "-") {
        return playScript(stdin, arguments.options);
    }
    const std::string& path = arguments.positional[0];
    const FileHolder script = openFile(path, "rb");
    if (!script) {
        std::fputs(("roomtint: cannot open " + path + ": " + std::strerror(errno) + "\n").c_str(),
                   stderr);
        return 1;
    }
    return playScript(script.get(), arguments.options);
}

int runCommand(int argc, char** argv, int first, RootChoice& root) {
    Arguments arguments;
    if (const int status = readArguments(argc, argv, first, true, arguments, root)) {
        return status;
    }
    const std::vector<std::string>& words = arguments.positional;
    if (words.empty() || words.size() > 2) {
        return usageError("cmd takes a NAME and at most one ARG");
    }
    // As for play, the root is prepared only once NAME and ARG are accepted.
    if (!prepareRoot(root)) {
        return 1;
    }
    return playCommand(words[0], words.size() == 2 ? words[1] : std::string(), arguments.options);
}

// A port number from 0 to 65535, else -1.
int portOf(const std::string& text) {
    // At most five digits are taken, so stoi cannot overflow; "70000" passes the digit check and
    // then fails the bound, giving -1.
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    const int port = std::stoi(text);
    return port <= 65535 ? port : -1;
}

int runServe(int argc, char** argv, int first, RootChoice& root) {
    ServeOptions options;
    options.port = kDefaultPort;
    for (int i = first; i < argc; ++i) {
        const std::string word = argv[i];
        const bool takesValue =
            word == "-C" || word == "--port" || word == "--token-file" || word == "--ui";
        // Here only a missing value is refused at once; --token-file and --ui refuse an empty one
        // below, and an empty --port fails portOf.
        if (takesValue && i + 1 >= argc) {
            return usageError(word + " needs a value");
        }
        if (word == "-C") {
            if (!changeDirectory(argv[++i])) {
                return 1;
            }
            root.given = true;
        } else if (word == "--port") {
            options.port = portOf(argv[++i]);
            if (options.port < 0) {
                return usageError("--port needs a number from 0 to 65535");
            }
        } else if (word == "--token-file" || word == "--ui") {
            const std::string value = argv[++i];
            if (value.empty()) {
                return usageError(word + " needs a value");
            }
            (word == "--ui" ? options.uiDirectory : options.tokenFile) = absolutePath(value);
        } else if (word == "--open") {
            // --open takes no value.
            options.open = true;
        } else if (word.size() > 1 && word[0] == '-') {
            return usageError("unknown option " + word);
        } else {
            // serve takes no positional words; any is refused.
            return usageError("serve takes no " + word);
        }
    }
    if (!prepareRoot(root)) {
        return 1;
    }
    return serveBrowser(options);
}

int runRender(int argc, char** argv, int first, RootChoice& root) {
    RenderOptions options;
    std::string why;
    for (int i = first; i < argc; ++i) {
        const std::string word = argv[i];
        const bool takesValue =
            word == "-C" || word == "-o" || word == "--simulation" || word == "--shading";
        // Here an empty value counts as missing for every option that takes one.
        if (takesValue && (i + 1 >= argc || argv[i + 1][0] == '\0')) {
            return usageError(word + " needs a value");
        }
        if (word == "-C") {
            if (!changeDirectory(argv[++i])) {
                return 1;
            }
            root.given = true;
        } else if (word == "-o") {
            options.output = absolutePath(argv[++i]);
        } else if (word == "--simulation") {
            options.simulation = argv[++i];
        } else if (word == "--preset") {
            options.preset = true;
        } else if (word == "--shading") {
            options.shading = argv[++i];
        } else if (word.size() > 1 && word[0] == '-') {
            return usageError("unknown option " + word);
        } else if (options.room.empty()) {
            options.room = word;
        } else {
            RenderClick click;
            if (!parseRenderClick(word, click, why)) {
                return usageError(why);
            }
            options.clicks.push_back(click);
        }
    }
    // The options are checked as a whole before the root is prepared, so a wrong render changes no
    // directory beyond -C.
    if (!checkRenderOptions(options, why)) {
        return usageError(why);
    }
    if (!prepareRoot(root)) {
        return 1;
    }
    return renderPicture(options);
}

// `suggest`: its own usage on a wrong command line; the root only for --build.
int runSuggest(int argc, char** argv, int first, RootChoice& root) {
    // suggest's words are handed whole to parseSuggestOptions, which handles its own options.
    std::vector<std::string> words(argv + first, argv + argc);
    SuggestOptions options;
    std::string why;
    if (!parseSuggestOptions(words, options, why)) {
        // A wrong suggest command line prints suggest's own usage, not the program's, still with
        // status 2.
        std::fputs(("roomtint: " + why + "\n" + kSuggestUsage).c_str(), stderr);
        return 2;
    }
    // Photo and output are made absolute before prepareRoot may move into the user's root, so they
    // still name the files given.
    options.photo = absolutePath(options.photo);
    if (!options.output.empty()) {
        options.output = absolutePath(options.output);
    }
    // Without --build the root is not prepared and suggest runs in the current directory.
    if (!options.build.empty() && !prepareRoot(root)) {
        return 1;
    }
    return suggestSurfaces(options);
}

// `quantities`: -C DIR may also stand among its options.
int runQuantities(int argc, char** argv, int first, RootChoice& root) {
    std::vector<std::string> words;
    for (int i = first; i < argc; ++i) {
        const std::string word = argv[i];
        // -C pairs are applied and taken out of the word list, so parseQuantitiesOptions never
        // sees them.
        if (word == "-C") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                return usageError("-C needs a value");
            }
            if (!changeDirectory(argv[++i])) {
                return 1;
            }
            root.given = true;
        } else {
            words.push_back(word);
        }
    }
    QuantitiesOptions options;
    std::string why;
    if (!parseQuantitiesOptions(words, options, why)) {
        return usageError(why);
    }
    if (!prepareRoot(root)) {
        return 1;
    }
    return printQuantities(options);
}

// Whether --help (or -h) stands among the options of the subcommand at
// argv[at] (or of the program, when it has none), so that the help is printed
// before any -C is followed. Values of options are skipped; "--" ends the
// options, and so does NAME for "cmd".
bool helpRequested(int argc, char** argv, int at) {
    const bool isCommand = at < argc && std::strcmp(argv[at], "cmd") == 0;
    // The scan starts after a subcommand name, or at the first word when that is an option; for
    // cmd the first word without a dash is NAME and ends the scan.
    for (int i = at < argc && argv[at][0] != '-' ? at + 1 : at; i < argc; ++i) {
        const std::string word = argv[i];
        if (isHelpOption(word)) {
            return true;
        }
        // An empty word has '\0' first, so for cmd it ends the scan like NAME.
        if (word == "--" || (isCommand && word[0] != '-')) {
            return false;
        }
        for (const char* withValue : {"-C", "--port", "--token-file", "--ui", "--picture",
                                      "--keep-renders", "-o", "--simulation", "--at",
                                      "--build", "--height"}) {
            // A word naming an option with a value skips that value, so in "-C --help" the --help
            // is a directory and not a help request.
            i += word == withValue ? 1 : 0;
        }
    }
    return false;
}

// `rooms` and `materials`: -C DIR and --json.
int runList(int argc, char** argv, int first, RootChoice& root, const std::string& subcommand) {
    bool json = false;
    for (int i = first; i < argc; ++i) {
        const std::string word = argv[i];
        // Like the other subcommands, a -C among the options changes directory at once and marks
        // the root as given.
        if (word == "-C") {
            if (i + 1 >= argc) {
                return usageError("-C needs a value");
            }
            if (!changeDirectory(argv[++i])) {
                return 1;
            }
            root.given = true;
        } else if (word == "--json") {
            json = true;
        } else if (word.size() > 1 && word[0] == '-') {
            return usageError("unknown option " + word);
        } else {
            // rooms and materials take no positional words.
            return usageError(subcommand + " takes no " + word);
        }
    }
    if (!prepareRoot(root)) {
        return 1;
    }
    // --json is passed on to the listing.
    return subcommand == "rooms" ? listRooms(json) : listMaterials(json);
}

}  // namespace

int runCli(int argc, char** argv) {
    // The leading options, before the subcommand: -C DIR, --seed, --help, --version.
    RootChoice root;
    int i = 1;
    // The first word that is none of these options is the subcommand; -C only has its value
    // skipped here and is applied later, after the help check.
    for (; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--seed") {
            root.seed = true;
        } else if (word == "-C") {
            ++i;
        } else if (isHelpOption(word)) {
            return printHelp("");
        } else if (word == "--version") {
            std::fputs("roomtint " ROOMTINT_VERSION "\n", stdout);
            return 0;
        } else {
            break;
        }
    }
    // subcommandAt may pass argc when a trailing -C has no value; the -C pass below then refuses
    // it.
    const int subcommandAt = i;
    // --help among a subcommand's options (or the serving options) prints its help.
    const bool named = subcommandAt < argc && argv[subcommandAt][0] != '-';
    // Help is looked for before any -C is followed, so "-C missing play --help" prints play's
    // help; an unknown subcommand word skips the check.
    if ((!named || isSubcommand(argv[subcommandAt])) && helpRequested(argc, argv, subcommandAt)) {
        return printHelp(named ? argv[subcommandAt] : "");
    }
    // The leading -C pairs are now applied in order, so a relative second directory resolves
    // inside the first.
    for (i = 1; i < subcommandAt; ++i) {
        if (std::strcmp(argv[i], "-C") != 0) {
            continue;
        }
        if (i + 1 >= argc) {
            return usageError("-C needs a value");
        }
        // With --seed a missing root is made (and then seeded).
        if (root.seed) {
            // The directory is created with mode 0777 less the umask; a failure shows when
            // changeDirectory then fails.
            makeDirectories(argv[i + 1], 0777);
        }
        if (!changeDirectory(argv[++i])) {
            return 1;
        }
        root.given = true;
    }
    i = subcommandAt;
    // "roomtint --port 9000" reaches here, since --port is not a leading option and serve reads
    // it.
    if (i >= argc || argv[i][0] == '-') {
        return runServe(argc, argv, i, root);  // no subcommand: serve, with its options
    }
    const std::string subcommand = argv[i];
    if (subcommand == "serve") {
        return runServe(argc, argv, i + 1, root);
    }
    if (subcommand == "play") {
        return runPlay(argc, argv, i + 1, root);
    }
    if (subcommand == "cmd") {
        return runCommand(argc, argv, i + 1, root);
    }
    if (subcommand == "render") {
        return runRender(argc, argv, i + 1, root);
    }
    if (subcommand == "suggest") {
        return runSuggest(argc, argv, i + 1, root);
    }
    if (subcommand == "quantities") {
        return runQuantities(argc, argv, i + 1, root);
    }
    if (subcommand == "rooms" || subcommand == "materials") {
        return runList(argc, argv, i + 1, root, subcommand);
    }
    // `help [SUBCOMMAND]`, as SUBCOMMAND --help.
    if (subcommand == "help" && i + 2 >= argc &&
        (i + 1 >= argc || isSubcommand(argv[i + 1]))) {
        // help takes at most one word, which must be a subcommand; "help foo" falls through to the
        // unknown-subcommand refusal.
        return printHelp(i + 1 < argc ? argv[i + 1] : "");
    }
    return usageError("unknown subcommand " + subcommand);
}
