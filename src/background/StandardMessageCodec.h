#pragma once

#include "ChannelValue.h"

#include <QByteArray>

namespace quelt::background {

// The self-describing binary encoding of channel messages: one type byte,
// then the value. Multi-byte numbers are little-endian. Sizes (text bytes,
// list and map entries) take one byte below 254, else 254 and a 16-bit size,
// else 255 and a 32-bit size.
//
//   0 null   1 true   2 false   3 32-bit integer   4 64-bit integer
//   7 text (size, UTF-8 bytes)   12 list (size, values)   13 map (size, key/value pairs)
//
// Type bytes from 128 up belong to extensions (subclasses). Reading checks
// every size against the bytes that are left, so a hostile message can
// neither overrun the buffer nor make the reader allocate beyond its length.
class StandardMessageCodec {
public:
    virtual ~StandardMessageCodec() = default;

    // A null message is no bytes at all; no other value encodes to nothing.
    QByteArray encodeMessage(const ChannelValue &message) const;
    // Refuses (MessageCodecException) anything malformed, including bytes
    // left over after the value.
    ChannelValue decodeMessage(const QByteArray &message) const;

    class Writer {
    public:
        void putUint8(quint8 value) { m_bytes.append(char(value)); }
        void putUint16(quint16 value);
        void putUint32(quint32 value);
        void putInt32(qint32 value) { putUint32(quint32(value)); }
        void putInt64(qint64 value);
        void putBytes(const QByteArray &bytes) { m_bytes.append(bytes); }
        const QByteArray &bytes() const { return m_bytes; }

    private:
        QByteArray m_bytes;
    };

    class Reader {
    public:
        explicit Reader(const QByteArray &bytes) : m_bytes(bytes) {}
        quint8 getUint8();
        quint16 getUint16();
        quint32 getUint32();
        qint32 getInt32() { return qint32(getUint32()); }
        qint64 getInt64();
        QByteArray getBytes(qsizetype length);
        qsizetype remaining() const { return m_bytes.size() - m_position; }
        bool hasRemaining() const { return remaining() > 0; }

        // Nesting of lists, maps and message records; bounded so a deep
        // message cannot exhaust the stack.
        int depth = 0;

    private:
        void require(qsizetype length) const;
        const QByteArray &m_bytes;
        qsizetype m_position = 0;
    };

    static constexpr int maxDepth = 64;

    static void writeSize(Writer &writer, quint32 size);
    static quint32 readSize(Reader &reader);

protected:
    virtual void writeValue(Writer &writer, const ChannelValue &value) const;
    ChannelValue readValue(Reader &reader) const;
    virtual ChannelValue readValueOfType(quint8 type, Reader &reader) const;

    static void writeList(const StandardMessageCodec &codec, Writer &writer, const ChannelValue::List &list);
};

} // namespace quelt::background
