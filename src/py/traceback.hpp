#pragma once

namespace py {

// Adds a traceback entry with the given function name and the file name
// "glyphize" to the pending exception. Leaves the exception as it was if the
// entry cannot be made.
void addTraceback(const char* functionName) noexcept;

}  // namespace py
