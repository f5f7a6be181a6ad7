// The texture-coordinate map reader: any file is read or refused, and a map
// read is written back at the same length with the same header.
#include <cstdlib>
#include <memory>
#include <string>

#include "common/Files.h"
#include "common/UvMapFile.h"
#include "fuzz/FuzzTarget.h"

ROOMTINT_FUZZ_TARGET(uvMap) {
    const std::string path = fuzz::scratchDirectory() + "/uv0.bin";
    if (!fuzz::writeBytes(path, fuzz::textOf(data, size))) {
        return 0;
    }
    const std::unique_ptr<FloatArray> map = readUvMap(path.c_str());
    if (!map) {
        return 0;
    }
    const std::string copy = fuzz::scratchDirectory() + "/copy.bin";
    std::string bytes;
    if (!writeUvMap(*map, copy.c_str()) || !readWholeFile(copy, bytes) || bytes.size() != size ||
        bytes.compare(0, 20, fuzz::textOf(data, size).substr(0, 20)) != 0) {
        std::abort();
    }
    return 0;
}
