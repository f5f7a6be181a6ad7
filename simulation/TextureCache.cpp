/*
 * Keeps a few decoded textures, most recently used first, each tied to its reference and to the
 * exact bytes of its source files. find reads every file before taking the lock. Under the lock it
 * either returns a matching entry, moved to the front, or decodes the bytes just read. A new
 * texture is padded and kept when it fits, dropping the oldest entries.
 */
#include "simulation/TextureCache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <utility>

#include "common/Files.h"

namespace {

// A few textures, and not more bytes than a session may spare.
constexpr std::size_t kMaxEntries = 4;
// 48 << 20 is 50,331,648 bytes, counted over decoded pixels, padded pixels and file bytes
// together.
constexpr std::size_t kMaxBytes = std::size_t{48} << 20;

}  // namespace

bool TextureCache::readContents(const std::vector<File>& files, Contents& contents) {
    contents.clear();
    for (const File& file : files) {
        // What readWholeFile would refuse (saying why) is left to load().
        struct stat status {};
        // lstat does not follow a symbolic link. A file that is too large fails here before any
        // read.
        if (::lstat(file.name.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
            static_cast<std::uint64_t>(status.st_size) > file.maxBytes) {
            return false;
        }
        std::string bytes;
        if (!readWholeFile(file.name, bytes, file.maxBytes)) {
            return false;
        }
        contents.push_back(std::move(bytes));
    }
    return true;
}

std::shared_ptr<const Texture> TextureCache::find(
    const std::string& reference, const std::vector<File>& files,
    const std::function<std::unique_ptr<Texture>(const Contents&)>& decode,
    const std::function<std::unique_ptr<Texture>()>& load) {
    Contents contents;
    if (!readContents(files, contents)) {
        // load runs outside the lock, and its result is never kept.
        return load();
    }
    std::lock_guard<std::mutex> guard(lock);
    const auto same = std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) {
        return entry.reference == reference;
    });
    if (same != entries.end()) {
        if (same->files == files && same->contents == contents) {
            // rotate moves the hit to the front and keeps the others in their order.
            std::rotate(entries.begin(), same, same + 1);
            return entries.front().texture;
        }
        // The same reference with other files or bytes drops the old entry before decoding anew.
        entries.erase(same);
    }
    std::unique_ptr<Texture> loaded = decode(contents);
    if (!loaded) {
        // A failed decode leaves no entry for the reference, since any stale one was already
        // erased.
        return nullptr;
    }
    loaded->padToFourBytes();
    std::shared_ptr<const Texture> texture = std::move(loaded);
    // For example, a 512 x 512 picture of depth 3 counts 786,432 pixel bytes plus 1,048,576 padded
    // bytes, plus its file sizes.
    std::size_t bytes =
        std::size_t{texture->getWidth()} * texture->getHeight() * texture->getDepth() +
        texture->fourBytePixels.size();
    for (const std::string& content : contents) {
        bytes += content.size();
    }
    // A texture larger than kMaxBytes is still returned but not kept, and the existing entries
    // stay.
    if (bytes <= kMaxBytes) {
        // The most recent entries that fit beside the new one stay.
        std::size_t kept = bytes;
        std::size_t staying = 0;
        // The check staying + 1 < kMaxEntries leaves room for the new entry, so at most three old
        // ones stay. The first old entry that does not fit ends the run, even when later ones are
        // smaller.
        while (staying < entries.size() && staying + 1 < kMaxEntries &&
               kept + entries[staying].bytes <= kMaxBytes) {
            kept += entries[staying].bytes;
            ++staying;
        }
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(staying), entries.end());
        entries.insert(entries.begin(),
                       Entry{reference, files, std::move(contents), texture, bytes});
    }
    return texture;
}
