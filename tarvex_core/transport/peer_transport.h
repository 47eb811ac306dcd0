#pragma once
// The seam between the core's local services and the peer-to-peer node.
//
// Services (direct messages, servers, friends, signalling) never talk to the network
// themselves: they hand a payload of their own kind ("dm", "server-op", ...) for a peer to
// `sendToPeer`, and register a handler per kind for what arrives. The node that installs itself
// here owns everything between: end-to-end encryption to the recipient, the sender's signature,
// replay protection, dropping blocked or unverifiable senders, the offline inbox, retries.
//
// Until a node is installed, payloads wait in order and are handed to it when it comes, so an
// action taken before the node started is not lost.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarvex::corelib {

struct PeerPayload {
    std::string peerId;  // the recipient (outgoing) or the verified sender (incoming)
    std::string kind;    // the service's own payload kind
    std::vector<std::uint8_t> body;
    // Worth nothing once late (typing, signals): neither kept for an offline peer nor retried.
    bool ephemeral = false;
    // Incoming only: the device that sent it when that is not `peerId` itself (a linked device of
    // the person `peerId`); empty otherwise.
    std::string device;
};

class PeerTransport {
  public:
    virtual ~PeerTransport() = default;
    // Queues the payload for delivery; never blocks on the network. A kept payload is on the disk
    // when it returns; it throws when it cannot be.
    virtual void send(PeerPayload payload) = 0;
    // One kept payload for many people (a channel's readers). By default one `send` each; a node
    // may have some of them pass it on to the others (`PeerRouter::mayPassOn` decides whether a
    // receiver does so).
    virtual void sendToMany(const std::vector<std::string>& peerIds, const std::string& kind,
                            const std::vector<std::uint8_t>& body) {
        for (const auto& peerId : peerIds) send({peerId, kind, body});
    }
};

class PeerRouter {
  public:
    using InboundHandler = std::function<void(const PeerPayload&)>;

    PeerRouter() = default;
    static PeerRouter& instance();

    void sendToPeer(std::string peerId, std::string kind, std::vector<std::uint8_t> body);
    void sendToMany(const std::vector<std::string>& peerIds, std::string kind,
                    std::vector<std::uint8_t> body);
    // Sent now or never: without a node the payload is dropped rather than kept.
    void sendEphemeral(std::string peerId, std::string kind, std::vector<std::uint8_t> body);

    // The node installs itself once it runs (payloads waiting so far go to it in order) and
    // removes itself with null when it stops.
    void installTransport(std::shared_ptr<PeerTransport> transport);

    // One handler per kind; a later registration replaces the earlier one.
    void onInbound(const std::string& kind, InboundHandler handler);
    // Called by the node for a payload whose sender it verified. Unknown kinds are dropped and
    // reported false. A handler's exception is caught, logged and reported false.
    bool deliverInbound(const PeerPayload& payload);

    // What a handler wrote may wait to reach the disk for good (its store commits it deferred)
    // until the node acknowledges the payload: before every acknowledgement of kept payloads the
    // node calls `makeDeliveredDurable`, which runs each registered step (syncing those stores)
    // and throws when one fails, so nothing is acknowledged that a power cut could still lose.
    // One step per name; a later registration replaces the earlier one.
    void onMakeDurable(const std::string& name, std::function<void()> step);
    void makeDeliveredDurable();

    // Whether a member may pass a kept payload of `kind` by `author` (a person) on to the people
    // `to`: the service that owns the kind answers, true only when the author may send it and each
    // of them may have it. A kind without a check is never passed on; a check that throws refuses.
    using PassOnCheck = std::function<bool(const std::string& author, const std::vector<std::uint8_t>& body,
                                           const std::vector<std::string>& to)>;
    void onPassOnCheck(const std::string& kind, PassOnCheck check);
    bool mayPassOn(const std::string& kind, const std::string& author, const std::vector<std::uint8_t>& body,
                   const std::vector<std::string>& to) const;
    // Whether a kind has a check, so that members may pass it on at all.
    bool passesOn(const std::string& kind) const;

    // The kinds that have a handler, sorted (the fuzz targets feed each of them).
    std::vector<std::string> kinds() const;

    // Payloads waiting for a node (tests and diagnostics).
    std::vector<PeerPayload> pending() const;

  private:
    mutable std::mutex _mutex;
    std::shared_ptr<PeerTransport> _transport;
    std::vector<PeerPayload> _pending;
    std::unordered_map<std::string, InboundHandler> _handlers;
    std::unordered_map<std::string, std::function<void()>> _durableSteps;
    std::unordered_map<std::string, PassOnCheck> _passOnChecks;
};

}  // namespace tarvex::corelib
