#pragma once
// The name a friend request carries, so the person asked sees who asks before any profile is
// shared. The name is the sender's claim: it is cut to a display length and stripped of control
// characters, and it never replaces a profile the receiver already keeps.

#include <optional>
#include <string>
#include <vector>

#include "payload_texts.h"

namespace tarvex::corelib::node {

inline constexpr std::size_t kMaxRequestNameBytes = 64;

// Trimmed, without control characters, at most `kMaxRequestNameBytes` bytes cut on a character
// boundary; absent when nothing is left.
inline std::optional<std::string> cleanRequestName(const std::string& raw) {
    std::string out;
    for (unsigned char c : raw)
        if (c >= 0x20 && c != 0x7f) out.push_back(char(c));
    const auto first = out.find_first_not_of(' ');
    if (first == std::string::npos) return std::nullopt;
    out = out.substr(first, out.find_last_not_of(' ') - first + 1);
    if (out.size() > kMaxRequestNameBytes) {
        std::size_t cut = kMaxRequestNameBytes;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    return out;
}

inline std::vector<std::uint8_t> requestNameBody(const std::string& name) {
    if (name.empty()) return {};
    return textsBody({name});
}

// An empty body (a sender without a profile) or one that is not a single text gives none.
inline std::optional<std::string> requestedName(const std::vector<std::uint8_t>& body) {
    if (body.empty()) return std::nullopt;
    const auto texts = textsOf(body, 1);
    if (!texts) return std::nullopt;
    return cleanRequestName((*texts)[0]);
}

}  // namespace tarvex::corelib::node
