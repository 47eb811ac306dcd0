// The emote and sticker operations. The outside catalogues are web/emote_import.h (emotes) and
// web/gif_catalogue.h (GIFs and catalogue stickers); images missing here are fetched from peers
// by asset_fetch.h.

#include <algorithm>

#include "debug_log.h"
#include "dispatcher.h"
#include "events/event_hub.h"
#include "media_library/image_store.h"
#include "media_library/media_library.h"
#include "media_library/profile_media.h"
#include "media_library/server_access.h"
#include "media_library/showcase_assets.h"
#include "media_library/sticker_pack.h"
#include "servers/server_assets.h"
#include "servers/server_service.h"
#include "services/services.h"
#include "web/emote_import.h"
#include "web/gif_catalogue.h"

namespace tarvex::corelib {

namespace ops = wire::ops;

namespace {

// Takes the vector by value and moves it on, so a temporary passes through without a copy of its
// elements; a caller with a named vector hands it over with std::move, as the server set handlers
// do.
template <typename T>
wire::List<T> listOf(std::vector<T> items) {
    return wire::List<T>(std::move(items));
}

// Returns a vector of its own. As a temporary argument it lives until the end of the calling
// expression, long enough for the span that processAndStore takes.
std::vector<std::uint8_t> bytesOf(const wire::Bytes& bytes) {
    return bytes.items();
}

// One item of a local set: written as its own operation, so one the fold refuses (a name taken
// meanwhile, a full set) does not hold back the others.
void moveItem(const std::string& serverId, const std::string& hash, const char* kind, const std::string& body,
              const std::string& what) {
    // Any std::exception, from the image check or from the write, ends here as a log line. The
    // caller is not told, so it goes on with the next item and still reports the set as finished.
    try {
        // The author must hold the image, or no member could ever fetch it.
        MediaLibrary::checkStoredImage(hash);
        ServerService::instance().write(serverId, kind, body);
    } catch (const std::exception& e) {
        logs::media.write("" + what + " of server " + serverId + " not moved: " + e.what());
    }
}

}  // namespace

// Hands MediaLibrary a callback that decides the fate of each server's local set. False keeps the
// set in the file for a later run, true drops it. The tests run from "state not known here"
// through "server gone or left" to "no permission", and only a set that passes them all is written
// item by item.
void moveLocalServerSetsIntoLogs() {
    auto& servers = ServerService::instance();
    const std::string me = servers.ownPeerId();
    MediaLibrary::moveLocalServerSets([&](const std::string& serverId, const auto& emotes,
                                          const auto& stickers) {
        const auto state = servers.log()->state(serverId);
        if (!state) return false;  // not in this log (yet): kept
        // Nothing is left to move to, so the set is dropped. This comes before the permission
        // test, which would otherwise keep such a set for a right that has no more use.
        if (state->deleted || !state->isMember(me)) return true;
        // Without the Manage Emotes bit no write is tried; the set waits in the file in case the
        // right is granted before a later run.
        if ((state->permissionsOf(me) & permission::kManageEmotes) == 0) return false;
        for (const wire::ServerEmote& e : emotes) {
            // An emote counts as present only when both hash and name match. If the server holds
            // image h1 as "wave", a local h1 named "hello" is still written, while a local h1
            // named "wave" is skipped.
            const bool there = std::any_of(state->emotes.begin(), state->emotes.end(), [&](const auto& held) {
                return held.hash == e.hash && held.name == e.name;
            });
            if (!there)
                moveItem(serverId, e.hash, "emoteAdd",
                         server_assets::emoteAddBody({e.name, e.hash, e.animated}), "emote " + e.name);
        }
        for (const wire::ServerSticker& s : stickers) {
            // Stickers are matched by hash alone: one with the same image but another name or
            // other keywords counts as present, and the server's entry stays as it is.
            const bool there = std::any_of(state->stickers.begin(), state->stickers.end(),
                                           [&](const auto& held) { return held.hash == s.hash; });
            if (!there)
                moveItem(serverId, s.hash, "stickerAdd",
                         server_assets::stickerAddBody(
                             {s.hash, s.name, s.keywords, s.animated, s.width, s.height}),
                         "a sticker");
        }
        // Also reached when single items failed in moveItem; those are in the log only and leave
        // the file with the rest of the set.
        return true;
    });
}

// Binds the media operations to their handlers, including the groups registered by other
// functions. The handlers are thin: they check, call the library or the server service, and
// convert the result to wire types. A failed check throws out of the handler, so the steps after
// it don't run.
void registerMediaLibraryOperations(Dispatcher& dispatcher) {
    registerEmoteImport(dispatcher);
    registerGifCatalogue(dispatcher);
    registerShowcaseOperations(dispatcher);
    // Images.
    dispatcher.serve<ops::ProcessAndStoreEmote>([](const ops::ProcessAndStoreEmote::Args& a) {
        // Emotes are bounded by a side of 128, stickers below by 320. The emote reply carries no
        // width or height, while the sticker reply does, since a sticker entry records its size.
        const auto image = MediaLibrary::processAndStore(bytesOf(a.image), MediaLimits::kEmoteSide);
        return wire::ProcessedEmote{image.hash, image.animated};
    });
    dispatcher.serve<ops::ProcessAndStoreSticker>([](const ops::ProcessAndStoreSticker::Args& a) {
        const auto image = MediaLibrary::processAndStore(bytesOf(a.image), MediaLimits::kStickerSide);
        return wire::ProcessedSticker{image.hash, image.animated, image.width, image.height};
    });
    // This core curates no catalogue emotes: the picker then asks the catalogue itself.
    dispatcher.serve<ops::FfzCurated>(
        [](const ops::FfzCurated::Args&) { return wire::List<wire::FfzEmote>{}; });
    dispatcher.serve<ops::GetEmoteBytes>([](const ops::GetEmoteBytes::Args& a) -> std::optional<wire::Bytes> {
        // An unknown hash gives an empty optional as the reply, not a failure. The bytes are moved
        // out, which is fine because the optional is local to this call.
        auto bytes = ImageStore::get(a.hash);
        if (!bytes) return std::nullopt;
        return wire::Bytes(std::move(*bytes));
    });
    // Name "wave" with hash "ab12" gives "[e:wave:ab12]". The text is built from the arguments
    // alone, without looking the emote up.
    dispatcher.serve<ops::EmoteToken>(
        [](const ops::EmoteToken::Args& a) { return "[e:" + a.name + ":" + a.hash + "]"; });
    dispatcher.serve<ops::StickerLimits>([](const ops::StickerLimits::Args&) {
        // The reply has no field names, so the order is the contract with the reader: 50, 200,
        // 320, 10240 (KiB), 32. A new limit belongs at the end; one put in between would shift the
        // meaning of those after it.
        return listOf(std::vector<std::uint32_t>{MediaLimits::kServerStickers, MediaLimits::kPackStickers,
                                                 MediaLimits::kStickerSide, MediaLimits::kMaxImageKiB,
                                                 MediaLimits::kLabelLength});
    });

    // Personal emotes.
    dispatcher.serve<ops::ListPersonalEmotes>(
        [](const ops::ListPersonalEmotes::Args&) { return listOf(MediaLibrary::personalEmotes()); });
    dispatcher.serve<ops::AddPersonalEmote>([](const ops::AddPersonalEmote::Args& a) {
        // The braces fill the record by position. Name and hash are both strings, so swapping them
        // would still compile; keep this order in step with the wire type.
        MediaLibrary::addPersonalEmote({a.name, a.hash, a.animated, a.source});
        return wire::Unit{};
    });
    dispatcher.serve<ops::RemovePersonalEmote>([](const ops::RemovePersonalEmote::Args& a) {
        MediaLibrary::removePersonalEmote(a.name);
        return wire::Unit{};
    });

    // Personal stickers and packs.
    dispatcher.serve<ops::ListPersonalStickers>(
        [](const ops::ListPersonalStickers::Args&) { return listOf(MediaLibrary::personalStickers()); });
    dispatcher.serve<ops::AddPersonalSticker>([](const ops::AddPersonalSticker::Args& a) {
        // Filled by position too: pack, hash and label are all strings and width and height are
        // both numbers, so the compiler can't catch a mix-up among them.
        MediaLibrary::addPersonalSticker({a.pack, a.hash, a.label, a.animated, a.width, a.height, a.source});
        return wire::Unit{};
    });
    dispatcher.serve<ops::RemovePersonalSticker>([](const ops::RemovePersonalSticker::Args& a) {
        MediaLibrary::removePersonalSticker(a.pack, a.hash);
        return wire::Unit{};
    });
    dispatcher.serve<ops::RenamePersonalStickerPack>([](const ops::RenamePersonalStickerPack::Args& a) {
        MediaLibrary::renamePack(a.oldName, a.newName);
        return wire::Unit{};
    });
    dispatcher.serve<ops::RemovePersonalStickerPack>([](const ops::RemovePersonalStickerPack::Args& a) {
        MediaLibrary::removePack(a.pack);
        return wire::Unit{};
    });
    dispatcher.serve<ops::ExportPersonalStickerPack>([](const ops::ExportPersonalStickerPack::Args& a) {
        return exportStickerPack(a.pack, a.outputPath);
    });
    dispatcher.serve<ops::PreviewStickerPack>(
        [](const ops::PreviewStickerPack::Args& a) { return previewStickerPack(a.path); });
    dispatcher.serve<ops::ImportStickerPack>([](const ops::ImportStickerPack::Args& a) {
        // Refused before the path is used, so a call with a second value imports nothing.
        if (!a.secondText.empty()) throw CoreFailure("the second value of a pack import must be empty");
        return importStickerPack(a.path);
    });

    // Server sets: part of the server's replicated state, so every member's copy checks the
    // author's Manage Emotes bit for itself.
    dispatcher.serve<ops::GetServerEmotes>([](const ops::GetServerEmotes::Args& a) {
        // Reading needs membership only, hence false; the handlers that change a set pass true and
        // also need the right to manage it. Either way the check comes before the state is read or
        // written.
        requireServer(a.serverId, false);
        std::vector<wire::ServerEmote> out;
        for (const auto& e : ServerService::instance().memberState(a.serverId).emotes)
            out.push_back({e.name, e.hash, e.animated});
        return listOf(std::move(out));
    });
    dispatcher.serve<ops::AddServerEmote>([](const ops::AddServerEmote::Args& a) {
        requireServer(a.serverId, true);
        MediaLibrary::checkEmoteName(a.name);
        // The author must hold the image, or no member could ever fetch it.
        MediaLibrary::checkStoredImage(a.hash);
        // Uses the same kind and body builder as the move of local sets above, so a change to
        // either must be made in both places.
        ServerService::instance().write(a.serverId, "emoteAdd",
                                        server_assets::emoteAddBody({a.name, a.hash, a.animated}));
        return wire::Unit{};
    });
    dispatcher.serve<ops::RemoveServerEmote>([](const ops::RemoveServerEmote::Args& a) {
        requireServer(a.serverId, true);
        // Emotes are removed by name, stickers by hash, so a sticker's removal doesn't depend on
        // its label.
        ServerService::instance().write(a.serverId, "emoteRemove", server_assets::emoteRemoveBody(a.name));
        return wire::Unit{};
    });
    dispatcher.serve<ops::GetServerStickers>([](const ops::GetServerStickers::Args& a) {
        requireServer(a.serverId, false);
        std::vector<wire::ServerSticker> out;
        for (const auto& s : ServerService::instance().memberState(a.serverId).stickers)
            out.push_back({s.hash, s.name, s.keywords, s.animated, s.width, s.height});
        return listOf(std::move(out));
    });
    dispatcher.serve<ops::AddServerSticker>([](const ops::AddServerSticker::Args& a) {
        requireServer(a.serverId, true);
        MediaLibrary::checkStoredImage(a.hash);
        ServerService::instance().write(
            a.serverId, "stickerAdd",
            server_assets::stickerAddBody({a.hash, a.name, a.keywords, a.animated, a.width, a.height}));
        return wire::Unit{};
    });
    dispatcher.serve<ops::RemoveServerSticker>([](const ops::RemoveServerSticker::Args& a) {
        requireServer(a.serverId, true);
        ServerService::instance().write(a.serverId, "stickerRemove",
                                        server_assets::stickerRemoveBody(a.hash));
        return wire::Unit{};
    });

    registerProfileMediaOperations(dispatcher);
}

}  // namespace tarvex::corelib
