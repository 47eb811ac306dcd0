#pragma once
// One block of a profile's showcase board: its kind, its data object and, for a kind this version
// does not know, the whole object as read so that saving the board gives it back unchanged. JSON
// keeps its key order, since boards travel to peers.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tarvex {

using OrderedJson = nlohmann::ordered_json;

enum class ShowcaseBlockType { text, nowPlaying, favoriteGame, gameShelf, artwork, unknown };

std::string wireIdOf(ShowcaseBlockType type);
ShowcaseBlockType showcaseBlockTypeFromWireId(const std::string& id);

struct ShowcaseBlock {
    ShowcaseBlockType type = ShowcaseBlockType::unknown;
    OrderedJson data = OrderedJson::object();
    std::optional<OrderedJson> raw;

    bool operator==(const ShowcaseBlock&) const = default;

    // Throws nlohmann::json::type_error for a "t" that is no text or a "d" that is no object.
    static ShowcaseBlock fromJson(const OrderedJson& object);
    OrderedJson toJson() const;

    // Reads of `data`; each gives its default when the key is absent and throws a type error
    // for a value of the wrong JSON type.
    std::string textTitle() const { return textAt("title"); }
    std::string textBody() const { return textAt("body"); }
    std::string gameName() const { return textAt("name"); }
    std::string coverHash() const { return textAt("cover"); }
    std::string artHash() const { return textAt("art"); }
    std::optional<OrderedJson> detailsField() const;
    std::string detailsRef() const;
    std::optional<int> gameYear() const;
    std::string gameBlurb() const { return textAt("blurb"); }
    std::string shelfLabel() const { return textAt("label"); }
    std::vector<OrderedJson> shelfGames() const;
    std::string artworkCaption() const { return textAt("caption"); }
    std::string artworkHash() const { return textAt("image"); }

    std::vector<std::string> referencedAssetHashes() const;

  private:
    std::string textAt(const char* key) const;
};

}  // namespace tarvex
