/*
 * Opens, authenticates and runs the sealed frame stream over one TCP socket. The downloader's
 * connect sends a hello; on the seeder's side readHello parses it, and finishAccept checks it and
 * answers with a welcome; the downloader's stream header then ends the handshake. After that send
 * and receive work on two cipher states, _out and _in, which move on with every frame, so frames
 * must be opened in the order they were sealed. A failed read, write or check ends in false or an
 * absent value, and a stream broken in the middle of a frame cannot be resumed.
 */
#include "shares/share_channel.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <cerrno>
#include <cstring>

namespace tarvex::corelib::shares {

namespace {

constexpr std::uint8_t kMagic[4] = {'T', 'V', 'X', 'S'};
constexpr std::uint8_t kAccepted = 0;
using Nonce = std::array<std::uint8_t, 32>;

struct DirectionKeys {
    std::array<std::uint8_t, 32> toSeeder{};
    std::array<std::uint8_t, 32> toDownloader{};
};

// Keyed BLAKE2b over a label, the ticket and both nonces gives 64 bytes: the first 32 seal what
// goes to the seeder, the last 32 what goes to the downloader. Both sides must feed the values in
// this same order or they end with different keys. Fresh nonces give every connection its own
// keys, even for the same token.
DirectionKeys keysFor(const Hash& token, const Ticket& ticket, const Nonce& clientNonce,
                      const Nonce& serverNonce) {
    std::array<std::uint8_t, 64> both{};
    crypto_generichash_state state;
    crypto_generichash_init(&state, token.data(), token.size(), both.size());
    static constexpr char kLabel[] = "tarvex share stream";
    // The size less one leaves the terminating zero out of the hash.
    crypto_generichash_update(&state, reinterpret_cast<const std::uint8_t*>(kLabel), sizeof kLabel - 1);
    crypto_generichash_update(&state, ticket.data(), ticket.size());
    crypto_generichash_update(&state, clientNonce.data(), clientNonce.size());
    crypto_generichash_update(&state, serverNonce.data(), serverNonce.size());
    crypto_generichash_final(&state, both.data(), both.size());
    DirectionKeys keys;
    std::memcpy(keys.toSeeder.data(), both.data(), 32);
    std::memcpy(keys.toDownloader.data(), both.data() + 32, 32);
    sodium_memzero(both.data(), both.size());
    return keys;
}

bool splitHostPort(const std::string& address, std::string& host, std::string& port) {
    // The last colon splits, since an IPv6 host has colons of its own; its brackets are taken off
    // below because getaddrinfo wants the bare address. An empty host or an empty port is refused.
    const auto colon = address.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= address.size()) return false;
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return true;
}

// A non-blocking connect that gives up after the time-out.
int connectTo(const std::string& address, int timeoutMs) {
    std::string host, port;
    if (!splitHostPort(address, host, port)) return -1;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;  // addresses only: nothing is looked up
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) return -1;
    // Non-blocking only while connecting, so that poll can bound the wait. Blocking mode is
    // restored before returning, because readAll and writeAll treat EAGAIN as a failure.
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        freeaddrinfo(found);
        return -1;
    }
    int rc = ::connect(fd, found->ai_addr, found->ai_addrlen);
    freeaddrinfo(found);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        rc = ::poll(&p, 1, timeoutMs) == 1 ? 0 : -1;
        int error = 0;
        socklen_t length = sizeof error;
        // A socket also polls as writable when the connection was refused, so only SO_ERROR tells
        // success from failure.
        if (rc == 0 && (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)) rc = -1;
    }
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Small frames, such as a request for one chunk, leave at once instead of being held back to
    // be merged with later data.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

}  // namespace

void setSocketTimeouts(int fd, int timeoutMs) {
    // Splits into seconds and microseconds: 1500 ms becomes 1 s and 500000 µs. When the time runs
    // out, the blocked call fails and readAll or writeAll returns false.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL makes a closed peer an error return; without it SIGPIPE would by default
        // end the process. A send may take only part of the data, hence the loop.
        const auto n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool readAll(int fd, std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const auto n = ::recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the peer closed the stream, which is a failure here because bytes are still
        // owed.
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

ShareChannel::~ShareChannel() {
    if (_fd >= 0) ::close(_fd);
}

ShareChannel::ShareChannel(ShareChannel&& other) noexcept : _fd(other._fd), _out(other._out), _in(other._in) {
    // The moved-from channel gives up the descriptor, otherwise its destructor would close the
    // socket under the new owner.
    other._fd = -1;
}

std::optional<ShareChannel> ShareChannel::connect(const std::string& address, const Ticket& ticket,
                                                  const Hash& token, int timeoutMs) {
    const int fd = connectTo(address, timeoutMs);
    if (fd < 0) return std::nullopt;
    // From here the channel owns the socket, so every early return below closes it.
    ShareChannel channel(fd);
    setSocketTimeouts(fd, timeoutMs);
    Nonce clientNonce{};
    randombytes_buf(clientNonce.data(), clientNonce.size());
    const auto proof = proofOf(token, "hello", ticket, clientNonce);
    Bytes hello(kMagic, kMagic + 4);
    hello.insert(hello.end(), ticket.begin(), ticket.end());
    hello.insert(hello.end(), clientNonce.begin(), clientNonce.end());
    hello.insert(hello.end(), proof.begin(), proof.end());
    if (!writeAll(fd, hello.data(), hello.size())) return std::nullopt;

    // status, the seeder's nonce, its proof, then its stream header
    std::array<std::uint8_t, 1 + 32 + 32 + crypto_secretstream_xchacha20poly1305_HEADERBYTES> welcome{};
    if (!readAll(fd, welcome.data(), welcome.size()) || welcome[0] != kAccepted) return std::nullopt;
    Nonce serverNonce{};
    std::memcpy(serverNonce.data(), welcome.data() + 1, 32);
    // The seeder's proof covers the nonce just drawn, so a welcome recorded from an earlier
    // connection does not match.
    const auto expected = proofOf(token, "welcome", clientNonce, serverNonce);
    // Compared in constant time, so the duration does not tell how many bytes were right.
    if (sodium_memcmp(expected.data(), welcome.data() + 33, 32) != 0) return std::nullopt;
    auto keys = keysFor(token, ticket, clientNonce, serverNonce);
    std::array<std::uint8_t, crypto_secretstream_xchacha20poly1305_HEADERBYTES> header{};
    crypto_secretstream_xchacha20poly1305_init_push(&channel._out, header.data(), keys.toSeeder.data());
    const bool pulled = crypto_secretstream_xchacha20poly1305_init_pull(&channel._in, welcome.data() + 65,
                                                                        keys.toDownloader.data()) == 0;
    sodium_memzero(&keys, sizeof keys);
    if (!pulled || !writeAll(fd, header.data(), header.size())) return std::nullopt;
    return channel;
}

bool ShareChannel::readHello(int fd, Ticket& ticket, std::array<std::uint8_t, 32>& clientNonce, Hash& proof) {
    // Offsets follow the hello built in connect: magic at 0, ticket at 4, nonce at 20, proof at
    // 52, 84 bytes in all. The proof is only copied out here, since the token to check it with is
    // not known before the ticket is looked up.
    std::array<std::uint8_t, 4 + 16 + 32 + 32> hello{};
    if (!readAll(fd, hello.data(), hello.size()) || std::memcmp(hello.data(), kMagic, 4) != 0) return false;
    std::memcpy(ticket.data(), hello.data() + 4, 16);
    std::memcpy(clientNonce.data(), hello.data() + 20, 32);
    std::memcpy(proof.data(), hello.data() + 52, 32);
    return true;
}

std::optional<ShareChannel> ShareChannel::finishAccept(int fd, const Hash& token, const Ticket& ticket,
                                                       const std::array<std::uint8_t, 32>& clientNonce,
                                                       const Hash& proof) {
    // Checked before anything is written, so a peer that does not prove the token gets no answer.
    // The socket stays the caller's on this return too.
    const auto expected = proofOf(token, "hello", ticket, clientNonce);
    if (sodium_memcmp(expected.data(), proof.data(), 32) != 0) return std::nullopt;
    ShareChannel channel(fd);
    Nonce serverNonce{};
    randombytes_buf(serverNonce.data(), serverNonce.size());
    auto keys = keysFor(token, ticket, clientNonce, serverNonce);
    std::array<std::uint8_t, 1 + 32 + 32 + crypto_secretstream_xchacha20poly1305_HEADERBYTES> welcome{};
    welcome[0] = kAccepted;
    std::memcpy(welcome.data() + 1, serverNonce.data(), 32);
    const auto own = proofOf(token, "welcome", clientNonce, serverNonce);
    std::memcpy(welcome.data() + 33, own.data(), 32);
    // Writes the stream header into the last part of the welcome, so it must run before the
    // welcome is sent.
    crypto_secretstream_xchacha20poly1305_init_push(&channel._out, welcome.data() + 65,
                                                    keys.toDownloader.data());
    std::array<std::uint8_t, crypto_secretstream_xchacha20poly1305_HEADERBYTES> header{};
    const bool ok =
        writeAll(fd, welcome.data(), welcome.size()) && readAll(fd, header.data(), header.size()) &&
        crypto_secretstream_xchacha20poly1305_init_pull(&channel._in, header.data(), keys.toSeeder.data()) ==
            0;
    sodium_memzero(&keys, sizeof keys);
    if (!ok) {
        channel._fd = -1;  // the caller still owns the socket
        return std::nullopt;
    }
    return channel;
}

bool ShareChannel::send(FrameType type, std::span<const std::uint8_t> body) {
    // The type byte counts towards the limit, so a body may hold at most kMaxFrameBytes - 1 bytes.
    if (body.size() + 1 > kMaxFrameBytes) return false;
    Bytes plain;
    plain.reserve(body.size() + 1);
    plain.push_back(static_cast<std::uint8_t>(type));
    plain.insert(plain.end(), body.begin(), body.end());
    // On the wire a frame is a 4-byte little-endian length, then the sealed type and body. A
    // 32-byte body makes 33 plain bytes, 50 sealed with the 17 added by secretstream, and 54 sent.
    Bytes out(4 + plain.size() + crypto_secretstream_xchacha20poly1305_ABYTES);
    unsigned long long written = 0;
    crypto_secretstream_xchacha20poly1305_push(&_out, out.data() + 4, &written, plain.data(), plain.size(),
                                               nullptr, 0, 0);
    const auto length = static_cast<std::uint32_t>(written);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(length >> (8 * i));
    return writeAll(_fd, out.data(), 4 + written);
}

std::optional<Frame> ShareChannel::receive() {
    std::array<std::uint8_t, 4> head{};
    if (!readAll(_fd, head.data(), head.size())) return std::nullopt;
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= std::uint32_t(head[i]) << (8 * i);
    // The length arrives unsealed, so it is bounded before memory is set aside for it. The lower
    // bound leaves room for the type byte and keeps the subtraction below from wrapping.
    if (length < crypto_secretstream_xchacha20poly1305_ABYTES + 1 ||
        length > kMaxFrameBytes + crypto_secretstream_xchacha20poly1305_ABYTES)
        return std::nullopt;
    Bytes sealed(length);
    if (!readAll(_fd, sealed.data(), sealed.size())) return std::nullopt;
    Bytes plain(length - crypto_secretstream_xchacha20poly1305_ABYTES);
    unsigned long long written = 0;
    unsigned char tag = 0;
    // Fails for a frame that was altered, dropped, repeated or put out of order, since each one
    // depends on the state left by those before it.
    if (crypto_secretstream_xchacha20poly1305_pull(&_in, plain.data(), &written, &tag, sealed.data(),
                                                   sealed.size(), nullptr, 0) != 0 ||
        written == 0)
        return std::nullopt;
    Frame frame;
    frame.type = static_cast<FrameType>(plain[0]);
    frame.body.assign(plain.begin() + 1, plain.begin() + static_cast<std::ptrdiff_t>(written));
    return frame;
}

void ShareChannel::shutdown() {
    // Only ends the traffic and leaves the descriptor open, so its number cannot be reused while
    // another thread is still in a call on it; the destructor closes it.
    if (_fd >= 0) ::shutdown(_fd, SHUT_RDWR);
}

}  // namespace tarvex::corelib::shares
