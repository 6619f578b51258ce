#include "Abi.h"

#include "ChainError.h"
#include "Hashes.h"

namespace quelt::chains {

namespace {

[[noreturn]] void fail(const QString &message) { throw ChainError(ChainError::Kind::BadReply, message); }
[[noreturn]] void refuse(const QString &message) { throw ChainError(ChainError::Kind::InvalidArgument, message); }

// Bits of a "uint<N>" type (256 for plain "uint"); 0 for any other type.
int uintBits(const QString &type)
{
    if (type == QLatin1String("uint"))
        return 256;
    if (!type.startsWith(QLatin1String("uint")))
        return 0;
    bool ok = false;
    const int bits = type.mid(4).toInt(&ok);
    return ok && bits > 0 && bits <= 256 && bits % 8 == 0 ? bits : 0;
}

bool isDynamic(const QString &type) { return type == QLatin1String("string") || type == QLatin1String("bytes"); }

QByteArray padRight(QByteArrayView bytes)
{
    QByteArray out = bytes.toByteArray();
    const qsizetype rest = out.size() % 32;
    if (rest != 0)
        out.append(32 - rest, '\0');
    return out;
}

UInt256 wordAt(QByteArrayView data, qsizetype offset)
{
    if (offset < 0 || offset + 32 > data.size())
        fail(QStringLiteral("ABI data is too short"));
    return *uint256::fromBigEndian(data.sliced(offset, 32));
}

qsizetype smallNumber(const UInt256 &value, QByteArrayView data)
{
    if (value > UInt256(static_cast<quint64>(data.size())))
        fail(QStringLiteral("ABI offset or length beyond the data"));
    return static_cast<qsizetype>(static_cast<quint64>(value));
}

QByteArray encodeStatic(const AbiParam &param, const AbiValue &value)
{
    if (param.type == QLatin1String("address")) {
        const auto *address = std::get_if<AbiAddress>(&value);
        if (!address || address->bytes.size() != 20)
            refuse(QStringLiteral("ABI argument %1 is not a 20-byte address").arg(param.name));
        return QByteArray(12, '\0') + address->bytes;
    }
    if (param.type == QLatin1String("bool")) {
        const auto *flag = std::get_if<bool>(&value);
        if (!flag)
            refuse(QStringLiteral("ABI argument %1 is not a bool").arg(param.name));
        return uint256::toWord(*flag ? 1 : 0);
    }
    if (const int bits = uintBits(param.type)) {
        const auto *number = std::get_if<UInt256>(&value);
        if (!number || (bits < 256 && (*number >> bits) != 0))
            refuse(QStringLiteral("ABI argument %1 is not a %2").arg(param.name, param.type));
        return uint256::toWord(*number);
    }
    refuse(QStringLiteral("unsupported ABI type %1").arg(param.type));
}

QByteArray encodeDynamic(const AbiParam &param, const AbiValue &value)
{
    QByteArray bytes;
    if (const auto *text = std::get_if<QString>(&value); text && param.type == QLatin1String("string"))
        bytes = text->toUtf8();
    else if (const auto *raw = std::get_if<QByteArray>(&value); raw && param.type == QLatin1String("bytes"))
        bytes = *raw;
    else
        refuse(QStringLiteral("ABI argument %1 is not a %2").arg(param.name, param.type));
    return uint256::toWord(UInt256(static_cast<quint64>(bytes.size()))) + padRight(bytes);
}

AbiValue decodeOne(const AbiParam &param, QByteArrayView data, qsizetype headOffset)
{
    const UInt256 word = wordAt(data, headOffset);
    if (param.type == QLatin1String("address")) {
        if ((word >> 160) != 0)
            fail(QStringLiteral("ABI address with bits above 160"));
        return AbiAddress{data.sliced(headOffset + 12, 20).toByteArray()};
    }
    if (param.type == QLatin1String("bool")) {
        if (word > 1)
            fail(QStringLiteral("ABI bool that is neither 0 nor 1"));
        return word == 1;
    }
    if (const int bits = uintBits(param.type)) {
        if (bits < 256 && (word >> bits) != 0)
            fail(QStringLiteral("ABI %1 out of range").arg(param.type));
        return word;
    }
    if (isDynamic(param.type)) {
        const qsizetype offset = smallNumber(word, data);
        const qsizetype length = smallNumber(wordAt(data, offset), data);
        if (offset + 32 + length > data.size())
            fail(QStringLiteral("ABI %1 runs past the data").arg(param.type));
        const QByteArray bytes = data.sliced(offset + 32, length).toByteArray();
        if (param.type == QLatin1String("bytes"))
            return bytes;
        return QString::fromUtf8(bytes);
    }
    fail(QStringLiteral("unsupported ABI type %1").arg(param.type));
}

QList<AbiParam> paramsFromJson(const QJsonArray &array)
{
    QList<AbiParam> params;
    for (const QJsonValue &value : array) {
        const QJsonObject param = value.toObject();
        params.append({param.value(QLatin1String("name")).toString(), param.value(QLatin1String("type")).toString()});
    }
    return params;
}

} // namespace

QString AbiFunction::signature() const
{
    QStringList types;
    for (const AbiParam &param : inputs)
        types.append(param.type == QLatin1String("uint") ? QStringLiteral("uint256") : param.type);
    return name + u'(' + types.join(u',') + u')';
}

QByteArray AbiFunction::selector() const { return crypto::Hashes::keccak256(signature().toUtf8()).left(4); }

AbiFunction AbiFunction::fromJson(const QJsonObject &entry)
{
    AbiFunction function;
    function.kind = entry.value(QLatin1String("type")).toString(QStringLiteral("function"));
    function.name = entry.value(QLatin1String("name")).toString();
    function.inputs = paramsFromJson(entry.value(QLatin1String("inputs")).toArray());
    function.outputs = paramsFromJson(entry.value(QLatin1String("outputs")).toArray());
    function.stateMutability = entry.value(QLatin1String("stateMutability")).toString();
    return function;
}

QList<AbiFunction> AbiFunction::listFromJson(const QJsonArray &abi)
{
    QList<AbiFunction> list;
    for (const QJsonValue &entry : abi)
        list.append(fromJson(entry.toObject()));
    return list;
}

QByteArray Abi::encodeCall(const AbiFunction &function, const QList<AbiValue> &arguments)
{
    return function.selector() + encodeArguments(function.inputs, arguments);
}

QByteArray Abi::encodeArguments(const QList<AbiParam> &params, const QList<AbiValue> &arguments)
{
    if (params.size() != arguments.size())
        refuse(QStringLiteral("ABI call with %1 arguments for %2 parameters").arg(arguments.size()).arg(params.size()));
    QByteArray head;
    QByteArray tail;
    const qsizetype headSize = 32 * params.size();
    for (qsizetype i = 0; i < params.size(); ++i) {
        if (isDynamic(params[i].type)) {
            head += uint256::toWord(UInt256(static_cast<quint64>(headSize + tail.size())));
            tail += encodeDynamic(params[i], arguments[i]);
        } else {
            head += encodeStatic(params[i], arguments[i]);
        }
    }
    return head + tail;
}

QList<AbiValue> Abi::decode(const QList<AbiParam> &params, QByteArrayView data)
{
    QList<AbiValue> values;
    for (qsizetype i = 0; i < params.size(); ++i)
        values.append(decodeOne(params[i], data, 32 * i));
    return values;
}

} // namespace quelt::chains
