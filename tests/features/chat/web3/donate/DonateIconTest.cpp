#include "DonateIconImageProvider.h"
#include "DonateIconSource.h"

#include "PictureServer.h"
#include "QtGTestPrinters.h"
#include "UiQmlFixture.h"

#include <QHttpServer>
#include <QFile>
#include <QMutex>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QQuickItem>

namespace quelt::test {
namespace {

using Kind = DonateIconImage::Kind;

// ---- which icon texts may load a picture, and how ----

struct ResolveCase {
    const char *name;
    const char *icon;
    Kind kind;
    bool vector;
};

const ResolveCase resolveCases[] = {
    {"NoIcon", "", Kind::None, false},
    {"HttpsRaster", "https://cdn.example/coins/usdt.png", Kind::Web, false},
    {"HttpsVector", "https://cdn.example/coins/usdt.svg", Kind::Web, true},
    {"UpperCaseSvgIsRaster", "https://cdn.example/coins/usdt.SVG", Kind::Web, false},
    {"QueryAfterSvgIsRaster", "https://cdn.example/usdt.svg?v=2", Kind::Web, false},
    {"HomeserverMedia", "mxc://example.org/AbCdEf", Kind::Media, false},
    {"MediaWithoutId", "mxc://example.org/", Kind::None, false},
    {"PlainHttp", "http://cdn.example/usdt.png", Kind::None, false},
    {"HttpsWithCredentials", "https://user:pw@cdn.example/usdt.png", Kind::None, false},
    {"LocalFile", "file:///home/user/.ssh/id_rsa.png", Kind::None, false},
    {"LocalFileUpperCase", "FILE:///etc/x.png", Kind::None, false},
    {"ProgramResource", "qrc:/qt/qml/Quelt/Ui/assets/images/quelt/success.svg", Kind::None, false},
    {"OtherImageProvider", "image://quelt-media/https%3A%2F%2Fhs.example%2Fx", Kind::None, false},
    {"DataUrl", "data:image/png;base64,iVBORw0KGgo=", Kind::None, false},
    {"ParentFolder", "../x.png", Kind::None, false},
    {"ParentInsideAsset", "coins/../coins/green.png", Kind::None, false},
    {"AbsolutePath", "/etc/x.png", Kind::None, false},
    {"WindowsPath", "C:\\coins\\x.png", Kind::None, false},
    {"MissingAsset", "coins/none.png", Kind::None, false},
    {"NotAPicture", "DonateIcon.qml", Kind::None, false},
    {"BundledAsset", "coins/green.png", Kind::Asset, false},
};

class DonateIconResolveTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(DonateIconResolveTest, OnlyHttpsMediaAndBundledPicturesLoad)
{
    const ResolveCase &c = GetParam();
    const DonateIconImage image = DonateIconImage::resolve(QString::fromUtf8(c.icon));
    EXPECT_EQ(image.kind, c.kind);
    EXPECT_EQ(image.imageSource().isEmpty(), c.kind == Kind::None);
    if (c.kind != Kind::None) {
        EXPECT_EQ(image.vector, c.vector);
    }
}

INSTANTIATE_TEST_SUITE_P(Icons, DonateIconResolveTest, ::testing::ValuesIn(resolveCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DonateIconLetter, FirstCharacterInUpperCaseOnAColourThatStaysTheSameAcrossRuns)
{
    EXPECT_EQ(DonateIcons::letterOf(QStringLiteral("usdt")), QStringLiteral("U"));
    EXPECT_EQ(DonateIcons::letterOf(QString()), QString());
    EXPECT_EQ(DonateIcons::letterOf(QStringLiteral("éver")), QStringLiteral("É"));
    EXPECT_EQ(DonateIcons::letterOf(QStringLiteral("\U0001F4B0coin")), QStringLiteral("\U0001F4B0")) << "never half a character";
    // Pinned so that a change of the hash shows: donations of one coin keep
    // their colour from run to run.
    EXPECT_EQ(DonateIcons::colorOf(QStringLiteral("usdt")).name(), QStringLiteral("#99bf40"));
}

// ---- the icon as the user sees it ----

// A homeserver over https on 127.0.0.1 that also hosts web pictures: its
// legacy media downloads and "/icons/<name>", with every request's path and
// authorization header logged. Pictures by name: "red…" a red PNG, "blue.svg"
// a blue SVG, "huge…" a picture behind more than the loader's cap, "hop…" a
// redirect down to plain http; anything else is missing.
class IconServer {
public:
    IconServer()
    {
        QFile certificate(QStringLiteral(QUELT_DONATE_TLS_DIR "/loopback-cert.pem"));
        QFile key(QStringLiteral(QUELT_DONATE_TLS_DIR "/loopback-key.pem"));
        if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
            return;
        m_certificate = QSslCertificate(certificate.readAll(), QSsl::Pem);
        m_server.sslSetup(m_certificate, QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem));
        m_server.route(QStringLiteral("/_matrix/media/v3/download/<arg>/<arg>"),
                       [this](const QString &, const QString &name, const QHttpServerRequest &request) {
                           return answer(QStringLiteral("media/") + name, request);
                       });
        m_server.route(QStringLiteral("/icons/<arg>"), [this](const QString &name, const QHttpServerRequest &request) {
            return answer(QStringLiteral("icons/") + name, request);
        });
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
    }
    const QSslCertificate &certificate() const { return m_certificate; }
    QUrl base() const { return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(m_port)); }
    QString url(const QString &path) const { return base().toString() + path; }
    QStringList requests() const
    {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }
    QList<QByteArray> authorizations() const
    {
        QMutexLocker lock(&m_mutex);
        return m_authorizations;
    }

private:
    QHttpServerResponse answer(const QString &path, const QHttpServerRequest &request)
    {
        {
            QMutexLocker lock(&m_mutex);
            m_requests << path;
            m_authorizations << request.value("authorization");
        }
        const QString name = path.section(QLatin1Char('/'), 1);
        if (name.startsWith(QLatin1String("red")))
            return QHttpServerResponse("image/png", pngOf(QSize(32, 32), Qt::red));
        if (name == QLatin1String("blue.svg"))
            return QHttpServerResponse("image/svg+xml",
                                       R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)"
                                       R"(<rect width="10" height="10" fill="#0000ff"/></svg>)");
        if (name == QLatin1String("peek.svg") || name == QLatin1String("peek.SVG"))
            return QHttpServerResponse("image/svg+xml",
                                       R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink")"
                                       R"( width="10" height="10"><image width="10" height="10")"
                                       R"( xlink:href=")" QUELT_DONATE_TLS_DIR R"(/../assets/coins/green.png"/></svg>)");
        if (name.startsWith(QLatin1String("huge"))) {
            QByteArray body = pngOf(QSize(32, 32), Qt::red);
            body.append(QByteArray(DonateIconImageProvider::kMaxBytes + 10, '\0'));
            return QHttpServerResponse("image/png", body);
        }
        if (name.startsWith(QLatin1String("hop"))) {
            QHttpServerResponse moved(QHttpServerResponse::StatusCode::Found);
            moved.setHeader("Location", QStringLiteral("http://127.0.0.1:%1/icons/red.png").arg(m_port).toUtf8());
            return moved;
        }
        return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
    }

    QHttpServer m_server;
    QSslCertificate m_certificate;
    mutable QMutex m_mutex;
    QStringList m_requests;
    QList<QByteArray> m_authorizations;
    quint16 m_port = 0;
};

class DonateIconQmlTest : public UiQmlFixture {
protected:
    void SetUp() override
    {
        UiQmlFixture::SetUp();
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificate(server.certificate());
        QSslConfiguration::setDefaultConfiguration(tls);
        media->set(matrix::SessionAuthorizer::forCredentials(server.base(), QStringLiteral("secret-token")),
                   matrix::MediaEndpoints(server.base(), matrix::MediaApi::Legacy));
        provider = new DonateIconImageProvider(media);
        helper->engine().addImageProvider(QString::fromLatin1(DonateIconImageProvider::kProviderId), provider);
    }

    // Icons side by side, each {symbol, icon, size}; waits until every one
    // has settled on its picture or its letter.
    QList<QQuickItem *> show(const QList<std::tuple<QString, QString, int>> &icons)
    {
        QString items;
        for (qsizetype i = 0; i < icons.size(); ++i) {
            const auto &[symbol, icon, size] = icons[i];
            items += QStringLiteral("DonateIcon { objectName: \"icon%1\"; symbol: \"%2\"; icon: \"%3\"; size: %4 }\n")
                         .arg(i)
                         .arg(symbol, icon)
                         .arg(size);
        }
        const QString qml = QStringLiteral("import QtQuick\nimport Quelt.Features.Chat.Donate\n"
                                           "Rectangle { color: \"white\"; Row { spacing: 10\n%1} }")
                                .arg(items);
        QList<QQuickItem *> found;
        if (!helper->load(qml))
            return found;
        for (qsizetype i = 0; i < icons.size(); ++i)
            found << helper->find(QStringLiteral("icon%1").arg(i));
        QmlTestHelper::waitFor([&] {
            for (QQuickItem *icon : found) {
                auto *picture = icon->findChild<QQuickItem *>(QStringLiteral("donateIconImage"));
                const int status = picture->property("status").toInt();
                const bool drawn = picture->property("drawn").toBool();
                const bool pending = icon->property("imageSource").toString().size() > 0 && status != 3 /* Error */
                                     && !drawn;
                if (pending)
                    return false;
            }
            return true;
        });
        return found;
    }
    static QString letterOf(QQuickItem *icon)
    {
        auto *letter = icon->findChild<QQuickItem *>(QStringLiteral("donateIconLetter"));
        auto *circle = icon->findChild<QQuickItem *>(QStringLiteral("donateIconCircle"));
        return circle->isVisible() ? letter->property("text").toString() : QStringLiteral("<picture>");
    }
    QColor pixelAtCentre(QQuickItem *icon)
    {
        const QImage shot = helper->window()->grabWindow();
        return shot.pixelColor(icon->mapToScene(QPointF(icon->width() / 2, icon->height() / 2)).toPoint());
    }

    IconServer server;
    std::shared_ptr<DonateMediaSource> media = std::make_shared<DonateMediaSource>();
    DonateIconImageProvider *provider = nullptr;
};

TEST_F(DonateIconQmlTest, LetterCircleWhenThereIsNoPictureToShow)
{
    const auto icons = show({{QStringLiteral("usdt"), QString(), 24},
                             {QString(), QString(), 24},
                             {QStringLiteral("ever"), server.url(QStringLiteral("/icons/missing.svg")), 24},
                             {QStringLiteral("ever"), QStringLiteral("file:///etc/hostname"), 24},
                             {QStringLiteral("wbtc"), QStringLiteral("../x.png"), 20},
                             {QStringLiteral("dai"), QStringLiteral("mxc://localhost/missing"), 20},
                             {QStringLiteral("tron"), server.url(QStringLiteral("/icons/huge.png")), 20},
                             {QStringLiteral("tron"), QStringLiteral("mxc://localhost/huge"), 20},
                             {QStringLiteral("usdc"), server.url(QStringLiteral("/icons/hop.png")), 20},
                             {QStringLiteral("usdc"), QStringLiteral("https://127.0.0.1:1/usdc.png"), 20},
                             {QStringLiteral("peek"), server.url(QStringLiteral("/icons/peek.svg")), 20},
                             {QStringLiteral("peek"), server.url(QStringLiteral("/icons/peek.SVG")), 20}});
    ASSERT_EQ(icons.size(), 12);
    const QStringList letters{QStringLiteral("U"), QString(),          QStringLiteral("E"), QStringLiteral("E"),
                              QStringLiteral("W"), QStringLiteral("D"), QStringLiteral("T"), QStringLiteral("T"),
                              QStringLiteral("U"), QStringLiteral("U"), QStringLiteral("P"), QStringLiteral("P")};
    for (qsizetype i = 0; i < icons.size(); ++i)
        EXPECT_EQ(letterOf(icons[i]), letters[i]) << i;
    const auto circleColour = [](QQuickItem *icon) {
        return icon->findChild<QQuickItem *>(QStringLiteral("donateIconCircle"))->property("color").value<QColor>();
    };
    // One symbol, one colour, whatever the icon text.
    EXPECT_EQ(circleColour(icons[2]), circleColour(icons[3]));
    EXPECT_EQ(circleColour(icons[0]), DonateIcons::colorOf(QStringLiteral("usdt")));
    EXPECT_EQ(pixelAtCentre(icons[1]), DonateIcons::colorOf(QString())) << "a circle without a letter";
    QStringList asked = server.requests();
    asked.sort();
    EXPECT_EQ(asked, (QStringList{QStringLiteral("icons/hop.png"), QStringLiteral("icons/huge.png"),
                                  QStringLiteral("icons/missing.svg"), QStringLiteral("icons/peek.SVG"), QStringLiteral("icons/peek.svg"),
                                  QStringLiteral("media/huge"),
                                  QStringLiteral("media/missing")}))
        << "the redirect down to http was not followed";
    // A drawing may not show a local file it names, read as a vector or as
    // a raster (the letters above say the circle shows instead).
    EXPECT_EQ(circleColour(icons[10]), DonateIcons::colorOf(QStringLiteral("peek")));
    helper->saveScreenshot(QStringLiteral("donate-icon-letters"));
}

TEST_F(DonateIconQmlTest, PicturesAreFetchedOnceForEveryChipThatShowsThem)
{
    const QString upper = server.url(QStringLiteral("/icons/red.SVG"));
    const QString vector = server.url(QStringLiteral("/icons/blue.svg"));
    const QString mxc = QStringLiteral("mxc://localhost/red");
    const auto icons = show({{QStringLiteral("usdt"), upper, 24}, {QStringLiteral("usdt"), upper, 20},
                             {QStringLiteral("usdt"), upper, 24}, {QStringLiteral("ever"), vector, 24},
                             {QStringLiteral("ever"), vector, 20}, {QStringLiteral("dai"), mxc, 24},
                             {QStringLiteral("dai"), mxc, 20}, {QStringLiteral("eth"), QStringLiteral("coins/green.png"), 24}});
    ASSERT_EQ(icons.size(), 8);
    for (QQuickItem *shown : icons)
        EXPECT_EQ(letterOf(shown), QStringLiteral("<picture>"));
    EXPECT_EQ(pixelAtCentre(icons[0]), QColor(Qt::red)) << "an upper-case .SVG is read as a raster";
    EXPECT_EQ(pixelAtCentre(icons[1]), QColor(Qt::red));
    EXPECT_EQ(pixelAtCentre(icons[4]), QColor(Qt::blue)) << "a vector picture";
    EXPECT_EQ(pixelAtCentre(icons[6]), QColor(Qt::red));
    EXPECT_EQ(pixelAtCentre(icons[7]), QColor(Qt::green)) << "a bundled picture";

    QStringList asked = server.requests();
    asked.sort();
    EXPECT_EQ(asked, (QStringList{QStringLiteral("icons/blue.svg"), QStringLiteral("icons/red.SVG"),
                                  QStringLiteral("media/red")}));
    EXPECT_EQ(provider->downloadsStarted(), 3);
    // The web pictures live on the homeserver's own origin here, and still
    // go without the token; only the media download carries it.
    const QStringList requests = server.requests();
    const QList<QByteArray> authorizations = server.authorizations();
    for (qsizetype i = 0; i < requests.size(); ++i)
        EXPECT_EQ(authorizations[i], requests[i].startsWith(QLatin1String("media/")) ? QByteArray("Bearer secret-token")
                                                                                     : QByteArray())
            << requests[i].toStdString();
    helper->saveScreenshot(QStringLiteral("donate-icon-pictures"));
}

} // namespace
} // namespace quelt::test
