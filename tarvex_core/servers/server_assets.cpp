/*
 * Applies emote and sticker operations, given as JSON bodies, to a server's state, writes such
 * bodies, and saves and loads the two lists. An operation passes the membership and permission
 * checks in apply first, then the field readers, then the duplicate and limit checks. The lists
 * change only after the last check, so a thrown failure leaves them as they were. Loading skips
 * these checks and takes the stored entries as they are.
 */
#include "servers/server_assets.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core_failure.h"
#include "media_library/image_store.h"
#include "media_library/media_library.h"
#include "servers/server_state.h"

namespace tarvex::corelib::server_assets {

using nlohmann::json;

namespace {

// The message is built before the call even when the condition holds, so its expression must be
// valid in both cases.
void need(bool condition, const std::string& why) {
    if (!condition) throw CoreFailure(why);
}

// The result refers into body and is valid only while body lives. A body that is not a JSON object
// fails here too, since find then returns end().
const json& fieldOf(const json& body, const char* key) {
    const auto it = body.find(key);
    need(it != body.end(), std::string("malformed operation: ") + key);
    return *it;
}

// The limit counts UTF-8 bytes, not characters, and an empty text passes.
std::string textOf(const json& body, const char* key, std::size_t maxBytes) {
    const auto& value = fieldOf(body, key);
    need(value.is_string(), std::string("malformed operation: ") + key);
    auto text = value.get<std::string>();
    need(text.size() <= maxBytes, std::string(key) + " is too long");
    return text;
}

bool boolOf(const json& body, const char* key) {
    const auto& value = fieldOf(body, key);
    need(value.is_boolean(), std::string("malformed operation: ") + key);
    return value.get<bool>();
}

std::uint32_t sideOf(const json& body, const char* key) {
    const auto& value = fieldOf(body, key);
    // The range is checked on 64 bits before narrowing: 4294967297 cast to 32 bits first would
    // become 1 and pass. Negative numbers and fractions fail the type test.
    need(value.is_number_unsigned() && value.get<std::uint64_t>() >= 1 &&
             value.get<std::uint64_t>() <= kMaxStickerSide,
         "a sticker's size must be between 1 and " + std::to_string(kMaxStickerSide) + " pixels a side");
    return value.get<std::uint32_t>();
}

std::string hashOf(const json& body) {
    auto hash = textOf(body, "hash", 64);
    need(ImageStore::isContentHash(hash), "not a content hash");
    return hash;
}

// Four bytes is the longest UTF-8 form of a code point, so 32 * 4 = 128 bytes bounds the text
// before its characters are counted. 33 ASCII letters pass the first limit and fail the second.
std::string labelOf(const json& body, const char* key, const char* what) {
    auto text = textOf(body, key, kMaxLabelCharacters * 4);
    need(characterCount(text) <= kMaxLabelCharacters,
         std::string(what) + " is longer than " + std::to_string(kMaxLabelCharacters) + " characters");
    return text;
}

void addEmote(ServerState& state, const json& body) {
    ServerEmoteEntry emote{textOf(body, "name", 24), hashOf(body), boolOf(body, "animated")};
    MediaLibrary::checkEmoteName(emote.name);
    // Names must stay unique because emoteRemove finds its entry by name alone. Two emotes may
    // share a hash.
    need(std::none_of(state.emotes.begin(), state.emotes.end(),
                      [&](const auto& e) { return e.name == emote.name; }),
         "the server already has an emote named " + emote.name);
    // With 49 emotes held the add succeeds and makes 50; with 50 it throws.
    need(state.emotes.size() < kMaxEmotes,
         "a server holds at most " + std::to_string(kMaxEmotes) + " emotes");
    state.emotes.push_back(std::move(emote));
}

void addSticker(ServerState& state, const json& body) {
    // The initializers follow the field order of ServerStickerEntry. Hash and name are both
    // strings, so swapping them would still compile.
    ServerStickerEntry sticker{hashOf(body),
                               labelOf(body, "name", "the sticker name"),
                               textOf(body, "keywords", kMaxKeywordBytes),
                               boolOf(body, "animated"),
                               sideOf(body, "width"),
                               sideOf(body, "height")};
    // A sticker is identified by its hash, so the same image under another name is refused, while
    // two images may share a name.
    need(std::none_of(state.stickers.begin(), state.stickers.end(),
                      [&](const auto& s) { return s.hash == sticker.hash; }),
         "the server already has that sticker");
    need(state.stickers.size() < kMaxStickers,
         "a server holds at most " + std::to_string(kMaxStickers) + " stickers");
    state.stickers.push_back(std::move(sticker));
}

}  // namespace

bool isAssetKind(const std::string& kind) {
    return kind == "emoteAdd" || kind == "emoteRemove" || kind == "stickerAdd" || kind == "stickerRemove";
}

void apply(ServerState& state, const ServerOp& op, const json& body) {
    // Fails closed: a peer outside the server, or a member without the bit, changes nothing.
    need(state.isMember(op.author), "not a member of this server");
    need((state.permissionsOf(op.author) & permission::kManageEmotes) != 0,
         "missing permission: Manage Emotes");
    if (op.kind == "emoteAdd") return addEmote(state, body);
    if (op.kind == "stickerAdd") return addSticker(state, body);
    if (op.kind == "emoteRemove") {
        const auto name = textOf(body, "name", 24);
        need(std::erase_if(state.emotes, [&](const auto& e) { return e.name == name; }) > 0,
             "the server has no emote named " + name);
        return;
    }
    // Every kind not matched above is handled as stickerRemove, so callers need to pass only kinds
    // that isAssetKind accepts.
    const auto hash = hashOf(body);
    need(std::erase_if(state.stickers, [&](const auto& s) { return s.hash == hash; }) > 0,
         "the server has no such sticker");
}

// The keys must match those addEmote reads. No limit is checked here; that happens when the
// operation is applied.
std::string emoteAddBody(const ServerEmoteEntry& emote) {
    return json{{"name", emote.name}, {"hash", emote.hash}, {"animated", emote.animated}}.dump();
}

std::string emoteRemoveBody(const std::string& name) {
    return json{{"name", name}}.dump();
}

std::string stickerAddBody(const ServerStickerEntry& s) {
    return json{{"hash", s.hash},         {"name", s.name},   {"keywords", s.keywords},
                {"animated", s.animated}, {"width", s.width}, {"height", s.height}}
        .dump();
}

std::string stickerRemoveBody(const std::string& hash) {
    return json{{"hash", hash}}.dump();
}

// Sets only these two keys and leaves the others in place. An empty set is written as an empty
// array, and list order is kept.
void writeJson(const ServerState& state, json& into) {
    json emotes = json::array();
    for (const auto& e : state.emotes)
        emotes.push_back({{"name", e.name}, {"hash", e.hash}, {"animated", e.animated}});
    json stickers = json::array();
    for (const auto& s : state.stickers)
        stickers.push_back({{"hash", s.hash},
                            {"name", s.name},
                            {"keywords", s.keywords},
                            {"animated", s.animated},
                            {"width", s.width},
                            {"height", s.height}});
    into["emotes"] = std::move(emotes);
    into["stickers"] = std::move(stickers);
}

// Entries are appended, so the state should start with empty lists: reading 3 emotes into a state
// that holds 3 gives 6. A missing or mistyped field throws the JSON library's exception, not
// CoreFailure, and entries read before it stay in the state.
void readJson(const json& from, ServerState& state) {
    if (const auto it = from.find("emotes"); it != from.end())
        for (const auto& e : *it)
            state.emotes.push_back({e.at("name").get<std::string>(), e.at("hash").get<std::string>(),
                                    e.at("animated").get<bool>()});
    if (const auto it = from.find("stickers"); it != from.end())
        for (const auto& s : *it)
            state.stickers.push_back({s.at("hash").get<std::string>(), s.at("name").get<std::string>(),
                                      s.at("keywords").get<std::string>(), s.at("animated").get<bool>(),
                                      s.at("width").get<std::uint32_t>(),
                                      s.at("height").get<std::uint32_t>()});
}

}  // namespace tarvex::corelib::server_assets
