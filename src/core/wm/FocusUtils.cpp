#include "FocusUtils.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QLoggingCategory>
#include <QQuickItem>
#include <QQuickWindow>

namespace quelt {

namespace {
Q_LOGGING_CATEGORY(lcFocus, "quelt.ui.focus", QtWarningMsg)
}

void FocusUtils::requestFocus(QQuickItem *item)
{
    if (!item)
        return;
    item->forceActiveFocus(Qt::OtherFocusReason);
    if (QInputMethod *input = QGuiApplication::inputMethod())
        input->show();
}

void FocusUtils::resetFocus(QQuickItem *context)
{
    QQuickWindow *window = context ? context->window() : qobject_cast<QQuickWindow *>(QGuiApplication::focusWindow());
    if (!window) {
        if (context)
            qCWarning(lcFocus) << "resetFocus: the item is not in a window";
        return;
    }
    QQuickItem *focused = window->activeFocusItem();
    if (focused && focused != window->contentItem()) {
        focused->setFocus(false);
        // Focus scopes keep their focused child; make sure the field itself
        // lets go.
        if (focused->hasActiveFocus())
            window->contentItem()->forceActiveFocus(Qt::OtherFocusReason);
        return;
    }
    if (context)
        requestFocus(window->contentItem());
}

} // namespace quelt
