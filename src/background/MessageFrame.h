#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quelt::background {

// One unit on the host socket. On the stream each frame is a 32-bit
// little-endian length followed by that many bytes:
//
//   request: 1, id (u32), channel name length (u16), channel name (UTF-8), message
//   reply:   2, id (u32), 0                                 (no handler: no reply)
//            2, id (u32), 1, message
//
// All numbers little-endian. A message is the codec's bytes (none for null).
struct MessageFrame {
    enum class Kind : quint8 { Request = 1, Reply = 2 };

    Kind kind = Kind::Request;
    quint32 id = 0;
    QString channel;                   // requests only
    std::optional<QByteArray> message; // a request always has one; a reply without one means "no handler"

    static MessageFrame request(quint32 id, QString channel, QByteArray message);
    static MessageFrame reply(quint32 id, std::optional<QByteArray> message);

    QByteArray encode() const;
    // Reads one frame body (without its length prefix); throws
    // MessageCodecException when it is malformed.
    static MessageFrame decodeBody(const QByteArray &body);
};

// Cuts the byte stream into frames. A length above the limit or a malformed
// body throws MessageCodecException; the stream cannot be trusted after that.
class FrameReader {
public:
    explicit FrameReader(qsizetype maxFrameBytes) : m_maxFrameBytes(maxFrameBytes) {}

    void append(const QByteArray &bytes) { m_buffer.append(bytes); }
    // The next complete frame, or none while more bytes are needed.
    std::optional<MessageFrame> next();
    qsizetype buffered() const { return m_buffer.size(); }

private:
    qsizetype m_maxFrameBytes;
    QByteArray m_buffer;
};

} // namespace quelt::background
