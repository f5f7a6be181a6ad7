// The program's help: `--help` of the program and of each subcommand on
// standard output with status 0, a line per option and an example, no line
// wider than a terminal; and the manual page made from the same texts.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "host/HostProcess.h"
#include "host/TestFiles.h"
#include "host/app/HelpText.h"

namespace {

using hosttest::shellQuoted;

const char* const kSubcommands[] = {"serve", "play", "cmd", "render", "suggest", "rooms", "materials",
                                     "quantities"};

std::string lineWiderThan(const std::string& text, std::size_t width) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() > width) {
            return line;
        }
    }
    return "";
}

TEST(HelpTest, PrintsEachHelpOnStandardOutput) {
    const hosttest::TemporaryTree tree;
    ASSERT_FALSE(tree.path.empty());
    const std::string program = shellQuoted(ROOMTINT_BINARY);
    struct Case {
        std::string arguments;
        std::string subcommand;  // whose help is printed
    };
    std::vector<Case> cases = {{"--help", ""}, {"-h", ""}, {"help", ""}, {"-C / --help", ""}};
    for (const char* subcommand : kSubcommands) {
        cases.push_back({std::string(subcommand) + " --help", subcommand});
        cases.push_back({"help " + std::string(subcommand), subcommand});
    }
    // Wherever --help stands among the options, and before anything is read.
    cases.push_back({"render Bedroom 255@1,1 --help", "render"});
    cases.push_back({"play --picture x.jpg -h", "play"});
    cases.push_back({"cmd --help getTmpDir", "cmd"});
    cases.push_back({"suggest missing.jpg --at 1,2 --help", "suggest"});
    cases.push_back({"-C /nonexistent-root serve --port 1 --help", "serve"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // HOME and XDG_DATA_HOME lead nowhere: help must not touch a root.
        const hosttest::ProcessOutcome run = hosttest::runShell(
            tree.path, "HOME=/nonexistent XDG_DATA_HOME=/nonexistent " + program + " " +
                           c.arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, helpText(c.subcommand));
        EXPECT_EQ(run.out.rfind("usage: roomtint", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("\nOptions:\n  "), std::string::npos);
        const std::size_t example = run.out.find("\nExample:\n  ");
        ASSERT_NE(example, std::string::npos);
        EXPECT_NE(run.out.find("roomtint ", example), std::string::npos);
        EXPECT_EQ(lineWiderThan(run.out, 79), "");
    }
}

// --help does not turn a wrong command line into a right one.
TEST(HelpTest, RefusesHelpOfWhatIsNoSubcommand) {
    const hosttest::TemporaryTree tree;
    ASSERT_FALSE(tree.path.empty());
    for (const char* arguments : {"dance --help", "help dance", "help render play"}) {
        SCOPED_TRACE(arguments);
        const hosttest::ProcessOutcome run =
            hosttest::runShell(tree.path, shellQuoted(ROOMTINT_BINARY) + " " + arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("roomtint: unknown subcommand "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("usage: roomtint"), std::string::npos);
    }
}

TEST(HelpTest, ListsEverySubcommandAndOption) {
    const std::string program = helpText("");
    for (const char* subcommand : kSubcommands) {
        EXPECT_NE(program.find("\n  " + std::string(subcommand) + " "), std::string::npos)
            << subcommand;
    }
    struct Case {
        const char* subcommand;
        std::vector<const char*> options;
    };
    const Case cases[] = {
        {"", {"-C DIR", "--seed", "-h, --help", "--version"}},
        {"serve", {"-C DIR", "--port N", "--open", "--token-file FILE", "--ui DIR", "-h, --help"}},
        {"play", {"--picture PATH", "--keep-renders DIR", "SCRIPT"}},
        {"cmd", {"--picture PATH", "--keep-renders DIR", "--"}},
        {"render", {"--simulation NAME", "--preset", "-o OUT"}},
        {"suggest", {"--at X,Y", "-o OUT.json", "--build NAME"}},
        {"rooms", {"-C DIR", "--json"}},
        {"materials", {"-C DIR", "--json"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subcommand);
        const std::string text = helpText(c.subcommand);
        for (const char* option : c.options) {
            EXPECT_NE(text.find("\n  " + std::string(option) + " "), std::string::npos) << option;
        }
    }
    EXPECT_EQ(helpText("dance"), "");
    EXPECT_EQ(lineWiderThan(usageText(), 79), "");
}

// The manual page: a section per subcommand, each option as a tagged
// paragraph, and hyphens and backslashes escaped for roff.
TEST(HelpTest, MakesTheManualPageFromTheSameTexts) {
    const std::string page = manualPage("9.8.7");
    EXPECT_EQ(page.rfind(".TH ROOMTINT 1 \"\" \"roomtint 9.8.7\"", 0), 0u);
    for (const char* subcommand : kSubcommands) {
        EXPECT_NE(page.find("\n.SS " + std::string(subcommand) + "\n"), std::string::npos)
            << subcommand;
    }
    EXPECT_NE(page.find("\n.TP\n.B \\-\\-simulation NAME\n"), std::string::npos);
    EXPECT_NE(page.find("printf '%s\\en'"), std::string::npos);  // the play example's "\n"
    std::istringstream lines(page);
    std::string line;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(line.empty() || line[0] != '\'') << line;
        if (!line.empty() && line[0] == '.') {
            EXPECT_NE(std::string(".TH.SH.SS.TP.B .I .PP.RS.RE.nf.fi").find(line.substr(0, 3)),
                      std::string::npos)
                << line;
        }
    }
}

}  // namespace
