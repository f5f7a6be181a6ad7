// The material request and simulation loading on a tiny room with the sample
// catalogue: an input whose first byte is even is a "simu send" request, an
// odd one the rest is a saved simulation that is loaded.
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzRoom.h"
#include "fuzz/FuzzTarget.h"
#include "simulation/Simu.h"

#ifndef ROOMTINT_SOURCE_DIR
#error "ROOMTINT_SOURCE_DIR names the checkout (its samples/ hold the catalogue)"
#endif

ROOMTINT_FUZZ_TARGET(material) {
    static const fuzz::FuzzRoot root;
    static const bool built = root.makeRoom();
    static Simu simu(root.simulations.c_str(), root.data.c_str(),
                     ROOMTINT_SOURCE_DIR "/samples/textures", root.work.c_str());
    if (!built || size == 0) {
        return 0;
    }
    // The host's job area.
    static std::vector<char> reply(1000000);
    const std::string text(fuzz::textOf(data + 1, size - 1));
    if (data[0] % 2 == 0) {
        simu.request(text.c_str(), reply.data(), reply.size());
        return 0;
    }
    if (fuzz::writeBytes(root.simulations + "/fuzz.xml", text)) {
        simu.loadHistory("fuzz", reply.data(), reply.size(), false);
    }
    return 0;
}
