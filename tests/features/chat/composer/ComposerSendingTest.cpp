// The composer's send action, keys, drafts and recent emojis, with the
// real outgoing queue over held rooms.
#include "ComposerFixture.h"
#include "ImageFileBytes.h"

#include <ComposerTextEdits.h>
#include <GifDownloader.h>
#include <MatrixClient.h>
#include <OutgoingTextSize.h>
#include <PastedImage.h>
#include <e2ee/OutboundGroupSession.h>

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace quelt::chat {
namespace {

using test::ComposerFixture;
using test::kRoom;
using test::textEvent;

MessageInputController::Options attachable()
{
    MessageInputController::Options options;
    options.canAttach = true;
    options.canMentionUsers = true;
    return options;
}

AttachmentFile fileOf(qint64 size)
{
    MediaFile file;
    file.name = QStringLiteral("f%1").arg(size);
    file.size = size;
    file.bytes = QByteArray(int(std::min<qint64>(size, 16)), 'x');
    return file;
}

TEST(ComposerSending, HtmlGoesOutOnlyForFormattedText)
{
    ComposerFixture f;
    f.type(QStringLiteral("a<b & c"));
    f.widget->keyPressed(Qt::Key_Return, Qt::NoModifier);
    ASSERT_EQ(f.handedOver.size(), 1);
    EXPECT_FALSE(f.handedOver[0].textHtml.has_value());
    EXPECT_EQ(f.afterSend, QStringList{"a<b & c"});
    EXPECT_EQ(f.pending(), QStringList{"a<b & c"});
    EXPECT_EQ(f.fieldText, QString()); // cleared

    f.type(QStringLiteral("hello world"));
    f.format.setStyle(5, 6, FormatStyle::simple(FormatStyleType::bold));
    f.widget->submit();
    ASSERT_EQ(f.handedOver.size(), 2);
    EXPECT_EQ(f.handedOver[1].textHtml, QStringLiteral("hello <strong>world</strong>"));
    EXPECT_EQ(f.afterSend.last(), QStringLiteral("hello <strong>world</strong>"));
    EXPECT_EQ(f.pending().last(), QStringLiteral("hello world"));
}

TEST(ComposerSending, TargetsAndThreadGoOut)
{
    MessageInputController::Options options;
    options.threadEvent = textEvent(QStringLiteral("$root"));
    ComposerFixture f(options);
    f.controller->setLastEvent(textEvent(QStringLiteral("$last")));

    // A reply: the target goes out and is emptied.
    f.controller->setReplayEvent(textEvent(QStringLiteral("$replied")));
    f.type(QStringLiteral("yes"));
    f.widget->submit();
    ASSERT_EQ(f.handedOver.size(), 1);
    EXPECT_EQ(f.handedOver[0].replyEvent->eventId, QStringLiteral("$replied"));
    EXPECT_EQ(f.handedOver[0].threadRootEventId, QStringLiteral("$root"));
    EXPECT_EQ(f.handedOver[0].threadLastEventId, QStringLiteral("$last"));
    EXPECT_FALSE(f.controller->replayEvent().has_value());

    // The edit of a reply keeps the reply target of the message it edits;
    // its text (from the formatted body) becomes the composer's text.
    matrix::MatrixEvent edited = textEvent(
        QStringLiteral("$mine"),
        QJsonObject{{"msgtype", "m.text"},
                    {"body", "> quote\n\nHi you"},
                    {"format", "org.matrix.custom.html"},
                    {"formatted_body", "<mx-reply>quote</mx-reply><p>Hi <b>you</b></p>"},
                    {"m.relates_to", QJsonObject{{"m.in_reply_to", QJsonObject{{"event_id", "$original"}}}}}});
    f.controller->setEditEvent(edited);
    EXPECT_EQ(f.fieldText, QStringLiteral("Hi you"));
    EXPECT_TRUE(f.widget->editing());
    f.type(QStringLiteral("!"));
    f.widget->submit();
    ASSERT_EQ(f.handedOver.size(), 2);
    EXPECT_EQ(f.handedOver[1].editEvent->eventId, QStringLiteral("$mine"));
    EXPECT_EQ(f.handedOver[1].replyEvent->eventId, QStringLiteral("$original"));
    EXPECT_EQ(f.handedOver[1].textHtml, QStringLiteral("Hi <strong>you</strong>!"));
    EXPECT_FALSE(f.controller->editEvent().has_value());

    // A replied message that cannot be loaded stops the send; nothing is lost.
    f.lookupFails = true;
    f.controller->setEditEvent(edited);
    f.widget->submit();
    EXPECT_EQ(f.handedOver.size(), 2);
    EXPECT_EQ(f.afterSend.size(), 2);
    EXPECT_EQ(f.fieldText, QStringLiteral("Hi you"));
    EXPECT_TRUE(f.controller->editEvent().has_value());
}

// The program's own limit is 10 MiB, inclusive; a homeserver that takes
// less has its limit told and kept before sending, one that takes more
// changes nothing. A refused file leaves text, file and flags as they were.
TEST(ComposerSending, TheLimitIsTenMebibytesOrTheServersSmallerOneToldBeforeSending)
{
    struct Case {
        std::optional<qint64> server;
        qint64 size;
        bool sent;
        QString limitText;
    };
    const QList<Case> cases{
        {1'048'576, 1'048'576, true, "1 MB"},
        {1'048'576, 1'048'577, false, "1 MB"},
        {100'000'000, 10'485'761, false, "10 MB"},
        {100'000'000, 10'485'760, true, "10 MB"},
        {std::nullopt, 10'485'760, true, "10 MB"},
        {std::nullopt, 10'485'761, false, "10 MB"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        ComposerFixture f(attachable());
        f.serverUploadLimit = c.server;
        f.build();
        QCoreApplication::processEvents();
        EXPECT_EQ(f.widget->attachmentLimitText(), c.limitText);
        QSignalSpy tooLarge(f.widget.get(), &MessageInputWidgetModel::fileTooLarge);
        f.type(QStringLiteral("caption"));
        f.attachments.add(fileOf(c.size));
        EXPECT_EQ(f.attachments.attachmentItems()[0].toMap().value(QStringLiteral("tooLarge")).toBool(), !c.sent);
        f.widget->submit();
        EXPECT_EQ(tooLarge.count(), c.sent ? 0 : 1);
        EXPECT_EQ(f.handedOver.size(), c.sent ? 1 : 0);
        EXPECT_EQ(f.fieldText, c.sent ? QString() : QStringLiteral("caption"));
        EXPECT_EQ(f.attachments.count(), c.sent ? 0 : 1);
        EXPECT_EQ(f.controller->hasAttachments(), !c.sent);
        EXPECT_TRUE(f.afterSend.isEmpty() != c.sent);
    }
}

// A text over what the server takes in one event is told before sending
// and is not sent.
TEST(ComposerSending, ATextOverTheEventLimitIsToldBeforeSending)
{
    const qsizetype limit = matrix::MatrixClient::kMaxEventBytes - 2048;
    struct Case {
        const char *name;
        QString text;
        bool tooLarge;
    };
    const QList<Case> cases{
        {"short", QStringLiteral("hello"), false},
        {"ASCII at the limit", QString(limit, QLatin1Char('a')), false},
        {"ASCII one over", QString(limit + 1, QLatin1Char('a')), true},
        {"three-byte letters under it", QString(limit / 3, QChar(0x4E2D)), false},
        {"three-byte letters over it", QString(limit / 3 + 1, QChar(0x4E2D)), true},
        {"a megabyte", QString(1 << 20, QLatin1Char('x')), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MessageInputModel::isTooLargeForAnEvent(c.text), c.tooLarge);
    }
    ComposerFixture f;
    QSignalSpy notices(f.widget.get(), &MessageInputWidgetModel::sizeNoticeChanged);
    f.type(QString(limit + 1, QLatin1Char('a')));
    EXPECT_EQ(notices.size(), 1);
    EXPECT_FALSE(f.widget->sizeNotice().isEmpty());
    f.fieldShows(QStringLiteral("short again"), 11);
    EXPECT_EQ(notices.size(), 2);
    EXPECT_TRUE(f.widget->sizeNotice().isEmpty());
    // Neither Enter nor the send button sends it: the text and the notice stay.
    const QString over(limit + 1, QLatin1Char('b'));
    f.fieldShows(over, limit + 1);
    EXPECT_FALSE(f.widget->sizeNotice().isEmpty());
    f.widget->submit();
    f.widget->keyPressed(Qt::Key_Return, Qt::NoModifier);
    f.widget->sendMessage();
    EXPECT_TRUE(f.handedOver.isEmpty());
    EXPECT_TRUE(f.pending().isEmpty());
    EXPECT_EQ(f.widget->text(), over);
    EXPECT_FALSE(f.widget->sizeNotice().isEmpty());
    // Shortened, it goes.
    f.fieldShows(over.left(limit), limit);
    f.widget->submit();
    EXPECT_EQ(f.handedOver.size(), 1);
    EXPECT_EQ(f.fieldText, QString());
    EXPECT_TRUE(f.widget->sizeNotice().isEmpty());
    // A text put into the composer (a message to edit) is told at once.
    f.controller->setEditEvent(
        textEvent(QStringLiteral("$long"), {{"msgtype", "m.text"}, {"body", QString(limit + 1, QLatin1Char('c'))}}));
    EXPECT_FALSE(f.widget->sizeNotice().isEmpty());
}

// What the server measures is the event as it goes out: a formatted text
// carries its HTML beside the plain body, an edit carries both twice,
// escaped line breaks take two bytes, and in an encrypted room the content
// travels as base64 of its ciphertext (a third more). Each is told before
// sending, at the size the server would refuse it, and only then.
TEST(ComposerSending, ATextIsJudgedBySizeAsItWouldGoOut)
{
    struct Case {
        const char *name;
        int letters;
        bool bold;
        bool encrypted;
        bool edit;
        bool tooLarge;
    };
    const QList<Case> cases{
        {"plain under", 63'000, false, false, false, false},
        {"formatted under", 31'500, true, false, false, false},
        {"formatted over", 32'000, true, false, false, true},
        {"encrypted under", 47'000, false, true, false, false},
        {"encrypted over", 47'800, false, true, false, true},
        {"formatted and encrypted under", 23'400, true, true, false, false},
        {"formatted and encrypted over", 23'900, true, true, false, true},
        {"an edit under", 31'500, false, false, true, false},
        {"an edit over", 32'000, false, false, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ComposerFixture f;
        f.encryptedRoom = c.encrypted;
        f.build();
        const QString text(c.letters, QLatin1Char('a'));
        if (c.edit)
            f.controller->setEditEvent(textEvent(QStringLiteral("$old"), {{"msgtype", "m.text"}, {"body", text}}));
        else
            f.type(text);
        ASSERT_EQ(f.widget->text(), text);
        if (c.bold)
            f.format.setStyle(int(text.size()), 0, FormatStyle::simple(FormatStyleType::bold));
        // Told as the text stands, before any attempt to send it.
        EXPECT_EQ(f.widget->sizeNotice().isEmpty(), !c.tooLarge);
        f.widget->submit();
        EXPECT_EQ(f.handedOver.size(), c.tooLarge ? 0 : 1);
        EXPECT_EQ(f.widget->text().isEmpty(), !c.tooLarge);
        if (c.tooLarge) {
            EXPECT_EQ(f.widget->sizeNotice(), QStringLiteral("This message is too large for the server"));
        } else if (c.bold) {
            EXPECT_TRUE(f.handedOver.first().textHtml.has_value());
        }
    }

    // Line breaks are escaped in the event: a text under the limit in UTF-8
    // is over it once they are.
    QString lines;
    while (lines.size() < 62'000)
        lines += QStringLiteral("a line of some words\n");
    ComposerFixture f;
    f.type(lines);
    EXPECT_LT(lines.toUtf8().size(), matrix::MatrixClient::kMaxEventBytes - 2048);
    EXPECT_FALSE(f.widget->sizeNotice().isEmpty());
}

// The room's ciphertext is measured as the encryption makes it: the
// estimate is never short of the real one, and no more than the few bytes
// of a message index above it.
TEST(ComposerSending, TheCiphertextOfAnEncryptedTextIsMeasuredAsItIsMade)
{
    const QList<QString> texts{QStringLiteral("hi"), QString(1'000, QChar(0x4E2D)), QString(47'000, QLatin1Char('a')),
                               QStringLiteral("\"quoted\"\n\ttabbed \U0001F600 ") + QString(15, QLatin1Char('x'))};
    auto session = matrix::e2ee::OutboundGroupSession::create();
    for (const QString &text : texts) {
        for (const bool formatted : {false, true}) {
            SCOPED_TRACE(text.left(20).toStdString());
            matrix::OutgoingMessage message;
            message.body = text;
            if (formatted)
                message.html = QStringLiteral("<strong>") + text.toHtmlEscaped() + QStringLiteral("</strong>");
            QJsonObject content = matrix::messageContent(message);
            const QJsonObject payload{{QStringLiteral("type"), QStringLiteral("m.room.message")},
                                      {QStringLiteral("content"), content},
                                      {QStringLiteral("room_id"), kRoom}};
            const qsizetype real = session.encrypt(QJsonDocument(payload).toJson(QJsonDocument::Compact)).size();
            const qsizetype estimate = outgoingTextBytes(message, kRoom);
            EXPECT_GE(estimate, real);
            EXPECT_LE(estimate, real + 6);
        }
    }
}

// The disk has no room to keep a message until it is sent: nothing goes out
// or shows as pending, the text stays in the composer with the reason, and
// it goes out once there is room.
TEST(ComposerSending, AMessageTheDiskHasNoRoomForStaysInTheComposerWithTheReason)
{
    ComposerFixture f;
    f.throughOutbox = true;
    f.build();
    f.rooms->roomForRows = 0;
    QSignalSpy notKept(f.widget.get(), &MessageInputWidgetModel::filesNotKept);
    f.type(QStringLiteral("written on a full disk"));
    f.widget->keyPressed(Qt::Key_Return, Qt::NoModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notKept.count() == 1; }));
    EXPECT_EQ(notKept.at(0).at(0).toString(),
              QStringLiteral("There is not enough disk space to keep this message until it is sent. It stays here: "
                             "free some space, then send it again."));
    EXPECT_TRUE(f.pending().isEmpty());
    EXPECT_TRUE(f.rooms->outbox->records.isEmpty());
    EXPECT_EQ(f.fieldText, QStringLiteral("written on a full disk"));
    EXPECT_TRUE(f.afterSend.isEmpty());

    f.rooms->roomForRows = -1;
    f.widget->keyPressed(Qt::Key_Return, Qt::NoModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.fieldText.isEmpty(); }));
    EXPECT_EQ(f.pending(), QStringList{"written on a full disk"});
    EXPECT_EQ(f.rooms->outbox->records.size(), 1);
    EXPECT_EQ(notKept.count(), 1);
}

TEST(ComposerSending, AnEmptyComposerQueuesNothingButRunsAfterSend)
{
    ComposerFixture f;
    f.controller->setReplayEvent(textEvent(QStringLiteral("$r")));
    f.type(QStringLiteral("  \n "));
    f.widget->submit();
    EXPECT_TRUE(f.pending().isEmpty());
    EXPECT_EQ(f.afterSend.size(), 1);
    EXPECT_FALSE(f.controller->replayEvent().has_value());

    // Without a room (the forward screen) nothing reaches the queue either.
    ComposerFixture forward({}, std::nullopt);
    forward.type(QStringLiteral("fw"));
    forward.widget->submit();
    EXPECT_TRUE(forward.handedOver.isEmpty());
    EXPECT_EQ(forward.afterSend, QStringList{"fw"});
    EXPECT_EQ(forward.fieldText, QString());
}

TEST(ComposerSending, GifAndPastedImageClearOnlyOnceQueued)
{
    ComposerFixture f(attachable());
    f.controller->setReplayEvent(textEvent(QStringLiteral("$r")));
    f.type(QStringLiteral("typed"));
    QSignalSpy failed(f.widget.get(), &MessageInputWidgetModel::sendFailed);

    // The download fails: nothing sent, text and reply kept, an error shown.
    f.widget->sendGif(QStringLiteral("g1"), QStringLiteral("Cat"), QUrl(QStringLiteral("https://media.example/cat.gif")));
    EXPECT_EQ(failed.count(), 1);
    EXPECT_TRUE(f.handedOver.isEmpty());
    EXPECT_EQ(f.fieldText, QStringLiteral("typed"));
    EXPECT_TRUE(f.controller->replayEvent().has_value());

    // It arrives: a photo as a reply, then everything is cleared.
    f.gifBytes = QByteArray("GIF89a...");
    f.widget->sendGif(QStringLiteral("g1"), QStringLiteral("Cat"), QUrl(QStringLiteral("https://media.example/cat.gif")));
    ASSERT_EQ(f.handedOver.size(), 1);
    const auto &photo = std::get<Photo>(f.handedOver[0].files.at(0));
    EXPECT_EQ(photo.id, QStringLiteral("g1"));
    EXPECT_EQ(photo.name, QStringLiteral("Cat"));
    EXPECT_EQ(photo.mimeType, QStringLiteral("image/*"));
    EXPECT_EQ(photo.size, 9);
    EXPECT_EQ(f.handedOver[0].replyEvent->eventId, QStringLiteral("$r"));
    EXPECT_FALSE(f.handedOver[0].textHtml.has_value());
    EXPECT_EQ(f.fieldText, QString());
    EXPECT_FALSE(f.controller->replayEvent().has_value());
    EXPECT_TRUE(f.afterSend.isEmpty());

    // A pasted image that is no image is refused; a real one goes out.
    f.type(QStringLiteral("again"));
    f.widget->pasteImage(QByteArray("not an image"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return failed.count() == 2; }));
    EXPECT_EQ(f.fieldText, QStringLiteral("again"));
    const QByteArray png = quelt::test::imageBytes(QSize(4, 3), Qt::red);
    f.widget->pasteImage(png);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.handedOver.size() == 2; }));
    EXPECT_EQ(std::get<Photo>(f.handedOver[1].files.at(0)).name, QStringLiteral("Image"));
    EXPECT_EQ(f.fieldText, QString());

    // Without attachments allowed neither is offered.
    ComposerFixture closed;
    closed.gifBytes = QByteArray("GIF89a");
    closed.widget->sendGif(QStringLiteral("g"), QStringLiteral("n"), QUrl(QStringLiteral("https://m.example/g.gif")));
    closed.widget->pasteImage(png);
    QCoreApplication::processEvents();
    EXPECT_TRUE(closed.handedOver.isEmpty());
}

TEST(ComposerSending, PastedImagesAreDecodedWithinLimits)
{
    auto encoded = [](QSize size, const char *format) { return quelt::test::imageBytes(size, Qt::blue, format); };
    EXPECT_TRUE(decodePastedImage(encoded({8, 8}, "PNG")).has_value());
    EXPECT_TRUE(decodePastedImage(encoded({8, 8}, "JPEG")).has_value());
    EXPECT_FALSE(decodePastedImage(QByteArray()).has_value());
    EXPECT_FALSE(decodePastedImage(QByteArray(100, '\0')).has_value());
    // A small file announcing 50,000 by 50,000 pixels: a PNG header with a
    // huge size and nothing behind it is refused before any pixel is read.
    QByteArray bomb = encoded({1, 1}, "PNG");
    const char dimensions[] = {0, 0, char(0xC3), 0x50, 0, 0, char(0xC3), 0x50};
    bomb.replace(16, 8, QByteArray(dimensions, 8));
    EXPECT_LT(bomb.size(), 200);
    EXPECT_FALSE(decodePastedImage(bomb).has_value());
}

TEST(ComposerSending, GifAddressesMustBeHttps)
{
    struct Case {
        const char *address;
        bool allowed;
    };
    const Case cases[] = {
        {"https://media.tenor.com/x.gif", true},
        {"HTTPS://media.tenor.com/x.gif", true},
        {"http://media.tenor.com/x.gif", false},
        {"file:///etc/passwd", false},
        {"https:///nohost.gif", false},
        {"https://user:secret@media.tenor.com/x.gif", false},
        {"ftp://media.tenor.com/x.gif", false},
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GifDownloader::isAllowedAddress(QUrl(QString::fromUtf8(c.address))), c.allowed) << c.address;
}

TEST(ComposerKeys, KeyTable)
{
    // Arrow Up goes to the host only in an idle composer.
    struct Case {
        const char *state;
        bool toHost;
    };
    for (const Case c : {Case{"idle", true}, Case{"text", false}, Case{"reply", false}, Case{"forward", false},
                         Case{"edit", false}, Case{"attachment", false}}) {
        ComposerFixture f(attachable());
        const QString state = QString::fromUtf8(c.state);
        if (state == "text")
            f.type(QStringLiteral("x"));
        else if (state == "reply")
            f.controller->setReplayEvent(textEvent(QStringLiteral("$r")));
        else if (state == "forward")
            f.controller->setForwardEvent(textEvent(QStringLiteral("$f")));
        else if (state == "edit")
            f.controller->setEditEvent(textEvent(QStringLiteral("$e"), QJsonObject{{"body", ""}}));
        else if (state == "attachment")
            f.attachments.add(fileOf(3));
        const bool handled = f.widget->keyPressed(Qt::Key_Up, Qt::NoModifier);
        EXPECT_EQ(handled, c.toHost) << c.state;
        EXPECT_EQ(f.hostArrowUp, c.toHost ? 1 : 0) << c.state;
        // No host callback for Arrow Down: ignored, the field moves the caret.
        EXPECT_FALSE(f.widget->keyPressed(Qt::Key_Down, Qt::NoModifier)) << c.state;
    }

    // Escape cancels an edit before a reply, then nothing is left to cancel.
    ComposerFixture f(attachable());
    f.controller->setReplayEvent(textEvent(QStringLiteral("$r")));
    EXPECT_TRUE(f.widget->keyPressed(Qt::Key_Escape, Qt::NoModifier));
    EXPECT_FALSE(f.controller->replayEvent().has_value());
    f.controller->setEditEvent(textEvent(QStringLiteral("$e")));
    EXPECT_TRUE(f.widget->keyPressed(Qt::Key_Escape, Qt::NoModifier));
    EXPECT_FALSE(f.controller->editEvent().has_value());
    EXPECT_EQ(f.fieldText, QStringLiteral("body of $e")); // the text stays
    EXPECT_FALSE(f.widget->keyPressed(Qt::Key_Escape, Qt::NoModifier));

    // Shift+Enter splits a word with the caret after the break.
    f.fieldShows(QStringLiteral("helloworld"), 5);
    EXPECT_TRUE(f.widget->keyPressed(Qt::Key_Return, Qt::ShiftModifier));
    EXPECT_EQ(f.fieldText, QStringLiteral("hello\nworld"));
    EXPECT_EQ(f.fieldCaret, 6);
    EXPECT_TRUE(f.handedOver.isEmpty());
}

TEST(ComposerKeys, WithTheMentionListEnterAndTabInsertTheMember)
{
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Tab}) {
        ComposerFixture f(attachable());
        f.type(QStringLiteral("hi @al"));
        ASSERT_TRUE(f.widget->isMentionSearching());
        EXPECT_EQ(f.mentions->users().size(), 2);
        // Arrows move the highlight (wrapping) instead of going to the host.
        EXPECT_TRUE(f.widget->keyPressed(Qt::Key_Up, Qt::NoModifier));
        EXPECT_EQ(f.mentions->activeIndex(), 1);
        EXPECT_TRUE(f.widget->keyPressed(Qt::Key_Down, Qt::NoModifier));
        EXPECT_EQ(f.mentions->activeIndex(), 0);
        EXPECT_EQ(f.hostArrowUp, 0);
        EXPECT_TRUE(f.widget->keyPressed(key, Qt::NoModifier));
        EXPECT_TRUE(f.handedOver.isEmpty()) << key;
        EXPECT_EQ(f.fieldText, QStringLiteral("hi @alice:hs.example ")) << key;
        EXPECT_EQ(f.fieldCaret, 21) << key;
        EXPECT_FALSE(f.widget->isMentionSearching()) << key;
        // The mention's name reaches the HTML through the escaping.
        EXPECT_EQ(f.format.formatToHtml(),
                  QStringLiteral("hi <a href=\"https://app.example/#/@alice:hs.example\">@alice </a>"));
        f.widget->submit();
        ASSERT_EQ(f.handedOver.size(), 1);
        EXPECT_EQ(f.pending(), QStringList{"hi @alice:hs.example"});
    }
}

TEST(ComposerKeys, WithoutMentionsAnAtIsJustText)
{
    ComposerFixture f; // mentions not enabled
    f.type(QStringLiteral("@al"));
    EXPECT_FALSE(f.widget->isMentionSearching());
    EXPECT_TRUE(f.mentions->users().isEmpty());
    EXPECT_TRUE(f.widget->keyPressed(Qt::Key_Return, Qt::NoModifier));
    EXPECT_EQ(f.pending(), QStringList{"@al"});
}

TEST(ComposerKeys, AMentionReachesTheHtmlEscaped)
{
    ComposerFixture f(attachable());
    f.type(QStringLiteral("@x"));
    ASSERT_EQ(f.mentions->users().size(), 1);
    f.widget->selectActiveMention();
    EXPECT_EQ(f.fieldText, QStringLiteral("@x<y\"&z:old.example "));
    EXPECT_EQ(f.format.formatToHtml().toStdString(),
              QStringLiteral("<a href=\"https://app.example/#/@x&lt;y&quot;&amp;z:old.example\">@x&lt;y\"&amp;z </a>").toStdString());
}

TEST(ComposerDrafts, DraftSurvivesRebuildAndEmptyComposerDeletesIt)
{
    ComposerFixture f;
    f.type(QStringLiteral("half a thought"));
    f.build();
    EXPECT_EQ(f.drafts.value(kRoom), QStringLiteral("half a thought"));
    EXPECT_EQ(f.fieldText, QStringLiteral("half a thought"));
    EXPECT_EQ(f.fieldCaret, 14);
    f.fieldShows(QString(), 0);
    f.build();
    EXPECT_FALSE(f.drafts.contains(kRoom));
    EXPECT_EQ(f.fieldText, QString());
}

TEST(ComposerDrafts, ALateDraftNeverOverwritesWhatWasTypedOrLoaded)
{
    struct Case {
        const char *what;
        std::function<void(ComposerFixture &)> meanwhile;
        QString shown;
    };
    const Case cases[] = {
        {"nothing happened", [](ComposerFixture &) {}, QStringLiteral("stored draft")},
        {"the user typed", [](ComposerFixture &f) { f.type(QStringLiteral("new")); }, QStringLiteral("new")},
        {"an edit was loaded",
         [](ComposerFixture &f) { f.controller->setEditEvent(textEvent(QStringLiteral("$e"))); },
         QStringLiteral("body of $e")},
    };
    for (const Case &c : cases) {
        ComposerFixture f;
        f.holdDrafts = true;
        f.build();
        // The store reads it when it answers.
        f.drafts.insert(kRoom, QStringLiteral("stored draft"));
        c.meanwhile(f);
        f.draftGate->setSingleShot(true);
        f.draftGate->start(std::chrono::milliseconds(0));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(f.fieldText, c.shown) << c.what;
    }
}

TEST(ComposerEmojis, SentEmojisBecomeRecentInOrder)
{
    ComposerFixture f;
    // Thumbs-up, a space, and man ZWJ woman ZWJ girl.
    f.type(QString::fromUtf8("\xF0\x9F\x91\x8D \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"));
    QSignalSpy changed(f.emojis.get(), &EmojisProvider::changed);
    f.widget->submit();
    ASSERT_EQ(changed.count(), 1);
    const EmojiList &recent = f.emojis->recent();
    ASSERT_GE(recent.size(), 2);
    // The last added ends first.
    EXPECT_EQ(recent.at(0)->emoji,
              QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"));
    EXPECT_EQ(recent.at(1)->emoji, QString::fromUtf8("\xF0\x9F\x91\x8D"));

    // A text without emojis still tells the provider.
    f.type(QStringLiteral("plain"));
    f.widget->submit();
    EXPECT_EQ(changed.count(), 2);
}

} // namespace
} // namespace quelt::chat

namespace quelt::chat {
namespace {

TEST(ComposerEmojiPopup, InsertAndBackspaceByGraphemes)
{
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    const QString thumbs = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"); // with a skin tone
    const QString accented = QString::fromUtf8("e\xCC\x81");                        // e + combining acute
    struct Case {
        const char *what;
        QString text;
        int start;
        int end;
        QString expected;
        int caret;
    };
    const Case backspaces[] = {
        {"a family goes whole", QStringLiteral("hi ") + family, -1, -1, QStringLiteral("hi "), 3},
        {"a toned thumbs-up goes whole", thumbs + QStringLiteral("x"), 4, 4, QStringLiteral("x"), 0},
        {"a letter with its mark", QStringLiteral("caf") + accented + QStringLiteral("!"), 5, 5,
         QStringLiteral("caf!"), 3},
        {"selection and the cluster before it", QStringLiteral("abcdef"), 2, 4, QStringLiteral("aef"), 1},
        {"at the start only the selection", QStringLiteral("abc"), 0, 2, QStringLiteral("c"), 0},
        {"caret at the start: nothing", QStringLiteral("abc"), 0, 0, QStringLiteral("abc"), 0},
    };
    for (const Case &c : backspaces) {
        const TextWithCaret result = backspaceGrapheme(c.text, c.start, c.end);
        EXPECT_EQ(result.text, c.expected) << c.what;
        EXPECT_EQ(result.caret, c.caret) << c.what;
    }
    EXPECT_EQ(insertEmojiAt(QString(), -1, -1, family), (TextWithCaret{family, int(family.size())}));
    EXPECT_EQ(insertEmojiAt(QStringLiteral("ab"), -1, -1, thumbs), (TextWithCaret{QStringLiteral("ab") + thumbs, 6}));
    // A selected range stays, after the emoji.
    EXPECT_EQ(insertEmojiAt(QStringLiteral("abcd"), 3, 1, thumbs),
              (TextWithCaret{QStringLiteral("a") + thumbs + QStringLiteral("bcd"), 5}));

    // Through the composer: the field follows.
    ComposerFixture f;
    f.type(QStringLiteral("ok "));
    f.widget->insertEmoji(family);
    EXPECT_EQ(f.fieldText, QStringLiteral("ok ") + family);
    f.widget->backspaceEmoji();
    f.widget->backspaceEmoji();
    EXPECT_EQ(f.fieldText, QStringLiteral("ok"));
}

TEST(ComposerPaste, TheFirstImageFormatInOrderIsTaken)
{
    QMimeData both;
    both.setData(QStringLiteral("image/jpeg"), "jpeg bytes");
    both.setData(QStringLiteral("image/png"), "png bytes");
    EXPECT_EQ(clipboardImageBytes(&both), QByteArray("png bytes"));
    QMimeData gifAndWebp;
    gifAndWebp.setData(QStringLiteral("image/gif"), "gif");
    gifAndWebp.setData(QStringLiteral("image/webp"), "webp");
    EXPECT_EQ(clipboardImageBytes(&gifAndWebp), QByteArray("webp"));
    QMimeData text;
    text.setText(QStringLiteral("not an image"));
    EXPECT_TRUE(clipboardImageBytes(&text).isEmpty());
}

} // namespace
} // namespace quelt::chat
