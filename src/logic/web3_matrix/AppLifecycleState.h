#pragma once

#include <Qt>

namespace quelt {

// The application's lifecycle as the wallet-side observers see it: resumed
// when the application becomes active again, detached when it is about to
// quit. Everything in between is of no interest to them.
enum class AppLifecycleState { resumed, inactive, paused, detached };

inline AppLifecycleState appLifecycleStateOf(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        return AppLifecycleState::resumed;
    case Qt::ApplicationInactive:
        return AppLifecycleState::inactive;
    case Qt::ApplicationHidden:
    case Qt::ApplicationSuspended:
        break;
    }
    return AppLifecycleState::paused;
}

} // namespace quelt
