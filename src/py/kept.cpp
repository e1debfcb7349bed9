#include "py/ref.hpp"

namespace py {

namespace {
// Constant-initialised, so it is valid before any Kept registers itself.
Kept* registered = nullptr;
}  // namespace

Kept::Kept() noexcept : next_(registered) { registered = this; }

void Kept::forgetAll() noexcept {
    for (Kept* kept = registered; kept != nullptr; kept = kept->next_) {
        kept->object_ = nullptr;
    }
}

}  // namespace py
