#pragma once

#include <QObject>
#include <QQmlEngine>

namespace quelt {

// The colour-emoji font the emoji glyph views draw with: the first family of
// the emoji text style installed here, looked up once per process.
class EmojiFonts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString family READ family CONSTANT FINAL)
public:
    using QObject::QObject;

    // Empty when none is installed: the default font and its fallbacks.
    static QString family();
};

} // namespace quelt
