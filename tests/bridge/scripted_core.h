#pragma once
// Drives the test build of the core library: scripts the raw reply frames of a function's next
// call and reads what its last call handed over.

#include <cstdint>
#include <string>
#include <vector>

namespace tarvex::testing {

using Frame = std::vector<std::uint8_t>;

Frame successText(const std::string& text);
Frame errorText(const std::string& text);
Frame panicText(const std::string& text);
Frame endOfStream();
template <typename... Bytes>
Frame rawFrame(Bytes... bytes) {
    return Frame{static_cast<std::uint8_t>(bytes)...};
}

class ScriptedCore {
  public:
    static constexpr const char* kFileName = "libtarvex_core_testing.so";

    ScriptedCore();
    void script(std::int32_t function, const std::vector<Frame>& frames);
    void clear();
    struct Call {
        std::int32_t function, capacity, length;
    };
    Call lastCall();

  private:
    void* _handle;
};

}  // namespace tarvex::testing
