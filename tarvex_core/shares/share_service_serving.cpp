// Serving shares: the stream listener, and each connection that a ticket opened, answered with the
// manifest and the chunks it asks for, read from the file and checked against the share again.

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core_clock.h"
#include "debug_log.h"
#include "shares/share_service.h"
#include "shares/share_service_parts.h"

namespace tarvex::corelib::shares {

using namespace share_service_parts;

// The port is the one the kernel gave openListener, so the list is of use only once the listener
// is open. A specific bind address is the whole answer; otherwise IPv4 addresses of interfaces
// that are up are listed, loopback included, until kMaxAddresses is reached.
std::vector<std::string> ShareService::ownAddresses() const {
    std::vector<std::string> out;
    const auto port = std::to_string(_listenPort);
    if (!_bindAddress.empty() && _bindAddress != "0.0.0.0") {
        out.push_back(_bindAddress + ":" + port);
        return out;
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {"127.0.0.1:" + port};
    for (auto* a = list; a && out.size() < kMaxAddresses; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP)) continue;
        char host[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, host, sizeof host);
        out.push_back(std::string(host) + ":" + port);
    }
    freeifaddrs(list);
    return out;
}

void ShareService::openListener() {
    if (_listenFd >= 0) return;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the kernel pick a free port; getsockname below writes the chosen one back into
    // address.
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!_bindAddress.empty() && inet_pton(AF_INET, _bindAddress.c_str(), &address.sin_addr) != 1)
        address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        logs::share.write("cannot open the share stream listener");
        ::close(fd);
        return;
    }
    // The acceptor reads _listenFd and _stopping at once, so both are set before the thread
    // starts. Clearing _stopping also lets a closed listener be opened again.
    _listenFd = fd;
    _listenPort = ntohs(address.sin_port);
    _stopping = false;
    _acceptor = std::thread([this] { acceptLoop(); });
    logs::share.write("serving shares on port " + std::to_string(_listenPort));
}

// The order matters: the flag and the shutdown end the accept loop, and once it is joined no
// connection can be added to _serving. The descriptor is closed after the join, so the loop never
// polls a number that now belongs to something else.
void ShareService::closeListener() {
    if (_listenFd < 0) return;
    _stopping = true;
    ::shutdown(_listenFd, SHUT_RDWR);
    if (_acceptor.joinable()) _acceptor.join();
    ::close(_listenFd);
    _listenFd = -1;
    std::list<std::unique_ptr<Serving>> serving;
    {
        // Serving threads reset their fd under _mutex, so it is held while their sockets are shut
        // down. The shutdown wakes a thread that is blocked reading from its peer.
        std::lock_guard lock(_mutex);
        for (auto& s : _serving)
            if (s->fd >= 0) ::shutdown(s->fd, SHUT_RDWR);
        serving = std::move(_serving);
        _serving.clear();
    }
    // Joined without _mutex: a serving thread takes it to finish, and holding it here would
    // deadlock.
    for (auto& s : serving)
        if (s->thread.joinable()) s->thread.join();
}

// A thread sets done after serve has returned and takes no lock after that, so it can be joined
// while _mutex is held. The join comes before the erase because destroying a joinable std::thread
// ends the program.
void ShareService::reapServing() {
    // under _mutex
    for (auto it = _serving.begin(); it != _serving.end();) {
        if ((*it)->done) {
            if ((*it)->thread.joinable()) (*it)->thread.join();
            it = _serving.erase(it);
        } else {
            ++it;
        }
    }
}

void ShareService::acceptLoop() {
    while (!_stopping) {
        pollfd p{_listenFd, POLLIN, 0};
        // The 500 ms limit makes the loop look at _stopping again even when no one connects.
        if (::poll(&p, 1, 500) <= 0) continue;
        const int fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(_mutex);
        reapServing();
        if (_stopping || _serving.size() >= kMaxServing) {
            ::close(fd);
            continue;
        }
        auto s = std::make_unique<Serving>();
        s->fd = fd;
        // The list entry is dropped only after its thread is joined, so this pointer stays valid
        // as long as the thread runs; moving the unique_ptr does not move the object.
        auto* raw = s.get();
        s->thread = std::thread([this, fd, raw] {
            serve(fd, raw);
            raw->done = true;
        });
        _serving.push_back(std::move(s));
    }
}

// Runs one connection on its own thread. The ticket picks the share, the share's state is copied
// under _mutex, and requests are then answered one at a time until the peer leaves or asks for
// something invalid, the share stops seeding, or the listener closes.
void ShareService::serve(int fd, Serving* self) {
    setSocketTimeouts(fd, kStreamTimeoutMs);
    std::string root;
    Key key{};
    auto channel = ShareChannel::accept(fd, [&](const Ticket& ticket) -> std::optional<Hash> {
        std::lock_guard lock(_mutex);
        const auto it = _tickets.find(ticket);
        if (it == _tickets.end() || it->second.expiresMs < nowMs()) return std::nullopt;
        root = it->second.root;
        // The ticket is spent before the record is looked at, so it is gone even when the share
        // turns out not to be completed or seeding.
        _tickets.erase(it);  // one use
        const auto r = _records.find(root);
        if (r == _records.end() || r->second.status != "completed" || !r->second.seeding) return std::nullopt;
        key = r->second.key;
        return accessToken(key, *hashFromHex(root));
    });
    if (!channel) {
        {
            std::lock_guard lock(_mutex);
            self->fd = -1;
        }
        ::close(fd);
        return;
    }
    Bytes manifestSealed;
    Manifest manifest;
    std::string path;
    std::uint64_t size = 0;
    {
        std::lock_guard lock(_mutex);
        const auto r = _records.find(root);
        const auto m = _opened.find(root);
        if (r == _records.end() || m == _opened.end() || !r->second.diskPath) {
            self->fd = -1;
            return;
        }
        manifestSealed = r->second.manifest;
        manifest = m->second;
        path = *r->second.diskPath;
        size = r->second.size;
        // Taken back after the loop; a file that fails to open skips the loop but still reaches
        // that step.
        ++_leechers[root];
    }
    publishSeeding(root);
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::uint64_t sent = 0;
    const auto flush = [&] {
        std::lock_guard lock(_mutex);
        if (const auto r = _records.find(root); r != _records.end()) r->second.bytesUploaded += sent;
        sent = 0;
    };
    while (file >= 0 && !_stopping) {
        const auto frame = channel->receive();
        if (!frame) break;
        if (frame->type == FrameType::getManifest) {
            if (!channel->send(FrameType::manifest, manifestSealed)) break;
            continue;
        }
        if (frame->type != FrameType::getChunk || frame->body.size() != 4) break;
        std::uint32_t index = 0;
        // The index arrives with its low byte first: 02 01 00 00 gives 2 + 256 = 258.
        for (int b = 0; b < 4; ++b) index |= std::uint32_t(frame->body[b]) << (8 * b);
        if (index >= manifest.chunkCount()) break;  // nothing outside the share is asked twice
        {
            // Checked anew for each chunk, so switching seeding off ends a running transfer at its
            // next request.
            std::lock_guard lock(_mutex);
            const auto r = _records.find(root);
            if (r == _records.end() || !r->second.seeding) break;
        }
        const auto plain = readPlainChunk(file, size, index);
        // The chunk is encrypted again and its leaf compared with the manifest's, which needs
        // encryptChunk to give the same bytes for the same key, index and text.
        auto sealedChunk = plain ? encryptChunk(key, index, *plain) : Bytes{};
        // A file that changed on disk is not this share any more: stop offering it.
        if (!plain || leafOf(sealedChunk) != manifest.leaves[index]) {
            logs::share.write("the file of " + root + " changed on disk; seeding stops");
            {
                std::lock_guard lock(_mutex);
                if (const auto r = _records.find(root); r != _records.end()) r->second.seeding = false;
            }
            const std::string error = "the seeder no longer holds this share";
            channel->send(FrameType::error, Bytes(error.begin(), error.end()));
            break;
        }
        Bytes body(4);
        std::copy(frame->body.begin(), frame->body.end(), body.begin());
        body.insert(body.end(), sealedChunk.begin(), sealedChunk.end());
        if (!channel->send(FrameType::chunk, body)) break;
        sent += plain->size();
    }
    if (file >= 0) ::close(file);
    flush();
    {
        std::lock_guard lock(_mutex);
        if (auto it = _leechers.find(root); it != _leechers.end() && --it->second == 0) _leechers.erase(it);
        self->fd = -1;
    }
    publishSeeding(root);
}

}  // namespace tarvex::corelib::shares
