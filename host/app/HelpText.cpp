/*
 * Builds the program's help from one table: kProgram for the program as a whole and kSubcommands
 * for each subcommand, each a HelpEntry of synopsis lines, a description paragraph, options and an
 * example. helpText and usageText lay these entries out as terminal text, wrapping paragraphs and
 * synopses at kWidth and aligning options at kOptionColumn. manualPage writes the same entries as
 * a roff manual page, passing each text through roff. The order of the table sets the order of the
 * subcommand list, the usage lines and the manual's sections.
 */
#include "host/app/HelpText.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>

namespace {

// One row of an Options list; it is also reused for the program's subcommand list, where name is
// the subcommand and text its summary.
struct HelpOption {
    const char* name;
    const char* text;
};

// One subcommand, or the program itself (name ""): synopsis lines, what it
// does (one paragraph, wrapped when printed), its options and an example.
struct HelpEntry {
    const char* name;
    const char* summary;  // the one-line description of the subcommand list
    // Several lines are allowed; the first follows "usage: " and the rest are aligned under it.
    std::initializer_list<const char*> synopsis;
    const char* description;
    std::initializer_list<HelpOption> options;
    const char* example;
};

// Options shared by several entries are kept once, so their wording is the same in every entry
// that lists them.
constexpr HelpOption kRootOption = {"-C DIR", "use DIR as the root directory"};
constexpr HelpOption kSeedOption = {"--seed", "fill an empty or new -C DIR with the samples"};
constexpr HelpOption kHelpOption = {"-h, --help", "print this help and exit"};
constexpr HelpOption kPictureOption = {"--picture PATH",
                                       "answer \"crea new image\" with the picture PATH"};
constexpr HelpOption kKeepOption = {"--keep-renders DIR",
                                    "keep each render as DIR/render-N.jpg (and .png)"};

// The program itself. Its empty name keeps it out of findEntry, and entryText recognises it by
// address to add the subcommand list and the closing pointer line.
const HelpEntry kProgram = {
    "",
    "",
    {"roomtint [-C DIR] [--seed] [SUBCOMMAND] [OPTIONS]", "roomtint --help | --version"},
    "roomtint shows a photographed room redecorated: paints and textures from a catalogue "
    "laid in perspective on the walls, floor and ceiling of a room made from a photo, with "
    "the photo's light and shade kept. Everything it knows lives in a root directory: "
    "$XDG_DATA_HOME/roomtint (~/.local/share/roomtint) unless -C names another; the first "
    "start on an empty one fills it with the sample rooms and catalogue. Without a "
    "subcommand it serves the user interface to the browser.",
    {kRootOption, kSeedOption, kHelpOption, {"--version", "print the version and exit"}},
    "roomtint -C ~/rooms --seed serve --open",
};

// The order here is the order of the subcommand list, of the usage text and of the manual's
// subsections.
const HelpEntry kSubcommands[] = {
    {"serve",
     "serve the user interface to the browser (the default)",
     {"roomtint [-C DIR] [--seed] [serve] [--port N] [--open] [--token-file FILE] [--ui DIR]"},
     "Serves the user interface on 127.0.0.1 and prints the address to open, which carries a "
     "token made for this run. Ends with Ctrl+C, with the command \"quit\", or when the last "
     "page is closed.",
     {kRootOption,
      kSeedOption,
      {"--port N", "listen on port N (default 8642; 0: any free port)"},
      {"--open", "ask the desktop to open the address"},
      {"--token-file FILE", "write the address, origin and token to FILE"},
      {"--ui DIR", "serve the page from DIR"},
      kHelpOption},
     "roomtint -C ~/rooms --seed serve --port 0 --open"},
    {"play",
     "run engine commands, a JSON line each, from a script",
     {"roomtint [-C DIR] [--seed] play [--picture PATH] [--keep-renders DIR] [SCRIPT|-]"},
     "Runs the host without a window: reads one command a line as JSON, {\"name\": \"...\", "
     "\"arg\": \"...\"}, from SCRIPT or standard input, and writes every variable a command "
     "sets as one JSON line on standard output. A malformed line stops the run with status 2.",
     {kRootOption,
      kSeedOption,
      kPictureOption,
      kKeepOption,
      {"SCRIPT", "the file of commands; - or none: standard input"},
      kHelpOption},
     "printf '%s\\n' '{\"name\": \"simu roomList\", \"arg\": \"living\"}' | roomtint play"},
    {"cmd",
     "run one engine command",
     {"roomtint [-C DIR] [--seed] cmd [--picture PATH] [--keep-renders DIR] NAME [ARG]"},
     "Runs the command NAME with the argument ARG as play does, and writes every variable it "
     "sets as one JSON line on standard output.",
     {kRootOption,
      kSeedOption,
      kPictureOption,
      kKeepOption,
      {"--", "end the options: NAME may then start with -"},
      kHelpOption},
     "roomtint cmd getTmpDir"},
    {"render",
     "render a room redecorated to a picture",
     {"roomtint [-C DIR] [--seed] render ROOM [MATERIAL@X,Y[@ANGLE]]... "
      "[--simulation NAME | --preset] [--shading standard|natural] -o OUT.jpg|OUT.png"},
     "Renders the room ROOM redecorated, through the same engine commands as the page. Each "
     "click lays MATERIAL at the pixel X,Y of the room's 800 x 600 photo (from the left and "
     "from the top), turned by ANGLE radians. MATERIAL is a catalogue reference (see roomtint "
     "materials), a paint number (red x 65536 + green x 256 + blue) or #RRGGBB. The status is "
     "0 when the picture is written, 1 when the room, the simulation or the picture cannot be "
     "had or a click is refused, 2 for a wrong command line.",
     {kRootOption,
      kSeedOption,
      {"--simulation NAME", "start from the room's saved simulation NAME"},
      {"--preset", "start from the room's preset simulation"},
      {"--shading MODE", "standard (the default) or natural light"},
      {"-o OUT", "the picture to write: .jpg (JPEG) or .png (lossless)"},
      kHelpOption},
     "roomtint render Bedroom '#7a9e7e@400,150' -o bedroom-sage.png"},
    {"quantities",
     "the areas of a room's surfaces and what its materials take",
     {"roomtint [-C DIR] [--seed] quantities ROOM [--simulation NAME | --preset] "
      "[--height METRES] [--json]"},
     "Prints, for each surface of the room ROOM, its area in square metres as the photo shows "
     "it (and less its keep-areas) and, for the materials of the simulation NAME or of the "
     "room's preset, what to buy: paint in litres for two coats in the catalogue's cans, "
     "wallpaper in rolls counted by drops, tiles and planks in pieces and flooring in square "
     "metres with 10 % waste. The room's scale comes from its geometry (a ceiling height of "
     "2.5 m, or a length set in the editor); a room without one answers no areas. The status "
     "is 0 on an answer, 1 when the room or the simulation cannot be had, 2 for a wrong "
     "command line.",
     {kRootOption,
      kSeedOption,
      {"--simulation NAME", "the materials of the room's saved simulation NAME"},
      {"--preset", "the materials of the room's preset simulation"},
      {"--height METRES", "the room's floor-to-ceiling height, for this run"},
      {"--json", "a JSON object: room, scale, surfaces"},
      kHelpOption},
     "roomtint quantities Kitchen --preset --json"},
    {"suggest",
     "propose a room's surfaces from its photo",
     {"roomtint [-C DIR] suggest PHOTO [--at X,Y]... [-o OUT.json]",
      "roomtint [-C DIR] suggest PHOTO --build NAME"},
     "Finds the walls, floor and ceiling in the photo PHOTO (JPEG, PNG or HEIC, turned by its "
     "EXIF orientation) and writes them as JSON: for each surface its kind, its outline through "
     "whatever stands in front of it and its perspective quadrilateral, then the keep-areas "
     "around what stands in front of the faces. With --at it answers instead, for each point "
     "in order, the surface that holds it (null where none does). Coordinates are the photo's "
     "own pixels after its turn, from the left and from the top. With --build it makes the "
     "room NAME of the root directory from what it found. The status is 0 on an answer, 1 "
     "when the photo cannot be read or the room not built, 2 for a wrong command line.",
     {kRootOption,
      {"--at X,Y", "the surface at the photo pixel X,Y (repeatable)"},
      {"-o OUT.json", "write the JSON to OUT.json instead of standard output"},
      {"--build NAME", "build the room NAME from the surfaces found"},
      kHelpOption},
     "roomtint suggest photo.jpg --at 400,150 --at 400,550"},
    {"rooms",
     "list the rooms of the root directory",
     {"roomtint [-C DIR] [--seed] rooms [--json]"},
     "Lists the rooms that can be rendered, one name a line, in the order of their names.",
     {kRootOption,
      kSeedOption,
      {"--json", "a JSON array: name, category, preset, simulations"},
      kHelpOption},
     "roomtint rooms --json"},
    {"materials",
     "list the materials of the catalogue",
     {"roomtint [-C DIR] [--seed] materials [--json]"},
     "Lists the materials of the catalogue (textures/textures.xml, packs merged), one a line: "
     "the reference that render takes, its name and its family, separated by tabs.",
     {kRootOption,
      kSeedOption,
      {"--json", "a JSON array: reference, label, family, kind"},
      kHelpOption},
     "roomtint materials | grep -i oak"},
};

// Widest line of the terminal help. A single word or bracketed part longer than this still stays
// whole, on a line of its own.
constexpr std::size_t kWidth = 79;
// Column where option texts start: "  -C DIR" is 8 characters, so it is padded with 14 spaces.
constexpr std::size_t kOptionColumn = 22;

// Searches the subcommands only, so the empty name (kProgram's) finds nothing, and helpText must
// handle it separately.
const HelpEntry* findEntry(std::string_view name) {
    for (const HelpEntry& entry : kSubcommands) {
        if (name == entry.name) {
            return &entry;
        }
    }
    return nullptr;
}

// The paragraph broken into lines of at most kWidth characters, each indented.
std::string wrapped(std::string_view text, std::size_t indent) {
    std::string out;
    std::string line(indent, ' ');
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view word = text.substr(start, end - start);
        // Breaks only when the line already holds a word and a space plus this word would pass
        // kWidth. A 75-character line and a 4-character word make 80, so the word starts the next
        // line. The first word of a line goes in whatever its length.
        if (line.size() > indent && line.size() + 1 + word.size() > kWidth) {
            out += line + "\n";
            line.assign(indent, ' ');
        }
        if (line.size() > indent) {
            line += ' ';
        }
        line += word;
        // Steps over the space; after the last word, start passes the size and the loop ends.
        start = end + 1;
    }
    // The last line is always added with its newline; an empty text yields one line holding only
    // the indent.
    return out + line + "\n";
}

// "usage: " (or as many spaces) and the synopsis, broken between its
// bracketed parts into lines of at most kWidth characters.
std::string synopsisLines(const char* lead, std::string_view synopsis) {
    // Continuation lines line up under the first part after "roomtint": with "usage: " that is 7 +
    // 9 = 16 spaces.
    const std::size_t indent = std::string_view(lead).size() + std::string_view("roomtint ").size();
    std::string out;
    std::string line = lead;
    int depth = 0;
    std::size_t wordStart = 0;
    // Runs one past the end, reading a space there, so the last part is flushed like the others.
    for (std::size_t i = 0; i <= synopsis.size(); ++i) {
        const char c = i < synopsis.size() ? synopsis[i] : ' ';
        // Spaces inside brackets do not split, so "[-C DIR]" stays one part; a part ends only at a
        // space at depth zero.
        depth += c == '[' ? 1 : c == ']' ? -1 : 0;
        if (c != ' ' || depth != 0) {
            continue;
        }
        const std::string_view part = synopsis.substr(wordStart, i - wordStart);
        // The first part never breaks, since the line then holds only the lead, shorter than
        // indent. A part moved to a new line gets no leading space.
        if (line.size() > indent && line.size() + 1 + part.size() > kWidth) {
            out += line + "\n";
            line.assign(indent, ' ');
        } else if (wordStart != 0) {
            line += ' ';
        }
        line += part;
        wordStart = i + 1;
    }
    return out + line + "\n";
}

std::string optionLine(const HelpOption& option) {
    std::string line = "  " + std::string(option.name);
    // Pads the name to kOptionColumn, or adds one space when the name is already that wide or
    // wider, so the name and the text never touch.
    line.resize(std::max(line.size() + 1, kOptionColumn), ' ');
    return line + option.text + "\n";
}

// Prints the synopses first, then the description wrapped flush left, then Options and Example;
// the subcommand list and the closing line go only into the program's help.
std::string entryText(const HelpEntry& entry) {
    std::string out;
    const char* lead = "usage: ";
    for (const char* synopsis : entry.synopsis) {
        out += synopsisLines(lead, synopsis);
        // Seven spaces, the width of "usage: ", so later synopses align under the first.
        lead = "       ";
    }
    out += "\n" + wrapped(entry.description, 0);
    if (&entry == &kProgram) {
        out += "\nSubcommands:\n";
        for (const HelpEntry& subcommand : kSubcommands) {
            out += optionLine({subcommand.name, subcommand.summary});
        }
    }
    out += "\nOptions:\n";
    for (const HelpOption& option : entry.options) {
        out += optionLine(option);
    }
    out += "\nExample:\n  " + std::string(entry.example) + "\n";
    if (&entry == &kProgram) {
        out += "\n'roomtint SUBCOMMAND --help' tells more; see also roomtint(1).\n";
    }
    return out;
}

// Text as roff reads it: backslashes doubled, hyphens as \-, and a line that
// would start with a control character protected.
std::string roff(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\') {
            // A plain backslash would start a roff escape; \e prints it instead, so a backslash in
            // an example reaches the page as typed.
            out += "\\e";
        } else if (c == '-') {
            // In roff, \- is a minus sign, so "--seed" becomes "\-\-seed" and prints as the signs
            // typed on a command line.
            out += "\\-";
        } else {
            out += c;
        }
    }
    // A line starting with . or ' is read as a request; the zero-width \& in front makes it text.
    // Only the first character is checked, because each text is written as a single line and these
    // texts hold no line breaks.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) {
        out.insert(0, "\\&");
    }
    return out;
}

std::string manualOptions(const HelpEntry& entry) {
    std::string out;
    for (const HelpOption& option : entry.options) {
        // .TP starts a tagged paragraph: the bold option name is the tag, and its text is indented
        // beneath it.
        out += ".TP\n.B " + roff(option.name) + "\n" + roff(option.text) + "\n";
    }
    return out;
}

std::string manualExample(const HelpEntry& entry) {
    // .RS indents and .nf stops filling, so the example keeps its spacing and stays on one line;
    // .fi and .RE undo both.
    return ".PP\nExample:\n.PP\n.RS\n.nf\n" + roff(entry.example) + "\n.fi\n.RE\n";
}

}  // namespace

// Lists the synopses of every subcommand, not those of kProgram, with "usage: " only before the
// first line. A last line then adds the help and version forms.
std::string usageText() {
    std::string out;
    const char* lead = "usage: ";
    for (const HelpEntry& entry : kSubcommands) {
        for (const char* synopsis : entry.synopsis) {
            out += synopsisLines(lead, synopsis);
            lead = "       ";
        }
    }
    out += "       roomtint --help | --version | SUBCOMMAND --help\n";
    return out;
}

// An empty name gives the program's help. A name that is no subcommand gives an empty string,
// which the caller must handle.
std::string helpText(std::string_view subcommand) {
    if (subcommand.empty()) {
        return entryText(kProgram);
    }
    const HelpEntry* entry = findEntry(subcommand);
    return entry != nullptr ? entryText(*entry) : std::string();
}

bool isSubcommand(std::string_view name) {
    return findEntry(name) != nullptr;
}

std::string manualPage(std::string_view version) {
    // .TH sets the title and section 1, leaves the date field empty and puts the version in the
    // footer.
    std::string out = ".TH ROOMTINT 1 \"\" \"roomtint " + roff(version) +
                      "\" \"User Commands\"\n.SH NAME\nroomtint \\- shows a photographed room "
                      "redecorated\n.SH SYNOPSIS\n.nf\n";
    // SYNOPSIS lists the program's synopses and then each subcommand's, unfilled so that each
    // stays on its own line.
    for (const char* synopsis : kProgram.synopsis) {
        out += roff(synopsis) + "\n";
    }
    for (const HelpEntry& entry : kSubcommands) {
        for (const char* synopsis : entry.synopsis) {
            out += roff(synopsis) + "\n";
        }
    }
    out += ".fi\n.SH DESCRIPTION\n" + roff(kProgram.description) + "\n.SH OPTIONS\n" +
           manualOptions(kProgram) + manualExample(kProgram) + ".SH SUBCOMMANDS\n";
    // Each subcommand gets a subsection of its own with its synopses, description, options and
    // example, in table order.
    for (const HelpEntry& entry : kSubcommands) {
        out += ".SS " + std::string(entry.name) + "\n.nf\n";
        for (const char* synopsis : entry.synopsis) {
            out += roff(synopsis) + "\n";
        }
        out += ".fi\n.PP\n" + roff(entry.description) + "\n" + manualOptions(entry) +
               manualExample(entry);
    }
    // The doubled backslash in the C string writes \- into the page, so -C appears with a minus
    // sign like the option texts.
    out += ".SH FILES\n.TP\n.I $XDG_DATA_HOME/roomtint\nthe root directory without \\-C "
           "(~/.local/share/roomtint when XDG_DATA_HOME is not set): data/ (the rooms), "
           "textures/ (the catalogue), simulations/, projects/ and current_project/\n";
    return out;
}
