/*
 * Reads token contracts and custom currencies from JSON and writes them back. Both readers first
 * let withNetworkGroup fill in a missing group from the network type, then take each key through a
 * checking helper that throws RecordFormatError. Single tokens are written by toJson; tokensToJson
 * writes a whole list as JSON text and parses it once, falling back on toJson where the text
 * cannot serve. The two writers must therefore yield the same keys and values.
 */
#include "TokenRecords.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>

namespace quelt::kestrom {

namespace {

[[noreturn]] void fail(const QString &what)
{
    throw RecordFormatError(what.toStdString());
}

// Missing and null are treated alike, which lets the nulls written by toJson read back as absent
// fields.
bool absent(const QJsonValue &value) { return value.isUndefined() || value.isNull(); }

QString requiredText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        fail(QStringLiteral("\"%1\" is missing or not a text").arg(key));
    return value.toString();
}

std::optional<QString> optionalText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (absent(value))
        return std::nullopt;
    if (!value.isString())
        fail(QStringLiteral("\"%1\" is not a text").arg(key));
    return value.toString();
}

std::optional<qint64> optionalInteger(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (absent(value))
        return std::nullopt;
    const double number = value.toDouble();
    if (!value.isDouble() || number != double(qint64(number)))
        fail(QStringLiteral("\"%1\" is not an integer").arg(key));
    return qint64(number);
}

walletcore::Address requiredAddress(const QJsonObject &object, const QString &key)
{
    walletcore::Address address(requiredText(object, key));
    if (!address.isValid())
        fail(QStringLiteral("\"%1\" is no address").arg(key));
    return address;
}

} // namespace

// Group names map to themselves, so "ever" and "mainnet" both give "mainnet". The comparison is
// case-sensitive, and an empty or unknown type gives "custom".
QString networkGroupByNetworkType(const QString &networkType)
{
    if (networkType == QLatin1String("ever") || networkType == QLatin1String("mainnet"))
        return QStringLiteral("mainnet");
    if (networkType == QLatin1String("venom") || networkType == QLatin1String("venom_mainnet"))
        return QStringLiteral("venom_mainnet");
    if (networkType == QLatin1String("tycho") || networkType == QLatin1String("tycho_testnet"))
        return QStringLiteral("tycho_testnet");
    if (networkType == QLatin1String("ton"))
        return QStringLiteral("ton");
    return QStringLiteral("custom");
}

QJsonObject withNetworkGroup(QJsonObject object)
{
    // Only a missing or null group is derived. One of a wrong type is kept, so that the readers
    // reject it instead of hiding it.
    if (absent(object.value(QStringLiteral("networkGroup")))) {
        const QJsonValue type = object.value(QStringLiteral("networkType"));
        // A type that is not a text counts as empty and gives "custom" here; the readers still
        // fail on it when they require "networkType".
        object.insert(QStringLiteral("networkGroup"), networkGroupByNetworkType(type.isString() ? type.toString()
                                                                                               : QString()));
    }
    return object;
}

TokenContractAsset TokenContractAsset::fromJson(const QJsonObject &input)
{
    const QJsonObject object = withNetworkGroup(input);
    TokenContractAsset asset;
    asset.name = requiredText(object, QStringLiteral("name"));
    asset.symbol = requiredText(object, QStringLiteral("symbol"));
    const std::optional<qint64> decimals = optionalInteger(object, QStringLiteral("decimals"));
    // The range is checked on the 64-bit value, before the narrowing to int.
    if (!decimals || *decimals < 0 || *decimals > kMaxStoredScale)
        fail(QStringLiteral("\"decimals\" is missing or out of range"));
    asset.decimals = int(*decimals);
    asset.address = requiredAddress(object, QStringLiteral("address"));
    asset.networkType = requiredText(object, QStringLiteral("networkType"));
    asset.networkGroup = requiredText(object, QStringLiteral("networkGroup"));
    // Manifests leave "isCustom" out; their tokens are not custom.
    const QJsonValue isCustom = object.value(QStringLiteral("isCustom"));
    if (!absent(isCustom) && !isCustom.isBool())
        fail(QStringLiteral("\"isCustom\" is not a boolean"));
    // An absent value is no boolean, so toBool falls back to false.
    asset.isCustom = isCustom.toBool(false);
    // A missing version is accepted, but an unknown spelling fails and is not treated as missing.
    if (const auto version = optionalText(object, QStringLiteral("version"))) {
        if (*version == QLatin1String("OldTip3v4"))
            asset.version = TokenWalletVersion::oldTip3v4;
        else if (*version == QLatin1String("Tip3"))
            asset.version = TokenWalletVersion::tip3;
        else
            fail(QStringLiteral("\"version\" is no token wallet version"));
    }
    asset.chainId = optionalInteger(object, QStringLiteral("chainId"));
    asset.logoURI = optionalText(object, QStringLiteral("logoURI"));
    return asset;
}

// Absent optionals are written as explicit nulls, so the object has the same keys for every token.
// A new key here must also be added to the text built in tokensToJson.
QJsonObject TokenContractAsset::toJson() const
{
    QJsonObject object{
        {QStringLiteral("name"), name},
        {QStringLiteral("symbol"), symbol},
        {QStringLiteral("decimals"), decimals},
        {QStringLiteral("address"), address.toRaw()},
        {QStringLiteral("networkType"), networkType},
        {QStringLiteral("networkGroup"), networkGroup},
        {QStringLiteral("isCustom"), isCustom},
        {QStringLiteral("chainId"), chainId ? QJsonValue(double(*chainId)) : QJsonValue()},
        {QStringLiteral("logoURI"), logoURI ? QJsonValue(*logoURI) : QJsonValue()},
    };
    if (version) {
        object.insert(QStringLiteral("version"), *version == TokenWalletVersion::oldTip3v4 ? QStringLiteral("OldTip3v4")
                                                                                           : QStringLiteral("Tip3"));
    } else {
        object.insert(QStringLiteral("version"), QJsonValue());
    }
    return object;
}

namespace {

// Appends the text as a quoted JSON string. Printable ASCII without quotes or backslashes needs no
// escaping and takes one byte per character, so it is copied straight into the resized buffer;
// other text goes through UTF-8 byte by byte.
void appendJsonText(QByteArray &out, const QString &text)
{
    out += '"';
    const auto plain = [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x80 && c != u'"' && c != u'\\'; };
    if (std::all_of(text.cbegin(), text.cend(), plain)) {
        const qsizetype start = out.size();
        out.resize(start + text.size());
        char *to = out.data() + start;
        for (const QChar c : text)
            *to++ = char(c.unicode());
        out += '"';
        return;
    }
    // UTF-8 continuation and lead bytes are all above 0x7f, so only the
    // ASCII quote, backslash and control characters need escaping.
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        // char may be signed; without the cast, bytes above 0x7f could be negative and be escaped
        // as control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            // Two hex digits suffice below 0x20: a line feed, 0x0a, gives 0 and a, so its escape
            // ends in 000a.
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
        } else {
            out += c;
        }
    }
    out += '"';
}

void appendOptionalText(QByteArray &out, const std::optional<QString> &text)
{
    if (text)
        appendJsonText(out, *text);
    else
        out += "null";
}

// Integers a double holds exactly, as toJson stores chain ids.
constexpr qint64 kExactDoubleLimit = qint64(1) << 53;

} // namespace

QJsonArray tokensToJson(const QList<TokenContractAsset> &tokens)
{
    QByteArray text;
    // An estimate to save reallocations, not a limit; the array grows if the texts are longer.
    text.reserve(tokens.size() * 512 + 2);
    text += '[';
    // Indexes of tokens whose place in the text is held by null. The placeholder keeps positions
    // and count in step with the list.
    QList<qsizetype> builtAlone;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const TokenContractAsset &token = tokens.at(i);
        if (i)
            text += ',';
        // For example, 9007199254740993 is 2^53 + 1 and becomes 9007199254740992 as a double, so
        // writing its digits here could differ from toJson.
        if (token.chainId && (*token.chainId > kExactDoubleLimit || *token.chainId < -kExactDoubleLimit)) {
            // Rounded like toJson rounds it: left to toJson.
            builtAlone.append(i);
            text += "null";
            continue;
        }
        // Keys and values mirror toJson. Their order here is free, since QJsonObject sorts its
        // keys.
        text += "{\"name\":";
        appendJsonText(text, token.name);
        text += ",\"symbol\":";
        appendJsonText(text, token.symbol);
        text += ",\"decimals\":";
        text += QByteArray::number(token.decimals);
        text += ",\"address\":";
        appendJsonText(text, token.address.toRaw());
        text += ",\"networkType\":";
        appendJsonText(text, token.networkType);
        text += ",\"networkGroup\":";
        appendJsonText(text, token.networkGroup);
        text += token.isCustom ? ",\"isCustom\":true" : ",\"isCustom\":false";
        text += ",\"chainId\":";
        text += token.chainId ? QByteArray::number(*token.chainId) : QByteArray("null");
        text += ",\"logoURI\":";
        appendOptionalText(text, token.logoURI);
        text += ",\"version\":";
        if (!token.version)
            text += "null";
        else
            text += *token.version == TokenWalletVersion::oldTip3v4 ? "\"OldTip3v4\"" : "\"Tip3\"";
        text += '}';
    }
    text += ']';
    QJsonParseError error{};
    QJsonArray array = QJsonDocument::fromJson(text, &error).array();
    // The count is compared too, because the replacements below rely on each index matching its
    // token. An empty list gives "[]" and passes.
    if (error.error != QJsonParseError::NoError || array.size() != tokens.size()) {
        // Not expected; the objects one by one are always right.
        array = QJsonArray();
        for (const TokenContractAsset &token : tokens)
            array.append(token.toJson());
        // Returns at once: toJson has already built each element, including those held by a
        // placeholder.
        return array;
    }
    for (const qsizetype i : builtAlone)
        array.replace(i, tokens.at(i).toJson());
    return array;
}

CustomCurrency CustomCurrency::fromJson(const QJsonObject &input)
{
    const QJsonObject object = withNetworkGroup(input);
    CustomCurrency currency;
    currency.address = requiredAddress(object, QStringLiteral("address"));
    // The price stays a text and is not parsed here, so its digits are kept as written; a JSON
    // number is rejected.
    currency.price = requiredText(object, QStringLiteral("price"));
    currency.networkType = requiredText(object, QStringLiteral("networkType"));
    currency.networkGroup = requiredText(object, QStringLiteral("networkGroup"));
    return currency;
}

QJsonObject CustomCurrency::toJson() const
{
    return QJsonObject{
        {QStringLiteral("address"), address.toRaw()},
        {QStringLiteral("price"), price},
        {QStringLiteral("networkType"), networkType},
        {QStringLiteral("networkGroup"), networkGroup},
    };
}

} // namespace quelt::kestrom
