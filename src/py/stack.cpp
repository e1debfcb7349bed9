#include "py/stack.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace py {

namespace {

// The share of a thread's stack kept free: room for the host's frames
// between two entries into the module, and for raising and unwinding.
constexpr size_t reserveShare = 4;
constexpr size_t largestReserve = size_t{2} << 20;

struct StackBounds {
    bool known = false;
    uintptr_t lowest = 0;  // 0: unknown, no check
    size_t reserve = 0;
};
thread_local StackBounds bounds;

void learnBounds() noexcept {
    bounds.known = true;
#if defined(__linux__)
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) {
        return;
    }
    void* lowest = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attributes, &lowest, &size) == 0) {
        bounds.lowest = reinterpret_cast<uintptr_t>(lowest);
        bounds.reserve = std::min(size / reserveShare, largestReserve);
    }
    pthread_attr_destroy(&attributes);
#endif
}

}  // namespace

bool stackIsLow() noexcept {
    if (!bounds.known) {
        learnBounds();
    }
    // The frame itself, not a local: sanitizers may move locals off the stack.
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    return bounds.lowest != 0 && here < bounds.lowest + bounds.reserve;
}

}  // namespace py
