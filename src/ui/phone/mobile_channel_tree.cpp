/*
 * Shows one server's channels as a column of rows joined by a painted tree line. load() fetches
 * the channels and their layout and stores them; rebuild() then throws away all rows and makes new
 * ones from what is stored. Changes to the server's entry, its channel map or the user's
 * permissions cause a fresh load, while unread counts and voice participants only cause a rebuild.
 * Loads may overlap, and a generation counter lets only the newest one store its result. Taps and
 * long presses leave through callbacks held by the tree.
 */
#include "ui/phone/mobile_channel_tree.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include "app/detached_task.h"
#include "app/models/layout_item.h"
#include "app/providers/app_state.h"
#include "ui/common/shell_rules.h"
#include "ui/common/shell_selection.h"
#include "ui/common/startup/connect_screens.h"
#include "tarvex/log_area.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/kit_icon_view.h"
#include "ui/phone/mobile_channel_actions.h"
#include "ui/phone/phone_parts.h"
#include "ui/phone/phone_rules.h"

namespace tarvex {

namespace {

// The tree's axis, under the centre of the server's icon, and where row content starts.
constexpr int kTreeAxis = 38;
// The rows' left margin, which leaves the tree line and its stub free of content: the stub ends at
// 50, the content starts at 72.
constexpr int kTreeIndent = 72;

// How a row draws its part of the tree line: through the whole row, down to its stub (the
// elbow that ends a branch), or not at all.
enum class TreeLine { none, through, throughWithStub, elbow };

// Paints its own piece of the tree line. The column has no spacing, so the pieces of neighbouring
// rows meet and read as one line.
class TreeRow : public PhoneRow {
  public:
    TreeRow(TreeLine line, QWidget* parent) : PhoneRow(parent), _line(line) {}
    TreeLine line() const { return _line; }

  protected:
    void paintEvent(QPaintEvent* event) override {
        PhoneRow::paintEvent(event);
        if (_line == TreeLine::none) return;
        QPainter p(this);
        QColor color = TarvexTheme::of(this).textSecondary;
        color.setAlphaF(0.7);
        // An elbow's vertical part covers y 0 to 18 and the stub lies on y 18 from x 38 to 49, so
        // 19 makes the two meet in a corner. In a row 40 high, throughWithStub runs from 0 to 39
        // with the same stub branching off.
        const int bottom = _line == TreeLine::elbow ? 19 : height();
        p.fillRect(QRect(kTreeAxis, 0, 1, bottom), color);
        if (_line != TreeLine::through) p.fillRect(QRect(kTreeAxis, 18, 12, 1), color);
    }

  private:
    TreeLine _line;
};

QHBoxLayout* treeRowLine(QWidget* row) {
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(kTreeIndent, 6, 16, 6);
    line->setSpacing(6);
    return line;
}

// The people in a voice channel: a people mark and the count, on a green tint.
class OccupantPill : public QWidget {
  public:
    OccupantPill(int count, QWidget* parent) : QWidget(parent), _text(QString::number(count)) {
        setObjectName(QStringLiteral("occupants"));
        setAccessibleName(QString::number(count) +
                          (count == 1 ? QStringLiteral(" person") : QStringLiteral(" people")));
        // The font has to be set before the width is measured on the next line. The text starts at
        // 18, after the icon, so the added 26 leaves 8 to its right; a number 7 wide gives a pill
        // 33 wide. The size is fixed for good, as a new count comes with a new pill from
        // rebuild().
        setFont(TarvexTypography::caption().withSize(10).withWeight(600).font());
        setFixedSize(fontMetrics().horizontalAdvance(_text) + 26, 18);
    }
    QString text() const { return _text; }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        fillTint(p, QRectF(rect()), theme.success, 0.2, 4);
        paintKitIcon(p, KitIcon::people, QRectF(4, 3, 12, 12), theme.success);
        p.setPen(theme.success);
        p.setFont(font());
        p.drawText(QRect(18, 0, width() - 20, height()), Qt::AlignVCenter | Qt::AlignLeft, _text);
    }

  private:
    QString _text;
};

}  // namespace

MobileChannelTree::MobileChannelTree(AppState& state, ShellNavigator& navigator, QString serverId,
                                     std::function<void(const ChannelInfo&)> onChannel, QWidget* parent)
    : QWidget(parent),
      _state(state),
      _navigator(navigator),
      _serverId(std::move(serverId)),
      _onChannel(std::move(onChannel)) {
    _rows = new QVBoxLayout(this);
    _rows->setContentsMargins(0, 0, 0, 4);
    _rows->setSpacing(0);
    // Any refresh of this server's entry, and a new channel map of the selected server, reload.
    connect(&_state.serverListProvider(), &StateHolder::changed, this, [this] {
        // The signal fires for a change to any server, so this server's entry is compared with the
        // last one seen. An entry that has disappeared counts as a change too.
        const ServerInfo* now = _state.serverListProvider().state().find(_serverId);
        const std::optional<ServerInfo> current = now ? std::optional(*now) : std::nullopt;
        if (current == _server) return;
        _server = current;
        reload();
    });
    connect(&_state.channelListProvider(), &StateHolder::changed, this, [this] {
        if (_state.selectedServerProvider().state() == _serverId) reload();
    });
    for (StateHolder* holder :
         std::initializer_list<StateHolder*>{&_state.unreadProvider(), &_state.voiceChannelProvider()})
        connect(holder, &StateHolder::changed, this, [this] {
            // These two only alter how loaded channels are drawn, so no fetch is needed. Before
            // the first load there are no rows to update.
            if (!_loading) rebuild();
        });
    // New permission bits may open channels and the "New Channel" row.
    _permissions = _state.myPermissionsProvider().watch(_serverId);
    connect(_permissions.get(), &StateHolder::changed, this, [this] {
        const auto& bits = _permissions->state();
        // Bits still loading or failed count as none. Only a change of the bits themselves
        // reloads, so a refresh that brings the same value costs no fetch.
        const std::optional<std::uint32_t> loaded = bits.hasData() ? bits.value : std::nullopt;
        if (loaded == _loadedBits) return;
        _loadedBits = loaded;
        reload();
    });
    // Remembers the entry as it stands now, so that the first signal with the same entry doesn't
    // start a second load.
    if (const ServerInfo* info = _state.serverListProvider().state().find(_serverId)) _server = *info;
    onChannelActions = [this](const ChannelInfo& channel, bool manage) {
        // The sheet may call back after awaiting the core, when the tree may already be gone,
        // hence the guarded pointer.
        QPointer<MobileChannelTree> self(this);
        showMobileChannelActions(this, _state, _serverId, channel, manage, [self] {
            if (self) self->reload();
        });
    };
    // Puts up the loading note at once; the reload after it replaces the note when its answer
    // arrives.
    rebuild();
    reload();
}

// Starts a load and returns without waiting. Calling it again while one is running is fine, as
// load() drops the older result.
void MobileChannelTree::reload() {
    startDetached(load(), logs::app(u"Channel tree load failed: "));
}

// False until the permissions have loaded, so the manager's rows appear only with the rebuild
// after that.
bool MobileChannelTree::canManageChannels() const {
    const auto& bits = _permissions->state();
    return bits.hasData() && bits.value && (*bits.value & kManageChannelsBit);
}

QCoro::Task<void> MobileChannelTree::load() {
    QPointer<MobileChannelTree> self(this);
    // Numbers this load. If load 1 is still waiting when load 2 starts, _generation is 2, and load
    // 1 finds on return that its number no longer matches and stores nothing.
    const int generation = ++_generation;
    const QString serverId = _serverId;
    ChannelMap channels;
    QString layout;
    try {
        // Both requests are started before either is awaited, so they overlap. If one fails,
        // neither result is used, and channels and layout always come from the same load.
        auto fetchingChannels = ChannelListNotifier::fetchChannels(serverId);
        auto fetchingLayout = ChannelLayoutNotifier::fetchLayout(serverId);
        channels = co_await fetchingChannels;
        layout = co_await fetchingLayout;
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        logs::app.warning() << "Loading a server's channels failed: " + text;
        // Before anything loaded, the failure stands where the tree would; later, the last tree stays.
        if (self && generation == _generation && _loading) {
            _error = text;
            rebuild();
        }
        co_return;
    }
    // A newer load has the last word; a tree that has gone takes nothing.
    if (!self || generation != _generation) co_return;
    _channels.clear();
    for (const auto& [id, channel] : channels) {
        // Channels the user may not view are dropped here, so nothing further on has to check for
        // them.
        if (channel.canView) _channels << channel;
    }
    _layoutJson = layout;
    // Nothing here sets this back to true, so later reloads keep the present rows on screen until
    // the new ones are ready.
    _loading = false;
    _error.reset();
    rebuild();
}

// Reads the ids back from the rows' object names: "channel:abc" gives "abc", the 8 being the
// length of the prefix. It relies on rebuild() naming the rows this way.
QStringList MobileChannelTree::shownChannelIds() const {
    QStringList ids;
    for (QWidget* row : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (row->objectName().startsWith(QLatin1String("channel:"))) ids << row->objectName().mid(8);
    }
    return ids;
}

void MobileChannelTree::toggleCategory(const QString& name) {
    // A category not yet in the map counts as open, so its first toggle stores true. The key is
    // the name, so categories with the same name fold together.
    _collapsed[name] = !_collapsed.value(name, false);
    rebuild();
}

// Makes all rows anew from the stored channels, layout and folded categories. As it removes every
// present row, it must not be called directly from a row's own tap handler.
void MobileChannelTree::rebuild() {
    clearPhoneLayout(_rows);
    const TarvexTheme& theme = TarvexTheme::of(this);
    const bool manage = canManageChannels();
    const auto note = [this, &theme](const QString& text, const char* name) {
        QLabel* label = phoneLabel(text, TarvexTypography::bodySmall(), &TarvexTheme::textSecondary, this);
        label->setObjectName(QLatin1String(name));
        label->setContentsMargins(kTreeIndent, 6, 16, 6);
        label->setWordWrap(true);
        _rows->addWidget(label);
        label->show();
    };
    if (_loading) {
        if (_error)
            note(QStringLiteral("Couldn't load channels: ") + *_error, "treeError");
        else
            note(QStringLiteral("Loading…"), "treeLoading");
        return;
    }
    // Someone who may manage channels gets past this even with no channels, and so still sees the
    // "New Channel" row.
    if (_channels.isEmpty() && !manage) {
        note(QStringLiteral("No channels"), "treeEmpty");
        return;
    }
    QHash<QString, ChannelInfo> byId;
    for (const ChannelInfo& c : _channels) byId.insert(c.channelId, c);
    const UnreadState& unread = _state.unreadProvider().state();
    const VoiceParticipants& participants = _state.voiceChannelProvider().state().participants;
    const QList<LayoutItem> layout = effectiveLayout(parseLayoutJson(_layoutJson), _channels);
    const auto add = [this](QWidget* row) {
        _rows->addWidget(row);
        row->show();
    };
    for (const ChannelTreeRow& entry : channelTreeRows(layout, _collapsed)) {
        if (entry.kind == ChannelTreeRow::Kind::separator) {
            // Empty space between groups, but the line has to run on through it, or the tree would
            // look broken there. It takes no focus, as there is nothing to activate.
            auto* gap = new TreeRow(TreeLine::through, this);
            gap->setFocusPolicy(Qt::NoFocus);
            gap->setFixedHeight(12);
            add(gap);
            continue;
        }
        if (entry.kind == ChannelTreeRow::Kind::category) {
            auto* row = new TreeRow(TreeLine::none, this);
            QHBoxLayout* line = treeRowLine(row);
            row->setObjectName(QStringLiteral("category:") + entry.category);
            const bool collapsed = _collapsed.value(entry.category, false);
            line->addWidget(new PhoneGlyph(collapsed ? ShellGlyph::chevronRight : ShellGlyph::chevronDown, 12,
                                           &TarvexTheme::textSecondary, row));
            line->addWidget(
                phoneLabel(entry.category.toUpper(),
                           TarvexTypography::caption().withSize(11).withWeight(600).withLetterSpacing(0.8),
                           &TarvexTheme::textSecondary, row),
                1);
            // Queued, because toggleCategory rebuilds the tree and would remove this row while its
            // tap handler is still running. The name is captured by value, as the entry lives only
            // for this loop.
            row->onTap = [this, name = entry.category] {
                QMetaObject::invokeMethod(
                    this, [this, name] { toggleCategory(name); }, Qt::QueuedConnection);
            };
            add(row);
            continue;
        }
        // The id must be one of the loaded channels; for an unknown id value() gives a
        // default-made ChannelInfo, and the row would have no name.
        const ChannelInfo channel = byId.value(entry.channelId);
        const bool voice = channel.type == ChannelType::voice;
        const int count = unread.channelUnreadCount(_serverId, channel.channelId);
        const ThemeSlot color = count > 0 ? &TarvexTheme::textPrimary : &TarvexTheme::textSecondary;
        // With "New Channel" below, no channel ends the branch.
        auto* row =
            new TreeRow(entry.lastInGroup && !manage ? TreeLine::elbow : TreeLine::throughWithStub, this);
        QHBoxLayout* line = treeRowLine(row);
        row->setObjectName(QStringLiteral("channel:") + channel.channelId);
        row->setAccessibleName(channel.name);
        line->addWidget(new PhoneGlyph(voice ? ShellGlyph::speaker : ShellGlyph::hash, 16, color, row));
        auto* name =
            phoneLabel(channel.name, TarvexTypography::body().withSize(13).withWeight(count > 0 ? 600 : 400),
                       color, row);
        // Lets a long name give way to the marks and pills at the row's right end, instead of
        // pushing them out of the row.
        name->setMinimumWidth(1);
        line->addWidget(name, 1);
        if (channel.isPublic) {
            auto* mark = new PhoneGlyph(ShellGlyph::globe, 11, &TarvexTheme::textMuted, row);
            mark->setObjectName(QStringLiteral("publicChannel"));
            mark->setAccessibleName(QStringLiteral("Public channel"));
            line->addWidget(mark);
        }
        const int occupants = voice ? voiceOccupantCount(participants, _serverId, channel.channelId) : 0;
        if (occupants > 0) line->addWidget(new OccupantPill(occupants, row));
        // Voice channels never show an unread badge.
        if (!voice) {
            auto* pill = new CountPill(9, row);
            pill->setCount(count);
            line->addWidget(pill);
        }
        // Both handlers hold their own copy of the channel, since they run long after this loop
        // and its map are gone.
        row->onTap = [this, channel] {
            if (_onChannel) _onChannel(channel);
        };
        // `manage` is the right as it stood when the row was built; a change of permissions
        // reloads the tree, and the new rows carry the new value.
        row->onLongPress = [this, channel, manage] {
            if (onChannelActions) onChannelActions(channel, manage);
        };
        add(row);
    }
    if (manage) {
        auto* row = new TreeRow(TreeLine::elbow, this);
        row->setObjectName(QStringLiteral("newChannel"));
        row->setAccessibleName(QStringLiteral("New Channel"));
        QHBoxLayout* line = treeRowLine(row);
        line->addWidget(new KitIconView(KitIcon::plus, &TarvexTheme::textSecondary, 14, row));
        line->addWidget(phoneLabel(QStringLiteral("New Channel"), TarvexTypography::bodySmall().withSize(13),
                                   &TarvexTheme::textSecondary, row),
                        1);
        QPointer<MobileChannelTree> self(this);
        row->onTap = [this, self] {
            // The new channel's id isn't needed, as the reload fetches the whole list. The guard
            // covers a tree closed before the dialog reports back.
            showCreateChannelDialog(this, _state, _navigator, _serverId, [self](const QString&) {
                if (self) self->reload();
            });
        };
        add(row);
    }
}

}  // namespace tarvex

#include "moc_mobile_channel_tree.cpp"
