#pragma once

#include <QString>

#include <stdexcept>

namespace quelt::kestrom {

// A refusal of the in-page provider or of an approval sheet. Its text is
// exactly what the page is told.
class ApprovalsHandleException : public std::runtime_error {
public:
    explicit ApprovalsHandleException(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// The provider's failures that are not refusals (bad parameters, a method
// that does not exist or is not there yet, a wrong asset type).
class ProviderError : public std::runtime_error {
public:
    explicit ProviderError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

} // namespace quelt::kestrom
