#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "simulation/Texture.h"

// The textures a session laid last, kept decoded: clicks lay the same few
// textures again and again, and decoding a picture costs about as much as
// laying it. An entry serves only while the files it was read from hold the
// very bytes they held then (reading a picture file back is cheap next to
// decoding it), so a catalogue edited between two clicks is read anew.
class TextureCache {
public:
    // The kept texture for reference when files (the names it is read from,
    // in order) hold the same bytes as when it was kept; otherwise load()'s,
    // kept when there is one. A name holding something other than a regular
    // file is left to load() alone, which refuses it.
    std::shared_ptr<const Texture> find(const std::string& reference,
                                        const std::vector<std::string>& files,
                                        const std::function<std::unique_ptr<Texture>()>& load);

private:
    // The bytes of each file, none for a name where nothing is.
    using Contents = std::vector<std::optional<std::string>>;

    struct Entry {
        std::string reference;
        Contents contents;
        std::shared_ptr<const Texture> texture;
        std::size_t bytes = 0;  // pixels and file bytes kept
    };

    static bool readContents(const std::vector<std::string>& files, Contents& contents);

    std::mutex lock;
    std::vector<Entry> entries;  // the most recently used first
};
