#pragma once

#include <QObject>
#include <QString>
#include <QStringView>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quelt::chat {

// The address a link span may carry: the entered text trimmed, with
// "https://" put before a value that names no scheme; only http, https and
// mailto addresses are accepted, so no link of a message can run script or
// open local content. Returns nothing for anything else.
std::optional<QString> normalizeLinkAddress(QStringView entered);

// `normalizeLinkAddress` for views; an empty text means refused.
class FormatLinks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE QString normalize(const QString &entered) const
    {
        return normalizeLinkAddress(entered).value_or(QString());
    }
};

} // namespace quelt::chat
