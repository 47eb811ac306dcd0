/*
 * Holds the process's one media engine in a slot that is filled on demand and can be emptied and
 * refilled between cases.
 */
#include "test_engine.h"

#include <gtest/gtest.h>

#include <memory>

#include "media/media_extension.h"
#include "tarvex/media/engine/media_engine_host.h"

namespace tarvex::testing {
namespace {

std::unique_ptr<media::MediaEngineHost>& engineSlot() {
    static std::unique_ptr<media::MediaEngineHost> engine;
    return engine;
}

// Ends the engine inside the test run, while the application object still lives.
class EngineEnd : public ::testing::Environment {
  public:
    void TearDown() override { endProcessEngine(); }
};

// GoogleTest takes ownership of the environment and deletes it.
[[maybe_unused]] const auto* const kEngineEnd = ::testing::AddGlobalTestEnvironment(new EngineEnd);

}  // namespace

media::MediaEngineHost& processEngine() {
    auto& engine = engineSlot();
    if (!engine) {
        // The static runs the install once per process, even when a later call builds a second
        // engine.
        static const bool installed = (media::installMediaExtension(), true);
        Q_UNUSED(installed);
        engine = std::make_unique<media::MediaEngineHost>(media::EngineChannels::instance());
    }
    return *engine;
}

void endProcessEngine() {
    // Invalidates references from processEngine(); on an empty slot it does nothing, so TearDown
    // may follow an earlier end.
    engineSlot().reset();
}

}  // namespace tarvex::testing
