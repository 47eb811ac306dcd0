/*
 * Turns peer ids into names for the screens and keeps the profile map in step with the core. Names
 * are computed on each call from the nickname map, which is shared by the whole process, and from
 * the profile passed in, so nothing is cached. Loads build or patch a map and set it as the new
 * state. Publishing the own profile runs in a fixed order: send, read back, then report the media
 * change; the showcase update goes through that same path.
 */
#include "app/providers/people/profile_provider.h"

#include <QDebug>
#include <QPointer>
#include <stdexcept>

#include "bridge/api/network.h"
#include "bridge/api/storage.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// Created on first use and kept until the process ends. `localNicknames` hands out a reference to
// this one object, so a later `setLocalNicknames` changes what that reference shows.
NicknameMap& nicknameStore() {
    static NicknameMap nicknames;
    return nicknames;
}

void logFailure(const std::string& text, const std::exception& error) {
    logs::app.warning() << QString::fromStdString(text) + QString::fromUtf8(error.what());
}

}  // namespace

void setLocalNicknames(NicknameMap nicknames) {
    nicknameStore() = std::move(nicknames);
}
const NicknameMap& localNicknames() {
    return nicknameStore();
}

std::string displayNameForPeer(const UserProfile* profile, const std::string& peerId) {
    const NicknameMap& nicknames = nicknameStore();
    // An empty nickname counts as none and falls through to the profile name, which is treated the
    // same way.
    if (const auto it = nicknames.find(peerId); it != nicknames.end() && !it->second.empty())
        return it->second;
    if (profile && !profile->displayName.empty()) return profile->displayName;
    // Peer ids are ASCII, so characters are bytes here.
    if (peerId.size() <= 8) return peerId;
    // For example, "abcdefghijkl" becomes "abcdefgh...", while an id of exactly 8 characters has
    // already been returned whole.
    return peerId.substr(0, 8) + "...";
}

std::string displayNameFor(const ProfileMap& profiles, const std::string& peerId) {
    const auto it = profiles.find(peerId);
    return displayNameForPeer(it == profiles.end() ? nullptr : &it->second, peerId);
}

std::string serverDisplayNameFor(const ProfileMap& profiles, const std::string& peerId,
                                 const std::string& serverNickname) {
    return serverNickname.empty() ? displayNameFor(profiles, peerId) : serverNickname;
}

std::string serverDisplayNameForPeer(const UserProfile* profile, const std::string& peerId,
                                     const std::string& serverNickname) {
    return serverNickname.empty() ? displayNameForPeer(profile, peerId) : serverNickname;
}

// The pointer leads into the current map, and replacing the state can leave it dangling. Copy what
// you need before a `co_await`, as `updateShowcaseBoard` does.
const UserProfile* ProfileNotifier::find(const std::string& peerId) const {
    const auto it = state().find(peerId);
    return it == state().end() ? nullptr : &it->second;
}

QCoro::Task<void> ProfileNotifier::loadAll() {
    QPointer<ProfileNotifier> self(this);
    try {
        auto reading = api::getAllProfilesLight();
        const wire::List<UserProfile> profiles = co_await reading;
        if (!self) co_return;
        ProfileMap next;
        // If a peer is listed twice, the later record wins. The map starts empty, so nothing is
        // carried over from the previous state.
        for (const UserProfile& profile : profiles) next.insert_or_assign(profile.peerId, profile);
        // Set before the state, so listeners woken by the new map already see `loaded()` as true.
        self->_loaded = true;
        self->setState(std::move(next));
    } catch (const std::exception& e) {
        logFailure("Failed to load profiles: ", e);
        // A failed first load changes no map, so the signal is sent by hand to tell screens that
        // waiting is over. Later failures leave both the flag and the listeners alone.
        if (self && !self->_loaded) {
            self->_loaded = true;
            emit self->changed();
        }
    }
}

QCoro::Task<void> ProfileNotifier::reloadProfile(std::string peerId) {
    QPointer<ProfileNotifier> self(this);
    try {
        auto reading = api::getProfileLight(peerId);
        const std::optional<UserProfile> profile = co_await reading;
        // A profile the core does not have leaves the cached entry in place.
        if (!self || !profile) co_return;
        self->update([&](ProfileMap map) {
            map.insert_or_assign(peerId, *profile);
            return map;
        });
    } catch (const std::exception& e) {
        logFailure("Failed to reload profile for " + peerId + ": ", e);
    }
}

QCoro::Task<void> ProfileNotifier::updateMyProfile(std::string displayName, std::string status,
                                                   std::string about, std::string twitchUsername,
                                                   ProfileUpdateExtras extras) {
    wire::ops::UpdateProfile::Args args;
    args.displayName = std::move(displayName);
    args.status = std::move(status);
    args.about = std::move(about);
    args.avatar = std::move(extras.avatarBytes);
    args.banner = std::move(extras.bannerBytes);
    args.twitchUsername = std::move(twitchUsername);
    args.showcaseBoard = std::move(extras.showcaseBoard);
    args.showcaseAssets = std::move(extras.showcaseAssets);
    args.avatarFrame = std::move(extras.avatarFrame);
    args.avatarAnimation = std::move(extras.avatarAnim);
    args.bannerAnimation = std::move(extras.bannerAnim);
    QPointer<ProfileNotifier> self(this);
    try {
        auto publishing = api::updateProfile(std::move(args));
        co_await publishing;
    } catch (const std::exception& e) {
        logFailure("Failed to update profile: ", e);
        // Rethrown before the read back, so after a failed publication neither the map nor the
        // pictures are touched.
        throw;
    }
    if (!self) co_return;
    const std::string own = ownPeerId();
    // With no own id there is no entry to refresh; the publication itself has already succeeded.
    if (own.empty()) co_return;
    auto reading = reloadProfile(own);
    co_await reading;
    // Comes after the read back, so pictures are dropped when the map has had its chance to name
    // the new ones. `reloadProfile` swallows its errors, so this runs even if that read failed.
    if (self) self->ownMediaChanged(own);
}

QCoro::Task<void> ProfileNotifier::updateShowcaseBoard(std::string peerId, std::string board,
                                                       wire::List<wire::ShowcaseAsset> assets) {
    QPointer<ProfileNotifier> self(this);
    const UserProfile* cached = find(peerId);
    if (!cached) throw std::runtime_error("The own profile is not loaded yet");
    // A copy, because `updateMyProfile` replaces the map while this coroutine waits. All four
    // texts are sent again with the board, since that call takes them as plain values that cannot
    // be absent.
    const UserProfile mine = *cached;
    ProfileUpdateExtras extras;
    extras.showcaseBoard = board;
    extras.showcaseAssets = std::move(assets);
    auto publishing =
        updateMyProfile(mine.displayName, mine.status, mine.about, mine.twitchUsername, std::move(extras));
    co_await publishing;
    if (!self) co_return;
    // Puts the board into the cached entry even when the read back failed or was skipped. A peer
    // that has no entry by now gets none.
    self->update([&](ProfileMap map) {
        if (auto it = map.find(peerId); it != map.end()) it->second.showcaseBoard = board;
        return map;
    });
}

}  // namespace tarvex
