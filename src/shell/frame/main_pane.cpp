#include "shell/frame/main_pane.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QTimer>
#include <QLabel>
#include <QVBoxLayout>
#include "ui/common/frame/shell_glyph.h"
#include "ui/common/frame/shell_motion.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/centred_label.h"
#include "ui/routes/screen_registry.h"

namespace tarvex {

namespace {}  // namespace

ScreenRoute mainPaneRoute(const MainPaneState& state) {
    const MainPaneInputs& nav = state.navigation;
    switch (mainPaneContent(nav)) {
        case MainPaneContent::guest:
            return ScreenRoute::of(RouteKind::guestBrowser);
        case MainPaneContent::share:
            return ScreenRoute::of(RouteKind::shareDashboard);
        case MainPaneContent::archive:
            return ScreenRoute::of(RouteKind::archiveDashboard);
        case MainPaneContent::conference:
            return ScreenRoute::of(RouteKind::conferenceDashboard);
        case MainPaneContent::serverSettings:
            return ScreenRoute::of(RouteKind::serverSettings, ConversationKey::server(*nav.selectedServerId));
        case MainPaneContent::channel: {
            const QString channelId = *nav.selectedChannelId;
            const auto it = state.visibleChannels.find(channelId);
            ScreenRoute route;
            route.conversation =
                ConversationKey::channel(nav.selectedServerId.value_or(QString()), channelId);
            if (it == state.visibleChannels.end() || !nav.selectedServerId) {
                route.kind = RouteKind::channelPlaceholder;
                if (it != state.visibleChannels.end()) route.title = it->name;
                return route;
            }
            route.title = it->name;
            route.kind = it->type == ChannelType::voice ? RouteKind::voiceChannel : RouteKind::conversation;
            return route;
        }
        case MainPaneContent::peer:
            return ScreenRoute::of(RouteKind::conversation, ConversationKey::direct(*nav.selectedPeerId));
        case MainPaneContent::empty:
            break;
    }
    return ScreenRoute::of(state.dockMode ? RouteKind::home : RouteKind::empty);
}

MainPane::MainPane(QWidget* parent, bool held) : QWidget(parent), _held(held) {
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    setAutoFillBackground(false);
    setState({});
}

void MainPane::setScreens(const ScreenRegistry* registry, ScreenContext* context) {
    _registry = registry;
    _context = context;
    _shown = false;
    show(mainPaneRoute(_state));
}

void MainPane::letGo() {
    _held = false;
    if (!_standIn || !_content) return;
    // The stand-in was never seen: the screen simply takes its place.
    _layout->removeWidget(_content);
    delete _content;
    _content = build();
    _layout->addWidget(_content);
}

QWidget* MainPane::content() const {
    if (_standIn) const_cast<MainPane*>(this)->letGo();
    return _content;
}

void MainPane::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange || !_content || _rebuildQueued) return;
    // The style's first polish of the window hands its palette down too, before this pane is
    // polished; only a change after that (a theme switch) rebuilds.
    if (!testAttribute(Qt::WA_WState_Polished)) return;
    // One rebuild for the burst of palette changes a theme switch sends, after it.
    _rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        _rebuildQueued = false;
        // Colours that are what the screen was built in (a palette handed down again) keep it.
        if (_builtIn && _builtIn->theme == TarvexTheme::of(this) && _builtIn->palette == palette()) return;
        _shown = false;
        show(_route);
    });
}

void MainPane::setState(const MainPaneState& state) {
    _state = state;
    show(mainPaneRoute(state));
}

void MainPane::show(const ScreenRoute& route) {
    // Only a change of what is shown rebuilds: the same conversation keeps its pane (and the
    // text being typed in it) whatever else of the shell's state changed.
    if (_shown && route.sameScreen(_route) && _content) return;
    _route = route;
    _shown = true;
    // A change of what the pane shows cross-fades; the first content simply appears.
    const QPixmap before = _content && !_standIn ? snapshot(this) : QPixmap();
    if (_content) {
        // The old content may be handling the click that led here: it goes once that returns.
        _layout->removeWidget(_content);
        _content->hide();
        _content->deleteLater();
    }
    _content = build();
    _layout->addWidget(_content);
    crossFade(this, before, _content);
}

QWidget* MainPane::centred(const QString& heading, const QString& line) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->addStretch(1);
    if (!heading.isEmpty())
        column->addWidget(centredLabel(heading, TarvexTypography::heading(), theme.textPrimary, box));
    column->addSpacing(8);
    column->addWidget(centredLabel(line, TarvexTypography::body(), theme.textSecondary, box));
    column->addStretch(1);
    return box;
}

QWidget* MainPane::channelPlaceholder(const std::optional<ChannelInfo>& channel) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    auto* header = new QWidget(box);
    header->setMinimumHeight(48);
    header->setAutoFillBackground(true);
    QPalette palette = header->palette();
    palette.setColor(QPalette::Window, theme.surface);
    header->setPalette(palette);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 8, 16, 8);
    auto* name = centredLabel(channel ? channel->name : QStringLiteral("Unknown Channel"),
                              TarvexTypography::subheading().withWeight(600), theme.textPrimary, header);
    name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    name->setWordWrap(false);
    row->addWidget(name, 1);
    auto* toggle =
        new GlyphButton(ShellGlyph::people, QStringLiteral("Toggle member panel"), QSize(28, 28), 20, header);
    connect(toggle, &GlyphButton::clicked, this, &MainPane::memberPanelToggleRequested);
    row->addWidget(toggle);
    column->addWidget(header);
    // A channel whose record or server has not arrived yet is being opened: like a conversation
    // whose history is still loading, its area stays blank until the channel shows (the channel's
    // own pane greets it).
    column->addStretch(1);
    return box;
}

QWidget* MainPane::build() {
    _standIn = _held;
    if (_held) return new QWidget(this);
    _builtIn = BuiltIn{TarvexTheme::of(this), palette()};
    switch (_route.kind) {
        case RouteKind::empty:
            return centred(QString(), QStringLiteral("Select a peer to start chatting"));
        case RouteKind::channelPlaceholder: {
            std::optional<ChannelInfo> channel;
            if (const auto it =
                    _state.visibleChannels.find(_route.conversation.channelId.value_or(QString()));
                it != _state.visibleChannels.end()) {
                channel = *it;
            }
            return channelPlaceholder(channel);
        }
        default:
            break;
    }
    if (_registry && _context) {
        QWidget* made = _registry->build(_route, *_context);
        made->setParent(this);
        return made;
    }
    return centred(routeKindName(_route.kind), _route.key());
}

QStringList MainPane::texts() const {
    QStringList list;
    if (!content()) return list;
    for (QLabel* label : _content->findChildren<QLabel*>()) list << label->text();
    return list;
}

}  // namespace tarvex

#include "moc_main_pane.cpp"
