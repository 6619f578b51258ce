/*
 * Loads a request schema from disk and walks a JSON value against it by recursion, collecting
 * readable messages. Each message opens with a path that starts at $ and grows by one property
 * name per level, so a fault in a nested object reads like "$.auth.type: too short". A value of
 * the wrong type gets that one message alone, while the other rules add theirs to the same list.
 */
#pragma once

// Checks a JSON value against the part of JSON Schema the request-schema
// fixtures use: type, properties, required, additionalProperties, enum,
// minLength, maxLength and pattern. Gives the violations, empty when none.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

namespace quelt::test {

// The directory macro has to expand to a string literal, since it is joined to "/" at compile
// time. A file that does not open gives an empty object, and a schema without rules finds no
// violations.
inline QJsonObject loadSchema(const QString &name)
{
    QFile file(QStringLiteral(QUELT_SIGNUP_SCHEMAS "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

inline QStringList schemaViolations(const QJsonValue &value, const QJsonObject &schema, const QString &at = QStringLiteral("$"))
{
    QStringList found;
    const QString type = schema.value(QStringLiteral("type")).toString();
    // A schema without a type accepts any kind of value. JSON numbers are held as doubles, so an
    // integer is one that survives the round trip through qint64: 3.0 passes, 3.5 becomes 3 and
    // fails.
    const bool typeOk = type.isEmpty() || (type == QLatin1String("object") && value.isObject())
        || (type == QLatin1String("string") && value.isString())
        || (type == QLatin1String("boolean") && value.isBool())
        || (type == QLatin1String("integer") && value.isDouble() && value.toDouble() == double(qint64(value.toDouble())));
    if (!typeOk)
        return {at + QStringLiteral(": not of type ") + type};
    if (schema.contains(QStringLiteral("enum")) && !schema.value(QStringLiteral("enum")).toArray().contains(value))
        found << at + QStringLiteral(": not one of the listed values");
    if (value.isString()) {
        const QString text = value.toString();
        if (schema.contains(QStringLiteral("minLength")) && text.size() < schema.value(QStringLiteral("minLength")).toInt())
            found << at + QStringLiteral(": too short");
        if (schema.contains(QStringLiteral("maxLength")) && text.size() > schema.value(QStringLiteral("maxLength")).toInt())
            found << at + QStringLiteral(": too long");
        // The search is not anchored, so a pattern that should cover the whole text needs its own
        // ^ and $.
        if (schema.contains(QStringLiteral("pattern"))
            && !QRegularExpression(schema.value(QStringLiteral("pattern")).toString()).match(text).hasMatch())
            found << at + QStringLiteral(": does not match its pattern");
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        const QJsonObject properties = schema.value(QStringLiteral("properties")).toObject();
        for (const QJsonValue &name : schema.value(QStringLiteral("required")).toArray())
            if (!object.contains(name.toString()))
                found << at + QStringLiteral(": lacks ") + name.toString();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // Only a literal false forbids unlisted members; an absent additionalProperties is
            // undefined, which differs from false, and lets them pass.
            if (properties.contains(it.key()))
                found << schemaViolations(it.value(), properties.value(it.key()).toObject(), at + QLatin1Char('.') + it.key());
            else if (schema.value(QStringLiteral("additionalProperties")) == QJsonValue(false))
                found << at + QStringLiteral(": unexpected ") + it.key();
        }
    }
    return found;
}

} // namespace quelt::test
