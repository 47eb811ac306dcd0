/*
 * Turns the JSON text of a server's channel layout into typed entries, or throws a CoreFailure
 * that names what is wrong. Limits on the whole text and on the number of entries come first, then
 * each entry is checked for its type, its text and its member count. The list is returned only
 * when every entry passes, so a caller never gets part of a layout.
 */
#include "servers/channel_layout.h"

#include <nlohmann/json.hpp>

#include "core_failure.h"
#include "json_depth.h"
#include "servers/server_state.h"
#include "tarvex/channel_layout_shape.h"

namespace tarvex::corelib {

namespace {

using nlohmann::json;
namespace layout_shape = tarvex::channel_layout;

// The shape header and the server limits each define these lengths; if one changes alone, the
// build stops here, before a layout could refuse a name or id the server accepts, or the reverse.
static_assert(layout_shape::kMaxNameBytes == server_limits::kNameBytes &&
                  layout_shape::kMaxIdBytes == server_limits::kIdBytes,
              "a layout entry's texts have the lengths of the names and ids they stand for");

std::string layoutText(const json& entry, const std::string& key, std::size_t maxBytes,
                       const std::string& where) {
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_string())
        throw CoreFailure("the channel layout's " + where + " needs the text \"" + key + "\"");
    const auto& text = it->get_ref<const std::string&>();
    // Lengths count bytes, not characters: an "é" stored as two UTF-8 bytes uses two of the
    // allowance.
    if (text.empty() || text.size() > maxBytes)
        throw CoreFailure("the channel layout's " + where + " has a \"" + key + "\" of 1 to " +
                          std::to_string(maxBytes) + " bytes");
    return text;
}

}  // namespace

std::vector<ChannelLayoutEntry> readChannelLayout(std::string_view text) {
    if (text.empty()) return {};  // no layout of its own: the channels in their order
    // Measured before parsing, so an oversized text costs no parse.
    if (text.size() > server_limits::kLayoutBytes)
        throw CoreFailure("the channel layout is too long (max " +
                          std::to_string(server_limits::kLayoutBytes) + " bytes)");
    const auto j = parseShallowJson(text);
    if (!j.is_array()) throw CoreFailure("the channel layout is not a JSON array");
    // Checked before the reserve below, which takes its size from the input.
    if (j.size() > kMaxChannelLayoutEntries)
        throw CoreFailure("the channel layout has more than " + std::to_string(kMaxChannelLayoutEntries) +
                          " entries");
    std::vector<ChannelLayoutEntry> entries;
    entries.reserve(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) {
        // Counted from one for the reader: the entry at index 0 is reported as "entry 1".
        const auto where = "entry " + std::to_string(i + 1);
        const auto& entry = j[i];
        if (!entry.is_object()) throw CoreFailure("the channel layout's " + where + " is not an object");
        const auto type = entry.find("type");
        if (type == entry.end() || !type->is_string())
            throw CoreFailure("the channel layout's " + where + " has no type");
        const std::optional<layout_shape::EntryKind> kind =
            layout_shape::kindNamed(type->get_ref<const std::string&>());
        if (!kind) throw CoreFailure("the channel layout's " + where + " has a type the core does not know");
        ChannelLayoutEntry out;
        out.kind = *kind;
        // A kind with an empty key carries no text, so its entry keeps the default one.
        if (const std::string_view key = layout_shape::textKey(*kind); !key.empty())
            out.text = layoutText(entry, std::string(key), layout_shape::maxTextBytes(*kind), where);
        // Comes after the type and text were found, so a count that does not fit points to an
        // additional member.
        if (!layout_shape::memberCountFits(*kind, entry.size()))
            throw CoreFailure("the channel layout's " + where + " has a member the core does not know");
        entries.push_back(std::move(out));
    }
    return entries;
}

}  // namespace tarvex::corelib
