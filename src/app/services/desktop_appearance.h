#pragma once
// The desktop's light or dark preference, read from the desktop portal's settings
// (org.freedesktop.portal.Settings, namespace "org.freedesktop.appearance", key "color-scheme":
// 0 no preference, 1 dark, 2 light) and followed while it changes (SettingChanged). A session
// without the portal states no preference, said once in the log.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <functional>
#include <optional>

namespace tarvex {

enum class DesktopScheme { noPreference, dark, light };

class DesktopAppearance : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* kService = "org.freedesktop.portal.Desktop";
    static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* kInterface = "org.freedesktop.portal.Settings";

    explicit DesktopAppearance(QDBusConnection connection = QDBusConnection::sessionBus(),
                               QObject* parent = nullptr);

    // Reads the preference now and follows its changes from then on; each value (also the
    // first) reaches `onScheme`.
    void start(std::function<void(DesktopScheme)> onScheme);
    DesktopScheme scheme() const { return _scheme; }

    // What a color-scheme value means; anything but 1 or 2 is no preference.
    static DesktopScheme schemeOf(const QVariant& value);

  private slots:
    // The signal's arguments: namespace, key, value.
    void onSettingChanged(const QDBusMessage& message);

  private:
    void take(DesktopScheme scheme);

    QDBusConnection _connection;
    std::function<void(DesktopScheme)> _onScheme;
    DesktopScheme _scheme = DesktopScheme::noPreference;
};

}  // namespace tarvex
