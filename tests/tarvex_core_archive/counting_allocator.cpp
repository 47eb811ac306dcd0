// Every allocation of this test program through operator new is counted: the bytes held now and
// the most held since the last reset, so a test can see what reading a file took at its peak.

#include "counting_allocator.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace tarvex::testing {

namespace {

// Routes the operator new forms below through `allocate` and the deletes through `release`, which
// add and subtract each block's usable size in two atomics shared by the whole program. The same
// measure is used on both sides, so the sum balances whatever size was asked for. Both atomics
// start from constants, so an allocation made while other globals are being built finds them
// ready.
std::atomic<std::size_t> gHeld{0};
std::atomic<std::size_t> gPeak{0};

void* counted(void* p) {
    if (!p) return p;
    const auto held = gHeld.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    // A failed exchange reloads `peak`, so the loop ends once this total is stored or another
    // thread has stored one at least as high.
    for (auto peak = gPeak.load(); held > peak && !gPeak.compare_exchange_weak(peak, held);) {
    }
    return p;
}

void release(void* p) {
    if (!p) return;
    // The size has to be read before `free`, while the block still exists.
    gHeld.fetch_sub(malloc_usable_size(p));
    std::free(p);
}

void* allocate(std::size_t n, std::size_t align = 0) {
    // `aligned_alloc` gets a size rounded up to a multiple of the alignment: 100 bytes at 64
    // become 163 / 64 * 64 = 128.
    void* p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (n + align - 1) / align * align)
                                                : std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return counted(p);
}

}  // namespace

std::size_t heldBytes() {
    return gHeld.load();
}

std::size_t peakSinceReset() {
    return gPeak.load();
}

void resetPeak() {
    // The peak restarts from what is held now, not from zero, so growth is the peak less the bytes
    // held at the reset.
    gPeak.store(gHeld.load());
}

}  // namespace tarvex::testing

using tarvex::testing::allocate;
using tarvex::testing::release;

void* operator new(std::size_t n) {
    return allocate(n);
}
void* operator new[](std::size_t n) {
    return allocate(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
    return allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return allocate(n, static_cast<std::size_t>(a));
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept {
    return operator new(n, t);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    release(p);
}
