/*
 * Shows the meeting page of the phone, whose body is one of four views chosen from the conference
 * state: the rooms, the lobby, a refusal or the running meeting. Each state reported by the
 * conference provider goes through onConference to rebuild, which makes a new body and puts it in
 * the slot under the fixed header. Buttons do not alter the page themselves; they start a task on
 * the notifier, and the page changes when a new state is reported. When the status turns to
 * inCall, the call page is pushed on top, and `_callOpen` keeps it from being pushed twice.
 */
#include "ui/phone/calls/mobile_conferences_route.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app/detached_task.h"
#include "app/providers/app_state.h"
#include "ui/common/frame/shell_glyph.h"
#include "tarvex/log_area.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/chat/panes/pane_headers.h"
#include "ui/chat/text/tarvex_link.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_spinner.h"
#include "ui/components/tarvex_toast.h"
#include "ui/conference/conference_dialogs.h"
#include "ui/conference/conference_parts.h"
#include "ui/conference/conference_rules.h"
#include "ui/phone/calls/mobile_call_visuals.h"
#include "ui/phone/calls/phone_call_routes.h"
#include "ui/phone/mobile_route.h"
#include "ui/phone/phone_parts.h"
#include "ui/routes/screen_registry.h"

namespace tarvex {

namespace {

// A bordered card on surfaceAlt.
class MeetingCard : public QWidget {
  public:
    explicit MeetingCard(QWidget* parent = nullptr) : QWidget(parent) {}

  protected:
    // The inset of half a pixel puts the 1 px border on whole pixels and keeps it within the
    // widget.
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(theme.border, 1));
        p.setBrush(theme.surfaceAlt);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme.radiusMd, theme.radiusMd);
    }
};

// Gives the current view a plain name, which rebuild keeps in `_bodyKind`. A new view needs a case
// here and one in rebuild.
QString bodyKindName(ConferenceView view) {
    switch (view) {
        case ConferenceView::rooms:
            return QStringLiteral("rooms");
        case ConferenceView::lobby:
            return QStringLiteral("lobby");
        case ConferenceView::denied:
            return QStringLiteral("denied");
        case ConferenceView::call:
            return QStringLiteral("call");
    }
    // Reached only with a value outside the four names.
    return QStringLiteral("rooms");
}

// The colour is fixed when the button is made; it does not follow a later change of theme.
GlyphButton* meetingIconButton(ShellGlyph glyph, const QString& label, const QColor& color, QWidget* parent) {
    auto* button = new GlyphButton(glyph, label, QSize(32, 32), 18, parent);
    button->setColor(color);
    button->setAccessibleName(label);
    return button;
}

// A list that scrolls up and down, its column 8 apart.
QScrollArea* meetingList(QVBoxLayout** column) {
    // Returns the scroll area and hands its column back through `column`. The caller fills the
    // column and ends it with a stretch, so that a few cards stay at the top instead of spreading
    // over the height.
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget;
    *column = new QVBoxLayout(list);
    (*column)->setContentsMargins(12, 4, 12, 12);
    (*column)->setSpacing(8);
    // The layout has to be on the list before setWidget, or the list would not show; cards may
    // still be added afterwards because the area resizes its widget.
    scroll->setWidget(list);
    return scroll;
}

// Leaves the meeting, or the lobby or refusal on the way to it.
TarvexButton* leaveMeetingButton(ConferenceNotifier* conferences, const QString& label) {
    // Captures the notifier and not the page, so the task does not depend on the body that held
    // the button, which may be replaced while leaving is under way.
    return new TarvexButton(label, TarvexButtonVariant::ghost, [conferences] {
        startDetached(conferences->leaveMeeting(), logs::conf(u"leave failed: "));
    });
}

// Adds only the stretch above the content. The caller has to add the one below after its last
// widget, or the content sinks to the bottom.
QWidget* centredColumn(QVBoxLayout** column) {
    auto* box = new QWidget;
    *column = new QVBoxLayout(box);
    (*column)->setContentsMargins(24, 24, 24, 24);
    (*column)->setSpacing(12);
    (*column)->addStretch(1);
    return box;
}

}  // namespace

MobileConferencesRoute::MobileConferencesRoute(AppState& state, ScreenRegistry& registry,
                                               ScreenContext& context, QWidget* parent)
    : QWidget(parent), _state(state), _registry(registry), _context(context) {
    setObjectName(QStringLiteral("mobileConferencesPage"));
    setAutoFillBackground(true);
    // The background is read from the theme once, here, and filled through the palette.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, TarvexTheme::of(this).background);
    setPalette(palette);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    _column->addWidget(buildHeader());
    // Made before the page starts to observe, because each reported state leads to fillCallSlot on
    // this box.
    _bodySlot = callSlotBox(this);
    _column->addWidget(_bodySlot, 1);
    _state.conferenceProvider().observe(this, [this](const ConferenceState& conf) { onConference(conf); });
    // The rooms are refreshed on every visit.
    ConferenceNotifier* conferences = &_state.conferenceProvider();
    // Put off until the constructor has returned and the event loop runs. With the page as
    // context, the load is not started if the page is gone by then.
    QTimer::singleShot(0, this, [conferences] {
        startDetached(conferences->loadRooms(), logs::conf(u"load rooms failed: "));
    });
}

// Compares the new status with the one before. The first state reported has nothing before it and
// only sets `_lastStatus`, so a page made during a meeting shows the "Open call" card instead of
// opening the call at once. From lobby to inCall opens it; a further state within the call, such
// as a new guest waiting, does not.
void MobileConferencesRoute::onConference(const ConferenceState& conf) {
    const std::optional<ConferenceLobbyStatus> previous = _lastStatus;
    _lastStatus = conf.lobbyStatus;
    // The body is replaced before the call page is pushed over it, so the meeting card is already
    // there when the call is minimised.
    rebuild();
    // The meeting began (the host started it, or the guest was let in and joined): its page opens.
    if (previous && *previous != ConferenceLobbyStatus::inCall &&
        conf.lobbyStatus == ConferenceLobbyStatus::inCall)
        QTimer::singleShot(0, this, &MobileConferencesRoute::openCall);
}

// Reached from the change of status and from the "Open call" button, hence the check for a call
// page that is still open.
void MobileConferencesRoute::openCall() {
    if (_callOpen) return;
    MobileNavigator* navigator = phoneNavigatorOf(this);
    // Leaves `_callOpen` false, so a later attempt can still succeed.
    if (!navigator) return;
    const ConferenceState& conf = _state.conferenceProvider().state();
    const QString name = meetingTitle(conf);
    // Without an active meeting the server id stays a null string.
    const QString serverId = conf.activeConfId ? conferenceServerId(*conf.activeConfId) : QString();
    // Set before the push, so that a second call arriving during it is turned away.
    _callOpen = true;
    // The function that clears `_callOpen` may run after this page has been destroyed, so it goes
    // through a guarded pointer.
    QPointer<MobileConferencesRoute> self(this);
    // The server id and title are copied into the builder, so the call page gets the title the
    // meeting had when it was opened. The second function clears the flag, which allows the page
    // to be opened again.
    _callPage = navigator->push(tarvexMobileRoute(
                                    [this, serverId, name] {
                                        return _registry.build(
                                            phoneVoiceRoute(serverId, kConferenceChannelId, name), _context);
                                    },
                                    QString(), TarvexRouteTransition::slideUp),
                                [self] {
                                    if (self) self->_callOpen = false;
                                });
}

// Makes the whole body anew on every state, even when the view stays the same, so anything held
// only in the old widgets, such as the scroll position, is lost. What must survive belongs in the
// conference state or in a member of the page.
void MobileConferencesRoute::rebuild() {
    const ConferenceState& conf = _state.conferenceProvider().state();
    const ConferenceView view = conferenceViewFor(conf);
    _bodyKind = bodyKindName(view);
    switch (view) {
        case ConferenceView::rooms:
            _body = buildRoomList(conf);
            break;
        case ConferenceView::lobby:
            _body = buildLobby(conf);
            break;
        case ConferenceView::denied:
            _body = buildDenied(conf);
            break;
        case ConferenceView::call:
            _body = buildInCall(conf);
            break;
    }
    _body->setObjectName(QStringLiteral("mobileConferenceBody"));
    // The old body is hidden now but deleted later, which matters when the state changed in answer
    // to one of its own buttons.
    fillCallSlot(_bodySlot, _body);
}

// Called once, from the constructor; the header sits outside the slot, so state changes leave it
// alone.
QWidget* MobileConferencesRoute::buildHeader() {
    const TarvexTheme& theme = TarvexTheme::of(this);
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);
    // The phone pages' own Back: a chevron pointing the way the page leaves.
    TarvexButton* back = addPhoneBackButton(header, row, [this] { popCallPage(this); });
    back->setObjectName(QStringLiteral("mobileConferencesBack"));
    row->addWidget(phoneLabel(QStringLiteral("Conferences"), TarvexTypography::heading(),
                              &TarvexTheme::textPrimary, header),
                   1);
    AppState* state = &_state;
    auto* join =
        meetingIconButton(ShellGlyph::invite, QStringLiteral("Join a meeting"), theme.accent, header);
    join->setObjectName(QStringLiteral("mobileConferencesJoin"));
    connect(join, &GlyphButton::clicked, this, [this, state] { showJoinConferenceDialog(this, *state); });
    // The form is opened without a room here, while the edit button of a card passes its room to
    // the same function.
    auto* create = meetingIconButton(ShellGlyph::plus, QStringLiteral("Create room"), theme.accent, header);
    create->setObjectName(QStringLiteral("mobileConferencesCreate"));
    connect(create, &GlyphButton::clicked, this,
            [this, state] { showConferenceRoomFormDialog(this, *state); });
    row->addWidget(join);
    row->addWidget(create);
    return header;
}

QWidget* MobileConferencesRoute::buildRoomList(const ConferenceState& conf) {
    // An empty list gets a centred hint in place of the scroll area; both are returned without a
    // parent and adopted by the slot.
    if (conf.rooms.empty()) {
        QVBoxLayout* column = nullptr;
        QWidget* box = centredColumn(&column);
        column->addWidget(
            new CallGlyphView(ShellGlyph::conference, 56, ThemeInk(&TarvexTheme::textMuted, 0.5), box), 0,
            Qt::AlignHCenter);
        QLabel* heading = phoneLabel(QStringLiteral("No conference rooms yet"), TarvexTypography::heading(),
                                     &TarvexTheme::textPrimary, box);
        heading->setAlignment(Qt::AlignCenter);
        QLabel* line = phoneLabel(QStringLiteral("Create a room and share its link to meet anyone."),
                                  TarvexTypography::body(), &TarvexTheme::textSecondary, box);
        line->setAlignment(Qt::AlignCenter);
        line->setWordWrap(true);
        column->addWidget(heading);
        column->addWidget(line);
        column->addStretch(1);
        return box;
    }
    QVBoxLayout* column = nullptr;
    QScrollArea* scroll = meetingList(&column);
    // One card for each room, in the order of the state.
    for (const ConferenceRoom& room : conf.rooms) column->addWidget(buildRoomCard(room));
    column->addStretch(1);
    return scroll;
}

// The card's buttons hold copies of the room or its id, since `room` refers to the list in the
// conference state, which may change while the card is still on screen.
QWidget* MobileConferencesRoute::buildRoomCard(const ConferenceRoom& room) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    auto* card = new MeetingCard;
    card->setObjectName(QStringLiteral("mobileConferenceRoom"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    top->addWidget(new CallGlyphView(ShellGlyph::conference, 18, &TarvexTheme::accent, card));
    QLabel* name =
        phoneLabel(room.name, TarvexTypography::body().withWeight(600), &TarvexTheme::textPrimary, card);
    // Lets a long room name give way, so the three buttons beside it keep their width.
    name->setMinimumWidth(1);
    top->addWidget(name, 1);
    AppState* state = &_state;
    // The room's name is part of the label because every card has the same three glyphs; a screen
    // reader could not tell them apart otherwise.
    auto* copy = meetingIconButton(ShellGlyph::share, QStringLiteral("Copy invite link for ") + room.name,
                                   theme.textSecondary, card);
    connect(copy, &GlyphButton::clicked, this, [this, id = room.confId] {
        QApplication::clipboard()->setText(webConferenceInviteLink(id));
        TarvexToast::show(this, QStringLiteral("Invite link copied"), TarvexToastType::success);
    });
    auto* edit = meetingIconButton(ShellGlyph::settings, QStringLiteral("Edit room ") + room.name,
                                   theme.textSecondary, card);
    connect(edit, &GlyphButton::clicked, this,
            [this, state, room] { showConferenceRoomFormDialog(this, *state, room); });
    // The cross asks through confirmDeleteConferenceRoom instead of starting a task itself like
    // the "Start meeting" button.
    auto* remove = meetingIconButton(ShellGlyph::close, QStringLiteral("Delete room ") + room.name,
                                     theme.textSecondary, card);
    connect(remove, &GlyphButton::clicked, this,
            [this, state, room] { confirmDeleteConferenceRoom(this, *state, room); });
    top->addWidget(copy);
    top->addWidget(edit);
    top->addWidget(remove);
    column->addLayout(top);
    QStringList badges;
    if (room.waitingRoom) badges << QStringLiteral("Waiting room");
    if (room.hasAccessCode) badges << QStringLiteral("Access code");
    // A room with neither option gets no line at all, so no empty gap of spacing is left. With
    // both it reads "Waiting room  ·  Access code".
    if (!badges.isEmpty())
        column->addWidget(phoneLabel(badges.join(QStringLiteral("  ·  ")), TarvexTypography::caption(),
                                     &TarvexTheme::textSecondary, card));
    ConferenceNotifier* conferences = &_state.conferenceProvider();
    // Only starts the task. The call page is opened by onConference once the status has become
    // inCall, so a failed start leaves the page on its rooms.
    auto* start =
        new TarvexButton(QStringLiteral("Start meeting"), TarvexButtonVariant::filled, [conferences, room] {
            startDetached(conferences->startMeeting(room), logs::conf(u"start failed: "));
        });
    start->setObjectName(QStringLiteral("mobileStartMeeting"));
    column->addWidget(start);
    return card;
}

// The host's id and name are known independently of each other. With an id but no name, the avatar
// is labelled "Meeting host" and the line below promises an automatic join; with a name but no id,
// the glyph stands above the line about being let in.
QWidget* MobileConferencesRoute::buildLobby(const ConferenceState& conf) {
    QVBoxLayout* column = nullptr;
    QWidget* box = centredColumn(&column);
    // An empty name counts as no name, here for the avatar's label as well as for the choice of
    // line.
    const bool named = conf.hostName && !conf.hostName->isEmpty();
    if (conf.hostPeerId)
        column->addWidget(conferenceAvatar(_state, *conf.hostPeerId, 72,
                                           named ? *conf.hostName : QStringLiteral("Meeting host")),
                          0, Qt::AlignHCenter);
    else
        column->addWidget(new CallGlyphView(ShellGlyph::conference, 56, &TarvexTheme::accent, box), 0,
                          Qt::AlignHCenter);
    // lobbyHeading may have nothing to say for a state; the general sentence then stands in.
    QLabel* heading =
        phoneLabel(lobbyHeading(conf).value_or(QStringLiteral("Waiting for the host to start the meeting")),
                   TarvexTypography::heading(), &TarvexTheme::textPrimary, box);
    heading->setObjectName(QStringLiteral("mobileLobbyHeading"));
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    QLabel* line = phoneLabel(named ? QStringLiteral("Waiting for the host to let you in…")
                                    : QStringLiteral("You'll join automatically once it begins."),
                              TarvexTypography::body(), &TarvexTheme::textSecondary, box);
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    column->addWidget(heading);
    column->addWidget(line);
    column->addWidget(new TarvexSpinner(20, 2, box), 0, Qt::AlignHCenter);
    ConferenceNotifier* conferences = &_state.conferenceProvider();
    // Cancelling the wait runs the same leaveMeeting as leaving a meeting that has begun.
    column->addWidget(leaveMeetingButton(conferences, QStringLiteral("Cancel")), 0, Qt::AlignHCenter);
    column->addStretch(1);
    return box;
}

QWidget* MobileConferencesRoute::buildDenied(const ConferenceState& conf) {
    QVBoxLayout* column = nullptr;
    QWidget* box = centredColumn(&column);
    column->addWidget(new CallGlyphView(ShellGlyph::close, 56, ThemeInk(&TarvexTheme::danger, 0.6), box), 0,
                      Qt::AlignHCenter);
    QLabel* heading =
        phoneLabel(denyHeading(conf.denyReason), TarvexTypography::heading(), &TarvexTheme::textPrimary, box);
    heading->setObjectName(QStringLiteral("mobileDeniedHeading"));
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    column->addWidget(heading);
    ConferenceNotifier* conferences = &_state.conferenceProvider();
    // Only some reasons can be overcome with a code; for the others "Back" is the one button.
    if (denialOffersAccessCode(conf.denyReason)) {
        QPointer<MobileConferencesRoute> self(this);
        column->addWidget(new TarvexButton(
            QStringLiteral("Enter access code"), TarvexButtonVariant::filled, [self, conferences] {
                // Without an active meeting there is nothing to ask to join, so the prompt is not
                // even shown.
                if (!self || !conferences->state().activeConfId) return;
                promptConferenceAccessCode(self, [self, conferences](std::optional<QString> code) {
                    // Read again when the answer arrives, as the page or the meeting may have gone
                    // while the prompt was open. A cancelled prompt gives no value and an empty
                    // entry is ignored; in both cases the refusal stays on screen.
                    const auto& active = conferences->state().activeConfId;
                    if (!self || !code || code->isEmpty() || !active) return;
                    startDetached(conferences->requestJoin(*active, *code), logs::conf(u"join failed: "));
                });
            }));
    }
    // "Back" leaves the meeting and does not pop the page; the body changes with the state that
    // follows. The header's own button is the one that pops.
    column->addWidget(leaveMeetingButton(conferences, QStringLiteral("Back")), 0, Qt::AlignHCenter);
    column->addStretch(1);
    return box;
}

// What lies under the call page, and what remains after it is minimised: the way back into the
// call, the way out of the meeting and, for the host, the guests who wait.
QWidget* MobileConferencesRoute::buildInCall(const ConferenceState& conf) {
    QVBoxLayout* column = nullptr;
    QScrollArea* scroll = meetingList(&column);
    QWidget* list = scroll->widget();
    auto* card = new MeetingCard(list);
    auto* inner = new QVBoxLayout(card);
    inner->setContentsMargins(12, 10, 12, 12);
    inner->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->addWidget(new CallGlyphView(ShellGlyph::conference, 18, &TarvexTheme::accent, card));
    QLabel* name = phoneLabel(meetingTitle(conf), TarvexTypography::body().withWeight(600),
                              &TarvexTheme::textPrimary, card);
    name->setObjectName(QStringLiteral("mobileMeetingName"));
    top->addWidget(name, 1);
    inner->addLayout(top);
    QPointer<MobileConferencesRoute> self(this);
    // Goes through openCall, so a tap while the call page is still open pushes no second one.
    auto* open = new TarvexButton(QStringLiteral("Open call"), TarvexButtonVariant::filled, [self] {
        if (self) self->openCall();
    });
    open->setObjectName(QStringLiteral("mobileOpenMeetingCall"));
    inner->addWidget(open);
    ConferenceNotifier* conferences = &_state.conferenceProvider();
    // The host is offered only the end of the meeting, a guest only leaving it.
    if (conf.isHost)
        inner->addWidget(new TarvexButton(
            QStringLiteral("End meeting"), TarvexButtonVariant::danger,
            [conferences] { startDetached(conferences->endMeeting(), logs::conf(u"end failed: ")); }));
    else
        inner->addWidget(leaveMeetingButton(conferences, QStringLiteral("Leave meeting")));
    column->addWidget(card);
    // The heading and rows appear only for the host and only while someone waits. Each change of
    // the list rebuilds the body, which keeps the count in step with the rows: two entries give
    // "Waiting Room (2)".
    if (conf.isHost && !conf.waiting.empty()) {
        column->addWidget(phoneLabel(QStringLiteral("Waiting Room (%1)").arg(conf.waiting.size()),
                                     TarvexTypography::caption(), &TarvexTheme::textSecondary, list));
        for (const WaitingEntry& entry : conf.waiting) column->addWidget(buildWaitingRow(entry));
    }
    column->addStretch(1);
    return scroll;
}

QWidget* MobileConferencesRoute::buildWaitingRow(const WaitingEntry& entry) {
    // Only for display: it is the name of a guest who gave none and the small line below every
    // name, which helps to tell guests of the same name apart.
    const QString shortId = shortPeerId(entry.peerId, 12);
    auto* card = new MeetingCard;
    card->setObjectName(QStringLiteral("mobileWaitingRow"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    row->addWidget(conferenceAvatar(_state, entry.peerId, 32, entry.displayName));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(0);
    auto* nameLine = new QHBoxLayout;
    QLabel* name = phoneLabel(entry.displayName.isEmpty() ? shortId : entry.displayName,
                              TarvexTypography::body().withWeight(600), &TarvexTheme::textPrimary, card);
    name->setMinimumWidth(1);
    nameLine->addWidget(name, 1);
    if (entry.isFriend)
        nameLine->addWidget(
            phoneLabel(QStringLiteral("Friend"), TarvexTypography::caption(), &TarvexTheme::success, card));
    lines->addLayout(nameLine);
    lines->addWidget(
        phoneLabel(shortId, TarvexTypography::mono().withSize(11), &TarvexTheme::textMuted, card));
    row->addLayout(lines, 1);
    ConferenceNotifier* conferences = &_state.conferenceProvider();
    // Both buttons send the full peer id from a copy of the entry, not the shortened one. They
    // leave the row in place; it goes when a state without this guest is reported.
    auto* decline =
        new TarvexButton(QStringLiteral("Decline"), TarvexButtonVariant::ghost, [conferences, entry] {
            startDetached(conferences->deny(entry.peerId), logs::conf(u"deny failed: "));
        });
    auto* admit =
        new TarvexButton(QStringLiteral("Admit"), TarvexButtonVariant::filled, [conferences, entry] {
            startDetached(conferences->admit(entry.peerId), logs::conf(u"admit failed: "));
        });
    admit->setObjectName(QStringLiteral("mobileAdmit"));
    row->addWidget(decline);
    row->addWidget(admit);
    return card;
}

}  // namespace tarvex

#include "moc_mobile_conferences_route.cpp"
