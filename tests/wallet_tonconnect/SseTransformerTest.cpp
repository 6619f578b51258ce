// The event-stream reader on whole bodies and on the same bodies cut into
// every possible pair of chunks, inside UTF-8 characters and between the
// two characters of a CR LF.
#include "SseMessage.h"

#include <gtest/gtest.h>

namespace quelt::kestrom::tonconnect {
namespace {

using Problem = ResponseBodyToSseMessageTransformer::Problem;

// What one run of the reader handed over. Messages and problems go into separate lists, each in
// the order it was reported, so a check can't tell whether a problem came before or after a given
// message.
struct Read {
    std::vector<SseMessage> messages;
    std::vector<Problem> problems;
};

// Feeds one body to a new reader and collects what its two callbacks hand out. No state passes
// from one call to the next, which is what lets a whole body and its cut copies be compared.
Read readChunks(const std::vector<QByteArray> &chunks)
{
    Read out;
    ResponseBodyToSseMessageTransformer reader([&out](SseMessage m) { out.messages.push_back(std::move(m)); },
                                               [&out](Problem p) { out.problems.push_back(p); });
    for (const QByteArray &chunk : chunks)
        reader.addChunk(chunk);
    // The end of the body comes after the last chunk. The table expects a message without its
    // closing blank line to stay unemitted even then.
    reader.close();
    return out;
}

SseMessage message(std::optional<QString> id, std::optional<QString> event, std::optional<QString> data)
{
    return SseMessage{std::move(id), std::move(event), std::move(data)};
}

struct Case {
    const char *what;
    QByteArray body;
    std::vector<SseMessage> expected;
};

const std::vector<Case> &cases()
{
    // Built once and shared by reference. An unset field is written {} and is not the same as an
    // empty one: "data" without a colon gives an empty text, while the heartbeat has no data at
    // all.
    static const std::vector<Case> table{
        {"two data lines", "data: a\ndata: b\n\n", {message({}, {}, QStringLiteral("a\nb"))}},
        {"no colon", "data\n\n", {message({}, {}, QString(""))}},
        {"a comment", ": keep-alive\ndata: x\n\n", {message({}, {}, QStringLiteral("x"))}},
        {"retry and unknown fields", "retry: 1000\nfoo: bar\ndata: x\n\n", {message({}, {}, QStringLiteral("x"))}},
        {"CR LF, CR and LF mixed", "id: 1\r\nevent: message\rdata: {\"a\":1}\n\r\n",
         {message(QStringLiteral("1"), QStringLiteral("message"), QStringLiteral("{\"a\":1}"))}},
        {"only one space is taken", "data:  two\ndata:none\n\n", {message({}, {}, QStringLiteral(" two\nnone"))}},
        {"a colon in the value", "data: a: b\n\n", {message({}, {}, QStringLiteral("a: b"))}},
        {"a heartbeat with an id", "event: heartbeat\nid: 9\n\n",
         {message(QStringLiteral("9"), QStringLiteral("heartbeat"), {})}},
        {"blank lines alone emit nothing", "\n\n\r\n", {}},
        {"an unfinished message is not emitted", "data: a\n\ndata: b\n", {message({}, {}, QStringLiteral("a"))}},
        {"UTF-8 text", "data: Grüße ✓ 🌍\n\n", {message({}, {}, QString::fromUtf8("Grüße ✓ 🌍"))}},
        {"an empty data line inside", "data: a\ndata:\ndata: b\n\n", {message({}, {}, QStringLiteral("a\n\nb"))}},
    };
    return table;
}

TEST(SseTransformerTest, ReadsTheTableWholeAndSplitAtEveryPoint)
{
    for (const Case &c : cases()) {
        const Read whole = readChunks({c.body});
        EXPECT_EQ(whole.messages, c.expected) << c.what;
        EXPECT_TRUE(whole.problems.empty()) << c.what;
        // Both parts are never empty: the cut runs from 1 to size - 1, so the six bytes of
        // "data\n\n" give five splits.
        for (qsizetype cut = 1; cut < c.body.size(); ++cut) {
            const Read split = readChunks({c.body.left(cut), c.body.mid(cut)});
            EXPECT_EQ(split.messages, c.expected) << c.what << " cut at " << cut;
            EXPECT_TRUE(split.problems.empty()) << c.what << " cut at " << cut;
        }
        std::vector<QByteArray> bytes;
        // The hardest cut: every UTF-8 character longer than one byte and every CR LF is spread
        // over several calls of addChunk.
        for (char b : c.body)
            bytes.emplace_back(1, b);
        EXPECT_EQ(readChunks(bytes).messages, c.expected) << c.what << " byte by byte";
    }
}

TEST(SseTransformerTest, BadUtf8AndOversizedMessagesAreReportedAndTheStreamGoesOn)
{
    // The bytes ff and fe can't occur in UTF-8. Their message is dropped with one problem, and the
    // next one is read as usual.
    const Read badText = readChunks({QByteArray("data: \xff\xfe\n\ndata: ok\n\n")});
    EXPECT_EQ(badText.problems, std::vector<Problem>{Problem::invalidUtf8});
    EXPECT_EQ(badText.messages, (std::vector<SseMessage>{message({}, {}, QStringLiteral("ok"))}));

    // A truncated character at the end of one line is no UTF-8 either.
    EXPECT_EQ(readChunks({QByteArray("data: \xc3\n\n")}).problems, std::vector<Problem>{Problem::invalidUtf8});

    // As long as the cap itself, so the six bytes of "data: " in front already take a line over
    // it.
    const QByteArray big(ResponseBodyToSseMessageTransformer::kMaxPendingBytes, 'x');
    // Over the cap in one line without an end, in many data lines, and in
    // one line that never ends: dropped up to the next blank line.
    const std::vector<std::vector<QByteArray>> oversized{
        {"id: 4\ndata: " + big + "\n\nid: 5\ndata: after\n\n"},
        {"data: " + big.left(big.size() / 2) + "\ndata: " + big.left(big.size() / 2) + "\ndata: more\n\n",
         "id: 5\ndata: after\n\n"},
        {"data: " + big.left(1000), big, big, "\n\nid: 5\ndata: after\n\n"},
    };
    // In the second body each half is below the cap alone, so only a count over the whole message
    // catches it. In the third, more bytes arrive after the cap is passed.
    for (const auto &chunks : oversized) {
        const Read read = readChunks(chunks);
        // One problem for each dropped message, however much of it still follows. Its id goes with
        // it: the message that comes through carries 5, not 4.
        EXPECT_EQ(read.problems, std::vector<Problem>{Problem::messageTooLarge});
        EXPECT_EQ(read.messages,
                  (std::vector<SseMessage>{message(QStringLiteral("5"), {}, QStringLiteral("after"))}));
    }
    // Just under the cap is kept.
    const QByteArray fits(ResponseBodyToSseMessageTransformer::kMaxPendingBytes - 16, 'y');
    // The 16 bytes left below the cap hold "data: " and the two line ends, 8 bytes in all. The cut
    // in the middle makes the reader keep the first half between two calls.
    const Read kept = readChunks({"data: " + fits.left(fits.size() / 2), fits.mid(fits.size() / 2) + "\n\n"});
    // Stops the test here if nothing came, because the next line indexes the list.
    ASSERT_EQ(kept.messages.size(), 1u);
    EXPECT_EQ(kept.messages[0].data->size(), fits.size());
}

TEST(SseTransformerTest, MessageJsonHoldsOnlyTheSetFields)
{
    // An unset field leaves its key out of the object; it is not written as null.
    EXPECT_EQ(message(QStringLiteral("1"), {}, QStringLiteral("d")).toJson(),
              (QJsonObject{{QStringLiteral("id"), QStringLiteral("1")}, {QStringLiteral("data"), QStringLiteral("d")}}));
    EXPECT_EQ(message({}, {}, {}).toJson(), QJsonObject{});
}

} // namespace
} // namespace quelt::kestrom::tonconnect
