/*
 * Shows the direct conversation with one person on top of the shared conversation pane, with a
 * call panel, a screen-share layout and a sliding profile panel around the messages. Provider
 * changes lead into refreshHeader, and call changes also into followShare. The profile panel rests
 * on one flag shared by the direct panes and on a request of this pane's own for when it is
 * narrow; profilePanelTarget turns them into a place, followProfilePanel slides there and
 * placeProfilePanel sets the geometry. A screen share in this conversation's call closes the
 * profile panel. The same file holds the question asked before a call that would end a joined
 * voice channel.
 */
#include "chat_pane.h"

#include <QEasingCurve>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "bridge/api/storage.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "app/providers/people/profile_provider.h"
#include "app/providers/chat/unread_marker_notifier.h"
#include "app/reduce_motion_controller.h"
#include "ui/chat/pane_header_rules.h"
#include "ui/chat/text/message_list_rules.h"
#include "ui/components/centred_label.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "dm_profile_panel.h"
#include "dm_share_layout.h"
#include "header_button.h"
#include "history_row_delegate.h"
#include "inline_call_panel.h"
#include "pane_empty_view.h"
#include "pane_headers.h"
#include "ui/chat/pane_status_rules.h"
#include "security_alert_banner.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// Calls `moved` whenever a watched widget moves or changes its size.
class GeometryWatch : public QObject {
  public:
    GeometryWatch(std::function<void()> moved, QObject* parent) : QObject(parent), _moved(std::move(moved)) {}

  protected:
    // Returns false so that the watched widget still gets the event. Qt sends both events after
    // the geometry has changed, so the callback reads the new values.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize) _moved();
        return false;
    }

  private:
    std::function<void()> _moved;
};

}  // namespace

// One flag for the whole process, created on the first call and open to begin with. Changing it in
// one pane moves the panel in the other roomy panes too.
SettableValue<bool>& dmProfilePanelProvider() {
    static SettableValue<bool> shown(true);
    return shown;
}

// Calls at once when no voice channel is joined, else after the user confirms. onStarted runs as
// soon as the call has been launched, not when it is connected, and not at all when the user
// declines.
void startCallAsking(QWidget* context, AppState& app, const QString& peerId, bool video,
                     std::function<void()> onStarted) {
    CallNotifier* calls = &app.callProvider();
    // Captures copies, because in the asking case it runs after this function has returned.
    const auto start = [calls, peerId, video, onStarted] {
        startDetached(calls->startCall(peerId, video), logs::call(u"Could not start the call: "));
        if (onStarted) onStarted();
    };
    // A joined voice channel is left by the call: the user says so first.
    const VoiceChannelState& voice = app.voiceChannelProvider().state();
    if (!voice.currentChannelId) {
        start();
        return;
    }
    QPointer<QWidget> self(context);
    showTarvexDialog(
        [body = startCallDialogBody(voice.currentChannelName)](TarvexDialogRoute* route) {
            // The buttons reach the route through guarded pointers, so a click after the dialog
            // has gone does nothing.
            QPointer<TarvexDialogRoute> guard(route);
            QLabel* text =
                centredLabel(body, TarvexTypography::body(), TarvexTheme::applicationTheme().textSecondary);
            text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(false);
            });
            auto* confirm =
                new TarvexButton(QStringLiteral("Start Call"), TarvexButtonVariant::filled, [guard] {
                    if (guard) guard->close(true);
                });
            confirm->setObjectName(QStringLiteral("startCall"));
            return new TarvexDialog(QStringLiteral("Start Call?"), text, {cancel, confirm});
        },
        context,
        [self, start](std::optional<QVariant> result) {
            // A dialog dismissed without an answer gives no result and counts as Cancel. The call
            // is also dropped when the widget that asked has been closed meanwhile.
            if (self && result && result->toBool()) start();
        });
}

// The history source copies the peer id before it is moved into the member, since the base class
// is initialised first. The code below therefore uses the member.
ChatPane::ChatPane(AppState& app, QString peerId, int paneIndex, QWidget* parent)
    : ConversationPane(app, std::make_unique<DmHistorySource>(app.chatProvider(), peerId), parent),
      _peerId(std::move(peerId)),
      _paneIndex(paneIndex) {
    setObjectName(QStringLiteral("dm-list-") + _peerId);
    _dmHeader = new DmPaneHeader;
    build(_dmHeader, UnreadMarkerNotifier::dmMarkerKey(_peerId));
    _callPanel = new InlineCallPanelSlider(app, _peerId);
    insertBelowHeader(_callPanel);

    connect(_dmHeader, &DmPaneHeader::searchClicked, this,
            [this] { this->app().chatSearchOpenProvider().set(!_dmHeader->state().searchOpen); });
    connect(_dmHeader, &DmPaneHeader::profileClicked, this, [this] { toggleProfilePanel(); });
    connect(_dmHeader, &DmPaneHeader::splitClicked, this,
            [this] { this->app().splitViewProvider().togglePane(_paneIndex); });
    // Copied into both connections below, so it must capture the pane and not the local variables
    // of this constructor.
    const auto call = [this](bool video) { startCallAsking(this, this->app(), _peerId, video); };
    connect(_dmHeader, &DmPaneHeader::voiceCallClicked, this, [call] { call(false); });
    connect(_dmHeader, &DmPaneHeader::videoCallClicked, this, [call] { call(true); });
    connect(_dmHeader, &DmPaneHeader::muteClicked, this, [this] {
        auto& levels = this->app().notificationSettingsProvider();
        startDetached(levels.setDmEnabled(_peerId, !levels.isDmEnabled(_peerId)),
                      logs::app(u"Failed to change notifications: "));
    });

    // Ignores the state it is handed, since refreshHeader reads everything afresh; that lets one
    // lambda observe providers of different types.
    auto header = [this](const auto&) { refreshHeader(); };
    AppState& a = this->app();
    a.profileProvider().observe(this, header);
    a.localNicknameProvider().observe(this, header);
    a.peersProvider().observe(this, header);
    a.invisiblePeersProvider().observe(this, header);
    a.onlineIdentitiesProvider().observe(this, header);
    a.notificationSettingsProvider().observe(this, header);
    a.layoutModeProvider().observe(this, header);
    a.splitViewProvider().observe(this, header);
    a.chatSearchOpenProvider().observe(this, header);
    a.identityProvider().observe(this, header);
    a.callProvider().observe(this, header);
    a.relayDomainProvider().observe(this, header);
    // The flag may change in another pane, and the profile button here has to follow.
    dmProfilePanelProvider().observe(this, header);

    // Under the header, the warning about the person's new or re-keyed devices.
    if (!isSavedMessages()) {
        _alerts = new SecurityAlertBanner(a, _peerId, this);
        static_cast<QVBoxLayout*>(layout())->insertWidget(1, _alerts);
    }
    // The box is the visible window onto the panel. Its width changes during a slide while the
    // panel inside keeps its full width, so the panel is uncovered rather than squeezed.
    _sideBox = new QWidget(this);
    _side = new DmProfilePanel(a, _peerId, _sideBox);
    _sidePlace = profilePanelTarget();
    // The first position is set directly, without a slide, so a new pane opens with the panel
    // already in place.
    _sideShown = _sidePlace == ProfilePanelPlace::none ? 0 : 1;
    placeProfilePanel();
    // Over the messages the panel ends where the composer begins, wherever that moves.
    auto* watch = new GeometryWatch(
        [this] {
            // Beside the messages the panel depends on the pane's size alone, which resizeEvent
            // handles.
            if (_sidePlace == ProfilePanelPlace::over) placeProfilePanel();
        },
        this);
    body()->installEventFilter(watch);
    _geometryWatch = watch;
    connect(&dmProfilePanelProvider(), &StateHolder::changed, this, [this] {
        // With a share running here the panel may not open: the flag is turned back off, for the
        // other panes as well, and this change starts no slide.
        if (dmProfilePanelProvider().state() && shareShownHere()) {
            dmProfilePanelProvider().set(false);
            return;
        }
        followProfilePanel();
    });
    // A screen share in this conversation's call needs the room: the profile panel closes and the
    // share's layout stands below the call panel, with the messages beside the share.
    a.callProvider().observe(this, [this](const CallState&) {
        if (shareShownHere()) {
            if (dmProfilePanelProvider().state()) dmProfilePanelProvider().set(false);
            // The request of a narrow pane is separate from the shared flag and has to be
            // withdrawn on its own.
            if (_sideAskedOver) {
                _sideAskedOver = false;
                followProfilePanel();
            }
        }
        // Runs on each call change, not just when a share starts; followShare returns early when
        // nothing differs.
        followShare();
    });
    followConversation();
}

// The one place that decides where the panel belongs, from the present width, the shared flag and
// this pane's own request. Slides, resizes and the header button all go by it.
ProfilePanelPlace ChatPane::profilePanelTarget() const {
    return profilePanelPlace(width(), DmProfilePanel::kWidth, dmProfilePanelProvider().state(),
                             _sideAskedOver);
}

void ChatPane::toggleProfilePanel() {
    // Where the pane has room the toggle is the one flag of every pane; in a narrow pane it opens
    // the panel over this pane's messages only.
    if (profilePanelFitsBeside(width(), DmProfilePanel::kWidth)) {
        dmProfilePanelProvider().set(!dmProfilePanelProvider().state());
        return;
    }
    // An open panel closes; a closed one opens unless a share runs here. The request is a plain
    // member without observers, so the slide and the header refresh have to be started by hand.
    _sideAskedOver = !_sideAskedOver && !shareShownHere();
    followProfilePanel();
    refreshHeader();
}

void ChatPane::followProfilePanel() {
    const ProfilePanelPlace place = profilePanelTarget();
    // The last real place is kept while closing, so a panel that lay over the messages slides away
    // there instead of jumping beside them.
    if (place != ProfilePanelPlace::none) _sidePlace = place;
    const bool open = place != ProfilePanelPlace::none;
    // Stopped before the target is set, or a running slide would go on writing its own values over
    // it.
    if (_sideSlide) _sideSlide->stop();
    const double target = open ? 1 : 0;
    if (motionReduced()) {
        _sideShown = target;
        placeProfilePanel();
        return;
    }
    if (!_sideSlide) {
        _sideSlide = new QVariantAnimation(this);
        _sideSlide->setDuration(250);
        connect(_sideSlide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            _sideShown = value.toDouble();
            placeProfilePanel();
        });
    }
    _sideSlide->setEasingCurve(open ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    // Starts from what is shown now. A panel closed when it is 0.4 open slides from 0.4 to 0,
    // without first jumping to fully open.
    _sideSlide->setStartValue(_sideShown);
    _sideSlide->setEndValue(target);
    _sideSlide->start();
}

// Acts only when the pane crosses the width that fits the panel beside the messages; the first
// call finds no earlier answer and always acts. It decides without moving anything, so the caller
// has to run placeProfilePanel afterwards, as resizeEvent does.
void ChatPane::followPaneWidth() {
    const bool roomy = profilePanelFitsBeside(width(), DmProfilePanel::kWidth);
    if (_roomy && *_roomy == roomy) return;
    _roomy = roomy;
    // Crossing the width moves the panel at once, to where the new width says: beside as the flag
    // says, or closed in a narrow pane until asked for there.
    if (roomy) _sideAskedOver = false;
    // A slide still running would overwrite the amount set below with its next step.
    if (_sideSlide) _sideSlide->stop();
    _sidePlace = profilePanelTarget();
    _sideShown = _sidePlace == ProfilePanelPlace::none ? 0 : 1;
    refreshHeader();
}

// The share layout depends on this permission as well, so withdrawing it also takes down a layout
// that stands and gives the messages back.
void ChatPane::setCallPanelAllowed(bool allowed) {
    _callPanelAllowed = allowed;
    _callPanel->setVisible(allowed);
    followShare();
}

void ChatPane::setProfilePanelAllowed(bool allowed) {
    // The shown amount is left untouched, so a panel that was open returns at once when it is
    // allowed again.
    _sideAllowed = allowed;
    placeProfilePanel();
}

// Sets the geometry for the current place and shown amount. It runs on each step of a slide, on
// resizes and on moves of the watched widgets, so it works from the present state alone.
void ChatPane::placeProfilePanel() {
    // Adding 0.5 rounds to the nearest pixel: a panel 301 wide, half shown, gives 150.5 + 0.5 and
    // so 151.
    const int width = _sideAllowed ? int(DmProfilePanel::kWidth * _sideShown + 0.5) : 0;
    _sideBox->setVisible(width > 0);
    // The left margin pushes the pane's content aside by exactly the visible width. This branch
    // also serves a closed panel, where the width and the margin are 0.
    if (_sidePlace != ProfilePanelPlace::over) {
        _sideBox->setGeometry(0, 0, width, height());
        _side->setGeometry(0, 0, DmProfilePanel::kWidth, height());
        layout()->setContentsMargins(width, 0, 0, 0);
        return;
    }
    // Over the messages: from the top of the message area down to the composer.
    layout()->setContentsMargins(0, 0, 0, 0);
    QWidget* area = body();
    // The body may have another parent, as when the share layout holds it. Its coordinates would
    // then not be the pane's, so the panel takes the pane's full height.
    const int top = area->parentWidget() == this ? area->y() : 0;
    // QRect::bottom() is the last row inside: an area at y 50 and 400 tall has a bottom of 449, so
    // one is added to get the edge at 450.
    int bottom = area->parentWidget() == this ? area->geometry().bottom() + 1 : height();
    if (QWidget* typed = composer(); typed && typed->isVisibleTo(this)) {
        // Repeated on each placement because the composer can be exchanged. Qt does not stack a
        // filter installed twice on the same object, so the callback still runs once per event.
        typed->installEventFilter(_geometryWatch);
        // Mapped to the pane because the composer may lie inside other widgets, where its own y
        // would be relative to them.
        bottom = typed->mapTo(this, QPoint(0, 0)).y();
    }
    // Before the first layout the composer can lie above the message area; a top of 120 and a
    // bottom of 100 give 0 and not -20.
    const int tall = std::max(0, bottom - top);
    _sideBox->setGeometry(0, top, width, tall);
    _side->setGeometry(0, 0, DmProfilePanel::kWidth, tall);
    // The box overlaps its siblings here, so it has to be on top of them.
    _sideBox->raise();
}

// The order matters: the place is decided for the new width first, then drawn. The second step
// runs even when no width limit was crossed, because the height may have changed.
void ChatPane::resizeEvent(QResizeEvent* event) {
    ConversationPane::resizeEvent(event);
    followPaneWidth();
    placeProfilePanel();
}

void ChatPane::followShare() {
    // Where the call has a page of its own, the share shows there and the conversation keeps the
    // pane.
    const bool share = _callPanelAllowed && shareShownHere();
    // Compares the wanted state with whether a layout exists, so repeated calls neither build a
    // second one nor remove one twice.
    if (share == (_shareLayout != nullptr)) return;
    if (share) {
        _shareLayout = new DmShareLayout(app(), _peerId, this, this);
        static_cast<QVBoxLayout*>(layout())->addWidget(_shareLayout, 1);
        _shareLayout->show();
        return;
    }
    // The messages come back first; the layout may be handling the click that ended the share.
    placeBody(nullptr);
    _shareLayout->hide();
    // Deletion waits for the event loop, so the layout is hidden first to leave the screen at
    // once. Clearing the pointer now lets a share that starts again build a new layout before the
    // old one is deleted.
    _shareLayout->deleteLater();
    _shareLayout = nullptr;
}

// True when either side shares its screen in a live call with this person; a share in a call with
// someone else leaves this pane alone.
bool ChatPane::shareShownHere() const {
    const CallState& call = app().callProvider().state();
    return call.peerId == _peerId && call.isLive() && (call.isScreenSharing || call.remoteScreenSharing);
}

// Compares identities, so a conversation opened under another id of the user's is recognised too.
// An own id that is not known yet gives false.
bool ChatPane::isSavedMessages() const {
    const QString own = app().identityProvider().state().ownId();
    return !own.isEmpty() &&
           app().peerDirectory().identityOf(_peerId) == app().peerDirectory().identityOf(own);
}

QString ChatPane::nameOf(const QString& peerId) const {
    return QString::fromStdString(displayNameFor(app().profileProvider().state(), peerId.toStdString()));
}

void ChatPane::refreshHeader() {
    AppState& a = app();
    DmHeaderState s;
    s.peerId = _peerId;
    s.savedMessages = isSavedMessages();
    if (const UserProfile* profile = a.profileProvider().find(_peerId.toStdString())) {
        s.displayName = QString::fromStdString(profile->displayName);
    }
    // The name the user gave the person heads the header, their own name under it.
    s.localNickname = a.localNicknameProvider().nicknameOf(_peerId);
    const auto& directory = a.peerDirectory();
    // The person counts as connected as soon as one of their devices has an encrypted connection,
    // so the devices are matched by identity.
    for (const auto& [id, peer] : a.peersProvider().state()) {
        if (peer.encrypted && directory.identityOf(id) == _peerId) s.peerConnected = true;
    }
    s.peerHidden = a.invisiblePeersProvider().state().count(_peerId) != 0;
    s.online = a.onlineIdentitiesProvider().isOnline(_peerId);
    s.searchOpen = a.chatSearchOpenProvider().state();
    // Where the panel may not show inside the pane, its place means nothing, so the button
    // reflects the shared flag instead.
    s.profilePanel =
        _sideAllowed ? profilePanelTarget() != ProfilePanelPlace::none : dmProfilePanelProvider().state();
    s.notificationsOn = a.notificationSettingsProvider().isDmEnabled(_peerId);
    s.dockLayout = a.layoutModeProvider().state() == LayoutMode::dock;
    s.split = a.splitViewProvider().state().isSplit();
    const CallState& call = a.callProvider().state();
    // Busy covers a call with anyone, inCallHere a live one with this person. During a call with
    // someone else the first is true and the second false.
    s.busy = call.status != CallStatus::idle;
    s.inCallHere = call.peerId == _peerId && call.isLive();
    s.customRelay = isCustomRelay(a.relayDomainProvider().state());
    _dmHeader->setState(s);
}

std::optional<QString> ChatPane::newestId() const {
    const auto entry = app().chatProvider().state().shared(_peerId);
    if (!entry || entry->empty()) return std::nullopt;
    return entry->back().messageId;
}

void ChatPane::markSeen(const QString& messageId) {
    startDetached(app().unreadProvider().markDmSeen(_peerId, messageId),
                  logs::app(u"Failed to mark the conversation seen: "));
}

int ChatPane::unreadCount() const {
    const auto& counts = app().unreadProvider().state().dmUnreadCounts;
    const auto it = counts.find(_peerId);
    return it == counts.end() ? 0 : it->second;
}

QStringList ChatPane::typingNames() const {
    const auto& typing = app().typingProvider().state();
    const auto it = typing.find(_peerId);
    if (it == typing.end()) return {};
    // The channel's rule: the user's own other devices typing here are not named.
    TypingIdentityContext context;
    const PeerDirectory* directory = &app().peerDirectory();
    context.identityOf = [directory](const QString& id) { return directory->identityOf(id); };
    context.ownPeerId = app().identityProvider().state().ownId();
    context.thisDevicePeerId = context.ownPeerId;
    return typingLineNames(it->second, context, [this](const QString& id) { return nameOf(id); });
}

BubbleContent ChatPane::contentFor(int row) const {
    const QString own = app().identityProvider().state().ownId();
    // With two sides the sender follows from isOwn: the user or this person. The device the
    // message came from is not needed.
    return baseContent(
        row, [&](const HistoryMessage& m) { return m.isOwn ? own : _peerId; },
        [this](const QString& peerId) { return nameOf(peerId); });
}

// What is needed after the wait is taken beforehand: a guarded pointer to the event stream and a
// copy of the peer id. Neither the pane nor the app state may be touched after the load.
QCoro::Task<void> ChatPane::loadHistory() {
    // The pane may be gone after the load, and the state too when its window closed meanwhile.
    AppState& state = app();
    const QPointer<EventStreamNotifier> events(&state.eventStreamProvider());
    const QString peer = _peerId;
    auto loading = state.chatProvider().loadHistory(peer);
    co_await loading;
    // Files of the conversation that never arrived are asked for again.
    if (events) startDetached(events->requestMissingFilesForDm(peer));
}

std::optional<QString> ChatPane::emotePeerHint() const {
    return _peerId;
}

QWidget* ChatPane::makeEmptyView() {
    return makePaneEmptyView(HeaderGlyph::message, QString(), QStringLiteral("No messages yet. Say hello!"),
                             this);
}

// The reaction goes to the provider and nothing is marked in the pane itself. An exception passes
// through the wait to whoever awaits this task, as in the edit and delete actions below.
QCoro::Task<void> ChatPane::setReaction(QString messageId, QString key, bool add) {
    auto& chat = app().chatProvider();
    if (add) {
        auto adding = chat.addReaction(_peerId, messageId, key);
        co_await adding;
    } else {
        auto removing = chat.removeReaction(_peerId, messageId, key);
        co_await removing;
    }
}

QCoro::Task<void> ChatPane::saveEdit(QString messageId, QString text) {
    auto editing = app().chatProvider().editMessage(_peerId, messageId, text);
    co_await editing;
}

QCoro::Task<void> ChatPane::removeMessage(QString messageId) {
    auto deleting = app().chatProvider().deleteMessage(_peerId, messageId);
    co_await deleting;
}

QCoro::Task<void> ChatPane::attachPreview(QString messageId, std::optional<wire::LinkPreviewRef> preview) {
    auto attaching = app().chatProvider().attachLinkPreview(_peerId, messageId, std::move(preview));
    co_await attaching;
}

QString ChatPane::senderNameOf(int row) const {
    const HistoryMessage& m = model().messageAt(row);
    return nameOf(m.isOwn ? app().identityProvider().state().ownId() : _peerId);
}

MessageProofData ChatPane::proofDataOf(int row) const {
    const HistoryMessage& m = model().messageAt(row);
    const QString own = app().identityProvider().state().ownId();
    MessageProofData d = ConversationPane::proofDataOf(row);
    d.peerId = m.isOwn ? own : _peerId;
    d.senderName = nameOf(d.peerId);
    // The context is the receiving side. When A writes to B, A's device records A with context B,
    // and B's device also records A with context B, so both describe the message alike.
    d.contextId = m.isOwn ? _peerId : own;
    d.contextType = QStringLiteral("dm");
    return d;
}

// Names are read after the wait, which needs the pane, so a pane closed meanwhile gives an empty
// result. The person's name is looked up once for the whole list.
QCoro::Task<std::vector<SearchHit>> ChatPane::search(QString query) {
    QPointer<ChatPane> self(this);
    auto asking = api::searchDmMessages(_peerId.toStdString(), query.toStdString(),
                                        std::uint32_t(ConversationSearchBar::kLimit));
    const auto rows = co_await asking;
    std::vector<SearchHit> hits;
    if (!self) co_return hits;
    const bool saved = isSavedMessages();
    const QString peerName = nameOf(_peerId);
    for (const auto& r : rows) {
        SearchHit hit;
        hit.messageId = QString::fromStdString(r.messageId.value_or(std::string()));
        // In the saved messages both sides are the user, so each hit there is named "You" whatever
        // its own flag says.
        hit.senderName = r.isOwn || saved ? QStringLiteral("You") : peerName;
        const QString text = QString::fromStdString(r.text);
        // A message whose text begins with the file marker is shown as "File" instead of the raw
        // marker text.
        hit.text = text.startsWith(QLatin1String("[file:")) ? QStringLiteral("File") : text;
        hit.timestamp = QDateTime::fromMSecsSinceEpoch(r.timestamp);
        hits.push_back(std::move(hit));
    }
    co_return hits;
}

QString ChatPane::searchPlaceholder() const {
    return QStringLiteral("Search in ") +
           (isSavedMessages() ? QStringLiteral("Saved messages") : nameOf(_peerId)) + QStringLiteral("...");
}

}  // namespace tarvex

#include "moc_chat_pane.cpp"
