#pragma once

namespace calllink {

// The program's font for every window: "ＭＳ ゴシック" 9 point where it is
// installed, else a Japanese gothic font that usually is.
void ApplyProgramFont();

} // namespace calllink
