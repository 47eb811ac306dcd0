// The Channels tab: the server's channel layout as an editable list (rows dragged by their handle,
// categories and breaks added, renamed and removed, saved or discarded as a whole), and on each
// channel row its access tiers, label gates, slow mode, media-only and public modes and
// temporary grants, each changed at once.

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "admin_parts.h"
#include "admin_tabs.h"
#include "bridge/api/crdt.h"
#include "channel_access_dialogs.h"
#include "app/models/layout_item.h"
#include "app/models/moderation_text.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "theme/tarvex_theme.h"
#include "ui/components/label_type_chip.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/overlay_anchor.h"
#include "ui/components/tarvex_menu.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "tarvex/log_area.h"
#include "app/models/qt_text.h"

namespace tarvex {

namespace {

constexpr int kSlowModeChoices[] = {0, 5, 10, 30, 60, 300, 900, 3600};
const char* const kLayoutMime = "application/x-tarvex-layout-row";

QString tierChipText(const QString& tier) {
    if (tier == QLatin1String("moderator")) return QStringLiteral("Mod+");
    if (tier == QLatin1String("admin")) return QStringLiteral("Admin+");
    return QStringLiteral("All");
}
// A tier above "everyone", or a label gate, restricts who may see or post.
bool restrictedTier(const QString& tier, const QStringList& gate) {
    return !gate.isEmpty() || tier == QLatin1String("moderator") || tier == QLatin1String("admin");
}
QString tierConfirmName(const QString& tier) {
    if (tier == QLatin1String("moderator")) return QStringLiteral("Mod+");
    if (tier == QLatin1String("admin")) return QStringLiteral("Admin+");
    return QStringLiteral("Everyone");
}

// A row of the layout list: takes drops, and starts a drag from its handle.
class LayoutRow : public QWidget {
  public:
    LayoutRow(int index, std::function<void(int from, int to)> onMove)
        : _index(index), _onMove(std::move(onMove)) {
        setAcceptDrops(true);
        setObjectName(QStringLiteral("layout-row-") + QString::number(index));
    }
    QWidget* makeHandle() {
        auto* handle = new QLabel(QStringLiteral("⠿"));
        handle->setObjectName(QStringLiteral("drag-handle"));
        handle->setCursor(Qt::OpenHandCursor);
        handle->setToolTip(QStringLiteral("Drag to reorder"));
        handle->installEventFilter(this);
        return handle;
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            _pressAt = static_cast<QMouseEvent*>(event)->position().toPoint();
            _pressed = true;
        } else if (event->type() == QEvent::MouseMove && _pressed) {
            auto* move = static_cast<QMouseEvent*>(event);
            if ((move->position().toPoint() - _pressAt).manhattanLength() >= 4) {
                _pressed = false;
                auto* drag = new QDrag(this);
                auto* mime = new QMimeData();
                mime->setData(QString::fromLatin1(kLayoutMime), QByteArray::number(_index));
                drag->setMimeData(mime);
                drag->setPixmap(grab());
                drag->exec(Qt::MoveAction);
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            _pressed = false;
        }
        return QWidget::eventFilter(watched, event);
    }
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (event->mimeData()->hasFormat(QString::fromLatin1(kLayoutMime))) event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (event->mimeData()->hasFormat(QString::fromLatin1(kLayoutMime))) event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override {
        bool ok = false;
        const int from = event->mimeData()->data(QString::fromLatin1(kLayoutMime)).toInt(&ok);
        if (!ok) return;
        event->acceptProposedAction();
        const int index = _index;
        auto onMove = _onMove;
        // The list is rebuilt by the move; let the drop finish first.
        QTimer::singleShot(0, [onMove, from, index] { onMove(from, index); });
    }

  private:
    int _index;
    std::function<void(int, int)> _onMove;
    QPoint _pressAt;
    bool _pressed = false;
};

class ChannelsTab : public QWidget {
  public:
    ChannelsTab(AppState& state, const QString& serverId) : _state(state), _serverId(serverId) {
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        _bar = new QHBoxLayout();
        _bar->setContentsMargins(16, 10, 16, 0);
        outer->addLayout(_bar);
        outer->addWidget(adminPage(&_column), 1);
        _labels = state.serverLabelsProvider().watch(serverId);
        _serverChannels = state.serverChannelsProvider().watch(serverId);
        connect(_serverChannels.get(), &StateHolder::changed, this, [this] { followChanges(); });
        connect(_labels.get(), &StateHolder::changed, this, [this] { rebuild(); });
        connect(&state.channelListProvider(), &StateHolder::changed, this, [this] { followChanges(); });
        connect(&state.channelLayoutProvider(), &StateHolder::changed, this, [this] { followChanges(); });
        rebuild();
        startDetached(loadLayout());
    }

    // Moves the layout item at `from` to `to` (what a drop does).
    void moveItem(int from, int to) {
        if (from < 0 || from >= _working.size() || to < 0 || to >= _working.size() || from == to) return;
        const LayoutItem item = _working.takeAt(from);
        _working.insert(to, item);
        rebuild();
    }

  private:
    bool isSelected() const { return _state.selectedServerProvider().state() == _serverId; }
    // The selected server's map follows every event and takes optimistic changes; another
    // server's (the right pane of a split view) is read from the core.
    ChannelMap channels() const {
        return isSelected() ? _state.channelListProvider().state()
                            : _serverChannels->state().valueOr(ChannelMap{});
    }
    bool dirty() const { return _working != _saved; }

    QCoro::Task<void> loadLayout() {
        QPointer<ChannelsTab> self(this);
        QList<LayoutItem> items;
        try {
            auto reading = api::getChannelLayout(s(_serverId));
            items = parseLayoutJson(QString::fromStdString(co_await reading));
        } catch (const std::exception&) {
        }
        if (!self) co_return;
        _working = effectiveLayoutFrom(items, channels());
        _saved = _working;
        _loaded = true;
        rebuild();
    }

    void followChanges() {
        if (!_loaded) return;
        const ChannelMap map = channels();
        if (!dirty() && isSelected()) {
            const QList<LayoutItem> current = effectiveLayout(_state.channelLayoutProvider().state(), map);
            if (current != _saved) {
                _working = current;
                _saved = current;
            }
        }
        // A channel created or removed anywhere joins or leaves the layout, which is stored.
        if (!map.empty()) {
            const QList<LayoutItem> normalised = effectiveLayoutFrom(_working, map);
            if (normalised != _working) {
                _working = normalised;
                _saved = normalised;
                writeLayout(normalised);
            }
        }
        rebuild();
    }

    void writeLayout(const QList<LayoutItem>& layout) {
        if (isSelected()) {
            _state.channelLayoutProvider().mutate(_serverId, channels(),
                                                  [layout](QList<LayoutItem>) { return layout; });
        } else {
            startDetached(api::updateChannelLayout(s(_serverId), s(layoutToJson(layout))),
                          logs::admin(u"Layout write failed: "));
        }
    }

    void rebuildBar() {
        clearLayout(_bar);
        QLabel* caption = adminText(QStringLiteral("Drag to reorder channels and categories"), 12,
                                    TarvexTheme::applicationTheme().textSecondary, 400, false);
        caption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        _bar->addWidget(caption, 1);
        auto add = [this](const QString& text, const QString& name, TarvexButtonVariant variant,
                          std::function<void()> press) {
            auto* b = new TarvexButton(text, variant, std::move(press));
            b->setObjectName(name);
            _bar->addWidget(b);
            return b;
        };
        add(QStringLiteral("Channel"), QStringLiteral("layout-add-channel"), TarvexButtonVariant::outline,
            [this] { addChannel(); });
        add(QStringLiteral("Category"), QStringLiteral("layout-add-category"), TarvexButtonVariant::outline,
            [this] {
                adminAskText(this, QStringLiteral("New category"), QStringLiteral("Category name"), QString(),
                             QStringLiteral("Add"), 32, [self = QPointer<ChannelsTab>(this)](QString name) {
                                 if (!self) return;
                                 self->_working << CategoryItem{name};
                                 self->rebuild();
                             });
            });
        add(QStringLiteral("Break"), QStringLiteral("layout-add-break"), TarvexButtonVariant::outline,
            [this] {
                _working << SeparatorItem{};
                rebuild();
            });
        if (dirty()) {
            add(QStringLiteral("Discard"), QStringLiteral("layout-discard"), TarvexButtonVariant::ghost,
                [this] {
                    _loaded = false;
                    rebuild();
                    startDetached(loadLayout());
                });
            add(QStringLiteral("Save layout"), QStringLiteral("layout-save"), TarvexButtonVariant::filled,
                [this] {
                    writeLayout(_working);
                    _saved = _working;
                    TarvexToast::show(this, QStringLiteral("Channel layout saved"), TarvexToastType::success);
                    rebuild();
                });
        }
    }

    void rebuild() {
        rebuildBar();
        clearLayout(_column);
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        if (!_loaded) {
            _column->addWidget(adminText(QStringLiteral("Loading…"), 13, theme.textSecondary));
            return;
        }
        if (_working.isEmpty())
            _column->addWidget(adminText(QStringLiteral("No channels yet. Create one to get started."), 13,
                                         theme.textSecondary));
        bool inCategory = false;
        for (int i = 0; i < _working.size(); ++i) {
            const LayoutItem& item = _working[i];
            auto* row = new LayoutRow(i, [self = QPointer<ChannelsTab>(this)](int from, int to) {
                if (self) self->moveItem(from, to);
            });
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(6, 4, 6, 4);
            layout->addWidget(row->makeHandle());
            if (const auto* category = std::get_if<CategoryItem>(&item)) {
                inCategory = true;
                layout->addWidget(adminText(category->name.toUpper(), 12, theme.textSecondary, 700, false),
                                  1);
                addCategoryControls(layout, i, category->name);
            } else if (std::holds_alternative<SeparatorItem>(item)) {
                inCategory = false;
                layout->addWidget(adminText(QStringLiteral("— break —"), 11, theme.textMuted, 400, false), 1);
                auto* remove =
                    new TarvexButton(QStringLiteral("Remove"), TarvexButtonVariant::ghost, [this, i] {
                        _working.removeAt(i);
                        rebuild();
                    });
                remove->setObjectName(QStringLiteral("separator-remove"));
                layout->addWidget(remove);
            } else {
                const QString id = std::get<ChannelItem>(item).channelId;
                if (inCategory) layout->addSpacing(24);
                addChannelControls(layout, id);
            }
            _column->addWidget(row);
        }
    }

    void addCategoryControls(QHBoxLayout* layout, int index, const QString& name) {
        auto* access =
            new TarvexButton(QStringLiteral("Access"), TarvexButtonVariant::ghost, [this, index, name] {
                QStringList ids;
                for (int j = index + 1; j < _working.size(); ++j) {
                    const auto* channel = std::get_if<ChannelItem>(&_working[j]);
                    if (!channel) break;
                    const ChannelMap map = channels();
                    const auto found = map.find(channel->channelId);
                    if (found != map.end() && !found->second.isPublic) ids << channel->channelId;
                }
                runCategoryBulkAccess(name, ids, this, _state, _serverId);
            });
        access->setObjectName(QStringLiteral("category-access-") + name);
        access->setToolTip(QStringLiteral("Apply access to every channel in this category"));
        auto* rename =
            new TarvexButton(QStringLiteral("Rename"), TarvexButtonVariant::ghost, [this, index, name] {
                adminAskText(this, QStringLiteral("Rename category"), QStringLiteral("Category name"), name,
                             QStringLiteral("Rename"), 32,
                             [self = QPointer<ChannelsTab>(this), index](QString text) {
                                 if (!self || index >= self->_working.size()) return;
                                 self->_working[index] = CategoryItem{text};
                                 self->rebuild();
                             });
            });
        rename->setObjectName(QStringLiteral("category-rename-") + name);
        auto* remove = new TarvexButton(QStringLiteral("Remove"), TarvexButtonVariant::ghost, [this, index] {
            _working.removeAt(index);
            rebuild();
        });
        remove->setObjectName(QStringLiteral("category-remove-") + name);
        layout->addWidget(access);
        layout->addWidget(rename);
        layout->addWidget(remove);
    }

    QString chipText(const QString& tier, const QStringList& gate) const {
        if (gate.isEmpty()) return tierChipText(tier);
        if (gate.size() != 1) return QString::number(gate.size()) + QStringLiteral(" labels");
        for (const auto& l : _labels->state().valueOr(LabelList{}))
            if (QString::fromStdString(l.labelId) == gate.first()) return QString::fromStdString(l.name);
        return QStringLiteral("1 label");
    }

    void addChannelControls(QHBoxLayout* layout, const QString& id) {
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        const ChannelMap map = channels();
        const auto found = map.find(id);
        ChannelInfo info;
        info.channelId = id;
        info.name = id;
        if (found != map.end()) info = found->second;
        const bool text = info.type == ChannelType::text;
        QLabel* name = adminText((text ? QStringLiteral("# ") : QStringLiteral("🔊 ")) + info.name, 13,
                                 theme.textPrimary, 400, false);
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout->addWidget(name, 1);

        // A compact chip: restricted settings in the warning colour, switched-on modes in the
        // accent colour, the rest in the secondary text colour.
        enum class Look { plain, restricted, on };
        auto chip = [&](const QString& objectName, const QString& label, Look look, const QString& tip,
                        std::function<void(QWidget*)> press) {
            const QColor fg = look == Look::restricted ? theme.warning
                              : look == Look::on       ? theme.accent
                                                       : theme.textSecondary;
            const QColor fill =
                look == Look::restricted ? withAlpha(theme.warning, 0.15) : withAlpha(theme.border, 0.3);
            QLabel* text = adminText(label, 10, fg, 500, false);
            text->setMaximumWidth(90);
            auto holder = std::make_shared<QPointer<QWidget>>();
            TarvexPressable::Options options;
            options.onTap = [holder, press] {
                if (*holder) press(*holder);
            };
            options.cornerRadius = 6;
            options.restColor = fill;
            options.padding = QMargins(8, 3, 8, 3);
            options.semanticLabel = tip;
            auto* b = new TarvexPressable(text, options);
            *holder = b;
            b->setObjectName(objectName);
            b->setToolTip(tip);
            layout->addWidget(b);
            return static_cast<QWidget*>(b);
        };
        chip(QStringLiteral("visibility-") + id,
             QStringLiteral("👁 ") + chipText(info.visibility, info.visibilityLabels),
             restrictedTier(info.visibility, info.visibilityLabels) ? Look::restricted : Look::plain,
             QStringLiteral("Who can see this channel"),
             [this, info](QWidget* b) { tierMenu(b, info, true); });
        chip(QStringLiteral("posting-") + id,
             QStringLiteral("✎ ") + chipText(info.posting, info.postingLabels),
             restrictedTier(info.posting, info.postingLabels) ? Look::restricted : Look::plain,
             QStringLiteral("Who can post"), [this, info](QWidget* b) { tierMenu(b, info, false); });
        if (text) {
            chip(QStringLiteral("slowmode-") + id,
                 QStringLiteral("⏱ ") + slowModeDurationLabel(info.slowModeSecs),
                 info.slowModeSecs > 0 ? Look::restricted : Look::plain,
                 QStringLiteral("Minimum delay between each member's messages"),
                 [this, info](QWidget* b) { slowModeMenu(b, info); });
            auto* media =
                chip(QStringLiteral("mediaonly-") + id,
                     info.mediaOnly ? QStringLiteral("🖼 on") : QStringLiteral("🖼"),
                     info.mediaOnly ? Look::on : Look::plain,
                     info.mediaOnly
                         ? QStringLiteral("Media-only is on: only images, GIFs and videos can be posted")
                         : QStringLiteral("Restrict this channel to images, GIFs and videos only"),
                     [this, info](QWidget*) {
                         ChannelInfo::Changes next, old;
                         next.mediaOnly = !info.mediaOnly;
                         old.mediaOnly = info.mediaOnly;
                         commit(info.channelId, next, old,
                                api::setChannelMediaOnly(s(_serverId), s(info.channelId), !info.mediaOnly));
                     });
            media->setAccessibleName(
                info.mediaOnly ? QStringLiteral("Allow all message types, currently media-only")
                               : QStringLiteral("Make channel media-only, currently allows all messages"));
            auto* pub = chip(
                QStringLiteral("public-") + id, info.isPublic ? QStringLiteral("🌐 on") : QStringLiteral("🌐"),
                info.isPublic ? Look::on : Look::plain,
                info.isPublic
                    ? QStringLiteral("Public: anyone can read this channel without joining the server")
                    : QStringLiteral("Publish this channel so anyone can read it without joining"),
                [this, info](QWidget*) {
                    ChannelInfo::Changes next, old;
                    next.isPublic = !info.isPublic;
                    old.isPublic = info.isPublic;
                    commit(info.channelId, next, old,
                           api::setChannelPublic(s(_serverId), s(info.channelId), !info.isPublic));
                });
            pub->setAccessibleName(info.isPublic ? QStringLiteral("Make channel private, currently public")
                                                 : QStringLiteral("Make channel public, currently private"));
        }
        if (!info.isPublic) {
            auto* grants = chip(
                QStringLiteral("grants-") + id, QStringLiteral("⏳"), Look::plain,
                QStringLiteral("Give a member time-limited access to this channel"), [this, info](QWidget*) {
                    showChannelGrantsDialog(this, _state, info.channelId, info.name, _serverId);
                });
            grants->setAccessibleName(QStringLiteral("Manage temporary access for channel"));
        }
        auto* rename = new TarvexButton(QStringLiteral("Rename"), TarvexButtonVariant::ghost, [this, info] {
            adminAskText(this, QStringLiteral("Rename channel"), QStringLiteral("Channel name"), info.name,
                         QStringLiteral("Rename"), std::nullopt,
                         [self = QPointer<ChannelsTab>(this), info](QString name) {
                             if (self && name != info.name)
                                 startDetached(self->renameChannel(info.channelId, name));
                         });
        });
        rename->setObjectName(QStringLiteral("rename-") + id);
        rename->setToolTip(QStringLiteral("Rename channel"));
        layout->addWidget(rename);
        auto* remove = new TarvexButton(QStringLiteral("Delete"), TarvexButtonVariant::ghost, [this, info] {
            adminConfirm(this, QStringLiteral("Delete channel"),
                         QStringLiteral("Are you sure you want to delete #") + info.name +
                             QStringLiteral("? This cannot be undone."),
                         QStringLiteral("Delete"), true, [self = QPointer<ChannelsTab>(this), info] {
                             if (self) startDetached(self->deleteChannel(info));
                         });
        });
        remove->setObjectName(QStringLiteral("delete-") + id);
        remove->setToolTip(QStringLiteral("Delete channel"));
        remove->setDestructive(true);
        layout->addWidget(remove);
    }

    // Shows `next` at once; the core's refusal puts `old` back.
    void commit(const QString& channelId, ChannelInfo::Changes next, ChannelInfo::Changes old,
                QCoro::Task<wire::Unit> call) {
        _state.channelListProvider().updateChannel(channelId,
                                                   [next](const ChannelInfo& c) { return c.copyWith(next); });
        startDetached(awaitCommit(channelId, old, std::move(call)));
    }

    QCoro::Task<void> awaitCommit(QString channelId, ChannelInfo::Changes old, QCoro::Task<wire::Unit> call) {
        QPointer<ChannelsTab> self(this);
        AppState* s = &_state;
        const QString serverId = _serverId;
        try {
            co_await call;
            s->serverChannelsProvider().invalidate(serverId);
        } catch (const std::exception& e) {
            logs::admin.warning() << "Channel change refused: " + QString::fromUtf8(e.what());
            s->serverChannelsProvider().invalidate(serverId);
            s->channelListProvider().updateChannel(channelId,
                                                   [old](const ChannelInfo& c) { return c.copyWith(old); });
            adminToast(self, QStringLiteral("Could not update channel"), TarvexToastType::error);
        }
    }

    void setTier(const ChannelInfo& info, bool visibility, const QString& tier) {
        const QStringList gate = visibility ? info.visibilityLabels : info.postingLabels;
        auto apply = [self = QPointer<ChannelsTab>(this), info, visibility, tier] {
            if (!self) return;
            ChannelInfo::Changes next, old;
            if (visibility) {
                next.visibility = tier;
                next.visibilityLabels = QStringList();
                old.visibility = info.visibility;
                old.visibilityLabels = info.visibilityLabels;
            } else {
                next.posting = tier;
                next.postingLabels = QStringList();
                old.posting = info.posting;
                old.postingLabels = info.postingLabels;
            }
            const std::string server = s(self->_serverId), channel = s(info.channelId);
            self->commit(info.channelId, next, old,
                         visibility ? api::setChannelVisibility(server, channel, s(tier))
                                    : api::setChannelPosting(server, channel, s(tier)));
        };
        if (gate.isEmpty()) {
            apply();
            return;
        }
        adminConfirm(this, QStringLiteral("Remove label requirement?"),
                     QStringLiteral("#") + info.name + QStringLiteral(" will use tier-based access (") +
                         tierConfirmName(tier) + QStringLiteral(") instead of its access labels."),
                     QStringLiteral("Remove"), false, apply);
    }

    void editGate(const ChannelInfo& info, bool visibility) {
        const QStringList current = visibility ? info.visibilityLabels : info.postingLabels;
        showAccessLabelPicker(
            this, _state, current, _serverId,
            visibility ? QStringLiteral("Custom visibility") : QStringLiteral("Custom posting"),
            [self = QPointer<ChannelsTab>(this), info, visibility,
             current](std::optional<QStringList> chosen) {
                if (!chosen || !self) return;
                ChannelInfo::Changes next, old;
                const QString tier = visibility ? info.visibility : info.posting;
                const QString nextTier = chosen->isEmpty() ? tier : QStringLiteral("admin");
                if (visibility) {
                    next.visibilityLabels = *chosen;
                    next.visibility = nextTier;
                    old.visibilityLabels = current;
                    old.visibility = tier;
                } else {
                    next.postingLabels = *chosen;
                    next.posting = nextTier;
                    old.postingLabels = current;
                    old.posting = tier;
                }
                std::vector<std::string> ids;
                for (const QString& id : *chosen) ids.push_back(s(id));
                const std::string server = s(self->_serverId), channel = s(info.channelId);
                wire::List<std::string> list(std::move(ids));
                self->commit(info.channelId, next, old,
                             visibility ? api::setChannelVisibilityLabels(server, channel, list)
                                        : api::setChannelPostingLabels(server, channel, list));
            });
    }

    void tierMenu(QWidget* anchor, const ChannelInfo& info, bool visibility) {
        const QString tier = visibility ? info.visibility : info.posting;
        const bool gated = !(visibility ? info.visibilityLabels : info.postingLabels).isEmpty();
        QPointer<ChannelsTab> self(this);
        auto entries = [self, info, visibility, tier, gated] {
            QList<TarvexMenuEntry> list;
            const std::pair<const char*, const char*> kTiers[] = {
                {"Everyone", "everyone"}, {"Mod+", "moderator"}, {"Admin+", "admin"}};
            for (const auto& [label, value] : kTiers) {
                TarvexMenuItem item;
                item.label = QString::fromLatin1(label);
                item.checked = !gated && tier == QLatin1String(value);
                const QString v = QString::fromLatin1(value);
                item.action = [self, info, visibility, v] {
                    if (self) self->setTier(info, visibility, v);
                };
                list << item;
            }
            TarvexMenuItem custom;
            custom.label = QStringLiteral("Custom…");
            custom.checked = gated;
            custom.action = [self, info, visibility] {
                if (self) self->editGate(info, visibility);
            };
            list << custom;
            return list;
        };
        showTarvexMenu(QPointF(overlayAnchorOf(anchor, QPoint(0, anchor->height()))), entries, this);
    }

    void slowModeMenu(QWidget* anchor, const ChannelInfo& info) {
        QPointer<ChannelsTab> self(this);
        auto entries = [self, info] {
            QList<TarvexMenuEntry> list;
            for (int secs : kSlowModeChoices) {
                TarvexMenuItem item;
                item.label = slowModeDurationLabel(secs);
                item.checked = secs == info.slowModeSecs;
                item.action = [self, info, secs] {
                    if (!self) return;
                    ChannelInfo::Changes next, old;
                    next.slowModeSecs = secs;
                    old.slowModeSecs = info.slowModeSecs;
                    self->commit(
                        info.channelId, next, old,
                        api::setChannelSlowMode(s(self->_serverId), s(info.channelId), std::uint32_t(secs)));
                };
                list << item;
            }
            return list;
        };
        showTarvexMenu(QPointF(overlayAnchorOf(anchor, QPoint(0, anchor->height()))), entries, this);
    }

    // "New channel": a text or voice channel, chosen by two chips over the name.
    void addChannel() {
        auto voice = std::make_shared<bool>(false);
        auto chips = [voice] {
            auto* row = new QWidget();
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            auto text = std::make_shared<QPointer<LabelTypeChip>>();
            auto spoken = std::make_shared<QPointer<LabelTypeChip>>();
            auto choose = [voice, text, spoken](bool isVoice) {
                *voice = isVoice;
                if (*text) (*text)->setSelected(!isVoice);
                if (*spoken) (*spoken)->setSelected(isVoice);
            };
            *text = new LabelTypeChip(KitIcon::textLines, QStringLiteral("Text"), true,
                                      [choose] { choose(false); });
            *spoken = new LabelTypeChip(KitIcon::microphone, QStringLiteral("Voice"), false,
                                        [choose] { choose(true); });
            (*text)->setObjectName(QStringLiteral("channel-type-text"));
            (*spoken)->setObjectName(QStringLiteral("channel-type-voice"));
            layout->addWidget(*text);
            layout->addWidget(*spoken);
            layout->addStretch(1);
            return row;
        };
        adminAskText(
            this, QStringLiteral("New channel"), QStringLiteral("Channel name"), QString(),
            QStringLiteral("Create"), 32,
            [self = QPointer<ChannelsTab>(this), voice](QString name) {
                if (!self) return;
                startDetached(self->createChannel(name, *voice));
            },
            chips);
    }

    QCoro::Task<void> createChannel(QString name, bool voice) {
        QPointer<ChannelsTab> self(this);
        try {
            auto creating = api::createChannel(s(_serverId), s(name), std::nullopt,
                                               std::string(voice ? "voice" : "text"));
            co_await creating;
        } catch (const std::exception& e) {
            adminToast(self, QStringLiteral("Could not create channel: ") + QString::fromUtf8(e.what()),
                       TarvexToastType::error);
        }
    }

    QCoro::Task<void> renameChannel(QString channelId, QString name) {
        QPointer<ChannelsTab> self(this);
        try {
            auto renaming = api::renameChannel(s(_serverId), s(channelId), s(name));
            co_await renaming;
        } catch (const std::exception&) {
            adminToast(self, QStringLiteral("Could not rename channel"), TarvexToastType::error);
        }
    }

    QCoro::Task<void> deleteChannel(ChannelInfo info) {
        QPointer<ChannelsTab> self(this);
        _working.removeIf([&](const LayoutItem& item) {
            const auto* c = std::get_if<ChannelItem>(&item);
            return c && c->channelId == info.channelId;
        });
        rebuild();
        try {
            auto removing = api::removeChannel(s(_serverId), s(info.channelId));
            co_await removing;
        } catch (const std::exception&) {
            if (!self) co_return;
            _loaded = false;
            rebuild();
            startDetached(loadLayout());
            adminToast(self, QStringLiteral("Could not delete channel"), TarvexToastType::error);
            co_return;
        }
        adminToast(self, QStringLiteral("Channel #") + info.name + QStringLiteral(" deleted"),
                   TarvexToastType::info);
    }

    AppState& _state;
    QString _serverId;
    QHBoxLayout* _bar = nullptr;
    QVBoxLayout* _column = nullptr;
    std::shared_ptr<FutureNotifier<LabelList>> _labels;
    std::shared_ptr<FutureNotifier<ChannelMap>> _serverChannels;
    QList<LayoutItem> _working;
    QList<LayoutItem> _saved;
    bool _loaded = false;
};

}  // namespace

QWidget* makeChannelsTab(AppState& state, const QString& serverId) {
    return new ChannelsTab(state, serverId);
}

}  // namespace tarvex
