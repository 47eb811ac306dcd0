/*
 * Turns a message body into a QTextDocument once, then answers painting, hit-testing, selecting
 * and copying from that document. The constructor calls build, which has layoutMessageBody split
 * the text into segments and writes them through one cursor, storing in the character formats what
 * a click or a drawn object needs later. hitAt and assetRects read those properties back, so
 * writer and reader must agree on them. After build the text and its positions no longer change;
 * revealing a spoiler only swaps colours over a recorded span.
 */
#include "message_text_layout.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextObjectInterface>
#include <QUrl>

#include "theme/emoji_text.h"
#include "theme/tarvex_typography.h"
#include "ui/chat/text/tarvex_link.h"
#include "ui/components/kit_icon.h"
#include "asset_placeholder_object.h"

namespace tarvex {

namespace {

constexpr double kCodeBoxPadding = 8;
constexpr double kCodeBoxMargin = 4;

// QTextCursor::insertText starts a new block at a newline, which would split one paragraph or code
// box into several blocks. textIn turns the separator back into a line break when text is copied.
QString inlineText(QString text) {
    // Line breaks inside a paragraph stay in its block.
    text.replace(u'\n', QChar::LineSeparator);
    return text;
}

// At scale 1 the font is left as it is. Otherwise the pixel size is rounded to a whole number, 14
// px at 1.25 giving 17.5 and so 18, and is kept at 1 or more, since Qt accepts only positive pixel
// sizes.
QFont scaledFont(const TextStyle& style, double scale) {
    QFont f = style.font();
    if (scale != 1) f.setPixelSize(std::max(1, int(std::lround(f.pixelSize() * scale))));
    return f;
}

}  // namespace

MessageTextLayout::MessageTextLayout(const QString& text, const MessageTextOptions& options,
                                     const TarvexTheme& theme, double width)
    : _text(text), _theme(theme), _width(std::max(1.0, width)), _doc(std::make_unique<QTextDocument>()) {
    build(options);
}

// Defined here because the header only forward-declares QTextDocument, and unique_ptr needs the
// complete type to delete it.
MessageTextLayout::~MessageTextLayout() = default;

void MessageTextLayout::build(const MessageTextOptions& options) {
    const TextStyle style =
        options.baseStyle.value_or(TarvexTypography::body().withColor(_theme.textPrimary));
    const double scale = options.textScale;
    _segments = layoutMessageBody(_text, options.memberNames, options.suffix, options.tiling);

    _doc->setUndoRedoEnabled(false);
    _doc->setDocumentMargin(0);
    _doc->setDefaultFont(scaledFont(style, scale));
    // The document layout asks this handler for the size and drawing of characters whose object
    // type is kAssetObjectType, so it is registered before the first of them is inserted.
    _doc->documentLayout()->registerHandler(kAssetObjectType, new AssetPlaceholderObject(_theme, _doc.get()));

    QTextCharFormat base;
    base.setFont(scaledFont(style, scale));
    base.setForeground(style.color);
    QTextBlockFormat paragraphFormat;
    // Leading as a fixed distance, so a line holding a block asset is not stretched by the factor.
    paragraphFormat.setLineHeight((style.lineHeight - 1) * scaledFont(style, scale).pixelSize(),
                                  QTextBlockFormat::LineDistanceHeight);

    const TextStyle mono = TarvexTypography::mono().withSize(kCodeFontSize).withColor(_theme.textPrimary);
    QTextCharFormat monoFormat;
    monoFormat.setFont(scaledFont(mono, scale));
    monoFormat.setForeground(_theme.textPrimary);

    QTextCursor cursor(_doc.get());
    bool firstBlock = true;
    // A new document already holds one empty block. The first segment formats that block;
    // inserting another would leave an empty line on top.
    const auto startBlock = [&](const QTextBlockFormat& format) {
        if (firstBlock)
            cursor.setBlockFormat(format);
        else
            cursor.insertBlock(format);
        firstBlock = false;
    };

    // An asset is one object replacement character, so it takes a single document position. Its
    // size, gaps and hash travel as properties of the format, from which assetRects works out the
    // box again.
    const auto insertAsset = [&](const InlinePiece& piece) {
        const QSizeF box = assetChatBox(piece.asset.kind, piece.asset.w, piece.asset.h);
        QTextCharFormat f;
        f.setObjectType(kAssetObjectType);
        f.setProperty(kPropAssetKind, piece.asset.kind);
        f.setProperty(kPropText, piece.asset.hash);
        f.setProperty(kPropAssetW, box.width());
        f.setProperty(kPropAssetH, box.height());
        f.setProperty(kPropGapAbove, assetGapAbove(piece));
        f.setProperty(kPropGapBelow, assetGapBelow(piece));
        f.setProperty(kPropJoinsAbove, piece.joinsAbove);
        f.setProperty(kPropJoinsBelow, piece.joinsBelow);
        cursor.insertText(QString(QChar::ObjectReplacementCharacter), f);
    };

    // Each emoji of a text from the colour emoji font; the rest as `format` says.
    const auto insertText = [&](const QString& text, const QTextCharFormat& format) {
        // `at` is the end of what has been inserted so far. For "hi ", an emoji of two UTF-16
        // units and "!", the run starts at 3, so "hi " goes in first, then the emoji, and the text
        // from 5 on as the rest.
        qsizetype at = 0;
        for (const EmojiRun& run : emojiRuns(text)) {
            if (run.start > at) cursor.insertText(text.mid(at, run.start - at), format);
            QTextCharFormat emoji = format;
            emoji.setFontFamilies(emojiFamiliesBefore(format.font().families()));
            cursor.insertText(text.mid(run.start, run.length), emoji);
            at = run.start + run.length;
        }
        if (at < text.size()) cursor.insertText(text.mid(at), format);
    };

    // Inline styles are set before the kind is looked at. Suffix and code pieces use formats of
    // their own and so ignore them, and a mention sets its weight to 600 even inside bold text.
    const auto insertPiece = [&](const InlinePiece& piece) {
        QTextCharFormat f = base;
        if (piece.style.bold) f.setFontWeight(700);
        if (piece.style.italic) f.setFontItalic(true);
        if (piece.style.strikethrough) f.setFontStrikeOut(true);
        switch (piece.kind) {
            case InlinePiece::Kind::text:
                insertText(inlineText(piece.text), f);
                return;
            case InlinePiece::Kind::suffix: {
                QTextCharFormat s;
                s.setFont(scaledFont(TarvexTypography::caption().withSize(10), scale));
                s.setForeground(_theme.textMuted);
                cursor.insertText(inlineText(piece.text), s);
                return;
            }
            case InlinePiece::Kind::code: {
                QTextCharFormat c = monoFormat;
                c.setBackground(_theme.background);
                cursor.insertText(inlineText(piece.text), c);
                return;
            }
            case InlinePiece::Kind::spoiler: {
                // The characters are in the document from the start, drawn transparent on a filled
                // background, so revealing them moves nothing. The recorded positions stay valid
                // because later pieces are inserted only behind them.
                const int start = cursor.position();
                f.setProperty(kPropKind, int(MessageTextHit::Kind::spoiler));
                // Taken before the append below, so it is the index this span gets in _spoilers: 0
                // for the first, 1 for the second.
                f.setProperty(kPropSpoiler, static_cast<int>(_spoilers.size()));
                f.setForeground(Qt::transparent);
                f.setBackground(_theme.textSecondary);
                cursor.insertText(inlineText(piece.text), f);
                _spoilers.append({start, cursor.position()});
                return;
            }
            case InlinePiece::Kind::url:
                f.setForeground(_theme.accentText);
                f.setFontUnderline(true);
                f.setUnderlineColor(_theme.accentText);
                f.setAnchor(true);
                f.setAnchorHref(piece.text);
                f.setProperty(kPropKind, int(MessageTextHit::Kind::link));
                f.setProperty(kPropText, piece.text);
                cursor.insertText(inlineText(piece.text), f);
                return;
            case InlinePiece::Kind::mention:
                f.setForeground(_theme.accentText);
                f.setFontWeight(600);
                f.setBackground(withAlpha(_theme.accent, 0.15));
                f.setProperty(kPropKind, int(MessageTextHit::Kind::mention));
                f.setProperty(kPropText, piece.text);
                insertText(QStringLiteral("@") + piece.text, f);
                return;
            case InlinePiece::Kind::emote: {
                // A square of about the line's height; the picture is drawn when it is at hand.
                const double side = std::round(scaledFont(style, scale).pixelSize() * 1.375);
                QTextCharFormat e = f;
                e.setObjectType(kAssetObjectType);
                // assetRects passes over this kind, so emotes are not reported among the block
                // assets.
                e.setProperty(kPropAssetKind, QStringLiteral("e"));
                e.setProperty(kPropText, piece.emoteHash);
                e.setProperty(kPropEmoteName, piece.text);
                e.setProperty(kPropAssetW, side);
                e.setProperty(kPropAssetH, side);
                e.setProperty(kPropGapAbove, 0.0);
                e.setProperty(kPropGapBelow, 0.0);
                e.setVerticalAlignment(QTextCharFormat::AlignMiddle);
                cursor.insertText(QString(QChar::ObjectReplacementCharacter), e);
                return;
            }
            case InlinePiece::Kind::asset:
                insertAsset(piece);
                return;
        }
    };

    for (const BodySegment& segment : _segments) {
        switch (segment.kind) {
            case BodySegment::Kind::paragraph:
                startBlock(paragraphFormat);
                for (const InlinePiece& piece : segment.pieces) insertPiece(piece);
                break;
            case BodySegment::Kind::loneAsset:
                startBlock(QTextBlockFormat());
                insertAsset(segment.asset);
                break;
            case BodySegment::Kind::codeBlock: {
                // With the flag cleared, a paragraph after the box opens a block of its own
                // instead of reformatting the one the cursor is in.
                if (firstBlock) firstBlock = false;
                QTextFrameFormat frame;
                frame.setBorder(1);
                frame.setBorderBrush(_theme.border);
                frame.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
                frame.setBackground(_theme.background);
                frame.setPadding(kCodeBoxPadding);
                frame.setTopMargin(kCodeBoxMargin);
                frame.setBottomMargin(kCodeBoxMargin);
                frame.setWidth(QTextLength(QTextLength::PercentageLength, 100));
                cursor.insertFrame(frame);
                cursor.insertText(inlineText(segment.code), monoFormat);
                // Back out to the root frame, since insertFrame left the cursor inside the box and
                // the segments that follow would be written into it.
                cursor = _doc->rootFrame()->lastCursorPosition();
                break;
            }
        }
    }
    // A body ending in a code box leaves an empty block after it; it takes no height of note
    // but would add a line, so it gets the smallest font.
    if (!_segments.isEmpty() && _segments.last().kind == BodySegment::Kind::codeBlock) {
        QTextCharFormat tiny;
        tiny.setFontPointSize(1);
        QTextBlockFormat flat;
        flat.setLineHeight(0, QTextBlockFormat::FixedHeight);
        cursor.setBlockFormat(flat);
        cursor.setBlockCharFormat(tiny);
    }
    _doc->setTextWidth(_width);
}

// Rounding up keeps fractions of a pixel from being cut off, and the cap keeps the result within
// the given width: an ideal width of 200.2 at width 200.5 gives 200.5, not 201.
QSizeF MessageTextLayout::size() const {
    const QSizeF docSize = _doc->size();
    return {std::min(_width, std::ceil(_doc->idealWidth())), std::ceil(docSize.height())};
}

void MessageTextLayout::paint(QPainter& painter, const QPointF& origin,
                              std::optional<TextRange> selection) const {
    painter.save();
    painter.translate(origin);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, _theme.textPrimary);
    context.clip = QRectF(QPointF(0, 0), _doc->size());
    if (selection && !selection->empty()) {
        QAbstractTextDocumentLayout::Selection span;
        span.cursor = QTextCursor(_doc.get());
        // from() and to() put a backward drag in order. The clamp matters because QTextCursor
        // refuses a position outside the document and would stay where it was.
        span.cursor.setPosition(std::clamp(selection->from(), 0, all().end));
        span.cursor.setPosition(std::clamp(selection->to(), 0, all().end), QTextCursor::KeepAnchor);
        QColor fill = _theme.accent;
        fill.setAlphaF(0.35f);
        // Only the background is set, so selected text keeps its own colour and a hidden spoiler
        // stays transparent.
        span.format.setBackground(fill);
        context.selections.append(span);
    }
    _doc->documentLayout()->draw(&painter, context);
    painter.restore();
}

int MessageTextLayout::positionAt(const QPointF& point) const {
    if (point.y() < 0) return 0;
    if (point.y() >= _doc->size().height()) return all().end;
    const int pos = _doc->documentLayout()->hitTest(point, Qt::FuzzyHit);
    return pos < 0 ? all().end : std::clamp(pos, 0, all().end);
}

TextRange MessageTextLayout::wordAt(int position) const {
    QTextCursor cursor(_doc.get());
    cursor.setPosition(std::clamp(position, 0, all().end));
    cursor.select(QTextCursor::WordUnderCursor);
    return {cursor.selectionStart(), cursor.selectionEnd()};
}

// characterCount includes the separator that ends the last block, hence the minus one: "abc"
// counts 4 and gives 0 to 3, an empty document counts 1 and gives 0 to 0.
TextRange MessageTextLayout::all() const {
    return {0, std::max(0, _doc->characterCount() - 1)};
}

QString MessageTextLayout::textIn(TextRange range) const {
    QTextCursor cursor(_doc.get());
    cursor.setPosition(std::clamp(range.from(), 0, all().end));
    cursor.setPosition(std::clamp(range.to(), 0, all().end), QTextCursor::KeepAnchor);
    // selectedText marks block ends with a paragraph separator and keeps the line separators put
    // in by inlineText; both become line breaks.
    QString text = cursor.selectedText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    text.remove(QChar::ObjectReplacementCharacter);
    return text;
}

MessageTextHit MessageTextLayout::hitAt(const QPointF& point) const {
    const int pos = _doc->documentLayout()->hitTest(point, Qt::ExactHit);
    if (pos < 0) return {};
    const QTextBlock block = _doc->findBlock(pos);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.contains(pos)) continue;
        const QTextCharFormat f = fragment.charFormat();
        // Plain text, code, emotes and assets carry no kPropKind and so give an empty hit. A
        // revealed spoiler still has its property, so it can be hit again and hidden.
        if (!f.hasProperty(kPropKind)) return {};
        const auto kind = static_cast<MessageTextHit::Kind>(f.intProperty(kPropKind));
        MessageTextHit hit;
        hit.kind = kind;
        if (kind == MessageTextHit::Kind::spoiler)
            hit.spoilerIndex = f.intProperty(kPropSpoiler);
        else
            hit.text = f.stringProperty(kPropText);
        return hit;
    }
    return {};
}

bool MessageTextLayout::isSpoilerRevealed(int index) const {
    return _revealed.contains(index);
}

// An index out of range or a state already held changes nothing, so remembered indices can be
// replayed on a newly built layout. _revealed is updated first because applySpoilerFormat reads it
// to choose the colours.
void MessageTextLayout::setSpoilerRevealed(int index, bool revealed) {
    if (index < 0 || index >= _spoilers.size() || isSpoilerRevealed(index) == revealed) return;
    if (revealed)
        _revealed.insert(index);
    else
        _revealed.remove(index);
    applySpoilerFormat(index);
}

void MessageTextLayout::applySpoilerFormat(int index) {
    const Range range = _spoilers[index];
    QTextCursor cursor(_doc.get());
    cursor.setPosition(range.start);
    cursor.setPosition(range.end, QTextCursor::KeepAnchor);
    QTextCharFormat f;
    const bool shown = _revealed.contains(index);
    f.setForeground(shown ? QBrush(_theme.textPrimary) : QBrush(Qt::transparent));
    f.setBackground(shown ? _theme.surfaceAlt : _theme.textSecondary);
    // Merging changes only the two colours; replacing the format would drop the font and the
    // properties hitAt needs.
    cursor.mergeCharFormat(f);
}

QList<QRectF> MessageTextLayout::assetRects() const {
    QList<QRectF> out;
    auto* layout = _doc->documentLayout();
    for (QTextBlock block = _doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat f = fragment.charFormat();
            if (f.objectType() != kAssetObjectType || f.stringProperty(kPropAssetKind) == u"e") continue;
            const QTextLayout* textLayout = block.layout();
            const QTextLine line = textLayout->lineForTextPosition(fragment.position() - block.position());
            const QPointF blockTop = layout->blockBoundingRect(block).topLeft();
            const double x = line.cursorToX(fragment.position() - block.position());
            // Reckoned from the baseline up, leaving the gaps out of the box. With the baseline at
            // 200, a height of 120 and gaps of 4 above and 8 below, the top is 200 - 132 + 4 = 72
            // and the bottom 192.
            const double top = blockTop.y() + line.y() + line.ascent() -
                               (f.doubleProperty(kPropAssetH) + f.doubleProperty(kPropGapAbove) +
                                f.doubleProperty(kPropGapBelow)) +
                               f.doubleProperty(kPropGapAbove);
            out.append(
                QRectF(blockTop.x() + x, top, f.doubleProperty(kPropAssetW), f.doubleProperty(kPropAssetH)));
        }
    }
    return out;
}

// build inserts frames only for code blocks, so the children of the root frame are exactly the
// boxes.
QList<QRectF> MessageTextLayout::codeBoxRects() const {
    QList<QRectF> out;
    for (QTextFrame* frame : _doc->rootFrame()->childFrames())
        out.append(_doc->documentLayout()->frameBoundingRect(frame));
    return out;
}

QString MessageTextLayout::plainText() const {
    return _doc->toPlainText();
}

bool openMessageLink(const QString& link) {
    QUrl url(link, QUrl::StrictMode);
    // A text without a scheme, such as "docs/page", counts as relative and is turned down here.
    if (!url.isValid() || url.isRelative()) return false;
    // An invite of the web invite page is opened as the application's own link, which the
    // application handles itself instead of a browser.
    if (const std::optional<TarvexLink> own = classifyTarvexLink(link))
        url = QUrl(own->url, QUrl::StrictMode);
    QDesktopServices::openUrl(url);
    // True means that the link was absolute and was handed over, not that something opened it.
    return true;
}

}  // namespace tarvex
