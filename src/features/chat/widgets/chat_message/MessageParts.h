#pragma once

#include <QByteArray>
#include <QUrl>
#include <QVariantMap>

class QQmlComponent;
class QQmlEngine;
class QQuickItem;

namespace quelt {

// The parts that the message views' C++ items make only when they have
// something to show (a highlight box, an error mark, a picture): one
// component per engine for each part, made at its first use.

// The component of a part written as QML text (`qml` names it too).
QQmlComponent *messagePartComponent(QQmlEngine *engine, const QByteArray &qml);
// The component of a part from its file.
QQmlComponent *messagePartComponent(QQmlEngine *engine, const QUrl &file);

// Makes a part in the context of `owner`, which owns it, as a child of
// `parentItem`; `initial` is set before its bindings are first evaluated.
// Null when the owner is not (yet) in an engine or the part fails.
QQuickItem *makeMessagePart(QQmlComponent *component, QQuickItem *owner, QQuickItem *parentItem,
                            const QVariantMap &initial = {});

} // namespace quelt
