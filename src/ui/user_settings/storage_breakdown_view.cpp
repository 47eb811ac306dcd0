/*
 * Shows disk use and lets the user reclaim it. The view watches two process-wide holders for the
 * sizes and listens to the server list, the profiles and the auto-download overrides; a change in
 * one of them throws the whole column away and builds it again. Buttons and menus therefore carry
 * the values of the rebuild that made them, and their callbacks check that the view still exists.
 * Clean-ups go through one coroutine that asks, then runs the storage action, and never touches
 * the widgets: new figures come back only through the holders.
 */
#include "storage_breakdown_view.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "app/providers/app_state.h"
#include "app/providers/archive/storage_usage.h"
#include "app/detached_task.h"
#include "app/providers/media/auto_download_provider.h"
#include "app/providers/people/profile_provider.h"
#include "section_support.h"
#include "settings_controls.h"
#include "settings_dialogs.h"
#include "theme/kit_scale.h"
#include "ui/animations/implicit_transition.h"
#include "ui/animations/kit_curves.h"
#include "theme/tarvex_theme.h"
#include "ui/components/picture_binding.h"
#include "ui/components/flow_layout.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/overlay_anchor.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_menu.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_spinner.h"
#include "ui/components/tarvex_tooltip.h"
#include "tarvex/log_area.h"

namespace tarvex {

// The keys are more than labels: the clean-up menu finds its sizes by them and the legend builds
// object names from them, so a renamed key must be changed there as well. Empty parts stay in the
// list; the bar skips them, while the legend still shows them with a zero size.
std::vector<UsageSegment> usageSegments(const wire::StorageBreakdown& b, qint64 gifCacheBytes,
                                        const TarvexTheme& theme) {
    return {
        {QStringLiteral("downloads"), QStringLiteral("Downloads"), static_cast<qint64>(b.downloadsBytes),
         theme.accent},
        {QStringLiteral("vaultCache"), QStringLiteral("Vault cache"), static_cast<qint64>(b.vaultCacheBytes),
         theme.warning},
        {QStringLiteral("heldShards"), QStringLiteral("Held shards"), static_cast<qint64>(b.heldShardsBytes),
         theme.success},
        {QStringLiteral("assets"), QStringLiteral("Emotes & GIFs"), static_cast<qint64>(b.assetBytes),
         theme.accentMuted},
        {QStringLiteral("gifSearch"), QStringLiteral("GIF search"), gifCacheBytes, theme.textMuted},
    };
}

// For a kind other than "dm", the part before the first colon is the server, so "s1:c9" and
// "s1:c4" both give "server:s1". An id without a colon is used whole.
QString autoDownloadOverrideKey(const QString& kind, const QString& id) {
    if (kind == QLatin1String("dm")) return QStringLiteral("dm:") + id;
    return QStringLiteral("server:") + id.section(QLatin1Char(':'), 0, 0);
}

// Without a name, "abcdefghij:1234567890" becomes "abcdefgh… • #123456": the server part has 10
// characters and is cut to 8, the channel part is cut to 6. A server id of exactly 8 characters is
// shown whole, without the ellipsis. A known name is never cut here.
QString serverContextTitle(const QString& id, const std::optional<QString>& serverName) {
    const qsizetype colon = id.indexOf(QLatin1Char(':'));
    const QString serverId = colon < 0 ? id : id.left(colon);
    QString title = serverName             ? *serverName
                    : serverId.size() <= 8 ? serverId
                                           : serverId.left(8) + QStringLiteral("…");
    if (colon >= 0) title += QStringLiteral(" • #") + id.mid(colon + 1).left(6);
    return title;
}

// Only a count of exactly 1 drops the "s", so zero reads "0 files".
QString contextSubtitle(qint64 bytes, quint32 fileCount) {
    return formatBytes(bytes) + QStringLiteral(" · ") + QString::number(fileCount) + QStringLiteral(" file") +
           (fileCount == 1 ? QString() : QStringLiteral("s"));
}

namespace {

// The bar of the disk use: one block per non-empty part, as wide as its share; all border colour
// while nothing is used.
class UsageBar : public QWidget {
  public:
    UsageBar(std::vector<UsageSegment> segments, qint64 total)
        : _segments(std::move(segments)), _total(total) {
        setFixedHeight(8);
        setObjectName(QStringLiteral("storage:usageBar"));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), KitScale::px(theme.radiusSm), KitScale::px(theme.radiusSm));
        // The blocks are plain rectangles; clipping them to the rounded outline rounds the two
        // ends of the bar whichever parts happen to lie there.
        p.setClipPath(clip);
        // Also keeps the division below from running with a zero total.
        if (_total <= 0) {
            p.fillRect(rect(), theme.border);
            return;
        }
        double x = 0;
        // The total must be the sum of these same parts, or the blocks would not fill the bar
        // exactly. In a bar 200 px wide, a part of 300 bytes out of 1200 gets 50 px.
        for (const UsageSegment& s : _segments) {
            if (s.bytes <= 0) continue;
            // Kept fractional, so rounding errors do not add up to a gap at the right end.
            const double w = width() * static_cast<double>(s.bytes) / static_cast<double>(_total);
            p.fillRect(QRectF(x, 0, w, height()), s.color);
            x += w;
        }
    }

  private:
    std::vector<UsageSegment> _segments;
    qint64 _total;
};

class ColourSquare : public QWidget {
  public:
    explicit ColourSquare(QColor color) : _color(color) { setFixedSize(8, 8); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_color);
        p.drawRoundedRect(QRectF(rect()), 2, 2);
    }

  private:
    QColor _color;
};

// Made for empty parts too, so the legend keeps the same entries whatever the sizes are.
QWidget* legendChip(const UsageSegment& s) {
    auto* figure = new SettingsText(formatBytes(s.bytes), 11, SettingsInk::primary, 600, false);
    figure->setObjectName(QStringLiteral("storage:") + s.key);
    return settingsRow({new ColourSquare(s.color), settingsCaption(s.label, 11), figure}, 4);
}

// The 30 px mark of a server context: a bordered box with an icon.
class ServerMark : public QWidget {
  public:
    ServerMark() {
        setFixedSize(30, 30);
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(new SettingsIcon(KitIcon::people, 14), 0, Qt::AlignCenter);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(theme.border, 1));
        p.setBrush(theme.surface);
        const double r = KitScale::px(theme.radiusMd);
        // A 1 px pen is centred on its path; moving the path in by half a pixel keeps the whole
        // border inside the widget, where it would otherwise be half cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    }
};

// A conversation's row: the surface fill while the pointer is over it, and its delete button
// fully opaque then (55 % otherwise); both fade over 120 ms.
class ContextRowBox : public QWidget {
  public:
    static constexpr int kHoverFadeMs = 120;

    // One value from 0 to 1 drives both the fill and the button, so the two fades cannot drift
    // apart.
    ContextRowBox() : _hover(new ValueTransition(0, kHoverFadeMs, KitCurves::linear(), this)) {
        connect(_hover, &ValueTransition::changed, this, [this] {
            // Runs from 0.55 at rest to 1 under the pointer; halfway, at 0.5, it gives 0.775. The
            // check covers a row that has not been given a delete button.
            if (_fade) _fade->setOpacity(0.55 + 0.45 * _hover->value());
            update();
        });
    }

    void setDelete(QWidget* button) {
        // The button takes ownership of the effect and deletes it with itself, so this pointer is
        // good only while the button lives. The button must therefore stay in the row as long as
        // the row does.
        _fade = new QGraphicsOpacityEffect(button);
        _fade->setOpacity(0.55);
        button->setGraphicsEffect(_fade);
    }

  protected:
    void enterEvent(QEnterEvent*) override { _hover->setTarget(1); }
    void leaveEvent(QEvent*) override { _hover->setTarget(0); }
    void paintEvent(QPaintEvent*) override {
        const double shown = _hover->value();
        // At rest nothing is painted and the parent's background shows through.
        if (shown <= 0) return;
        const TarvexTheme& theme = TarvexTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setOpacity(shown);
        p.setBrush(theme.surface);
        const double r = KitScale::px(theme.radiusMd);
        p.drawRoundedRect(QRectF(rect()), r, r);
    }

  private:
    ValueTransition* _hover;
    QGraphicsOpacityEffect* _fade = nullptr;
};

// An icon control opening a menu under itself.
TarvexPressable* menuButton(KitIcon icon, const QColor& color, double size, const QString& tooltip,
                            const QString& label, TarvexMenuBuilder entries, bool enabled = true) {
    // The tap needs the control it belongs to, which exists only once it is made.
    auto made = std::make_shared<QPointer<TarvexPressable>>();
    // The callback shares the holder, which is filled right after construction. It has to be a
    // guarded pointer: the callback is stored inside the control itself, and the guard turns null
    // when a rebuild destroys that control.
    auto* button =
        new TarvexPressable(new KitIconView(icon, color, size),
                            {.onTap =
                                 [made, entries] {
                                     TarvexPressable* self = *made;
                                     if (!self) return;
                                     // The lower left corner of the control, taken in global
                                     // coordinates and then converted to the overlay's, since the
                                     // menu is placed in the overlay and not in this widget.
                                     const QPoint below = self->mapToGlobal(QPoint(0, self->height()));
                                     showTarvexMenu(QPointF(overlayPositionOf(self, below)), entries, self);
                                 },
                             .cornerRadius = 6,
                             .padding = QMargins(4, 4, 4, 4),
                             .disabled = !enabled,
                             .semanticLabel = label});
    *made = button;
    new TarvexTooltip(button, tooltip);
    return button;
}

}  // namespace

StorageBreakdownView::StorageBreakdownView(AppState& state, std::optional<QString> serverId, QWidget* parent)
    : QWidget(parent), _state(state), _serverId(std::move(serverId)) {
    setObjectName(QStringLiteral("storageBreakdown"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(6);
    StorageUsage& usage = StorageUsage::instance();
    // The view keeps these shared pointers as members, so the holders it reads in each rebuild
    // stay alive as long as it does.
    _breakdown = usage.storageBreakdownProvider().watch();
    _gifCache = usage.gifThumbCacheSizeProvider().watch();
    // A view opened while another one watches reads the figures afresh.
    _breakdown->reload();
    _gifCache->reload();
    // Connected with the view as context, so the connections end with it even though the holders
    // can live on. No arguments are passed on: a rebuild reads the current state of each holder
    // afresh, whichever of them changed.
    for (StateHolder* holder : std::initializer_list<StateHolder*>{
             _breakdown.get(), _gifCache.get(), &_state.serverListProvider(), &_state.profileProvider(),
             &_state.autoDownloadOverridesProvider()})
        connect(holder, &StateHolder::changed, this, &StorageBreakdownView::rebuild);
    _state.autoDownloadOverridesProvider().read();
    // The first build must not wait for a signal, because the holders may already have figures
    // from another view and the column would stay empty until the next change.
    rebuild();
}

// Replaces everything on each call, so no widget pointer made here may be kept across calls. It
// ends early in three states: still loading, failed with no earlier figures, and no conversation
// to list.
void StorageBreakdownView::rebuild() {
    // Taking an item out of the layout hands it to the caller, so the item and its widget are
    // released separately. Spacers have no widget.
    while (QLayoutItem* item = _column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deletion waits for the event loop, and without hiding them the old widgets would
            // stay visible over the new ones until then. It is deferred because a rebuild may be
            // set off by one of these very widgets, whose handler would still be running.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const auto& value = _breakdown->state();
    // The value is tested before the error, so figures already at hand are still shown when a
    // later reload fails. Only without any value does the column hold just the message or the
    // spinner.
    if (!value.value) {
        if (value.hasError()) {
            _column->addWidget(settingsCaption(QStringLiteral("Could not read storage: ") + value.error, 11,
                                               SettingsInk::danger));
        } else {
            _column->addWidget(centredSpinner(16, 32));
        }
        return;
    }
    const wire::StorageBreakdown& b = *value.value;
    // The GIF cache is measured by its own holder; until that one has a value its part counts as
    // 0, and its change signal brings the real size in.
    const auto segments = usageSegments(b, _gifCache->state().valueOr(0), TarvexTheme::of(this));
    qint64 total = 0;
    for (const UsageSegment& s : segments) total += s.bytes;
    // The header gets the figures of the whole installation even when the view is limited to one
    // server; the limit applies only to the list below.
    _column->addWidget(summaryHeader(segments, total));

    std::vector<wire::StorageContextUsage> contexts;
    for (const auto& c : b.contexts.items()) {
        const QString id = QString::fromStdString(c.contextId);
        // For the server "s1", "s1:c9" stays and "s2:c9" goes. Direct conversations are dropped by
        // their type first, because their id is a peer id and must not be compared with a server
        // id.
        if (_serverId && (c.contextType == "dm" || id.section(QLatin1Char(':'), 0, 0) != *_serverId))
            continue;
        contexts.push_back(c);
    }
    // Largest first; conversations of equal size keep the order they were delivered in, so they do
    // not swap places between rebuilds.
    std::stable_sort(contexts.begin(), contexts.end(),
                     [](const auto& l, const auto& r) { return l.bytes > r.bytes; });
    _column->addSpacing(8);
    if (contexts.empty()) {
        _column->addWidget(settingsCaption(QStringLiteral("No downloaded files are taking up space."), 11));
        return;
    }
    // Counts the conversations left after the filter, so the number matches the rows below it.
    auto* caption = new SettingsText(QStringLiteral("By conversation (%1)").arg(contexts.size()).toUpper(),
                                     10, SettingsInk::secondary, 600);
    caption->setObjectName(QStringLiteral("storage:contexts"));
    _column->addWidget(caption);
    for (const auto& c : contexts) _column->addWidget(contextRow(c));
}

// Takes the total from the caller, so the large figure and the bar's shares rest on the same sum.
QWidget* StorageBreakdownView::summaryHeader(const std::vector<UsageSegment>& segments, qint64 total) {
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* texts = new QWidget();
    auto* textColumn = new QVBoxLayout(texts);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(2);
    textColumn->addWidget(settingsCaption(QStringLiteral("Storage used"), 11));
    auto* totalText = new SettingsText(formatBytes(total), 20, SettingsInk::primary, 700, false);
    totalText->setObjectName(QStringLiteral("storage:total"));
    textColumn->addWidget(totalText);
    column->addWidget(settingsRow({texts, settingsStretch(), cleanupButton(segments)}));
    column->addWidget(new UsageBar(segments, total));
    auto* legend = new QWidget();
    // The chips wrap onto further lines in a narrow window instead of forcing the view wider.
    auto* flow = new FlowLayout(legend, 12, 6);
    for (const UsageSegment& s : segments) flow->addWidget(legendChip(s));
    column->addWidget(legend);
    return box;
}

// Held shards count in the total and the bar but have no entry here. If they are the only use, the
// total is above zero and the button is still disabled.
QWidget* StorageBreakdownView::cleanupButton(const std::vector<UsageSegment>& segments) {
    // A key that is not in the list gives 0, which disables its menu entry instead of failing.
    const auto bytesOf = [&](const char* key) {
        for (const UsageSegment& s : segments)
            if (s.key == QLatin1String(key)) return s.bytes;
        return qint64(0);
    };
    const qint64 downloads = bytesOf("downloads"), cache = bytesOf("vaultCache"), assets = bytesOf("assets"),
                 gif = bytesOf("gifSearch");
    // Points to a process-wide object, not to a member of the view, so the clean-up tasks can use
    // it even after the view is gone.
    StorageActions* actions = &StorageUsage::instance().storageActionsProvider();
    QPointer<StorageBreakdownView> self(this);
    // Turns one kind of data into a menu entry. An empty title means the clean-up runs without a
    // question, which only the GIF search cache uses.
    const auto entry = [self](KitIcon icon, QString label, qint64 bytes, QString title, QString text,
                              std::function<QCoro::Task<void>()> work) -> TarvexMenuEntry {
        TarvexMenuItem item{.icon = icon, .label = std::move(label), .valueHint = formatBytes(bytes)};
        // With nothing to delete the entry gets no action but is still listed, with its zero size
        // as the hint.
        if (bytes > 0)
            item.action = [self, title, text, work] {
                // The menu can outlive the view it was opened from, so the view is checked when
                // the entry is chosen and not when the menu is built.
                if (self) startDetached(self->clearAfterAsking(title, text, work), logs::storage());
            };
        return item;
    };
    const bool enabled = downloads > 0 || cache > 0 || assets > 0 || gif > 0;
    const TarvexTheme& theme = TarvexTheme::of(this);
    // The entries are made from copies of the sizes read above, so the menu shows the same figures
    // as the header it belongs to. A new size reaches the menu through the rebuild, which makes a
    // new button.
    auto* button = menuButton(
        KitIcon::trash, enabled ? theme.textSecondary : theme.border, 18, QStringLiteral("Clean up"),
        QStringLiteral("Cleanup options"),
        [=]() -> QList<TarvexMenuEntry> {
            return {
                entry(
                    KitIcon::trash, QStringLiteral("Clear all downloads"), downloads,
                    QStringLiteral("Clear all downloaded files?"),
                    QStringLiteral("Deletes every downloaded file from disk. Messages stay, and files can be "
                                   "downloaded again from peers later."),
                    [actions]() -> QCoro::Task<void> { co_await actions->clearAllFileBytes(); }),
                entry(KitIcon::trash, QStringLiteral("Clear vault cache"), cache,
                      QStringLiteral("Clear vault cache?"),
                      QStringLiteral("Deletes cached vault file/video playback data. This is pure cache and "
                                     "re-downloads on demand."),
                      [actions]() -> QCoro::Task<void> { co_await actions->clearVaultCache(); }),
                entry(KitIcon::trash, QStringLiteral("Clear unused emotes & GIFs"), assets,
                      QStringLiteral("Clear unused emotes & GIFs?"),
                      QStringLiteral("Deletes cached emote, sticker and GIF images that are not part of your "
                                     "personal set or any of your servers. They re-download from peers on "
                                     "demand."),
                      [actions]() -> QCoro::Task<void> { co_await actions->clearUnreferencedAssets(); }),
                entry(KitIcon::search, QStringLiteral("Clear GIF search cache"), gif, QString(), QString(),
                      [actions]() -> QCoro::Task<void> { co_await actions->clearGifThumbCache(); }),
            };
        },
        enabled);
    button->setObjectName(QStringLiteral("storage:cleanup"));
    return button;
}

// The choice has three states: no entry follows the default, true is always on and false is off.
// The key may stand for a whole server, so its rows share one choice and change together.
QWidget* StorageBreakdownView::overrideButton(const QString& key, const QString& title) {
    AutoDownloadOverridesNotifier* overrides = &_state.autoDownloadOverridesProvider();
    const AutoDownloadOverrides current = overrides->state().valueOr({});
    const auto found = current.find(key.toStdString());
    // Keeps "not set" apart from "off"; a plain bool would merge the two.
    const std::optional<bool> entry =
        found == current.end() ? std::nullopt : std::optional<bool>(found->second);
    const TarvexTheme& theme = TarvexTheme::of(this);
    const std::string k = key.toStdString();
    // Comparing with false matches only a stored "off", not a missing entry. So "off" gives the
    // crossed icon in accent, "on" the normal icon in accent, and no entry the normal icon in the
    // secondary colour.
    auto* button = menuButton(
        entry == false ? KitIcon::downloadOff : KitIcon::download, entry ? theme.accent : theme.textSecondary,
        16, QStringLiteral("Auto-download"), QStringLiteral("Auto-download settings for ") + title,
        [overrides, k, entry]() -> QList<TarvexMenuEntry> {
            // The same optional value is written when chosen and compared for the check mark, so
            // exactly one of the three entries is checked. Choosing the default passes an empty
            // value.
            const auto choice = [&](const char* text, std::optional<bool> value) -> TarvexMenuEntry {
                return TarvexMenuItem{
                    .label = QString::fromUtf8(text),
                    .action = [overrides, k, value] { applySetting(overrides->setOverride(k, value)); },
                    .checked = entry == value};
            };
            return {choice("Auto-download: Default", std::nullopt), choice("Auto-download: Always on", true),
                    choice("Auto-download: Off", false)};
        });
    button->setObjectName(QStringLiteral("storage:override:") + key);
    return button;
}

QWidget* StorageBreakdownView::contextRow(const wire::StorageContextUsage& context) {
    const QString kind = QString::fromStdString(context.contextType);
    const QString id = QString::fromStdString(context.contextId);
    auto* row = new ContextRowBox();
    row->setObjectName(QStringLiteral("storage:context:") + id);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(6, 4, 6, 4);
    line->setSpacing(10);
    QString title;
    if (kind == QLatin1String("dm")) {
        title = QString::fromStdString(
            displayNameForPeer(_state.profileProvider().find(context.contextId), context.contextId));
        line->addWidget(boundPeerAvatar(_state, id, 30));
    } else {
        const QString serverId = id.section(QLatin1Char(':'), 0, 0);
        // Null when the server is not in the list; the title then falls back to the shortened id.
        const ServerInfo* server = _state.serverListProvider().state().find(serverId);
        title = serverContextTitle(id, server ? std::optional<QString>(server->name) : std::nullopt);
        line->addWidget(new ServerMark());
    }
    auto* texts = new QWidget();
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    auto* titleText = new SettingsText(title, 13, SettingsInk::primary, 500, false);
    titleText->setMinimumWidth(0);
    // The width the text asks for is ignored, so a long name cannot push the buttons out of the
    // row; the title takes whatever room the layout has left.
    titleText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(titleText);
    auto* subtitle =
        settingsCaption(contextSubtitle(static_cast<qint64>(context.bytes), context.fileCount), 11);
    subtitle->setObjectName(QStringLiteral("storage:contextBytes"));
    column->addWidget(subtitle);
    // The only item with a stretch, so it takes the spare width and the two buttons sit at the
    // right edge.
    line->addWidget(texts, 1);
    line->addWidget(overrideButton(autoDownloadOverrideKey(kind, id), title));
    StorageActions* actions = &StorageUsage::instance().storageActionsProvider();
    QPointer<StorageBreakdownView> self(this);
    auto* trash = new TarvexPressable(
        new KitIconView(KitIcon::trash, &TarvexTheme::danger, 16),
        {.onTap =
             [self, title, actions, kind, id] {
                 if (!self) return;
                 // Works on copies of the kind, id and title: the context record belongs to a list
                 // local to the rebuild and is long gone when the button is tapped.
                 startDetached(self->clearAfterAsking(
                                   QStringLiteral("Clear \"") + title + QStringLiteral("\"?"),
                                   QStringLiteral("Deletes the downloaded files for this conversation "
                                                  "from disk. The messages stay, and files can be "
                                                  "downloaded again later."),
                                   [actions, kind, id]() -> QCoro::Task<void> {
                                       co_await actions->clearContext(kind, id);
                                   }),
                               logs::storage());
             },
         .cornerRadius = 6,
         .padding = QMargins(4, 4, 4, 4),
         .semanticLabel = QStringLiteral("Delete files")});
    trash->setObjectName(QStringLiteral("storage:delete"));
    row->setDelete(trash);
    line->addWidget(trash);
    return row;
}

// The arguments are taken by value because they must live in the coroutine's frame: the menu or
// row that started it may be destroyed while the question is open.
QCoro::Task<void> StorageBreakdownView::clearAfterAsking(QString title, QString text,
                                                         std::function<QCoro::Task<void>()> work) {
    QPointer<StorageBreakdownView> self(this);
    if (!title.isEmpty()) {
        const bool yes = co_await askConfirm(this, title, text, QStringLiteral("Clear"), true);
        // A refusal ends here before any work has started. So does the loss of the view during the
        // dialog, even if the answer was yes.
        if (!yes || !self) co_return;
    }
    // The holders refresh the figures once the core is done; every view watching them follows.
    auto clearing = work();
    // The work is itself a coroutine lambda whose captures live in the function object, so that
    // object must outlast the task; as a parameter of this coroutine it does. Nothing after this
    // point uses the view, which may close during a long clean-up. An exception is not caught here
    // and passes on to the detached task that started this one.
    co_await clearing;
}

}  // namespace tarvex

#include "moc_storage_breakdown_view.cpp"
