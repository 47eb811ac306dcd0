/*
 * Keeps the shown tab, the counts on the bottom bar and the open conversation page in step with
 * state holders that live outside the shell. A tap on the bar only sets the tab holder, whose
 * observer runs showTab; a change of selection goes through queueSync to syncPages, which pushes
 * or pops the conversation page. Syncs are merged into one per pass of the event loop and do
 * nothing while the shell is hidden, so showEvent queues one to catch up. The shell and the pages
 * above it paint the same backdrop, laid out for the whole shell.
 */
#include "ui/phone/mobile_shell.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>
#include "app/providers/app_state.h"
#include "app/reduce_motion_controller.h"
#include "ui/common/frame/app_theme.h"
#include "ui/common/dashboards/status_views.h"
#include "ui/common/sidebar/channel_sidebar_state.h"
#include "ui/common/strip/strip_state.h"
#include "theme/tarvex_theme.h"
#include "ui/phone/calls/phone_call_routes.h"
#include "ui/phone/mobile_chat_page.h"
#include "ui/phone/mobile_in_chat_banner.h"
#include "ui/phone/mobile_chats_tab.h"
#include "ui/phone/mobile_nav_bar.h"
#include "ui/phone/mobile_route.h"
#include "ui/phone/servers/mobile_server_settings.h"
#include "ui/routes/screen_registry.h"
#include "ui/routes/shell_navigator.h"

namespace tarvex {

namespace {

// These are positions in _tabs, in the stacked layout and in the value of mobileTabProvider alike,
// so the tabs can only be reordered in all of them together.
constexpr int kArchiveTab = 2;
constexpr int kSettingsTab = 3;

// An empty holder with a fixed place in the stack. showTab fills it through its layout later, so
// building or deleting the content never shifts the index of another tab.
QWidget* phoneTabBox(const QString& name, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(name);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    return box;
}

// Adds up messages, not conversations: two direct chats with 2 and 3 unread and a channel with 4
// give 9. Empty maps give 0.
int phoneUnreadSum(const UnreadState& unread) {
    int sum = 0;
    for (const auto& [key, count] : unread.dmUnreadCounts) sum += count;
    for (const auto& [key, count] : unread.channelUnreadCounts) sum += count;
    return sum;
}

}  // namespace

SettableValue<int>& mobileTabProvider() {
    // Never destroyed, like the process's other holders: nothing outlives it at exit.
    static auto* tab = new SettableValue<int>(0);
    return *tab;
}

// The registry has to build the chatList route as a MobileChatsTab, because the result of the cast
// is used at once. The order below matters too: the tab observer needs the stack, the fade cover
// and the bar, so it is registered after them.
MobileShell::MobileShell(AppState& state, ScreenRegistry& registry, ScreenContext& context,
                         std::function<void()> onAdd, QWidget* parent)
    : QWidget(parent), _state(state), _registry(registry), _context(context) {
    setObjectName(QStringLiteral("mobileShell"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* area = new QWidget(this);
    _stack = new QStackedLayout(area);
    // The tabs are the registry's screens, the ones the desktop shows in its panes and dialogs.
    _chats = qobject_cast<MobileChatsTab*>(registry.build(ScreenRoute::of(RouteKind::chatList), context));
    _chats->setParent(area);
    // The callback reads _navigator when it runs, not here, which is why it can be set before the
    // navigator is made further down.
    _chats->onConferences = [this] {
        pushPhoneCallRoute(*_navigator, _registry, _context, ScreenRoute::of(RouteKind::phoneConferences));
    };
    _chats->onVoiceChannel = [this](const QString& serverId, const QString& channelId, const QString& name) {
        openPhoneVoiceChannel(this, _registry, _context, serverId, channelId, name);
    };
    // A server's settings as the phone's page of them.
    _chats->onServerSettings = [this](const QString& serverId) {
        openMobileServerSettings(*this, _state, serverId);
    };
    _tabs[0] = _chats;
    _tabs[1] = registry.build(ScreenRoute::of(RouteKind::friendsList), context);
    _tabs[1]->setParent(area);
    _tabs[2] = phoneTabBox(QStringLiteral("mobileArchiveTab"), area);
    _tabs[3] = phoneTabBox(QStringLiteral("mobileSettingsTab"), area);
    for (QWidget* tab : _tabs) _stack->addWidget(tab);
    column->addWidget(area, 1);
    // The cross-fade: the tab that was shown, as a picture over the new one, fading out.
    _fades = !ReduceMotionController::instance().isReduced();
    // A child of the shell, not of the tabs' stack, so that the stack's own children stay as they are.
    _fadeCover = new QLabel(this);
    _fadeCover->setObjectName(QStringLiteral("tabFade"));
    // Taps during the fade pass through the picture to the tab that has already been entered.
    _fadeCover->setAttribute(Qt::WA_TransparentForMouseEvents);
    _fadeCover->hide();
    auto* coverOpacity = new QGraphicsOpacityEffect(_fadeCover);
    _fadeCover->setGraphicsEffect(coverOpacity);
    _fade = new QVariantAnimation(this);
    _fade->setDuration(kTabFadeMs);
    _fade->setStartValue(1.0);
    _fade->setEndValue(0.0);
    _fade->setEasingCurve(QEasingCurve::InOutCubic);
    connect(_fade, &QVariantAnimation::valueChanged, this,
            [coverOpacity](const QVariant& value) { coverOpacity->setOpacity(value.toDouble()); });
    connect(_fade, &QVariantAnimation::finished, _fadeCover, &QWidget::hide);
    // The image is decoded once per change of the background and kept, so that painting, which
    // runs for each frame of a sliding page, does not decode it again.
    const auto takeBackground = [this] {
        const BackgroundState& background = _state.backgroundProvider().state();
        // Bytes that do not decode show no image.
        _backgroundImage = background.hasBackground() ? QImage::fromData(*background.imageBytes) : QImage();
        update();
    };
    takeBackground();
    connect(&_state.backgroundProvider(), &StateHolder::changed, this, takeBackground);
    _banner = new SystemStatusBanner(state, StatusBannerAnchor::bottom, this);
    column->addWidget(_banner);
    _bar = new MobileNavBar(std::move(onAdd), this);
    column->addWidget(_bar);
    connect(_bar, &MobileNavBar::tabSelected, this, [](int index) { mobileTabProvider().set(index); });
    // showTab reaches for the navigator, made just below, only while the fade cover is visible,
    // and the cover is shown only in a visible shell.
    mobileTabProvider().observe(this, [this](int index) { showTab(index); });
    _navigator = new MobileNavigator(this);
    _navigator->setBackdrop([this](QPainter& painter, const QRect& area) { paintBackdrop(painter, area); });
    hostPhoneCallPills(this, state, registry, context);

    const auto counts = [this] {
        _bar->setCounts(phoneUnreadSum(_state.unreadProvider().state()),
                        _state.pendingFriendCountProvider().state());
    };
    connect(&_state.unreadProvider(), &StateHolder::changed, this, counts);
    // Only the hidden list is replaced; friends, servers and counts stay as the last setState left
    // them.
    connect(&_state.archiveArea().hiddenArchiveDmsProvider(), &StateHolder::changed, this, [this] {
        ChatsTabInputs inputs = _chats->inputs();
        inputs.hidden = _state.archiveArea().hiddenArchiveDmsProvider().state();
        _chats->setInputs(inputs);
    });
    connect(&_state.pendingFriendCountProvider(), &StateHolder::changed, this, counts);
    counts();
    // The page stack follows what both layouts have open.
    for (StateHolder* holder :
         std::initializer_list<StateHolder*>{&_state.selectedPeerProvider(), &_state.selectedServerProvider(),
                                             &_state.selectedChannelProvider()})
        connect(holder, &StateHolder::changed, this, &MobileShell::queueSync);
}

// The Chats tab takes its inputs as one whole record, so the hidden list is read from its holder
// here as well; left out, it would fall back to its default on each call.
void MobileShell::setState(const StripState& strip, const ChannelSidebarState& sidebar) {
    ChatsTabInputs inputs;
    inputs.friends = sidebar.friends;
    inputs.servers = strip.servers;
    inputs.counts = strip.counts;
    inputs.savedMessagesId = sidebar.savedMessagesPeerId;
    inputs.savedMessagesLast = sidebar.savedMessagesLast;
    inputs.hidden = _state.archiveArea().hiddenArchiveDmsProvider().state();
    _chats->setInputs(inputs);
}

// Brings the bar, the lazily built contents and the stack to one index; an index outside 0 to 3
// changes nothing. The content of the new tab is built before the stack switches, so the tab is
// filled when it appears.
void MobileShell::showTab(int index) {
    if (index < 0 || index > 3) return;
    _bar->setIndex(index);
    // The archive builds its content afresh each time it is entered and holds none while hidden.
    if (index != kArchiveTab && _archiveContent) delete _archiveContent;
    // The QPointer turns null when the content is deleted, so leaving the archive and coming back
    // passes this test again, while a repeated call for the open archive keeps what is there.
    if (index == kArchiveTab && !_archiveContent) {
        _archiveContent = _registry.build(ScreenRoute::of(RouteKind::phoneArchive), _context);
        _archiveContent->setParent(_tabs[kArchiveTab]);
        _tabs[kArchiveTab]->layout()->addWidget(_archiveContent);
    }
    // Settings are built on the first entry with a known own id and then kept. Without an id the
    // tab stays empty, and the next showTab for it tries again.
    const QString ownId = _state.identityProvider().state().ownId();
    if (index == kSettingsTab && !_settingsContent && !ownId.isEmpty()) {
        _settingsContent = _registry.build(ScreenRoute::of(RouteKind::settings), _context);
        _settingsContent->setParent(_tabs[kSettingsTab]);
        _tabs[kSettingsTab]->layout()->addWidget(_settingsContent);
    }
    QWidget* leaving = _stack->currentWidget();
    // The archive, built afresh as it is entered, comes at once: its content lays itself out for
    // the width it is shown at.
    if (_fades && isVisible() && leaving && leaving != _tabs[index] && index != kArchiveTab) {
        // The picture has to be taken before setCurrentIndex hides the tab that is being left.
        _fadeCover->setPixmap(leaving->grab());
        _fadeCover->setGeometry(QRect(leaving->mapTo(this, QPoint(0, 0)), leaving->size()));
        _fadeCover->show();
        // A quick second tab change restarts the fade from full opacity. Stopping midway does not
        // emit finished, so the cover shown just above is not hidden again.
        _fade->stop();
        _fade->start();
    }
    _stack->setCurrentIndex(index);
    if (_fadeCover->isVisible()) {
        // Over the tabs, under any page on the stack.
        _fadeCover->raise();
        // Raising the cover put it above the pages as well; raising each page in turn restores
        // their place over it.
        for (QWidget* page : _navigator->pages()) page->raise();
    }
}

bool MobileShell::isFading() const {
    return _fade->state() == QAbstractAnimation::Running;
}

// The back callback pops whichever page is on top. Pages opened here are not tracked in _page, so
// syncPages removes them only when they lie above the conversation page.
void MobileShell::openPage(const ScreenRoute& route) {
    MobileNavigator* navigator = _navigator;
    ScreenRegistry* registry = &_registry;
    ScreenContext* context = &_context;
    AppState* state = &_state;
    _navigator->push(tarvexMobileRoute([state, registry, context, route, navigator] {
        return new MobileChatPage(*state, *registry, *context, route, [navigator] { navigator->pop(); });
    }));
}

void MobileShell::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    queueSync();
    emit shownChanged(true);
}

void MobileShell::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit shownChanged(false);
}

// Opening a channel can change the server, the channel and the peer holder one after another; the
// flag folds these signals into a single sync.
void MobileShell::queueSync() {
    if (_syncQueued) return;
    _syncQueued = true;
    // After the current frame: a selection made of several holder writes settles first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the sync, so that a selection changed while syncPages runs queues another
        // pass instead of being lost.
        _syncQueued = false;
        syncPages();
    });
}

// A selected peer wins over a server and channel. A server without a channel gives the empty key,
// which means no conversation page.
ConversationKey MobileShell::selectedConversation() const {
    if (const auto& peer = _state.selectedPeerProvider().state()) return ConversationKey::direct(*peer);
    const auto& server = _state.selectedServerProvider().state();
    const auto& channel = _state.selectedChannelProvider().state();
    if (server && channel) return ConversationKey::channel(*server, *channel);
    return {};
}

// The title and the voice kind are looked up when the page is built; a channel missing from the
// list opens as a plain conversation without a title from here.
QWidget* MobileShell::buildConversationPage(const ConversationKey& key) {
    ScreenRoute route = ScreenRoute::of(RouteKind::conversation, key);
    if (key.isChannel()) {
        const ChannelMap& channels = _state.channelListProvider().state();
        if (const auto it = channels.find(*key.channelId); it != channels.end()) {
            route.title = it->second.name;
            if (it->second.type == ChannelType::voice) route.kind = RouteKind::voiceChannel;
        }
    }
    // Back leaves the conversation in both layouts; the stack then lets the page go.
    ShellNavigator* navigator = &_context.navigator;
    auto* page = new MobileChatPage(_state, _registry, _context, route,
                                    [navigator] { navigator->open(ScreenRoute::of(RouteKind::empty)); });
    // Messages of other conversations are announced over the page, under its header.
    if (key.isDirect() || key.isChannel()) {
        // The banner calls back through a guarded pointer, so a tap after the shell is destroyed
        // does nothing, as does one before setCardOpener has been called.
        const QPointer<MobileShell> self(this);
        new MobileInChatBanner(
            _state, key,
            [self](const NotificationCard& card) {
                if (self && self->_cardOpener) self->_cardOpener(card);
            },
            56, page);
    }
    return page;
}

// Compares the wanted key with the page on the stack. From A to nothing, with A on top, A leaves
// with its motion; from A to B, A is removed at once and only B's entrance is seen. With a call
// page over A, the call page and then A go without motion, while pages below A stay.
void MobileShell::syncPages() {
    if (!isVisible()) return;
    const ConversationKey wanted = selectedConversation();
    // If the page was destroyed in some other way, _page is null and a conversation that is still
    // selected is pushed anew.
    if (_page && wanted == _pageKey) return;
    if (!_page && wanted.isEmpty()) return;
    if (_page) {
        // The conversation page goes, with whatever was opened over it.
        const bool onTop = _navigator->top() == _page;
        if (onTop && wanted.isEmpty()) {
            _navigator->pop();
        } else {
            while (_navigator->depth() > 0 && _navigator->pages().contains(_page)) _navigator->pop(false);
        }
        _page = nullptr;
    }
    _pageKey = wanted;
    if (wanted.isEmpty()) return;
    _page = _navigator->push(
        tarvexMobileRoute([this, wanted] { return buildConversationPage(wanted); }, kMobileChatRouteName));
}

void MobileShell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintBackdrop(p, rect());
}

void MobileShell::paintBackdrop(QPainter& p, const QRect& area) const {
    QColor page = TarvexTheme::of(this).background;
    if (_backgroundImage.isNull()) {
        // The theme's colour may be translucent; at full opacity it hides whatever lies under a
        // page.
        page.setAlphaF(1.0);
        p.fillRect(area, page);
        return;
    }
    // The image under a veil of the page colour, laid out for the whole shell so that a page
    // sliding in shows the very picture it covers; the tabs over it are transparent.
    p.save();
    p.setClipRect(area);
    paintBackgroundImage(p, rect(), _backgroundImage);
    const TarvexTheme& theme = TarvexTheme::of(this);
    // The stronger veil wins: if the panel opacity asked for 0.3 and readability for 0.5, the
    // colour would be laid on at 0.5.
    page.setAlphaF(std::max(phoneBackgroundVeil(_state.backgroundProvider().state().panelOpacity),
                            phoneReadableVeil(theme)));
    p.fillRect(area, page);
    p.restore();
}

}  // namespace tarvex

#include "moc_mobile_shell.cpp"
