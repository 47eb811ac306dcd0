#pragma once
// The data the showcase editor stores with a game (companies, reviews, time to beat, stores,
// requirements and tags), read back for the game card, and the short texts the card makes of
// its figures. Readers take what has the right JSON type and skip the rest.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvex {

struct GameCompanyLink {
    std::string kind;
    std::string url;
    bool operator==(const GameCompanyLink&) const = default;
};

struct GameCompany {
    std::string name;
    std::string role = "dev";  // "pub" is a publisher, anything else a developer
    std::string logo;          // media hash, empty for none
    std::vector<GameCompanyLink> links;

    bool operator==(const GameCompany&) const = default;
    static GameCompany fromJson(const nlohmann::ordered_json& object);
};

struct SteamReviews {
    std::string label;
    std::int64_t pos = 0;
    std::int64_t total = 0;

    // None unless the label is set and there is at least one review.
    static std::optional<SteamReviews> fromJson(const nlohmann::ordered_json& object);
    // The positive share, rounded half away from zero; 0 without reviews.
    int percent() const;
};

struct TimeToBeat {
    std::optional<std::int64_t> hastily, normally, completely;  // seconds

    bool isEmpty() const { return !hastily && !normally && !completely; }
    static std::optional<TimeToBeat> fromJson(const nlohmann::ordered_json& object);
    // "45m" below an hour, "1.5h" below ten hours (to the half hour), else "12h".
    static std::string hoursLabel(std::int64_t seconds);
};

struct GameDetails {
    std::vector<GameCompany> companies;
    std::string description, reqMin, reqRec, releaseDate, legal, franchise;
    std::optional<std::int64_t> metacritic, achievements;
    std::vector<std::string> platforms, genres, themes, modes;
    std::map<std::string, std::string> stores;
    std::optional<SteamReviews> steamReviews;
    std::optional<TimeToBeat> ttb;

    bool isEmpty() const;
    bool hasRequirements() const { return !reqMin.empty() || !reqRec.empty(); }

    // None for an object that gives an empty record.
    static std::optional<GameDetails> fromJson(const nlohmann::ordered_json& object);
    // A block's "details": an object, or the media hash of a stored details text in `assets`.
    static std::optional<GameDetails> resolve(const std::optional<nlohmann::ordered_json>& entry,
                                              const std::map<std::string, std::string>& assets);
    static std::vector<std::string> logoHashesFromBytes(const std::string& bytes);
};

// "12.3M", "2k" or the count itself.
std::string compactCount(std::int64_t n);

// Up to eight tags from the genres, themes and modes: trimmed, without repeats in any letter case.
std::vector<std::string> gameTags(const GameDetails& details);

// The store address for a platform key ("pc", "playstation", ...), if the stores have one.
std::optional<std::string> storeUrlFor(const GameDetails& details, const std::string& platform);

}  // namespace tarvex
