#pragma once
// Reading and writing the JSON bodies of messaging payloads. Every reader throws CoreFailure
// with a text naming what is wrong, which the router logs before dropping the payload.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tarvex/wire/records.h"

namespace tarvex::corelib {

struct PeerPayload;

namespace messaging::payload {

using Json = nlohmann::json;

// UTF-8 text; invalid sequences in stored texts are replaced rather than refused.
std::vector<std::uint8_t> bytesOf(const Json& j);
// The body as a JSON object of at most `maxBytes`.
Json parse(const PeerPayload& payload, std::size_t maxBytes);

std::string textField(const Json& j, const char* name);
std::optional<std::string> optionalTextField(const Json& j, const char* name);
std::int64_t timeField(const Json& j, const char* name);
std::optional<std::int64_t> optionalTimeField(const Json& j, const char* name);

// A link preview as the store's JSON form, under "preview".
void putPreview(Json& j, const std::optional<wire::LinkPreviewRef>& preview);
std::optional<wire::LinkPreviewRef> previewField(const Json& j);

}  // namespace messaging::payload
}  // namespace tarvex::corelib
