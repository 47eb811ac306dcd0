// Linked devices. Each device of a person past the first has a key of its own on the network and
// is named in the identity-signed device list (device_list.h), which the node publishes and
// follows. Linking: the existing device claims a short code under the DHT key of that code; the
// new device looks it up and asks the claimant, proving that it knows the code; the user approves
// on the existing device, which lists the new device's key, then sends the identity, friends,
// profiles, direct messages, the logs and channel histories of the user's servers and, when the
// user asked for them, the downloaded files and what it holds in the servers' vaults, sealed to the
// new device, in ordered kept chunks.
// The new device keeps the identity as "identity.pending" and the rest sealed under a key of that
// identity as "link.pending" until the application has wiped and restarted it.

#include "device_links.h"

#include <sodium.h>

#include <chrono>
#include <map>
#include <set>
#include <mutex>

#include "core_failure.h"
#include "core_paths.h"
#include "debug_log.h"
#include "dispatcher.h"
#include "events/event_hub.h"
#include "identity/atomic_file.h"
#include "identity/bip39.h"
#include "identity/identity_key_file.h"
#include "identity/identity_key_pair.h"
#include "identity/identity_service.h"
#include "identity/peer_id.h"
#include "node_service.h"
#include "peer_node.h"
#include "servers/server_op.h"
#include "servers/server_service.h"
#include "store/data_folder_files.h"
#include "store/store_registry.h"
#include "vault/link_shards.h"
#include "core_clock.h"

namespace tarvex::corelib {

namespace ops = wire::ops;
namespace fs = std::filesystem;
using node::Bytes;
using node::DeviceList;
using node::LinkedFile;
using node::PeerNode;

namespace {

namespace kinds {
// A link.request goes from the new device to the existing one; link.declined and link.chunk come
// back. The two device.sync kinds run between devices already linked.
constexpr const char* linkRequest = "link.request";
constexpr const char* linkDeclined = "link.declined";
constexpr const char* linkChunk = "link.chunk";
constexpr const char* syncRequest = "device.sync-request";
constexpr const char* sync = "device.sync";
}  // namespace kinds

// I, L, O, 0 and 1 are left out, so no character in a code can be mistaken for another. With 31
// characters and six places there are 31^6, about 887 million, codes.
constexpr std::string_view kCodeAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
constexpr std::size_t kCodeLength = 6;
// Judged against the time written in the claim, not the time it was found; see claimIn.
constexpr std::int64_t kClaimLifetimeMs = 10 * 60 * 1000;
// Bytes of the bundle per chunk, 40960, before the chunk's own wire form is added around them.
constexpr std::size_t kChunkBytes = 40 * 1024;
// What a new device takes in one push, and what the existing one puts in of downloaded files, so
// that the rest of the push always fits.
constexpr std::uint64_t kMaxPushBytes = 512ull << 20;
constexpr std::uint64_t kMaxPushedFileBytes = 256ull << 20;
// With the file budget this makes 384 MiB at most, which leaves 128 MiB of the 512 for messages,
// histories, logs and the rest.
constexpr std::uint64_t kMaxPushedVaultBytes = 128ull << 20;
// Written by completeLink and removed by applyPendingLink once its content is in the stores.
constexpr const char* kLinkDataFile = "link.pending";
// Holds the new device's key from ResolveLinkCode on; applyPendingLink renames it to
// kDeviceKeyFile when the link takes effect.
constexpr const char* kLinkDeviceFile = "link.device";
// libsodium takes a key derivation context of exactly 8 bytes; the ninth is the terminating zero.
constexpr char kLinkDataContext[9] = "tvxlinkp";

// Both sides must build the same key from the code: ClaimLinkCode puts and looks up here, and
// ResolveLinkCode looks up here.
std::string codeKey(const std::string& code) {
    return "tarvex/link/" + code;
}

// Lower case is refused, not folded: "ABC234" passes, "abc234" and "ABC23O" do not.
bool validCode(const std::string& code) {
    return code.size() == kCodeLength && code.find_first_not_of(kCodeAlphabet) == std::string::npos;
}

// --- Wire forms. ---

struct DeviceKeyFile {
    std::string magic = "TVXN";
    // linkedDeviceKeys and applyPendingLink compare this with the identity in use, so a key made
    // for one identity is not taken up under another.
    std::string identity;  // empty while the link is not complete
    wire::Bytes seed;
};
constexpr auto fieldsOf(DeviceKeyFile*) {
    using F = DeviceKeyFile;
    return std::tuple{wire::Field<F, std::string>{"magic", &F::magic},
                      wire::Field<F, std::string>{"identity", &F::identity},
                      wire::Field<F, wire::Bytes>{"seed", &F::seed}};
}

// The value the existing device publishes under codeKey. A DHT can return values from many peers,
// so readers take it only through claimIn.
struct Claim {
    std::string code;
    // The claimant's device key. It signs the claim, and later only chunks from this peer are
    // accepted.
    std::string peerId;
    std::string identity;  // the identity the new device will countersign its place under
    std::int64_t atMs = 0;
    wire::Bytes signature;  // over code, peer id, identity and time
};
constexpr auto fieldsOf(Claim*) {
    using C = Claim;
    return std::tuple{
        wire::Field<C, std::string>{"code", &C::code}, wire::Field<C, std::string>{"peerId", &C::peerId},
        wire::Field<C, std::string>{"identity", &C::identity}, wire::Field<C, std::int64_t>{"atMs", &C::atMs},
        wire::Field<C, wire::Bytes>{"signature", &C::signature}};
}

// Signer and verifier both rebuild this text from the fields, so a change to the prefix, order or
// separator makes the two sides refuse each other's claims. The code stands in it as well, so a
// claim copied under another code fails.
Bytes claimMessage(const Claim& c) {
    const std::string m =
        "tarvex-link-claim|" + c.code + "|" + c.peerId + "|" + c.identity + "|" + std::to_string(c.atMs);
    return Bytes(m.begin(), m.end());
}

// Sent under the key the asking node runs with now, while newDevice is the key it will use after
// the restart. The counts and hasProfile are only passed on to the user for the decision; no check
// rests on them.
struct LinkRequest {
    wire::Bytes proof;
    std::string newDevice;    // the key the new device will speak with once linked
    wire::Bytes deviceProof;  // that key's countersignature of its place under the claim's identity
    std::uint32_t msgCount = 0;
    std::uint32_t friendCount = 0;
    bool hasProfile = false;
};
constexpr auto fieldsOf(LinkRequest*) {
    using R = LinkRequest;
    return std::tuple{wire::Field<R, wire::Bytes>{"proof", &R::proof},
                      wire::Field<R, std::string>{"newDevice", &R::newDevice},
                      wire::Field<R, wire::Bytes>{"deviceProof", &R::deviceProof},
                      wire::Field<R, std::uint32_t>{"msgCount", &R::msgCount},
                      wire::Field<R, std::uint32_t>{"friendCount", &R::friendCount},
                      wire::Field<R, bool>{"hasProfile", &R::hasProfile}};
}

// Its encoded form travels inside LinkBundle, and completeLink seals those same bytes as
// "link.pending", so applyPendingLink decodes what the existing device encoded.
struct LinkData {
    wire::Bytes deviceList;
    wire::List<wire::FriendFfi> friends;
    wire::List<wire::UserProfile> profiles;
    wire::List<wire::StoredMessage> messages;
    // The signed operation logs of the user's servers (encodeOps), which the new device folds
    // to the same state, and those servers' channel histories.
    wire::Bytes serverOps;
    wire::List<wire::StoredChannelMessage> channelMessages;
    // Only with "Include downloaded files".
    wire::List<node::LinkedFile> files;
    // Only with "Include vault shard data": vault/link_shards.h.
    wire::Bytes vaultShards;
};
constexpr auto fieldsOf(LinkData*) {
    using D = LinkData;
    return std::tuple{
        wire::Field<D, wire::Bytes>{"deviceList", &D::deviceList},
        wire::Field<D, wire::List<wire::FriendFfi>>{"friends", &D::friends},
        wire::Field<D, wire::List<wire::UserProfile>>{"profiles", &D::profiles},
        wire::Field<D, wire::List<wire::StoredMessage>>{"messages", &D::messages},
        wire::Field<D, wire::Bytes>{"serverOps", &D::serverOps},
        wire::Field<D, wire::List<wire::StoredChannelMessage>>{"channelMessages", &D::channelMessages},
        wire::Field<D, wire::List<node::LinkedFile>>{"files", &D::files},
        wire::Field<D, wire::Bytes>{"vaultShards", &D::vaultShards}};
}

// The entropy stands apart from the data so that the receiver can store the data sealed under a
// key drawn from the entropy, without the entropy being in it.
struct LinkBundle {
    wire::Bytes entropy;
    wire::Bytes data;  // LinkData
};
constexpr auto fieldsOf(LinkBundle*) {
    return std::tuple{wire::Field<LinkBundle, wire::Bytes>{"entropy", &LinkBundle::entropy},
                      wire::Field<LinkBundle, wire::Bytes>{"data", &LinkBundle::data}};
}

struct LinkChunk {
    std::string linkId;
    // Runs from 0 to count - 1; count, totalBytes and linkId are the same in each chunk of a push.
    std::uint32_t index = 0;
    std::uint32_t count = 0;
    std::uint64_t totalBytes = 0;
    wire::Bytes data;
};
constexpr auto fieldsOf(LinkChunk*) {
    using C = LinkChunk;
    return std::tuple{wire::Field<C, std::string>{"linkId", &C::linkId},
                      wire::Field<C, std::uint32_t>{"index", &C::index},
                      wire::Field<C, std::uint32_t>{"count", &C::count},
                      wire::Field<C, std::uint64_t>{"totalBytes", &C::totalBytes},
                      wire::Field<C, wire::Bytes>{"data", &C::data}};
}

// The answer to device.sync-request: the whole friend list and at most one profile, the sender's
// own.
struct SyncData {
    wire::List<wire::FriendFfi> friends;
    wire::List<wire::UserProfile> profiles;
};
constexpr auto fieldsOf(SyncData*) {
    return std::tuple{wire::Field<SyncData, wire::List<wire::FriendFfi>>{"friends", &SyncData::friends},
                      wire::Field<SyncData, wire::List<wire::UserProfile>>{"profiles", &SyncData::profiles}};
}

Bytes bytesOf(const wire::Bytes& b) {
    return Bytes(b.data(), b.data() + b.size());
}

std::string hexOf(const Bytes& bytes) {
    std::string out;
    // High half first: 0x2f gives "2f". The comma keeps both appends in the loop's single
    // statement.
    for (auto b : bytes) out += "0123456789abcdef"[b >> 4], out += "0123456789abcdef"[b & 15];
    return out;
}

// Proves to the claimant that the asking device knows the code, bound to both ends of the link.
Bytes codeProof(const std::string& code, const std::string& asker, const std::string& claimant,
                const std::string& newDevice) {
    // The code is hashed to a 32-byte key, and that key then hashes the three ids. onLinkRequest
    // computes the same from the code it shows and the sender it sees, so the code itself never
    // has to travel in the request.
    std::array<std::uint8_t, 32> key{};
    const std::string keyText = "tarvex-link-code|" + code;
    crypto_generichash(key.data(), key.size(), reinterpret_cast<const unsigned char*>(keyText.data()),
                       keyText.size(), nullptr, 0);
    // A proof made for one asker, claimant or new key does not fit another, since each of them
    // changes this text.
    const std::string m = asker + "|" + claimant + "|" + newDevice;
    Bytes proof(32);
    crypto_generichash(proof.data(), proof.size(), reinterpret_cast<const unsigned char*>(m.data()), m.size(),
                       key.data(), key.size());
    return proof;
}

// The key "link.pending" is sealed with: IdentityService::derivedKey("tvxlinkp") of the new identity.
SecretBytes linkDataKey(const SecretBytes& entropy) {
    // The entropy serves as the 32-byte master key that crypto_kdf_derive_from_key reads. Subkey
    // number and context must stay as they are, or applyPendingLink cannot open what completeLink
    // sealed.
    SecretBytes key(32);
    if (crypto_kdf_derive_from_key(key.data(), key.size(), 1, kLinkDataContext, entropy.data()) != 0)
        throw CoreFailure("cannot derive the link key");
    return key;
}

fs::path dataDir() {
    return CorePaths::instance().dataDir();
}

// Absent for a missing file, a malformed one, a wrong magic and a seed that is not 32 bytes alike,
// so callers cannot tell these cases apart.
std::optional<DeviceKeyFile> readDeviceKeyFile(const fs::path& path) {
    auto bytes = readSmallFile(path, 4096);
    if (!bytes) return std::nullopt;
    try {
        auto file = wire::fromBytes<DeviceKeyFile>(*bytes);
        // The raw buffer holds the seed too, so it is wiped as soon as the decoded copy exists.
        sodium_memzero(bytes->data(), bytes->size());
        if (file.magic != "TVXN" || file.seed.size() != crypto_sign_SEEDBYTES) return std::nullopt;
        return file;
    } catch (const wire::WireError&) {
        return std::nullopt;
    }
}

// The file is replaced whole, so a crash while completeLink adds the identity does not leave a
// half-written key behind.
void writeDeviceKeyFile(const fs::path& path, const DeviceKeyFile& file) {
    auto bytes = wire::toBytes(file);
    writeFileAtomically(path, bytes);
    sodium_memzero(bytes.data(), bytes.size());
}

// --- The flow's state on both devices. ---

struct Asker {
    // Both values wait here between the request and the user's decision; AcceptLinkPush puts them
    // into the device list as they are.
    std::string newDevice;
    Bytes deviceProof;
};

// One running receive on the new device, from the request sent until the last chunk, a decline or
// a newer ResolveLinkCode.
struct Receiving {
    std::string code;
    std::string claimant;  // the only peer whose chunks count
    std::string newDevice;
    // Empty until chunk 0 arrives, which names the push.
    std::string linkId;
    // Index of the chunk expected next, and so also the number taken so far.
    std::uint32_t next = 0;
    Bytes data;
};

// Guards the five variables below. Handlers copy or move out what they need and then publish
// events, send and touch the DHT with the lock released, so a slow or re-entering call cannot
// block the others.
std::mutex gLinksMutex;
std::optional<std::string> gShownCode;  // existing device
// Kept byte for byte, because cancelValue is given the value as well as its key.
Bytes gClaim;                           // its DHT value
// Emptied whenever a code is claimed or released, so a request made for an earlier code cannot be
// accepted later.
std::map<std::string, Asker> gAskers;   // by the asking device's peer id
std::optional<Receiving> gReceiving;    // new device
// An entry pays for one answer: RequestStateSync adds it and onSync takes it out.
std::set<std::string> gSyncAsked;       // devices asked for their state

// Ends the shown code and forgets who asked with it. A second call finds no code and leaves the
// DHT alone, so callers need not know whether one is shown. Without a running node the state is
// still cleared.
void releaseClaim() {
    std::optional<std::string> code;
    Bytes claim;
    {
        std::lock_guard lock(gLinksMutex);
        // Swapping out under the lock means that of two calls at once only one gets the code to
        // cancel.
        code.swap(gShownCode);
        claim.swap(gClaim);
        gAskers.clear();
    }
    if (code)
        if (auto n = runningPeerNode()) n->cancelValue(codeKey(*code), claim);
}

// Turns one DHT value into a claim or nothing. It must decode, name the code that was looked up,
// be signed by the key its peerId stands for, and be recent. Malformed values are passed over
// without an error, since others may have put them there.
std::optional<Claim> claimIn(const Bytes& value, const std::string& code) {
    try {
        auto c = wire::fromBytes<Claim>(value);
        const auto key = publicKeyFromPeerId(c.peerId);
        const auto msg = claimMessage(c);
        // The length is checked first because the verify call reads crypto_sign_BYTES from the
        // signature whatever its size.
        if (c.code != code || !key || c.signature.size() != crypto_sign_BYTES ||
            crypto_sign_verify_detached(c.signature.data(), msg.data(), msg.size(), key->data()) != 0)
            return std::nullopt;
        // A claim made at 1,000,000 ms still counts at 1,600,000 and is dropped from 1,600,001 on.
        if (c.atMs < nowMs() - kClaimLifetimeMs) return std::nullopt;
        return c;
    } catch (const wire::WireError&) {
        return std::nullopt;
    }
}

std::shared_ptr<MessageStore> messageStore() {
    return StoreRegistry::instance().messages();
}

// Loads each conversation whole into memory, peer by peer.
std::vector<wire::StoredMessage> allDirectMessages() {
    std::vector<wire::StoredMessage> out;
    auto store = messageStore();
    for (const auto& peer : store->dmPeerIds())
        for (auto& m : store->loadAllDmMessages(peer)) out.push_back(std::move(m));
    return out;
}

// The servers the user is a member of: their logs in log order, and their channels' messages.
struct OwnServers {
    std::vector<ServerOp> ops;
    std::vector<wire::StoredChannelMessage> channelMessages;
};

// Servers that are deleted, or that the identity is no longer a member of, give neither operations
// nor history. Which channels are read follows from the folded state, not from what the message
// store happens to hold.
OwnServers ownServers(const std::string& identity) {
    OwnServers out;
    auto& servers = ServerService::instance();
    auto store = messageStore();
    for (const auto& state : servers.log()->states()) {
        if (state.deleted || !state.isMember(identity)) continue;
        for (auto& op : servers.opsSince(state.serverId, {})) out.ops.push_back(std::move(op));
        for (const auto& [channelId, channel] : state.channels)
            for (auto& m : store->loadAllChannelMessages(state.serverId, channelId))
                out.channelMessages.push_back(std::move(m));
    }
    return out;
}

std::set<std::string> serverIdsOf(const std::vector<ServerOp>& ops) {
    std::set<std::string> ids;
    for (const auto& op : ops) ids.insert(op.serverId);
    return ids;
}

// Counts servers, not operations: five operations over two servers give 2.
std::uint32_t serverCountOf(const std::vector<ServerOp>& ops) {
    return static_cast<std::uint32_t>(serverIdsOf(ops).size());
}

// The place of a pushed file in this data folder: a relative path of plain names under
// "downloads/"; absent for anything else ("..", absolute paths, the folder itself).
std::optional<fs::path> downloadPathIn(const fs::path& folder, const std::string& relative) {
    const fs::path rel(relative);
    // An absolute path has to go here, since joining it with operator/ would drop the folder and
    // keep only the right-hand side.
    if (rel.empty() || rel.has_root_path()) return std::nullopt;
    std::size_t parts = 0;
    for (const auto& part : rel) {
        const auto name = part.string();
        // "downloads/a.png" passes. "downloads/../x" fails at its second part, "files/a.png" at
        // its first, and "downloads/" at the empty name after the slash.
        if (name.empty() || name == "." || name == ".." || (parts == 0 && name != "downloads"))
            return std::nullopt;
        ++parts;
    }
    // "downloads" alone is the folder itself and names no file.
    if (parts < 2) return std::nullopt;
    return folder / rel;
}

// Whether `path` (which exists) resolves, links followed, to a place inside `root`.
bool resolvesInside(const fs::path& path, const fs::path& root) {
    std::error_code ec;
    const auto real = fs::canonical(path, ec);
    const auto realRoot = fs::canonical(root, ec);
    if (ec) return false;
    // With root /d/downloads, /d/downloads/a gives "a" and passes, while /etc/x gives
    // "../../etc/x" and fails. The root itself gives "." and passes, which installLinkedFiles
    // needs for files lying directly in downloads/.
    const auto rel = real.lexically_relative(realRoot);
    return !rel.empty() && *rel.begin() != "..";
}

// Before any list exists the identity's own key is the one device, unlabelled and without a proof.
// Handlers can then edit a list in the same way whether or not a device was ever linked.
DeviceList ownListOrFirst(PeerNode& n) {
    if (auto list = n.deviceList(n.identityId())) return *list;
    return DeviceList{n.identityId(), 0, 0, {{n.identityId(), ""}}};
}

// Counts the version up by one for each change, so a first list built by ownListOrFirst goes out
// as version 1.
void publishNext(PeerNode& n, DeviceList list) {
    ++list.version;
    n.publishOwnDeviceList(std::move(list));
}

// --- What arrives. ---

void onLinkRequest(const PeerPayload& p) {
    const auto n = liveNode();
    const auto request = wire::fromBytes<LinkRequest>(p.body);
    if (!publicKeyFromPeerId(request.newDevice)) return;
    Bytes deviceProof(request.deviceProof.data(), request.deviceProof.data() + request.deviceProof.size());
    // The new key must have signed its place under this identity. Otherwise an asker could name
    // somebody else's key and have it listed here.
    if (!DeviceList::provesClaim(n->identityId(), request.newDevice, deviceProof)) {
        logs::link.write("refused a link request from " + p.peerId +
                         ": the new device did not countersign its place");
        return;
    }
    {
        std::lock_guard lock(gLinksMutex);
        if (!gShownCode) return;  // not showing a code: nobody asked us
        const auto expected = codeProof(*gShownCode, p.peerId, n->peerId(), request.newDevice);
        // sodium_memcmp compares a fixed number of bytes, so the sizes must agree first. Its
        // running time does not tell how many leading bytes were right.
        if (request.proof.size() != expected.size() ||
            sodium_memcmp(request.proof.data(), expected.data(), expected.size()) != 0) {
            logs::link.write("refused a link request from " + p.peerId + ": wrong code");
            return;
        }
        // A repeated request from the same peer replaces the earlier one, so the user decides on
        // the newest key.
        gAskers[p.peerId] = {request.newDevice, std::move(deviceProof)};
    }
    // Nothing is listed or sent yet; the request waits in gAskers for AcceptLinkPush or
    // DeclineLinkPush.
    publishEvent(wire::network_event::siblingLinkAvailable(p.peerId, request.msgCount, request.friendCount,
                                                           request.hasProfile));
}

void onLinkDeclined(const PeerPayload& p) {
    std::string code;
    {
        std::lock_guard lock(gLinksMutex);
        // Only the device that was asked can end the link. Once gReceiving is reset, chunks that
        // still arrive are dropped.
        if (!gReceiving || gReceiving->claimant != p.peerId) return;
        code = gReceiving->code;
        gReceiving.reset();
    }
    publishEvent(wire::network_event::linkFailed(code, "The other device declined the link"));
}

// Runs on the collected bundle with the lock released. It checks everything before the first write
// and puts the identity in place last, so "identity.pending" appears only when the device key and
// the sealed data are already on disk. A throw here becomes linkFailed in onLinkChunk.
void completeLink(const Receiving& r) {
    const auto bundle = wire::fromBytes<LinkBundle>(r.data);
    SecretBytes entropy(std::span(bundle.entropy.data(), bundle.entropy.size()));
    const auto identity = IdentityKeyPair::fromEntropy(entropy.view()).peerId();
    const auto data = wire::fromBytes<LinkData>(bytesOf(bundle.data));
    const auto list = DeviceList::verify(bytesOf(data.deviceList));
    // The identity is worked out from the entropy itself, and the signed list must belong to it
    // and name this device's new key. Without this the device would restart under a key its user's
    // other devices do not know.
    if (!list || list->identity != identity || !list->lists(r.newDevice))
        throw CoreFailure("the other device sent an identity that does not list this device");

    const auto folder = dataDir();
    auto device = readDeviceKeyFile(folder / kLinkDeviceFile);
    if (!device) throw CoreFailure("this device's link key is gone");
    // Marks the key as belonging to this identity; until now the field was empty.
    device->identity = identity;
    writeDeviceKeyFile(folder / kLinkDeviceFile, *device);
    // Only the data part is stored. Its key comes from the entropy, so it opens again only when
    // the new identity is unlocked.
    writeFileAtomically(folder / kLinkDataFile, sealedUnder(bytesOf(bundle.data), linkDataKey(entropy)));
    // writeUnprotected takes a folder and uses a fixed file name, so it gets a folder of its own
    // and does not overwrite the identity the data folder still runs with.
    const auto staging = folder / "link-staging";
    std::error_code ec;
    // Clears what an interrupted attempt may have left.
    fs::remove_all(staging, ec);
    fs::create_directories(staging);
    IdentityKeyFile::writeUnprotected(staging, entropy);
    // Moving the finished file into place means a reader never finds a partly written pending
    // identity.
    fs::rename(staging / IdentityKeyFile::kFileName, folder / DataFolderFiles::kPendingLink);
    fs::remove_all(staging, ec);
    const auto serverCount =
        serverCountOf(decodeOps(std::span(data.serverOps.data(), data.serverOps.size())));
    publishEvent(wire::network_event::linkComplete(
        r.linkId, static_cast<std::uint32_t>(data.messages.size() + data.channelMessages.size()),
        static_cast<std::uint32_t>(data.friends.size()), serverCount));
}

void onLinkChunk(const PeerPayload& p) {
    const auto chunk = wire::fromBytes<LinkChunk>(p.body);
    std::optional<Receiving> done;
    std::uint64_t received = 0;
    {
        std::lock_guard lock(gLinksMutex);
        if (!gReceiving || gReceiving->claimant != p.peerId) return;  // only the device we asked
        auto& r = *gReceiving;
        // Chunk 0 always starts over, so a push sent again from the beginning replaces a broken
        // one and does not add to it.
        if (chunk.index == 0) {
            r.linkId = chunk.linkId;
            r.next = 0;
            r.data.clear();
        }
        // Chunks must come in order. With count 3, next goes 0, 1, 2, 3 and the push is complete;
        // a repeated or skipped index is dropped and leaves next as it was.
        if (chunk.linkId != r.linkId || chunk.index != r.next || chunk.count == 0 ||
            chunk.totalBytes > kMaxPushBytes)
            return;
        r.data.insert(r.data.end(), chunk.data.data(), chunk.data.data() + chunk.data.size());
        ++r.next;
        received = r.data.size();
        if (r.next == chunk.count) {
            // Taken out and reset under the lock, so completeLink runs once and its file work does
            // not hold up other handlers.
            done = std::move(r);
            gReceiving.reset();
        }
    }
    // Also sent for the final chunk, before the link is completed or fails.
    publishEvent(wire::network_event::linkProgress(chunk.linkId, received, chunk.totalBytes));
    if (!done) return;
    try {
        completeLink(*done);
    } catch (const std::exception& e) {
        // Reported under the link id, where a decline is reported under the code.
        publishEvent(wire::network_event::linkFailed(done->linkId, e.what()));
    }
}

// The friend list and the own profile go only to the user's own linked devices (the node
// delivers those as the identity, naming the device).
void onSyncRequest(const PeerPayload& p) {
    // A request by another person fails on the identity, and one that names no device leaves no
    // address to answer to.
    if (p.peerId != liveNode()->identityId() || p.device.empty()) {
        logs::node.write("ignored a state sync request from " + p.peerId + ", not a device of this user");
        return;
    }
    const auto store = messageStore();
    std::vector<wire::UserProfile> profiles;
    // The profile may be missing; the friends are then sent without it.
    if (auto own = store->profileLight(liveNode()->identityId())) profiles.push_back(*own);
    const SyncData data{wire::List<wire::FriendFfi>(store->loadFriends(std::nullopt)),
                        wire::List<wire::UserProfile>(std::move(profiles))};
    PeerRouter::instance().sendToPeer(p.device, kinds::sync, wire::toBytes(data));
}

void onSync(const PeerPayload& p) {
    if (p.peerId != liveNode()->identityId()) return;  // only the user's own devices answer
    // Where no device is named, the sender is taken to speak with the identity's own key, which is
    // also the id RequestStateSync noted for the first device.
    const auto from = p.device.empty() ? p.peerId : p.device;
    {
        std::lock_guard lock(gLinksMutex);
        // Taken out before the body is decoded, so one request admits one answer, and a late or
        // unasked one changes nothing.
        if (!gSyncAsked.erase(from)) return;  // we did not ask that device
    }
    const auto data = wire::fromBytes<SyncData>(p.body);
    auto store = messageStore();
    std::set<std::string> known;
    for (const auto& f : store->loadFriends(std::nullopt)) known.insert(f.peerId);
    std::uint32_t copied = 0;
    // Friends are only added, never changed or removed: with A and B stored, an answer of B and C
    // saves C and reports 1.
    for (const auto& f : data.friends)
        if (!known.contains(f.peerId)) {
            store->saveFriend(f);
            ++copied;
        }
    const auto self = liveNode()->identityId();
    for (const auto& profile : data.profiles) {
        if (profile.peerId != self) continue;
        const auto own = store->profileLight(self);
        // The newer profile wins; at equal times the stored one stays, so answers going back and
        // forth do not rewrite it.
        if (own && own->updatedAt >= profile.updatedAt) continue;
        store->saveProfile(profile);
        publishEvent(wire::network_event::profileUpdated(self));
    }
    // Sent even with 0 copied, so the user interface learns that the answer came.
    publishEvent(wire::network_event::friendsBackfilled(copied));
}

}  // namespace

namespace node {

// Collects completed downloads until the budget is spent. A file that cannot go is left out by
// itself and the rest continue.
std::vector<LinkedFile> downloadedFilesOf(const fs::path& folder, MessageStore& store,
                                          std::uint64_t budgetBytes) {
    std::vector<LinkedFile> out;
    std::uint64_t used = 0;
    for (const auto& stored : store.completeFiles()) {
        // A file outside the folder gives a path beginning with "..", which downloadPathIn then
        // refuses.
        const auto rel =
            fs::path(stored.diskPath).lexically_normal().lexically_relative(folder.lexically_normal());
        const auto place = downloadPathIn(folder, rel.string());
        std::error_code ec;
        // Only the core's own downloads travel: a file the user sent from elsewhere on the disk stays.
        if (!place || !fs::is_regular_file(fs::symlink_status(*place, ec)) ||
            !resolvesInside(*place, folder / "downloads"))
            continue;
        const auto record = store.fileMetadata(stored.fileId);
        if (!record) continue;
        try {
            // The limit is what remains. With a budget of 100, a file of 60 goes, one of 50 stays
            // behind, and a later one of 30 still goes. The subtraction relies on no read
            // returning more than its limit.
            const auto bytes = readSmallFile(*place, budgetBytes - used);
            if (!bytes) continue;
            used += bytes->size();
            out.push_back(
                {rel.generic_string(), bytes->size(), blake2bHex(*bytes), *record, wire::Bytes(*bytes)});
        } catch (const std::exception&) {
            logs::link.write("left " + rel.generic_string() +
                             " out of the push: over the size the push takes");
        }
    }
    return out;
}

// Paths, sizes and records come from the other device and are checked again here for each file. A
// bad one is logged and skipped, and the return value counts only files whose content and record
// were both stored.
std::uint32_t installLinkedFiles(const fs::path& folder, std::span<const LinkedFile> files,
                                 MessageStore& store) {
    std::uint32_t installed = 0;
    for (const auto& f : files) {
        const auto skip = [&](const std::string& why) {
            logs::link.write("skipped the pushed file " + f.relativePath + ": " + why);
        };
        const auto place = downloadPathIn(folder, f.relativePath);
        if (!place) {
            skip("not a path inside downloads/");
            continue;
        }
        const Bytes bytes(f.bytes.data(), f.bytes.data() + f.bytes.size());
        if (bytes.size() != f.sizeBytes || blake2bHex(bytes) != f.hash) {
            skip("its bytes do not match its size and hash");
            continue;
        }
        if (f.record.fileId.empty() || (f.record.contextType != "dm" && f.record.contextType != "channel")) {
            skip("its record is malformed");
            continue;
        }
        std::error_code ec;
        // The folder has to exist before resolvesInside can follow its links.
        fs::create_directories(place->parent_path(), ec);
        // Checked on the parent because the file itself need not exist yet; a link already
        // standing in its place is refused separately.
        if (ec || !resolvesInside(place->parent_path(), folder / "downloads") ||
            fs::is_symlink(fs::symlink_status(*place, ec))) {
            skip("its folder leads outside downloads/");
            continue;
        }
        try {
            writeFileAtomically(*place, bytes);
            auto record = f.record;
            // The record still carries the path on the sending device, so it is pointed to this
            // one before it is saved.
            record.diskPath = place->string();
            store.saveFile(record);
            ++installed;
        } catch (const std::exception& e) {
            // A file whose record could not be saved would lie in downloads/ unknown to the store,
            // so it goes again.
            fs::remove(*place, ec);
            skip(e.what());
        }
    }
    return installed;
}

// Absent when there is no key file or it was made for another identity; an installation that was
// never linked has none.
std::optional<NodeKeys> linkedDeviceKeys(const std::string& identity) {
    const auto file = readDeviceKeyFile(dataDir() / kDeviceKeyFile);
    if (!file || file->identity != identity) return std::nullopt;
    return NodeKeys::of(IdentityKeyPair::fromSeed(std::span(file->seed.data(), file->seed.size())));
}

// Installs what completeLink left behind. The identity must be unlocked, since the data key is
// derived from it. Absent means no link is waiting; otherwise the signed device list from the push
// is returned. Damage or a mismatch throws before anything is stored.
std::optional<Bytes> applyPendingLink(const std::string& identity) {
    const auto folder = dataDir();
    // The limit of 1 GiB lies well above the 512 MiB a push may announce, so sealing overhead does
    // not matter.
    const auto sealed = readSmallFile(folder / kLinkDataFile, 1u << 30);
    if (!sealed) return std::nullopt;
    // Gives the same key as linkDataKey did on receipt, as long as both use kLinkDataContext.
    const auto plain = openedUnder(*sealed, IdentityService::instance().derivedKey(kLinkDataContext));
    if (!plain) throw CoreFailure("the waiting link data does not belong to this identity");
    const auto data = wire::fromBytes<LinkData>(*plain);
    auto device = readDeviceKeyFile(folder / kLinkDeviceFile);
    if (!device || device->identity != identity)
        throw CoreFailure("the waiting link has no device key for this identity");

    auto store = messageStore();
    for (const auto& f : data.friends) store->saveFriend(f);
    for (const auto& p : data.profiles) store->saveProfile(p);
    const std::vector<wire::StoredMessage> received(data.messages.begin(), data.messages.end());
    store->insertDirectMessages(received);
    const std::vector<wire::StoredChannelMessage> channelMessages(data.channelMessages.begin(),
                                                                  data.channelMessages.end());
    store->insertChannelMessages(channelMessages);
    // Folded quietly: the application reads its servers from the store when it starts, and the
    // node then catches up with the members as for any server of the user.
    auto ops = decodeOps(std::span(data.serverOps.data(), data.serverOps.size()));
    // Counted before the next line moves the operations away.
    const auto serverCount = serverCountOf(ops);
    ServerService::instance().log()->apply(std::move(ops));
    const std::vector<LinkedFile> files(data.files.begin(), data.files.end());
    const auto installedFiles = installLinkedFiles(folder, files, *store);
    // Must follow apply: membership is read from the states just folded, and vault data is
    // installed with this set of servers.
    std::set<std::string> memberOf;
    for (const auto& state : ServerService::instance().log()->states())
        if (!state.deleted && state.isMember(identity)) memberOf.insert(state.serverId);
    const auto vaultFiles = vault::installLinkShardSection(
        std::span(data.vaultShards.data(), data.vaultShards.size()), identity, memberOf);

    // The node state of this folder's earlier identity (its counters and outbox) is not ours.
    std::error_code ec;
    // The suffixes are the side files SQLite keeps next to a database. They go together, since a
    // journal or write-ahead log left alone does not belong to the database created next.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        fs::remove(folder / (std::string(NodeStateStore::kFileName) + suffix), ec);
    // The step that puts the new key in force: linkedDeviceKeys reads this name. It comes after
    // all the stores are filled, so a failure before it leaves both waiting files in place.
    fs::rename(folder / kLinkDeviceFile, folder / kDeviceKeyFile);
    fs::remove(folder / kLinkDataFile, ec);
    logs::link.write("installed the linked identity's data: " + std::to_string(received.size()) +
                     " direct and " + std::to_string(channelMessages.size()) + " channel messages, " +
                     std::to_string(data.friends.size()) + " friends, " + std::to_string(serverCount) +
                     " servers, " + std::to_string(installedFiles) + " files, " + std::to_string(vaultFiles) +
                     " vault files");
    return bytesOf(data.deviceList);
}

}  // namespace node

// Connects the peer handlers above and the application's device calls. ClaimLinkCode and
// ResolveLinkCode return without a result of their own; how their lookup ended is told by events.
void registerDeviceOperations(Dispatcher& dispatcher) {
    auto& router = PeerRouter::instance();
    router.onInbound(kinds::linkRequest, onLinkRequest);
    router.onInbound(kinds::linkDeclined, onLinkDeclined);
    router.onInbound(kinds::linkChunk, onLinkChunk);
    router.onInbound(kinds::syncRequest, onSyncRequest);
    router.onInbound(kinds::sync, onSync);

    dispatcher.serve<ops::GetDeviceLabels>([](const ops::GetDeviceLabels::Args&) {
        std::vector<wire::DeviceLabel> out;
        const auto n = liveNode();
        // Devices without a label are left out, and without a list the answer is empty.
        if (const auto list = n->deviceList(n->identityId()))
            for (const auto& d : list->devices)
                if (!d.label.empty()) out.push_back(wire::DeviceLabel{d.devicePeerId, d.label});
        return wire::List<wire::DeviceLabel>(std::move(out));
    });
    dispatcher.serve<ops::GetDeviceLinks>([](const ops::GetDeviceLinks::Args&) {
        std::vector<wire::DeviceLink> out;
        // Covers the devices of every identity whose list is known, not only the user's own;
        // without a running node it is empty.
        if (const auto n = runningPeerNode())
            for (const auto& list : n->knownDeviceLists())
                for (const auto& d : list.devices)
                    out.push_back(wire::DeviceLink{d.devicePeerId, list.identity});
        return wire::List<wire::DeviceLink>(std::move(out));
    });
    // An empty string stands for both an unknown key and no running node.
    dispatcher.serve<ops::IdentityFor>([](const ops::IdentityFor::Args& a) -> std::string {
        const auto n = runningPeerNode();
        if (!n) return {};
        for (const auto& list : n->knownDeviceLists())
            if (list.lists(a.peerId)) return list.identity;
        return {};
    });
    dispatcher.serve<ops::SetDeviceLabel>([](const ops::SetDeviceLabel::Args& a) {
        const auto n = liveNode();
        auto list = ownListOrFirst(*n);
        auto it = std::find_if(list.devices.begin(), list.devices.end(),
                               [&](const auto& d) { return d.devicePeerId == a.devicePeerId; });
        // Only a device already listed can be labelled. Before any link that is the identity's own
        // key, which ownListOrFirst supplies.
        if (it == list.devices.end()) throw CoreFailure("not one of your devices: " + a.devicePeerId);
        it->label = a.label;
        publishNext(*n, std::move(list));
        return wire::Unit{};
    });
    dispatcher.serve<ops::RevokeDevice>([](const ops::RevokeDevice::Args& a) {
        const auto n = liveNode();
        auto list = ownListOrFirst(*n);
        // With only the identity's own key in the list nothing is linked, so that case gets this
        // message and not the one about the first device.
        if (!list.lists(a.devicePeerId) || (a.devicePeerId == n->identityId() && list.devices.size() == 1))
            throw CoreFailure("not one of your linked devices: " + a.devicePeerId);
        // The first installation holds the identity's own key, which no list can take away.
        if (a.devicePeerId == n->identityId())
            throw CoreFailure("the identity's first device cannot be removed");
        if (a.devicePeerId == n->peerId()) throw CoreFailure("this device cannot remove itself");
        std::erase_if(list.devices, [&](const auto& d) { return d.devicePeerId == a.devicePeerId; });
        publishNext(*n, std::move(list));
        return wire::Unit{};
    });
    dispatcher.serve<ops::ResetDeviceLists>([](const ops::ResetDeviceLists::Args&) {
        const auto n = liveNode();
        auto list = ownListOrFirst(*n);
        // Keeps the first device and the one this runs on, and drops every other at once.
        std::erase_if(list.devices, [&](const auto& d) {
            return d.devicePeerId != n->identityId() && d.devicePeerId != n->peerId();
        });
        // If the list does not name this device, it adds itself with its own countersignature, as
        // a newly linked device brings one in its request.
        if (!list.lists(n->peerId())) {
            const auto proof = n->signAsDevice(DeviceList::claimMessage(n->identityId(), n->peerId()));
            list.devices.push_back({n->peerId(), "", Bytes(proof.begin(), proof.end())});
        }
        publishNext(*n, std::move(list));
        return wire::Unit{};
    });
    dispatcher.serve<ops::RequestStateSync>([](const ops::RequestStateSync::Args& a) {
        const auto n = liveNode();
        const auto list = n->deviceList(n->identityId());
        // The own device is refused because it would wait for an answer from itself.
        if (!list || !list->lists(a.devicePeerId) || a.devicePeerId == n->peerId())
            throw CoreFailure("not one of your other devices: " + a.devicePeerId);
        {
            std::lock_guard lock(gLinksMutex);
            // Noted before the request is sent, so that a quick answer finds its entry in onSync.
            gSyncAsked.insert(a.devicePeerId);
        }
        n->sendEphemeral(a.devicePeerId, kinds::syncRequest, {}, false);
        return wire::Unit{};
    });

    // The link handshake, existing device.
    dispatcher.serve<ops::ClaimLinkCode>([](const ops::ClaimLinkCode::Args& a) {
        const auto n = liveNode();
        if (!validCode(a.code)) throw CoreFailure("not a link code: " + a.code);
        // Only one code is shown at a time, so the former one is withdrawn before the lookup for
        // the new one begins.
        releaseClaim();
        const auto code = a.code;
        // The lookup may outlast the node; a weak pointer does not keep it alive, and the callback
        // ends if it is gone.
        std::weak_ptr<PeerNode> weak = n;
        n->getValues(codeKey(code), [weak, code](std::vector<Bytes> values) {
            const auto self = weak.lock();
            if (!self) return;
            // Somebody else's valid, recent claim means the code is taken. This device's own
            // earlier claim does not count, so it can claim the same code again.
            for (const auto& v : values)
                if (const auto c = claimIn(v, code); c && c->peerId != self->peerId()) {
                    publishEvent(wire::network_event::linkCodeError("taken", code));
                    return;
                }
            Claim claim{code, self->peerId(), self->identityId(), nowMs(), {}};
            const auto sig = self->signAsDevice(claimMessage(claim));
            claim.signature = wire::Bytes(Bytes(sig.begin(), sig.end()));
            const auto value = wire::toBytes(claim);
            {
                std::lock_guard lock(gLinksMutex);
                // Set before the value is published, so a request that follows at once finds the
                // code in onLinkRequest.
                gShownCode = code;
                gClaim = value;
                gAskers.clear();
            }
            self->putValue(codeKey(code), value, true);
            publishEvent(wire::network_event::linkCodeClaimed(code));
        });
        return wire::Unit{};
    });
    dispatcher.serve<ops::ReleaseLinkCode>([](const ops::ReleaseLinkCode::Args&) {
        releaseClaim();
        return wire::Unit{};
    });
    dispatcher.serve<ops::AcceptLinkPush>([](const ops::AcceptLinkPush::Args& a) {
        const auto n = liveNode();
        Asker asker;
        {
            std::lock_guard lock(gLinksMutex);
            const auto it = gAskers.find(a.peerId);
            if (it == gAskers.end()) throw CoreFailure("no link request from " + a.peerId);
            // Copied out, since a release or new claim may empty gAskers while the push is being
            // put together.
            asker = it->second;
        }
        // Checked before the list changes, so a locked identity does not list a device that then
        // gets no data.
        const auto phrase = IdentityService::instance().unlockedPhrase();
        if (!phrase) throw CoreFailure("the identity is not unlocked yet");
        auto list = ownListOrFirst(*n);
        // Accepting the same device again does not add it twice, but still publishes a new
        // version.
        if (!list.lists(asker.newDevice)) list.devices.push_back({asker.newDevice, "", asker.deviceProof});
        publishNext(*n, std::move(list));

        auto store = messageStore();
        auto servers = ownServers(n->identityId());
        // Vault data is limited to the servers whose logs go with the push.
        const auto serverIds = serverIdsOf(servers.ops);
        LinkData data{
            wire::Bytes{},
            wire::List<wire::FriendFfi>(store->loadFriends(std::nullopt)),
            wire::List<wire::UserProfile>(store->allProfilesLight()),
            wire::List<wire::StoredMessage>(allDirectMessages()),
            wire::Bytes(encodeOps(servers.ops)),
            wire::List<wire::StoredChannelMessage>(std::move(servers.channelMessages)),
            wire::List<node::LinkedFile>(a.includeDownloadedFiles
                                             ? node::downloadedFilesOf(dataDir(), *store, kMaxPushedFileBytes)
                                             : std::vector<node::LinkedFile>{}),
            wire::Bytes(
                a.includeVaultShards
                    ? vault::linkShardSection(std::vector<std::string>(serverIds.begin(), serverIds.end()),
                                              kMaxPushedVaultBytes)
                    : Bytes{})};
        // Filled in after publishNext, so that the signed list names the new key; completeLink
        // refuses a push whose list does not.
        data.deviceList = wire::Bytes(n->ownDeviceListSigned());
        const auto entropy = bip39PhraseToEntropy(*phrase);
        Bytes bundle =
            wire::toBytes(LinkBundle{wire::Bytes(Bytes(entropy.data(), entropy.data() + entropy.size())),
                                     wire::Bytes(wire::toBytes(data))});
        const auto linkId = hexOf(node::randomMessageId());
        // Rounds up: 100,000 bytes give (100,000 + 40,959) / 40,960 = 3 chunks of 40,960, 40,960
        // and 18,080.
        const auto count = static_cast<std::uint32_t>((bundle.size() + kChunkBytes - 1) / kChunkBytes);
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto from = bundle.begin() + static_cast<std::ptrdiff_t>(i * kChunkBytes);
            const auto to =
                bundle.begin() + static_cast<std::ptrdiff_t>(std::min(bundle.size(), (i + 1) * kChunkBytes));
            const LinkChunk chunk{linkId, i, count, bundle.size(), wire::Bytes(Bytes(from, to))};
            // Goes to the peer id that asked, since the new device still runs under that key and
            // takes up the new one only after its restart.
            PeerRouter::instance().sendToPeer(a.peerId, kinds::linkChunk, wire::toBytes(chunk));
        }
        const auto total = bundle.size();
        // The bundle contains the identity's entropy in the clear.
        sodium_memzero(bundle.data(), bundle.size());
        // The code has served its purpose, and any other device that asked with it is dropped too.
        releaseClaim();
        // Says that all chunks were handed over for sending; whether the link succeeded shows on
        // the new device.
        publishEvent(wire::network_event::linkPushComplete(total));
        return wire::Unit{};
    });
    dispatcher.serve<ops::DeclineLinkPush>([](const ops::DeclineLinkPush::Args& a) {
        const auto n = liveNode();
        {
            std::lock_guard lock(gLinksMutex);
            // Only this asker is dropped; the code stays shown and another device can still ask.
            if (!gAskers.erase(a.peerId)) throw CoreFailure("no link request from " + a.peerId);
        }
        n->sendEphemeral(a.peerId, kinds::linkDeclined, {}, false);
        return wire::Unit{};
    });

    // The new device.
    dispatcher.serve<ops::ResolveLinkCode>([](const ops::ResolveLinkCode::Args& a) {
        const auto n = liveNode();
        const auto code = a.code;
        if (!validCode(code)) {
            // A mistyped code is an event here, where ClaimLinkCode throws.
            publishEvent(wire::network_event::linkCodeError("invalid", code));
            return wire::Unit{};
        }
        // The key this device will speak with once linked, kept across the wipe that follows.
        SecretBytes seed(crypto_sign_SEEDBYTES);
        randombytes_buf(seed.data(), seed.size());
        // On disk before the key is named to anyone, with the identity empty until completeLink
        // fills it in. Each attempt writes a fresh key over the one before.
        writeDeviceKeyFile(dataDir() / kLinkDeviceFile,
                           {"TVXN", "", wire::Bytes(Bytes(seed.data(), seed.data() + seed.size()))});
        // Shared with the callback, which signs with this key after the handler's own variables
        // are gone.
        auto deviceKeys = std::make_shared<IdentityKeyPair>(IdentityKeyPair::fromSeed(seed.view()));
        const auto newDevice = deviceKeys->peerId();
        std::weak_ptr<PeerNode> weak = n;
        n->getValues(codeKey(code), [weak, code, newDevice, deviceKeys](std::vector<Bytes> values) {
            const auto self = weak.lock();
            if (!self) return;
            std::optional<Claim> found;
            for (const auto& v : values)
                if (auto c = claimIn(v, code);
                    c && c->peerId != self->peerId() && (!found || c->atMs > found->atMs))
                    found = c;
            if (!found) {
                publishEvent(wire::network_event::linkCodeError("not_found", code));
                return;
            }
            {
                std::lock_guard lock(gLinksMutex);
                // Set before the request is sent, or a fast first chunk or decline would be
                // ignored. It replaces an unfinished earlier attempt.
                gReceiving = Receiving{code, found->peerId, newDevice, {}, 0, {}};
            }
            auto store = messageStore();
            // Signed by the future key, not the one the node runs with, over the identity named in
            // the claim. onLinkRequest checks exactly this and later puts it in the device list.
            const auto claimed = DeviceList::claimMessage(found->identity, newDevice);
            Bytes deviceProof(crypto_sign_BYTES);
            crypto_sign_detached(deviceProof.data(), nullptr, claimed.data(), claimed.size(),
                                 deviceKeys->secretKey().data());
            const LinkRequest request{wire::Bytes(codeProof(code, self->peerId(), found->peerId, newDevice)),
                                      newDevice,
                                      wire::Bytes(std::move(deviceProof)),
                                      store->countAllDmMessages(),
                                      static_cast<std::uint32_t>(store->loadFriends(std::nullopt).size()),
                                      store->profileLight(self->identityId()).has_value()};
            try {
                self->sendEphemeral(found->peerId, kinds::linkRequest, wire::toBytes(request), false);
            } catch (const std::exception& e) {
                publishEvent(wire::network_event::linkFailed(code, e.what()));
            }
        });
        return wire::Unit{};
    });
}

}  // namespace tarvex::corelib
