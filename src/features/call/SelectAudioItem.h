#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quelt::call {

// The answer of the first audio sheet: which kind of device to choose.
// QML reads it as SelectAudioItem.Inputs and SelectAudioItem.Outputs.
class SelectAudioItem : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("an enumeration")

public:
    enum Value { Inputs, Outputs };
    Q_ENUM(Value)

    // "SelectAudioItem.inputs" or "SelectAudioItem.outputs".
    static QString toText(Value value)
    {
        return value == Inputs ? QStringLiteral("SelectAudioItem.inputs") : QStringLiteral("SelectAudioItem.outputs");
    }
};

} // namespace quelt::call
