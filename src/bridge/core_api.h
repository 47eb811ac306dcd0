#pragma once
// The typed surface of the core: one method per operation, `coreApi<Family><Operation>`, taking
// the operation's arguments in wire order. `CoreApiImpl` sends them to the loaded library; tests
// may put another implementation in its place.

#include "call_handler.h"
#include "tarvex/wire/operations.h"

namespace tarvex {

class CoreApi {
  public:
    virtual ~CoreApi() = default;

#define TARVEX_OPERATION(number, family, Family, name, Name, kind, Error, ...) \
    virtual ApiResult<wire::ops::Name> coreApi##Family##Name(wire::ops::Name::Args args) = 0;
#include "tarvex/wire/definition_macros.h"
#include "operations.def"
#include "tarvex/wire/definition_macros_end.h"
};

class CoreApiImpl final : public CoreApi {
  public:
    explicit CoreApiImpl(CoreWire& wire) : _handler(wire) {}

    CallHandler& handler() { return _handler; }

#define TARVEX_OPERATION(number, family, Family, name, Name, kind, Error, ...) \
    ApiResult<wire::ops::Name> coreApi##Family##Name(wire::ops::Name::Args args) override;
#include "tarvex/wire/definition_macros.h"
#include "operations.def"
#include "tarvex/wire/definition_macros_end.h"

  private:
    CallHandler _handler;
};

}  // namespace tarvex
