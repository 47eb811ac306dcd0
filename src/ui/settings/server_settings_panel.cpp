/*
 * Builds the server settings frame and keeps it in step with three watched values: the server
 * list, the user's permission mask and the user's role. Changes in them and tab selections lead to
 * rebuild(), which works out the tabs, the title and a key for the view that should be showing.
 * The view is replaced only when that key changes or the view is gone, so unrelated updates leave
 * an open tab and its unsaved input alone. Until both mask and role have a value there are no tabs
 * and no view.
 */
#include "server_settings_panel.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "admin_parts.h"
#include "admin_tabs.h"
#include "app/providers/app_state.h"
#include "app/reduce_motion_controller.h"
#include "theme/tarvex_theme.h"
#include "ui/components/edge_scroll_row.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/routes/screen_registry.h"

namespace tarvex {

namespace {

// One tab of the row: its label, accent (or danger) while selected.
class TabButton : public QWidget {
  public:
    // The button does not change its selection later; rebuild() makes new buttons instead. The
    // weight is set here because sizeHint() measures the label in this font, and a bold label is
    // wider.
    TabButton(const SettingsTab& tab, bool selected, std::function<void()> onTap)
        : _tab(tab), _selected(selected), _onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("tab-") + tab.key);
        setAccessibleName(tab.label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        QFont f = font();
        f.setPointSizeF(12);
        f.setWeight(selected ? QFont::DemiBold : QFont::Normal);
        setFont(f);
    }
    bool isSelected() const { return _selected; }
    // The text width plus 12 pixels on either side; a label 50 wide gives a button of 74 by 36.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(_tab.label) + 24, 36}; }
    // Never squeezed: a row narrower than its tabs scrolls sideways.
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The danger colour applies to a selected tab only; an unselected danger tab looks like
        // the others.
        const QColor colour = !_selected ? theme.textSecondary : _tab.isDanger ? theme.danger : theme.accent;
        p.setPen(colour);
        p.drawText(rect(), Qt::AlignCenter, _tab.label);
        if (_selected) p.fillRect(QRect(8, height() - 2, width() - 16, 2), colour);
    }
    // Acts on release inside the button, so dragging off it before letting go cancels the tap.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
            _onTap();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) && _onTap) {
            _onTap();
            return;
        }
        // Other keys go to the base class, so that they can still reach the parent widgets.
        QWidget::keyPressEvent(event);
    }

  private:
    SettingsTab _tab;
    bool _selected;
    std::function<void()> _onTap;
};

}  // namespace

// Overview is in the list for any mask, so position 0 is a valid fallback once the tabs exist.
// Positions depend on the mask: with mask 0 Labels is at 1, while with mask 6 (manageChannels and
// manageRoles) Channels and Roles come first and Labels is at 3.
std::vector<SettingsTab> visibleSettingsTabs(std::uint32_t mask) {
    std::vector<SettingsTab> tabs{{QStringLiteral("Overview"), QStringLiteral("overview")}};
    if (mask & perm::manageChannels) tabs.push_back({QStringLiteral("Channels"), QStringLiteral("channels")});
    if (mask & perm::manageRoles) tabs.push_back({QStringLiteral("Roles"), QStringLiteral("roles")});
    tabs.push_back({QStringLiteral("Labels"), QStringLiteral("labels")});
    tabs.push_back({QStringLiteral("Emotes"), QStringLiteral("emotes")});
    tabs.push_back({QStringLiteral("Members"), QStringLiteral("members")});
    tabs.push_back({QStringLiteral("Notifications"), QStringLiteral("notifications")});
    tabs.push_back({QStringLiteral("Danger"), QStringLiteral("danger"), true});
    return tabs;
}

ServerSettingsPanel::ServerSettingsPanel(AppState& state, const QString& serverId, const QString& name,
                                         std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), _state(state), _serverId(serverId), _name(name), _onClose(std::move(onClose)) {
    setObjectName(QStringLiteral("server-settings-panel"));
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget();
    header->setMinimumHeight(48);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 6, 10, 6);
    _title = adminText(QString(), 16, theme.textPrimary, 600, false);
    _title->setObjectName(QStringLiteral("server-settings-title"));
    // The label's own width is ignored in the layout, so a long server name cannot force the panel
    // wider or push Close out.
    _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    headerRow->addWidget(_title, 1);
    // The first way that applies is used: the caller's callback, then the dialog that holds the
    // panel, then the shared flag that says server settings are open.
    auto* close = new TarvexButton(QStringLiteral("Close"), TarvexButtonVariant::ghost, [this] {
        if (_onClose)
            _onClose();
        else if (auto* route = TarvexDialogRoute::of(this))
            route->close(QVariant());
        else
            _state.serverSettingsOpenProvider().set(false);
    });
    close->setObjectName(QStringLiteral("server-settings-close"));
    close->setAccessibleName(QStringLiteral("Close"));
    headerRow->addWidget(close);
    column->addWidget(header);

    auto* row = new EdgeScrollRow(QStringLiteral("settings tabs"));
    row->setMinimumHeight(40);
    _tabRow = row;
    column->addWidget(row);
    _body = new QVBoxLayout();
    _body->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_body, 1);

    // These must be set before the first rebuild(), which reads both without a null check. Holding
    // them as members also keeps the watched values alive as long as the panel.
    _mask = _state.myPermissionsProvider().watch(serverId);
    _role = _state.myRoleProvider().watch(serverId);
    connect(&_state.serverListProvider(), &StateHolder::changed, this, [this] { rebuild(); });
    connect(_mask.get(), &StateHolder::changed, this, [this] { rebuild(); });
    connect(_role.get(), &StateHolder::changed, this, [this] { rebuild(); });
    rebuild();
}

ServerSettingsPanel::~ServerSettingsPanel() = default;

QStringList ServerSettingsPanel::tabLabels() const {
    QStringList labels;
    for (const auto& tab : _tabs) labels << tab.label;
    return labels;
}

// While permissions load there are no tabs, so any position is ignored. Choosing the tab already
// shown leaves its view in place, as the key stays the same.
void ServerSettingsPanel::selectTab(int position) {
    if (position < 0 || position >= int(_tabs.size())) return;
    _selected = position;
    rebuild();
}

void ServerSettingsPanel::rebuild() {
    const ServerInfo* current = _state.serverListProvider().state().find(_serverId);
    // If the server is no longer in the list, the last known name stays in the title.
    if (current) _name = current->name;
    _title->setText(QStringLiteral("Server Settings: ") + _name);

    const auto& mask = _mask->state();
    const auto& role = _role->state();
    const bool ready = mask.value.has_value() && role.value.has_value();
    std::vector<SettingsTab> tabs;
    if (ready) {
        tabs = visibleSettingsTabs(*mask.value);
        // Tested only when ready: during loading the tab list is empty, and a reset then would
        // lose the user's selection. A mask with fewer tabs can leave the position past the end,
        // which goes back to Overview.
        if (_selected >= int(tabs.size())) _selected = 0;
    }
    const bool canManage = ready && (*mask.value & perm::manageServer);
    // The suffix makes a change of the manageServer bit count as a different view, for example
    // "overview" becoming "overview:m", because buildTab() passes that right on when it makes the
    // view.
    const QString key =
        ready ? tabs[_selected].key + (canManage ? QStringLiteral(":m") : QString()) : QString();
    // Compared before the move below, which replaces the old list.
    const bool sameTabs = tabs == _tabs;
    _tabs = std::move(tabs);

    auto* row = static_cast<EdgeScrollRow*>(_tabRow);
    if (!sameTabs || row->layout()->count() == 0 || key != _shownKey) {
        while (QLayoutItem* item = row->layout()->takeAt(0)) {
            if (QWidget* stale = item->widget()) {
                // A tap on one of these buttons may be what led here, so the button must live
                // until its handler returns; deleteLater() allows that and hide() takes it off the
                // screen at once. The layout item is a separate object that takeAt() hands over,
                // so it is deleted here.
                stale->hide();
                stale->deleteLater();
            }
            delete item;
        }
        for (int i = 0; i < int(_tabs.size()); ++i)
            row->layout()->addWidget(new TabButton(_tabs[i], i == _selected, [this, i] { selectTab(i); }));
        row->layout()->addStretch(1);
    }
    row->setVisible(ready);

    // With an unchanged key there is nothing to do if the view still exists or none is due.
    // `_content` is a QPointer, so a view deleted elsewhere reads as null and is built again.
    if (key == _shownKey && (_content || !ready)) return;
    _shownKey = key;
    if (_content) {
        _content->hide();
        _content->deleteLater();
    }
    _content = nullptr;
    if (!ready) return;
    _content = buildTab(_tabs[_selected]);
    _body->addWidget(_content, 1);
    fadeIn(_content);
}

// The new tab's view fades in over 250 ms (at once while motion is reduced); the effect goes
// when the fade ends, so the view draws without it afterwards.
void ServerSettingsPanel::fadeIn(QWidget* view) {
    // The view owns both the effect and the animation, so a view replaced in the middle of its
    // fade takes them with it.
    const int ms = ReduceMotionController::duration(kFadeMs);
    if (ms <= 0) return;
    auto* effect = new QGraphicsOpacityEffect(view);
    effect->setOpacity(0);
    view->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", view);
    fade->setDuration(ms);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    connect(fade, &QPropertyAnimation::finished, view, [view] { view->setGraphicsEffect(nullptr); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// Reads the mask without testing it, so it may be called only once the mask has a value, as
// rebuild() ensures. A key that matches no case gives the danger view.
QWidget* ServerSettingsPanel::buildTab(const SettingsTab& tab) {
    const bool canManage = *_mask->state().value & perm::manageServer;
    QWidget* view = nullptr;
    if (tab.key == QLatin1String("overview"))
        view = makeOverviewTab(_state, _serverId, canManage);
    else if (tab.key == QLatin1String("channels"))
        view = makeChannelsTab(_state, _serverId);
    else if (tab.key == QLatin1String("roles"))
        view = makeRolesTab(_state, _serverId);
    else if (tab.key == QLatin1String("labels"))
        view = makeLabelsTab(_state, _serverId);
    else if (tab.key == QLatin1String("emotes"))
        view = makeEmotesTab(_state, _serverId);
    else if (tab.key == QLatin1String("members"))
        view = makeMembersTab(_state, _serverId);
    else if (tab.key == QLatin1String("notifications"))
        view = makeNotificationsTab(_state, _serverId);
    else
        view = makeDangerZoneTab(_state, _serverId);
    view->setObjectName(QStringLiteral("admin-tab-") + tab.key);
    return view;
}

void registerServerAdminScreens(ScreenRegistry& registry) {
    registry.add(RouteKind::serverSettings, [](const ScreenRoute& route, ScreenContext& context) -> QWidget* {
        // A route without a server has no screen. The name falls back to the id when the server
        // list does not hold the server.
        if (!route.conversation.serverId) return nullptr;
        const QString serverId = *route.conversation.serverId;
        const ServerInfo* info = context.state.serverListProvider().state().find(serverId);
        auto* panel = new ServerSettingsPanel(context.state, serverId, info ? info->name : serverId);
        if (!route.target.isEmpty()) {
            const QStringList labels = panel->tabLabels();
            // The target is compared with the visible labels, ignoring case: "roles" selects
            // Roles. A target without a match leaves the selection as it is.
            for (int i = 0; i < labels.size(); ++i)
                if (labels[i].compare(route.target, Qt::CaseInsensitive) == 0) panel->selectTab(i);
        }
        return panel;
    });
}

}  // namespace tarvex

#include "moc_server_settings_panel.cpp"
