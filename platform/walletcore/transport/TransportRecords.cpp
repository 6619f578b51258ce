#include "TransportRecords.h"

#include <QRegularExpression>
#include <QUrl>

namespace quelt::walletcore::transport {

LatestBlock LatestBlock::fromValues(const std::vector<std::variant<QString, std::uint64_t, std::int64_t>> &values)
{
    if (values.size() != 3)
        throw WalletCoreError("LatestBlock: expected three values, got " + std::to_string(values.size()));
    const auto *id = std::get_if<QString>(&values[0]);
    const auto *endLt = std::get_if<std::uint64_t>(&values[1]);
    const auto *genUtime = std::get_if<std::int64_t>(&values[2]);
    if (!id || !endLt || !genUtime)
        throw WalletCoreError("LatestBlock: values of the wrong kind");
    return {*id, *endLt, *genUtime};
}

TransportNativeTokenTickerOption TransportNativeTokenTickerOption::fromJson(const Json &object)
{
    constexpr const char *kUnion = "TransportNativeTokenTickerOption";
    if (!object.is_object())
        throw JsonReadError(JsonReadError::Kind::Type, kUnion, "", "expected an object");
    const auto type = object.find("type");
    if (type != object.end() && type->is_string()) {
        if (*type == "fromConnection")
            return fromConnection();
        if (*type == "byName") {
            const auto name = object.find("name");
            if (name == object.end() || !name->is_string())
                throw JsonReadError(JsonReadError::Kind::Type, kUnion, "name", "expected a string");
            return byName(QString::fromStdString(name->get<std::string>()));
        }
    }
    throwInvalidUnionType(kUnion, object);
}

Json TransportNativeTokenTickerOption::toJson() const
{
    if (!name_)
        return Json{{"type", "fromConnection"}};
    return Json{{"type", "byName"}, {"name", name_->toStdString()}};
}

QString TransportNativeTokenTickerOption::toString() const
{
    if (!name_)
        return QStringLiteral("TransportNativeTokenTickerOption.fromConnection()");
    return QStringLiteral("TransportNativeTokenTickerOption.byName(name: ") + *name_ + QLatin1Char(')');
}

QString loggableUrl(const QString &url)
{
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return QStringLiteral("<url>");
    return parsed.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

QString scrubUrls(const QString &text)
{
    static const QRegularExpression urlPattern(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://[^\\s\"'<>]+"));
    QString out;
    qsizetype at = 0;
    auto it = urlPattern.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        out += text.mid(at, match.capturedStart() - at);
        out += loggableUrl(match.captured());
        at = match.capturedEnd();
    }
    out += text.mid(at);
    return out;
}

} // namespace quelt::walletcore::transport
