#include "user_settings_dialog.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/providers/app_state.h"
#include "profile_editor.h"
#include "settings_controls.h"
#include "settings_sections.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/routes/screen_registry.h"

namespace tarvex {

namespace {

bool gOpen = false;
QPointer<TarvexDialogRoute>& openRoute() {
    static QPointer<TarvexDialogRoute> route;
    return route;
}
QPointer<UserSettingsWindow>& openWindow() {
    static QPointer<UserSettingsWindow> window;
    return window;
}

// One rail entry: the glyph in the accent and the label semi-bold while selected.
QWidget* railEntry(SettingsCategory category, bool selected, std::function<void()> onTap) {
    auto* content = new QWidget();
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new SettingsIcon(settingsCategoryIcon(category), 16,
                                    selected ? SettingsInk::accent : SettingsInk::secondary));
    row->addWidget(new SettingsText(settingsCategoryLabel(category), 13,
                                    selected ? SettingsInk::primary : SettingsInk::secondary,
                                    selected ? 600 : 400, false),
                   1);
    auto* entry = new TarvexPressable(content, {.onTap = std::move(onTap),
                                                .cornerRadius = 8,
                                                .padding = QMargins(10, 7, 10, 7),
                                                .semanticLabel = settingsCategoryLabel(category)});
    entry->setObjectName(QStringLiteral("settingsTab:") + settingsCategoryKey(category));
    entry->setProperty("selected", selected);
    return entry;
}

// The one-pixel line between the rail and the content.
class DividerLine : public QWidget {
  public:
    DividerLine() { setFixedWidth(1); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), TarvexTheme::of(this).border);
    }
};

}  // namespace

UserSettingsWindow::UserSettingsWindow(AppState& state, ShellNavigator* navigator, QString ownPeerId,
                                       SettingsCategory initial, QWidget* parent)
    : QWidget(parent),
      _state(state),
      _navigator(navigator),
      _ownPeerId(std::move(ownPeerId)),
      _active(initial),
      _profile(std::make_unique<ProfileEditor>(state, _ownPeerId)) {
    setObjectName(QStringLiteral("userSettingsWindow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* railBox = new QWidget();
    railBox->setObjectName(QStringLiteral("settingsRail"));
    railBox->setFixedWidth(200);
    auto* railColumn = new QVBoxLayout(railBox);
    railColumn->setContentsMargins(0, 0, 12, 0);
    railColumn->setSpacing(8);
    railColumn->addWidget(new SettingsText(QStringLiteral("Settings"), 18, SettingsInk::primary, 700, false));
    _search = new TarvexTextField({.placeholder = QStringLiteral("Search settings"),
                                   .onChanged = [this](const QString& text) { setQuery(text); },
                                   .dense = true,
                                   .prefixIcon = KitIcon::search});
    railColumn->addWidget(_search);
    _noMatch = settingsCaption(QStringLiteral("No matching settings"), 12);
    railColumn->addWidget(_noMatch);
    _rail = new QWidget();
    auto* entries = new QVBoxLayout(_rail);
    entries->setContentsMargins(0, 0, 0, 0);
    entries->setSpacing(2);
    railColumn->addWidget(_rail);
    railColumn->addStretch(1);
    row->addWidget(railBox);
    row->addWidget(new DividerLine());

    auto* right = new QWidget();
    auto* rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(16, 0, 0, 0);
    rightColumn->setSpacing(8);
    auto* close = new TarvexButton(QStringLiteral("Close"), TarvexButtonVariant::ghost,
                                   [this] { emit closeRequested(); });
    close->setIcon(KitIcon::close);
    close->setCompact(true);
    close->setObjectName(QStringLiteral("settingsClose"));
    rightColumn->addWidget(close, 0, Qt::AlignRight);
    _contentHost = new QWidget();
    auto* hostLayout = new QVBoxLayout(_contentHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    rightColumn->addWidget(_contentHost, 1);
    row->addWidget(right, 1);

    rebuildRail();
    showContent();
}

UserSettingsWindow::~UserSettingsWindow() = default;

std::vector<SettingsCategory> UserSettingsWindow::railCategories() const {
    return filteredSettingsCategories(_query);
}

SettingsCategory UserSettingsWindow::shownCategory() const {
    return shownSettingsCategory(_active, railCategories());
}

void UserSettingsWindow::setQuery(const QString& text) {
    const QString query = text.trimmed();
    if (query == _query) return;
    _query = query;
    rebuildRail();
    showContent();
}

void UserSettingsWindow::selectCategory(SettingsCategory category) {
    _active = category;
    rebuildRail();
    showContent();
}

void UserSettingsWindow::rebuildRail() {
    QLayout* entries = _rail->layout();
    while (QLayoutItem* item = entries->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    const std::vector<SettingsCategory> shown = railCategories();
    _noMatch->setVisible(shown.empty());
    const SettingsCategory selected = shownCategory();
    for (SettingsCategory category : shown) {
        entries->addWidget(railEntry(category, category == selected, [this, category] {
            // Deferred: the tapped entry is replaced by the rebuild.
            QMetaObject::invokeMethod(
                this, [this, category] { selectCategory(category); }, Qt::QueuedConnection);
        }));
    }
}

void UserSettingsWindow::showContent() {
    const SettingsCategory category = shownCategory();
    if (_contentCategory == category && _content) return;
    if (_content) {
        _content->hide();
        _content->deleteLater();
    }
    switch (category) {
        case SettingsCategory::profile:
            _content = buildProfileSection({_state, _navigator, _ownPeerId, *_profile});
            break;
        case SettingsCategory::appearance:
            _content = buildAppearanceSection(_state);
            break;
        case SettingsCategory::accessibility:
            _content = buildAccessibilitySection(_state);
            break;
        case SettingsCategory::network:
            _content = buildNetworkSection(_state);
            break;
        case SettingsCategory::storage:
            _content = buildStorageSection(_state, _navigator);
            break;
        case SettingsCategory::audio:
            _content = buildAudioVideoSection(_state);
            break;
        case SettingsCategory::shortcuts:
            _content = buildShortcutsSection(_state);
            break;
        case SettingsCategory::security:
            _content = buildSecuritySection(_state);
            break;
        case SettingsCategory::devices:
            _content = buildDevicesSection(_state, _navigator);
            break;
        case SettingsCategory::backup:
            _content = buildBackupSection(_state);
            break;
        case SettingsCategory::updates:
            _content = buildUpdatesSection(_state);
            break;
        case SettingsCategory::about:
            _content = buildAboutSection(_state);
            break;
    }
    _contentCategory = category;
    _content->setObjectName(QStringLiteral("settingsSection:") + settingsCategoryKey(category));
    _contentHost->layout()->addWidget(_content);
}

bool userSettingsDialogOpen() {
    return gOpen && openRoute() && !openRoute()->isClosing();
}

UserSettingsWindow* openUserSettingsWindow() {
    return openWindow();
}

void showUserSettingsDialog(QWidget* context, AppState& state, ShellNavigator* navigator,
                            SettingsWindowOptions options) {
    if (userSettingsDialogOpen()) {
        if (!options.toggle) return;
        // The topmost dialog goes: the settings window, unless one was opened above it.
        TarvexDialogRoute* top = openRoute();
        if (top && top->parentWidget()) {
            for (QObject* child : top->parentWidget()->children()) {
                auto* route = qobject_cast<TarvexDialogRoute*>(child);
                if (route && !route->isClosing()) top = route;
            }
        }
        if (top) top->close(QVariant());
        return;
    }
    const QString ownId = state.identityProvider().state().ownId();
    if (ownId.isEmpty()) return;
    SettingsCategory initial = options.category.value_or(SettingsCategory::profile);
    if (options.openUpdatesTab) {
        initial = SettingsCategory::updates;
    } else if (options.openSystemTab) {
        initial = SettingsCategory::appearance;
    }
    gOpen = true;
    QWidget* window = context ? context->window() : nullptr;
    const QSize logical = settingsWindowSize(window ? window->size() / KitScale::factor() : QSize(1280, 800));
    AppState* s = &state;
    TarvexDialogRoute* route = showTarvexDialog(
        [=](TarvexDialogRoute* r) {
            QPointer<TarvexDialogRoute> guard(r);
            auto* body = new UserSettingsWindow(*s, navigator, ownId, initial);
            QObject::connect(body, &UserSettingsWindow::closeRequested, body, [guard] {
                if (guard) guard->close(QVariant());
            });
            openWindow() = body;
            auto* dialog = new TarvexDialog(QString(), body);
            dialog->setObjectName(QStringLiteral("route:settings"));
            dialog->setCardSize(logical);
            return dialog;
        },
        context, [](std::optional<QVariant>) { gOpen = false; });
    openRoute() = route;
    if (!route) gOpen = false;
}

void registerSettingsScreens(ScreenRegistry& registry) {
    registry.addOpener(RouteKind::settings,
                       [](const ScreenRoute& route, ScreenContext& context, QWidget* over) {
                           SettingsWindowOptions options;
                           options.category = settingsCategoryFromKey(route.target);
                           showUserSettingsDialog(over, context.state, &context.navigator, options);
                       });
}

}  // namespace tarvex

#include "moc_user_settings_dialog.cpp"
