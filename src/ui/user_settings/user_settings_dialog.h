#pragma once
// The settings window: a rail of categories with a search field that filters it by keywords, and
// the chosen category's section beside it. One window at a time; asking again while it is open
// closes it (or leaves it open when the caller does not toggle).

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "settings_category.h"

namespace tarvex {

class AppState;
class ProfileEditor;
class ScreenRegistry;
class SettingsText;
class ShellNavigator;
class TarvexDialogRoute;
class TarvexTextField;

struct SettingsWindowOptions {
    bool openSystemTab = false;
    bool openUpdatesTab = false;
    bool toggle = true;
    // A category named by the route that opened the window; the options above win over it.
    std::optional<SettingsCategory> category;
};

class UserSettingsWindow : public QWidget {
    Q_OBJECT
  public:
    UserSettingsWindow(AppState& state, ShellNavigator* navigator, QString ownPeerId,
                       SettingsCategory initial, QWidget* parent = nullptr);
    ~UserSettingsWindow() override;

    SettingsCategory activeCategory() const { return _active; }
    SettingsCategory shownCategory() const;
    std::vector<SettingsCategory> railCategories() const;
    void setQuery(const QString& text);
    void selectCategory(SettingsCategory category);
    QWidget* content() const { return _content; }
    TarvexTextField* searchField() const { return _search; }
    ProfileEditor& profileEditor() { return *_profile; }
    AppState& state() { return _state; }
    ShellNavigator* navigator() const { return _navigator; }
    const QString& ownPeerId() const { return _ownPeerId; }

  signals:
    void closeRequested();

  private:
    void rebuildRail();
    void showContent();

    AppState& _state;
    ShellNavigator* _navigator;
    QString _ownPeerId;
    SettingsCategory _active;
    QString _query;
    std::unique_ptr<ProfileEditor> _profile;
    TarvexTextField* _search;
    QWidget* _rail;
    SettingsText* _noMatch;
    QWidget* _contentHost;
    QWidget* _content = nullptr;
    std::optional<SettingsCategory> _contentCategory;
};

// Opens the window over `context`'s window, or closes it when it is open and `toggle` is set.
// Does nothing without an identity.
void showUserSettingsDialog(QWidget* context, AppState& state, ShellNavigator* navigator,
                            SettingsWindowOptions options = {});
// True while a settings window is open.
bool userSettingsDialogOpen();
// The open window, if any (for the window's own tests and the app's key handling).
UserSettingsWindow* openUserSettingsWindow();

// The settings route opens the window; its target may name a category.
void registerSettingsScreens(ScreenRegistry& registry);

}  // namespace tarvex
