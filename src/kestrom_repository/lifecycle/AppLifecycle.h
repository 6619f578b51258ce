#pragma once

#include <ValueStream.h>

#include <Qt>

#include <optional>

namespace quelt::kestrom {

// The application's lifecycle as the wallet layer's services see it.
// `resumed` is the window in front and active; every other state means the
// user is not looking at the wallet.
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

inline AppLifecycleState appLifecycleStateOf(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        return AppLifecycleState::resumed;
    case Qt::ApplicationInactive:
        return AppLifecycleState::inactive;
    case Qt::ApplicationHidden:
        return AppLifecycleState::hidden;
    case Qt::ApplicationSuspended:
        break;
    }
    return AppLifecycleState::paused;
}

// The one source of the application's lifecycle for the wallet layer. Its
// stream holds no value until the first change and then always the latest
// state, so a listener that joins late hears the current state first by
// reading value(). Services take it by reference; the application gives the
// implementation that follows the window system, tests a fake they drive.
// Used on the UI thread only.
class AppLifecycleService {
public:
    virtual ~AppLifecycleService() = default;

    virtual ValueStream<std::optional<AppLifecycleState>> &stateStream() = 0;
};

// An AppLifecycleService whose state is set by hand: the base of the
// application's implementation, and the fake of tests.
class ManualAppLifecycleService : public AppLifecycleService {
public:
    ValueStream<std::optional<AppLifecycleState>> &stateStream() override { return m_state; }

    // Publishes `state`, even when it equals the current one.
    void publish(AppLifecycleState state) { m_state.add(state); }

private:
    ValueStream<std::optional<AppLifecycleState>> m_state{std::nullopt};
};

} // namespace quelt::kestrom
