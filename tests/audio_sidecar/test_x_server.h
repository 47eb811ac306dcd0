#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>

namespace audio_sidecar::test {

// A private Xvfb for the lifetime of the object; DISPLAY points at it, so children inherit it.
// Kept apart from the tests because Xlib's macros clash with the test framework's names.
class TestXServer {
  public:
    TestXServer();
    ~TestXServer();
    bool ready() const;
    // A window whose _NET_WM_PID property names pid; returns its id.
    uint64_t CreateWindowOwnedBy(uint32_t pid);

  private:
    struct State;
    std::unique_ptr<State> _state;
};

}  // namespace audio_sidecar::test
