#pragma once
// The screens and windows that can be shared, read from the X11 server: one source per X screen
// ("screen:<n>") and one per top-level window ("window:<xid>", with its title and owner's process
// id): those of the window manager's _NET_CLIENT_LIST, or, without one, the root window's children
// that are shown and named. Thumbnails are PNG images of the source, scaled to fit the size asked
// for. Without an X display the list is empty; desktop portals are not offered (this build has no
// PipeWire source).

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <mutex>
#include <optional>
#include <vector>

namespace tarvex::media {

struct DesktopSource {
    QString id;
    QString name;
    QString type;  // "screen" or "window"
    qint64 pid = 0;
    unsigned long xid = 0;
    int screen = 0;
    QByteArray thumbnail;  // PNG, empty when none could be taken

    // The source map the application reads.
    QVariantMap toMap(QSize thumbnailSize) const;
};

class DesktopSources {
  public:
    // Reads the X11 server now; `types` holds "screen" and/or "window".
    static std::vector<DesktopSource> list(const QStringList& types, QSize thumbnailSize);

    // Lists afresh and returns the events ("desktopSourceAdded", ...Removed, ...NameChanged,
    // ...ThumbnailChanged) that tell a listener of the previous listing what changed.
    QVariantList refresh(const QStringList& types, QSize thumbnailSize);

    // Replaces the known listing (after "getDesktopSources").
    void remember(std::vector<DesktopSource> sources);

    std::optional<DesktopSource> find(const QString& id) const;

    static bool isPortalId(const QString& id) { return id.startsWith(QLatin1String("wayland-portal:")); }

  private:
    mutable std::mutex _mutex;
    std::vector<DesktopSource> _known;
};

}  // namespace tarvex::media
