#pragma once
// A settings store for preference tests: a map of stored texts, a log of every save in order,
// and switches that make loads or saves fail.

#include <QTimer>
#include <map>
#include <qcoro/qcorotimer.h>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fake_core_api.h"

namespace tarvex::testing {

class SettingsStoreFake : public FakeCoreApi {
  public:
    std::map<std::string, std::string> stored;
    std::vector<std::pair<std::string, std::string>> saves;
    std::set<std::string> failingLoads;
    std::set<std::string> failingSaves;
    int loads = 0;
    std::map<std::string, int> loadsOf;
    // Answers loads, or saves, on a later turn of the event loop, as the real core does.
    bool deferLoads = false;
    bool deferSaves = false;

    QCoro::Task<std::optional<std::string>> coreApiStorageLoadSetting(
        wire::ops::LoadSetting::Args args) override {
        ++loads;
        ++loadsOf[args.key];
        if (deferLoads) {
            QTimer turn;
            turn.setSingleShot(true);
            turn.start(0);
            co_await turn;
        }
        if (failingLoads.count(args.key)) throw CoreError("store unavailable");
        const auto it = stored.find(args.key);
        co_return it == stored.end() ? std::nullopt : std::optional<std::string>(it->second);
    }

    QCoro::Task<wire::Unit> coreApiStorageSaveSetting(wire::ops::SaveSetting::Args args) override {
        if (deferSaves) {
            QTimer turn;
            turn.setSingleShot(true);
            turn.start(0);
            co_await turn;
        }
        if (failingSaves.count(args.key)) throw CoreError("disk full");
        stored[args.key] = args.value;
        saves.emplace_back(args.key, args.value);
        co_return wire::Unit{};
    }

    std::optional<std::string> lastSave(const std::string& key) const {
        for (auto it = saves.rbegin(); it != saves.rend(); ++it) {
            if (it->first == key) return it->second;
        }
        return std::nullopt;
    }
};

}  // namespace tarvex::testing
