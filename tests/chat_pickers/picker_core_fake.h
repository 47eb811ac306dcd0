/*
 * Answers the core calls from public containers that a test fills beforehand and inspects
 * afterwards. Settings and personal emotes change with the calls, so a later load or list sees an
 * earlier save, add or remove; server emotes and the two catalogue lists change only when the test
 * changes them. Most replies are coroutines that wait for nothing, built by two small helpers, and
 * only the image processing can be made to fail.
 */
#pragma once
// A core for the pickers' tests: stored settings, server and personal emotes, emote tokens, the
// emote catalogue and the emote image processing, each recorded as it is called.

#include <map>
#include <string>
#include <vector>

#include "fake_core_api.h"

namespace tarvex::testing {

class PickerCoreFake : public FakeCoreApi {
  public:
    std::map<std::string, std::string> settings;
    // Keeps repeated writes in call order, while settings holds just the last value. Saving a key
    // as "1" and then "2" leaves two entries here and "2" there.
    std::vector<std::pair<std::string, std::string>> saved;
    std::vector<wire::ServerEmote> serverEmotes;
    std::vector<wire::PersonalEmote> personalEmotes;
    std::vector<wire::FfzEmote> ffzCuratedList, ffzGlobalList;
    std::vector<wire::ops::AddPersonalEmote::Args> added;
    std::vector<std::string> removed;
    std::vector<std::string> processed;
    // A non-empty text makes image processing throw a CoreError with it; empty means success.
    std::string processError;

    // Takes its argument by value so that the coroutine frame owns it and a caller's temporary
    // cannot dangle.
    template <typename T>
    static QCoro::Task<T> ready(T value) {
        co_return value;
    }
    static QCoro::Task<wire::Unit> done() { co_return wire::Unit{}; }

    ApiResult<wire::ops::LoadSetting> coreApiStorageLoadSetting(wire::ops::LoadSetting::Args a) override {
        const auto it = settings.find(a.key);
        return ready(it == settings.end() ? std::nullopt : std::optional<std::string>(it->second));
    }
    ApiResult<wire::ops::SaveSetting> coreApiStorageSaveSetting(wire::ops::SaveSetting::Args a) override {
        saved.emplace_back(a.key, a.value);
        settings[a.key] = a.value;
        return done();
    }
    ApiResult<wire::ops::GetServerEmotes> coreApiEmotesGetServerEmotes(
        wire::ops::GetServerEmotes::Args) override {
        return ready(wire::List<wire::ServerEmote>(serverEmotes));
    }
    ApiResult<wire::ops::ListPersonalEmotes> coreApiEmotesListPersonalEmotes(
        wire::ops::ListPersonalEmotes::Args) override {
        return ready(wire::List<wire::PersonalEmote>(personalEmotes));
    }
    ApiResult<wire::ops::EmoteToken> coreApiEmotesEmoteToken(wire::ops::EmoteToken::Args a) override {
        return "[e:" + a.name + ":" + a.hash + "]";
    }
    ApiResult<wire::ops::GetEmoteBytes> coreApiEmotesGetEmoteBytes(wire::ops::GetEmoteBytes::Args) override {
        return ready(std::optional<wire::Bytes>());
    }
    ApiResult<wire::ops::RequestEmotes> coreApiEmotesRequestEmotes(wire::ops::RequestEmotes::Args) override {
        return done();
    }
    ApiResult<wire::ops::AddPersonalEmote> coreApiEmotesAddPersonalEmote(
        wire::ops::AddPersonalEmote::Args a) override {
        // Recorded before the list changes. Names are not checked for duplicates, so adding one
        // twice lists it twice.
        added.push_back(a);
        personalEmotes.push_back(wire::PersonalEmote{a.name, a.hash, a.animated, a.source});
        return done();
    }
    ApiResult<wire::ops::RemovePersonalEmote> coreApiEmotesRemovePersonalEmote(
        wire::ops::RemovePersonalEmote::Args a) override {
        removed.push_back(a.name);
        // Erases all entries of that name; an unknown name changes nothing but is still recorded
        // in removed.
        std::erase_if(personalEmotes, [&](const wire::PersonalEmote& e) { return e.name == a.name; });
        return done();
    }
    ApiResult<wire::ops::ProcessAndStoreEmote> coreApiEmotesProcessAndStoreEmote(
        wire::ops::ProcessAndStoreEmote::Args a) override {
        processed.push_back(std::string(a.image.begin(), a.image.end()));
        // The error goes in as a parameter, which is copied into the coroutine frame. A capture
        // would live in the temporary lambda, which is gone once this statement ends. The image is
        // already recorded by then, even when the task throws.
        return [](std::string error) -> QCoro::Task<wire::ProcessedEmote> {
            if (!error.empty()) throw CoreError(error);
            co_return wire::ProcessedEmote{std::string(64, 'c'), false};
        }(processError);
    }
    ApiResult<wire::ops::FfzCurated> coreApiEmotesFfzCurated(wire::ops::FfzCurated::Args) override {
        return ready(wire::List<wire::FfzEmote>(ffzCuratedList));
    }
    ApiResult<wire::ops::FfzGlobal> coreApiEmotesFfzGlobal(wire::ops::FfzGlobal::Args) override {
        return ready(wire::List<wire::FfzEmote>(ffzGlobalList));
    }
    ApiResult<wire::ops::FfzImportEmote> coreApiEmotesFfzImportEmote(
        wire::ops::FfzImportEmote::Args) override {
        return ready(wire::ProcessedEmote{std::string(64, 'f'), true});
    }
};

// Builds a hash of the length the fake replies use: hashOf('c') matches a processed image and
// hashOf('f') a catalogue import.
inline QString hashOf(char c) {
    return QString(64, QChar(c));
}

}  // namespace tarvex::testing
