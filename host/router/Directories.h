#pragma once

#include <string>

// The host's directories, each stored without a trailing separator.
struct Directories {
    std::string root;         // the working directory at start-up
    std::string simulations;  // root + "/simulations": saved simulations
    std::string data;         // root + "/data": room data sets
    std::string textures;     // root + "/textures": texture catalogue
    std::string work;         // private directory under the temporary directory: renders
};
