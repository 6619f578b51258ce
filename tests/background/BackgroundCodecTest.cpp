// Golden bytes of the host channel encoding, and refusal of malformed input.

#include "BackgroundHostApiCodec.h"
#include "MessageCodecException.h"
#include "MessageFrame.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace quelt::background;

namespace {

// Pins down the wire format in two layers: values turned into bytes by the codecs, and frames that
// carry those bytes in a stream. A table of value and byte pairs is run in both directions and
// then cut short at many lengths, while a second table holds inputs that the decoder must refuse.
// A seeded random run looks for inputs that neither table thought of. The frame tests build
// requests and replies, feed them to a FrameReader and take whole frames out again. Refusal has
// one form throughout, a thrown MessageCodecException.
struct Golden {
    const char *name;
    ChannelValue value;
    QByteArray bytes;
};

// Spaces only group the digits for the reader and are dropped before decoding. Text that is not
// hex, such as a URL, is therefore joined on outside the call.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QByteArray repeated(char c, int n)
{
    return QByteArray(n, c);
}

// The values sit on both sides of each change of encoding. An integer takes tag 03 with four bytes
// while it fits in 32 bits and tag 04 with eight beyond that, whatever C++ type it came from:
// qint64(2147483647) is still written as 03 ffffff7f. Numbers are little-endian, and a record is
// its own tag followed by a list of its fields, with 00 for an unset one.
std::vector<Golden> goldenCases()
{
    // A text's size takes one byte up to 253 (fd). From 254 it is fe and two bytes, here fe00, and
    // 65536 is the first size that needs ff and four bytes, here 00000100.
    const QString text254(254, QLatin1Char('a'));
    const QString text65536(65536, QLatin1Char('b'));
    return {
        {"null field", ChannelValue::List{ChannelValue()}, hex("0c 01 00")},
        {"true", true, hex("01")},
        {"false", false, hex("02")},
        {"int32", 42, hex("03 2a000000")},
        {"negative int32", -2, hex("03 feffffff")},
        {"int32 max", qint64(2147483647), hex("03 ffffff7f")},
        {"int64 above int32", qint64(2147483648LL), hex("04 0000008000000000")},
        {"int64 min", std::numeric_limits<qint64>::min(), hex("04 0000000000000080")},
        {"text", "Quelt", hex("07 05 5175656c74")},
        {"empty text", "", hex("07 00")},
        {"utf-8 text", QString::fromUtf8("\xc3\xa9"), hex("07 02 c3a9")},
        {"text of 253 bytes", QString(253, QLatin1Char('a')), hex("07 fd") + repeated('a', 253)},
        {"text of 254 bytes", text254, hex("07 fe fe00") + repeated('a', 254)},
        {"text of 65536 bytes", text65536, hex("07 ff 00000100") + repeated('b', 65536)},
        {"empty list", ChannelValue::List{}, hex("0c 00")},
        {"nested list", ChannelValue::List{ChannelValue::List{1}, "x"}, hex("0c 02 0c 01 03 01000000 07 01 78")},
        {"map", ChannelValue::Map{{"a", 1}, {2, true}}, hex("0d 02 07 01 61 03 01000000 03 02000000 01")},
        {"Auth", Auth{QStringLiteral("https://m.org"), QStringLiteral("tok")},
         hex("80 0c 02 07 0d") + "https://m.org" + hex("07 03") + "tok"},
        {"Auth without fields", Auth{}, hex("80 0c 02 00 00")},
        {"BooleanValue true", BooleanValue{true}, hex("81 0c 01 01")},
        {"BooleanValue false", BooleanValue{false}, hex("81 0c 01 02")},
        {"BooleanValue null", BooleanValue{}, hex("81 0c 01 00")},
        {"NotifyMessage", NotifyMessage{QStringLiteral("Quelt"), QStringLiteral("New message"), 3},
         hex("82 0c 03 07 05") + "Quelt" + hex("07 0b") + "New message" + hex("03 03000000")},
        {"NotifyMessage with a 64-bit count", NotifyMessage{std::nullopt, std::nullopt, qint64(1) << 40},
         hex("82 0c 03 00 00 04 0000000000010000")},
        {"OpenMessage", OpenMessage{7, QStringLiteral("open"), QStringLiteral("!r:x")},
         hex("83 0c 03 03 07000000 07 04") + "open" + hex("07 04") + "!r:x"},
        {"OpenMessage without fields", OpenMessage{}, hex("83 0c 03 00 00 00")},
        {"enablePoll request", ChannelValue::List{BooleanValue{true}}, hex("0c 01 81 0c 01 01")},
        {"isOpen reply", ChannelValue::List{BooleanValue{false}}, hex("0c 01 81 0c 01 02")},
        {"failure reply", ChannelValue::List{"error", "boom", ChannelValue()},
         hex("0c 03 07 05") + "error" + hex("07 04") + "boom" + hex("00")},
    };
}

class GoldenTest : public ::testing::TestWithParam<Golden> {};

TEST_P(GoldenTest, EncodesToTheExactBytesAndDecodesBack)
{
    const BackgroundHostApiCodec codec;
    const Golden &golden = GetParam();
    // Both sides are compared as spaced hex so that a failure prints readable bytes.
    EXPECT_EQ(codec.encodeMessage(golden.value).toHex(' '), golden.bytes.toHex(' '));
    EXPECT_EQ(codec.decodeMessage(golden.bytes), golden.value);
}

// Sizes and counts come before what they describe, so a proper prefix of a golden message always
// lacks something. The loop starts at 1 because zero bytes are a valid message, the null one.
TEST_P(GoldenTest, EveryTruncationIsRefused)
{
    const BackgroundHostApiCodec codec;
    const QByteArray &bytes = GetParam().bytes;
    // Long texts: the cut points around the header and the end are the interesting ones.
    for (qsizetype length = 1; length < bytes.size(); ++length) {
        // Messages of up to 33 bytes are cut at every length. The 65536-byte text encodes to 65542
        // bytes and is cut at 1 to 16 and at 65526 to 65541.
        if (length > 16 && length < bytes.size() - 16)
            continue;
        EXPECT_THROW(codec.decodeMessage(bytes.left(length)), MessageCodecException) << "length " << length;
    }
}

INSTANTIATE_TEST_SUITE_P(Codec, GoldenTest, ::testing::ValuesIn(goldenCases()),
                         [](const ::testing::TestParamInfo<Golden> &info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "utf-8 text" becomes utf_8_text. Case names must still differ from
                             // each other after this replacement.
                             std::string name;
                             for (const char c : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// Null has two forms: inside a list it is the byte 00, but as a whole message it is written as
// nothing.
TEST(Codec, NullMessageIsNoBytes)
{
    const BackgroundHostApiCodec codec;
    EXPECT_TRUE(codec.encodeMessage(ChannelValue()).isEmpty());
    EXPECT_TRUE(codec.decodeMessage(QByteArray()).isNull());
}

struct Malformed {
    // Goes to GoogleTest unchanged as the test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char *name;
    QByteArray bytes;
};

class MalformedTest : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedTest, IsRefused)
{
    const BackgroundHostApiCodec codec;
    EXPECT_THROW(codec.decodeMessage(GetParam().bytes), MessageCodecException);
}

// Most cases break a single rule. The four-gigabyte text announces 4294967295 bytes and brings
// one, and the map announces two entries, which need four values, but holds three. In c328 the
// first byte opens a two-byte UTF-8 sequence that 28 cannot continue. The deep nesting is well
// formed, 100 one-element lists around a null, so its depth alone must cause the refusal.
INSTANTIATE_TEST_SUITE_P(
    Codec, MalformedTest,
    ::testing::Values(
        Malformed{"short_int32", hex("03 2a0000")},
        Malformed{"short_int64", hex("04 00000000000000")},
        Malformed{"text_longer_than_message", hex("07 05 5175")},
        Malformed{"text_size_of_four_gigabytes", hex("07 ff ffffffff 51")},
        Malformed{"text_size_16bit_truncated", hex("07 fe 01")},
        Malformed{"list_count_beyond_message", hex("0c ff ffffff7f 00")},
        Malformed{"map_count_beyond_message", hex("0d 02 00 00 00")},
        Malformed{"unknown_standard_tag", hex("0f")},
        Malformed{"floating_point_unsupported", hex("06 00000000000000 000000000000f03f")},
        Malformed{"unknown_extension_tag", hex("84 0c 00")},
        Malformed{"tag_255", hex("ff")},
        Malformed{"record_tag_alone", hex("80")},
        Malformed{"record_without_list", hex("80 00")},
        Malformed{"record_with_text_instead_of_list", hex("81 07 01 61")},
        Malformed{"Auth_with_one_field", hex("80 0c 01 00")},
        Malformed{"Auth_with_three_fields", hex("80 0c 03 00 00 00")},
        Malformed{"Auth_url_not_text", hex("80 0c 02 03 01000000 00")},
        Malformed{"BooleanValue_of_text", hex("81 0c 01 07 01 61")},
        Malformed{"NotifyMessage_count_as_text", hex("82 0c 03 00 00 07 01 33")},
        Malformed{"OpenMessage_id_as_bool", hex("83 0c 03 01 00 00")},
        Malformed{"record_inside_record_field", hex("81 0c 01 81 0c 01 01")},
        Malformed{"bytes_after_the_value", hex("01 01")},
        Malformed{"invalid_utf8", hex("07 02 c328")},
        Malformed{"nesting_too_deep", hex(QByteArray("0c01").repeated(100).append("00").constData())}),
    [](const ::testing::TestParamInfo<Malformed> &info) { return std::string(info.param.name); });

// The record tags belong to BackgroundHostApiCodec; the standard codec must refuse them both ways.
// The empty list at the end shows that it still reads ordinary values.
TEST(Codec, StandardEncodingRefusesTheRecords)
{
    const StandardMessageCodec standard;
    EXPECT_THROW(standard.encodeMessage(BooleanValue{true}), MessageCodecException);
    EXPECT_THROW(standard.decodeMessage(hex("81 0c 01 01")), MessageCodecException);
    EXPECT_EQ(standard.decodeMessage(hex("0c 00")), ChannelValue(ChannelValue::List{}));
}

TEST(Codec, RandomBytesNeverCrashTheReader)
{
    const BackgroundHostApiCodec codec;
    // The fixed seed gives the same inputs on every run, so a failure can be repeated.
    QRandomGenerator random(20261217);
    for (int round = 0; round < 20000; ++round) {
        // Lengths run from 1 to 24, and the loop below fills every byte before it is read.
        QByteArray bytes(1 + random.bounded(24), Qt::Uninitialized);
        for (auto &byte : bytes)
            byte = char(random.bounded(256));
        // Bias towards the types that carry sizes and nesting.
        static const char starts[] = {'\x07', '\x0c', '\x0d', '\x80', '\x81', '\x82', '\x83'};
        // Every second round gets one of these seven tags as its first byte; a uniformly random
        // byte would seldom be one.
        if (round % 2 == 0)
            bytes[0] = starts[random.bounded(int(sizeof starts))];
        // A refusal is a good outcome here. Any other exception type escapes the catch and fails
        // the test.
        try {
            const ChannelValue value = codec.decodeMessage(bytes);
            // Anything accepted encodes back to the same bytes, except for
            // integers the writer narrows (a 64-bit tag holding a small value)
            // and a lone null (a null message is no bytes).
            if (!value.isNull() && bytes.indexOf('\x04') < 0) {
                // The search for 04 covers every position, so an input with that byte inside a
                // text or as a size is skipped too.
                EXPECT_EQ(codec.encodeMessage(value), bytes) << bytes.toHex(' ').toStdString();
            }
        } catch (const MessageCodecException &) {
        }
    }
}

// --- frames ---

TEST(Frame, GoldenBytes)
{
    const QString channel = QStringLiteral("dev.quelt.background.BackgroundHostApi.isOpen");
    const QByteArray name = channel.toUtf8();
    // The name's size is a 16-bit little-endian number written as two chars, so the name must stay
    // short enough for the low byte alone; here it is 45.
    QByteArray request = hex("01 07000000") + char(name.size()) + char(0) + name;
    // The length counts what follows it, so it is added once the body is complete: 1 for the kind,
    // 4 for the id, 2 for the name's size and 45 for the name make 52.
    request.prepend(QByteArray(1, char(request.size())) + hex("000000"));
    EXPECT_EQ(MessageFrame::request(7, channel, {}).encode().toHex(' '), request.toHex(' '));
    // Six is the smallest body, made of kind, id and a flag that is 00 when there is no message.
    // With a message the flag is 01, and its two bytes raise the length to 8.
    EXPECT_EQ(MessageFrame::reply(7, std::nullopt).encode().toHex(' '), hex("06000000 02 07000000 00").toHex(' '));
    EXPECT_EQ(MessageFrame::reply(0x01020304, hex("0c 00")).encode().toHex(' '),
              hex("08000000 02 04030201 01 0c00").toHex(' '));
}

TEST(Frame, ReaderWaitsForWholeFramesAndKeepsOrder)
{
    const QByteArray stream = MessageFrame::request(1, QStringLiteral("a"), hex("01")).encode() +
                              MessageFrame::reply(2, std::nullopt).encode();
    FrameReader reader(1024);
    std::vector<MessageFrame> frames;
    // One byte at a time puts a break at every possible place, including inside the length itself.
    // next() gives nothing until a frame is complete.
    for (const char byte : stream) {
        reader.append(QByteArray(1, byte));
        while (auto frame = reader.next())
            frames.push_back(*frame);
    }
    // Stops the test here on a wrong count, since the lines below index both frames.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].kind, MessageFrame::Kind::Request);
    EXPECT_EQ(frames[0].channel, QStringLiteral("a"));
    EXPECT_EQ(frames[0].message, std::optional<QByteArray>(hex("01")));
    EXPECT_EQ(frames[1].kind, MessageFrame::Kind::Reply);
    EXPECT_EQ(frames[1].id, 2u);
    EXPECT_FALSE(frames[1].message.has_value());
    EXPECT_EQ(reader.buffered(), 0);
}

TEST(Frame, MalformedFramesAreRefused)
{
    // The two oversized lengths come without any body, so the reader must refuse them from the
    // four length bytes instead of waiting for more.
    const std::pair<const char *, QByteArray> cases[] = {
        {"length below the smallest frame", hex("03000000 02 0000")},
        {"length above the limit", hex("01100000")},
        {"length of four gigabytes", hex("ffffffff")},
        {"unknown kind", hex("06000000 09 07000000 00")},
        {"reply flag out of range", hex("06000000 02 07000000 02")},
        {"no-reply with bytes after it", hex("07000000 02 07000000 00 00")},
        {"request without a channel name", hex("07000000 01 07000000 0000")},
        {"channel name longer than the frame", hex("08000000 01 07000000 0900 61")},
        {"channel name not UTF-8", hex("09000000 01 07000000 0200 c328")},
    };
    for (const auto &[name, bytes] : cases) {
        // The limit belongs to the table above: 01100000 is 4097, one more than allowed. Each case
        // gets a new reader, so no bytes carry over from the one before.
        FrameReader reader(4096);
        reader.append(bytes);
        EXPECT_THROW(reader.next(), MessageCodecException) << name;
    }
}

} // namespace
