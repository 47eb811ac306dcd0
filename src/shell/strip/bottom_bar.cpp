/*
 * Lays out the bar once and afterwards only updates it. The constructor wires each fixed button to
 * a signal, then runs setIdentity and setState with empty values so that nothing starts half set.
 * Later setState calls recolour the fixed buttons at once and ask _rebuilder for the row;
 * rebuildRow then works from the stored _state, straight away or after a running drag has ended.
 * _identity and _listed remember what was last shown, so equal input changes nothing. A real
 * change replaces the row's entries, so look them up by id each time instead of keeping their
 * pointers.
 */
#include "shell/strip/bottom_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include "ui/components/elided_label.h"
#include "ui/components/discard_later.h"
#include "ui/common/people/person_marks.h"
#include "ui/common/frame/shell_glyph.h"
#include "ui/common/shell_rules.h"
#include "shell/strip/strip_entry.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/edge_scroll_row.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_tooltip.h"

namespace tarvex {

namespace {

// The divider paints nothing itself. BottomBar::paintEvent finds it by its object name and fills
// its rectangle, so the name must stay the same in both places and the parent must be the bar.
QWidget* verticalDivider(QWidget* parent, int width, int height) {
    auto* line = new QWidget(parent);
    line->setObjectName("divider");
    line->setFixedSize(width, height);
    return line;
}

// The identity button: avatar and name, a click opens the own profile card.
class IdentityButton : public QWidget {
  public:
    // A plain callback, since the class has no Q_OBJECT and so no signals of its own. It may stay
    // empty; the release handler checks it.
    std::function<void()> onClick;
    using QWidget::QWidget;

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && onClick) onClick();
    }
};

}  // namespace

BottomBar::BottomBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeight);
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* row = new QHBoxLayout(this);
    // The 1 px at the top keeps the children off the border line that paintEvent draws at y = 0.
    row->setContentsMargins(0, 1, 0, 0);
    row->setSpacing(0);

    auto* identity = new IdentityButton(this);
    identity->setFixedWidth(140);
    identity->setCursor(Qt::PointingHandCursor);
    // Both checks are needed: setIdentity({}) leaves _identity set but without a peer id, and a
    // click must do nothing until there is one.
    identity->onClick = [this] {
        if (_identity && _identity->peerId) emit identityClicked();
    };
    auto* identityRow = new QHBoxLayout(identity);
    identityRow->setContentsMargins(12, 0, 12, 0);
    // Of the 140 px the margins take 24, the avatar 28 and the spacing 8, which leaves the name 80
    // px before it is shortened.
    identityRow->setSpacing(8);
    // The slot outlives the avatars that setIdentity puts into it. Its fixed size keeps the name
    // in place while there is no avatar.
    _avatarSlot = new QWidget(identity);
    _avatarSlot->setFixedSize(28, 28);
    new QHBoxLayout(_avatarSlot);
    _avatarSlot->layout()->setContentsMargins(0, 0, 0, 0);
    identityRow->addWidget(_avatarSlot);
    _name = new ElidedLabel(QStringLiteral("---"), identity);
    _name->setFont(TarvexTypography::caption().withSize(12).withWeight(600).font());
    identityRow->addWidget(_name, 1);
    row->addWidget(identity);
    row->addWidget(verticalDivider(this, 1, 28), 0, Qt::AlignVCenter);

    row->addSpacing(8);
    StripEntry::Face homeFace;
    homeFace.text = QStringLiteral("T");
    homeFace.background = theme.accent;
    homeFace.foreground = theme.onAccent;
    _home = new StripEntry(StripEntry::Style::bar, homeFace, this);
    _home->setTooltip(QStringLiteral("Home"));
    row->addWidget(_home);
    row->addSpacing(8);
    row->addWidget(verticalDivider(this, 2, 24), 0, Qt::AlignVCenter);
    row->addSpacing(8);
    // The one stretching part of the bar: it takes the width the fixed parts leave and scrolls
    // when the entries need more.
    auto* scroll = new EdgeScrollRow(QStringLiteral("servers"), this);
    _row = scroll->content();
    _rowLayout = scroll->layout();
    row->addWidget(scroll, 1);
    row->addSpacing(8);
    row->addWidget(verticalDivider(this, 2, 24), 0, Qt::AlignVCenter);
    row->addSpacing(8);
    StripEntry::Face createFace;
    createFace.glyph = ShellGlyph::plus;
    createFace.foreground = theme.accent;
    _create = new StripEntry(StripEntry::Style::bar, createFace, this);
    _create->setTooltip(QStringLiteral("Create a server"));
    row->addWidget(_create);
    row->addSpacing(8);
    row->addWidget(verticalDivider(this, 1, 28), 0, Qt::AlignVCenter);

    auto* cluster = new QWidget(this);
    cluster->setFixedWidth(170);
    auto* clusterRow = new QHBoxLayout(cluster);
    clusterRow->setContentsMargins(0, 0, 0, 0);
    // Edge to edge: the six buttons (five of 26 px and the recovery phrase's 34) take 164 of
    // the cluster's 170 px; with space between them the last one was cut off.
    clusterRow->setSpacing(0);
    clusterRow->addStretch(1);
    const QSize size(26, 26);
    _browse =
        new GlyphButton(ShellGlyph::compass, QStringLiteral("Browse Public Channels"), size, 18, cluster);
    _browse->setAccessibleName(QStringLiteral("Browse public channels"));
    _share = new GlyphButton(ShellGlyph::share, QStringLiteral("Share"), size, 18, cluster);
    _archive = new GlyphButton(ShellGlyph::archive, QStringLiteral("Archive"), size, 18, cluster);
    _downloads = new GlyphButton(ShellGlyph::download, QStringLiteral("Downloads"), size, 18, cluster);
    _settings = new GlyphButton(ShellGlyph::settings, QStringLiteral("Settings"), size, 18, cluster);
    _recovery =
        new GlyphButton(ShellGlyph::key, QStringLiteral("Recovery phrase"), QSize(34, 34), 18, cluster);
    // The order in this list is the order on screen.
    for (GlyphButton* b : {_browse, _share, _archive, _downloads, _settings, _recovery}) {
        b->setCornerRadius(theme.radiusSm);
        clusterRow->addWidget(b);
    }
    clusterRow->addStretch(1);
    row->addWidget(cluster);

    connect(_home, &StripEntry::clicked, this, &BottomBar::homeClicked);
    connect(_home, &StripEntry::menuRequested, this, &BottomBar::homeMenuRequested);
    connect(_create, &StripEntry::clicked, this, &BottomBar::createServerClicked);
    connect(_browse, &GlyphButton::clicked, this, &BottomBar::browseClicked);
    connect(_share, &GlyphButton::clicked, this, &BottomBar::shareClicked);
    connect(_archive, &GlyphButton::clicked, this, &BottomBar::archiveClicked);
    connect(_downloads, &GlyphButton::clicked, this, &BottomBar::downloadsClicked);
    connect(_settings, &GlyphButton::clicked, this, &BottomBar::settingsClicked);
    connect(_recovery, &GlyphButton::clicked, this, &BottomBar::recoveryPhraseClicked);
    // These two come last because they write to nearly every widget made above. _identity and
    // _listed are still empty here, so neither call stops early: the recovery button is hidden and
    // the row gets its first gap.
    setIdentity({});
    setState({});
}

void BottomBar::setIdentity(const BottomBarIdentity& identity) {
    // The name takes its colour here: a new theme paints it again.
    const QColor nameColour = TarvexTheme::of(this).textPrimary;
    // An equal identity is skipped only while the theme's text colour is also unchanged; otherwise
    // the name would keep the colour of the old theme.
    if (_identity == identity && _identityColour == nameColour) return;
    _identityColour = nameColour;
    // Worked out before _identity is overwritten below, as it compares old with new. A change of
    // the connection label alone, say from "Connecting…" to "Online", keeps the avatar widget.
    const bool newAvatar =
        !_identity || _identity->peerId != identity.peerId || _identity->profileName != identity.profileName;
    _identity = identity;
    _name->setFullText(identity.peerId ? identity.displayName : QStringLiteral("---"));
    QPalette palette = _name->palette();
    palette.setColor(QPalette::WindowText, TarvexTheme::of(this).textPrimary);
    _name->setPalette(palette);
    if (newAvatar) {
        // The pointer is cleared at once, because without a peer id no new avatar follows and the
        // slot stays empty.
        discardLater(_avatar);
        _avatar = nullptr;
        if (identity.peerId) {
            _avatar = new TarvexAvatar(
                avatarOptions(*identity.peerId, 28, identity.profileName, identity.displayName), _avatarSlot);
            _avatarSlot->layout()->addWidget(_avatar);
            showRebuilt(_avatarSlot);
        }
    }
    // The tooltip is made on the first call and found again on the label later, so repeated calls
    // do not pile up tooltips.
    if (auto* tip = TarvexTooltip::of(_name))
        tip->setMessage(identity.connectionLabel);
    else
        new TarvexTooltip(_name, identity.connectionLabel);
    _recovery->setVisible(identity.hasRecoveryPhrase);
    update();
}

// Gives the whole name even when the label shows it shortened, and "---" while there is no peer
// id.
QString BottomBar::identityName() const {
    return _name->fullText();
}

// isHidden asks about the button itself, so the count also holds while the bar is not on screen,
// when isVisible would be false for all of them. The result is 5 without a recovery phrase and 6
// with one.
int BottomBar::clusterButtonCount() const {
    int count = 0;
    for (GlyphButton* b : {_browse, _share, _archive, _downloads, _settings, _recovery})
        count += !b->isHidden();
    return count;
}

void BottomBar::setState(const StripState& state) {
    // Stored before the request at the end, because rebuildRow reads _state. If a drag delays the
    // rebuild, it uses the latest state and skips those in between.
    _state = state;
    const TarvexTheme& theme = TarvexTheme::of(this);
    _home->setSelected(state.homeSelected());
    _home->setBadge(state.homeUnread() > 0 ? std::optional<QString>(countBadgeText(state.homeUnread()))
                                           : std::nullopt);
    _browse->setColor(state.guestTabOpen ? theme.accent : theme.textSecondary);
    _share->setColor(state.shareTabOpen ? theme.accent : theme.textSecondary);
    _archive->setColor(state.archiveTabOpen ? theme.accent : theme.textSecondary);
    _rebuilder.request();
}

void BottomBar::rebuildRow() {
    // _listed is empty on the first run, so an empty state still builds the row. Later this also
    // ends a delayed rebuild whose state has gone back to what is already shown.
    if (_listed == _state) return;
    _listed = _state;
    // takeAt hands over the layout item but not its widget, so the two are disposed of separately.
    // The widget is not deleted on the spot, since a rebuild can be set off from a handler of one
    // of these very entries.
    while (QLayoutItem* item = _rowLayout->takeAt(0)) {
        discardLater(item->widget());
        delete item;
    }
    // With the matching stretch after the loop, this centres the entries while they need less than
    // the row's width.
    _rowLayout->addStretch(1);
    // The loop runs one past the last item because n items need n + 1 gaps. Two items give gap 0,
    // item 0, gap 1, item 1, gap 2; no items give just gap 0.
    for (int i = 0; i <= _state.items.size(); ++i) {
        _rowLayout->addWidget(new StripGap(
            StripEntry::Style::bar, i,
            [this, i](const StripDragData& d) { emit reorderRequested(d.index, i); }, _row));
        if (i == _state.items.size()) break;
        StripEntry* entry = nullptr;
        if (const auto* server = std::get_if<ServerStripItem>(&_state.items[i])) {
            // Copied, because the handlers below outlive this pass while server points into
            // _state, which the next setState overwrites.
            const QString id = server->serverId;
            const QString name = _state.serverName(id);
            entry = new StripEntry(StripEntry::Style::bar, serverFace(id, name, 14), _row);
            entry->setObjectName("server:" + id);
            // The server in the right pane is highlighted as well, so two entries can be marked at
            // once.
            const bool highlighted = _state.selectedServerId == id || _state.rightPaneServerId == id;
            entry->setSelected(highlighted);
            // The bar shows no mention counts.
            entry->setBadge(stripBadgeText(_state.shownCounts(id).unread, 0));
            entry->setTooltip(name);
            // The index stays valid for the whole drag, since the row is not rebuilt until the
            // drag ends.
            entry->setDragPayload(StripDragData{id, i});
            // Every entry that can be dragged has to be tracked; otherwise a state arriving during
            // its drag would replace it.
            _rebuilder.track(entry);
            // The first function decides, the second acts. The second reads d.serverId unchecked,
            // so the first must turn away folder drags, whose payload has no server id.
            entry->setDropRule(
                [id](const StripDragData& d) { return serverAcceptsDrop(id, d); },
                [this, id](const StripDragData& d) { emit createFolderRequested(*d.serverId, id); });
            connect(entry, &StripEntry::clicked, this, [this, id] { emit serverClicked(id); });
            connect(entry, &StripEntry::menuRequested, this,
                    [this, id](QPoint at) { emit serverMenuRequested(id, at); });
        } else {
            const FolderStripItem folder = std::get<FolderStripItem>(_state.items[i]);
            entry = new StripEntry(StripEntry::Style::bar, folderFace(folder, _state), _row);
            entry->setObjectName("folder:" + folder.id);
            const auto holds = [&](const std::optional<QString>& id) {
                return id && folder.serverIds.contains(*id);
            };
            const bool highlighted = holds(_state.selectedServerId) || holds(_state.rightPaneServerId);
            entry->setSelected(highlighted);
            entry->setShowSelectedBorder(false);
            // A highlighted folder passes 0 whatever its servers hold: with 5 unread it shows them
            // only while neither the selected nor the right-pane server is inside it.
            entry->setBadge(stripBadgeText(highlighted ? 0 : _state.folderUnread(folder), 0));
            entry->setTooltip(folder.name);
            entry->setDragPayload(StripDragData{std::nullopt, i});
            _rebuilder.track(entry);
            entry->setDropRule([folder](const StripDragData& d) { return folderAcceptsDrop(folder, d); },
                               [this, id = folder.id](const StripDragData& d) {
                                   emit addToFolderRequested(id, *d.serverId);
                               });
            // The anchor is the middle of the entry's top edge in screen coordinates. Holding the
            // raw entry pointer works because the entry is the sender and so exists whenever this
            // runs.
            connect(entry, &StripEntry::clicked, this, [this, id = folder.id, entry] {
                emit folderClicked(id, entry->mapToGlobal(QPoint(entry->width() / 2, 0)));
            });
            connect(entry, &StripEntry::menuRequested, this,
                    [this, id = folder.id](QPoint at) { emit folderMenuRequested(id, at); });
        }
        _rowLayout->addWidget(entry);
    }
    _rowLayout->addStretch(1);
    showRebuilt(_row);
}

// Null when the id has no entry of its own, as for a server inside a folder. During a drag the
// answer still reflects the row from before it.
StripEntry* BottomBar::entryForServer(const QString& serverId) const {
    return _row->findChild<StripEntry*>("server:" + serverId);
}
// The "folder:" prefix keeps a folder apart from a server that has the same id.
StripEntry* BottomBar::entryForFolder(const QString& folderId) const {
    return _row->findChild<StripEntry*>("folder:" + folderId);
}

void BottomBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const TarvexTheme& theme = TarvexTheme::of(this);
    p.fillRect(rect(), theme.opaqueBackground());
    p.fillRect(QRect(0, 0, width(), 1), theme.border);
    p.setPen(Qt::NoPen);
    p.setBrush(theme.border);
    // The search goes through nested children too, whose geometry is relative to their own
    // parents. Only direct children have rectangles that fit this painter.
    for (QWidget* line : findChildren<QWidget*>("divider")) {
        if (line->parentWidget() == this) p.drawRect(line->geometry());
    }
}

}  // namespace tarvex

#include "moc_bottom_bar.cpp"
