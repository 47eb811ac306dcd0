/*
 * Builds the host's and guests' people panel and the drawer that slides it in from the left edge
 * of its parent. The handle toggles the drawer, which also opens by itself when the host's waiting
 * count rises. Opening creates the content and runs the animation, whose values go through
 * apply(), where the geometry of panel, handle and drawer is set. A complete close deletes the
 * content there, so a reopened panel starts with a fresh search. While it exists, the content
 * rebuilds its rows from the app state on provider changes and sends the host's decisions back to
 * the conference provider.
 */
#include "meeting_panel.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <QScrollArea>
#include <QVBoxLayout>

#include "conference_parts.h"
#include "conference_rules.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/animations/animation_controller.h"
#include "ui/components/speaking_ring.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/voice/voice_icon_button.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

constexpr int kHandleWidth = 24;
constexpr int kHandleHeight = 48;

// Cubic ease-out for values from 0 to 1: quick at first, then slowing. Half way, at 0.5, it
// already gives 1 - 0.125 = 0.875, and the ends stay at exactly 0 and 1.
double easeOut(double t) {
    return 1 - (1 - t) * (1 - t) * (1 - t);
}

class DrawerHandle : public QWidget {
  public:
    explicit DrawerHandle(MeetingDrawer* drawer) : QWidget(drawer), _drawer(drawer) {
        setObjectName(QStringLiteral("meetingPanelHandle"));
        // The widget is larger than the visible tab, 34 by 56 px against 24 by 48, to leave room
        // for the count badge that reaches beyond the tab's top and right. Painting is clipped to
        // the widget, so the badge could not be drawn there otherwise.
        setFixedSize(kHandleWidth + 10, kHandleHeight + 8);
        setCursor(Qt::PointingHandCursor);
    }
    // The handle keeps no state of its own: painting asks the drawer for the open flag and the
    // count. The drawer therefore has to call this after changing either one.
    void refresh() {
        setAccessibleName(_drawer->isOpen() ? QStringLiteral("Hide meeting panel")
                                            : QStringLiteral("Show meeting panel"));
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF tab(0, 8, kHandleWidth, kHandleHeight);
        QPainterPath path;
        // The right corners are rounded by 8 px and the left ones stay square against the panel.
        // The path is left open, so the fill covers the whole tab but no border is drawn along the
        // left side.
        path.moveTo(tab.topLeft());
        path.lineTo(tab.right() - 8, tab.top());
        path.quadTo(tab.topRight(), QPointF(tab.right(), tab.top() + 8));
        path.lineTo(tab.right(), tab.bottom() - 8);
        path.quadTo(tab.bottomRight(), QPointF(tab.right() - 8, tab.bottom()));
        path.lineTo(tab.bottomLeft());
        p.setPen(QPen(withAlpha(theme.border, 0.5), 1));
        p.setBrush(withAlpha(theme.surface, 0.88));
        p.drawPath(path);
        const QRectF icon(tab.center().x() - 7, tab.center().y() - 7, 14, 14);
        paintKitIcon(p, _drawer->isOpen() ? KitIcon::chevronLeft : KitIcon::chevronRight, icon,
                     theme.textSecondary);
        // The badge is for a closed drawer; once it is open, the waiting rows show the same
        // people.
        if (!_drawer->isOpen() && _drawer->waitingCount() > 0) {
            QFont font = TarvexTypography::caption().withSize(9).withWeight(700).font();
            p.setFont(font);
            const QString text = QString::number(_drawer->waitingCount());
            // At its least width of 16 the pill runs from x = 18 to 34, the widget's right edge,
            // and its upper half stands above the tab, which starts at y = 8.
            const QRectF pill(kHandleWidth - 6, 0,
                              std::max(16.0, QFontMetricsF(font).horizontalAdvance(text) + 8), 16);
            p.setPen(Qt::NoPen);
            p.setBrush(theme.accent);
            p.drawRoundedRect(pill, 8, 8);
            p.setPen(theme.background);
            p.drawText(pill, Qt::AlignCenter, text);
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Acting on release lets the user call off a click by dragging away from the handle first.
        if (rect().contains(event->position().toPoint())) _drawer->setOpen(!_drawer->isOpen());
    }

  private:
    MeetingDrawer* _drawer;
};

QLabel* sectionLabel(const QString& text) {
    return conferenceText(text, TarvexTypography::caption().withWeight(600),
                          TarvexTheme::applicationTheme().textSecondary);
}

// The tooltip and the accessible name are separate, so a short "Admit" on screen can be read out
// as "Admit to meeting".
VoiceIconButton* rowButton(KitIcon icon, const QColor& color, const QString& tooltip, const QString& label) {
    auto* button = new VoiceIconButton;
    button->setIcon(icon);
    button->setColor(color);
    button->setTooltip(tooltip);
    button->setAccessibleName(label);
    return button;
}

}  // namespace

// ---- content ----

MeetingPanelContent::MeetingPanelContent(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("meetingPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    // The query is stored without surrounding spaces and applied at once. The field lies outside
    // _list, so rebuilding the rows leaves its text and focus alone.
    _search = new TarvexTextField({.placeholder = QStringLiteral("Search people"),
                                   .onChanged =
                                       [this](const QString& text) {
                                           _query = text.trimmed();
                                           sync();
                                       },
                                   .dense = true});
    _search->setObjectName(QStringLiteral("peopleSearch"));
    column->addWidget(_search);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    _list = new QWidget;
    _rows = new QVBoxLayout(_list);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(4);
    scroll->setWidget(_list);
    column->addWidget(scroll, 1);
    // The rows keep no link to the state, so a change in any of these providers, speaking
    // included, rebuilds the list. Whatever new state a row comes to show needs its provider added
    // here.
    for (StateHolder* holder : std::initializer_list<StateHolder*>{
             &state.conferenceProvider(), &state.voiceChannelProvider(), &state.identityProvider(),
             &state.deviceLinkSyncProvider(), &state.vcSpeakingProvider(), &state.vcLocalSpeakingProvider()})
        connect(holder, &StateHolder::changed, this, &MeetingPanelContent::sync);
    // The connections report later changes only, so the first rows are built here.
    sync();
}

// Clears the list and builds it anew: first the waiting room, for the host, then the participants.
// Both parts are filtered by the query, and nothing in a row may be relied on past the next call.
void MeetingPanelContent::sync() {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const ConferenceState& conf = _state.conferenceProvider().state();
    const VoiceChannelState& vc = _state.voiceChannelProvider().state();
    const QString serverId = conf.activeServerId();
    const QString own = _state.identityProvider().state().ownId();
    const QString device = _state.voiceChannelProvider().localPeerId();
    const QString self =
        selfParticipantId(vc, serverId, device.isEmpty() ? std::nullopt : std::optional(device), own);
    // The layout also holds spacing and stretch items. For those widget() is null and deleting it
    // does nothing, while the item itself still has to be freed.
    while (QLayoutItem* item = _rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Entries are filtered before the heading is made, so its number counts matches: with five
    // people waiting and two matching, it reads "Waiting Room (2)". With no match, or for a guest,
    // the whole section is left out.
    std::vector<WaitingEntry> waiting;
    if (conf.isHost)
        for (const WaitingEntry& w : conf.waiting)
            if (matchesSearch(_query, w.displayName, w.peerId)) waiting.push_back(w);
    if (!waiting.empty()) {
        _rows->addWidget(sectionLabel(QStringLiteral("Waiting Room (") + QString::number(waiting.size()) +
                                      QStringLiteral(")")));
        for (const WaitingEntry& w : waiting) {
            auto* row = new QWidget;
            row->setObjectName(QStringLiteral("waitingRow"));
            row->setProperty("peerId", w.peerId);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 2, 0, 2);
            line->setSpacing(8);
            // Someone without a display name is shown by the short form of the peer id, which also
            // stands in the line below.
            const QString shown = w.displayName.isEmpty() ? shortPeerId(w.peerId) : w.displayName;
            line->addWidget(conferenceAvatar(_state, w.peerId, 28, shown));
            auto* texts = new QVBoxLayout;
            texts->setSpacing(0);
            auto* top = new QHBoxLayout;
            auto* name =
                conferenceText(shown, TarvexTypography::bodySmall().withWeight(600), theme.textPrimary);
            name->setObjectName(QStringLiteral("waitingName"));
            top->addWidget(name);
            if (w.isFriend) {
                auto* badge =
                    conferenceText(QStringLiteral("Friend"),
                                   TarvexTypography::caption().withSize(9).withWeight(600), theme.success);
                badge->setObjectName(QStringLiteral("friendBadge"));
                badge->setContentsMargins(4, 0, 4, 0);
                // A label paints no background by default, so the tint set in the palette would
                // not appear without this.
                badge->setAutoFillBackground(true);
                QPalette tint = badge->palette();
                tint.setColor(QPalette::Window, withAlpha(theme.success, 0.15));
                badge->setPalette(tint);
                top->addWidget(badge);
            }
            top->addStretch(1);
            texts->addLayout(top);
            texts->addWidget(conferenceText(shortPeerId(w.peerId), TarvexTypography::mono().withSize(10),
                                            theme.textMuted));
            line->addLayout(texts, 1);
            auto* decline = rowButton(KitIcon::close, theme.danger, QStringLiteral("Decline"),
                                      QStringLiteral("Decline join request"));
            decline->setObjectName(QStringLiteral("declineButton"));
            AppState* s = &_state;
            // The id is copied into the handler, because w refers to an entry of a local vector
            // that is gone by the time of a click. The row is not removed here; it disappears when
            // the provider reports the changed list.
            connect(decline, &VoiceIconButton::clicked, this, [s, id = w.peerId] {
                startDetached(s->conferenceProvider().deny(id), logs::conf(u"deny failed: "));
            });
            line->addWidget(decline);
            auto* admit = rowButton(KitIcon::check, theme.accent, QStringLiteral("Admit"),
                                    QStringLiteral("Admit to meeting"));
            admit->setObjectName(QStringLiteral("admitButton"));
            connect(admit, &VoiceIconButton::clicked, this, [s, id = w.peerId] {
                startDetached(s->conferenceProvider().admit(id), logs::conf(u"admit failed: "));
            });
            line->addWidget(admit);
            _rows->addWidget(row);
        }
        _rows->addSpacing(12);
    }
    // Names are matched as they are shown, so the user's own row is searched as "You" and not by
    // the name others see. The number in the label again counts matches.
    QStringList people;
    for (const QString& id : participantList(vc, serverId, self)) {
        const QString name = id == self ? QStringLiteral("You") : conferenceDisplayName(_state, id);
        if (matchesSearch(_query, name, id)) people << id;
    }
    auto* label =
        sectionLabel(QStringLiteral("Participants (") + QString::number(people.size()) + QStringLiteral(")"));
    label->setObjectName(QStringLiteral("participantsLabel"));
    _rows->addWidget(label);
    for (const QString& id : people) {
        const bool mine = id == self;
        const QString name = mine ? QStringLiteral("You") : conferenceDisplayName(_state, id);
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("participantRow"));
        row->setProperty("peerId", id);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        line->setSpacing(8);
        // As in the call's tiles, the avatar is placed by hand: 26 px at offset 2 end at 28, which
        // leaves 2 px on each side for the 30 px ring.
        auto* holder = new QWidget;
        holder->setFixedSize(30, 30);
        auto* avatar = conferenceAvatar(_state, id, 26, name);
        avatar->setParent(holder);
        avatar->move(2, 2);
        // The speaking flag is handed over when the ring is created and not updated later, since a
        // speaking change replaces the row.
        const bool speaking = mine ? _state.vcLocalSpeakingProvider().state()
                                   : _state.vcSpeakingProvider().state().contains(id);
        auto* ring = new SpeakingRing(speaking, 15, 1.5, holder);
        ring->setGeometry(0, 0, 30, 30);
        line->addWidget(holder);
        line->addWidget(conferenceText(name, TarvexTypography::bodySmall(), theme.textPrimary), 1);
        // Hosts can remove others but not themselves.
        if (conf.isHost && !mine) {
            auto* remove =
                rowButton(KitIcon::close, theme.textSecondary, QStringLiteral("Remove from meeting"),
                          QStringLiteral("Remove from meeting"));
            remove->setObjectName(QStringLiteral("removeButton"));
            connect(remove, &VoiceIconButton::clicked, this, [this, id, name] { confirmRemoval(id, name); });
            line->addWidget(remove);
        }
        _rows->addWidget(row);
    }
    // The stretch takes the remaining height, so a few rows stay at the top instead of spreading
    // out.
    _rows->addStretch(1);
}

// Asks first and kicks on a confirmed answer. The dialog outlives the click, and a rebuild may
// delete the button whose handler owns these strings, so both callbacks hold copies, and the last
// one uses the app state instead of this panel.
void MeetingPanelContent::confirmRemoval(const QString& peerId, const QString& name) {
    AppState* s = &_state;
    showTarvexDialog(
        [name](TarvexDialogRoute* route) {
            // The buttons go through a guarded pointer, so a click after the route has been
            // destroyed does nothing.
            QPointer<TarvexDialogRoute> guard(route);
            auto* body = conferenceText(
                name + QStringLiteral(" will be removed and can only rejoin through the waiting room."),
                TarvexTypography::body(), TarvexTheme::applicationTheme().textSecondary);
            body->setWordWrap(true);
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(false);
            });
            auto* remove = new TarvexButton(QStringLiteral("Remove"), TarvexButtonVariant::danger, [guard] {
                if (guard) guard->close(true);
            });
            remove->setObjectName(QStringLiteral("confirmRemove"));
            return new TarvexDialog(QStringLiteral("Remove from meeting?"), body, {cancel, remove});
        },
        this,
        [s, peerId](std::optional<QVariant> result) {
            // An absent result, as opposed to a false one, is possible too; both leave the
            // participant in the meeting.
            if (result && result->toBool())
                startDetached(s->conferenceProvider().kick(peerId), logs::conf(u"kick failed: "));
        });
}

// ---- drawer ----

MeetingDrawer::MeetingDrawer(AppState& state, QWidget* parent)
    : QWidget(parent), _state(state), _controller(new AnimationController(kAnimationMs, this)) {
    setObjectName(QStringLiteral("meetingDrawer"));
    _panel = new QWidget(this);
    _panel->setObjectName(QStringLiteral("meetingPanelHolder"));
    _panel->setAutoFillBackground(true);
    QPalette palette = _panel->palette();
    palette.setColor(QPalette::Window, withAlpha(TarvexTheme::applicationTheme().surface, 0.88));
    _panel->setPalette(palette);
    _panel->hide();
    _handle = new DrawerHandle(this);
    connect(_controller, &AnimationController::valueChanged, this, &MeetingDrawer::apply);
    // The drawer follows only the waiting count, not the whole state.
    connect(&state.conferenceProvider(), &StateHolder::changed, this, &MeetingDrawer::syncCount);
    // If people are already waiting, this call may open the drawer at once. The panel, the handle
    // and the controller must therefore have been created before it.
    syncCount();
    // Outside any layout, the drawer would not notice that its parent has a new size. The filter
    // tells it.
    if (parent) parent->installEventFilter(this);
    // Gives the closed geometry. If the drawer was just opened above, the width is still 0 here,
    // but the new content survives, because apply() discards it only while _open is false.
    apply(0);
}

bool MeetingDrawer::eventFilter(QObject* watched, QEvent* event) {
    // Lays the drawer out again at the present animation value, so a resize in mid-slide does not
    // jump to an end position. The event is not consumed and still reaches the parent.
    if (watched == parentWidget() && event->type() == QEvent::Resize) apply(_controller->value());
    return QWidget::eventFilter(watched, event);
}

QSize MeetingDrawer::sizeHint() const {
    const int panel = static_cast<int>(_controller->value() * kPanelWidth);
    return QSize(panel + _handle->width(), kHandleHeight);
}

void MeetingDrawer::syncCount() {
    const ConferenceState& conf = _state.conferenceProvider().state();
    // Guests count as having nobody waiting, so for them the badge stays away and the drawer never
    // opens by itself.
    const int count = conf.isHost ? static_cast<int>(conf.waiting.size()) : 0;
    if (count == _waitingCount) return;
    // Going from 1 to 2 opens the drawer, and a third arrival opens it again after the host has
    // closed it. Going from 2 to 1 just updates the badge, so admitting someone does not disturb a
    // closed drawer.
    const bool rose = count > _waitingCount;
    _waitingCount = count;
    static_cast<DrawerHandle*>(_handle)->refresh();
    if (rose) setOpen(true);
}

void MeetingDrawer::setOpen(bool open) {
    if (open == _open) return;
    // This must be set before the animation starts, as apply() uses it to pick the curve and to
    // decide whether the content may be discarded.
    _open = open;
    static_cast<DrawerHandle*>(_handle)->refresh();
    if (open) {
        // Content is still there if the drawer is reopened before it has closed completely; it is
        // then kept together with its search text.
        if (!_content) {
            _content = new MeetingPanelContent(_state, _panel);
            // The layout belongs to _panel and outlives the discarded content, so from the second
            // opening on it is reused. A widget can have just one layout.
            auto* column = _panel->layout() ? _panel->layout() : new QVBoxLayout(_panel);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(_content);
        }
        _controller->forward();
    } else {
        _controller->reverse();
        // Closed before it had moved: no value changes, so the panel is discarded here.
        if (_controller->value() <= 0) apply(0);
    }
    // Sent when the slide begins, not when it has finished.
    emit openChanged(open);
}

void MeetingDrawer::apply(double value) {
    // Closing mirrors the opening curve, so both start fast and end slowly. At a value of 0.5 the
    // width is 0.875 of the full one while opening and 0.125 while closing. Both curves give 0 at
    // 0 and 1 at 1.
    const double eased = _open ? easeOut(value) : 1 - easeOut(1 - value);
    const int width = static_cast<int>(eased * kPanelWidth);
    const int h = parentWidget() ? parentWidget()->height() : height();
    if (width <= 0) {
        _panel->hide();
        // Closing completely discards the panel and its query.
        if (!_open && _content) {
            delete _content;
            // Clearing the pointer makes the next setOpen(true) build new content.
            _content = nullptr;
        }
    } else {
        // The panel grows from the left edge instead of being moved in, so its content is laid out
        // at the current width during the slide.
        _panel->setGeometry(0, 0, width, h);
        _panel->show();
    }
    // The handle follows the panel's right edge at mid-height. With a height of 600 its top is 300
    // - 28 = 272; with 40 it would be -8, which the lower bound turns into 0.
    _handle->move(width, std::max(0, h / 2 - _handle->height() / 2));
    // The drawer covers no more than the panel and the handle's width, so the rest of the call
    // area keeps getting its clicks. This resizes the drawer and not the parent, so it does not
    // set off the event filter again.
    setGeometry(0, 0, width + _handle->width(), h);
    raise();
}

}  // namespace tarvex

#include "moc_meeting_panel.cpp"
