#pragma once

// Runs the program's command line (see usage()); returns the exit status.
int runCli(int argc, char** argv);
