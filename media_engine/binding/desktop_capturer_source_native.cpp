/*
 * Turns an engine map into a shared source object, checking field types on the way, so a malformed
 * map throws before an object exists.
 */
#include "binding/desktop_capturer_source_native.h"

#include "binding/engine_error.h"

namespace tarvex::media {

namespace ev = engine_value;

DesktopCapturerSourceNative::DesktopCapturerSourceNative(QString id, QString name, DesktopSourceType type,
                                                         qint64 pid, std::optional<QByteArray> thumbnail)
    : _id(std::move(id)), _name(std::move(name)), _type(type), _pid(pid), _thumbnail(std::move(thumbnail)) {}

DesktopCapturerSourcePtr DesktopCapturerSourceNative::fromMap(const QVariantMap& m) {
    // The size is read for its check alone: a map without "thumbnailSize", or without integer
    // width and height in it, throws MalformedEngineValue.
    const QVariantMap size = ev::map(m, QStringLiteral("thumbnailSize"));
    ev::integer(size, QStringLiteral("width"));
    ev::integer(size, QStringLiteral("height"));
    // An absent or null thumbnail stays nullopt, an empty byte array counts as a present one, and
    // another type throws.
    std::optional<QByteArray> thumbnail;
    if (m.contains(QStringLiteral("thumbnail")) && !ev::isNull(m.value(QStringLiteral("thumbnail"))))
        thumbnail = ev::bytes(m, QStringLiteral("thumbnail"));
    const QString type = ev::text(m, QStringLiteral("type"));
    return std::make_shared<DesktopCapturerSourceNative>(
        ev::text(m, QStringLiteral("id")), ev::text(m, QStringLiteral("name")),
        type == QLatin1String("window") ? DesktopSourceType::Window : DesktopSourceType::Screen,
        ev::optInteger(m, QStringLiteral("pid")).value_or(0), std::move(thumbnail));
}

}  // namespace tarvex::media
