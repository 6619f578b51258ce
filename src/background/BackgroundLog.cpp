#include "BackgroundLog.h"

namespace quelt::background {

Q_LOGGING_CATEGORY(lcBackground, "quelt.background", QtInfoMsg)

} // namespace quelt::background
