#pragma once

#include <QtGlobal>

namespace quelt::matrix {

// Milestones of a start for measuring the program from outside (bench/app):
// logged through the "quelt.startup" category with the monotonic clock in
// milliseconds, "startup-trace <milestone> <ms>" (and " bytes=<n>" when
// given), only when QUELT_STARTUP_TRACE is set; nothing else changes with it.
void markStartup(const char *milestone, qsizetype bytes = -1);

} // namespace quelt::matrix
