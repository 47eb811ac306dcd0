#pragma once
// The holders about people that the state container owns as one child object: the device-to-
// identity map and the profile media named by hash. `wirePeopleHolders` makes them with the
// container and installs the map as the directory's `identityOf`.

#include <QObject>

#include "core/providers/people/device_link_notifier.h"
#include "core/providers/people/profile_media_notifier.h"

namespace tarvex {

class AppState;

class PeopleHolders : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    DeviceLinkNotifier deviceLinks;
    ProfileAnimNotifier profileAnim;
    AvatarFrameNotifier avatarFrames;
};

// Called once by the container's constructor.
void wirePeopleHolders(AppState& app);
PeopleHolders& peopleHolders(AppState& app);

inline DeviceLinkNotifier& deviceLinkProvider(AppState& app) {
    return peopleHolders(app).deviceLinks;
}
inline ProfileAnimNotifier& profileAnimProvider(AppState& app) {
    return peopleHolders(app).profileAnim;
}
inline AvatarFrameNotifier& avatarFrameProvider(AppState& app) {
    return peopleHolders(app).avatarFrames;
}

}  // namespace tarvex
