#pragma once
// The bytes this test program holds through operator new (counting_allocator.cpp replaces it).

#include <cstddef>

namespace tarvex::testing {

std::size_t heldBytes();
// The most held since the last `resetPeak`.
std::size_t peakSinceReset();
void resetPeak();

}  // namespace tarvex::testing
