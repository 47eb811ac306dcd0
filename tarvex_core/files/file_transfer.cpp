#include "files/file_transfer.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <tuple>
#include <nlohmann/json.hpp>

#include "base64.h"
#include "core_failure.h"
#include "core_paths.h"
#include "debug_log.h"
#include "events/event_hub.h"
#include "identity/identity_service.h"
#include "json_depth.h"
#include "messaging/message_proofs.h"
#include "messaging/messaging_service.h"
#include "node/node_service.h"
#include "servers/channel_access.h"
#include "servers/server_service.h"
#include "store/message_store.h"
#include "store/store_registry.h"
#include "transport/peer_transport.h"
#include "vault/vault_files.h"
#include "core_clock.h"

namespace tarvex::corelib {

namespace {

namespace fs = std::filesystem;
namespace ev = wire::network_event;
using json = nlohmann::json;

constexpr auto kStalePart = std::chrono::hours(24 * 7);
constexpr auto kServeAgainAfter = std::chrono::minutes(2);
constexpr const char* kNotHeld = "this peer does not hold the file";
constexpr const char* kNotAllowed = "this peer may not have the file";
constexpr const char* kOutOfOrder = "the file arrived out of order";
constexpr const char* kWrongSize = "the received file does not have the announced size";
constexpr const char* kWrongHash = "the received file does not match its hash";
constexpr const char* kTooLarge = "the file is larger than a direct transfer carries";
// What the application takes as "not fetched because automatic download is off".
constexpr const char* kAutoDownloadOff = "auto_download_off";
// What the receiving side calls an image: the extensions the panes show inline.
constexpr const char* kImageExtensions[] = {"png", "jpg", "jpeg", "gif", "webp", "bmp"};

std::string self() {
    return IdentityService::instance().unlockedPeerId();
}
std::shared_ptr<MessageStore> store() {
    return StoreRegistry::instance().messages();
}

void require(bool ok, const std::string& what) {
    if (!ok) throw CoreFailure(what);
}

void send(const std::string& peerId, const char* kind, const json& body) {
    const auto text = body.dump(-1, ' ', false, json::error_handler_t::replace);
    PeerRouter::instance().sendToPeer(peerId, kind, {text.begin(), text.end()});
}

json parse(const PeerPayload& p) {
    require(p.body.size() <= FileTransfer::kMaxHeaderBytes + chunked::kChunkBytes * 2,
            "the payload is too large");
    auto j = parseShallowJson(p.body);
    require(j.is_object(), "the payload is not a JSON object");
    return j;
}

std::string text(const json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<std::string> optionalText(const json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::uint64_t> number(const json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<std::uint64_t>();
}

std::optional<std::uint32_t> number32(const json& j, const char* key) {
    const auto n = number(j, key);
    if (!n || *n > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(*n);
}

bool flag(const json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_boolean() && it->get<bool>();
}

std::string lowered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string extensionOf(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

bool isImageName(const std::string& name) {
    const auto ext = lowered(extensionOf(name));
    return std::any_of(std::begin(kImageExtensions), std::end(kImageExtensions),
                       [&](const char* e) { return ext == e; });
}

// A name from a peer as one plain path component of at most kMaxNameBytes.
constexpr char kVoiceMessageName[] = "Voice message.ogg";

std::string plainName(const std::string& name) {
    if (name.size() > FileTransfer::kMaxNameBytes || name.find('\\') != std::string::npos) return "file";
    return vault::safeName(name);
}

// What a file is called in the conversation: every voice message is "Voice message.ogg", whatever
// the recording's own file was named.
std::string shownFileName(const std::string& name, bool voice) {
    return voice ? std::string(kVoiceMessageName) : plainName(name);
}

bool isSha256Hex(const std::string& s) {
    return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

fs::path downloadsFolder() {
    return CorePaths::instance().dataDir() / "downloads";
}

// The part file and its record for one file from one sender: named by a hash, never by what the
// sender wrote.
fs::path partPath(const std::string& inKey) {
    std::array<std::uint8_t, 16> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const std::uint8_t*>(inKey.data()),
                       inKey.size(), nullptr, 0);
    return downloadsFolder() / ".incoming" / (vault::hexOf(digest.data(), digest.size()) + ".part");
}

fs::path recordPath(const fs::path& part) {
    return fs::path(part.string() + ".json");
}

void dropPart(const fs::path& part) {
    std::error_code ec;
    fs::remove(part, ec);
    fs::remove(recordPath(part), ec);
}

json readRecord(const fs::path& part) {
    std::ifstream in(recordPath(part), std::ios::binary);
    if (!in) return json();
    return json::parse(in, nullptr, false);
}

void writeRecord(const fs::path& part, const json& record) {
    chunked::writeNewFile(recordPath(part), record.dump());
}

// Several devices of one person may answer the same request: each sending device has its own.
std::string inKeyOf(const PeerPayload& p, const std::string& fileId) {
    return p.peerId + "\n" + p.device + "\n" + fileId;
}

// "server:channel" split at the first colon.
std::pair<std::string, std::string> channelOf(const std::string& contextId) {
    const auto colon = contextId.find(':');
    if (colon == std::string::npos) return {contextId, {}};
    return {contextId.substr(0, colon), contextId.substr(colon + 1)};
}

std::optional<ServerState> memberState(const std::string& serverId) {
    try {
        return ServerService::instance().memberState(serverId);
    } catch (const CoreFailure&) {
        return std::nullopt;
    }
}

// The header that describes a stored file; `chunks` 0 when no bytes follow.
json headerOf(const wire::StoredFileInfo& f, std::uint32_t chunks, const std::optional<std::string>& sha256) {
    json h{{"id", f.fileId},
           {"name", f.fileName},
           {"size", static_cast<std::uint64_t>(f.sizeBytes)},
           {"image", f.isImage},
           {"chunks", chunks}};
    if (sha256) h["sha256"] = *sha256;
    if (f.width) h["width"] = *f.width;
    if (f.height) h["height"] = *f.height;
    if (f.contextType == "channel") {
        const auto [server, channel] = channelOf(f.contextId);
        h["server"] = server;
        h["channel"] = channel;
    }
    if (const auto thumb = videoThumbToJson(f.videoThumb)) h["videoThumb"] = json::parse(*thumb);
    if (f.shareRootHash) h["shareRoot"] = *f.shareRootHash;
    if (f.shareKeyHex) h["shareKey"] = *f.shareKeyHex;
    if (f.thumbB64) h["thumb"] = *f.thumbB64;
    return h;
}

channel_access::Post postOf(const wire::StoredFileInfo& f, bool isVoice) {
    return channel_access::isMediaFile(f.fileName, f.videoThumb.has_value(), isVoice)
               ? channel_access::Post::media
               : channel_access::Post::file;
}

bool bytesTravel(const wire::StoredFileInfo& f) {
    return !f.shareRootHash && !f.shareKeyHex;
}

bool heldHere(const wire::StoredFileInfo& f) {
    std::error_code ec;
    return f.completedAt && f.diskPath && fs::is_regular_file(*f.diskPath, ec);
}

// Whether the peer may have a file posted in a channel: a member who may read the channel, or,
// for a guest's request naming `publicIn`, anyone when the file's message is in a public
// channel of that server.
bool mayHaveChannelFile(const std::string& peerId, const wire::StoredFileInfo& f, const std::string& serverId,
                        const std::string& channelId, const std::optional<std::string>& publicIn) {
    const auto state = memberState(serverId);
    if (!state) return false;
    const auto channel = state->channels.find(channelId);
    if (channel == state->channels.end()) return false;
    if (!publicIn) return state->canView(peerId, channel->second, nowMs());
    if (*publicIn != serverId || !channel->second.isPublic || !f.messageId) return false;
    const auto message = store()->findChannelMessage(serverId, channelId, *f.messageId);
    return message && !message->hiddenAt && message->fileId == f.fileId;
}

bool isAcceptedFriend(const std::string& peerId) {
    for (const auto& f : store()->loadFriends(std::string("accepted")))
        if (f.peerId == peerId) return true;
    return false;
}

// The user's own settings for the file (setAutoDownloadConfig): the conversation's own switch
// ("<peer>" or "<server>:<channel>"), else the size limit in MB (0: never); nothing before the
// application has set them. Throws when they cannot be read.
bool wantedAutomatically(const wire::StoredFileInfo& f) {
    auto settings = StoreRegistry::instance().settings();
    if (const auto text = settings->load("node_auto_download_overrides")) {
        const auto overrides = json::parse(*text, nullptr, false);
        if (overrides.is_object())
            if (const auto it = overrides.find(f.contextId); it != overrides.end() && it->is_boolean())
                return it->get<bool>();
    }
    const auto threshold = settings->load("node_auto_download_threshold_mb");
    if (!threshold) return false;
    const auto megabytes = std::stoull(*threshold);
    return megabytes > 0 && f.sizeBytes <= megabytes * 1024 * 1024;
}

// What one sender's files may take automatically per hour; past it the user asks for each.
constexpr std::uint64_t kAutoBudgetBytes = 256ull * 1024 * 1024;
constexpr std::int64_t kAutoBudgetWindowMs = 60 * 60 * 1000;

struct AutoBudget {
    std::int64_t sinceMs = 0;
    std::uint64_t bytes = 0;
};

// Takes the file's size from its sender's budget; false when it does not fit.
bool withinAutoBudget(const wire::StoredFileInfo& f) {
    static std::mutex mutex;
    static std::map<std::string, AutoBudget> budgets;
    const auto now = nowMs();
    std::lock_guard lock(mutex);
    auto& budget = budgets[f.senderId];
    if (now - budget.sinceMs >= kAutoBudgetWindowMs) budget = {now, 0};
    if (budget.bytes + f.sizeBytes > kAutoBudgetBytes) return false;
    budget.bytes += f.sizeBytes;
    return true;
}

// Whether a posted file is fetched as it arrives. A stranger's direct file never is, nor is
// anything while the settings are missing or cannot be read, nor past the sender's budget: the
// user asks for such a file (requestFileFromPeer).
bool downloadsAutomatically(const wire::StoredFileInfo& f) {
    try {
        if (f.contextType == "dm" && f.senderId != self() && !isAcceptedFriend(f.senderId)) return false;
        if (!wantedAutomatically(f)) return false;
    } catch (const std::exception& e) {
        logs::file.write(f.fileId + ": not fetched, the download settings cannot be read: " + e.what());
        return false;
    }
    if (withinAutoBudget(f)) return true;
    logs::file.write(f.fileId + ": not fetched, its sender's automatic download budget is spent");
    return false;
}

// The signature of a file's message: made for the user's own, checked for a received one.
struct MessageProof {
    std::optional<std::string> signature;
    std::optional<std::string> publicKey;
};

// Stores the message that carries the file in its conversation (the record's context); false
// when a message with its id is stored there already. The user's own message is signed (`proof`
// receives the signature); a received one keeps the signature it came with, which must be its
// sender's over its words (one without a signature is kept unsigned).
bool storeFileMessage(MessageStore& messages, const wire::StoredFileInfo& f, const std::string& text,
                      std::int64_t timestamp, bool isOwn, MessageProof& proof) {
    const auto me = self();
    // A file the user sent from another device is the user's own here too.
    const bool mine = isOwn || f.senderId == me;
    const auto fill = [&](auto& m) {
        m.text = text;
        m.isOwn = mine;
        m.timestamp = timestamp;
        m.messageId = f.fileId;
        m.fileId = f.fileId;
    };
    const auto sign = [&](auto& m, const proofs::Fields& fields) {
        if (isOwn) {
            const auto made = proofs::signAsIdentity(fields);
            proof = {made.signatureBase64, made.publicKeyBase64};
        } else if (proof.signature || proof.publicKey) {
            require(proof.signature && proof.publicKey &&
                        proofs::verify(fields.sender, *proof.signature, *proof.publicKey,
                                       proofs::canonicalPayload(fields)),
                    "the message signature does not verify");
        }
        m.signature = proof.signature;
        m.publicKey = proof.publicKey;
    };
    if (f.contextType == "dm") {
        wire::StoredMessage m{};
        fill(m);
        m.peerId = f.contextId;
        sign(m, proofs::directFields(m, me));
        return messages.insertDirectMessages({&m, 1}).front() != 0;
    }
    wire::StoredChannelMessage m{};
    fill(m);
    std::tie(m.serverId, m.channelId) = channelOf(f.contextId);
    m.senderId = f.senderId;
    sign(m, proofs::channelFields(m));
    return messages.insertChannelMessages({&m, 1}).front() != 0;
}

// Hands a stored file to a peer: its header, then its bytes unless they travel as a share.
void serve(const std::string& peerId, const wire::StoredFileInfo& f, json extra) {
    const bool withBytes = bytesTravel(f);
    const auto chunks = withBytes ? chunked::chunksOf(f.sizeBytes) : 0u;
    auto header = headerOf(f, chunks, withBytes ? std::optional(vault::sha256Of(*f.diskPath)) : std::nullopt);
    header.update(extra);
    send(peerId, FileTransfer::kHeader, header);
    if (!withBytes) return;
    // Marked as the answer's: the post's own chunks may still be on their way to the asker.
    chunked::sendFile(peerId, FileTransfer::kChunk, *f.diskPath, [&](std::uint32_t) {
        return json{{"id", f.fileId}, {"answer", true}};
    });
}

}  // namespace

FileTransfer& FileTransfer::instance() {
    static FileTransfer transfer;
    return transfer;
}

json FileTransfer::postHeader(const wire::StoredFileInfo& file, std::uint32_t chunks,
                              const std::optional<std::string>& sha256) {
    return headerOf(file, chunks, sha256);
}

bool FileTransfer::isPlainId(const std::string& id) {
    // No leading dot: such a name would be a hidden entry of the downloads folder (".incoming").
    if (id.empty() || id.size() > kMaxIdBytes || id.front() == '.') return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_' || c == '.';
    });
}

void FileTransfer::attachToRouter() {
    for (const char* kind : {kHeader, kChunk, kRequest, kRefused})
        PeerRouter::instance().onInbound(kind, [this](const PeerPayload& p) { handle(p); });
}

void FileTransfer::dropStaleParts() {
    std::error_code ec;
    const auto folder = downloadsFolder() / ".incoming";
    if (!fs::is_directory(folder, ec)) return;
    const auto before = fs::file_time_type::clock::now() - kStalePart;
    std::lock_guard lock(_mutex);
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const auto& path = entry.path();
        // A part goes by its own age; a record whose part never came (no chunk arrived) by its.
        auto part = path;
        if (path.extension() == ".json" && path.stem().extension() == ".part") {
            part = path.parent_path() / path.stem();
            if (fs::exists(part, ec)) continue;
        } else if (path.extension() != ".part") {
            continue;
        }
        const auto touched = fs::last_write_time(path, ec);
        if (ec || touched >= before) continue;
        if (std::any_of(_incoming.begin(), _incoming.end(),
                        [&](const auto& in) { return in.second.path == part; }))
            continue;
        dropPart(part);
        logs::file.write(std::string("dropped a transfer that stopped a week ago: ") +
                         part.filename().string());
    }
}

void FileTransfer::handle(const PeerPayload& p) {
    require(!p.peerId.empty(), "the payload has no sender");
    if (p.kind == kHeader) return handleHeader(p);
    if (p.kind == kChunk) return handleChunk(p);
    if (p.kind == kRequest) return handleRequest(p);
    if (p.kind == kRefused) return handleRefused(p);
}

// --- Sending. ---

void FileTransfer::sendFile(const wire::ops::SendFile::Args& a) {
    const bool direct = a.peerId && !a.peerId->empty();
    const bool channel = a.serverId && !a.serverId->empty() && a.channelId && !a.channelId->empty();
    require(direct != channel, "a file goes either to a peer or to a server's channel");
    require(isPlainId(a.messageId), "the message id cannot name a file");
    const fs::path path(a.filePath);
    std::error_code ec;
    require(fs::is_regular_file(path, ec), "cannot read the file: " + a.filePath);
    const auto size = fs::file_size(path, ec);
    require(!ec, "cannot read the file: " + a.filePath);
    const auto me = self();

    wire::StoredFileInfo f{};
    f.fileId = a.messageId;
    f.fileName = shownFileName(path.filename().string(), a.isVoice.value_or(false));
    f.extension = extensionOf(f.fileName);
    f.sizeBytes = size;
    f.isImage = isImageName(f.fileName);
    f.width = a.width;
    f.height = a.height;
    f.messageId = a.messageId;
    f.senderId = me;
    f.createdAt = nowMs();
    f.completedAt = f.createdAt;
    f.diskPath = fs::absolute(path, ec).string();
    f.videoThumb = a.videoThumb;
    f.shareRootHash = a.shareRootHash;
    f.shareKeyHex = a.shareKeyHex;
    if (a.posterBytes && a.posterBytes->size() <= kMaxPosterBytes)
        f.thumbB64 = base64Of({a.posterBytes->data(), a.posterBytes->size()});
    else if (a.posterBytes)
        logs::file.write(a.messageId + ": poster left out, over " + std::to_string(kMaxPosterBytes) +
                         " bytes");
    const bool withBytes = bytesTravel(f);
    require(!withBytes || size <= kMaxFileBytes, "the file is larger than 34 MiB: send it as a share");
    f.totalChunks = withBytes ? chunked::chunksOf(size) : 0;
    f.chunksReceived = f.totalChunks;

    std::vector<std::string> recipients;
    if (direct) {
        f.contextType = "dm";
        f.contextId = *a.peerId;
        recipients.push_back(*a.peerId);
    } else {
        const auto state = ServerService::instance().memberState(*a.serverId);
        const auto refusal = channel_access::postRefusal(
            state, *a.channelId, me, postOf(f, a.isVoice.value_or(false)), f.createdAt, f.createdAt);
        if (refusal) throw CoreFailure(*refusal);
        f.contextType = "channel";
        f.contextId = *a.serverId + ":" + *a.channelId;
        // The bytes go only to the members who may read the channel.
        recipients = channel_access::readers(state, *a.channelId, me, f.createdAt);
    }

    const auto sha256 = withBytes ? std::optional(vault::sha256Of(path)) : std::nullopt;
    auto header = headerOf(f, f.totalChunks, sha256);
    header["caption"] = a.caption;
    header["ts"] = f.createdAt;
    if (a.isVoice) header["voice"] = *a.isVoice;
    require(header.dump().size() <= kMaxHeaderBytes, "the caption is too long to send with a file");

    auto messages = store();
    require(!messages->fileMetadata(f.fileId), "a file with this id was already sent");
    MessageProof proof;
    require(storeFileMessage(*messages, f, a.caption, f.createdAt, true, proof),
            "a message with this id was already sent in this conversation");
    header["sig"] = *proof.signature;
    header["key"] = *proof.publicKey;
    // The user's other devices keep it as the user's own (the node hands a payload for the own
    // identity to the other devices only); they learn the conversation from "peer".
    if (direct) header["peer"] = *a.peerId;
    recipients.push_back(me);
    messages->saveFile(f);
    if (!direct) channel_access::notePost(*a.serverId, *a.channelId, me, f.createdAt);

    for (const auto& peer : recipients) {
        send(peer, kHeader, header);
        if (withBytes)
            chunked::sendFile(peer, kChunk, path, [&](std::uint32_t) { return json{{"id", f.fileId}}; });
    }
    if (direct)
        publishEvent(ev::messageSent(*a.peerId, a.messageId, f.createdAt, proof.signature, proof.publicKey));
    else
        publishEvent(ev::channelMessageSent(*a.serverId, *a.channelId, a.messageId, f.createdAt,
                                            proof.signature, proof.publicKey));
}

void FileTransfer::requestFromPeer(const std::string& fileId, const std::string& peerId) {
    require(!fileId.empty(), "the file id must not be empty");
    require(!peerId.empty(), "the peer id must not be empty");
    // Answers come from the person, whichever of their devices holds the file.
    const auto node = runningPeerNode();
    const auto person = node ? node->personOf(peerId) : peerId;
    {
        std::lock_guard lock(_mutex);
        _requests[fileId].askedOf.insert(person);
    }
    send(person, kRequest, json{{"id", fileId}});
}

void FileTransfer::requestPublic(const std::string& serverId, const std::string& fileId,
                                 const std::optional<std::string>& peerId) {
    require(!serverId.empty(), "the server id must not be empty");
    require(!fileId.empty(), "the file id must not be empty");
    std::string holder = peerId.value_or("");
    if (holder.empty()) {
        if (const auto record = store()->fileMetadata(fileId)) holder = record->senderId;
    }
    require(!holder.empty(), "no known holder for this file");
    const auto node = runningPeerNode();
    const auto person = node ? node->personOf(holder) : holder;
    {
        std::lock_guard lock(_mutex);
        auto& pending = _requests[fileId];
        pending.askedOf.insert(person);
        pending.publicIn = serverId;
    }
    send(person, kRequest, json{{"id", fileId}, {"server", serverId}, {"public", true}});
}

// --- What peers send. ---

void FileTransfer::handleRequest(const PeerPayload& p) {
    const auto body = parse(p);
    const auto fileId = text(body, "id");
    require(!fileId.empty(), "malformed file request");
    const auto refuse = [&](const char* why) {
        logs::file.write(std::string("refused ") + fileId + " to " + p.peerId + ": " + why);
        send(p.peerId, kRefused, json{{"id", fileId}, {"error", why}});
    };
    const auto record = store()->fileMetadata(fileId);
    if (!record || !heldHere(*record)) return refuse(kNotHeld);
    const auto me = self();
    bool allowed = p.peerId == me;  // the user's own devices
    if (!allowed && record->contextType == "dm") {
        allowed = record->contextId == p.peerId;
    } else if (!allowed && record->contextType == "channel") {
        const auto [serverId, channelId] = channelOf(record->contextId);
        allowed =
            mayHaveChannelFile(p.peerId, *record, serverId, channelId,
                               flag(body, "public") ? std::optional(text(body, "server")) : std::nullopt);
    }
    if (!allowed) return refuse(kNotAllowed);
    {
        std::lock_guard lock(_mutex);
        const auto now = std::chrono::steady_clock::now();
        std::erase_if(_served, [&](const auto& kv) { return now - kv.second > kServeAgainAfter; });
        if (!_served.try_emplace({p.peerId, fileId}, now).second) {
            logs::file.write(fileId + ": already on its way to " + p.peerId);
            return;
        }
    }
    json extra{{"answer", true}};
    if (record->contextType == "dm") extra["peer"] = record->contextId;
    serve(p.peerId, *record, extra);
}

void FileTransfer::handleRefused(const PeerPayload& p) {
    const auto body = parse(p);
    const auto fileId = text(body, "id");
    {
        std::lock_guard lock(_mutex);
        const auto it = _requests.find(fileId);
        if (it == _requests.end() || !it->second.askedOf.erase(p.peerId)) return;  // not asked of them
        if (it->second.askedOf.empty()) _requests.erase(it);
    }
    const auto error = text(body, "error");
    publishEvent(ev::fileFailed(fileId, error.empty() ? std::string(kNotAllowed) : error));
}

void FileTransfer::handleHeader(const PeerPayload& p) {
    const auto h = parse(p);
    const auto fileId = text(h, "id");
    require(isPlainId(fileId), "the file id cannot name a file");
    const auto size = number(h, "size");
    const auto chunks = number32(h, "chunks");
    require(size && chunks, "malformed file header");
    const auto sha256 = optionalText(h, "sha256");
    require(!sha256 || isSha256Hex(*sha256), "malformed file header");
    const auto shareRoot = optionalText(h, "shareRoot");
    const auto shareKey = optionalText(h, "shareKey");
    const bool withBytes = !shareRoot && !shareKey;
    require(withBytes ? *chunks == chunked::chunksOf(*size) : *chunks == 0, "malformed file header");
    const auto serverId = text(h, "server"), channelId = text(h, "channel");
    const bool answer = flag(h, "answer");
    const auto me = self();
    auto messages = store();

    std::optional<std::string> publicIn;
    if (answer) {
        std::lock_guard lock(_mutex);
        const auto it = _requests.find(fileId);
        if (it == _requests.end() || !it->second.askedOf.contains(p.peerId)) {
            logs::file.write(std::string("dropped an unasked file ") + fileId + " from " + p.peerId);
            return;
        }
        publicIn = it->second.publicIn;
    }

    auto existing = messages->fileMetadata(fileId);
    if (existing && heldHere(*existing)) return;  // already here: the rest of a second copy is ignored
    // An answer brings the file that was posted, whoever answers.
    const auto announced = existing ? messages->announcedSha256(fileId) : std::nullopt;
    require(!answer || !announced || sha256 == announced, "the answer is not the file that was posted");
    if (withBytes && *size > kMaxFileBytes) {
        publishEvent(ev::fileFailed(fileId, kTooLarge));
        return;
    }

    wire::StoredFileInfo f{};
    if (existing && answer) {
        // What this device recorded stays: only the bytes come from the holder.
        f = *existing;
        if (f.sizeBytes != 0 && f.sizeBytes != *size) {
            publishEvent(ev::fileFailed(fileId, kWrongSize));
            return;
        }
    } else {
        f.fileId = fileId;
        f.fileName = shownFileName(text(h, "name"), flag(h, "voice"));
        f.extension = extensionOf(f.fileName);
        f.sizeBytes = *size;
        f.isImage = flag(h, "image");
        f.width = number32(h, "width");
        f.height = number32(h, "height");
        f.messageId = fileId;
        f.senderId = p.peerId;
        f.createdAt = nowMs();
        if (const auto thumb = h.find("videoThumb"); thumb != h.end() && thumb->is_object())
            f.videoThumb = videoThumbFromJson(thumb->dump());
        f.shareRootHash = shareRoot;
        f.shareKeyHex = shareKey;
        f.thumbB64 = optionalText(h, "thumb");
        if (!serverId.empty()) {
            f.contextType = "channel";
            f.contextId = serverId + ":" + channelId;
            if (publicIn) {
                require(*publicIn == serverId, "the file is not of the server it was asked for in");
            } else if (p.peerId != me) {
                // A post by a member: it must be allowed to post that file in that channel.
                const auto state = memberState(serverId);
                require(state.has_value(), "the sender is not a member of this server's channel");
                const auto refusal =
                    channel_access::postRefusal(*state, channelId, p.peerId, postOf(f, flag(h, "voice")),
                                                h.value("ts", f.createdAt), nowMs());
                require(!refusal, "the sender may not post this file here: " + refusal.value_or(""));
            }
        } else {
            f.contextType = "dm";
            // A direct conversation is the one with the sender; the user's own devices say which.
            f.contextId = p.peerId == me ? text(h, "peer") : p.peerId;
            require(!f.contextId.empty() && (!publicIn), "malformed file header");
        }
    }
    // A post may not take over the record of a file of another conversation or sender.
    require(!existing || answer ||
                (existing->contextType == f.contextType && existing->contextId == f.contextId &&
                 existing->senderId == f.senderId),
            "a file with this id is recorded for another conversation");
    f.totalChunks = *chunks;
    f.chunksReceived = 0;
    if (withBytes) {
        // Not complete until the bytes are here and checked.
        f.completedAt.reset();
        f.diskPath.reset();
    }

    if (!answer) {
        const auto caption = text(h, "caption");
        const auto ts = h.value("ts", f.createdAt);
        MessageProof proof{optionalText(h, "sig"), optionalText(h, "key")};
        const bool fresh = storeFileMessage(*messages, f, caption, ts, false, proof);
        messages->saveFile(f);
        if (sha256) messages->setAnnouncedSha256(fileId, *sha256);
        if (fresh && f.contextType == "channel")
            channel_access::notePost(serverId, channelId, f.senderId, nowMs());
        // After the reports of the sender's messages before it, which still wait for their sync.
        if (fresh && f.contextType == "dm")
            messaging::reportSynced(ev::messageReceived(f.contextId, caption, ts, fileId, "", std::nullopt,
                                                        proof.signature, proof.publicKey, f.senderId == me,
                                                        false));
        else if (fresh)
            messaging::reportSynced(ev::channelMessageReceived(serverId, channelId, p.peerId, caption, ts,
                                                               fileId, "", std::nullopt, proof.signature,
                                                               proof.publicKey, false, false));
    } else {
        messages->saveFile(f);
        if (announced) messages->setAnnouncedSha256(fileId, *announced);
    }
    publishEvent(ev::fileHeaderReceived(fileId, f.fileName, f.sizeBytes, f.isImage, f.width, f.height, fileId,
                                        p.peerId,
                                        f.contextType == "channel" ? channelOf(f.contextId).first : "",
                                        f.contextType == "channel" ? channelOf(f.contextId).second : "",
                                        f.videoThumb, f.shareRootHash, f.shareKeyHex, f.thumbB64));
    if (!withBytes) return;
    // Declined: the chunks that follow find no transfer and are dropped; the user can ask for
    // the file later (requestFileFromPeer), and that answer is taken whatever the setting.
    if (!answer && !downloadsAutomatically(f)) {
        logs::file.write(fileId + ": not fetched, automatic download is off for it");
        publishEvent(ev::fileFailed(fileId, kAutoDownloadOff));
        return;
    }

    // The bytes follow: a part file with what the chunks must add up to, which a restart finds.
    const auto inKey = inKeyOf(p, fileId);
    const auto part = partPath(inKey);
    std::error_code ec;
    fs::create_directories(downloadsFolder(), ec);
    try {
        chunked::ownFolder(downloadsFolder(), part.parent_path().filename().string());
    } catch (const CoreFailure& e) {
        logs::file.write(fileId + ": " + e.what());
        publishEvent(ev::fileFailed(fileId, e.what()));
        return;
    }
    std::lock_guard lock(_mutex);
    // A second answer while one is arriving (another device, an earlier request) is left alone.
    if (answer && std::any_of(_incoming.begin(), _incoming.end(), [&](const auto& in) {
            return in.first != inKey && in.first.ends_with("\n" + fileId);
        }))
        return;
    // So is an answer while the post's own bytes arrive: they complete the file.
    if (answer && _incoming.contains(inKey) && !_answering.contains(inKey)) {
        logs::file.write(fileId + ": the post's bytes are arriving, the answer is left alone");
        return;
    }
    dropPart(part);
    try {
        writeRecord(part, json{{"id", fileId},
                               {"name", f.fileName},
                               {"size", *size},
                               {"sha256", sha256.value_or("")},
                               {"chunks", *chunks},
                               {"answer", answer}});
    } catch (const CoreFailure& e) {
        logs::file.write(fileId + ": " + e.what());
        publishEvent(ev::fileFailed(fileId, e.what()));
        return;
    }
    _incoming[inKey] = {part, 0, *chunks};
    if (answer)
        _answering.insert(inKey);
    else
        _answering.erase(inKey);
}

void FileTransfer::handleChunk(const PeerPayload& p) {
    const auto body = parse(p);
    const auto fileId = text(body, "id");
    const auto chunk = number32(body, "chunk"), chunks = number32(body, "chunks");
    require(isPlainId(fileId) && chunk && chunks, "malformed file chunk");
    const auto data = fromBase64(text(body, "data"), chunked::kChunkBytes);
    const bool answer = flag(body, "answer");
    const auto inKey = inKeyOf(p, fileId);
    std::optional<std::string> error;
    bool complete = false;
    std::uint32_t received = 0;
    {
        std::lock_guard lock(_mutex);
        auto it = _incoming.find(inKey);
        if (it == _incoming.end()) {
            // After a restart: the whole chunks on disk are kept and the rest arrives again (all
            // of it when the restart came before the first chunk was written).
            const auto part = partPath(inKey);
            const auto record = readRecord(part);
            if (!record.is_object() || record.value("chunks", 0u) != *chunks ||
                record.value("answer", false) != answer)
                return;
            std::error_code ec;
            const auto written = fs::exists(part, ec) ? chunked::wholeChunksOnDisk(part, *chunks)
                                                      : std::optional<std::uint32_t>(0);
            if (!written) {
                dropPart(part);
                return;
            }
            it = _incoming.emplace(inKey, chunked::Incoming{part, *written, *chunks}).first;
            if (answer) _answering.insert(inKey);
        }
        if (it == _incoming.end()) return;  // a file already complete, failed or never announced
        // The post's bytes and an answer's may both be on their way: the one arriving is taken.
        if (answer != _answering.contains(inKey)) return;
        if (data && *chunk < it->second.next) return;  // delivered again after a restart: written already
        if (!data || *chunk != it->second.next || *chunks != it->second.chunks) {
            error = kOutOfOrder;
        } else {
            try {
                complete = chunked::appendChunk(&it->second, *data);
                received = it->second.next;
            } catch (const std::exception& e) {
                error = e.what();
            }
        }
    }
    if (error) return fail(inKey, fileId, *error);
    publishEvent(ev::fileProgress(fileId, received, *chunks));
    if (complete) finish(inKey, fileId);
}

void FileTransfer::finish(const std::string& inKey, const std::string& fileId) {
    const auto part = partPath(inKey);
    const auto record = readRecord(part);
    if (!record.is_object()) return fail(inKey, fileId, "the file's transfer record is gone");
    std::error_code ec;
    if (fs::file_size(part, ec) != record.value("size", std::uint64_t{0}) || ec)
        return fail(inKey, fileId, kWrongSize);
    const auto sha256 = record.value("sha256", std::string());
    if (!sha256.empty() && vault::sha256Of(part) != sha256) return fail(inKey, fileId, kWrongHash);
    // The file id was checked to be one plain name; the file name is made one.
    // In a folder of the program's own: a link planted there, or in place of the file, is refused.
    const auto name = plainName(record.value("name", std::string("file")));
    fs::path target;
    try {
        target = chunked::ownFolder(downloadsFolder(), fileId) / name;
        if (fs::is_symlink(fs::symlink_status(target, ec)))
            throw CoreFailure("a link stands in the way of " + name);
        fs::remove(recordPath(part), ec);
        vault::commit(part, target);
        store()->markFileComplete(fileId, target.string(), nowMs());
    } catch (const std::exception& e) {
        return fail(inKey, fileId, e.what());
    }
    {
        std::lock_guard lock(_mutex);
        _incoming.erase(inKey);
        _answering.erase(inKey);
        _requests.erase(fileId);
    }
    publishEvent(ev::fileCompleted(fileId, target.string()));
}

void FileTransfer::fail(const std::string& inKey, const std::string& fileId, const std::string& error) {
    {
        std::lock_guard lock(_mutex);
        _incoming.erase(inKey);
        _answering.erase(inKey);
        _requests.erase(fileId);
        dropPart(partPath(inKey));
    }
    logs::file.write(fileId + ": " + error);
    publishEvent(ev::fileFailed(fileId, error));
}

}  // namespace tarvex::corelib
