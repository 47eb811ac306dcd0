#pragma once
// Profile media named by content hash: animated avatars and banners (`ProfileAnimNotifier`) and
// uploaded avatar frames (`AvatarFrameNotifier`). A view asks with `ensure`; the bytes come from
// the core's asset store, or, when it lacks them, from the peer whose profile names them, and are
// read again when they arrive or when that peer's profile changes. Many views asking for one hash
// make one store read. Nothing is persisted here: the core's store keeps the media.

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>

#include "app/providers/base/state_holder.h"

namespace tarvex {

// Exactly 64 lower-case hex digits.
bool isProfileMediaHash(const QString& text);
inline bool isProfileAnimHash(const QString& text) {
    return isProfileMediaHash(text);
}
inline bool isFrameHash(const QString& text) {
    return isProfileMediaHash(text);
}

using ProfileMediaMap = std::map<QString, QByteArray>;

class ProfileMediaNotifier : public StateNotifier<ProfileMediaMap> {
    Q_OBJECT
  public:
    // `kind` is what peers are asked for ("profile", "frame"); `what` names it in log lines.
    ProfileMediaNotifier(QString kind, QString what, QObject* parent = nullptr);

    // Starts a load unless the bytes are here, a load runs, or a peer was asked already.
    void ensure(const QString& hash, const std::optional<QString>& peerHint);
    // Reads again what was awaited from that peer.
    void onProfileUpdated(const QString& peerId);
    // Reads again those of the arrived hashes that were awaited.
    void onAssetsReceived(const QStringList& hashes);

    std::optional<QByteArray> bytesOf(const QString& hash) const;
    bool isAwaited(const QString& hash) const { return _awaitingPeer.count(hash) != 0; }

  protected:
    void publish(const QString& hash, QByteArray bytes);
    std::map<QString, QString> _awaitingPeer;

  private:
    void schedule(const QString& hash, std::optional<QString> peerHint);
    QCoro::Task<void> load(QString hash, std::optional<QString> peerHint);

    QString _kind;
    QString _what;
    QSet<QString> _inFlight;
};

class ProfileAnimNotifier : public ProfileMediaNotifier {
    Q_OBJECT
  public:
    explicit ProfileAnimNotifier(QObject* parent = nullptr);
};

class AvatarFrameNotifier : public ProfileMediaNotifier {
    Q_OBJECT
  public:
    explicit AvatarFrameNotifier(QObject* parent = nullptr);
    // Shows a frame the user has just uploaded without a store read.
    void seed(const QString& hash, QByteArray bytes);
};

}  // namespace tarvex
