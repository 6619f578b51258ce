#pragma once

#include <QLoggingCategory>

namespace quelt::background {

// The background host client and the poll it runs: channels, controller,
// notification poll.
Q_DECLARE_LOGGING_CATEGORY(lcBackground)

} // namespace quelt::background
