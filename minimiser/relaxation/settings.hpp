// minimiser/relaxation/settings.hpp — the settings block of a calculation stage: the keyword
// lines after "STAR VARN" (or PROP) up to the line "STAR".
#pragma once

namespace kalmort {

// Puts every stage setting to its default, reads one keyword per line from unit 5 until the
// line "STAR", completes the settings and prints their summary.
void setpl();

}  // namespace kalmort
