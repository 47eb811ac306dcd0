/*
 * Tests fill the public maps, and the read overrides pick their answer from them at the moment of
 * the call, then hand it to answer(), which counts, waits, fails or returns. Since the value is
 * taken before the wait, changing a map during a delay does not alter a read already under way.
 * The update and request calls also record their arguments, so a test can check what was sent.
 */
#pragma once
// A core that serves profiles, avatars, banners and server pictures from maps, counts the reads,
// and can fail or answer after a short wait, so overlapping loads overlap.

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotimer.h>

#include "fake_core_api.h"

namespace tarvex::testing {

// Each call builds a new buffer without a terminating zero, so two results for the same text have
// equal items but are separate buffers.
inline wire::Bytes bytesOf(const std::string& text) {
    return wire::Bytes(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// The other texts are derived from the name, so a mixed-up field shows: "Me" gives the status
// "status of Me" and the Twitch name "tw_Me".
inline wire::UserProfile profileOf(const std::string& peerId, const std::string& name) {
    wire::UserProfile p;
    p.peerId = peerId;
    p.displayName = name;
    p.status = "status of " + name;
    p.about = "about " + name;
    p.twitchUsername = "tw_" + name;
    return p;
}

class MediaCoreFake : public FakeCoreApi {
  public:
    std::vector<wire::UserProfile> profiles;
    std::map<std::string, std::optional<wire::Bytes>> avatars, banners, serverAvatars;
    // An entry whose bytes are nullopt stands for a picture known by its hash but not held by the
    // core.
    std::map<std::string, wire::ServerAvatarAnimData> serverAnims;
    std::map<std::string, wire::ServerBannerData> serverBanners;
    std::map<std::string, int> reads;  // "<operation>:<id>" -> count
    // Holds the operation names given to answer(), such as "avatar"; a name in here fails that
    // operation for every id.
    std::set<std::string> failing;     // operations that fail
    std::optional<wire::ops::UpdateProfile::Args> lastUpdate;
    std::vector<std::string> requested;  // "<kind>:<hash>:<server>"
    std::chrono::milliseconds delay{0};

    // Uses find() so that asking for a count adds no entry; one test checks that reads is empty.
    int readsOf(const std::string& op, const std::string& id) const {
        const auto it = reads.find(op + ":" + id);
        return it == reads.end() ? 0 : it->second;
    }

    // The parameters are taken by value because they must outlive the caller's temporaries while
    // the coroutine sleeps. The read is counted before the wait, so a test sees it as soon as the
    // call is made, and failing is checked after the wait. With a zero delay the coroutine does
    // not suspend.
    template <typename R>
    QCoro::Task<R> answer(std::string op, std::string id, R value) {
        ++reads[op + ":" + id];
        if (delay.count() > 0) co_await QCoro::sleepFor(delay);
        if (failing.count(op)) throw CoreError(op + " failed");
        co_return value;
    }

    // A missing key gives an empty value of the map's type, which for the avatar and banner maps
    // is nullopt.
    template <typename M>
    static auto lookup(const M& map, const std::string& key) {
        const auto it = map.find(key);
        return it == map.end() ? typename M::mapped_type{} : it->second;
    }

    ApiResult<wire::ops::GetAllProfilesLight> coreApiStorageGetAllProfilesLight(
        wire::ops::GetAllProfilesLight::Args) override {
        return answer("profiles", "", wire::List<wire::UserProfile>(profiles));
    }
    // The loop runs on after a match, so the last of several profiles with the same id is
    // answered, and nullopt if there is none.
    ApiResult<wire::ops::GetProfileLight> coreApiStorageGetProfileLight(
        wire::ops::GetProfileLight::Args a) override {
        std::optional<wire::UserProfile> found;
        for (const auto& p : profiles)
            if (p.peerId == a.peerId) found = p;
        return answer("profile", a.peerId, found);
    }
    ApiResult<wire::ops::GetAvatar> coreApiStorageGetAvatar(wire::ops::GetAvatar::Args a) override {
        return answer("avatar", a.peerId, lookup(avatars, a.peerId));
    }
    ApiResult<wire::ops::GetBanner> coreApiStorageGetBanner(wire::ops::GetBanner::Args a) override {
        return answer("banner", a.peerId, lookup(banners, a.peerId));
    }
    // The arguments are kept before the outcome is known, so lastUpdate is set even when the
    // update fails.
    ApiResult<wire::ops::UpdateProfile> coreApiNetworkUpdateProfile(
        wire::ops::UpdateProfile::Args a) override {
        lastUpdate = a;
        return answer("update", "", wire::Unit{});
    }
    ApiResult<wire::ops::GetServerAvatar> coreApiCrdtGetServerAvatar(
        wire::ops::GetServerAvatar::Args a) override {
        return answer("serverAvatar", a.serverId, lookup(serverAvatars, a.serverId));
    }
    // lookup() would turn a missing server into an entry with an empty hash. Searching here keeps
    // "no animation at all" (nullopt) apart from "hash known, bytes not held".
    ApiResult<wire::ops::GetServerAvatarAnim> coreApiCrdtGetServerAvatarAnim(
        wire::ops::GetServerAvatarAnim::Args a) override {
        std::optional<wire::ServerAvatarAnimData> found;
        if (const auto it = serverAnims.find(a.serverId); it != serverAnims.end()) found = it->second;
        return answer("serverAnim", a.serverId, found);
    }
    ApiResult<wire::ops::GetServerBanner> coreApiCrdtGetServerBanner(
        wire::ops::GetServerBanner::Args a) override {
        std::optional<wire::ServerBannerData> found;
        if (const auto it = serverBanners.find(a.serverId); it != serverBanners.end()) found = it->second;
        return answer("serverBanner", a.serverId, found);
    }
    // Records one line per hash, with an empty last part when no server is given.
    ApiResult<wire::ops::RequestAssets> coreApiEmotesRequestAssets(
        wire::ops::RequestAssets::Args a) override {
        for (const auto& h : a.hashes) requested.push_back(a.kind + ":" + h + ":" + a.serverId.value_or(""));
        return answer("request", "", wire::Unit{});
    }
};

}  // namespace tarvex::testing
