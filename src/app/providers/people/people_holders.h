#pragma once
// The holders about people that the state container owns as one child object: the device-to-
// identity map, the device labels and this installation's device id, and the profile media
// named by hash. `wirePeopleHolders` makes them with the
// container and installs the map as the directory's `identityOf`.

#include <qcoro/qcorotask.h>

#include <QObject>

#include "app/providers/people/device_link_notifier.h"
#include "app/providers/people/profile_media_notifier.h"

namespace tarvex {

class AppState;

class PeopleHolders : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    DeviceLinkNotifier deviceLinks;
    DeviceLabelNotifier deviceLabels;
    LocalDevicePeerIdNotifier localDevice;
    ProfileAnimNotifier profileAnim;
    AvatarFrameNotifier avatarFrames;
};

// Called once by the container's constructor.
void wirePeopleHolders(AppState& app);
// The device links and then the device labels read again from the core.
QCoro::Task<void> refreshDevices(AppState& app);
PeopleHolders& peopleHolders(AppState& app);
// The conversation with someone no longer a friend closes wherever it shows: the selected peer
// is cleared when it is that person (any of their devices), and a split view whose right pane
// shows that person's conversation ends.
void closeConversationWith(AppState& app, const QString& peerId);

inline DeviceLinkNotifier& deviceLinkProvider(AppState& app) {
    return peopleHolders(app).deviceLinks;
}
inline DeviceLabelNotifier& deviceLabelProvider(AppState& app) {
    return peopleHolders(app).deviceLabels;
}
inline LocalDevicePeerIdNotifier& localDevicePeerIdProvider(AppState& app) {
    return peopleHolders(app).localDevice;
}
inline ProfileAnimNotifier& profileAnimProvider(AppState& app) {
    return peopleHolders(app).profileAnim;
}
inline AvatarFrameNotifier& avatarFrameProvider(AppState& app) {
    return peopleHolders(app).avatarFrames;
}

}  // namespace tarvex
