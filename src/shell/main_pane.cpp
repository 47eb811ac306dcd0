/*
 * Holds exactly one content widget at a time and swaps it, with a cross-fade, when the navigation
 * state calls for another. A state passes from setState to build, which sorts it into a kind, asks
 * the factory registered for that kind and falls back to a labelled placeholder. The factories and
 * the last state are kept, so a factory that arrives late can be applied to what is already on
 * show.
 */
#include "main_pane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include "shell_glyph.h"
#include "shell_motion.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"

namespace tarvex {

namespace {

// The colour goes in through the palette's WindowText role, which is what a QLabel draws its text
// with. The parent owns the label.
QLabel* text(const QString& value, const TextStyle& style, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(value, parent);
    label->setFont(style.font());
    label->setAlignment(Qt::AlignCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

}  // namespace

MainPane::MainPane(QWidget* parent) : QWidget(parent) {
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    setAutoFillBackground(false);
    // Builds the first placeholder, so content() is set as soon as the constructor ends. The
    // layout must exist by now, because setState adds the widget to it.
    setState({});
}

void MainPane::setContentFactory(MainPaneContent kind, Factory factory) {
    _factories.insert(static_cast<int>(kind), std::move(factory));
    // With the key emptied, setState does not take the widget on show for current and runs build
    // again, this time with the new factory in place.
    _key.clear();
    setState(_state);
}

void MainPane::setState(const MainPaneState& state) {
    // Stored before anything is built, because build and the factories read the member rather than
    // the argument.
    _state = state;
    const QString key = (state.dockMode ? "dock:" : "") + mainPaneKey(state.navigation);
    if (key == _key && _content) return;
    _key = key;
    // A change of what the pane shows cross-fades; the first content simply appears.
    const QPixmap before = _content ? snapshot(this) : QPixmap();
    // The old widget dies here at once, after its picture was taken for the fade, so pointers got
    // earlier from content() are dead. Until build returns, the member still holds the old
    // address, so a factory must not call content() or texts().
    delete _content;
    _content = build();
    _layout->addWidget(_content);
    crossFade(this, before, _content);
    _key = mainPaneKey(state.navigation);
}

QWidget* MainPane::centred(const QString& heading, const QString& line) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    // Equal stretches above and below keep the texts in the vertical middle. An empty heading gets
    // no label, while the line gets one even when it is empty.
    column->addStretch(1);
    if (!heading.isEmpty()) column->addWidget(text(heading, TarvexTypography::heading(), theme.textPrimary, box));
    column->addSpacing(8);
    column->addWidget(text(line, TarvexTypography::body(), theme.textSecondary, box));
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
    // A plain child widget does not paint its own background, so without this the surface colour
    // set below would not show.
    header->setAutoFillBackground(true);
    QPalette palette = header->palette();
    palette.setColor(QPalette::Window, theme.surface);
    header->setPalette(palette);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 8, 16, 8);
    auto* name = text(channel ? channel->name : QStringLiteral("Unknown Channel"),
                      TarvexTypography::subheading().withWeight(600), theme.textPrimary, header);
    name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(name, 1);
    auto* toggle = new GlyphButton(ShellGlyph::people, QStringLiteral("Toggle member panel"), QSize(28, 28), 20, header);
    connect(toggle, &GlyphButton::clicked, this, &MainPane::memberPanelToggleRequested);
    row->addWidget(toggle);
    column->addWidget(header);
    // The stretch of 1 hands all height below the header to the welcome text. Without a known
    // channel it reads "Welcome to #general" under the header "Unknown Channel".
    column->addWidget(centred(QStringLiteral("Welcome to #") + (channel ? channel->name : QStringLiteral("general")),
                              QStringLiteral("Channel messages coming soon.")),
                      1);
    return box;
}

QWidget* MainPane::build() {
    const MainPaneContent kind = mainPaneContent(_state.navigation);
    if (const auto it = _factories.find(static_cast<int>(kind)); it != _factories.end()) {
        // A factory may return null to decline a state, and the placeholder is then used. A
        // returned widget becomes a child of the pane, which deletes it at the next swap.
        if (QWidget* made = (*it)(_state)) {
            made->setParent(this);
            return made;
        }
    }
    const MainPaneInputs& nav = _state.navigation;
    switch (kind) {
        case MainPaneContent::guest: return centred(QStringLiteral("Public Channels"), QStringLiteral("Browse public servers without joining."));
        case MainPaneContent::share: return centred(QStringLiteral("Share"), QStringLiteral("Large files shared by link."));
        case MainPaneContent::archive: return centred(QStringLiteral("Archive"), QStringLiteral("Your signed, encrypted archive."));
        case MainPaneContent::conference: return centred(QStringLiteral("Conferences"), QStringLiteral("Rooms and meetings."));
        case MainPaneContent::serverSettings: return centred(QStringLiteral("Server Settings"), QString());
        case MainPaneContent::channel: {
            // Dereferenced unchecked: the channel kind must only be chosen when a channel id is
            // selected, and the peer kind below likewise needs a peer id. An id absent from the
            // visible channels leaves the optional unset.
            const auto it = _state.visibleChannels.find(*nav.selectedChannelId);
            std::optional<ChannelInfo> channel;
            if (it != _state.visibleChannels.end()) channel = *it;
            return channelPlaceholder(channel);
        }
        case MainPaneContent::peer: return centred(QString(), QStringLiteral("Conversation with ") + *nav.selectedPeerId);
        case MainPaneContent::empty: break;
    }
    if (_state.dockMode) return centred(QStringLiteral("Home"), QStringLiteral("Pick a server below or a friend above."));
    return centred(QString(), QStringLiteral("Select a peer to start chatting"));
}

QStringList MainPane::texts() const {
    QStringList list;
    if (!_content) return list;
    // The search is recursive, so labels nested in the header count too: a channel named news
    // yields both "news" and "Welcome to #news".
    for (QLabel* label : _content->findChildren<QLabel*>()) list << label->text();
    return list;
}

}  // namespace tarvex
