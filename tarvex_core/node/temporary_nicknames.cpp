/*
 * Claims, releases and looks up nicknames through signed records kept in the DHT. Both a claim and
 * a friend request fetch the values under the nickname's key, pass them through decode and the
 * device check in validRecords, and let holderOf pick the holder. A claim then signs and puts its
 * own record, and a release puts one marked released. The claim being announced lives in gClaim
 * under gNicknamesMutex, which lookup callbacks and operations share. Lookup results are told as
 * events, since an operation's own answer carries no outcome.
 */
#include "node/temporary_nicknames.h"

#include <sodium.h>

#include <cctype>
#include <chrono>
#include <map>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core_failure.h"
#include "debug_log.h"
#include "dispatcher.h"
#include "events/event_hub.h"
#include "identity/peer_id.h"
#include "json_depth.h"
#include "node/node_service.h"
#include "node/peer_node.h"
#include "core_clock.h"

namespace tarvex::corelib {

namespace nicknames {

namespace {

using json = nlohmann::json;
// Tolerated clock difference: 300000 ms, so a record dated four minutes ahead still counts and one
// dated six minutes ahead does not.
constexpr std::int64_t kClockSkewMs = 5 * 60 * 1000;

std::string hexOf(std::span<const std::uint8_t> bytes) {
    // sodium_bin2hex also writes a closing zero, hence the size + 1 below; it lands on the
    // string's own terminator.
    std::string out(bytes.size() * 2, '\0');
    sodium_bin2hex(out.data(), out.size() + 1, bytes.data(), bytes.size());
    return out;
}

}  // namespace

std::optional<std::string> normalised(const std::string& nickname) {
    const auto start = nickname.find_first_not_of(" \t");
    const auto end = nickname.find_last_not_of(" \t");
    if (start == std::string::npos) return std::nullopt;
    auto nick = nickname.substr(start, end - start + 1);
    // The length is taken after trimming, so "  ab  " fails with 2 characters.
    if (nick.size() < 3 || nick.size() > 32) return std::nullopt;
    for (auto& c : nick) {
        // The cast matters: std::isalnum and std::tolower are undefined for a negative char.
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '.' && c != '_' && c != '-') return std::nullopt;
        c = static_cast<char>(std::tolower(u));
    }
    return nick;
}

std::vector<std::uint8_t> signedBytes(const Record& r) {
    const auto text = "tarvex-nickname\n" + r.nick + "\n" + r.identity + "\n" + r.device + "\n" +
                      std::to_string(r.at) + "\n" + std::to_string(r.expiresAt) + "\n" +
                      (r.released ? "1" : "0");
    return {text.begin(), text.end()};
}

// The signature covers signedBytes and not this JSON, so key order or spacing in the text does not
// affect checking.
std::vector<std::uint8_t> encode(const Record& r, std::span<const std::uint8_t, 64> signature) {
    const auto text =
        json{{"v", 1},     {"nick", r.nick},           {"identity", r.identity}, {"device", r.device},
             {"at", r.at}, {"expiresAt", r.expiresAt}, {"released", r.released}, {"sig", hexOf(signature)}}
            .dump();
    return {text.begin(), text.end()};
}

std::optional<Record> decode(std::span<const std::uint8_t> bytes) {
    const auto j = parseShallowJson(bytes);
    // The version is read only when it is an integer: a float out of range of int is no version.
    if (!j.is_object()) return std::nullopt;
    const auto version = j.find("v");
    if (version == j.end() || !version->is_number_integer() || version->get<std::int64_t>() != 1)
        return std::nullopt;
    // Presence is tested before j[key], because operator[] on a const json object is undefined for
    // a missing key.
    for (const char* key : {"nick", "identity", "device", "sig"})
        if (!j.contains(key) || !j[key].is_string()) return std::nullopt;
    for (const char* key : {"at", "expiresAt"})
        if (!j.contains(key) || !j[key].is_number_integer()) return std::nullopt;
    if (!j.contains("released") || !j["released"].is_boolean()) return std::nullopt;
    // Filled by position, so this list must follow the order of the fields in Record.
    Record r{j["nick"], j["identity"], j["device"], j["at"], j["expiresAt"], j["released"]};
    const auto key = publicKeyFromPeerId(r.device);
    const auto sigHex = j["sig"].get<std::string>();
    // Hex that is malformed or decodes to more than 64 bytes makes sodium_hex2bin fail; shorter
    // hex is caught by comparing n with 64.
    std::array<std::uint8_t, 64> signature{};
    std::size_t n = 0;
    if (!key || !publicKeyFromPeerId(r.identity) ||
        sodium_hex2bin(signature.data(), signature.size(), sigHex.data(), sigHex.size(), nullptr, &n,
                       nullptr) != 0 ||
        n != signature.size())
        return std::nullopt;
    const auto message = signedBytes(r);
    if (crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key->data()) != 0)
        return std::nullopt;
    return r;
}

std::optional<std::string> holderOf(const std::string& nick, const std::vector<Record>& records,
                                    std::int64_t nowMs) {
    // Each user's latest record speaks for it.
    std::map<std::string, Record> latest;
    for (const auto& r : records) {
        // Without the date limit, a record dated far ahead would outrank everything its user signs
        // later.
        if (r.nick != nick || r.at > nowMs + kClockSkewMs) continue;
        if (r.expiresAt - r.at > kLifetimeMs || r.expiresAt < r.at) continue;
        // try_emplace keeps an entry already there, so a later record replaces it only when its
        // date is greater; on equal dates the first one in the list stays.
        auto [it, fresh] = latest.try_emplace(r.identity, r);
        if (!fresh && r.at > it->second.at) it->second = r;
    }
    std::optional<std::string> holder;
    for (const auto& [identity, r] : latest) {
        // Releases are skipped only now, after the latest was chosen: with a claim at 1000 and a
        // release at 2000, the release stands for the user and the older claim cannot come back.
        if (r.released || r.expiresAt <= nowMs) continue;
        if (holder) return std::string();
        holder = identity;
    }
    return holder;
}

}  // namespace nicknames

namespace {

namespace ops = wire::ops;
namespace events = wire::network_event;
using nicknames::Record;

// How long a friend request by nickname waits for the lookup before it answers; a later result
// still sends the request and reports a failure as an event.
constexpr std::chrono::seconds kLookupWait{45};

std::string keyOf(const std::string& nick) {
    return "tarvex-nickname:" + nick;
}

std::shared_ptr<node::PeerNode> nodeOrFail() {
    auto n = runningPeerNode();
    if (!n) throw CoreFailure("the node is not running");
    return n;
}

// The claim this device announces.
std::mutex gNicknamesMutex;
std::optional<std::pair<std::string, node::Bytes>> gClaim;  // key name and value

// Identity and device are filled in before signing because the signature covers them; callers
// leave both empty.
node::Bytes signedRecord(node::PeerNode& n, Record r) {
    r.identity = n.identityId();
    r.device = n.peerId();
    const auto signature = n.signAsDevice(nicknames::signedBytes(r));
    return nicknames::encode(r, signature);
}

// The valid records of a nickname: signed by the user's own device.
std::vector<Record> validRecords(node::PeerNode& n, const std::vector<node::Bytes>& values) {
    std::vector<Record> out;
    for (const auto& v : values) {
        auto r = nicknames::decode(v);
        if (!r) continue;
        // The signature proves only that the device wrote the record. Here the named identity must
        // be the device itself or the person this node knows it to belong to, so a device cannot
        // speak for another user.
        if (r->device != r->identity && n.personOf(r->device) != r->identity) continue;
        out.push_back(std::move(*r));
    }
    return out;
}

// Takes gNicknamesMutex itself, so a caller must not hold it: std::mutex is not recursive. Does
// nothing without a claim.
void cancelClaim(node::PeerNode& n) {
    std::lock_guard lock(gNicknamesMutex);
    if (gClaim) n.cancelValue(gClaim->first, gClaim->second);
    gClaim.reset();
}

}  // namespace

void registerNicknameOperations(Dispatcher& dispatcher) {
    dispatcher.serve<ops::ClaimNickname>([](const ops::ClaimNickname::Args& a) {
        const auto nick = nicknames::normalised(a.nickname);
        if (!nick) throw CoreFailure("a nickname is 3 to 32 letters, digits, '.', '_' or '-'");
        auto n = nodeOrFail();
        const std::weak_ptr<node::PeerNode> weak = n;
        // Keeps the letter case as typed for the event: "  Ada_1 " gives nick "ada_1" and given
        // "Ada_1".
        const auto given = a.nickname.substr(a.nickname.find_first_not_of(" \t"), nick->size());
        n->getValues(keyOf(*nick), [weak, nick = *nick, given](std::vector<node::Bytes> values) {
            const auto self = weak.lock();
            if (!self) return;
            const auto now = nowMs();
            const auto holder = nicknames::holderOf(nick, validRecords(*self, values), now);
            // A nickname held by several users yields the empty text, which differs from this
            // identity too, so the claim is refused even when this user is one of them. A user who
            // is the sole holder may claim again.
            if (holder && *holder != self->identityId()) {
                publishEvent(events::nicknameClaimFailed("the nickname is taken"));
                return;
            }
            cancelClaim(*self);
            const auto value = signedRecord(*self, {nick, {}, {}, now, now + nicknames::kLifetimeMs, false});
            self->putValue(keyOf(nick), value, true);
            {
                std::lock_guard lock(gNicknamesMutex);
                gClaim = std::make_pair(keyOf(nick), value);
            }
            publishEvent(events::nicknameClaimed(given));
        });
        return wire::Unit{};
    });
    dispatcher.serve<ops::ReleaseNickname>([](const ops::ReleaseNickname::Args&) {
        auto n = nodeOrFail();
        std::optional<std::string> key;
        {
            std::lock_guard lock(gNicknamesMutex);
            // Copied before cancelClaim empties gClaim; the inner block ends the lock first.
            if (gClaim) key = gClaim->first;
        }
        cancelClaim(*n);
        if (key) {
            // A release record outlives the claim's copies that the DHT still keeps.
            const auto now = nowMs();
            // Undoes keyOf, so both must use the same prefix.
            const auto nick = key->substr(std::string("tarvex-nickname:").size());
            n->putValue(*key, signedRecord(*n, {nick, {}, {}, now, now + nicknames::kLifetimeMs, true}),
                        false);
        }
        publishEvent(events::nicknameReleased());
        return wire::Unit{};
    });
    dispatcher.serve<ops::SendFriendRequestByNickname>([](const ops::SendFriendRequestByNickname::Args& a) {
        const auto nick = nicknames::normalised(a.nickname);
        if (!nick) throw CoreFailure("a nickname is 3 to 32 letters, digits, '.', '_' or '-'");
        auto n = nodeOrFail();
        const std::weak_ptr<node::PeerNode> weak = n;
        const auto asked = a.nickname;
        // The call ends once the lookup has ended, so that a friends list read after it holds the
        // outgoing request: no event tells the sender that the request was stored.
        auto looked = std::make_shared<std::promise<void>>();
        // The promise is shared with the callback, which may run after this operation has stopped
        // waiting.
        auto ended = looked->get_future();
        n->getValues(keyOf(*nick), [weak, nick = *nick, asked, looked](std::vector<node::Bytes> values) {
            const auto self = weak.lock();
            // Wrapped in a lambda so that its early returns still reach set_value below and end
            // the wait.
            const auto resolve = [&] {
                if (!self) return;
                const auto holder = nicknames::holderOf(nick, validRecords(*self, values), nowMs());
                // Absent is tested before empty, since the two mean different things: no holder,
                // or more than one.
                if (!holder) return publishEvent(events::nicknameResolveFailed(asked, "not_found"));
                if (holder->empty())
                    return publishEvent(
                        events::nicknameResolveFailed(asked, "the nickname is held by more than one user"));
                try {
                    sendFriendRequestTo(*holder);
                } catch (const std::exception& e) {
                    publishEvent(events::nicknameResolveFailed(asked, e.what()));
                }
            };
            resolve();
            looked->set_value();
        });
        // Running out of time is not an error; the answer is the same either way.
        ended.wait_for(kLookupWait);
        return wire::Unit{};
    });
}

}  // namespace tarvex::corelib
