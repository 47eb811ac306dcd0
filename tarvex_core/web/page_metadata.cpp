/*
 * Reads the title, description, site name, image, video and card kind that an HTML page states
 * about itself. parsePageMetadata chooses an encoding, lets libxml2 build a tree and has collect
 * walk it once into a map of meta tags plus the title text. Each field is then picked from that
 * map by a list of keys in order of preference and passed through cleanText, which bounds its
 * length and leaves well-formed text on one line. Missing or unusable values end up empty or
 * absent instead of raising an error.
 */
#include "web/page_metadata.h"

#include <libxml/HTMLparser.h>
#include <libxml/encoding.h>
#include <libxml/parser.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "core_failure.h"

namespace tarvex::corelib {

namespace {

// These limits go to cleanText, which counts UTF-8 characters, so a title of 300 characters can
// take up to 1200 bytes.
constexpr std::size_t kTitleCharacters = 300;
constexpr std::size_t kDescriptionCharacters = 1000;
constexpr std::size_t kSiteNameCharacters = 100;
constexpr std::size_t kPageAddressBytes = 2048;

std::string lowerText(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Length of the UTF-8 sequence that starts at `i`, or 0 when it is not well formed.
std::size_t sequenceAt(std::string_view s, std::size_t i) {
    // The top bits of the first byte give the length: 0xC3 shifted right by 5 is 6, so two bytes.
    // A continuation byte such as 0xA9 matches no case and gives 0.
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    // Has to come before the loop, which would otherwise read past the end when the text stops
    // inside a character.
    if (n == 0 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return 0;
    return n;
}

bool validUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = sequenceAt(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// The encoding handed to the parser: the header's when the parser knows it; none when the page
// declares its own in a meta tag (the parser reads it there); else a guess from the bytes.
const char* encodingFor(std::span<const std::uint8_t> html, const std::string& charset) {
    if (!charset.empty()) {
        // The handler is looked up only to learn whether the parser knows the name, then released.
        // The returned pointer is the caller's string, which must outlive the parse.
        if (xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(charset.c_str())) {
            xmlCharEncCloseFunc(handler);
            return charset.c_str();
        }
    }
    const std::string_view text(reinterpret_cast<const char*>(html.data()), html.size());
    // Only the first 4096 bytes are searched, in lower case, so that `CHARSET=` in a tag is found
    // too.
    const std::string head = lowerText(std::string(text.substr(0, 4096)));
    if (head.find("charset") != std::string::npos) return nullptr;
    // ISO-8859-1 gives every byte a character, so it can take whatever is not valid UTF-8.
    return validUtf8(text) ? "UTF-8" : "ISO-8859-1";
}

// An absent attribute and an empty one both give an empty string. The value is libxml2's
// allocation and is freed after the copy.
std::string attribute(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (value == nullptr) return {};
    std::string out(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return out;
}

std::string textOf(xmlNode* node) {
    xmlChar* value = xmlNodeGetContent(node);
    if (value == nullptr) return {};
    std::string out(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return out;
}

// The type is tested first because text and comment nodes stand among the elements in the same
// sibling lists.
bool named(xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && node->name != nullptr &&
           xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

struct Collected {
    std::map<std::string, std::string> meta;  // first value of each property or name, lower-case key
    std::string title;
};

// Deeper than any real page's head; bounds the recursion on a hostile one.
constexpr int kMaxDepth = 256;

// Siblings are taken by the loop and only children by recursion, so a long flat page uses no extra
// stack. Nodes nested deeper than kMaxDepth are left out without an error.
void collect(xmlNode* node, Collected& out, int depth) {
    if (depth > kMaxDepth) return;
    for (; node != nullptr; node = node->next) {
        if (named(node, "meta")) {
            std::string key = attribute(node, "property");
            if (key.empty()) key = attribute(node, "name");
            // try_emplace keeps the first value: of two og:image tags the earlier one counts.
            if (!key.empty()) out.meta.try_emplace(lowerText(key), attribute(node, "content"));
        } else if (named(node, "title") && out.title.empty()) {
            out.title = textOf(node);
        }
        // An <svg> keeps a <title> of its own.
        if (node->children != nullptr && !named(node, "svg")) collect(node->children, out, depth + 1);
    }
}

// The order of the keys is their precedence. A value that is blank after cleaning falls through to
// the next key, so og:title " " with twitter:title "News" gives "News". The result is the raw
// value; callers clean it to their own limit.
std::string first(const Collected& page, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const auto it = page.meta.find(key);
        if (it != page.meta.end() && !cleanText(it->second, kPageAddressBytes).empty()) return it->second;
    }
    return {};
}

std::optional<std::uint32_t> number(const std::string& text) {
    std::uint32_t value = 0;
    const auto trimmed = cleanText(text, 16);
    // The whole text has to be a number: "640" gives 640, while "640px" stops at the p and gives
    // nothing. Zero and values beyond 32 bits count as absent too.
    const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    if (error != std::errc() || end != trimmed.data() + trimmed.size() || value == 0) return std::nullopt;
    return value;
}

std::string address(const std::string& text) {
    std::string out = cleanText(text, kPageAddressBytes);
    // cleanText has already trimmed the ends and turned inner white space into single spaces, so
    // one space test rejects a value that is not a single address.
    return out.find(' ') == std::string::npos ? out : std::string();
}

}  // namespace

// White space is only remembered and written when a further character follows, so the result
// neither starts nor ends with a space: "  A \n B " becomes "A B", three characters. Bytes that
// are not well-formed UTF-8 are skipped one at a time, and characters are never cut in half.
std::string cleanText(const std::string& text, std::size_t maxCharacters) {
    std::string out;
    out.reserve(std::min(text.size(), maxCharacters * 4));
    std::size_t characters = 0;
    bool pendingSpace = false;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = sequenceAt(text, i);
        if (n == 0) {  // not UTF-8: dropped
            ++i;
            continue;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        // The no-break space is the bytes C2 A0 and is treated as a space; C2 80 to C2 9F are
        // control characters and are dropped.
        const bool nbsp = n == 2 && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) == 0xa0;
        const bool c1Control = n == 2 && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0;
        if (n == 1 && (c <= 0x20 || c == 0x7f)) {
            // Other control characters vanish without leaving a space: "a", byte 1, "b" becomes
            // "ab". A space already pending stays pending.
            pendingSpace = pendingSpace || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
        } else if (nbsp) {
            pendingSpace = true;
        } else if (!c1Control) {
            if (pendingSpace && !out.empty()) {
                // A space needs room for the character after it. With a limit of 2, "A B" ends as
                // "A" and not as "A" with a space.
                if (characters + 1 >= maxCharacters) break;
                out += ' ';
                ++characters;
            }
            pendingSpace = false;
            if (characters >= maxCharacters) break;
            out.append(text, i, n);
            ++characters;
        }
        i += n;
    }
    return out;
}

PageMetadata parsePageMetadata(std::span<const std::uint8_t> html, const std::string& charset) {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    if (html.empty()) return {};
    // RECOVER still yields a tree from broken markup, and NONET keeps the parser from loading
    // anything over the network.
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        htmlReadMemory(reinterpret_cast<const char*>(html.data()), static_cast<int>(html.size()), nullptr,
                       encodingFor(html, charset), options),
        &xmlFreeDoc);
    if (!doc) return {};

    Collected page;
    // A document without a root element passes null, which collect takes as an empty list.
    collect(xmlDocGetRootElement(doc.get()), page, 0);

    PageMetadata out;
    out.title = cleanText(first(page, {"og:title", "twitter:title"}), kTitleCharacters);
    // The page's own title element is used only when neither meta title has usable text.
    if (out.title.empty()) out.title = cleanText(page.title, kTitleCharacters);
    out.description = cleanText(first(page, {"og:description", "description", "twitter:description"}),
                                kDescriptionCharacters);
    out.siteName = cleanText(first(page, {"og:site_name"}), kSiteNameCharacters);
    out.imageUrl = address(first(
        page, {"og:image:secure_url", "og:image", "og:image:url", "twitter:image", "twitter:image:src"}));
    out.videoUrl = address(first(page, {"og:video:secure_url", "og:video", "og:video:url"}));
    // The sizes describe the video, so they stay absent when there is no usable video address.
    if (!out.videoUrl.empty()) {
        out.videoWidth = number(first(page, {"og:video:width"}));
        out.videoHeight = number(first(page, {"og:video:height"}));
    }
    // Lower case because fetchLinkPreview compares it with exact names such as
    // "summary_large_image".
    out.cardKind = lowerText(cleanText(first(page, {"twitter:card"}), 40));
    return out;
}

}  // namespace tarvex::corelib
