/*
 * Hands the arguments to runCli and exits with its result.
 */
#include "host/Cli.h"

int main(int argc, char** argv) { return runCli(argc, argv); }
