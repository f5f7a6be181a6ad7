#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "simulation/Texture.h"

// The textures a session laid last, kept decoded: clicks lay the same few
// textures again and again, and decoding a picture costs about as much as
// laying it. An entry serves only while the files it was read from (the same
// names) hold the very bytes they held then (reading a picture file back is
// cheap next to decoding it), so a catalogue edited between two clicks is
// read anew. A texture is decoded from the bytes that were compared, never
// from a second reading of its files.
class TextureCache {
public:
    // A file a texture is read from, and the most bytes it may hold.
    struct File {
        std::string name;
        std::uint64_t maxBytes;
        bool operator==(const File&) const = default;
    };
    // The bytes of each file, in order.
    using Contents = std::vector<std::string>;

    // The kept texture for reference when files (in order) hold the same
    // bytes as when it was kept; otherwise decode()'s, from the bytes they
    // hold now, kept when there is one. When a name holds nothing, something
    // other than a regular file or more than its bytes, load() alone answers
    // (it reads the files and refuses what they hold), and nothing is kept.
    std::shared_ptr<const Texture> find(
        const std::string& reference, const std::vector<File>& files,
        const std::function<std::unique_ptr<Texture>(const Contents&)>& decode,
        const std::function<std::unique_ptr<Texture>()>& load);

private:
    struct Entry {
        std::string reference;
        std::vector<File> files;
        Contents contents;
        std::shared_ptr<const Texture> texture;
        std::size_t bytes = 0;  // pixels and file bytes kept
    };

    static bool readContents(const std::vector<File>& files, Contents& contents);

    std::mutex lock;
    std::vector<Entry> entries;  // the most recently used first
};
