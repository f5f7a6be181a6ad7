// Writes the manual page roomtint(1) on stdout, made from the program's own
// help texts (host/app/HelpText.cpp): the build runs it and installs the page.
#include <cstdio>

#include "host/app/HelpText.h"

#ifndef ROOMTINT_VERSION
#define ROOMTINT_VERSION "unknown"
#endif

int main() {
    return std::fputs(manualPage(ROOMTINT_VERSION).c_str(), stdout) < 0 ? 1 : 0;
}
