#include "TokenRoomData.h"

#include <QJsonValue>
#include <QRegularExpression>

#include <cmath>

namespace quelt {

namespace {

[[noreturn]] void fail(const char *key, const char *expected)
{
    throw RoomDataFormatException(std::string("token room event: \"") + key + "\" is not " + expected);
}

QString requiredText(const QJsonObject &content, const char *key)
{
    const auto value = content.value(QLatin1String(key));
    if (!value.isString())
        fail(key, "a text");
    return value.toString();
}

std::optional<QString> optionalText(const QJsonObject &content, const char *key)
{
    const auto value = content.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        fail(key, "a text or null");
    return value.toString();
}

void requireInteger(const QJsonObject &content, const char *key)
{
    const auto value = content.value(QLatin1String(key));
    if (!value.isDouble())
        fail(key, "an integer");
    const double number = value.toDouble();
    if (std::trunc(number) != number)
        fail(key, "an integer");
}

void requireBigInteger(const QString &text, const char *key)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    if (!decimal.match(text).hasMatch())
        fail(key, "a decimal integer");
}

} // namespace

TokenRoomData TokenRoomData::fromJson(const QJsonObject &content)
{
    requiredText(content, "token_address");
    TokenRoomData data;
    data.blockchain = requiredText(content, "blockchain");
    requireBigInteger(requiredText(content, "amount"), "amount");
    data.amountStr = requiredText(content, "amountStr");
    requireInteger(content, "decimals");
    data.name = requiredText(content, "name");
    data.symbol = requiredText(content, "symbol");
    data.iconUrl = optionalText(content, "iconUrl");
    data.tokenLink = optionalText(content, "token_link");
    optionalText(content, "join_hint");
    return data;
}

NftRoomData NftRoomData::fromJson(const QJsonObject &content)
{
    const auto collection = content.value(QLatin1String("collection"));
    if (!collection.isString())
        throw RoomDataFormatException("Invalid NFT room event format");
    const auto hint = content.value(QLatin1String("join_hint"));
    return NftRoomData{collection.toString(), hint.isString() ? hint.toString() : QString()};
}

} // namespace quelt
