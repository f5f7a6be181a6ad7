// Operations of Simu whose implementation has not landed yet. Each answers as
// an engine without a room would: no reply (or an empty list), false or none.
// Each block goes away when the real operation lands in its own file.
#include "simulation/Simu.h"

#include <string>

#include "simulation/Layer.h"
#include "simulation/Texture.h"

// not implemented yet: arrives with the material requests
bool Simu::request(const char*, char*, std::size_t) {
    return false;
}

// not implemented yet: arrives with the history and simulation files
bool Simu::computeHistory(bool, char*, std::size_t) {
    return false;
}

// not implemented yet: arrives with the history and simulation files
bool Simu::saveHistory(const char*, char*, std::size_t) {
    return false;
}

// not implemented yet: arrives with the history and simulation files
bool Simu::loadHistory(const char*, char*, std::size_t, bool) {
    return false;
}

// not implemented yet: arrives with the history and simulation files
bool Simu::addHistory(int, int, float, const char*, int& surface) {
    surface = -1;
    return false;
}

// not implemented yet: arrives with the history and simulation files
bool Simu::getHistory(std::vector<Srecord>*, std::vector<std::vector<Srecord>>*) {
    return false;
}

