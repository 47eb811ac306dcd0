#include "json_depth.h"

namespace tarvex::corelib {

bool jsonDepthWithin(std::string_view text, std::size_t maxDepth) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;  // the escaped character cannot end the string
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > maxDepth) return false;
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return true;
}

std::size_t parsedJsonBytes(std::string_view text) {
    // What the parser allocates, with 16 bytes of the allocator's own per allocation: a value is a
    // 16-byte slot (in its parent's vector, kept at up to twice the elements, or in a map node of
    // 48 bytes more); an object or array a map or vector header; a text a string object and, past
    // 15 characters, its characters.
    constexpr std::size_t kSlot = 16, kOverhead = 16;
    constexpr std::size_t kObject = 48 + kOverhead, kArray = 24 + kOverhead;
    constexpr std::size_t kMember = 48 + kSlot + kOverhead, kElement = 2 * kSlot;
    constexpr std::size_t kText = 32 + kOverhead, kShortText = 15;
    std::size_t bytes = kSlot;
    std::uint64_t inArray = 0;  // one bit per level: whether that level is an array
    std::size_t depth = 0;
    bool valueStarts = true;  // the next token begins a value (not a key, not inside a scalar)
    const auto element = [&] {
        if (depth > 0 && depth <= 64 && (inArray >> (depth - 1) & 1)) bytes += kElement;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '"': {
                const auto start = i;
                for (++i; i < text.size() && text[i] != '"'; ++i)
                    if (text[i] == '\\') ++i;
                const auto length = i - start - 1;
                bytes += kText + (length > kShortText ? length + 1 + kOverhead : 0);
                if (valueStarts) element();
                valueStarts = false;
                break;
            }
            case '{':
            case '[':
                element();
                bytes += c == '{' ? kObject : kArray;
                if (depth < 64)
                    inArray = (inArray & ~(std::uint64_t{1} << depth)) | (std::uint64_t{c == '['} << depth);
                ++depth;
                valueStarts = true;
                break;
            case '}':
            case ']':
                if (depth > 0) --depth;
                valueStarts = false;
                break;
            case ':':
                bytes += kMember;
                valueStarts = true;
                break;
            case ',':
                valueStarts = true;
                break;
            case ' ':
            case '\t':
            case '\n':
            case '\r':
                break;
            default:  // a number, true, false or null: in its slot
                if (valueStarts) element();
                valueStarts = false;
                break;
        }
    }
    return bytes;
}

nlohmann::json parseShallowJson(std::string_view text) {
    if (!jsonDepthWithin(text)) return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
}

}  // namespace tarvex::corelib
