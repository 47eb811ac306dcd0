/*
 * Keeps pictures in a plain text edit as object characters and translates between three forms of
 * the text: the document's, the placeholder form of value() and setValue(), and the stored form
 * with bracketed tokens. Turning a token into a placeholder records its data in _emotes or
 * _assets; setValue() looks that entry up to build the picture's format, value() reads the
 * placeholder back from the format, and expand() writes the token again. A placeholder must
 * therefore be allocated before a text holding it is set. A picture takes one character in both
 * the document and the placeholder form, so cursor offsets are the same in both.
 */
#include "emote_composer_controller.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "ui/chat/asset_placeholder_object.h"

namespace tarvex {

namespace {

// Tells the shared picture source whose emotes the composer shows while its viewport paints, and
// repaints it when pictures arrive.
class ComposerPictureScope : public QObject {
  public:
    // The filter sits on the viewport because a text edit, being a scroll area, receives its paint
    // events there. The editor is the parent, so this object ends with it.
    explicit ComposerPictureScope(QPlainTextEdit* editor) : QObject(editor), _editor(editor) {
        editor->viewport()->installEventFilter(this);
        connect(&ChatMediaFrames::instance(), &ChatMediaFrames::changed, this, [this] {
            if (_editor->document()->toRawText().contains(QChar::ObjectReplacementCharacter))
                _editor->viewport()->update();
        });
    }
    EmoteScope scope;

  protected:
    // The scope is set again before each paint because the picture source is shared and holds
    // whatever scope was set last. Returning false lets the editor go on and paint.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _editor->viewport() && event->type() == QEvent::Paint)
            ChatMediaFrames::instance().setPaintScope(scope);
        return false;
    }

  private:
    QPlainTextEdit* _editor;
};

// Makes a selection fit the text and run forwards. For the text "abc", a selection from 7 to 1 is
// clamped to 3 and 1, then swapped to 1 and 3.
ComposerValue clampedComposerValue(const ComposerValue& value) {
    ComposerValue v = value;
    const int length = int(v.text.size());
    v.selectionStart = std::clamp(v.selectionStart, 0, length);
    v.selectionEnd = std::clamp(v.selectionEnd, 0, length);
    if (v.selectionStart > v.selectionEnd) std::swap(v.selectionStart, v.selectionEnd);
    return v;
}

}  // namespace

EmoteComposerController::EmoteComposerController(QPlainTextEdit* editor) : _editor(editor) {
    auto* scope = new ComposerPictureScope(editor);
    _painter = scope;
    // The handler belongs to the layout the document has now; giving the editor another document
    // or layout would leave the object characters without drawing code.
    editor->document()->documentLayout()->registerHandler(
        kAssetObjectType, new AssetPlaceholderObject(TarvexTheme::of(editor), scope));
}

EmoteComposerController::~EmoteComposerController() = default;

// The copy has to come before the move, which may leave the argument empty. The cast holds because
// the constructor, the one place that sets _painter, stores a ComposerPictureScope there.
void EmoteComposerController::setScope(EmoteScope scope) {
    _scope = scope;
    static_cast<ComposerPictureScope*>(_painter)->scope = std::move(scope);
}

ComposerValue EmoteComposerController::value() const {
    QString text = _editor->toPlainText();
    // Each picture is one object character whose format names its placeholder.
    for (QTextBlock block = _editor->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.objectType() != kAssetObjectType) continue;
            const QString placeholder = format.stringProperty(kPropPlaceholder);
            if (placeholder.size() != 1) continue;
            // Neighbouring pictures with equal formats merge into one fragment, so a fragment can
            // be longer than one character and each of them needs the placeholder. Block
            // separators count as one character in both the document and the plain text, so the
            // fragment's position is also the index into the text.
            for (int i = 0; i < fragment.length(); ++i) {
                const int at = fragment.position() + i;
                if (at < text.size() && text.at(at) == QChar::ObjectReplacementCharacter)
                    text[at] = placeholder.at(0);
            }
        }
    }
    // The cursor gives the lower offset as the start, so a selection made backwards comes back as
    // a forward one.
    const QTextCursor cursor = _editor->textCursor();
    return {text, cursor.selectionStart(), cursor.selectionEnd()};
}

void EmoteComposerController::setValue(const ComposerValue& value) {
    const ComposerValue v = clampedComposerValue(value);
    // With equal text the document stays untouched and just the selection moves, which spares the
    // undo history and the pictures already there.
    if (this->value().text != v.text) {
        const double emoteSide = std::round(KitScale::px(kEmoteSide));
        const double assetHeight = std::round(KitScale::px(kAssetHeight));
        QTextCursor cursor(_editor->document());
        // The edit block makes the removal and all the insertions a single undo step.
        cursor.beginEditBlock();
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
        const QTextCharFormat plain;
        QString run;
        // Ordinary characters gather in one run, which must be written before a picture goes in,
        // or the order would change. The explicit plain format keeps text that follows a picture
        // from inheriting its object type.
        const auto flush = [&] {
            if (!run.isEmpty()) cursor.insertText(run, plain);
            run.clear();
        };
        for (const QChar c : v.text) {
            const auto emote = isPlaceholder(c) ? _emotes.constFind(c.unicode()) : _emotes.constEnd();
            const auto asset = isPlaceholder(c) ? _assets.constFind(c.unicode()) : _assets.constEnd();
            // A private-use character with no entry in either table is kept as ordinary text.
            if (emote == _emotes.constEnd() && asset == _assets.constEnd()) {
                run += c;
                continue;
            }
            flush();
            QTextCharFormat f;
            f.setObjectType(kAssetObjectType);
            f.setVerticalAlignment(QTextCharFormat::AlignMiddle);
            // This property is what value() reads to recover the placeholder. It also differs
            // between pictures with different placeholders, which keeps them in separate
            // fragments.
            f.setProperty(kPropPlaceholder, QString(c));
            f.setProperty(kPropGapAbove, 0.0);
            f.setProperty(kPropGapBelow, 0.0);
            if (emote != _emotes.constEnd()) {
                f.setProperty(kPropAssetKind, QStringLiteral("e"));
                f.setProperty(kPropText, emote->hash);
                f.setProperty(kPropEmoteName, emote->name);
                f.setProperty(kPropAssetW, emoteSide);
                f.setProperty(kPropAssetH, emoteSide);
            } else {
                // The height is fixed and the width follows the aspect ratio: with a scaled height
                // of 36, a 200 by 100 asset becomes 72 by 36. A height of 0 counts as square,
                // which avoids dividing by zero.
                const double aspect = asset->h == 0 ? 1.0 : double(asset->w) / asset->h;
                f.setProperty(kPropAssetKind, asset->kind);
                f.setProperty(kPropText, asset->hash);
                f.setProperty(kPropAssetW, std::round(assetHeight * aspect));
                f.setProperty(kPropAssetH, assetHeight);
            }
            cursor.insertText(QString(QChar::ObjectReplacementCharacter), f);
        }
        flush();
        cursor.endEditBlock();
    }
    // The selection is set last because its offsets refer to the new text. The first call places
    // the anchor, the second extends from it; equal offsets leave a bare caret.
    QTextCursor cursor = _editor->textCursor();
    cursor.setPosition(v.selectionStart);
    cursor.setPosition(v.selectionEnd, QTextCursor::KeepAnchor);
    _editor->setTextCursor(cursor);
    // What the user types next is ordinary text, not another picture.
    _editor->setCurrentCharFormat(QTextCharFormat());
}

// Hands out U+E000 to U+F8FF in order, 6400 characters in all, and then empty strings until
// clear() starts over. Numbers are not reused when a picture is deleted from the text.
QString EmoteComposerController::allocate() {
    if (_next > kLastPlaceholder) return {};
    return QString(QChar(char16_t(_next++)));
}

// An empty result means nothing was recorded. The same emote asked for twice gets two entries,
// each with its own placeholder.
QString EmoteComposerController::placeholderFor(const QString& name, const QString& hash) {
    const QString placeholder = allocate();
    if (!placeholder.isEmpty()) _emotes.insert(placeholder.at(0).unicode(), {name, hash});
    return placeholder;
}

QString EmoteComposerController::placeholderForAsset(const QString& kind, const QString& hash, int w, int h) {
    const QString placeholder = allocate();
    if (!placeholder.isEmpty()) _assets.insert(placeholder.at(0).unicode(), {kind, hash, w, h});
    return placeholder;
}

// Text that is neither kind of token comes back unchanged, and displayTextOf() relies on that to
// tell that a bracketed piece was no token.
QString EmoteComposerController::displayTextFor(const QString& token) {
    if (const auto emote = parseEmoteToken(token)) return placeholderFor(emote->first, emote->second);
    if (const auto asset = parseAssetToken(token))
        return placeholderForAsset(asset->kind, asset->hash, asset->w, asset->h);
    return token;
}

QString EmoteComposerController::displayTextOf(const QString& withTokens) {
    // Stray private-use characters of a stored text would otherwise stand for nothing.
    QString text;
    text.reserve(withTokens.size());
    for (const QChar c : withTokens)
        if (!isPlaceholder(c)) text += c;
    QString out;
    int at = 0;
    while (at < text.size()) {
        const int open = text.indexOf(u'[', at);
        if (open < 0) break;
        const int close = text.indexOf(u']', open);
        if (close < 0) break;
        const QString candidate = text.mid(open, close - open + 1);
        const QString shown = displayTextFor(candidate);
        // Copying just up to the opening bracket, not past the closing one, lets a token inside a
        // failed candidate still be found: in "[x [e:a:b]" the first candidate is the whole
        // string, and the search then resumes at "x" and tries "[e:a:b]".
        if (shown == candidate) {
            out += text.mid(at, open + 1 - at);
            at = open + 1;
            continue;
        }
        out += text.mid(at, open - at) + shown;
        at = close + 1;
    }
    return out + text.mid(at);
}

// Since allocate() gives each number once between clears, a placeholder has an entry in at most
// one of the two tables, and the order of the lookups does not matter.
QString EmoteComposerController::expand(const QString& text) const {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!isPlaceholder(c)) {
            out += c;
        } else if (const auto emote = _emotes.constFind(c.unicode()); emote != _emotes.constEnd()) {
            // Both strings go in through one arg() call, so a percent sequence in the name is not
            // mistaken for the hash's marker.
            out += QStringLiteral("[e:%1:%2]").arg(emote->name, emote->hash);
        } else if (const auto asset = _assets.constFind(c.unicode()); asset != _assets.constEnd()) {
            out +=
                QStringLiteral("[a:%1:%2:%3:%4]").arg(asset->kind, asset->hash).arg(asset->w).arg(asset->h);
        }
    }
    return out;
}

// displayTextOf() has to run first, as it records the entries setValue() looks up. The caret ends
// up behind the last character.
void EmoteComposerController::setExpandedText(const QString& withTokens) {
    const QString shown = displayTextOf(withTokens);
    const auto end = int(shown.size());
    setValue({shown, end, end});
}

void EmoteComposerController::clear() {
    // The field is emptied before the tables, so none of its pictures is left without an entry
    // when numbering restarts.
    setValue({});
    _emotes.clear();
    _assets.clear();
    _next = kFirstPlaceholder;
}

}  // namespace tarvex
