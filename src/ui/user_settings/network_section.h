#pragma once
// The saved relays and the switch between them. The relay in use changes only by applying the
// selection, which saves it and restarts the application; additions and removals save at once.

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace tarvex {

class AppState;
class TarvexPressable;

QString defaultRelayDomain();

// Whether a typed relay may be added to the saved ones: empty after trimming, already saved
// (exact text), holding the list's separator, or fine.
enum class RelayAddCheck { empty, duplicate, separator, ok };
RelayAddCheck relayAddCheck(const QString& text, const QStringList& saved);
// The stored comma-joined list, trimmed, without repeats, the built-in relay first when absent.
QStringList savedRelaysFrom(const std::optional<std::string>& stored);

class RelaySwitcher : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* kRelayKey = "relay_domain";
    static constexpr const char* kRelayListKey = "relay_domain_list";
    // Replace the restart after applying and the close after applying and closing (tests).
    static std::function<void()> restartHook;
    static std::function<void()> closeHook;

    explicit RelaySwitcher(AppState& state, QObject* parent = nullptr);

    const QStringList& relays() const { return _relays; }
    const QString& selected() const { return _selected; }
    // The relay in use when the window opened.
    const QString& initial() const { return _initial; }

    void select(const QString& relay);
    // Trimmed; refused (false) when empty, already saved, or holding the list's separator.
    QCoro::Task<bool> add(QString text);
    // The built-in relay is never removed; removing the selected one selects it.
    QCoro::Task<void> remove(QString relay);
    // Saves the selection as the relay in use, then restarts the application.
    QCoro::Task<void> apply();
    // Saves the selection as the relay in use (a failed save stops here), tells the core to shut
    // down (a failure is passed over), waits 200 ms and closes the application, which does not
    // start again by itself: the phone layout's way.
    QCoro::Task<void> applyAndClose();

  signals:
    void changed();

  private:
    QCoro::Task<void> load();
    // False when the switcher went while saving.
    QCoro::Task<bool> saveSelection();

    AppState& _state;
    QString _initial;
    QString _selected;
    QStringList _relays;
};

// The control that removes a saved relay ("removeRelay:" and the relay).
TarvexPressable* relayRemoveControl(RelaySwitcher* relays, const QString& relay, int padding);

// Offline delivery's switch with the retention it keeps messages for (shown while it is on).
QWidget* offlineDeliveryControls(AppState& state);

// The call privacy switches, also shown by the security section.
QWidget* alwaysRelayCallsToggle(AppState& state);
QWidget* peerForwardingToggle(AppState& state);

}  // namespace tarvex
