#pragma once

// Runs the program's command line and returns the exit status:
//   roomtint [-C DIR] play [OPTIONS] [SCRIPT|-]   command lines from SCRIPT or stdin
//   roomtint [-C DIR] cmd [OPTIONS] NAME [ARG]    one command
// OPTIONS: -C DIR, --picture PATH, --keep-renders DIR. -C changes to DIR when
// it is read, so later relative paths start there. Without arguments the usage
// is printed (status 0); a wrong command line prints the reason and the usage
// (status 2).
int runCli(int argc, char** argv);
