#pragma once

namespace calllink {

// Screen readers meet the help window as a window (not a filler) and its page
// as a document they can read and move through (not a label). Installed once;
// later calls do nothing.
void InstallHelpAccessibility();

} // namespace calllink
