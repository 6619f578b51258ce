#include "JsonCasts.h"

#include <QJsonDocument>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcJsonCasts, "quelt.wallet.json")

namespace quelt::kestrom::detail {

namespace {
const char *typeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return "bool";
    case QJsonValue::Double:
        return "double";
    case QJsonValue::String:
        return "String";
    case QJsonValue::Array:
        return "List";
    case QJsonValue::Object:
        return "Map";
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return "Null";
}
} // namespace

void reportCastFailure(const QJsonValue &value, const char *wanted)
{
    qCDebug(lcJsonCasts).noquote() << QStringLiteral("type '%1' is not a subtype of type '%2'")
                                          .arg(QLatin1String(typeName(value)), QLatin1String(wanted));
}

} // namespace quelt::kestrom::detail
