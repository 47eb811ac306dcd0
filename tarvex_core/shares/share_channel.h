#pragma once
// The direct stream between a downloader and a seeder: a TCP connection the seeder's node
// offers, opened with a ticket the seeder handed out through the signed peer channel. Both sides
// prove they know the share's access token (shares/share_format.h), derive one key per direction
// from token, ticket and both nonces, and from then on every frame is sealed (libsodium's
// secretstream), so nobody on the path reads or alters what travels. Blocking sockets with
// time-outs: each connection has a thread of its own.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <sodium.h>

#include "shares/share_format.h"

namespace tarvex::corelib::shares {

using Ticket = std::array<std::uint8_t, 16>;

enum class FrameType : std::uint8_t {
    getManifest = 1,
    manifest = 2,
    getChunk = 3,
    chunk = 4,
    error = 5,
};

struct Frame {
    FrameType type{};
    Bytes body;
};

// The largest frame either side takes: a chunk with its tag, or the largest manifest.
inline constexpr std::size_t kMaxFrameBytes = std::size_t(kMaxChunks) * 32 + 4096;
static_assert(kMaxFrameBytes > kChunkBytes + 64);

class ShareChannel {
  public:
    ~ShareChannel();
    ShareChannel(ShareChannel&& other) noexcept;
    ShareChannel& operator=(ShareChannel&&) = delete;
    ShareChannel(const ShareChannel&) = delete;

    // Connects to "host:port" with the ticket and proves the token; absent when the seeder is
    // unreachable, refuses or does not prove the token itself.
    static std::optional<ShareChannel> connect(const std::string& address, const Ticket& ticket,
                                               const Hash& token, int timeoutMs);
    // The seeder's side, on an accepted socket: reads the hello and hands its ticket to
    // `tokenFor`, which answers the token of the share the ticket was issued for (absent: the
    // ticket is unknown or spent). Absent when the peer does not prove the token.
    template <typename TokenFor>
    static std::optional<ShareChannel> accept(int fd, TokenFor&& tokenFor);

    bool send(FrameType type, std::span<const std::uint8_t> body);
    std::optional<Frame> receive();
    // Unblocks a thread waiting in send or receive (another thread calls this).
    void shutdown();
    int fd() const { return _fd; }

  private:
    explicit ShareChannel(int fd) : _fd(fd) {}
    static bool readHello(int fd, Ticket& ticket, std::array<std::uint8_t, 32>& clientNonce, Hash& proof);
    static std::optional<ShareChannel> finishAccept(int fd, const Hash& token, const Ticket& ticket,
                                                    const std::array<std::uint8_t, 32>& clientNonce,
                                                    const Hash& proof);
    int _fd = -1;
    crypto_secretstream_xchacha20poly1305_state _out{};
    crypto_secretstream_xchacha20poly1305_state _in{};
};

template <typename TokenFor>
std::optional<ShareChannel> ShareChannel::accept(int fd, TokenFor&& tokenFor) {
    Ticket ticket{};
    std::array<std::uint8_t, 32> clientNonce{};
    Hash proof{};
    if (!readHello(fd, ticket, clientNonce, proof)) return std::nullopt;
    const std::optional<Hash> token = tokenFor(ticket);
    if (!token) return std::nullopt;
    return finishAccept(fd, *token, ticket, clientNonce, proof);
}

// Sets the send and receive time-outs of a socket.
void setSocketTimeouts(int fd, int timeoutMs);
bool writeAll(int fd, const std::uint8_t* data, std::size_t size);
bool readAll(int fd, std::uint8_t* data, std::size_t size);

}  // namespace tarvex::corelib::shares
