#pragma once
// The laid-out text of one message body, built once per (body, width, theme) and then painted
// and hit-tested without widgets, so a list delegate can draw thousands of rows from a cache:
// styled runs, boxed code blocks, mention chips, links, spoilers and block assets.

#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <algorithm>
#include <memory>
#include <optional>

#include "theme/tarvex_theme.h"
#include "theme/text_style.h"
#include "ui/chat/text/message_body_layout.h"

class QPainter;
class QTextDocument;

namespace tarvex {

struct MessageTextOptions {
    std::optional<TextStyle> baseStyle;  // the body style in textPrimary when absent
    MemberNames memberNames;
    std::optional<QString> suffix;  // e.g. " (edited)", drawn small and muted
    StickerTiling tiling;
    double textScale = 1;
};

// A span of the laid-out text in document positions; `start` may lie after `end` while a drag
// runs backwards.
struct TextRange {
    int start = 0;
    int end = 0;
    int from() const { return std::min(start, end); }
    int to() const { return std::max(start, end); }
    bool empty() const { return start == end; }
    bool operator==(const TextRange&) const = default;
};

struct MessageTextHit {
    enum class Kind { none, link, spoiler, mention };
    Kind kind = Kind::none;
    QString text;  // the link, or the mentioned name
    int spoilerIndex = -1;
    bool operator==(const MessageTextHit&) const = default;
};

class MessageTextLayout {
  public:
    MessageTextLayout(const QString& text, const MessageTextOptions& options, const TarvexTheme& theme,
                      double width);
    ~MessageTextLayout();
    MessageTextLayout(const MessageTextLayout&) = delete;
    MessageTextLayout& operator=(const MessageTextLayout&) = delete;

    const QList<BodySegment>& segments() const { return _segments; }
    double width() const { return _width; }
    // The laid-out size; the width is what the content uses, at most the given width.
    QSizeF size() const;
    // Paints the text, with `selection` (when given) on the selection colour.
    void paint(QPainter& painter, const QPointF& origin, std::optional<TextRange> selection = {}) const;
    // `point` relative to the layout's top-left.
    MessageTextHit hitAt(const QPointF& point) const;

    // Selecting: the position nearest `point` (before the text for a point above it, after it for
    // one below), the word around a position, the whole text, and what a span copies (the text as
    // shown, lines joined by line breaks, block assets left out).
    int positionAt(const QPointF& point) const;
    TextRange wordAt(int position) const;
    TextRange all() const;
    QString textIn(TextRange range) const;

    int spoilerCount() const { return static_cast<int>(_spoilers.size()); }
    bool isSpoilerRevealed(int index) const;
    void setSpoilerRevealed(int index, bool revealed);
    // The boxes of block assets (placeholders until their bytes are drawn), top to bottom.
    QList<QRectF> assetRects() const;
    QList<QRectF> codeBoxRects() const;
    QString plainText() const;

  private:
    struct Range {
        int start = 0;
        int end = 0;
    };
    void build(const MessageTextOptions& options);
    void applySpoilerFormat(int index);

    QString _text;
    TarvexTheme _theme;
    double _width;
    QList<BodySegment> _segments;
    std::unique_ptr<QTextDocument> _doc;
    QList<Range> _spoilers;
    QSet<int> _revealed;
};

// Opens a link of message text in the user's external application; false when the text is not
// an absolute URI (then nothing happens).
bool openMessageLink(const QString& link);

}  // namespace tarvex
