/*
 * Finds a shortcode query just before the caret, lists matching emotes and emoji above the
 * composer, and puts the chosen one in place of the query. Editor signals lead to update(), which
 * scans the text and either fills and shows the list or calls dismiss(). Keys arrive through the
 * composer's interceptor and taps through mouseReleaseEvent(); both end in accept(), which uses
 * the query start stored by the last update().
 */
#include "emote_autocomplete.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QRegularExpression>

#include "app/providers/app_state.h"
#include "emoji_catalog.h"
#include "emote_thumbs.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/chat/chat_input_keys.h"
#include "ui/chat/composer/chat_composer.h"
#include "ui/chat/composer_controller.h"
#include "ui/chat/suggestion_keys.h"
#include "ui/components/overlay_anchor.h"

namespace tarvex {

namespace {

constexpr int kRowHeight = 30;
constexpr int kWidth = 260;
constexpr int kMaxHeight = 240;
constexpr int kIconSide = 22;

}  // namespace

// Walks back from the caret to the colon that opens the query. In "hi :smi" with the caret at 7
// the colon is found at 3 and the query is "smi". A space or line break met first means there is
// no query.
std::optional<EmoteShortcodeScan> scanEmoteShortcode(int caret, const QList<ComposerEmote>& emotes,
                                                     const QString& text, const EmojiCatalog& catalog) {
    if (caret < 0 || caret > text.size()) return std::nullopt;
    int colon = -1;
    for (int i = caret - 1; i >= 0; --i) {
        const QChar c = text[i];
        if (c == u' ' || c == u'\n') return std::nullopt;
        if (c == u':') {
            // The colon must open a word. This keeps the list closed for "10:30", and also after
            // ":smile:", where the closing colon is met first and follows a letter.
            if (i > 0 && text[i - 1] != u' ' && text[i - 1] != u'\n') return std::nullopt;
            colon = i;
            break;
        }
    }
    if (colon < 0) return std::nullopt;
    static const QRegularExpression rule(QStringLiteral("^[a-zA-Z0-9_]+$"));
    const QString raw = text.mid(colon + 1, caret - colon - 1);
    // The walk stops only at spaces, line breaks and colons, so other characters such as "-" are
    // refused here.
    if (raw.size() < 2 || !rule.match(raw).hasMatch()) return std::nullopt;
    const QString query = raw.toLower();
    EmoteShortcodeScan scan{colon, {}};
    QSet<QString> names;
    for (const ComposerEmote& e : emotes) {
        if (scan.suggestions.size() >= kMaxEmoteSuggestions) break;
        // Only the query is lowered and the comparison is case sensitive, so this counts on
        // lower-case emote names. Of two emotes with one name the first in the list wins.
        if (!e.name.contains(query) || names.contains(e.name)) continue;
        names.insert(e.name);
        scan.suggestions.append(EmoteSuggestion{e.name, e.hash, {}});
    }
    // The catalogue fills only the places left: after three custom emotes it is asked for five.
    if (scan.suggestions.size() < kMaxEmoteSuggestions) {
        for (const UnicodeEmoji& u :
             catalog.search(query, kMaxEmoteSuggestions - int(scan.suggestions.size())))
            scan.suggestions.append(EmoteSuggestion{u.name, {}, u.emoji});
    }
    // A returned scan therefore holds at least one suggestion, and update() can treat no result as
    // the sign to close.
    if (scan.suggestions.isEmpty()) return std::nullopt;
    return scan;
}

void acceptEmoteSuggestion(int queryStart, ComposerController& controller,
                           const EmoteSuggestion& suggestion) {
    const ComposerValue value = controller.value();
    const int caret = value.selectionStart;
    // The text may have changed since the scan; a start behind the caret or a caret outside the
    // text changes nothing.
    if (queryStart < 0 || caret < queryStart || value.text.size() < caret) return;
    const QString insertion =
        (suggestion.hash.isEmpty()
             ? suggestion.emoji
             : controller.displayTextFor(QStringLiteral("[e:%1:%2]").arg(suggestion.name, suggestion.hash))) +
        u' ';
    const QString text = value.text.left(queryStart) + insertion + value.text.mid(caret);
    // Sizes count UTF-16 units. An emoji of two units plus the space, put in at 3, leaves the
    // caret at 6.
    const int at = queryStart + int(insertion.size());
    controller.setValue({text, at, at});
}

EmoteAutocomplete::EmoteAutocomplete(ChatComposer* composer, EmoteGetter emotes, EmoteLibrary* library,
                                     std::optional<QString> serverId)
    : QWidget(nullptr), _composer(composer), _emotes(std::move(emotes)) {
    setObjectName(QStringLiteral("emoteAutocomplete"));
    hide();
    if (library) {
        // The pictures are decoded at twice the icon side, 44 pixels for 22, to stay sharp on a
        // screen with a scale of 2.
        _thumbs = new EmoteThumbs(*library, kIconSide * 2, std::move(serverId), this);
        // The class's own update() hides the one of QWidget and rescans the text; a plain repaint
        // has to name QWidget::update().
        connect(_thumbs, &EmoteThumbs::updated, this, [this] { QWidget::update(); });
    }
    if (QPlainTextEdit* editor = composer->editor()) {
        connect(editor, &QPlainTextEdit::textChanged, this, &EmoteAutocomplete::update);
        connect(editor, &QPlainTextEdit::cursorPositionChanged, this, &EmoteAutocomplete::update);
    }
    connect(composer, &ChatComposer::messageSent, this, &EmoteAutocomplete::dismiss);
    // The list begins without a parent, so no parent would delete it if the composer went before
    // the first match.
    connect(composer, &QObject::destroyed, this, &QObject::deleteLater);
    // The composer keeps this function and may outlive the list; the guarded pointer then lets
    // keys pass as ignored.
    QPointer<EmoteAutocomplete> self(this);
    composer->setKeyInterceptor(
        [self](const QKeyEvent& event) { return self ? self->handleKey(event) : KeyHandling::ignored; });
}

EmoteAutocomplete::EmoteGetter EmoteAutocomplete::emotesFor(AppState& state,
                                                            const std::optional<QString>& serverId) {
    // The getter keeps this address, so it must not be called after the AppState is gone.
    AppState* app = &state;
    // Reading the lists starts their loads; what has arrived is offered.
    if (serverId) state.emoteLibrary().serverEmotesProvider.watch(*serverId);
    state.emoteLibrary().personalEmotesProvider();
    // The lists are read afresh on each call, so emotes that arrive later are offered at the next
    // scan. A list without a value yet adds nothing.
    return [app, serverId] {
        QList<ComposerEmote> out;
        if (serverId) {
            const auto value = app->emoteLibrary().serverEmotesProvider.watch(*serverId)->state();
            if (value.value)
                for (const auto& e : *value.value)
                    out.append({QString::fromStdString(e.name), QString::fromStdString(e.hash)});
        }
        const auto& mine = app->emoteLibrary().personalEmotesProvider().state();
        if (mine.value)
            for (const auto& e : *mine.value)
                out.append({QString::fromStdString(e.name), QString::fromStdString(e.hash)});
        return out;
    };
}

void EmoteAutocomplete::update() {
    if (!_composer) return;
    const ComposerValue value = _composer->controller().value();
    // With a range selected there is no single caret position to complete at, so the list closes.
    const auto scan =
        value.selectionStart == value.selectionEnd
            ? scanEmoteShortcode(value.selectionStart, _emotes ? _emotes() : QList<ComposerEmote>{},
                                 value.text, EmojiCatalog::shared())
            : std::nullopt;
    if (!scan) {
        dismiss();
        return;
    }
    // The composer joins its window after it is made: the list moves into that window's overlay.
    if (QWidget* overlay = overlayOf(_composer); overlay && overlay != parentWidget() && overlay != _composer)
        setParent(overlay);
    // Without a parent, show() would open the list as a separate window.
    if (!parentWidget()) return;
    _queryStart = scan->queryStart;
    _suggestions = scan->suggestions;
    // The highlight keeps its row number while the query changes, and returns to the top only when
    // the new list is too short for it.
    if (_highlighted >= _suggestions.size()) _highlighted = 0;
    place();
    // setParent() hides a widget, so showing must come after the move into the overlay.
    show();
    raise();
    // A list that is already visible at the same place gets no repaint from the calls above,
    // though its rows may have changed.
    QWidget::update();
}

void EmoteAutocomplete::place() {
    if (!_composer || !parentWidget()) return;
    const int height = std::min(kMaxHeight, KitScale::ipx(kRowHeight) * int(_suggestions.size()) + 8);
    // mapTo() requires the list's parent to be an ancestor of the composer. With three rows at
    // scale 1 the height is 98, so a composer at y 500 puts the list at y 398, leaving a gap of 4.
    const QPoint corner = _composer->mapTo(parentWidget(), QPoint(0, 0));
    setGeometry(corner.x(), std::max(0, corner.y() - 4 - height), KitScale::ipx(kWidth), height);
}

KeyHandling EmoteAutocomplete::handleKey(const QKeyEvent& event) {
    // With the list closed the count passed is 0, which tells the shared key handling that there
    // is nothing to choose.
    return handleSuggestionListKey(event, _highlighted, int(_suggestions.size()),
                                   {.highlight =
                                        [this](int index) {
                                            _highlighted = index;
                                            QWidget::update();
                                        },
                                    .accept = [this] { accept(_highlighted); },
                                    .dismiss = [this] { dismiss(); }});
}

void EmoteAutocomplete::accept(int index) {
    if (!_composer || index < 0 || index >= _suggestions.size()) return;
    // Both values are copied because dismiss() clears them. Closing comes before the edit, since a
    // changed text can lead back into update() through the editor's signals.
    const EmoteSuggestion chosen = _suggestions[index];
    const int start = _queryStart;
    dismiss();
    acceptEmoteSuggestion(start, _composer->controller(), chosen);
    // A tap on a row took the focus from the field; the user goes on typing there.
    if (QPlainTextEdit* editor = _composer->editor()) editor->setFocus(Qt::OtherFocusReason);
}

void EmoteAutocomplete::dismiss() {
    // isShown() is judged by this list and not by the widget's visibility, so it must be emptied
    // whenever the list hides.
    _suggestions.clear();
    _highlighted = 0;
    _queryStart = -1;
    hide();
}

void EmoteAutocomplete::paintEvent(QPaintEvent*) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    QPainter p(this);
    paintSuggestionCard(p, *this);
    const int row = KitScale::ipx(kRowHeight);
    const QFont emojiFont = pickerEmojiFont(17);
    for (int i = 0; i < _suggestions.size(); ++i) {
        // The rows begin 4 below the top edge; mouseReleaseEvent() subtracts the same 4 and must
        // change along with it.
        const QRect box(4, 4 + i * row, width() - 8, row);
        if (i == _highlighted) {
            QPainterPath path;
            path.addRoundedRect(box, theme.radiusSm, theme.radiusSm);
            p.fillPath(path, withAlpha(theme.accent, 0.12));
        }
        const EmoteSuggestion& s = _suggestions[i];
        const QRect icon(box.left() + 4, box.top() + (row - kIconSide) / 2, kIconSide, kIconSide);
        p.setPen(theme.textPrimary);
        if (!s.emoji.isEmpty()) {
            p.setFont(emojiFont);
            p.drawText(icon, Qt::AlignCenter, s.emoji);
        } else if (_thumbs) {
            // The emote's picture, kept whole in its square; nothing until it has been read.
            const QImage picture = _thumbs->image(s.hash);
            if (!picture.isNull()) {
                const QSize fitted = picture.size().scaled(icon.size(), Qt::KeepAspectRatio);
                // QRect::center() rounds down for even sides: in a square of 22 at 0 it gives 10,
                // so a picture 22 wide lands at 10 - 11 + 1 = 0.
                const QRect at(icon.center().x() - fitted.width() / 2 + 1,
                               icon.center().y() - fitted.height() / 2 + 1, fitted.width(), fitted.height());
                p.setRenderHint(QPainter::SmoothPixmapTransform);
                p.drawImage(at, picture);
            }
        }
        // The emoji branch sets a larger font, so the label's font is set again for each row.
        p.setFont(TarvexTypography::label().font());
        p.setPen(i == _highlighted ? theme.textPrimary : theme.textSecondary);
        const QString label = s.hash.isEmpty() ? s.name : QStringLiteral(":%1:").arg(s.name);
        // The icon ends 26 from the row's left edge, which leaves a gap of 8 before the label.
        const QRect text = box.adjusted(34, 0, -4, 0);
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(label, Qt::ElideRight, text.width()));
    }
}

void EmoteAutocomplete::mouseReleaseEvent(QMouseEvent* event) {
    // With rows of 30, a release at y 70 gives 66 / 30 = 2, the third row. A release below the
    // last row gives an index that accept() refuses.
    const int index = (int(event->position().y()) - 4) / KitScale::ipx(kRowHeight);
    accept(index);
}

}  // namespace tarvex

#include "moc_emote_autocomplete.cpp"
