#include "peer_avatar.h"

#include <QPointer>

#include "core/providers/app_state.h"
#include "core/providers/detached_task.h"
#include "ui/components/tarvex_avatar.h"

namespace tarvex {

TarvexAvatar* boundPeerAvatar(AppState& state, const QString& peerId, double size, QWidget* parent) {
    const QString name = state.peerDirectory().displayNameFor(peerId);
    TarvexAvatar::Options options;
    options.peerId = peerId;
    options.size = size;
    options.name = name;
    options.semanticLabel = name;
    AppState* s = &state;
    options.requestAvatar = [s](const QString& id) {
        startDetached(s->avatarProvider().loadAvatar(id.toStdString()), "[TARVEX] Avatar read failed: ");
    };
    auto* avatar = new TarvexAvatar(options, parent);
    const std::string key = peerId.toStdString();
    QPointer<TarvexAvatar> ref(avatar);
    state.avatarProvider().observe(avatar, [ref, key](const AvatarMap& avatars) {
        if (!ref) return;
        const auto it = avatars.find(key);
        if (it == avatars.end()) return;
        ref->setAvatarBytes(QByteArray(reinterpret_cast<const char*>(it->second.data()),
                                       static_cast<qsizetype>(it->second.size())));
    });
    state.profileProvider().observe(avatar, [ref, key](const ProfileMap& profiles) {
        if (!ref) return;
        const auto it = profiles.find(key);
        if (it != profiles.end()) ref->setProfileFrameId(QString::fromStdString(it->second.avatarFrame));
    });
    return avatar;
}

}  // namespace tarvex
