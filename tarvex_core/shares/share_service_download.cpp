// Downloading a share: finding its seeders on the DHT, asking them for a ticket, and fetching the
// manifest and the missing chunks from several of them at once, each chunk checked before it is
// written.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "base64.h"
#include "core_clock.h"
#include "core_paths.h"
#include "debug_log.h"
#include "events/event_hub.h"
#include "identity/atomic_file.h"
#include "identity/peer_id.h"
#include "node/node_service.h"
#include "shares/share_service.h"
#include "shares/share_service_parts.h"

namespace tarvex::corelib::shares {

namespace fs = std::filesystem;
namespace ev = wire::network_event;
using json = nlohmann::json;
using namespace share_service_parts;

namespace {

// One connection attempt is made per address of an offer, one after another, so an offer with four
// unreachable addresses can hold up fetch for about 12 seconds.
constexpr int kConnectTimeoutMs = 3000;
constexpr int kOfferWaitMs = 6000;
constexpr int kLookupWaitMs = 5000;
// A round waits at most 5000 ms for the lookup and 6000 ms for the offers, so three fruitless
// rounds spend up to 33 seconds in those waits before the download fails.
constexpr int kDiscoveryRounds = 3;
constexpr std::size_t kInFlight = 8;  // chunk requests outstanding per seeder

// Writes a decrypted chunk at its own place, index times kChunkBytes, looping because pwrite may
// take only part of the data. A result of 0 counts as failure, so the loop cannot spin. pwrite
// carries its offset and leaves the file position alone, which lets several sessions share one
// descriptor without a lock.
bool writeAt(int fd, std::uint32_t index, const Bytes& plain) {
    std::size_t done = 0;
    const auto offset = static_cast<off_t>(std::uint64_t(index) * kChunkBytes);
    while (done < plain.size()) {
        const auto n =
            ::pwrite(fd, plain.data() + done, plain.size() - done, offset + static_cast<off_t>(done));
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A pause after each chunk a download takes; only test drivers set it, to stop a download midway.
int chunkPauseMs() {
    const char* text = std::getenv("TARVEX_SHARE_CHUNK_PAUSE_MS");
    // Text that is not a number gives 0, that is no pause; -5 also becomes 0 and 25000 becomes
    // 10000.
    return text ? std::clamp(std::atoi(text), 0, 10'000) : 0;
}

// Keeps the plain name when it is free in the folder. Otherwise the first eight hex digits of the
// root go in front: "video.mp4" of a share whose root starts with 3fa9c1d2 becomes
// "3fa9c1d2-video.mp4".
fs::path uniqueTarget(const fs::path& folder, const std::string& name, const std::string& root) {
    fs::path target = folder / name;
    std::error_code ec;
    if (!fs::exists(target, ec)) return target;
    return folder / (root.substr(0, 8) + "-" + name);
}

}  // namespace

// The record must exist and the root must be valid hex, as neither is checked here. Key and token
// are copied into the Download, so the worker can use them without holding _mutex.
void ShareService::startWorker(const std::string& root) {
    // under _mutex
    const auto& r = _records.at(root);
    auto d = std::make_shared<Download>();
    d->root = root;
    d->key = r.key;
    d->token = accessToken(r.key, *hashFromHex(root));
    d->pauseMs = chunkPauseMs();
    if (const auto old = _downloads.find(root); old != _downloads.end() && old->second->thread.joinable()) {
        old->second->stop = true;
        old->second->thread.detach();  // it only touches its own state from here on
    }
    _downloads[root] = d;
    // The caller's hold on _mutex matters here: finishWorker takes the same lock before it touches
    // d->thread, so even a worker that ends at once cannot get there before this assignment is
    // done.
    d->thread = std::thread([this, d] { runDownload(d); });
}

// Takes the download off the list first, which tells finishWorker to leave the thread alone, then
// wakes the worker and joins it. Call it without _mutex held: the worker needs that lock to
// finish, and the join would wait forever.
void ShareService::stopWorker(const std::string& root) {
    std::shared_ptr<Download> d;
    {
        std::lock_guard lock(_mutex);
        const auto it = _downloads.find(root);
        if (it == _downloads.end()) return;
        d = it->second;
        _downloads.erase(it);
    }
    {
        std::lock_guard lock(d->mutex);
        // Set under d->mutex so that a thread about to wait on changed cannot check the flag, miss
        // the notification and sleep on. Shutting the sockets down wakes sessions blocked in
        // receive, which no condition variable can reach.
        d->stop = true;
        for (const int fd : d->sessionFds) ::shutdown(fd, SHUT_RDWR);
    }
    d->changed.notify_all();
    if (d->thread.joinable() && d->thread.get_id() != std::this_thread::get_id()) d->thread.join();
}

// Runs one discovery round: looks the share up on the DHT, asks up to kMaxSeedersAsked distinct
// peers for a ticket and collects their offers. An empty result means no node, no answer in time,
// or no usable offer; denied tells refusal apart from silence.
std::vector<ShareService::Offer> ShareService::findSeeders(const std::shared_ptr<Download>& d, bool& denied) {
    denied = false;
    const auto node = runningPeerNode();
    if (!node) return {};
    const auto root = *hashFromHex(d->root);
    std::optional<std::vector<node::Bytes>> values;
    {
        // The lookup may answer after this download is gone, so the callback holds only a weak
        // pointer and does nothing once the Download has been destroyed.
        std::weak_ptr<Download> weak = d;
        node->getValues(swarmKey(root), [weak](std::vector<node::Bytes> found) {
            const auto alive = weak.lock();
            if (!alive) return;
            std::lock_guard lock(alive->mutex);
            alive->found = std::move(found);
            alive->changed.notify_all();
        });
        // Locked only after getValues has returned, because the callback takes the same mutex and
        // would deadlock if it ran within that call.
        std::unique_lock lock(d->mutex);
        d->changed.wait_for(lock, std::chrono::milliseconds(kLookupWaitMs),
                            [&] { return d->found.has_value() || d->stop.load(); });
        values = std::move(d->found);
        // Moving from an optional leaves it engaged, so without this reset the next round's wait
        // would end at once with an empty list.
        d->found.reset();
    }
    if (!values) return {};
    std::vector<std::string> devices;
    for (const auto& v : *values) {
        std::string id(v.begin(), v.end());
        // Values from the DHT can be anything: this node's own id and ids that yield no public key
        // are skipped, and the next line drops repeats so that no peer is asked twice in a round.
        if (id == node->peerId() || !publicKeyFromPeerId(id)) continue;
        if (std::find(devices.begin(), devices.end(), id) == devices.end()) devices.push_back(id);
        if (devices.size() >= kMaxSeedersAsked) break;
    }
    if (devices.empty()) return {};
    std::array<std::uint8_t, 32> nonce{};
    for (const auto& device : devices) {
        randombytes_buf(nonce.data(), nonce.size());
        // The proof takes in a fresh nonce and the id of the peer asked, so the request shows
        // knowledge of the token without carrying the token itself.
        const auto proof =
            proofOf(d->token, "ask", nonce,
                    std::span(reinterpret_cast<const std::uint8_t*>(device.data()), device.size()));
        json body{{"r", d->root}, {"n", base64Of(nonce)}, {"p", base64Of(proof)}};
        const auto text = body.dump();
        {
            std::lock_guard lock(d->mutex);
            // Entered before the message leaves, so the set already names the device when its
            // reply comes in.
            d->asked.insert(device);
        }
        // A peer that cannot be reached is logged and the others are still asked. It keeps its
        // place in devices, so the wait below then runs its full time unless stopped.
        try {
            node->sendEphemeral(device, kAskKind, Bytes(text.begin(), text.end()), false);
        } catch (const std::exception& e) {
            logs::share.write(std::string("cannot ask ") + device + ": " + e.what());
        }
    }
    std::unique_lock lock(d->mutex);
    // Ends early once every peer asked has answered either way: with three devices, two offers and
    // one denial are enough.
    d->changed.wait_for(lock, std::chrono::milliseconds(kOfferWaitMs),
                        [&] { return d->stop || d->offers.size() + d->deniedBy >= devices.size(); });
    auto offers = std::move(d->offers);
    d->offers.clear();
    // A single offer outweighs any number of denials; only when nobody offers and somebody refuses
    // is the key taken to be wrong.
    denied = offers.empty() && d->deniedBy > 0;
    d->deniedBy = 0;
    d->asked.clear();
    return offers;
}

// Body of the worker thread. Each round finds seeders and fetches from them; a false result from
// fetch leads to another round, which goes on from the chunks recorded so far. Every way out
// passes through finishWorker, and exceptions become a failed share.
void ShareService::runDownload(std::shared_ptr<Download> d) {
    try {
        for (int round = 0; round < kDiscoveryRounds && !d->stop; ++round) {
            bool denied = false;
            auto offers = findSeeders(d, denied);
            if (d->stop) break;
            if (denied) {
                fail(d->root, kWrongKey, d.get());
                return finishWorker(d);
            }
            if (offers.empty()) continue;
            if (fetch(d, std::move(offers))) return finishWorker(d);
        }
        // Also reached when the loop ended because of a stop; fail then returns without touching
        // the record, since it is given d and sees its stop flag.
        fail(d->root, kNoSeeders, d.get());
    } catch (const std::exception& e) {
        fail(d->root, e.what(), d.get());
    }
    finishWorker(d);
}

void ShareService::finishWorker(const std::shared_ptr<Download>& d) {
    // A download still listed ends by itself; one taken off the list is joined by whoever took it.
    std::lock_guard lock(_mutex);
    const auto it = _downloads.find(d->root);
    if (it == _downloads.end() || it->second != d) return;
    // Nobody will join this thread once it is off the list, and destroying a joinable std::thread
    // ends the process, so it is detached before the entry goes.
    d->thread.detach();
    _downloads.erase(it);
    // A start that came while this worker was ending (an opened share asked for just after its
    // manifest arrived, a retry just after a failure) found it still listed and left the work to
    // it: that work begins now.
    const auto r = _records.find(d->root);
    if (r != _records.end() && r->second.wantDownload && r->second.status == "downloading" && !d->stop &&
        runningPeerNode())
        startWorker(d->root);
}

// Fetches the manifest and the missing chunks from the seeders offered; true when this
// download is over (done, failed or stopped), false to look for seeders again.
bool ShareService::fetch(std::shared_ptr<Download> d, std::vector<Offer> offers) {
    // At most one channel per offer: addresses are tried in order and the first that connects is
    // used. Seeders that cannot be reached are left out, and only when none connects does the
    // caller search again.
    std::vector<ShareChannel> channels;
    for (const auto& offer : offers)
        for (const auto& address : offer.addresses) {
            if (d->stop) return true;
            if (auto c = ShareChannel::connect(address, offer.ticket, d->token, kConnectTimeoutMs)) {
                setSocketTimeouts(c->fd(), kStreamTimeoutMs);
                channels.push_back(std::move(*c));
                break;
            }
        }
    if (channels.empty()) return false;
    const auto rootHash = *hashFromHex(d->root);

    bool wantDownload = false;
    std::string folder;
    Bytes sealed;
    std::vector<bool> haveBefore;
    {
        std::lock_guard lock(_mutex);
        const auto it = _records.find(d->root);
        if (it == _records.end() || d->stop) return true;
        sealed = it->second.manifest;
        wantDownload = it->second.wantDownload;
        folder = it->second.destinationFolder;
        haveBefore = it->second.have;
    }
    // A manifest kept from an earlier run spares the request. Otherwise the seeders are asked in
    // turn until one returns bytes that hash to the share's root; a wrong or missing answer just
    // moves on to the next.
    if (sealed.empty()) {
        for (auto& c : channels) {
            if (!c.send(FrameType::getManifest, {})) continue;
            const auto frame = c.receive();
            if (frame && frame->type == FrameType::manifest && rootOf(frame->body) == rootHash) {
                sealed = frame->body;
                break;
            }
        }
        if (sealed.empty()) return false;
        // The sealed bytes already match the root, so a failure to open them points to the key.
        // Another seeder could only supply the same bytes, which is why this ends the download
        // instead of starting a new round.
        const auto m = openManifest(d->key, sealed);
        if (!m) {
            fail(d->root, kWrongKey, d.get());
            return true;
        }
        wire::NetworkEventRef ready;
        {
            std::lock_guard lock(_mutex);
            // Looked up again because _mutex was not held during the network exchange and the
            // share may have been removed meanwhile.
            const auto it = _records.find(d->root);
            if (it == _records.end() || d->stop) return true;
            auto& r = it->second;
            r.manifest = sealed;
            r.fileName = plainFileName(m->fileName);
            r.size = m->size;
            r.chunks = m->chunkCount();
            r.have.assign(r.chunks, false);
            haveBefore = r.have;
            wantDownload = r.wantDownload;
            save();
            ready = ev::shareManifestReady(d->root, r.fileName, r.size, r.chunks);
        }
        publishEvent(ready);
    }
    if (!wantDownload) {
        // Opened only: the download starts when asked, unless it was asked meanwhile.
        std::lock_guard lock(_mutex);
        // The flag read earlier may be stale, as a start can arrive while the manifest is being
        // fetched. One that comes after this check is picked up by finishWorker.
        const auto it = _records.find(d->root);
        if (it == _records.end() || !it->second.wantDownload) return true;
        wantDownload = true;
    }
    d->manifest = openManifest(d->key, sealed);
    if (!d->manifest) {
        fail(d->root, kWrongKey, d.get());
        return true;
    }
    const auto& manifest = *d->manifest;
    const auto count = manifest.chunkCount();

    createPrivateFolder(sharesDir());
    const auto part = partPath(d->root);
    // Opened without O_TRUNC, so chunks written by an earlier run survive and can be checked
    // below.
    d->partFd = ::open(part.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (d->partFd < 0) {
        fail(d->root, "cannot write the download: " + part.string(), d.get());
        return true;
    }
    // Holds a reference to d->partFd, so every return below closes the file and resets the field
    // to -1. The sessions are joined and complete has run before that happens.
    struct CloseFd {
        int& fd;
        ~CloseFd() {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    } closePart{d->partFd};

    // What the record says is here counts only once it checks against the tree again.
    d->have.assign(count, false);
    d->haveCount = 0;
    d->todo.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        bool ok = false;
        if (i < haveBefore.size() && haveBefore[i]) {
            if (const auto plain = readPlainChunk(d->partFd, manifest.size, i))
                ok = leafOf(encryptChunk(d->key, i, *plain)) == manifest.leaves[i];
        }
        if (ok) {
            d->have[i] = true;
            ++d->haveCount;
        } else {
            d->todo.push_back(i);
        }
    }
    d->windowStartMs = nowMs();
    publishEvent(ev::shareProgress(d->root, d->haveCount, count,
                                   std::uint8_t(std::min<std::size_t>(channels.size(), 255)), std::uint8_t(0),
                                   std::uint64_t(0)));

    // Copies the chunk flags under d->mutex, syncs the file, then stores the copy under _mutex;
    // the two locks are never held together. A flag is set only after its chunk was written, so
    // the sync covers everything the copy claims. Unforced calls within 500 ms of the last save do
    // nothing.
    const auto saveProgress = [this, d](bool force) {
        std::vector<bool> have;
        {
            std::lock_guard lock(d->mutex);
            const auto now = nowMs();
            if (!force && now - d->lastSaveMs < 500) return;
            d->lastSaveMs = now;
            have = d->have;
        }
        ::fdatasync(d->partFd);  // what the record says is verified is on disk first
        std::lock_guard lock(_mutex);
        const auto it = _records.find(d->root);
        if (it == _records.end()) return;
        it->second.have = std::move(have);
        save();
    };

    // One session per seeder: keeps requests in flight and takes the answers as they come.
    const auto session = [this, d, count, &manifest, &saveProgress](ShareChannel* c) {
        std::deque<std::uint32_t> inFlight;
        // Returns unanswered chunks to the front of the queue, so sessions still running take them
        // next. Each early exit that may leave requests open must go through this, or those chunks
        // would be lost for the round.
        const auto giveBack = [&] {
            std::lock_guard lock(d->mutex);
            for (const auto i : inFlight)
                if (!d->have[i]) d->todo.push_front(i);
            inFlight.clear();
            d->changed.notify_all();
        };
        while (!d->stop) {
            while (inFlight.size() < kInFlight) {
                std::optional<std::uint32_t> next;
                {
                    std::lock_guard lock(d->mutex);
                    if (!d->todo.empty()) next = d->todo.front(), d->todo.pop_front();
                }
                if (!next) break;
                Bytes index(4);
                // The index travels as four bytes, lowest first: chunk 258 is sent as 2, 1, 0, 0.
                for (int b = 0; b < 4; ++b) index[b] = static_cast<std::uint8_t>(*next >> (8 * b));
                // Queued before sending, so a failed send hands this chunk back together with the
                // others.
                inFlight.push_back(*next);
                if (!c->send(FrameType::getChunk, index)) return giveBack();
            }
            // Nothing is outstanding and the queue is empty, so this session has no more to do.
            if (inFlight.empty()) return;
            const auto frame = c->receive();
            if (!frame || frame->type != FrameType::chunk || frame->body.size() < 4) return giveBack();
            std::uint32_t index = 0;
            for (int b = 0; b < 4; ++b) index |= std::uint32_t(frame->body[b]) << (8 * b);
            // Answers must come in the order of the requests. Any other index ends the session,
            // and its open chunks go back to the queue.
            if (index != inFlight.front() || index >= count) return giveBack();
            const std::span<const std::uint8_t> sealedChunk(frame->body.data() + 4, frame->body.size() - 4);
            // Each chunk is checked against the tree before anything is written.
            if (leafOf(sealedChunk) != manifest.leaves[index]) {
                logs::share.write("a seeder sent a chunk that does not match " + d->root + "; dropped it");
                return giveBack();
            }
            const auto plain = decryptChunk(d->key, index, sealedChunk);
            // The exact length matters because a longer chunk would overwrite the start of the
            // next one; the last chunk of a file may be shorter than the rest.
            if (!plain || plain->size() != plainChunkSize(manifest.size, index) ||
                !writeAt(d->partFd, index, *plain)) {
                logs::share.write("chunk " + std::to_string(index) + " of " + d->root + " failed");
                return giveBack();
            }
            // Removed only after the write succeeded, so each failure above still finds the chunk
            // in inFlight and gives it back.
            inFlight.pop_front();
            std::optional<wire::NetworkEventRef> progress;
            {
                std::lock_guard lock(d->mutex);
                if (!d->have[index]) d->have[index] = true, ++d->haveCount;
                const auto now = nowMs();
                d->bytesWindow += plain->size();
                // The rate is bytes per second over a window of at least one second, so the
                // divisor is never 0: 3,000,000 bytes in 1500 ms give 2,000,000.
                if (now - d->windowStartMs >= 1000) {
                    d->rate = d->bytesWindow * 1000 / std::uint64_t(now - d->windowStartMs);
                    d->bytesWindow = 0;
                    d->windowStartMs = now;
                }
                // Limits progress events to one per 100 ms across all sessions, but the last chunk
                // is always reported.
                if (now - d->lastProgressMs >= 100 || d->haveCount == count) {
                    d->lastProgressMs = now;
                    progress = ev::shareProgress(d->root, d->haveCount, count,
                                                 std::uint8_t(std::min<std::size_t>(d->sessions, 255)),
                                                 std::uint8_t(0), d->rate);
                }
                d->changed.notify_all();
            }
            if (progress) {
                // Called after d->mutex is released, because saveProgress locks it itself and the
                // mutex is not recursive.
                saveProgress(false);
                publishEvent(*progress);
            }
            if (d->pauseMs > 0) {
                std::unique_lock lock(d->mutex);
                d->changed.wait_for(lock, std::chrono::milliseconds(d->pauseMs),
                                    [&] { return d->stop.load(); });
            }
        }
        giveBack();
    };

    std::vector<std::thread> threads;
    {
        // The count must be set before any thread starts, or the wait below could see 0 sessions
        // and end at once. The descriptors are listed so that stopWorker can interrupt the
        // sessions.
        std::lock_guard lock(d->mutex);
        d->sessions = channels.size();
        for (auto& c : channels) d->sessionFds.insert(c.fd());
    }
    for (auto& c : channels)
        threads.emplace_back([&, ch = &c] {
            session(ch);
            std::lock_guard lock(d->mutex);
            --d->sessions;
            d->changed.notify_all();
        });
    {
        std::unique_lock lock(d->mutex);
        // Wakes for a stop, for the last chunk, or when every session has given up. The shutdown
        // that follows frees sessions still blocked on a socket, so the joins do not have to wait
        // for a timeout.
        d->changed.wait(lock, [&] { return d->stop || d->sessions == 0 || d->haveCount == count; });
        for (const int fd : d->sessionFds) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : threads) t.join();
    {
        std::lock_guard lock(d->mutex);
        // Cleared while the channels are still alive, so a later stopWorker cannot shut down a
        // descriptor number that has since been reused.
        d->sessionFds.clear();
    }
    saveProgress(true);
    if (d->stop) return true;
    // All sessions ended with chunks missing, say 9 of 10 present. The forced save has recorded
    // those 9, so the next round checks them and requests only the last.
    if (d->haveCount < count) return false;
    complete(d);
    return true;
}

// Moves the finished part file to its destination, then marks the record completed and seeding. It
// must run while d->partFd is open. The move works from a copy of the record so that _mutex is not
// held during slow file work.
void ShareService::complete(const std::shared_ptr<Download>& d) {
    ::fsync(d->partFd);
    ShareRecord copy;
    {
        std::lock_guard lock(_mutex);
        const auto it = _records.find(d->root);
        if (it == _records.end()) return;
        copy = it->second;
    }
    const auto folder = copy.destinationFolder.empty()
                            ? CorePaths::instance().dataDir() / "downloads" / "shares" / d->root.substr(0, 16)
                            : fs::path(copy.destinationFolder);
    std::error_code ec;
    fs::create_directories(folder, ec);
    const auto target = uniqueTarget(folder, plainFileName(copy.fileName), d->root);
    fs::rename(partPath(d->root), target, ec);
    // A rename fails across file systems, so the file is copied instead and the part file removed
    // only once the copy succeeded.
    if (ec) {
        ec.clear();
        fs::copy_file(partPath(d->root), target, ec);
        if (ec) {
            fail(d->root, "cannot move the download to " + target.string(), d.get());
            return;
        }
        fs::remove(partPath(d->root), ec);
    }
    {
        std::lock_guard lock(_mutex);
        const auto it = _records.find(d->root);
        if (it == _records.end()) return;
        auto& r = it->second;
        r.status = "completed";
        r.seeding = true;
        r.diskPath = target.string();
        r.have.assign(r.chunks, true);
        r.error.clear();
        _opened[d->root] = *d->manifest;
        // Copied again so that announce gets the completed state; it runs with the lock released.
        copy = r;
        save();
    }
    announce(copy, true);
    logs::share.write("downloaded " + d->root);
    publishEvent(ev::shareCompleted(d->root, target.string()));
    publishSeeding(d->root);
}

// Marks the share failed and reports it. A worker passes its own Download as by, so that one
// already stopped cannot overwrite the state set by whoever stopped it.
void ShareService::fail(const std::string& root, const std::string& error, const Download* by) {
    if (by && by->stop) return;  // stopped or replaced: the one that stopped it reports
    {
        std::lock_guard lock(_mutex);
        const auto it = _records.find(root);
        if (it == _records.end()) return;
        it->second.status = "failed";
        it->second.error = error;
        // runDownload calls this from its catch block, where an exception from save would leave
        // the thread function and end the process. The failure is therefore logged, and the event
        // still goes out.
        try {
            save();
        } catch (const std::exception& e) {
            logs::share.write(std::string("cannot save the share list: ") + e.what());
        }
    }
    logs::share.write("" + root + " failed: " + error);
    publishEvent(ev::shareFailed(root, error));
}

}  // namespace tarvex::corelib::shares
