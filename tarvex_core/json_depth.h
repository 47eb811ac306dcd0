#pragma once
// JSON from outside (peers, files) is read only when it is nested at most a few levels deep:
// walking, copying, printing or freeing a value recurses once per level, so a small text nested
// tens of thousands of levels deep would overflow the stack. The check is one pass over the text
// that counts open brackets outside strings; it recurses nowhere.

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarvex::corelib {

inline constexpr std::size_t kMaxJsonDepth = 64;

// Whether no array or object in the text is nested deeper than `maxDepth`.
bool jsonDepthWithin(std::string_view text, std::size_t maxDepth = kMaxJsonDepth);

// About how many bytes of memory the parsed value of `text` takes, without parsing it: one pass
// that counts objects, arrays, members, elements and strings at what the parser allocates for
// each (with the allocator's overhead), so a text of many small values, which takes many times its
// size once parsed, can be refused before it is.
std::size_t parsedJsonBytes(std::string_view text);

// The parsed value, or a discarded one when the text is malformed or nested too deep.
nlohmann::json parseShallowJson(std::string_view text);

template <typename Bytes>
nlohmann::json parseShallowJson(const Bytes& bytes) {
    return parseShallowJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace tarvex::corelib
