#pragma once
// The phone layout's Settings tab: the profile card, one tile per settings page, and the live
// cards under them (the service notice, the user's own figures, the relay's load with the day's
// relay budget, and the relay's online count). A tile pushes its page in the settings frame on the
// phone shell's page stack. The relay figures are watched only while this tab is the one shown,
// so the tab, kept alive by the shell, asks the relay nothing in the background.

#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace tarvex {

class AppState;
class MobileNavigator;
class PhoneElidedLabel;
struct RelayStats;
class ShellNavigator;
class TarvexPressable;

class MobileSettingsTab : public QWidget {
    Q_OBJECT
  public:
    MobileSettingsTab(AppState& state, ShellNavigator* navigator, QWidget* parent = nullptr);
    ~MobileSettingsTab() override;

    TarvexPressable* profileCard() const { return _profileCard; }
    // The tile of a page ("appearance", "network", ...), null for an unknown key.
    TarvexPressable* tile(const QString& key) const;
    // The value shown in a row of the statistics card ("Friends", "Devices", ...).
    QLabel* statValue(const QString& label) const;
    QWidget* relayCard() const { return _relayCard; }
    QLabel* onlineCount() const { return _online; }
    // Whether the relay figures are watched (only while the Settings tab is shown).
    bool watchesRelay() const { return _watching; }

    // Pushes the page of `key` in the settings frame over the phone shell.
    void openPage(const QString& key);

  private:
    void refreshProfile();
    void refreshStats();
    void refreshRelay();
    void countDmMessages();
    void followTab(int index);

    AppState& _state;
    ShellNavigator* _navigator;
    TarvexPressable* _profileCard;
    QWidget* _avatarSlot;
    QString _avatarFor;
    PhoneElidedLabel* _name;
    QWidget* _statsCard;
    QVBoxLayout* _stats;
    QWidget* _relayCard;
    QVBoxLayout* _relay;
    QLabel* _online;
    std::optional<quint32> _dmMessages;
    int _dmCountGeneration = 0;
    bool _watching = false;
};

// Pushes the page of `key` in the settings frame on `pages` (Back pops it), named
// `mobileSettingsRouteName(key)`: "mobile-settings-" and the key.
void pushMobileSettingsPage(MobileNavigator& pages, AppState& state, ShellNavigator* navigator,
                            const QString& key);
QString mobileSettingsRouteName(const QString& key);

// The relay's RAM and Bandwidth meters, added to `column`.
void addRelayMeters(QVBoxLayout* column, const RelayStats& stats);
// The relay's figures while the Settings tab is the shown one (the tab watches the relay only
// then), zero figures otherwise.
RelayStats phoneRelayFigures(AppState& state);

}  // namespace tarvex
