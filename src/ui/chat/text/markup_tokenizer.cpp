/*
 * Splits message text into tokens in one pass from left to right. At each position matchTokenAt
 * tries the matchers; a match yields a token and the index just past it, while an unmatched
 * character joins a buffer that becomes a plain token. Bold, strikethrough and italic tokenize
 * their inner text again one level deeper, up to a depth limit; spoilers and code keep theirs raw.
 * cachedTokenize puts a process-wide, least-recently-used cache in front of this. That cache has
 * no lock, so its callers must not run at the same time.
 */
#include "markup_tokenizer.h"

#include <QHash>
#include <list>
#include <unordered_map>

#include "message_tokens.h"

namespace tarvex {

namespace {

// The matchers below read only the characters a token can span, so a body full of near-tokens
// ("[e:", "http:// ", "@") costs time in proportion to its length.

bool isLowerHex(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
}
bool isEmoteNameChar(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// Whether `literal` stands at `pos`.
bool hasAt(QStringView text, qsizetype pos, QLatin1StringView literal) {
    return pos + literal.size() <= text.size() && text.mid(pos, literal.size()) == literal;
}

// The end of `count` lower-case hex digits from `pos`, or -1.
qsizetype hexRun(QStringView text, qsizetype pos, int count) {
    // The whole run must fit before any digit is read. The returned end can equal the text's size,
    // so callers check it before they read the next character.
    if (pos + count > text.size()) return -1;
    for (int i = 0; i < count; ++i) {
        if (!isLowerHex(text[pos + i])) return -1;
    }
    return pos + count;
}

// A side of an asset token: 1 to 4 digits without a leading zero; the end, or -1.
qsizetype sideRun(QStringView text, qsizetype pos) {
    // The first digit must be 1 to 9, so "0512" fails. At most four digits are taken: for "12345"
    // the end falls before the 5, where the caller needs a ":" or "]" and gives up. The test below
    // 128 keeps out digits of other scripts, which isDigit accepts.
    if (pos >= text.size() || text[pos] < u'1' || text[pos] > u'9') return -1;
    qsizetype end = pos + 1;
    while (end < text.size() && end - pos < 4 && text[end].isDigit() && text[end].unicode() < 128) ++end;
    return end;
}

// Characters that end a link: ASCII white space and the closing marks around it.
bool endsUrl(QChar c) {
    switch (c.unicode()) {
        case ' ':
        case '\t':
        case '\n':
        case '\v':
        case '\f':
        case '\r':
        case '<':
        case '>':
        case '"':
        case '\'':
        case ')':
        case ']':
        case '}':
            return true;
        default:
            return false;
    }
}

std::optional<TokenMatch> matchUrl(const QString& text, qsizetype pos) {
    const QChar c = text[pos];
    // A cheap way out for most characters, since the schemes start with h or t.
    if (c != u'h' && c != u't') return std::nullopt;
    qsizetype body = -1;
    for (const auto scheme :
         {QLatin1StringView("https://"), QLatin1StringView("http://"), QLatin1StringView("tarvex://")}) {
        if (hasAt(text, pos, scheme)) {
            body = pos + scheme.size();
            break;
        }
    }
    if (body < 0) return std::nullopt;
    qsizetype end = body;
    while (end < text.size() && !endsUrl(text[end])) ++end;
    // A scheme with nothing after it is no link and stays plain text.
    if (end == body) return std::nullopt;
    return TokenMatch{{TokenKind::url, text.mid(pos, end - pos)}, end};
}

// "[e:name:hash]": a 2 to 24 character name of lower-case letters, digits and "_", and a
// 64-digit lower-case hex hash.
std::optional<TokenMatch> matchCustomEmote(const QString& text, qsizetype pos) {
    if (!hasAt(text, pos, QLatin1StringView("[e:"))) return std::nullopt;
    const qsizetype nameStart = pos + 3;
    qsizetype nameEnd = nameStart;
    while (nameEnd < text.size() && nameEnd - nameStart < 24 && isEmoteNameChar(text[nameEnd])) ++nameEnd;
    // The name scan stops after 24 characters, so a longer name fails here for want of its ":".
    if (nameEnd - nameStart < 2 || nameEnd >= text.size() || text[nameEnd] != u':') return std::nullopt;
    const qsizetype hashEnd = hexRun(text, nameEnd + 1, 64);
    if (hashEnd < 0 || hashEnd >= text.size() || text[hashEnd] != u']') return std::nullopt;
    // For "[e:ok:" at position 0, the name spans 3 to 5 and the hash 6 to 70, and the token ends
    // at 71, just past the "]".
    MarkupToken token{TokenKind::customEmote, text.mid(nameStart, nameEnd - nameStart)};
    token.emoteHash = text.mid(nameEnd + 1, 64);
    return TokenMatch{token, hashEnd + 1};
}

bool isHorizontalBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

// "[a:s|g:hash:width:height]" with both sides at most the largest asset side.
std::optional<TokenMatch> matchAssetToken(const QString& text, qsizetype pos) {
    if (!hasAt(text, pos, QLatin1StringView("[a:"))) return std::nullopt;
    qsizetype at = pos + 3;
    if (at + 1 >= text.size() || (text[at] != u's' && text[at] != u'g') || text[at + 1] != u':')
        return std::nullopt;
    at = hexRun(text, at + 2, 64);
    if (at < 0 || at >= text.size() || text[at] != u':') return std::nullopt;
    const qsizetype widthEnd = sideRun(text, at + 1);
    if (widthEnd < 0 || widthEnd >= text.size() || text[widthEnd] != u':') return std::nullopt;
    const qsizetype heightEnd = sideRun(text, widthEnd + 1);
    if (heightEnd < 0 || heightEnd >= text.size() || text[heightEnd] != u']') return std::nullopt;
    const qsizetype end = heightEnd + 1;
    const QString whole = text.mid(pos, end - pos);
    // The scan so far checks only the shape; parseAssetToken has the last word on the whole token.
    if (!parseAssetToken(whole)) return std::nullopt;
    // Spaces and tabs beside the token are skipped, so an indented one still starts its line. The
    // edges of the given text count as line edges, and inside nested markup that text is only the
    // inner part.
    qsizetype back = pos - 1;
    while (back >= 0 && isHorizontalBlank(text[back])) --back;
    qsizetype forward = end;
    while (forward < text.size() && isHorizontalBlank(text[forward])) ++forward;
    MarkupToken token{TokenKind::asset, whole};
    token.startsLine = back < 0 || text[back] == u'\n';
    token.endsLine = forward >= text.size() || text[forward] == u'\n';
    return TokenMatch{token, end};
}

std::optional<QString> longestMentionName(QStringView rest, const QStringList& names) {
    std::optional<QString> best;
    for (const auto& name : names) {
        // With the names "Ann" and "Ann Lee", the text "@Ann Lee" gives the longer one. An empty
        // name is skipped because it would match after every "@".
        if (!name.isEmpty() && rest.startsWith(name) && (!best || name.size() > best->size())) best = name;
    }
    return best;
}

std::optional<TokenMatch> matchMention(const QString& text, qsizetype pos, const MemberNames& names) {
    if (text[pos] != u'@') return std::nullopt;
    // A view, not a copy: a body of many "@" would copy its rest once per sign.
    const QStringView rest = QStringView(text).mid(pos + 1);
    QString name;
    // Tested before the names, so it works without a member list and wins over a member whose name
    // begins the same way.
    if (rest.startsWith(QLatin1String("everyone"))) {
        name = QStringLiteral("everyone");
    } else {
        if (!names) return std::nullopt;
        const auto found = longestMentionName(rest, *names);
        if (!found) return std::nullopt;
        name = *found;
    }
    return TokenMatch{{TokenKind::mention, name}, pos + 1 + name.size()};
}

std::optional<TokenMatch> matchDoubleMarker(const QString& text, qsizetype pos, int depth,
                                            QLatin1String marker, TokenKind kind) {
    if (pos + 2 > text.size() || QStringView(text).mid(pos, 2) != marker) return std::nullopt;
    // The nearest closing marker ends the token: in "**a**" it is found at 3, the inner text is
    // "a" and the token ends at 5.
    const qsizetype close = text.indexOf(marker, pos + 2);
    if (close < 0) return std::nullopt;
    const QString inner = text.mid(pos + 2, close - pos - 2);
    MarkupToken token{kind, inner};
    // Passing depth + 1 is what lets tokenizeMarkup end the recursion.
    token.children = tokenizeMarkup(inner, depth + 1);
    return TokenMatch{token, close + 2};
}

std::optional<TokenMatch> matchSpoiler(const QString& text, qsizetype pos) {
    if (pos + 2 > text.size() || text[pos] != u'|' || text[pos + 1] != u'|') return std::nullopt;
    const qsizetype close = text.indexOf(QLatin1String("||"), pos + 2);
    if (close < 0) return std::nullopt;
    return TokenMatch{{TokenKind::spoiler, text.mid(pos + 2, close - pos - 2)}, close + 2};
}

std::optional<TokenMatch> matchInlineCode(const QString& text, qsizetype pos) {
    if (text[pos] != u'`') return std::nullopt;
    const qsizetype close = text.indexOf(u'`', pos + 1);
    if (close < 0) return std::nullopt;
    return TokenMatch{{TokenKind::code, text.mid(pos + 1, close - pos - 1)}, close + 1};
}

TokenMatch italicOf(const QString& text, qsizetype pos, qsizetype close, int depth) {
    const QString inner = text.mid(pos + 1, close - pos - 1);
    MarkupToken token{TokenKind::italic, inner};
    token.children = tokenizeMarkup(inner, depth + 1);
    return TokenMatch{token, close + 1};
}

std::optional<TokenMatch> matchStarItalic(const QString& text, qsizetype pos, int depth) {
    if (text[pos] != u'*') return std::nullopt;
    if (pos + 1 < text.size() && text[pos + 1] == u'*') return std::nullopt;
    const qsizetype close = findClosing(text, u'*', pos + 1);
    if (close < 0) return std::nullopt;
    return italicOf(text, pos, close, depth);
}

std::optional<TokenMatch> matchUnderscoreItalic(const QString& text, qsizetype pos, int depth) {
    if (text[pos] != u'_') return std::nullopt;
    if (pos + 1 < text.size() && text[pos + 1] == u'_') return std::nullopt;
    // An underscore opens only at the start of the text or after a space, and closes only before a
    // space or at the end, so "snake_case_name" stays plain. A line break doesn't count as a space
    // here.
    if (pos > 0 && text[pos - 1] != u' ') return std::nullopt;
    const qsizetype close = findClosing(text, u'_', pos + 1);
    if (close < 0) return std::nullopt;
    // No later mark is sought: "_a_b_" fails at its second underscore because "b" follows it.
    if (close + 1 < text.size() && text[close + 1] != u' ') return std::nullopt;
    return italicOf(text, pos, close, depth);
}

// The least recently used entry is at the front. Entries keep their text and names, so that two
// inputs whose keys collide never hand out each other's tokens.
struct CacheEntry {
    std::uint64_t key;
    QString text;
    MemberNames names;
    SharedTokenList tokens;
};
// The list owns the entries and the index points into it by key, so both must change together.
// List iterators survive a move within the list, so reordering needs no change to the index.
struct TokenCache {
    std::list<CacheEntry> order;
    std::unordered_map<std::uint64_t, decltype(order)::iterator> index;
};

TokenCache& tokenCache() {
    static TokenCache cache;
    return cache;
}

std::uint64_t textHash(const QString& text) {
    return static_cast<std::uint64_t>(qHash(text, 0x7a17));
}

}  // namespace

qsizetype findClosing(const QString& text, QChar marker, qsizetype start) {
    if (start >= text.size()) return -1;
    const qsizetype found = text.indexOf(marker, start);
    // A marker right at the start would enclose nothing, so it counts as no closing at all.
    if (found < 0 || found == start) return -1;
    return found;
}

// The position must lie inside the text, since several matchers read that character unchecked.
// Each matcher demands its own opening, and the single "*" and "_" reject a doubled mark, so at
// most one can match at a position.
std::optional<TokenMatch> matchTokenAt(const QString& text, qsizetype pos, int depth,
                                       const MemberNames& names) {
    if (auto m = matchUrl(text, pos)) return m;
    if (auto m = matchCustomEmote(text, pos)) return m;
    if (auto m = matchAssetToken(text, pos)) return m;
    if (auto m = matchMention(text, pos, names)) return m;
    if (auto m = matchDoubleMarker(text, pos, depth, QLatin1String("**"), TokenKind::bold)) return m;
    if (auto m = matchDoubleMarker(text, pos, depth, QLatin1String("~~"), TokenKind::strikethrough)) return m;
    if (auto m = matchSpoiler(text, pos)) return m;
    if (auto m = matchInlineCode(text, pos)) return m;
    if (auto m = matchStarItalic(text, pos, depth)) return m;
    return matchUnderscoreItalic(text, pos, depth);
}

TokenList tokenizeMarkup(const QString& text, int depth, const MemberNames& memberNames) {
    // Text nested too deeply becomes one plain token with its markers left in.
    if (depth > kMaxMarkupDepth) return {MarkupToken{TokenKind::plain, text}};
    TokenList out;
    QString buffer;
    qsizetype pos = 0;
    while (pos < text.size()) {
        auto match = matchTokenAt(text, pos, depth, memberNames);
        if (!match) {
            buffer += text[pos];
            ++pos;
            continue;
        }
        if (!buffer.isEmpty()) {
            out.append({TokenKind::plain, buffer});
            buffer.clear();
        }
        out.append(std::move(match->token));
        // Scanning resumes past the whole token, so marks inside a link or code don't start tokens
        // of their own.
        pos = match->end;
    }
    if (!buffer.isEmpty()) out.append({TokenKind::plain, buffer});
    return out;
}

std::uint64_t tokenCacheKey(const QString& text, const MemberNames& memberNames) {
    const std::uint64_t t = textHash(text);
    // A missing and an empty list share this key; the names comparison in cachedTokenize tells
    // them apart.
    if (!memberNames || memberNames->isEmpty()) return t;
    std::uint64_t key = static_cast<std::uint64_t>(memberNames->size());
    // XOR makes the result independent of the names' order. Lists that differ only in order
    // therefore share a key, which costs a rebuild but doesn't mix up tokens.
    for (const auto& name : *memberNames) key ^= textHash(name);
    return (key * 0x9E3779B9ull) ^ t;
}

SharedTokenList cachedTokenize(const QString& text, const MemberNames& memberNames) {
    auto& cache = tokenCache();
    const auto key = tokenCacheKey(text, memberNames);
    if (const auto it = cache.index.find(key); it != cache.index.end()) {
        // Moving the entry to the back marks it as just used. The iterator stays valid through the
        // splice, so the lines below can go on using it.
        cache.order.splice(cache.order.end(), cache.order, it->second);
        const auto& entry = *it->second;
        if (entry.text == text && entry.names == memberNames) return entry.tokens;
        // Another input holds this key. Its entry is removed from both containers before the new
        // one is added below, so the list never has two entries for one key.
        cache.order.erase(it->second);
        cache.index.erase(it);
    }
    auto tokens = std::make_shared<const TokenList>(tokenizeMarkup(text, 0, memberNames));
    cache.order.push_back({key, text, memberNames, tokens});
    cache.index[key] = std::prev(cache.order.end());
    // One entry was added, so dropping one is enough. The front's key must be read before
    // pop_front destroys it. Callers still holding evicted tokens keep them alive through their
    // shared pointer.
    if (static_cast<int>(cache.order.size()) > kTokenCacheCapacity) {
        cache.index.erase(cache.order.front().key);
        cache.order.pop_front();
    }
    return tokens;
}

int tokenCacheSize() {
    return static_cast<int>(tokenCache().order.size());
}

}  // namespace tarvex
