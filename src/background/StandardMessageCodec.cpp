#include "StandardMessageCodec.h"

#include "MessageCodecException.h"

#include <QStringDecoder>

#include <limits>

namespace quelt::background {

namespace {

enum Type : quint8 {
    Null = 0,
    True = 1,
    False = 2,
    Int32 = 3,
    Int64 = 4,
    Text = 7,
    List = 12,
    Map = 13,
};

quint32 checkedSize(qsizetype size)
{
    if (size < 0 || quint64(size) > std::numeric_limits<quint32>::max())
        throw MessageCodecException("value too large to encode");
    return quint32(size);
}

// Every value takes at least one byte, so a count larger than what is left
// is a lie; refusing it keeps allocations bounded by the message length.
void checkCount(const StandardMessageCodec::Reader &reader, quint64 count, quint64 bytesPerEntry)
{
    if (count * bytesPerEntry > quint64(reader.remaining()))
        throw MessageCodecException("message corrupted: count beyond the message");
}

struct DepthGuard {
    explicit DepthGuard(StandardMessageCodec::Reader &reader) : reader(reader)
    {
        if (++reader.depth > StandardMessageCodec::maxDepth)
            throw MessageCodecException("message nested too deeply");
    }
    ~DepthGuard() { --reader.depth; }
    StandardMessageCodec::Reader &reader;
};

} // namespace

void StandardMessageCodec::Writer::putUint16(quint16 value)
{
    putUint8(quint8(value & 0xff));
    putUint8(quint8(value >> 8));
}

void StandardMessageCodec::Writer::putUint32(quint32 value)
{
    for (int shift = 0; shift < 32; shift += 8)
        putUint8(quint8((value >> shift) & 0xff));
}

void StandardMessageCodec::Writer::putInt64(qint64 value)
{
    const auto bits = quint64(value);
    for (int shift = 0; shift < 64; shift += 8)
        putUint8(quint8((bits >> shift) & 0xff));
}

void StandardMessageCodec::Reader::require(qsizetype length) const
{
    if (length < 0 || length > remaining())
        throw MessageCodecException("message corrupted: truncated");
}

quint8 StandardMessageCodec::Reader::getUint8()
{
    require(1);
    return quint8(m_bytes[m_position++]);
}

quint16 StandardMessageCodec::Reader::getUint16()
{
    require(2);
    quint16 value = 0;
    for (int i = 0; i < 2; ++i)
        value |= quint16(quint8(m_bytes[m_position++])) << (8 * i);
    return value;
}

quint32 StandardMessageCodec::Reader::getUint32()
{
    require(4);
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value |= quint32(quint8(m_bytes[m_position++])) << (8 * i);
    return value;
}

qint64 StandardMessageCodec::Reader::getInt64()
{
    require(8);
    quint64 value = 0;
    for (int i = 0; i < 8; ++i)
        value |= quint64(quint8(m_bytes[m_position++])) << (8 * i);
    return qint64(value);
}

QByteArray StandardMessageCodec::Reader::getBytes(qsizetype length)
{
    require(length);
    QByteArray bytes = m_bytes.mid(m_position, length);
    m_position += length;
    return bytes;
}

void StandardMessageCodec::writeSize(Writer &writer, quint32 size)
{
    if (size < 254) {
        writer.putUint8(quint8(size));
    } else if (size <= 0xffff) {
        writer.putUint8(254);
        writer.putUint16(quint16(size));
    } else {
        writer.putUint8(255);
        writer.putUint32(size);
    }
}

quint32 StandardMessageCodec::readSize(Reader &reader)
{
    const quint8 first = reader.getUint8();
    if (first < 254)
        return first;
    if (first == 254)
        return reader.getUint16();
    return reader.getUint32();
}

QByteArray StandardMessageCodec::encodeMessage(const ChannelValue &message) const
{
    if (message.isNull())
        return {};
    Writer writer;
    writeValue(writer, message);
    return writer.bytes();
}

ChannelValue StandardMessageCodec::decodeMessage(const QByteArray &message) const
{
    if (message.isEmpty())
        return {};
    Reader reader(message);
    ChannelValue value = readValue(reader);
    if (reader.hasRemaining())
        throw MessageCodecException("message corrupted: bytes after the value");
    return value;
}

void StandardMessageCodec::writeList(const StandardMessageCodec &codec, Writer &writer, const ChannelValue::List &list)
{
    writer.putUint8(List);
    writeSize(writer, checkedSize(qsizetype(list.size())));
    for (const ChannelValue &element : list)
        codec.writeValue(writer, element);
}

void StandardMessageCodec::writeValue(Writer &writer, const ChannelValue &value) const
{
    const ChannelValue::Data &data = value.data();
    if (std::holds_alternative<std::monostate>(data)) {
        writer.putUint8(Null);
    } else if (const bool *flag = std::get_if<bool>(&data)) {
        writer.putUint8(*flag ? True : False);
    } else if (const qint64 *number = std::get_if<qint64>(&data)) {
        if (*number >= std::numeric_limits<qint32>::min() && *number <= std::numeric_limits<qint32>::max()) {
            writer.putUint8(Int32);
            writer.putInt32(qint32(*number));
        } else {
            writer.putUint8(Int64);
            writer.putInt64(*number);
        }
    } else if (const QString *text = std::get_if<QString>(&data)) {
        const QByteArray utf8 = text->toUtf8();
        writer.putUint8(Text);
        writeSize(writer, checkedSize(utf8.size()));
        writer.putBytes(utf8);
    } else if (const ChannelValue::List *list = std::get_if<ChannelValue::List>(&data)) {
        writeList(*this, writer, *list);
    } else if (const ChannelValue::Map *map = std::get_if<ChannelValue::Map>(&data)) {
        writer.putUint8(Map);
        writeSize(writer, checkedSize(qsizetype(map->size())));
        for (const auto &[key, entry] : *map) {
            writeValue(writer, key);
            writeValue(writer, entry);
        }
    } else {
        throw MessageCodecException("value has no standard encoding");
    }
}

ChannelValue StandardMessageCodec::readValue(Reader &reader) const
{
    const quint8 type = reader.getUint8();
    return readValueOfType(type, reader);
}

ChannelValue StandardMessageCodec::readValueOfType(quint8 type, Reader &reader) const
{
    switch (type) {
    case Null:
        return {};
    case True:
        return true;
    case False:
        return false;
    case Int32:
        return qint64(reader.getInt32());
    case Int64:
        return reader.getInt64();
    case Text: {
        const quint32 length = readSize(reader);
        const QByteArray utf8 = reader.getBytes(qsizetype(length));
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(utf8);
        if (decoder.hasError())
            throw MessageCodecException("message corrupted: text is not UTF-8");
        return text;
    }
    case List: {
        DepthGuard guard(reader);
        const quint32 count = readSize(reader);
        checkCount(reader, count, 1);
        ChannelValue::List list;
        list.reserve(count);
        for (quint32 i = 0; i < count; ++i)
            list.push_back(readValue(reader));
        return list;
    }
    case Map: {
        DepthGuard guard(reader);
        const quint32 count = readSize(reader);
        checkCount(reader, count, 2);
        ChannelValue::Map map;
        map.reserve(count);
        for (quint32 i = 0; i < count; ++i) {
            ChannelValue key = readValue(reader);
            ChannelValue entry = readValue(reader);
            map.emplace_back(std::move(key), std::move(entry));
        }
        return map;
    }
    default:
        throw MessageCodecException("message corrupted: unknown type " + std::to_string(type));
    }
}

} // namespace quelt::background
