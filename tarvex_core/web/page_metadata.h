#pragma once
// What a web page says about itself for a preview card: the Open Graph and Twitter card tags,
// the description meta tag and the <title>. The page is outside input: it is parsed with a
// recovering HTML parser that loads nothing from the network and expands no external entity.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tarvex::corelib {

struct PageMetadata {
    // Texts are UTF-8 with white space collapsed and control characters removed, each bounded.
    std::string title;
    std::string description;
    std::string siteName;
    // As written on the page, possibly relative.
    std::string imageUrl;
    std::string videoUrl;
    std::optional<std::uint32_t> videoWidth;
    std::optional<std::uint32_t> videoHeight;
    // The twitter:card value in lower case ("summary_large_image", ...).
    std::string cardKind;
};

// `charset` is the one the HTTP header named (may be empty). Pages that name none, in the
// header or in a meta tag, are read as UTF-8 when they are valid UTF-8, else as Latin-1.
PageMetadata parsePageMetadata(std::span<const std::uint8_t> html, const std::string& charset);

// `text` cleaned as the metadata texts are and cut to at most `maxCharacters` characters.
std::string cleanText(const std::string& text, std::size_t maxCharacters);

}  // namespace tarvex::corelib
