#pragma once
// Which images of the ImageStore are in use, and clearing the others. In use: the images of the
// personal and server emote and sticker sets, the servers' pictures, and the animated pictures,
// frames and showcase items that stored profiles (the user's own among them) name. The rest
// (GIFs and stickers seen in conversations, images of sets since left) is a cache that peers can
// fill again.

#include <cstdint>
#include <set>
#include <string>

namespace tarvex::corelib::image_usage {

std::set<std::string> hashesInUse();
// The bytes of every stored image.
std::uint64_t storedBytes();
// Deletes every image not in use; the bytes freed.
std::uint64_t clearUnused();
// Deletes images not in use, least recently written first, until the store is within the cap
// (images in use are never deleted, so it may stay above); the bytes freed.
std::uint64_t enforceCap(std::uint64_t capBytes);

}  // namespace tarvex::corelib::image_usage
