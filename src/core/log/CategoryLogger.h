#pragma once

#include <QLoggingCategory>
#include <QString>

#include <optional>

namespace quelt {

// Writes to a logging category in the shape of a message with the error text
// apart, for code that builds its lines as strings. The text goes out as one
// line: "<message>: <error>".
class CategoryLogger {
public:
    using Category = const QLoggingCategory &(*)();

    explicit CategoryLogger(Category category) : m_category(category) {}

    void info(const QString &message) const;
    void warning(const QString &message, const std::optional<QString> &error = std::nullopt) const;

    static QString join(const QString &message, const std::optional<QString> &error);

private:
    Category m_category;
};

} // namespace quelt
