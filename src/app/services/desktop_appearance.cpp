/*
 * Reads the desktop's colour preference over D-Bus without blocking, then follows its changes.
 * `start` subscribes to the change signal and sends a read, with a second method as fallback.
 * Replies and signals both pass through `schemeOf` into `take`, which stores the result and
 * informs the handler. Until the first answer arrives, the stored scheme is no preference.
 */
#include "desktop_appearance.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "tarvex/log_area.h"

namespace tarvex {

namespace {

constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// Older portals answer Read with the value wrapped once more.
QVariant unwrapped(QVariant value) {
    // A loop, so a value with no wrapper, one or several ends up as the plain value.
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

}  // namespace

DesktopAppearance::DesktopAppearance(QDBusConnection connection, QObject* parent)
    : QObject(parent), _connection(std::move(connection)) {}

DesktopScheme DesktopAppearance::schemeOf(const QVariant& value) {
    bool ok = false;
    const uint number = unwrapped(value).toUInt(&ok);
    // A value that does not convert to a number counts as no preference, as does an unknown number
    // such as 7.
    if (!ok) return DesktopScheme::noPreference;
    return number == 1   ? DesktopScheme::dark
           : number == 2 ? DesktopScheme::light
                         : DesktopScheme::noPreference;
}

void DesktopAppearance::start(std::function<void(DesktopScheme)> onScheme) {
    _onScheme = std::move(onScheme);
    if (!_connection.isConnected()) return;
    // Subscribed before the first read, so a change made while the read is under way is not
    // missed.
    _connection.connect(kService, kPath, kInterface, "SettingChanged", this,
                        SLOT(onSettingChanged(QDBusMessage)));
    // ReadOne is the portal's present call; Read, which every version has, is the way back.
    const auto read = [this](const char* method, std::function<void()> onError) {
        auto message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
        message << QString::fromLatin1(kNamespace) << QString::fromLatin1(kKey);
        // The watcher is a child of this object, so replies still outstanding at its destruction
        // are dropped with it.
        auto* watcher = new QDBusPendingCallWatcher(_connection.asyncCall(message), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, onError = std::move(onError)](QDBusPendingCallWatcher* call) {
                    call->deleteLater();
                    const QDBusPendingReply<QDBusVariant> reply = *call;
                    if (reply.isError()) {
                        if (onError) onError();
                        return;
                    }
                    take(schemeOf(reply.value().variant()));
                });
    };
    // `read` is captured by copy because the local variable is gone by the time an error reply
    // arrives.
    read("ReadOne", [this, read] {
        read("Read", [this] {
            logs::app.info() << QStringLiteral(
                "no desktop portal settings: the desktop's light or dark preference is not followed");
            take(DesktopScheme::noPreference);
        });
    });
}

void DesktopAppearance::onSettingChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    // The signal also reports other settings, so the namespace and key are compared before the
    // value is used.
    if (arguments.size() != 3 || arguments[0].toString() != QLatin1String(kNamespace) ||
        arguments[1].toString() != QLatin1String(kKey))
        return;
    take(schemeOf(arguments[2]));
}

void DesktopAppearance::take(DesktopScheme scheme) {
    // Stored before the handler runs, so a handler that asks `scheme()` gets the new value. Equal
    // values are passed on too.
    _scheme = scheme;
    if (_onScheme) _onScheme(scheme);
}

}  // namespace tarvex

#include "moc_desktop_appearance.cpp"
