#pragma once

// What every fuzz target shares: its checks, and (in FuzzSupport.cpp) a
// throwaway state folder made before the first input.

namespace fuzzing {

// Ends the run when a property does not hold, naming the caller's line.
void check(bool ok, unsigned line = __builtin_LINE());

} // namespace fuzzing
