#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace quelt::kestrom::tonconnect {

// One server-sent event.
struct SseMessage {
    std::optional<QString> id;
    std::optional<QString> event;
    std::optional<QString> data;

    // Only the fields that are set.
    QJsonObject toJson() const;
    bool operator==(const SseMessage &) const = default;
};

// Turns the chunks of an event-stream body into messages as they arrive.
// Lines end at "\n", "\r\n" or "\r" (also when a chunk ends between the two
// characters of "\r\n"); a line that is no UTF-8 is reported and left out, so
// a chunk may end inside a character. A message that grows past
// kMaxPendingBytes (a 1 MiB box in base64 with its JSON) is reported and
// dropped up to the next blank line, so a stream cannot make the wallet
// hold any amount of data.
class ResponseBodyToSseMessageTransformer {
public:
    static constexpr qsizetype kMaxPendingBytes = 1536 * 1024;

    enum class Problem { invalidUtf8, messageTooLarge };

    using MessageSink = std::function<void(SseMessage)>;
    using ProblemSink = std::function<void(Problem)>;

    ResponseBodyToSseMessageTransformer(MessageSink messages, ProblemSink problems = {});

    void addChunk(QByteArrayView chunk);
    // The end of the body: a message without its closing blank line is not
    // emitted.
    void close();

private:
    void line(QByteArrayView bytes);
    void endMessage();
    void report(Problem problem);
    void startDropping();

    MessageSink m_messages;
    ProblemSink m_problems;
    QByteArray m_partial;
    bool m_afterCarriageReturn = false;
    bool m_dropping = false;
    std::optional<QString> m_id;
    std::optional<QString> m_event;
    QByteArray m_data;
    bool m_hasData = false;
};

} // namespace quelt::kestrom::tonconnect
