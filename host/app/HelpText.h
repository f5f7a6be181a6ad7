#pragma once

#include <string>
#include <string_view>

// The program's help, written once: `roomtint --help` and `roomtint
// SUBCOMMAND --help` print it as text, the manual page roomtint(1) is made
// from the same entries (packaging/manpage.cpp), and a wrong command line
// prints the short usage.

// The short usage: one synopsis line per subcommand.
std::string usageText();

// The help of the whole program (subcommand "") or of one subcommand: its
// synopsis, what it does, a line per option and an example. Empty for a name
// that is no subcommand.
std::string helpText(std::string_view subcommand);

// Whether `name` is a subcommand of the program.
bool isSubcommand(std::string_view name);

// The manual page in roff (man(7) macros); `version` goes into its title line.
std::string manualPage(std::string_view version);
