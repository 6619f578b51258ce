#pragma once

// QML source for a view whose navigator opens on one page, as the app's
// screens sit on theirs: a test gives its imports, the root's declarations
// and the page, the navigator and its route come from here.

#include <QString>

namespace quelt::test {

struct SinglePageQml {
    // Import lines beyond QtQuick and Quelt.Navigation.
    const char *imports = "";
    // The root item's type; its id is `root`.
    const char *root = "Item";
    // The root's own declarations, before the navigator.
    const char *rootBody = "";
    // More declarations of the navigator (an objectName, an id).
    const char *navigatorBody = "";
    // The page's item.
    const char *page = "Item {}";
};

inline QString singlePageQml(const SinglePageQml &view)
{
    return QStringLiteral(R"(
import QtQuick
import Quelt.Navigation
%1
%2 {
    id: root
%3
    Navigator {
%4
        anchors.fill: parent
        initialRoute: "home"
        routeFactory: name => name === "home" ? homeRoute.createObject(null) : null
    }
    Component {
        id: homeRoute
        Route {
            page: Component {
%5
            }
        }
    }
}
)")
        .arg(QString::fromUtf8(view.imports), QString::fromUtf8(view.root), QString::fromUtf8(view.rootBody),
             QString::fromUtf8(view.navigatorBody), QString::fromUtf8(view.page));
}

} // namespace quelt::test
