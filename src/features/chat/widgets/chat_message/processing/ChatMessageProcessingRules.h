#pragma once

#include <QObject>
#include <QQmlEngine>

namespace quelt {

// The pending bubbles' layout rules for QML.
class ChatMessageProcessingRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit ChatMessageProcessingRules(QObject *parent = nullptr) : QObject(parent) {}
    // See ChatMessageProcessing::corners.
    Q_INVOKABLE QList<int> corners(const QString &kind, bool wide, bool sameSenderAbove, bool sameSenderBelow) const;
    // A file size as people read it ("1.5 MB").
    Q_INVOKABLE QString sizeText(qint64 bytes) const;
};

} // namespace quelt
