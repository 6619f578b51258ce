#pragma once

#include "ChannelValue.h"

#include <QString>

#include <stdexcept>

namespace quelt::background {

// A failed call across a host channel: a code, an optional message and
// optional details, as the other end reported them (or as this end
// describes the failure of the channel itself).
class PlatformException : public std::runtime_error {
public:
    PlatformException(QString code, std::optional<QString> message = std::nullopt, ChannelValue details = {})
        : std::runtime_error((code + QStringLiteral(": ") + message.value_or(QString())).toStdString()),
          m_code(std::move(code)),
          m_message(std::move(message)),
          m_details(std::move(details))
    {
    }

    const QString &code() const { return m_code; }
    const std::optional<QString> &message() const { return m_message; }
    const ChannelValue &details() const { return m_details; }

private:
    QString m_code;
    std::optional<QString> m_message;
    ChannelValue m_details;
};

} // namespace quelt::background
