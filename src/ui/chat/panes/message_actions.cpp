/*
 * Decides which actions a message offers and draws them as a small floating bar. The caller
 * describes the message in a MessageActionContext, messageActionsFor() turns that into flags, and
 * messageBarActions() turns the flags into the ordered list from which the MessageActionBar
 * constructor makes its buttons. The bar carries out no action itself: a tap emits a signal with
 * the action and a global point beneath the button, and the receiver does the work. The set is
 * read once, at construction, so a message whose actions change needs a new bar.
 */
#include "message_actions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <optional>

#include "theme/tarvex_theme.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/tarvex_pressable.h"

namespace tarvex {

namespace {

// Every button of the bar draws one of the kit's monochrome icons, in the colour of its kind.
KitIcon iconOf(MessageAction action) {
    // The switch has no default, so a compiler with enum warnings on can point at an action added
    // without an icon; the return after it serves values outside the list.
    switch (action) {
        case MessageAction::download:
            return KitIcon::download;
        case MessageAction::copy:
            return KitIcon::copy;
        case MessageAction::copyImage:
            return KitIcon::image;
        case MessageAction::react:
            return KitIcon::smile;
        case MessageAction::reply:
            return KitIcon::reply;
        case MessageAction::proof:
            return KitIcon::shieldCheck;
        case MessageAction::pin:
            return KitIcon::pin;
        case MessageAction::edit:
            return KitIcon::pencil;
        case MessageAction::remove:
            return KitIcon::trash;
    }
    return KitIcon::emptyCircle;
}

QColor glyphColor(MessageAction action, const TarvexTheme& theme) {
    if (action == MessageAction::download) return theme.accent;
    if (action == MessageAction::remove) return theme.danger;
    return theme.textSecondary;
}

// Builds one button from an icon, or from a text glyph when no icon is given, as the more button
// does. The label doubles as tooltip and accessible name, since the face carries no words.
QWidget* barButton(const QString& glyph, const QColor& color, const QString& label,
                   std::function<void()> onTap, QWidget* parent, std::optional<KitIcon> icon = std::nullopt) {
    QWidget* face = nullptr;
    if (icon) {
        // The icon at 14 px in the middle of the button's 22 px face.
        face = new QWidget;
        face->setFixedSize(22, 22);
        auto* view = new KitIconView(*icon, color, 14, face);
        // Centres the icon: (22 - 14) / 2 = 4 px on each side.
        view->move(4, 4);
    } else {
        auto* text = new QLabel(glyph);
        QFont font = text->font();
        font.setPixelSize(14);
        text->setFont(font);
        text->setAlignment(Qt::AlignCenter);
        text->setFixedSize(22, 22);
        QPalette palette = text->palette();
        // QLabel paints its text in the palette's WindowText colour.
        palette.setColor(QPalette::WindowText, color);
        text->setPalette(palette);
        face = text;
    }
    TarvexPressable::Options options;
    options.onTap = std::move(onTap);
    options.cornerRadius = 4;
    // The 22 px face and 1 px on each side make 24 px, which with the row's 2 px margins above and
    // below fills the bar's 28 px.
    options.padding = QMargins(1, 1, 1, 1);
    options.semanticLabel = label;
    auto* button = new TarvexPressable(face, options, parent);
    button->setToolTip(label);
    button->setAccessibleName(label);
    return button;
}

QPoint bottomLeftOf(const QWidget* widget) {
    // height() is one past the last pixel row, so the point lies just under the widget and a menu
    // opened there doesn't cover it.
    return widget->mapToGlobal(QPoint(0, widget->height()));
}

}  // namespace

// Maps an action to its flag. `pinned` has no action of its own: it only tells what the pin action
// would do.
bool MessageActionSet::has(MessageAction action) const {
    switch (action) {
        case MessageAction::download:
            return download;
        case MessageAction::copy:
            return copy;
        case MessageAction::copyImage:
            return copyImage;
        case MessageAction::react:
            return react;
        case MessageAction::reply:
            return reply;
        case MessageAction::proof:
            return proof;
        case MessageAction::pin:
            return pin;
        case MessageAction::edit:
            return edit;
        case MessageAction::remove:
            return remove;
    }
    return false;
}

MessageActionSet messageActionsFor(const MessageActionContext& c) {
    MessageActionSet a;
    // A meeting chat keeps only copying and saving; a guest's read-only channel its proofs too.
    const bool full = !c.meetingChat && !c.readOnly;
    // Editing is stricter than deleting: an own message with an id and an attachment can be
    // removed but not edited.
    a.edit = full && c.isOwn && c.hasId && !c.hasAttachment;
    a.remove = full && c.isOwn && c.hasId;
    a.reply = full && c.hasId;
    a.react = full && c.hasId;
    // Pinning doesn't ask who wrote the message, only for a channel, an id and the permission.
    a.pin = c.channel && full && c.hasId && c.mayPin;
    a.pinned = c.pinned;
    a.download = c.hasAttachment;
    // A text that begins with "[file:" is not offered for copying, even when more text follows it;
    // the match is case-sensitive.
    a.copy = !c.text.isEmpty() && !c.text.startsWith(QLatin1String("[file:"));
    a.copyImage = c.imageOnDisk;
    a.proof = !c.meetingChat;
    return a;
}

QList<MessageAction> messageBarActions(const MessageActionSet& actions) {
    QList<MessageAction> out;
    // This list alone fixes the order on the bar. With copy, reply and remove set, the result is
    // copy, reply, remove.
    for (const MessageAction action : {MessageAction::download, MessageAction::copy, MessageAction::copyImage,
                                       MessageAction::react, MessageAction::reply, MessageAction::proof,
                                       MessageAction::pin, MessageAction::edit, MessageAction::remove}) {
        if (actions.has(action)) out << action;
    }
    return out;
}

QString messageActionLabel(MessageAction action) {
    switch (action) {
        case MessageAction::download:
            return QStringLiteral("Download");
        case MessageAction::copy:
            return QStringLiteral("Copy");
        case MessageAction::copyImage:
            return QStringLiteral("Copy image");
        case MessageAction::react:
            return QStringLiteral("Add reaction");
        case MessageAction::reply:
            return QStringLiteral("Reply");
        case MessageAction::proof:
            return QStringLiteral("View message proof");
        case MessageAction::pin:
            return QStringLiteral("Pin message");
        case MessageAction::edit:
            return QStringLiteral("Edit message");
        case MessageAction::remove:
            return QStringLiteral("Delete message");
    }
    return {};
}

bool messageBarShows(const MessageActionSet& a, bool isOwn, bool hasId) {
    // A set with only pin doesn't bring up the bar. An own message with an id does so even with no
    // flag set, and the bar then holds just the more button.
    return (isOwn && hasId) || a.reply || a.react || a.download || a.copy || a.copyImage || a.proof;
}

const QStringList& quickReactions() {
    // The heart carries the selector U+FE0F, which asks for the colour emoji. It is part of the
    // string, so a heart without it compares as a different reaction.
    static const QStringList reactions{QStringLiteral("👍"), QStringLiteral("❤\uFE0F"), QStringLiteral("😂"),
                                       QStringLiteral("🔥"), QStringLiteral("👏"),       QStringLiteral("🎉")};
    return reactions;
}

bool reactionToggleRemoves(const ReactionMap& reactions, const QString& key, const QString& ownId) {
    // Only the user's own id counts: a reaction that others hold and the user doesn't gives false,
    // so the tap adds to it.
    return reactions.reactors(key).contains(ownId);
}

MessageActionBar::MessageActionBar(const MessageActionSet& actions, QWidget* parent) : QWidget(parent) {
    const TarvexTheme& theme = TarvexTheme::of(parent ? parent : this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 2, 3, 2);
    row->setSpacing(1);
    for (const MessageAction action : messageBarActions(actions)) {
        QWidget* button = barButton(
            QString(), glyphColor(action, theme), messageActionLabel(action),
            [this, action] {
                // The button is looked up at tap time because it doesn't exist yet when this
                // lambda is made.
                QWidget* self = this->button(action);
                emit triggered(action, self ? bottomLeftOf(self) : QPoint());
            },
            this, iconOf(action));
        _buttons.append({action, button});
        row->addWidget(button);
    }
    _more = barButton(
        QStringLiteral("⋯"), theme.textSecondary, QStringLiteral("More message actions"),
        [this] { emit moreRequested(bottomLeftOf(_more)); }, this);
    row->addWidget(_more);
    setFixedHeight(kHeight);
    // Takes the width from the row's size hint, so the bar is just as wide as its buttons need.
    adjustSize();
    // Makes Qt repaint the bar when the pointer enters or leaves.
    setAttribute(Qt::WA_Hover);
}

QWidget* MessageActionBar::button(MessageAction action) const {
    for (const auto& [a, w] : _buttons) {
        if (a == action) return w;
    }
    return nullptr;
}

QStringList MessageActionBar::labels() const {
    QStringList out;
    for (const auto& [a, w] : _buttons) out << messageActionLabel(a);
    // The more button is not in _buttons, so its label is added by hand, last as on the bar.
    out << QStringLiteral("More message actions");
    return out;
}

void MessageActionBar::paintEvent(QPaintEvent*) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 1 px inset leaves room for the shadow: in a 28 px bar the box ends at 27 and the shadow,
    // moved down by one, at 28. The shadow goes first so that the box covers all but its lower
    // rim.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor shadow(0, 0, 0, 40);
    p.setPen(Qt::NoPen);
    p.setBrush(shadow);
    p.drawRoundedRect(box.translated(0, 1), 6, 6);
    p.setPen(QPen(theme.border, 1));
    p.setBrush(theme.surfaceAlt);
    p.drawRoundedRect(box, 6, 6);
}

void MessageActionBar::enterEvent(QEnterEvent*) {
    // Set before the signal, so a slot that asks isHovered() gets the new value.
    _hovered = true;
    emit hoverChanged(true);
}

void MessageActionBar::leaveEvent(QEvent*) {
    _hovered = false;
    emit hoverChanged(false);
}

}  // namespace tarvex

#include "moc_message_actions.cpp"
