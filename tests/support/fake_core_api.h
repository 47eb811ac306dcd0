#pragma once
// A CoreApi for tests of holders and screens: every operation fails with "not faked: <name>" until
// a test overrides it. Install it with `FakeCoreApi::install()`, which returns the instance the
// bridge singleton then serves every call from.
//
//   class SettingsCore : public FakeCoreApi {
//       QCoro::Task<std::optional<std::string>> coreApiStorageLoadSetting(wire::ops::LoadSetting::Args a)
//       override;
//   };

#include <memory>

#include "bridge/core_api.h"
#include "bridge/core_bridge.h"

namespace tarvex::testing {

class FakeCoreApi : public CoreApi {
  public:
    template <typename Fake = FakeCoreApi>
    static Fake& install() {
        auto fake = std::make_unique<Fake>();
        Fake& ref = *fake;
        CoreBridge::instance().installApiForTesting(std::move(fake));
        return ref;
    }

// Defined once in fake_core_api.cpp: inline, every test file would compile all of them.
#define TARVEX_OPERATION(number, family, Family, name, Name, kind, Error, ...) \
    ApiResult<wire::ops::Name> coreApi##Family##Name(wire::ops::Name::Args) override;
#include "tarvex/wire/definition_macros.h"
#include "operations.def"
#include "tarvex/wire/definition_macros_end.h"
};

}  // namespace tarvex::testing
