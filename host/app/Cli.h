#pragma once

// Runs the program's command line and returns the exit status:
//   roomtint [-C DIR] [--seed] [serve] [SERVE OPTIONS]   the user interface in the browser
//   roomtint [-C DIR] [--seed] play [OPTIONS] [SCRIPT|-] command lines from SCRIPT or stdin
//   roomtint [-C DIR] [--seed] cmd [OPTIONS] NAME [ARG]  one command
//   roomtint [-C DIR] [--seed] render ROOM [CLICK]... [--simulation NAME|--preset] -o OUT
//   roomtint [-C DIR] [--seed] rooms|materials [--json]  what render can be given
//   roomtint --version | --help | help [SUBCOMMAND] | SUBCOMMAND --help
// SERVE OPTIONS: --port N (default 8642, 0 for any free port), --open,
// --token-file FILE, --ui DIR. OPTIONS: -C DIR, --picture PATH,
// --keep-renders DIR. -C changes to DIR when it is read, so later relative
// paths start there. Without any -C the root directory is the user's own (see
// userRootDirectory), made and seeded from the sample set when it is new or
// empty; --seed seeds the -C directory the same way (creating it when it is
// missing). Without a subcommand the program serves; --help prints the help
// of the program or of the subcommand it follows on stdout (status 0; see
// HelpText.h); a wrong command line prints the reason and the usage on stderr
// (status 2).
int runCli(int argc, char** argv);
