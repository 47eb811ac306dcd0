#pragma once
// One capturable screen or window as the engine lists it. The objects are shared: the capturer's
// table and every list it handed out hold the same ones, so name and thumbnail changes show there.

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace tarvex::media {

enum class DesktopSourceType { Screen, Window };

class DesktopCapturerSourceNative {
  public:
    DesktopCapturerSourceNative(QString id, QString name, DesktopSourceType type, qint64 pid,
                                std::optional<QByteArray> thumbnail);

    // Reads {"id", "name", "type" ("window", else a screen), "pid", "thumbnailSize", "thumbnail"}.
    static std::shared_ptr<DesktopCapturerSourceNative> fromMap(const QVariantMap& map);

    const QString& id() const { return _id; }
    const QString& name() const { return _name; }
    DesktopSourceType type() const { return _type; }
    // The window owner's process id, 0 when the engine sent none.
    qint64 pid() const { return _pid; }
    const std::optional<QByteArray>& thumbnail() const { return _thumbnail; }

    void setName(QString name) { _name = std::move(name); }
    void setThumbnail(std::optional<QByteArray> thumbnail) { _thumbnail = std::move(thumbnail); }

  private:
    QString _id;
    QString _name;
    DesktopSourceType _type;
    qint64 _pid;
    std::optional<QByteArray> _thumbnail;
};

using DesktopCapturerSourcePtr = std::shared_ptr<DesktopCapturerSourceNative>;

}  // namespace tarvex::media
