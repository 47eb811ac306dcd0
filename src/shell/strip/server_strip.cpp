/*
 * Builds the column once and then follows the StripState it is given. setState updates the fixed
 * buttons immediately and passes the scrolling list to _rebuilder, which calls rebuildList now or,
 * if an entry is being dragged, once the drag is over. rebuildList throws the old entries away and
 * makes new ones from _state, binding ids and positions into their handlers, which do nothing but
 * emit the strip's signals. The visible order therefore changes only when a new state comes back
 * through setState.
 */
#include "shell/strip/server_strip.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include "ui/common/frame/bare_scroll_area.h"
#include "ui/components/discard_later.h"
#include "ui/common/shell_rules.h"
#include "shell/strip/strip_entry.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_ui_scale.h"

namespace tarvex {

// Only makes the button: the caller adds it to the column and connects it. The glyph's colour is
// left unset here because setState gives it one on each call.
StripEntry* ServerStrip::tabButton(ShellGlyph glyph, const QString& tooltip) {
    StripEntry::Face face;
    face.glyph = glyph;
    auto* entry = new StripEntry(StripEntry::Style::strip, face, this);
    entry->setTooltip(tooltip);
    return entry;
}

ServerStrip::ServerStrip(QWidget* parent) : QWidget(parent) {
    PanelScale::setFixedWidth(this, kWidth);
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(4);

    StripEntry::Face homeFace;
    homeFace.text = QStringLiteral("T");
    homeFace.background = theme.accent;
    homeFace.foreground = theme.onAccent;
    homeFace.textSize = 22;
    _home = new StripEntry(StripEntry::Style::strip, homeFace, this);
    // Gives Home a name for screen readers without a tooltip; its face shows just the letter "T".
    _home->setSemanticLabel(QStringLiteral("Home"));
    _browse = tabButton(ShellGlyph::compass, QStringLiteral("Browse Public Channels"));
    _share = tabButton(ShellGlyph::share, QStringLiteral("Share"));
    _archive = tabButton(ShellGlyph::archive, QStringLiteral("Archive"));
    _conferences = tabButton(ShellGlyph::conference, QStringLiteral("Conferences"));
    // The order in this list is the order from top to bottom.
    for (StripEntry* e : {_home, _browse, _share, _archive, _conferences}) column->addWidget(e);
    column->addSpacing(4);
    auto* divider = new QWidget(this);
    PanelScale::setFixedSize(divider, 32, 2);
    divider->setObjectName("divider");
    column->addWidget(divider, 0, Qt::AlignHCenter);
    column->addSpacing(4);

    const auto scroll = bareScrollArea(this, QBoxLayout::TopToBottom);
    _list = scroll.content;
    _listLayout = scroll.layout;
    // The stretch gives the list all the height left over, which keeps Help and Create a server at
    // the bottom edge.
    column->addWidget(scroll.area, 1);

    _help = tabButton(ShellGlyph::help, QStringLiteral("Help"));
    StripEntry::Face createFace;
    createFace.glyph = ShellGlyph::plus;
    createFace.foreground = theme.accent;
    _create = new StripEntry(StripEntry::Style::strip, createFace, this);
    _create->setTooltip(QStringLiteral("Create a server"));
    column->addWidget(_help);
    column->addWidget(_create);

    connect(_home, &StripEntry::clicked, this, &ServerStrip::homeClicked);
    connect(_home, &StripEntry::menuRequested, this, &ServerStrip::homeMenuRequested);
    connect(_browse, &StripEntry::clicked, this, &ServerStrip::browseClicked);
    connect(_share, &StripEntry::clicked, this, &ServerStrip::shareClicked);
    connect(_archive, &StripEntry::clicked, this, &ServerStrip::archiveClicked);
    connect(_conferences, &StripEntry::clicked, this, &ServerStrip::conferencesClicked);
    connect(_help, &StripEntry::clicked, this, &ServerStrip::helpClicked);
    connect(_create, &StripEntry::clicked, this, &ServerStrip::createServerClicked);
    // Has to follow the creation of all the buttons and of the list, since it writes to them.
    // _listed is still empty, so even this default state builds the list, with its one gap.
    setState(StripState{});
}

void ServerStrip::setState(const StripState& state) {
    // rebuildList takes its data from this copy, possibly long after the call has returned, so it
    // is stored before the request below.
    _state = state;
    const TarvexTheme& theme = TarvexTheme::of(this);
    _home->setSelected(state.homeSelected());
    // With nothing unread no text is passed at all, and StripEntry then draws no badge.
    _home->setBadge(state.homeUnread() > 0 ? std::optional<QString>(countBadgeText(state.homeUnread()))
                                           : std::nullopt);
    // A new tab button needs a row here, or it gets neither its selection nor a glyph colour that
    // follows the state.
    const std::pair<StripEntry*, bool> tabs[] = {{_browse, state.guestTabOpen},
                                                 {_share, state.shareTabOpen},
                                                 {_archive, state.archiveTabOpen},
                                                 {_conferences, state.conferenceTabOpen},
                                                 {_help, state.helpPanelOpen}};
    for (const auto& [entry, active] : tabs) {
        // Help is a bare face: its glyph turns accent, it gets no selection pill.
        if (entry != _help) entry->setSelected(active);
        entry->setFaceForeground(active ? theme.accent : theme.textSecondary);
    }
    _rebuilder.request();
}

void ServerStrip::rebuildList() {
    // Skips the work when nothing differs from what is listed, for instance when a state changed
    // during a drag and was back to the old one at its end.
    if (_listed == _state) return;
    _listed = _state;
    // The layout item is owned here after takeAt and can go at once. Its widget may still be
    // handling the click that led to this rebuild, so it is passed to discardLater.
    while (QLayoutItem* item = _listLayout->takeAt(0)) {
        discardLater(item->widget());
        delete item;
    }
    // The target is a gap number counted with the dragged item still in place, not its final
    // position. Dropping the first of three items at the very end emits (0, 3).
    const auto reorder = [this](const StripDragData& drag, int gap) {
        emit reorderRequested(drag.index, gap);
    };
    // One pass more than there are items: each item has a gap before it, and the last pass adds
    // only the closing gap.
    for (int i = 0; i <= _state.items.size(); ++i) {
        _listLayout->addWidget(new StripGap(
            StripEntry::Style::strip, i, [reorder, i](const StripDragData& d) { reorder(d, i); }, _list));
        if (i == _state.items.size()) break;
        StripEntry* entry = nullptr;
        if (const auto* server = std::get_if<ServerStripItem>(&_state.items[i])) {
            const QString id = server->serverId;
            const QString name = _state.serverName(id);
            entry = new StripEntry(StripEntry::Style::strip, serverFace(id, name, 18), _list);
            entry->setObjectName("server:" + id);
            // Unlike the bottom bar, the strip passes on the mentions as well as the unread count.
            const ServerCounts counts = _state.shownCounts(id);
            entry->setSelected(_state.selectedServerId == id);
            entry->setBadge(stripBadgeText(counts.unread, counts.mentions));
            entry->setTooltip(name);
            entry->setDragPayload(StripDragData{id, i});
            // Registers the entry so that its drag holds back rebuilds. Without this a new state
            // could replace the entry while it is being dragged.
            _rebuilder.track(entry);
            // The drop handler dereferences d.serverId, which a dragged folder leaves empty, so it
            // relies on the accept rule to refuse folders.
            entry->setDropRule(
                [id](const StripDragData& d) { return serverAcceptsDrop(id, d); },
                [this, id](const StripDragData& d) { emit createFolderRequested(*d.serverId, id); });
            connect(entry, &StripEntry::clicked, this, [this, id] { emit serverClicked(id); });
            connect(entry, &StripEntry::menuRequested, this,
                    [this, id](QPoint at) { emit serverMenuRequested(id, at); });
        } else {
            // A copy of the whole folder, since the accept rule below keeps its server list for as
            // long as the entry lives.
            const FolderStripItem folder = std::get<FolderStripItem>(_state.items[i]);
            entry = new StripEntry(StripEntry::Style::strip, folderFace(folder, _state), _list);
            entry->setObjectName("folder:" + folder.id);
            const bool holdsSelected =
                _state.selectedServerId && folder.serverIds.contains(*_state.selectedServerId);
            entry->setSelected(holdsSelected);
            entry->setShowSelectedBorder(false);
            // While the selected server is inside, the folder passes 0: a folder with 7 unread
            // drops its count as soon as one of its servers is opened.
            const int total = holdsSelected ? 0 : _state.folderUnread(folder);
            entry->setBadge(stripBadgeText(total, 0));
            entry->setTooltip(folder.name);
            entry->setDragPayload(StripDragData{std::nullopt, i});
            _rebuilder.track(entry);
            entry->setDropRule([folder](const StripDragData& d) { return folderAcceptsDrop(folder, d); },
                               [this, id = folder.id](const StripDragData& d) {
                                   emit addToFolderRequested(id, *d.serverId);
                               });
            connect(entry, &StripEntry::clicked, this, [this, id = folder.id, entry] {
                // width() is the strip's own width, not the entry's, so the anchor lies at the
                // strip's right edge, level with the entry's middle. At a scale of 1 that is the
                // entry's point (72, 24).
                const QPoint anchor = entry->mapToGlobal(QPoint(width(), entry->height() / 2));
                emit folderClicked(id, anchor);
            });
            connect(entry, &StripEntry::menuRequested, this,
                    [this, id = folder.id](QPoint at) { emit folderMenuRequested(id, at); });
        }
        _listLayout->addWidget(entry);
        _listLayout->addSpacing(4);
    }
    // Takes up the spare height so that a short list stays at the top.
    _listLayout->addStretch(1);
    showRebuilt(_list);
}

// Finds the entry by the object name given in rebuildList; null when the id is not listed by
// itself, for example when the server sits in a folder.
StripEntry* ServerStrip::entryForServer(const QString& serverId) const {
    return _list->findChild<StripEntry*>("server:" + serverId);
}
StripEntry* ServerStrip::entryForFolder(const QString& folderId) const {
    return _list->findChild<StripEntry*>("folder:" + folderId);
}
// With n items listed this is n + 1, so an empty list has 1. Hidden gaps are not counted.
int ServerStrip::gapCount() const {
    int count = 0;
    for (StripGap* gap : _list->findChildren<StripGap*>()) count += !gap->isHidden();
    return count;
}

void ServerStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const TarvexTheme& theme = TarvexTheme::of(this);
    // Runs over the full height, from the plain background at the top to one with 8 percent accent
    // at the bottom.
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, theme.opaqueBackground());
    gradient.setColorAt(1, lerpColor(theme.opaqueBackground(), theme.accent, 0.08));
    p.fillRect(rect(), gradient);
    p.fillRect(QRect(width() - 1, 0, 1, height()), theme.border);
    // The divider is an empty widget that only reserves the space. It is a direct child, so its
    // geometry can be used with this painter as it is.
    if (auto* divider = findChild<QWidget*>("divider")) {
        p.setPen(Qt::NoPen);
        p.setBrush(theme.border);
        p.setRenderHint(QPainter::Antialiasing);
        p.drawRoundedRect(QRectF(divider->geometry()), 1, 1);
    }
}

}  // namespace tarvex

#include "moc_server_strip.cpp"
