#pragma once

#include <RouteObserver.h>

#include <QtQml/qqmlregistration.h>

namespace quelt {

// Watches the secondary pane's navigator and reports whether the pane is
// back on its placeholder (the navigator's first route) after every push,
// pop and replacement. Removals of routes below the top report nothing.
class ChatLayoutNavigatorRouteObserver : public nav::RouteObserver {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit ChatLayoutNavigatorRouteObserver(QObject *parent = nullptr);

signals:
    void paneChanged(bool empty);

private:
    static bool isFirst(nav::Route *route);
};

} // namespace quelt
