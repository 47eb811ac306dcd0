/*
 * Shows one conference view at a time, chosen from the provider's state, and fades between views.
 * A state change reaches sync, which compares the view key with the stored one, builds the next
 * view, swaps it into the only column and may start the fade. The lobby, denied and call views
 * stay in place while the key holds, whereas the room list is a snapshot and is rebuilt on every
 * sync. Buttons in that list act through dialogs or the provider, and their results come back as
 * new state rather than as edits to the cards.
 */
#include "conference_dashboard.h"

#include <QApplication>
#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "conference_dialogs.h"
#include "conference_parts.h"
#include "conference_rules.h"
#include "conference_views.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/animations/animation_controller.h"
#include "ui/components/kit_icon.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_toast.h"
#include "ui/voice/voice_icon_button.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

constexpr int kFadeMs = 250;

// A kit icon on a tinted tile, or alone when no tile colour is given.
class IconTile : public QWidget {
  public:
    // The widget is a fixed square of side box; glyph is the side of the icon drawn inside it. The
    // default transparent tile makes painting skip the background.
    IconTile(KitIcon icon, int box, int glyph, QColor color, QColor tile = Qt::transparent)
        : _icon(icon), _glyph(glyph), _color(std::move(color)), _tile(std::move(tile)) {
        setFixedSize(box, box);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (_tile.alpha() > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(_tile);
            p.drawRoundedRect(rect(), 8, 8);
        }
        // Centres the glyph in the widget: a 20 pixel glyph in a 40 pixel box starts at 10, 10,
        // and a 48 pixel glyph in a 48 pixel box fills it from 0, 0.
        const QRectF box((width() - _glyph) / 2.0, (height() - _glyph) / 2.0, _glyph, _glyph);
        paintKitIcon(p, _icon, box, _color);
    }

  private:
    KitIcon _icon;
    int _glyph;
    QColor _color;
    QColor _tile;
};

// Builds a tinted pill with a small icon and text. It has no parent when returned, so the caller
// must put it in a layout that takes it over.
QWidget* badge(const QString& text, KitIcon icon) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* pill = new QWidget;
    pill->setObjectName(QStringLiteral("roomBadge"));
    pill->setAccessibleName(text);
    // A plain child widget does not paint its palette's window colour unless this is set, so the
    // tint set below would not show.
    pill->setAutoFillBackground(true);
    QPalette palette = pill->palette();
    palette.setColor(QPalette::Window, withAlpha(theme.accent, 0.10));
    pill->setPalette(palette);
    auto* row = new QHBoxLayout(pill);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(3);
    row->addWidget(new IconTile(icon, 10, 10, theme.accentText));
    row->addWidget(conferenceText(text, TarvexTypography::caption().withSize(10), theme.accentText));
    return pill;
}

// The tooltip and the accessible name are separate, so that the label can carry the room's name
// while the tooltip stays short.
VoiceIconButton* iconButton(KitIcon icon, const QString& tooltip, const QString& label) {
    auto* button = new VoiceIconButton;
    button->setIcon(icon);
    button->setColor(TarvexTheme::applicationTheme().textSecondary);
    button->setTooltip(tooltip);
    button->setAccessibleName(label);
    return button;
}

}  // namespace

// Sets up the empty column, then the fade handler, then the state observer. The column and the
// handler come first because sync, which the observer calls, adds to the column and starts the
// fade.
ConferenceDashboard::ConferenceDashboard(AppState& state, QWidget* parent)
    : QWidget(parent), _state(state), _fade(new AnimationController(kFadeMs, this)) {
    setObjectName(QStringLiteral("conferenceDashboard"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, TarvexTheme::applicationTheme().background);
    setPalette(palette);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    connect(_fade, &AnimationController::valueChanged, this, [this](double v) {
        // Looks up the effect on the current view at every tick. If the view was replaced during a
        // fade by one without an effect, the remaining ticks change nothing.
        if (!_view) return;
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(_view->graphicsEffect())) {
            // Cubic ease-out: the opacity rises quickly and then settles, so at v = 0.5 it is
            // already 1 - 0.125 = 0.875.
            const double eased = 1 - (1 - v) * (1 - v) * (1 - v);
            effect->setOpacity(eased);
            // Qt deletes the installed effect here, so effect must not be used after this line.
            // Without it the finished view would keep being painted through the effect.
            if (v >= 1) _view->setGraphicsEffect(nullptr);
        }
    });
    _state.conferenceProvider().observe(this, [this](const ConferenceState&) { sync(); });
    // The list is read afresh right after the dashboard is built, not while it is built.
    QPointer<ConferenceDashboard> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                startDetached(self->_state.conferenceProvider().loadRooms(),
                              logs::conf(u"loadRooms failed: "));
        },
        Qt::QueuedConnection);
}

// Brings the shown view in line with the provider's state. It may run many times with the same
// key; only the room list is then built again.
void ConferenceDashboard::sync() {
    const ConferenceState& conf = _state.conferenceProvider().state();
    const QString key = conferenceViewKey(conf);
    // The first view has no earlier key and appears at once. A rebuilt room list has an unchanged
    // key, so it does not fade either.
    const bool fade = !_viewKey.isEmpty() && key != _viewKey;
    if (key == _viewKey && conferenceViewFor(conf) != ConferenceView::rooms) return;  // the views observe
    QWidget* next = nullptr;
    switch (conferenceViewFor(conf)) {
        case ConferenceView::rooms:
            next = buildRoomList();
            break;
        case ConferenceView::lobby:
            next = new ConferenceLobbyView(_state);
            break;
        case ConferenceView::denied:
            next = new ConferenceDeniedView(_state);
            break;
        case ConferenceView::call:
            next = new ConferenceCallView(_state);
            break;
    }
    if (_view) {
        _column->removeWidget(_view);
        // Deletion waits for the event loop, because the state change may come from a handler of a
        // button inside the old view that is still running.
        _view->deleteLater();
    }
    _view = next;
    _viewKey = key;
    _column->addWidget(next, 1);
    // The effect starts at opacity 0 and only the animation's ticks raise it, so it is not
    // attached when the animation has no duration.
    if (fade && _fade->forwardDuration() > 0) {
        auto* effect = new QGraphicsOpacityEffect(next);
        effect->setOpacity(0);
        next->setGraphicsEffect(effect);
        _fade->forward(0);
    }
}

// Builds the room list from the state as it is now; nothing in it observes the provider. The
// result has no parent until sync adds it to the column. Dialogs are given the dashboard rather
// than this list, because the next sync replaces the list.
QWidget* ConferenceDashboard::buildRoomList() {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const ConferenceState& conf = _state.conferenceProvider().state();
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("conferenceRooms"));
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(10);
    row->addWidget(
        conferenceText(QStringLiteral("Conferences"), TarvexTypography::heading(), theme.textPrimary));
    if (!conf.rooms.empty()) {
        auto* count = conferenceText(roomCountText(conf.rooms.size()), TarvexTypography::caption(),
                                     theme.textSecondary);
        count->setObjectName(QStringLiteral("roomCount"));
        row->addWidget(count);
    }
    row->addStretch(1);
    auto* join = new TarvexButton(QStringLiteral("Join Meeting"), TarvexButtonVariant::ghost,
                                  [this] { showJoinConferenceDialog(this, _state); });
    join->setObjectName(QStringLiteral("joinMeeting"));
    join->setIcon(KitIcon::people);
    row->addWidget(join);
    auto* create = new TarvexButton(QStringLiteral("Create Room"), TarvexButtonVariant::filled,
                                    [this] { showConferenceRoomFormDialog(this, _state); });
    create->setObjectName(QStringLiteral("createRoom"));
    create->setIcon(KitIcon::camera);
    row->addWidget(create);
    column->addWidget(header);
    column->addWidget(conferenceRule());

    // With no rooms the header stays and a hint takes the place of the scroll area. The stretches
    // above and below the lines centre them vertically.
    if (conf.rooms.empty()) {
        auto* empty = new QWidget;
        empty->setObjectName(QStringLiteral("conferenceEmpty"));
        auto* lines = new QVBoxLayout(empty);
        lines->addStretch(1);
        lines->addWidget(new IconTile(KitIcon::camera, 48, 48, withAlpha(theme.textSecondary, 0.4)), 0,
                         Qt::AlignHCenter);
        lines->addWidget(conferenceText(QStringLiteral("No conference rooms yet"),
                                        TarvexTypography::heading(), theme.textPrimary),
                         0, Qt::AlignHCenter);
        auto* hint = conferenceText(
            QStringLiteral(
                "Create a room and share its link to meet anyone. No server or friendship needed."),
            TarvexTypography::bodySmall(), theme.textSecondary);
        hint->setAlignment(Qt::AlignCenter);
        hint->setWordWrap(true);
        lines->addWidget(hint);
        lines->addStretch(1);
        column->addWidget(empty, 1);
        return root;
    }

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Makes the list follow the viewport's size, so the cards use the full width and the closing
    // stretch has height to fill.
    scroll->setWidgetResizable(true);
    auto* list = new QWidget;
    auto* cards = new QVBoxLayout(list);
    cards->setContentsMargins(20, 12, 20, 12);
    cards->setSpacing(8);
    for (const ConferenceRoom& room : conf.rooms) {
        auto* card = new QWidget;
        card->setObjectName(QStringLiteral("roomCard"));
        // All cards share one object name; the id in this property tells them apart.
        card->setProperty("confId", room.confId);
        card->setAutoFillBackground(true);
        QPalette palette = card->palette();
        palette.setColor(QPalette::Window, theme.surfaceAlt);
        card->setPalette(palette);
        auto* line = new QHBoxLayout(card);
        line->setContentsMargins(12, 10, 12, 10);
        line->setSpacing(10);
        line->addWidget(new IconTile(KitIcon::camera, 40, 20, theme.accent, withAlpha(theme.accent, 0.12)));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto* name = conferenceText(room.name, TarvexTypography::body().withWeight(600), theme.textPrimary);
        name->setObjectName(QStringLiteral("roomName"));
        // An explicit minimum replaces the label's own minimum size hint in the layout, so a long
        // name can be squeezed to 40 pixels instead of forcing the card wider.
        name->setMinimumWidth(40);
        texts->addWidget(name);
        auto* meta = new QHBoxLayout;
        meta->setSpacing(8);
        meta->addWidget(conferenceText(QStringLiteral("Created ") + roomCreatedDate(room.createdAt),
                                       TarvexTypography::caption(), theme.textSecondary));
        if (room.waitingRoom) meta->addWidget(badge(QStringLiteral("Waiting room"), KitIcon::people));
        if (room.hasAccessCode) meta->addWidget(badge(QStringLiteral("Access code"), KitIcon::lock));
        meta->addStretch(1);
        texts->addLayout(meta);
        // The texts take all the spare width, which keeps the buttons at the right edge of each
        // card.
        line->addLayout(texts, 1);
        QPointer<ConferenceDashboard> self(this);
        // Captures a copy of the room, as the other handlers below do, since the loop's reference
        // points into provider state that can change before the click. The link is copied even if
        // the dashboard is gone; only the toast needs it.
        auto* copy = new TarvexButton(QStringLiteral("Copy link"), TarvexButtonVariant::ghost, [self, room] {
            QApplication::clipboard()->setText(room.inviteLink());
            if (self) TarvexToast::show(self, QStringLiteral("Invite link copied"), TarvexToastType::success);
        });
        copy->setObjectName(QStringLiteral("copyLink"));
        copy->setIcon(KitIcon::copy);
        line->addWidget(copy);
        auto* start =
            new TarvexButton(QStringLiteral("Start meeting"), TarvexButtonVariant::filled, [this, room] {
                // Nothing is updated here: once the state calls for another view, sync replaces
                // the list.
                startDetached(_state.conferenceProvider().startMeeting(room), logs::conf(u"start failed: "));
            });
        start->setObjectName(QStringLiteral("startMeeting"));
        line->addWidget(start);
        // The label includes the room's name because the icon and tooltip are the same on every
        // card.
        auto* edit = iconButton(KitIcon::settings, QStringLiteral("Edit room"),
                                QStringLiteral("Edit room ") + room.name);
        edit->setObjectName(QStringLiteral("editRoom"));
        connect(edit, &VoiceIconButton::clicked, this,
                [this, room] { showConferenceRoomFormDialog(this, _state, room); });
        line->addWidget(edit);
        auto* remove = iconButton(KitIcon::trash, QStringLiteral("Delete room"),
                                  QStringLiteral("Delete room ") + room.name);
        remove->setObjectName(QStringLiteral("deleteRoom"));
        // Goes through the confirmation first; the click itself removes neither the room nor its
        // card.
        connect(remove, &VoiceIconButton::clicked, this, [this, room] { confirmDelete(room); });
        line->addWidget(remove);
        cards->addWidget(card);
    }
    // Takes up the height left over, so a few cards stay at the top at their natural height
    // instead of spreading out.
    cards->addStretch(1);
    // The scroll area takes ownership of the list, so the cards are deleted together with the root
    // that sync discards.
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    return root;
}

// Passes the dashboard as the widget to work from, since it outlives the card whose button was
// clicked.
void ConferenceDashboard::confirmDelete(const ConferenceRoom& room) {
    confirmDeleteConferenceRoom(this, _state, room);
}

}  // namespace tarvex

#include "moc_conference_dashboard.cpp"
