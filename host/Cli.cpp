#include "host/Cli.h"

#include <cstdio>

int runCli(int argc, char** argv) {
    (void)argc;
    std::fprintf(stderr, "usage: %s [play [SCRIPT] | cmd NAME [ARG]]\n", argv[0]);
    return 0;
}
