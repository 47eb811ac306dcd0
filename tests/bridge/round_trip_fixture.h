#pragma once
// The core library's testing build loaded by path, and a way to hand it encoded bytes and read back
// what it wrote: the fixture of the round-trip tests (records in round_trip_test.cpp, events in
// round_trip_events_test.cpp, compiled apart because each instantiates the codec of every type).

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace tarvex {
namespace round_trip_test {

class RoundTrip : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string path =
            std::string(std::getenv("TARVEX_CORE_LIBRARY_DIR")) + "/libtarvex_core_testing.so";
        _handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(_handle, nullptr) << dlerror();
        _reencode = reinterpret_cast<Reencode>(dlsym(_handle, "tarvex_core_testing_reencode"));
        _free = reinterpret_cast<void (*)(std::uint8_t*)>(dlsym(_handle, "tarvex_core_testing_free"));
    }

  public:
    // Returns what the core wrote back, or nothing when it could not read the bytes.
    std::optional<std::vector<std::uint8_t>> throughCore(int kind, const char* name,
                                                         const std::vector<std::uint8_t>& bytes) {
        std::uint8_t* out = nullptr;
        std::int32_t outLength = 0;
        if (!_reencode(kind, name, bytes.data(), static_cast<std::int32_t>(bytes.size()), &out, &outLength)) {
            return std::nullopt;
        }
        std::vector<std::uint8_t> result(out, out + outLength);
        _free(out);
        return result;
    }

    // Expects the core to write back exactly a record's `bytes` (`name` names its type), and
    // `decodedAgain` (the application decoding what the core wrote and encoding it once more) to
    // give them too. The checks are written once here, so that each type adds only its own codec
    // to the test program.
    using Reencoded = std::vector<std::uint8_t> (*)(const std::vector<std::uint8_t>&);
    void expectRecordThroughCore(const char* name, const std::vector<std::uint8_t>& bytes,
                                 Reencoded decodedAgain) {
        const auto back = throughCore(0, name, bytes);
        ASSERT_TRUE(back.has_value()) << name;
        EXPECT_EQ(*back, bytes) << name;
        EXPECT_EQ(decodedAgain(*back), bytes) << name;
    }

  protected:
    using Reencode = bool (*)(std::int32_t, const char*, const std::uint8_t*, std::int32_t, std::uint8_t**,
                              std::int32_t*);
    void* _handle = nullptr;
    Reencode _reencode = nullptr;
    void (*_free)(std::uint8_t*) = nullptr;
};

}  // namespace round_trip_test
}  // namespace tarvex
