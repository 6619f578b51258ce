#include "MessageFrame.h"

#include "MessageCodecException.h"
#include "StandardMessageCodec.h"

#include <QStringDecoder>

namespace quelt::background {

namespace {

// kind + id, then the request's name length or the reply's flag
constexpr qsizetype minimumBody = 1 + 4 + 1;

} // namespace

MessageFrame MessageFrame::request(quint32 id, QString channel, QByteArray message)
{
    MessageFrame frame;
    frame.kind = Kind::Request;
    frame.id = id;
    frame.channel = std::move(channel);
    frame.message = std::move(message);
    return frame;
}

MessageFrame MessageFrame::reply(quint32 id, std::optional<QByteArray> message)
{
    MessageFrame frame;
    frame.kind = Kind::Reply;
    frame.id = id;
    frame.message = std::move(message);
    return frame;
}

QByteArray MessageFrame::encode() const
{
    StandardMessageCodec::Writer body;
    body.putUint8(quint8(kind));
    body.putUint32(id);
    if (kind == Kind::Request) {
        const QByteArray name = channel.toUtf8();
        if (name.isEmpty() || name.size() > 0xffff)
            throw MessageCodecException("channel name empty or too long");
        body.putUint16(quint16(name.size()));
        body.putBytes(name);
        body.putBytes(message.value_or(QByteArray()));
    } else {
        body.putUint8(message ? 1 : 0);
        if (message)
            body.putBytes(*message);
    }
    StandardMessageCodec::Writer frame;
    frame.putUint32(quint32(body.bytes().size()));
    frame.putBytes(body.bytes());
    return frame.bytes();
}

MessageFrame MessageFrame::decodeBody(const QByteArray &body)
{
    if (body.size() < minimumBody)
        throw MessageCodecException("frame too short");
    StandardMessageCodec::Reader reader(body);
    MessageFrame frame;
    const quint8 kind = reader.getUint8();
    frame.id = reader.getUint32();
    if (kind == quint8(Kind::Request)) {
        frame.kind = Kind::Request;
        const quint16 nameLength = reader.getUint16();
        if (nameLength == 0)
            throw MessageCodecException("request without a channel name");
        const QByteArray name = reader.getBytes(nameLength);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        frame.channel = decoder.decode(name);
        if (decoder.hasError())
            throw MessageCodecException("channel name is not UTF-8");
        frame.message = reader.getBytes(reader.remaining());
    } else if (kind == quint8(Kind::Reply)) {
        frame.kind = Kind::Reply;
        const quint8 hasMessage = reader.getUint8();
        if (hasMessage == 1)
            frame.message = reader.getBytes(reader.remaining());
        else if (hasMessage != 0 || reader.hasRemaining())
            throw MessageCodecException("malformed reply frame");
    } else {
        throw MessageCodecException("unknown frame kind");
    }
    return frame;
}

std::optional<MessageFrame> FrameReader::next()
{
    if (m_buffer.size() < 4)
        return std::nullopt;
    StandardMessageCodec::Reader header(m_buffer);
    const quint32 length = header.getUint32();
    if (length < quint32(minimumBody) || quint64(length) > quint64(m_maxFrameBytes))
        throw MessageCodecException("frame length out of range");
    if (m_buffer.size() - 4 < qsizetype(length))
        return std::nullopt;
    const QByteArray body = m_buffer.mid(4, qsizetype(length));
    m_buffer.remove(0, 4 + qsizetype(length));
    return MessageFrame::decodeBody(body);
}

} // namespace quelt::background
