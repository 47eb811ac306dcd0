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

QString defaultRelayDomain();
// The stored comma-joined list, trimmed, without repeats, the built-in relay first when absent.
QStringList savedRelaysFrom(const std::optional<std::string>& stored);

class RelaySwitcher : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* kRelayKey = "relay_domain";
    static constexpr const char* kRelayListKey = "relay_domain_list";
    // Replaces the restart after applying (tests).
    static std::function<void()> restartHook;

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
    QCoro::Task<void> apply();

  signals:
    void changed();

  private:
    QCoro::Task<void> load();

    AppState& _state;
    QString _initial;
    QString _selected;
    QStringList _relays;
};

// The call privacy switches, also shown by the security section.
QWidget* alwaysRelayCallsToggle(AppState& state);
QWidget* peerForwardingToggle(AppState& state);

}  // namespace tarvex
