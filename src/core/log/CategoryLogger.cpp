#include "CategoryLogger.h"

namespace quelt {

QString CategoryLogger::join(const QString &message, const std::optional<QString> &error)
{
    if (!error)
        return message;
    if (message.isEmpty())
        return *error;
    return message + QStringLiteral(": ") + *error;
}

void CategoryLogger::info(const QString &message) const { qCInfo(m_category).noquote() << message; }

void CategoryLogger::warning(const QString &message, const std::optional<QString> &error) const
{
    qCWarning(m_category).noquote() << join(message, error);
}

} // namespace quelt
