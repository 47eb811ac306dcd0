#pragma once
// Keeps the display on while a call page shows video: the first holder asks the session's screen
// saver to hold off (org.freedesktop.ScreenSaver Inhibit over D-Bus), the last one to let go lifts
// it again. A bus without a screen saver, or a refusal, changes nothing: failures are ignored.

#include <QObject>
#include <QSet>
#include <functional>
#include <optional>

namespace tarvex {

class ScreenWakeLock : public QObject {
    Q_OBJECT
  public:
    static ScreenWakeLock& instance();

    // `holder` wants the screen kept awake, or no longer does; each holder counts once.
    void hold(const void* holder, bool wanted);
    bool held() const { return !_holders.isEmpty(); }
    bool heldBy(const void* holder) const { return _holders.contains(holder); }

    // Where the wish goes: the session bus unless a test replaces it.
    std::function<void(bool keepAwake)> request;

  private:
    ScreenWakeLock();
    void sendOverBus(bool keepAwake);

    QSet<const void*> _holders;
    std::optional<uint> _cookie;
    bool _wanted = false;
    bool _pending = false;
};

}  // namespace tarvex
