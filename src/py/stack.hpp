// Room left on the calling thread's C stack.
#pragma once

namespace py {

// Whether the C stack of the calling thread is nearly used up: deep re-entry
// (a canvas whose append calls a function again) must raise RecursionError
// before it overflows, also where the host's recursion limit is set higher
// than the stack can carry, or frames are larger (sanitizer builds).
bool stackIsLow() noexcept;

}  // namespace py
