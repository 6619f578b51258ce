/*
 * Turns the navigator's push, pop and replace signals into one boolean, true when the route now on
 * show is the navigator's first. A push with no previous route counts as first without asking the
 * navigator.
 */
#include "ChatLayoutNavigatorRouteObserver.h"

#include <Navigator.h>
#include <Route.h>

namespace quelt {

ChatLayoutNavigatorRouteObserver::ChatLayoutNavigatorRouteObserver(QObject *parent) : nav::RouteObserver(parent)
{
    connect(this, &RouteObserver::pushed, this, [this](nav::Route *route, nav::Route *previous) {
        emit paneChanged(!previous || isFirst(route));
    });
    // A pop with nothing left below cannot show the placeholder.
    connect(this, &RouteObserver::popped, this,
            [this](nav::Route *, nav::Route *below) { emit paneChanged(below && isFirst(below)); });
    connect(this, &RouteObserver::replaced, this,
            [this](nav::Route *route, nav::Route *) { emit paneChanged(isFirst(route)); });
}

bool ChatLayoutNavigatorRouteObserver::isFirst(nav::Route *route)
{
    // A null route, or one that belongs to no navigator, is not the first.
    nav::Navigator *navigator = route ? route->navigator() : nullptr;
    return navigator && !navigator->routes().isEmpty() && navigator->routes().first() == route;
}

} // namespace quelt
