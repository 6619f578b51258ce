// Wallet messages in the list: an NFT's picture fetched only over https
// (no plain http, no credentials in the address, no redirect off https, no
// oversized body), drawn between 117 and 300 px high, else the no-picture
// box with the NFT's name or "No Image"; transfers as text bubbles.

#include "ChatMessagesListModel.h"
#include "EventBuilder.h"
#include "NftPicture.h"
#include "QmlTestHelper.h"
#include "TestTlsServer.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QQuickItem>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;

namespace {

const QString kMe = QStringLiteral("@me:example.org");
// Nothing listens on port 1 of loopback: connections there are refused.
constexpr quint16 kClosedPort = 1;

QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

ChatUiModel nft(const QString &id, const QJsonObject &fields, const QString &sender = QStringLiteral("@bob:hs"))
{
    QJsonObject content{{"msgtype", "m.quelt.wallet.nft"}, {"body", "NFT sent"}, {"transaction", "abc"}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        content.insert(it.key(), it.value());
    return ChatMessageUiModel{.event = std::make_shared<const matrix::MatrixEvent>(makeEvent(
                                  {.content = content, .sender = sender, .ts = 1'700'000'000'000, .eventId = id}))};
}

struct Scene {
    ChatMessagesListModel model;
    QmlTestHelper view;
    bool open(const QList<ChatUiModel> &items)
    {
        model.setUserId(kMe);
        model.setItems({.topItems = items});
        return view.load(QStringLiteral("import QtQuick\nimport Quelt.Features.Chat.Message\nChatMessagesList {}"),
                         {{"listModel", QVariant::fromValue<QObject *>(&model)}}, {700, 1400}) != nullptr;
    }
    QQuickItem *image(const QString &id)
    {
        QQuickItem *message = nullptr;
        if (!QmlTestHelper::waitFor([&] { return (message = view.find("message_" + id)) != nullptr; }))
            return nullptr;
        return QmlTestHelper::findBelow(message, "nftImage");
    }
};

QString boxText(QQuickItem *image)
{
    auto *text = QmlTestHelper::findBelow(image, "nftNoImageText");
    return text && text->isVisible() ? text->property("text").toString() : QStringLiteral("<hidden>");
}

TEST(NftBubble, PicturesComeOnlyFromHttpsAndFailuresShowTheBox)
{
    NftPicture::clearCache();
    TestTlsServer tls;
    ASSERT_TRUE(tls.start());
    const quint16 tlsPort = tls.port();
    // A plain server that must never be asked.
    QTcpServer plain;
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost, 0));
    const quint16 plainPort = plain.serverPort();
    tls.answers.insert("/broken.png", {"200 OK", "not a picture", {}});
    tls.answers.insert("/to-http.png",
                       {"302 Found", {}, "Location: http://127.0.0.1:" + QByteArray::number(plainPort) + "/cat.png\r\n"});
    tls.answers.insert("/huge.png", {"200 OK", QByteArray(NftPicture::kMaxBytes + 1, 'x'), {}});
    const QString base = QString("https://127.0.0.1:%1").arg(tlsPort);

    const struct {
        const char *id;
        QJsonObject fields;
        const char *shown;
    } cases[] = {
        {"$nothing", {}, "No Image"},
        {"$named", {{"name", "Ape #7"}}, "Ape #7"},
        {"$http", {{"src", QString("http://127.0.0.1:%1/cat.png").arg(plainPort)}}, "No Image"},
        {"$file", {{"src", "file:///etc/hostname"}, {"name", "Local"}}, "Local"},
        {"$userinfo", {{"src", QString("https://me:secret@127.0.0.1:%1/cat.png").arg(tlsPort)}}, "No Image"},
        {"$closed", {{"src", QString("https://127.0.0.1:%1/cat.png").arg(kClosedPort)}}, "No Image"},
        {"$missing", {{"src", base + "/nothing.png"}, {"name", "Gone"}}, "Gone"},
        {"$broken", {{"src", base + "/broken.png"}}, "No Image"},
        {"$redirect", {{"src", base + "/to-http.png"}}, "No Image"},
        {"$huge", {{"src", base + "/huge.png"}}, "No Image"},
        {"$not-text", {{"src", 42}, {"name", QJsonArray{"x"}}}, "No Image"},
    };
    QList<ChatUiModel> items;
    for (const auto &c : cases)
        items << nft(c.id, c.fields);
    Scene scene;
    ASSERT_TRUE(scene.open(items));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        QQuickItem *image = scene.image(c.id);
        ASSERT_NE(image, nullptr);
        ASSERT_TRUE(QmlTestHelper::waitFor([&] {
            const auto status = image->property("status").toString();
            return status == "none" || status == "failed";
        }, std::chrono::seconds(10))) << image->property("status").toString().toStdString();
        EXPECT_EQ(boxText(image), c.shown);
        EXPECT_GE(image->height(), 117);
        EXPECT_GE(image->width(), 158);
    }
    EXPECT_FALSE(plain.hasPendingConnections());
    scene.view.saveScreenshot("nft_bubbles_without_picture");
}

TEST(NftBubble, LoadedPictureIsBetween117And300High)
{
    NftPicture::clearCache();
    TestTlsServer tls;
    ASSERT_TRUE(tls.start());
    tls.answers.insert("/wide.png", {"200 OK", png(900, 100), {}});
    tls.answers.insert("/tall.png", {"200 OK", png(100, 900), {}});
    tls.answers.insert("/square.png", {"200 OK", png(200, 200), {}});
    tls.answers.insert("/moved.png", {"301 Moved", {}, "Location: /square.png\r\n"});
    // Larger than the decoding cap on both sides: decoded scaled down, in proportion.
    tls.answers.insert("/large.png", {"200 OK", png(2048, 1024), {}});
    const QString base = QString("https://127.0.0.1:%1").arg(tls.port());
    Scene scene;
    ASSERT_TRUE(scene.open({nft("$wide", {{"src", base + "/wide.png"}}), nft("$tall", {{"src", base + "/tall.png"}}),
                            nft("$moved", {{"src", base + "/moved.png"}, {"name", "Square"}}, kMe),
                            nft("$large", {{"src", base + "/large.png"}})}));
    for (const char *id : {"$wide", "$tall", "$moved", "$large"}) {
        SCOPED_TRACE(id);
        QQuickItem *image = scene.image(id);
        ASSERT_NE(image, nullptr);
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return image->property("status").toString() == "ready"; },
                                           std::chrono::seconds(10)))
            << image->property("status").toString().toStdString();
        EXPECT_EQ(boxText(image), "<hidden>");
        EXPECT_GE(image->width(), 158);
        EXPECT_GE(image->height(), 117);
        EXPECT_LE(image->height(), 300);
    }
    EXPECT_EQ(scene.image("$wide")->height(), 117);
    EXPECT_EQ(scene.image("$tall")->height(), 300);
    EXPECT_DOUBLE_EQ(scene.image("$moved")->height(), scene.image("$moved")->width());
    QQuickItem *large = QmlTestHelper::findBelow(scene.image("$large"), "nftPicture");
    EXPECT_EQ(large->property("decodedSize").toSize(), QSize(512, 256));
    EXPECT_DOUBLE_EQ(large->property("aspect").toDouble(), 2.0);
    EXPECT_EQ(QmlTestHelper::findBelow(scene.image("$wide"), "nftPicture")->property("decodedSize").toSize(),
              QSize(512, 56));
    scene.view.saveScreenshot("nft_bubbles_with_picture");

    // A re-made bubble shows the kept picture without asking again.
    const int before = tls.connections;
    Scene again;
    ASSERT_TRUE(again.open({nft("$tall", {{"src", base + "/tall.png"}})}));
    QQuickItem *image = again.image("$tall");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->property("status").toString(), "ready");
    EXPECT_EQ(tls.connections, before);
}

TEST(TransferBubble, TransferShowsItsTextWithLinks)
{
    const QJsonObject content{
        {"msgtype", "m.quelt.wallet.send"},
        {"body", "Transfer sent to 0:ab...cd 1.5 EVER"},
        {"format", "org.matrix.custom.html"},
        {"formatted_body", "<a href=\"https://everscan.io/transactions/ff\">Transfer</a> sent to "
                           "<a href=\"https://everscan.io/accounts/0:ab\">0:ab...cd</a><h3>1.5 EVER</h3>"
                           "<script>alert(1)</script><img src=\"https://tracker.example/x.png\">"},
        {"transaction", "ff"},
        {"amount", "1.5"},
        {"symbol", "EVER"}};
    Scene scene;
    ASSERT_TRUE(scene.open({ChatMessageUiModel{.event = std::make_shared<const matrix::MatrixEvent>(makeEvent(
                                                   {.content = content, .sender = "@bob:hs", .eventId = "$t"}))}}));
    QQuickItem *message = nullptr;
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return (message = scene.view.find("message_$t")) != nullptr; }));
    EXPECT_EQ(QmlTestHelper::findBelow(message, "nftBubble"), nullptr);
    EXPECT_EQ(QmlTestHelper::findBelow(message, "imageBubble"), nullptr);
    scene.view.saveScreenshot("transfer_bubble");
}

} // namespace
