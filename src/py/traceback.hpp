#pragma once

namespace py {

// Adds a traceback entry with the given function name and the file name
// "glyphize" to the pending exception. Leaves the exception as it was if the
// entry cannot be made. Not noexcept: making the entry may run the collector,
// and so Python code, on whose way the host may end the thread.
void addTraceback(const char* functionName);

}  // namespace py
