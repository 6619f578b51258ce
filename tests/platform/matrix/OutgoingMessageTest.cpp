// Content of outgoing messages, reactions and files; media addresses and the
// media cache.

#include "MatrixClient.h"
#include "MediaCache.h"
#include "OutgoingMessage.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quelt::matrix;

// Checks the JSON that messageContent() and MatrixClient::fileContent() build, how thumbnails are
// sized, where MediaCache puts its files and which mxc addresses parse. No client, server or
// network is involved: plain values go in and the results are compared. Most tests run a table of
// inputs through one function and name the failing entry. The tests share no state, and the cache
// test writes into a temporary folder of its own.
TEST(OutgoingMessageTest, RelationBlocksOfRepliesThreadsAndEdits)
{
    struct Case {
        const char *name;
        MessageRelations relations;
        QJsonObject relatesTo;
    };
    MessageRelations reply;
    reply.replyToEventId = "$r";
    MessageRelations thread;
    thread.threadRootEventId = "$root";
    thread.threadLatestEventId = "$last";
    MessageRelations threadFirst;
    threadFirst.threadRootEventId = "$root";
    // Copied from `thread`, so a newest event and a reply target are both set. The reply target
    // must win, and is_falling_back turns false.
    MessageRelations threadReply = thread;
    threadReply.replyToEventId = "$r";
    const QList<Case> cases = {
        {"plain", {}, {}},
        {"reply", reply, {{"m.in_reply_to", QJsonObject{{"event_id", "$r"}}}}},
        {"thread falls back to its newest event",
         thread,
         {{"rel_type", "m.thread"}, {"event_id", "$root"}, {"is_falling_back", true},
          {"m.in_reply_to", QJsonObject{{"event_id", "$last"}}}}},
        {"first thread reply falls back to the root",
         threadFirst,
         {{"rel_type", "m.thread"}, {"event_id", "$root"}, {"is_falling_back", true},
          {"m.in_reply_to", QJsonObject{{"event_id", "$root"}}}}},
        {"real reply inside a thread",
         threadReply,
         {{"rel_type", "m.thread"}, {"event_id", "$root"}, {"is_falling_back", false},
          {"m.in_reply_to", QJsonObject{{"event_id", "$r"}}}}},
    };
    for (const auto &c : cases) {
        const auto content = messageContent(OutgoingMessage{"hi", {}, "m.text", c.relations, {}});
        // Whole objects are compared, so an extra key fails too. A missing block reads as an empty
        // object, which is what "plain" expects.
        EXPECT_EQ(content.value("m.relates_to").toObject(), c.relatesTo) << c.name;
        EXPECT_EQ(content.value("body").toString(), "hi") << c.name;
        EXPECT_FALSE(content.contains("m.mentions")) << c.name;
    }
}

// An edit carries its text twice: outside with a "* " prefix, for clients that do not know edits,
// and unchanged in m.new_content for those that do.
TEST(OutgoingMessageTest, HtmlEditWithMentionsCarriesTheNewContent)
{
    MessageRelations relations;
    relations.editEventId = "$orig";
    relations.mentionUserIds = QStringList{"@bob:example.org"};
    const auto content = messageContent(
        OutgoingMessage{"hi bob", "hi <a href=\"https://matrix.to/#/@bob:example.org\">bob</a>", "m.text", relations,
                        {{"m.quelt.custom", 1}}});
    EXPECT_EQ(content.value("body").toString(), "* hi bob");
    EXPECT_TRUE(content.value("formatted_body").toString().startsWith("* hi <a"));
    // The relation names the edited event and belongs outside only; inside the new content it must
    // be absent, as checked below.
    EXPECT_EQ(content.value("m.relates_to").toObject(),
              (QJsonObject{{"rel_type", "m.replace"}, {"event_id", "$orig"}}));
    const auto replacement = content.value("m.new_content").toObject();
    EXPECT_EQ(replacement.value("body").toString(), "hi bob");
    EXPECT_EQ(replacement.value("format").toString(), "org.matrix.custom.html");
    EXPECT_FALSE(replacement.contains("m.relates_to"));
    // Mentions and the caller's extra keys have to be in the replacement, because that is the
    // content which takes the place of the old one.
    EXPECT_EQ(replacement.value("m.mentions").toObject(),
              (QJsonObject{{"user_ids", QJsonArray{"@bob:example.org"}}}));
    EXPECT_EQ(replacement.value("m.quelt.custom").toInt(), 1);

    MessageRelations room;
    room.mentionRoom = true;
    // Mentioning the room adds `room` but still writes user_ids, as an empty array.
    EXPECT_EQ(messageContent(OutgoingMessage{"@room", {}, "m.text", room, {}}).value("m.mentions").toObject(),
              (QJsonObject{{"user_ids", QJsonArray{}}, {"room", true}}));
}

TEST(OutgoingMessageTest, FileContentFollowsTheMimeType)
{
    // Upper case must not matter, and a type that is neither image, video nor audio, or is
    // missing, falls back to m.file.
    const QList<std::pair<QString, QString>> types = {
        {"image/png", "m.image"}, {"IMAGE/JPEG", "m.image"}, {"video/mp4", "m.video"},
        {"audio/ogg", "m.audio"}, {"application/pdf", "m.file"}, {"", "m.file"}};
    for (const auto &[mime, msgtype] : types)
        EXPECT_EQ(messageTypeForMime(mime), msgtype) << mime.toStdString();

    // The size of 10 in `info` has to come from these ten bytes. The extra key is expected at the
    // top level of the content, not within `info`.
    OutgoingFile file{QByteArray(10, 'x'), "photo.png", "image/png", std::nullopt, {}, {{"m.quelt.extra", "yes"}}, {}};
    const auto content = MatrixClient::fileContent(file, "mxc://hs/abc", QSize(1600, 900), "mxc://hs/thumb",
                                                   QSize(800, 450), 77);
    EXPECT_EQ(content.value("msgtype").toString(), "m.image");
    EXPECT_EQ(content.value("url").toString(), "mxc://hs/abc");
    EXPECT_EQ(content.value("m.quelt.extra").toString(), "yes");
    const auto info = content.value("info").toObject();
    EXPECT_EQ(info.value("size").toInt(), 10);
    EXPECT_EQ(info.value("w").toInt(), 1600);
    EXPECT_EQ(info.value("thumbnail_url").toString(), "mxc://hs/thumb");
    EXPECT_EQ(info.value("thumbnail_info").toObject().value("w").toInt(), 800);
}

TEST(OutgoingMessageTest, ThumbnailsFitWithinTheLimitAndKeepTheirShape)
{
    // The long, thin shapes are the hard ones: scaled strictly in proportion, their short side
    // could round down to zero and leave no picture. The 100 by 100 one must come back as it is.
    const QList<QSize> sizes = {{4000, 3000}, {300, 5000}, {100, 100}, {801, 1}, {1, 20000}};
    for (const auto &size : sizes) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::red);
        const auto thumb = scaledThumbnail(image);
        ASSERT_FALSE(thumb.isNull());
        EXPECT_LE(std::max(thumb.width(), thumb.height()), kMaxThumbnailSide);
        EXPECT_GE(std::min(thumb.width(), thumb.height()), 1);
        // A scaled side is a whole number of pixels, so the shape is only kept roughly: within 5 %
        // of the ratio plus one pixel's worth of width. For 4000 by 3000 the ratio is 1.333; a
        // thumbnail 600 high may be off by 0.0667 + 0.0017, about 0.068.
        if (size.width() <= kMaxThumbnailSide && size.height() <= kMaxThumbnailSide)
            EXPECT_EQ(thumb.size(), size) << "small pictures are not enlarged";
        else
            EXPECT_NEAR(double(thumb.width()) / thumb.height(), double(size.width()) / size.height(),
                        double(size.width()) / size.height() * 0.05 + 1.0 / thumb.height());
    }
}

TEST(MediaCacheTest, PathsStayInsideTheFolderWhateverTheKey)
{
    QTemporaryDir dir;
    MediaCache cache(dir.filePath("media"));
    // canonicalFilePath() is empty for a folder that does not exist, so the comparisons below also
    // need the cache to have made its folder by now.
    const QString root = QFileInfo(cache.directory()).canonicalFilePath();
    // Seven keys with five extensions give 35 paths. They cover climbing out, absolute paths, both
    // kinds of slash and an empty key.
    const QStringList keys = {"../../x", "/etc/passwd", "$event:server", "a/b\\c", "", "..", "mxc://hs/id"};
    const QStringList extensions = {"", "png", "../png", "p/g", "verylongextension"};
    for (const auto &key : keys) {
        for (const auto &ext : extensions) {
            const QString path = cache.filePath(key, ext);
            // The parent must be the folder itself, so a key such as "a/b\c" or an extension such
            // as "p/g" may not open a subfolder either.
            EXPECT_EQ(QFileInfo(path).absolutePath(), root) << key.toStdString() << " " << ext.toStdString();
            EXPECT_FALSE(QFileInfo(path).fileName().contains(".."));
        }
    }
    // The same key and extension must lead put, get and remove to one file, even for a key that
    // cannot be used as a name directly.
    const QString written = cache.put("../../x", "data", "txt");
    ASSERT_FALSE(written.isEmpty());
    EXPECT_EQ(QFileInfo(written).absolutePath(), root);
    EXPECT_EQ(cache.get("../../x", "txt"), QByteArray("data"));
    // Making keys harmless may not fold different ones together, or one entry would be served for
    // another.
    EXPECT_NE(cache.filePath("a"), cache.filePath("b"));
    cache.remove("../../x", "txt");
    EXPECT_FALSE(cache.get("../../x", "txt"));
}

TEST(MediaCacheTest, MxcAddressesAreCheckedBeforeUse)
{
    EXPECT_TRUE(MxcUri::parse("mxc://example.org/abc_DEF-1"));
    // A port after the server name is part of a valid address, so the colon must not be refused.
    EXPECT_TRUE(MxcUri::parse("mxc://127.0.0.1:8448/abc"));
    // Each entry breaks one rule: a path that climbs, a second slash, no server, another scheme, a
    // space in the server name, no media id, and a slash hidden as %2F that would reappear once
    // decoded.
    for (const char *bad : {"mxc://example.org/../x", "mxc://example.org/a/b", "mxc:///abc", "https://example.org/abc",
                            "mxc://exa mple.org/abc", "mxc://example.org/", "mxc://example.org/a%2F"})
        EXPECT_FALSE(MxcUri::parse(bad)) << bad;
}
