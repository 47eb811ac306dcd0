/*
 * Converts showcase blocks between JSON objects and typed values. fromJson() looks the "t" id up
 * in kKnownTypes and keeps the "d" object, or the whole source in raw for an id not listed, which
 * toJson() then returns. Values inside the data are checked only when an accessor reads them, so a
 * block that decoded without error can still throw later, also from referencedAssetHashes().
 */
#include "showcase_block.h"

#include <array>

namespace tarvex {

namespace {

struct TypeId {
    ShowcaseBlockType type;
    const char* id;
};

// Serves both directions of the mapping. A kind without a row here would be written with an empty
// id and read back as unknown.
constexpr std::array<TypeId, 5> kKnownTypes{{
    {ShowcaseBlockType::text, "text"},
    {ShowcaseBlockType::nowPlaying, "now_playing"},
    {ShowcaseBlockType::favoriteGame, "favorite_game"},
    {ShowcaseBlockType::gameShelf, "game_shelf"},
    {ShowcaseBlockType::artwork, "artwork"},
}};

// Skips an absent, null or empty value. textAt() differs: a null there is a type error.
void addIfText(std::vector<std::string>& out, const OrderedJson& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return;
    const auto text = it->get<std::string>();  // a non-text value is a type error
    if (!text.empty()) out.push_back(text);
}

}  // namespace

std::string wireIdOf(ShowcaseBlockType type) {
    for (const auto& known : kKnownTypes) {
        if (known.type == type) return known.id;
    }
    return "";
}

ShowcaseBlockType showcaseBlockTypeFromWireId(const std::string& id) {
    for (const auto& known : kKnownTypes) {
        if (id == known.id) return known.type;
    }
    return ShowcaseBlockType::unknown;
}

ShowcaseBlock ShowcaseBlock::fromJson(const OrderedJson& object) {
    std::string typeId;
    // Without "t" the id stays empty, matches no row, and the block is kept as unknown.
    if (const auto t = object.find("t"); t != object.end()) typeId = t->get<std::string>();
    const ShowcaseBlockType type = showcaseBlockTypeFromWireId(typeId);
    if (type == ShowcaseBlockType::unknown)
        return {ShowcaseBlockType::unknown, OrderedJson::object(), object};
    OrderedJson data = OrderedJson::object();
    if (const auto d = object.find("d"); d != object.end()) {
        if (!d->is_object()) throw OrderedJson::type_error::create(302, "block data is not an object", &*d);
        data = *d;
    }
    return {type, std::move(data), std::nullopt};
}

OrderedJson ShowcaseBlock::toJson() const {
    // An unknown block that was not read from JSON has no raw object and becomes {"t": ""}.
    if (type == ShowcaseBlockType::unknown) return raw.value_or(OrderedJson{{"t", ""}});
    OrderedJson out = OrderedJson::object();
    out["t"] = wireIdOf(type);
    // Leaving out empty data loses nothing, since fromJson() turns a missing "d" into an empty
    // object.
    if (!data.empty()) out["d"] = data;
    return out;
}

std::string ShowcaseBlock::textAt(const char* key) const {
    const auto it = data.find(key);
    if (it == data.end()) return "";
    return it->get<std::string>();
}

std::optional<OrderedJson> ShowcaseBlock::detailsField() const {
    const auto it = data.find("details");
    if (it == data.end()) return std::nullopt;
    return *it;
}

std::string ShowcaseBlock::detailsRef() const {
    const auto it = data.find("details");
    // Only a text value is a reference; details of another JSON type give an empty string instead
    // of an error.
    if (it == data.end() || !it->is_string()) return "";
    return it->get<std::string>();
}

std::optional<int> ShowcaseBlock::gameYear() const {
    const auto it = data.find("year");
    if (it == data.end() || it->is_null()) return std::nullopt;
    // A number with a fraction part is refused even when whole: 1998 passes, 1998.0 throws.
    if (!it->is_number_integer()) throw OrderedJson::type_error::create(302, "year is not an integer", &*it);
    return it->get<int>();
}

std::vector<OrderedJson> ShowcaseBlock::shelfGames() const {
    const auto it = data.find("games");
    if (it == data.end()) return {};
    if (!it->is_array()) throw OrderedJson::type_error::create(302, "games is not a list", &*it);
    std::vector<OrderedJson> games;
    for (const auto& game : *it) {
        // Entries that are not objects are dropped silently, so [{}, 3, {}] gives two games.
        if (game.is_object()) games.push_back(game);
    }
    return games;
}

std::vector<std::string> ShowcaseBlock::referencedAssetHashes() const {
    std::vector<std::string> out;
    switch (type) {
        case ShowcaseBlockType::nowPlaying:
        case ShowcaseBlockType::favoriteGame:
            // Keeps the order cover, art, details and may repeat a hash; the board removes
            // duplicates.
            for (const auto& hash : {coverHash(), artHash(), detailsRef()}) {
                if (!hash.empty()) out.push_back(hash);
            }
            break;
        case ShowcaseBlockType::gameShelf:
            for (const auto& game : shelfGames()) {
                addIfText(out, game, "cover");
                addIfText(out, game, "art");
                if (const auto d = game.find("details"); d != game.end() && d->is_string()) {
                    if (!d->get<std::string>().empty()) out.push_back(d->get<std::string>());
                }
            }
            break;
        case ShowcaseBlockType::artwork:
            if (!artworkHash().empty()) out.push_back(artworkHash());
            break;
        case ShowcaseBlockType::text:
        case ShowcaseBlockType::unknown:
            break;
    }
    return out;
}

}  // namespace tarvex
