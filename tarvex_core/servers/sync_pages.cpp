/*
 * Splits a peer's version vector into pages by hashed chain tag, turns each page into JSON bytes
 * and back, and compares a received page with the local vector. The asker runs pagesOf and then
 * encode; the answering side runs decode and then compare, which says from which sequence to send
 * each chain and whether the asker is ahead. Both sides must derive tags through tagOf, since a
 * page carries tags and not chain keys. compare relies on the range and ordering that decode
 * enforces.
 */
#include "servers/sync_pages.h"

#include <sodium.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "base64.h"
#include "json_depth.h"
#include "servers/server_op.h"

namespace tarvex::corelib::sync_pages {

using nlohmann::json;

namespace {

std::string hexOf(const Tag& tag) {
    return toHex(std::vector<std::uint8_t>(tag.begin(), tag.end()));
}

std::optional<Tag> tagFromHex(const json& value) {
    if (!value.is_string()) return std::nullopt;
    const auto text = value.get<std::string>();
    // Upper-case digits are refused, so a tag has just one accepted spelling.
    if (text.size() != 32 || !std::all_of(text.begin(), text.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        }))
        return std::nullopt;
    const auto bytes = fromHex(text);
    if (bytes.size() != 16) return std::nullopt;
    Tag tag{};
    std::copy(bytes.begin(), bytes.end(), tag.begin());
    return tag;
}

// Half-open range: a tag equal to `until` belongs to the next page, so neighbouring pages never
// both claim it. Without `until` the page runs to the end of the tag space.
bool inRange(const Page& page, const Tag& tag) {
    return tag >= page.from && (!page.until || tag < *page.until);
}

}  // namespace

Tag tagOf(const std::string& chainKey) {
    // The full-length hash is cut down to the tag size. Requesting a shorter hash directly would
    // give different bytes, because BLAKE2b mixes the output length into its result, and peers'
    // tags would no longer match.
    std::array<std::uint8_t, crypto_generichash_BYTES> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(chainKey.data()),
                       chainKey.size(), nullptr, 0);
    Tag tag{};
    std::copy_n(hash.begin(), tag.size(), tag.begin());
    return tag;
}

std::vector<Page> pagesOf(const std::string& serverId, const VersionVector& known) {
    std::vector<std::pair<Tag, std::uint64_t>> all;
    all.reserve(known.size());
    for (const auto& [chain, seq] : known) all.emplace_back(tagOf(chain), seq);
    std::sort(all.begin(), all.end());
    std::vector<Page> pages;
    // An empty vector still yields one page, covering every tag with nothing known, so a new peer
    // can ask for everything.
    for (std::size_t at = 0; at < all.size() || pages.empty(); at += kChainsPerPage) {
        Page page{serverId};
        // The first page starts at the zero tag, not at the smallest known one; otherwise chains
        // sorting below it would fall in no page.
        page.from = pages.empty() ? Tag{} : all[at].first;
        const auto end = std::min(all.size(), at + kChainsPerPage);
        page.known.assign(all.begin() + static_cast<std::ptrdiff_t>(std::min(at, all.size())),
                          all.begin() + static_cast<std::ptrdiff_t>(end));
        if (end < all.size()) page.until = all[end].first;
        pages.push_back(std::move(page));
        if (end >= all.size()) break;
    }
    return pages;
}

std::vector<std::uint8_t> encode(const Page& page) {
    std::vector<std::uint8_t> table;
    for (const auto& [tag, seq] : page.known) {
        table.insert(table.end(), tag.begin(), tag.end());
        // Seven bits per byte, lowest first, with the high bit meaning more follows: 300 becomes
        // 0xAC 0x02, and 0 still takes one byte.
        auto rest = seq;
        do {
            const auto low = static_cast<std::uint8_t>(rest & 0x7f);
            rest >>= 7;
            table.push_back(rest ? static_cast<std::uint8_t>(low | 0x80) : low);
        } while (rest);
    }
    const auto text = json{
        {"server", page.serverId},
        {"from", hexOf(page.from)},
        {"until", page.until ? json(hexOf(*page.until)) : json(nullptr)},
        {"known",
         base64Of(table)}}.dump();
    return {text.begin(), text.end()};
}

std::optional<Page> decode(std::span<const std::uint8_t> body) {
    json value;
    try {
        value = parseShallowJson(body);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!value.is_object() || value.size() != 4) return std::nullopt;
    const auto server = value.find("server"), from = value.find("from"), until = value.find("until"),
               known = value.find("known");
    if (server == value.end() || !server->is_string() || from == value.end() || until == value.end() ||
        known == value.end() || !known->is_string())
        return std::nullopt;
    Page page{server->get<std::string>()};
    const auto start = tagFromHex(*from);
    if (!start) return std::nullopt;
    page.from = *start;
    if (!until->is_null()) {
        page.until = tagFromHex(*until);
        // A malformed `until` also comes back empty and must be refused here, or it would pass for
        // an unbounded page.
        if (!page.until || *page.until <= page.from) return std::nullopt;
    }
    // A 16-byte tag plus at most ten sequence bytes, as nine groups of seven bits hold only 63 of
    // the 64.
    constexpr std::size_t kLongestEntry = 16 + 10;
    const auto table = fromBase64(known->get<std::string>(), kChainsPerPage * kLongestEntry);
    if (!table) return std::nullopt;
    std::size_t at = 0;
    while (at < table->size()) {
        if (page.known.size() == kChainsPerPage || table->size() - at < 17) return std::nullopt;
        Tag tag{};
        std::copy_n(table->begin() + static_cast<std::ptrdiff_t>(at), tag.size(), tag.begin());
        at += tag.size();
        std::uint64_t seq = 0;
        for (int shift = 0;; shift += 7) {
            if (at == table->size() || shift > 63) return std::nullopt;
            const auto byte = (*table)[at++];
            seq |= std::uint64_t(byte & 0x7f) << shift;
            if (!(byte & 0x80)) break;
        }
        // Strictly ascending tags also rule out duplicates, so the map built in compare keeps
        // every entry.
        if (!inRange(page, tag) || (!page.known.empty() && page.known.back().first >= tag))
            return std::nullopt;
        page.known.emplace_back(tag, seq);
    }
    return page;
}

Answer compare(const Page& page, const VersionVector& mine) {
    Answer answer;
    std::map<Tag, std::uint64_t> theirs(page.known.begin(), page.known.end());
    std::size_t matched = 0;
    for (const auto& [chain, seq] : mine) {
        const auto tag = tagOf(chain);
        if (!inRange(page, tag)) {
            // Outside this page the asker has stated nothing, so the local sequence stands in and
            // the chain is not taken for one it lacks.
            answer.sendFrom[chain] = seq;
            continue;
        }
        const auto it = theirs.find(tag);
        const std::uint64_t counted = it == theirs.end() ? 0 : it->second;
        if (it != theirs.end()) ++matched;
        // With 5 held here and 3 known to the asker, this gives 3; an unlisted chain gives 0. If
        // the asker lists 8, it gives 8 and sets askerHoldsMore.
        answer.sendFrom[chain] = counted;
        if (counted > seq) answer.askerHoldsMore = true;
    }
    if (matched < theirs.size()) answer.askerHoldsMore = true;  // chains this copy lacks
    return answer;
}

}  // namespace tarvex::corelib::sync_pages
