/*
 * Turns JSON into payload bytes and takes it back out with checks on size, shape and field types.
 * A received body goes through parse first, and the field readers then work on the object it
 * returns. A failed check in require throws CoreFailure, so a caller never gets a half-read value.
 */
#include "messaging/payload_json.h"

#include "core_failure.h"
#include "json_depth.h"
#include "store/message_store.h"
#include "transport/peer_transport.h"

namespace tarvex::corelib::messaging::payload {

namespace {

void require(bool ok, const std::string& what) {
    if (!ok) throw CoreFailure(what);
}

}  // namespace

std::vector<std::uint8_t> bytesOf(const Json& j) {
    const auto text = j.dump(-1, ' ', false, Json::error_handler_t::replace);
    return {text.begin(), text.end()};
}

Json parse(const PeerPayload& payload, std::size_t maxBytes) {
    // Checked before parsing, so an oversized body costs no parse; exactly maxBytes still passes.
    require(payload.body.size() <= maxBytes, "the payload is too large");
    auto j = parseShallowJson(payload.body);
    require(j.is_object(), "the payload is not a JSON object");
    return j;
}

std::string textField(const Json& j, const char* name) {
    const auto it = j.find(name);
    // A null or a number counts as lacking here, while an empty string passes.
    require(it != j.end() && it->is_string(), std::string("the payload lacks the text field ") + name);
    return it->get<std::string>();
}

std::optional<std::string> optionalTextField(const Json& j, const char* name) {
    const auto it = j.find(name);
    if (it == j.end() || it->is_null()) return std::nullopt;
    require(it->is_string(), std::string("the payload has a malformed field ") + name);
    return it->get<std::string>();
}

std::int64_t timeField(const Json& j, const char* name) {
    // A wrong type already throws there as malformed, so only absent or null reaches the check
    // below.
    const auto time = optionalTimeField(j, name);
    require(time.has_value(), std::string("the payload lacks the time field ") + name);
    return *time;
}

std::optional<std::int64_t> optionalTimeField(const Json& j, const char* name) {
    const auto it = j.find(name);
    if (it == j.end() || it->is_null()) return std::nullopt;
    // 5 passes but 5.0 and "5" do not; the sign is not checked.
    require(it->is_number_integer(), std::string("the payload has a malformed field ") + name);
    return it->get<std::int64_t>();
}

void putPreview(Json& j, const std::optional<wire::LinkPreviewRef>& preview) {
    // Parsed again so the preview nests as JSON, not as a quoted string; without one the key stays
    // out, which previewField reads as nullopt.
    if (auto text = linkPreviewToJson(preview)) j["preview"] = Json::parse(*text);
}

std::optional<wire::LinkPreviewRef> previewField(const Json& j) {
    const auto it = j.find("preview");
    if (it == j.end() || it->is_null()) return std::nullopt;
    return linkPreviewFromJson(it->dump());
}

}  // namespace tarvex::corelib::messaging::payload
