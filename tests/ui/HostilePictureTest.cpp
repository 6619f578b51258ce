// Pictures from a homeserver that misbehaves: every case ends with an error
// on the picture, within its limits, while memory stays near where it was.

#include <AuthenticatedImageProvider.h>
#include <HostileServer.h>
#include <PeakMemory.h>

#include <gtest/gtest.h>

#include <QQuickTextureFactory>
#include <QSignalSpy>

#include <memory>

namespace quelt {
namespace {

using test::HostileAnswer;
using test::HostileServer;
using Body = test::HostileAnswer::Body;
using test::PeakMemory;
using namespace std::chrono_literals;

constexpr qint64 kMemoryBound = 200ll * 1024 * 1024;

class HostilePictureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(server.port(), 0);
        source->set(matrix::SessionAuthorizer::forCredentials(server.url(QStringLiteral("/")), QStringLiteral("t")));
    }

    std::unique_ptr<QQuickImageResponse> request(AuthenticatedImageProvider &provider, const QString &path)
    {
        const QString id = QString::fromUtf8(QUrl::toPercentEncoding(server.url(path).toString()));
        return std::unique_ptr<QQuickImageResponse>(provider.requestImageResponse(id, QSize(64, 64)));
    }

    HostileServer server;
    std::shared_ptr<MediaAuthSource> source = std::make_shared<MediaAuthSource>();
};

TEST_F(HostilePictureTest, EndlessSlowSilentAndLyingAnswersEndInAnErrorWithMemoryBounded)
{
    PictureLimits limits;
    limits.maxBytes = 4ll * 1024 * 1024;
    limits.deadline = 3s;
    limits.idle = 1500ms;
    AuthenticatedImageProvider provider(source, limits);
    struct Case {
        const char *name;
        HostileAnswer answer;
    };
    const Case cases[] = {
        {"endless", HostileAnswer::of(Body::Endless)},
        {"4 GiB announced", HostileAnswer::of(Body::Endless, 200, 4ll * 1024 * 1024 * 1024)},
        {"short length, endless body", HostileAnswer::of(Body::Endless, 200, 1000)},
        {"one byte a second", HostileAnswer::of(Body::Slow)},
        {"headers, then silence", HostileAnswer::of(Body::Silent)},
        {"endless error", HostileAnswer::of(Body::Endless, 500)},
        {"40 MB error", HostileAnswer::of(Body::Fixed, 404, -1, QByteArray(40 * 1024 * 1024, 'e'))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QStringLiteral("/") + QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-'));
        server.answer(path, c.answer);
        ASSERT_TRUE(PeakMemory::reset());
        const qint64 baseline = PeakMemory::currentBytes();
        const auto response = request(provider, path);
        QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
        // The deadline ends every case; a little more for the thread hops.
        ASSERT_TRUE(finished.wait(int((limits.deadline + 2s).count())));
        EXPECT_FALSE(response->errorString().isEmpty());
        std::unique_ptr<QQuickTextureFactory> factory(response->textureFactory());
        EXPECT_TRUE(!factory || factory->image().isNull());
        EXPECT_LT(PeakMemory::peakBytes() - baseline, kMemoryBound);
    }
}

TEST_F(HostilePictureTest, ASlowServerHoldsOnlyAFewConnectionsAndTheOthersStillLoad)
{
    server.answer(QStringLiteral("/slow"), HostileAnswer::of(Body::Slow));
    PictureLimits limits;
    limits.deadline = 2s;
    limits.idle = 1500ms;
    limits.maxConcurrent = 2;
    AuthenticatedImageProvider provider(source, limits);
    std::vector<std::unique_ptr<QQuickImageResponse>> responses;
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (int i = 0; i < 6; ++i) {
        responses.push_back(request(provider, QStringLiteral("/slow")));
        spies.push_back(std::make_unique<QSignalSpy>(responses.back().get(), &QQuickImageResponse::finished));
    }
    // When the first ends, only the first two were asked for, and perhaps
    // the two that took their places; without a bound all six go at once.
    ASSERT_TRUE(spies[0]->wait(int((limits.deadline + 2s).count())));
    EXPECT_LE(server.connectionsAccepted(), 4);
    // Six slow pictures two at a time: three rounds of the deadline.
    for (std::size_t i = 0; i < responses.size(); ++i) {
        EXPECT_TRUE(!spies[i]->isEmpty() || spies[i]->wait(int((3 * limits.deadline + 2s).count())));
        EXPECT_FALSE(responses[i]->errorString().isEmpty());
    }
    EXPECT_EQ(server.connectionsAccepted(), 6);
}

} // namespace
} // namespace quelt
