/*
 * Works out which stored images are still referred to and deletes others to free space. The hashes
 * in use are gathered from the personal catalogue, the servers the user is a member of and the
 * stored profiles. enforceCap holds the ImageStore listing against that set and deletes from the
 * oldest file on; clearUnused is the same pass with a cap of zero.
 */
#include "media_library/image_usage.h"

#include <algorithm>

#include "debug_log.h"
#include "media_library/image_store.h"
#include "media_library/media_library.h"
#include "servers/server_service.h"
#include "store/store_registry.h"

namespace tarvex::corelib::image_usage {

namespace {

// Every content hash written inside a text (a profile's showcase board is JSON naming its items).
void collectHashes(const std::string& text, std::set<std::string>& into) {
    // Length of the current run of hexadecimal characters; 65 in a row give nothing, as only
    // exactly 64 count. The loop goes one step past the end to close a run that ends the text: for
    // a bare hash, i = 64 takes substr(0, 64).
    std::size_t run = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool hex =
            i < text.size() && ((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f'));
        if (hex) {
            ++run;
            continue;
        }
        if (run == 64) into.insert(text.substr(i - run, run));
        run = 0;
    }
}

}  // namespace

std::set<std::string> hashesInUse() {
    auto hashes = MediaLibrary::hashesInUse();
    auto& servers = ServerService::instance();
    for (const auto& [serverId, member] : servers.serverTopics()) {
        if (!member) continue;
        try {
            const auto state = servers.memberState(serverId);
            hashes.insert(state.avatarHash);
            hashes.insert(state.bannerHash);
            for (const auto& e : state.emotes) hashes.insert(e.hash);
            for (const auto& s : state.stickers) hashes.insert(s.hash);
        } catch (const std::exception& e) {
            logs::storage.write("cannot read the pictures of " + serverId + ": " + e.what());
        }
    }
    // Without the message store nothing tells which profile images are in use: every image stays.
    const auto store = StoreRegistry::instance().messages();
    for (const auto& p : store->allProfilesLight())
        for (const auto* text : {&p.avatarFrame, &p.avatarAnim, &p.bannerAnim, &p.showcaseBoard})
            collectHashes(*text, hashes);
    hashes.erase("");
    return hashes;
}

std::uint64_t storedBytes() {
    std::uint64_t total = 0;
    for (const auto& e : ImageStore::list()) total += e.bytes;
    return total;
}

std::uint64_t clearUnused() {
    return enforceCap(0);
}

std::uint64_t enforceCap(std::uint64_t capBytes) {
    auto entries = ImageStore::list();
    std::uint64_t total = 0;
    for (const auto& e : entries) total += e.bytes;
    if (total <= capBytes) return 0;
    // Gathered only once the cap is exceeded, since it reads the catalogue, server states and
    // profiles.
    const auto kept = hashesInUse();
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.writtenAt < b.writtenAt; });
    std::uint64_t freed = 0;
    for (const auto& e : entries) {
        // Cap 100, images of 40 (in use), 50 and 30, oldest first: the total is 120, the 40 is
        // passed over, the 50 goes, and 70 ends the loop. A failed deletion adds 0, so the next
        // image is tried.
        if (total - freed <= capBytes) break;
        if (!kept.contains(e.hash)) freed += ImageStore::remove(e.hash);
    }
    return freed;
}

}  // namespace tarvex::corelib::image_usage
