/*
 * Suggests members while the user types a name after "@" in the composer, and puts the chosen one
 * into the text. Each text change runs update(), which finds the "@" before the caret, collects
 * the matching candidates, and shows them as rows above the field or dismisses the list. Keys
 * reach the list through an interceptor set on the composer, ahead of the one that was there
 * before. A key or a press on a row ends in accept(), which replaces the typed part. _candidates,
 * _highlighted and _start describe the open list and are reset together by dismiss().
 */
#include "mention_autocomplete.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "app/providers/app_state.h"
#include "app/providers/people/profile_provider.h"
#include "ui/components/picture_binding.h"
#include "theme/theme_ink.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/chat/chat_input_keys.h"
#include "ui/chat/composer/chat_composer.h"
#include "ui/chat/composer_controller.h"
#include "ui/chat/suggestion_keys.h"
#include "ui/components/overlay_anchor.h"
#include "ui/components/tarvex_avatar.h"

namespace tarvex {

namespace {

// The empty peer id marks this entry; MentionRow draws the "@" badge instead of an avatar for it.
const MentionCandidate& everyoneEntry() {
    static const MentionCandidate entry{QString(), QStringLiteral("everyone"),
                                        QStringLiteral("Notify all members")};
    return entry;
}

// Lowers the name only, so the query must arrive in lower case, as update() passes it. An empty
// name does not match even an empty query.
bool startsWithQuery(const QString& name, const QString& query) {
    return !name.isEmpty() && name.toLower().startsWith(query);
}

QLabel* rowText(const QString& text, const QFont& font, const QColor& color, int width) {
    auto* label = new QLabel(QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    // Presses on the text pass through to the row, which handles them.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// One suggestion: avatar (or the everyone badge), the name and its caption.
class MentionRow : public QWidget {
  public:
    // The highlight is fixed when the row is made, so moving it means building the rows again.
    MentionRow(AppState& state, const MentionCandidate& c, bool highlighted, std::function<void()> onPress,
               QWidget* parent)
        : QWidget(parent), _highlighted(highlighted), _onPress(std::move(onPress)) {
        setObjectName(QStringLiteral("mention:") +
                      (c.peerId.isEmpty() ? QStringLiteral("everyone") : c.peerId));
        setFixedHeight(MentionAutocomplete::kRowHeight);
        setCursor(Qt::PointingHandCursor);
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 0, 8, 0);
        row->setSpacing(8);
        if (c.peerId.isEmpty()) {
            auto* badge = new QLabel(QStringLiteral("@"), this);
            badge->setObjectName(QStringLiteral("everyoneBadge"));
            badge->setAlignment(Qt::AlignCenter);
            badge->setFixedSize(24, 24);
            setThemeStyleSheet(badge, [](const TarvexTheme& t) {
                // Written as #AARRGGBB to keep the alpha: 64 of 255 becomes the leading "40".
                return QStringLiteral("background:%1;color:%2;border-radius:12px;font-weight:600;")
                    .arg(withAlpha(t.accent, 64 / 255.0).name(QColor::HexArgb), t.accentText.name());
            });
            row->addWidget(badge);
        } else {
            TarvexAvatar* avatar = boundPeerAvatar(state, c.peerId, 24, this);
            avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(avatar);
        }
        auto* texts = new QVBoxLayout();
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(0);
        // Margins, avatar and spacing take 8 + 24 + 8 + 8 = 48 of the 56; the other 8 stay spare,
        // and longer text is elided.
        const int width = MentionAutocomplete::kWidth - 56;
        texts->addWidget(
            rowText(c.label, TarvexTypography::label().withWeight(600).font(), theme.textPrimary, width));
        if (!c.caption.isEmpty())
            texts->addWidget(rowText(c.caption, TarvexTypography::caption().withSize(11).font(),
                                     theme.textSecondary, width));
        row->addLayout(texts, 1);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!_highlighted) return;
        const TarvexTheme& theme = TarvexTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(4, 0, -4, 0), theme.radiusSm, theme.radiusSm);
        QColor fill = theme.accent;
        fill.setAlphaF(0.15);
        p.fillPath(path, fill);
    }
    void mousePressEvent(QMouseEvent* event) override {
        // The callback may run accept(), whose dismiss() hides the rows without deleting them;
        // they are deleted by the next rebuildRows().
        if (event->button() == Qt::LeftButton && _onPress) _onPress();
    }

  private:
    bool _highlighted;
    std::function<void()> _onPress;
};

}  // namespace

// Walks back from the caret to the "@" of the word being typed. "hi @al" with the caret at 6 gives
// 3, while "me@al" gives -1 because the "@" follows a letter, as in a mail address. A space or
// line break before any "@" also gives -1, and so does a caret outside the text.
int mentionTriggerIndex(const QString& text, int caret) {
    if (caret < 0 || caret > text.size()) return -1;
    for (int i = caret - 1; i >= 0; --i) {
        const QChar c = text[i];
        if (c == u' ' || c == u'\n') return -1;
        if (c == u'@') return i == 0 || text[i - 1] == u' ' || text[i - 1] == u'\n' ? i : -1;
    }
    return -1;
}

// Expects the query in lower case. An empty query, as right after typing "@", lists everyone and
// all members; otherwise a member stays if the label, the nickname or the profile name starts with
// it. The "everyone" entry comes first when it matches, for example for "ev", and the members keep
// their list order.
QList<MentionCandidate> mentionCandidatesFor(const QString& query, const MemberList& members,
                                             const std::map<std::string, wire::UserProfile>& profiles,
                                             const std::map<QString, QString>& nicknames) {
    QList<MentionCandidate> out;
    if (query.isEmpty() || QStringLiteral("everyone").startsWith(query)) out << everyoneEntry();
    for (const auto& m : members) {
        const QString peerId = QString::fromStdString(m.peerId);
        const auto nick = nicknames.find(peerId);
        const QString nickname = nick == nicknames.end() ? QString() : nick->second;
        const QString label =
            QString::fromStdString(serverDisplayNameFor(profiles, m.peerId, nickname.toStdString()));
        const auto profile = profiles.find(m.peerId);
        const QString profileName =
            profile == profiles.end() ? QString() : QString::fromStdString(profile->second.displayName);
        // Testing the profile name as well finds a person by it when the label shows a nickname:
        // "an" finds Anna although she appears as "Boss".
        if (!query.isEmpty() && !startsWithQuery(label, query) && !startsWithQuery(nickname, query) &&
            !startsWithQuery(profileName, query))
            continue;
        // The profile's own name under a server nickname, so that the person is recognised.
        const QString caption = !nickname.isEmpty() && profileName != label ? profileName : QString();
        out << MentionCandidate{peerId, label, caption};
    }
    return out;
}

// Replaces the text from the "@" to the caret and keeps what follows. "hi @al" with start 3, caret
// 6 and label "Alice" becomes "hi @Alice ", with the caret at 3 + 7 = 10. Returns none if the
// caret now lies before the "@" or beyond the text.
std::optional<ComposerValue> acceptedMention(const ComposerValue& value, int start, const QString& label) {
    const int caret = value.selectionStart;
    if (start < 0 || caret < start || caret > value.text.size()) return std::nullopt;
    const QString inserted = QStringLiteral("@") + label + u' ';
    const int at = start + int(inserted.size());
    return ComposerValue{value.text.left(start) + inserted + value.text.mid(caret), at, at};
}

// Starts hidden and without a parent; update() gives it one when there is something to show.
MentionAutocomplete::MentionAutocomplete(AppState& state, ChatComposer* composer, QString serverId)
    : QWidget(nullptr), _state(state), _composer(composer), _serverId(std::move(serverId)) {
    setObjectName(QStringLiteral("mentionAutocomplete"));
    hide();
    _rows = new QVBoxLayout(this);
    _rows->setContentsMargins(0, 4, 0, 4);
    _rows->setSpacing(0);
    _members = state.serverMembersProvider().watch(_serverId);
    if (QPlainTextEdit* editor = composer->editor())
        connect(editor, &QPlainTextEdit::textChanged, this, &MentionAutocomplete::update);
    connect(composer, &ChatComposer::messageSent, this, &MentionAutocomplete::dismiss);
    // The list is not a child of the composer, so it has to be told to go when the composer does.
    connect(composer, &QObject::destroyed, this, &QObject::deleteLater);
    QPointer<MentionAutocomplete> self(this);
    // Taken before it is replaced, so keys this list does not handle still reach the earlier
    // interceptor. The composer keeps the new one even after this list is gone, hence the
    // QPointer.
    auto next = composer->keyInterceptor();
    composer->setKeyInterceptor([self, next](const QKeyEvent& event) {
        if (self && self->handleKey(event) == KeyHandling::handled) return KeyHandling::handled;
        return next ? next(event) : KeyHandling::ignored;
    });
}

// Hides QWidget::update(), so a plain call here recomputes the suggestions and does not just ask
// for a repaint.
void MentionAutocomplete::update() {
    if (!_composer) return;
    const ComposerValue value = _composer->controller().value();
    const int start = mentionTriggerIndex(value.text, value.selectionStart);
    if (start < 0) {
        dismiss();
        return;
    }
    // The part between the "@" and the caret: "hi @Al" with the caret at 6 gives "al", and a caret
    // right after the "@" gives an empty query.
    const QString query = value.text.mid(start + 1, value.selectionStart - start - 1).toLower();
    const QList<MentionCandidate> all =
        mentionCandidatesFor(query, _members->state().valueOr(MemberList{}), _state.profileProvider().state(),
                             _state.serverNicknames(_serverId));
    if (all.isEmpty()) {
        dismiss();
        return;
    }
    // The composer joins its window after it is made: the list moves into that window's overlay.
    if (QWidget* overlay = overlayOf(_composer); overlay && overlay != parentWidget() && overlay != _composer)
        setParent(overlay);
    // Without a parent, show() would open the list as a window of its own.
    if (!parentWidget()) return;
    _start = start;
    _candidates = all.mid(0, kMaxMentionSuggestions);
    // The highlight keeps its position while the user types and is pulled back when the list
    // shrinks: position 4 with two candidates left becomes 1. The list is not empty here, so the
    // upper bound is not negative.
    _highlighted = std::clamp(_highlighted, 0, int(_candidates.size()) - 1);
    rebuildRows();
    place();
    // Needed even if the list was open, since setParent() hides a widget.
    show();
    raise();
}

void MentionAutocomplete::rebuildRows() {
    // takeAt() hands over the layout item, and deleting that does not delete its widget, so both
    // are deleted. The rows go at once, so do not call this from a row's own event handler.
    while (QLayoutItem* item = _rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < _candidates.size(); ++i) {
        QPointer<MentionAutocomplete> self(this);
        _rows->addWidget(new MentionRow(
            _state, _candidates[i], i == _highlighted,
            [self, i] {
                if (self) self->accept(i);
            },
            this));
    }
}

void MentionAutocomplete::place() {
    if (!_composer || !parentWidget()) return;
    // The 8 is the layout's 4 above and 4 below the rows.
    const int height = std::min(kMaxHeight, KitScale::ipx(kRowHeight) * int(_candidates.size()) + 8);
    QWidget* field = _composer->editor() ? static_cast<QWidget*>(_composer->editor()) : _composer.data();
    const QPoint corner = field->mapTo(parentWidget(), QPoint(0, 0));
    // The list ends 4 above the field: with the field at y 300 and a height of 128 it starts at
    // 168. Near the top of the parent it stops at 0.
    setGeometry(corner.x(), std::max(0, corner.y() - 4 - height), KitScale::ipx(kWidth), height);
}

// After dismiss() the candidate count passed on is 0 and the highlight is 0.
KeyHandling MentionAutocomplete::handleKey(const QKeyEvent& event) {
    return handleSuggestionListKey(event, _highlighted, int(_candidates.size()),
                                   {.highlight =
                                        [this](int index) {
                                            _highlighted = index;
                                            rebuildRows();
                                        },
                                    .accept = [this] { accept(_highlighted); },
                                    .dismiss = [this] { dismiss(); }});
}

void MentionAutocomplete::accept(int index) {
    if (!_composer || index < 0 || index >= _candidates.size()) return;
    // Label and start are copied because dismiss() clears the candidates and sets _start to -1,
    // which acceptedMention() would refuse.
    const QString label = _candidates[index].label;
    const int start = _start;
    dismiss();
    // The new text ends in a space after the name, so the edit it makes closes the list.
    if (const auto next = acceptedMention(_composer->controller().value(), start, label))
        _composer->controller().setValue(*next);
    // A tap on a row took the focus from the field; the user goes on typing there.
    if (QPlainTextEdit* editor = _composer->editor()) editor->setFocus(Qt::OtherFocusReason);
}

void MentionAutocomplete::dismiss() {
    _candidates.clear();
    // Back to the first row, so the next list does not open with an old highlight.
    _highlighted = 0;
    _start = -1;
    hide();
}

// Draws the card first; the rows are children and are painted on top of it.
void MentionAutocomplete::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintSuggestionCard(p, *this);
}

}  // namespace tarvex

#include "moc_mention_autocomplete.cpp"
