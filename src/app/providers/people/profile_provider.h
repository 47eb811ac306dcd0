#pragma once
// The profiles of every known peer, the names screens show for them, and the publication of the
// user's own profile. The map is replaced whole on every change; entries are never removed.

#include <functional>
#include <map>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/providers/base/state_holder.h"
#include "tarvex/wire/records.h"

namespace tarvex {

using UserProfile = wire::UserProfile;
using ProfileMap = std::map<std::string, UserProfile>;
using NicknameMap = std::map<std::string, std::string>;

// The private nicknames the user gave peers. The nickname holder assigns its whole map after
// every load and change; display names read it.
void setLocalNicknames(NicknameMap nicknames);
const NicknameMap& localNicknames();

// Nickname, else profile name, else the peer id (its first 8 characters and "..." when longer).
std::string displayNameForPeer(const UserProfile* profile, const std::string& peerId);
std::string displayNameFor(const ProfileMap& profiles, const std::string& peerId);
// Inside a server the member's server nickname comes first.
std::string serverDisplayNameFor(const ProfileMap& profiles, const std::string& peerId,
                                 const std::string& serverNickname);
std::string serverDisplayNameForPeer(const UserProfile* profile, const std::string& peerId,
                                     const std::string& serverNickname);

// Optional parts of a profile update; an absent part is sent as absent.
struct ProfileUpdateExtras {
    std::optional<wire::Bytes> avatarBytes;
    std::optional<wire::Bytes> bannerBytes;
    std::optional<std::string> avatarFrame;
    std::optional<std::string> avatarAnim;
    std::optional<std::string> bannerAnim;
    std::optional<std::string> showcaseBoard;
    std::optional<wire::List<wire::ShowcaseAsset>> showcaseAssets;
};

class ProfileNotifier : public StateNotifier<ProfileMap> {
  public:
    using StateNotifier<ProfileMap>::StateNotifier;

    const UserProfile* find(const std::string& peerId) const;

    // Failures are logged and keep the map as it was.
    QCoro::Task<void> loadAll();
    // The first load has ended (with or without profiles): until then a missing name is not yet
    // known, rather than missing.
    bool loaded() const { return _loaded; }
    QCoro::Task<void> reloadProfile(std::string peerId);
    // Failures are logged and passed on. No event brings the own profile back: once published it
    // is read again into the map, and `ownMediaChanged` drops its pictures, so every screen shows
    // the new profile at once.
    QCoro::Task<void> updateMyProfile(std::string displayName, std::string status, std::string about,
                                      std::string twitchUsername, ProfileUpdateExtras extras = {});
    // Republishes the cached own profile with a new showcase board. Without a cached profile it
    // fails rather than sending empty texts that would wipe the published name and status.
    QCoro::Task<void> updateShowcaseBoard(std::string peerId, std::string board,
                                          wire::List<wire::ShowcaseAsset> assets);

    // Set by the state container: the user's own peer id (empty while no identity is loaded) and
    // what follows a change of the own profile's pictures.
    std::function<std::string()> ownPeerId = [] { return std::string(); };
    std::function<void(const std::string& peerId)> ownMediaChanged = [](const std::string&) {};

  private:
    bool _loaded = false;
};

}  // namespace tarvex
