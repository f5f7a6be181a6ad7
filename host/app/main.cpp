/*
 * Hands the command line to runCli and exits with the status it returns.
 */
#include "host/app/Cli.h"

int main(int argc, char** argv) { return runCli(argc, argv); }
