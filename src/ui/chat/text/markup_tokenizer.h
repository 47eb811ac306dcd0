#pragma once
// The inline markup of message bodies: bold "**", italic "*" or "_", strikethrough "~~", spoiler
// "||", inline code between backticks, links, "@" mentions, custom emotes and asset tokens. The
// rules here are the whole grammar; whatever they do not match stays plain text. Fenced code
// blocks are cut out by the message text view before tokenizing.
//
// Tokenizing runs on the UI thread only; results are shared through a small LRU cache because
// message lists rebuild often.

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>

namespace tarvex {

enum class TokenKind { plain, bold, italic, strikethrough, code, spoiler, url, mention, customEmote, asset };

struct MarkupToken;
using TokenList = QList<MarkupToken>;
using SharedTokenList = std::shared_ptr<const TokenList>;

struct MarkupToken {
    TokenKind kind = TokenKind::plain;
    QString text;
    std::optional<TokenList> children;  // bold, italic and strikethrough only
    QString emoteHash;                  // custom emotes only
    bool startsLine = true;             // meaningful for assets; true for every other kind
    bool endsLine = true;
    bool operator==(const MarkupToken&) const = default;
};

struct TokenMatch {
    MarkupToken token;
    qsizetype end = 0;
};

inline constexpr int kMaxMarkupDepth = 10;
inline constexpr int kTokenCacheCapacity = 200;

// Member display names that "@" mentions may name, in the set's order (earlier wins a tie).
using MemberNames = std::optional<QStringList>;

TokenList tokenizeMarkup(const QString& text, int depth = 0, const MemberNames& memberNames = std::nullopt);
// `tokenizeMarkup` at depth 0 through the process-wide cache.
SharedTokenList cachedTokenize(const QString& text, const MemberNames& memberNames = std::nullopt);
std::uint64_t tokenCacheKey(const QString& text, const MemberNames& memberNames = std::nullopt);
// Entries in the cache now (tests and diagnostics).
int tokenCacheSize();

std::optional<TokenMatch> matchTokenAt(const QString& text, qsizetype pos, int depth,
                                       const MemberNames& names);
// The first `marker` at or after `start`; -1 when none, when `start` is at or past the end, or
// when that first occurrence is at `start` itself.
qsizetype findClosing(const QString& text, QChar marker, qsizetype start);

}  // namespace tarvex
