/*
 * Stored JSON becomes a GameDetails record through small typed readers that turn a missing key or
 * a wrong type into an empty value instead of an error. GameDetails::resolve finds the object,
 * either inline or as text in the asset map, and passes it to GameDetails::fromJson, which hands
 * the nested parts to their own fromJson. A record in which nothing usable was found comes back as
 * none, so callers need only one check. The free functions at the end work on a finished record or
 * a plain number and keep no state.
 */
#include "game_details.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace tarvex {

namespace {

using Json = nlohmann::ordered_json;

std::string textAt(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only JSON integers count: 85 is read, while 85.0 and "85" give none.
std::optional<std::int64_t> integerAt(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int64_t>();
}

std::vector<std::string> textsAt(const Json& object, const char* key) {
    std::vector<std::string> out;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return out;
    for (const Json& entry : *it)
        if (entry.is_string()) out.push_back(entry.get<std::string>());
    return out;
}

std::int64_t roundHalfAway(double value) {
    return static_cast<std::int64_t>(std::round(value));  // std::round rounds halves away from zero
}

std::string trimmed(const std::string& text) {
    const auto start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return {};
    // A first non-blank character was found above, so the search for the last one cannot fail.
    return text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
}

std::string lowered(std::string text) {
    // std::tolower is undefined for negative values, and a plain char may be negative for bytes
    // outside ASCII, hence the cast to unsigned char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

GameCompany GameCompany::fromJson(const Json& object) {
    GameCompany company;
    company.name = textAt(object, "name");
    // textAt would overwrite the default role with an empty string when the key is missing, so the
    // role is assigned only when a string is there.
    if (const auto it = object.find("role"); it != object.end() && it->is_string())
        company.role = it->get<std::string>();
    company.logo = textAt(object, "logo");
    if (const auto it = object.find("links"); it != object.end() && it->is_array()) {
        for (const Json& link : *it) {
            if (!link.is_object()) continue;
            GameCompanyLink out{textAt(link, "kind"), textAt(link, "url")};
            // A link without an address is dropped; one without a kind is kept.
            if (!out.url.empty()) company.links.push_back(std::move(out));
        }
    }
    return company;
}

std::optional<SteamReviews> SteamReviews::fromJson(const Json& object) {
    if (!object.is_object()) return std::nullopt;
    // A missing "pos" counts as 0, while a missing "total" also becomes 0 and makes the check
    // below reject the record.
    SteamReviews reviews{textAt(object, "label"), integerAt(object, "pos").value_or(0),
                         integerAt(object, "total").value_or(0)};
    if (reviews.label.empty() || reviews.total <= 0) return std::nullopt;
    return reviews;
}

int SteamReviews::percent() const {
    if (total < 1) return 0;
    // For example 2 of 3 gives 66.67 and so 67. The division is done in double, since integer
    // division would give 0 for any share below one.
    return int(roundHalfAway(double(pos) / double(total) * 100));
}

std::optional<TimeToBeat> TimeToBeat::fromJson(const Json& object) {
    if (!object.is_object()) return std::nullopt;
    // Zero and negative times are treated as not given, so a stored 0 cannot show up as a real
    // playing time.
    const auto seconds = [&](const char* key) -> std::optional<std::int64_t> {
        const auto value = integerAt(object, key);
        return value && *value >= 1 ? value : std::nullopt;
    };
    TimeToBeat out{seconds("hastily"), seconds("normally"), seconds("completely")};
    if (out.isEmpty()) return std::nullopt;
    return out;
}

// Works on seconds: 2700 gives "45m" and 43200 gives "12h".
std::string TimeToBeat::hoursLabel(std::int64_t s) {
    if (s < 3600) return std::to_string(roundHalfAway(double(s) / 60)) + "m";
    const double h = double(s) / 3600;
    if (h >= 10) return std::to_string(roundHalfAway(h)) + "h";
    char text[16];
    // Doubling, rounding and halving snaps to half hours: 4500 s is 1.25 h, doubled 2.5, rounded
    // 3, halved "1.5h".
    std::snprintf(text, sizeof text, "%.1fh", double(roundHalfAway(2 * h)) / 2);
    return text;
}

// fromJson drops a record for which this is true, so a new field has to be tested here too, or a
// record holding only that field would be lost.
bool GameDetails::isEmpty() const {
    return companies.empty() && description.empty() && reqMin.empty() && reqRec.empty() &&
           releaseDate.empty() && legal.empty() && franchise.empty() && !metacritic && !achievements &&
           platforms.empty() && genres.empty() && themes.empty() && modes.empty() && stores.empty() &&
           !steamReviews && !ttb;
}

std::optional<GameDetails> GameDetails::fromJson(const Json& object) {
    if (!object.is_object()) return std::nullopt;
    GameDetails d;
    if (const auto it = object.find("companies"); it != object.end() && it->is_array()) {
        for (const Json& company : *it)
            if (company.is_object()) d.companies.push_back(GameCompany::fromJson(company));
    }
    // A lone "developer" text stands in for the company list only when that list gave no entries;
    // otherwise it is ignored, so the developer is not listed twice.
    if (const std::string developer = textAt(object, "developer"); d.companies.empty() && !developer.empty())
        d.companies.push_back(GameCompany{developer, "dev", {}, {}});
    d.description = textAt(object, "description");
    d.reqMin = textAt(object, "req_min");
    d.reqRec = textAt(object, "req_rec");
    d.releaseDate = textAt(object, "release_date");
    d.legal = textAt(object, "legal");
    d.franchise = textAt(object, "franchise");
    d.metacritic = integerAt(object, "metacritic");
    d.achievements = integerAt(object, "achievements");
    d.platforms = textsAt(object, "platforms");
    d.genres = textsAt(object, "genres");
    d.themes = textsAt(object, "themes");
    d.modes = textsAt(object, "modes");
    if (const auto it = object.find("stores"); it != object.end() && it->is_object()) {
        for (const auto& [key, value] : it->items())
            if (value.is_string()) d.stores[key] = value.get<std::string>();
    }
    // Both nested readers return none for a value that is not an object, so only the presence of
    // the key is checked here.
    if (const auto it = object.find("steam_reviews"); it != object.end())
        d.steamReviews = SteamReviews::fromJson(*it);
    if (const auto it = object.find("ttb"); it != object.end()) d.ttb = TimeToBeat::fromJson(*it);
    if (d.isEmpty()) return std::nullopt;
    return d;
}

// No entry, an empty hash, an unknown hash, empty asset text and text that is not a JSON object
// all end in none.
std::optional<GameDetails> GameDetails::resolve(const std::optional<Json>& entry,
                                                const std::map<std::string, std::string>& assets) {
    if (!entry) return std::nullopt;
    if (entry->is_object()) return fromJson(*entry);
    if (!entry->is_string() || entry->get<std::string>().empty()) return std::nullopt;
    const auto it = assets.find(entry->get<std::string>());
    if (it == assets.end() || it->second.empty()) return std::nullopt;
    // With exceptions turned off, broken JSON yields a discarded value, which is_object rejects in
    // the next line.
    const Json parsed = Json::parse(it->second, nullptr, false);
    if (!parsed.is_object()) return std::nullopt;
    return fromJson(parsed);
}

// Reads the hashes straight from the stored text without building a record. They come in company
// order, a logo shared by two companies appears twice, and unreadable text gives an empty list.
std::vector<std::string> GameDetails::logoHashesFromBytes(const std::string& bytes) {
    std::vector<std::string> out;
    const Json parsed = Json::parse(bytes, nullptr, false);
    if (!parsed.is_object()) return out;
    const auto it = parsed.find("companies");
    if (it == parsed.end() || !it->is_array()) return out;
    for (const Json& company : *it) {
        if (!company.is_object()) continue;
        if (std::string logo = textAt(company, "logo"); !logo.empty()) out.push_back(std::move(logo));
    }
    return out;
}

std::string compactCount(std::int64_t n) {
    char text[32];
    if (n >= 1000000) {
        // Counts in tenths of a million, rounds, then divides by 10: 1250000 becomes 12.5, then
        // 13, and prints "1.3M".
        std::snprintf(text, sizeof text, "%.1fM", std::floor(double(n) / 100000 + 0.5) / 10);
        return text;
    }
    // Rounds to whole thousands, so 1499 gives "1k" and 1500 gives "2k".
    if (n >= 1000) return std::to_string(roundHalfAway(double(n) / 1000)) + "k";
    return std::to_string(n);
}

// Genres come before themes and themes before modes, so with more than eight tags the later lists
// are cut first. The first spelling wins: "RPG" followed by " rpg " leaves only "RPG".
std::vector<std::string> gameTags(const GameDetails& details) {
    std::vector<std::string> tags, seen;
    for (const auto* list : {&details.genres, &details.themes, &details.modes}) {
        for (const std::string& raw : *list) {
            const std::string tag = trimmed(raw);
            if (tag.empty()) continue;
            const std::string key = lowered(tag);
            if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
            seen.push_back(key);
            tags.push_back(tag);
            if (tags.size() == 8) return tags;
        }
    }
    return tags;
}

// The key order is the preference: a desktop game with both "gog" and "itch" entries gets the
// "gog" address. A platform outside the two groups leaves the key list empty and gives none.
std::optional<std::string> storeUrlFor(const GameDetails& details, const std::string& platform) {
    std::vector<const char*> keys;
    if (platform == "pc" || platform == "mac" || platform == "linux")
        keys = {"steam", "gog", "epicgames", "itch"};
    else if (platform == "playstation" || platform == "xbox" || platform == "nintendo")
        keys = {platform.c_str()};
    for (const char* key : keys)
        if (const auto it = details.stores.find(key); it != details.stores.end()) return it->second;
    return std::nullopt;
}

}  // namespace tarvex
