// Coin pictures from a server that misbehaves: a trickle or silence ends in
// the letter fallback (an empty picture) within the loader's time-out, a
// flood of requests takes its turns a few at a time, and memory stays near
// where it was.

#include <DonateIconImageProvider.h>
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

class HostileCoinPictureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(server.port(), 0);
        media->set(matrix::SessionAuthorizer::forCredentials(server.url(QStringLiteral("/")), QStringLiteral("t")),
                   matrix::MediaEndpoints(server.url(QStringLiteral("/")), matrix::MediaApi::Authenticated));
    }

    // A homeserver picture served at `name` on the hostile server.
    std::unique_ptr<QQuickImageResponse> request(DonateIconImageProvider &provider, const QString &name)
    {
        const QString id = DonateIconImageProvider::requestId(DonateIconImageProvider::Origin::Media, false,
                                                              QStringLiteral("mxc://example.org/") + name);
        return std::unique_ptr<QQuickImageResponse>(provider.requestImageResponse(id, QSize(32, 32)));
    }
    void serve(const QString &name, HostileAnswer answer)
    {
        server.answer(QStringLiteral("/_matrix/client/v1/media/download/example.org/") + name, std::move(answer));
    }

    HostileServer server;
    std::shared_ptr<DonateMediaSource> media = std::make_shared<DonateMediaSource>();
};

TEST_F(HostileCoinPictureTest, EndlessSlowSilentAndLyingAnswersEndEmptyWithMemoryBounded)
{
    DonateIconImageProvider provider(media, 3s);
    struct Case {
        const char *name;
        HostileAnswer answer;
    };
    const Case cases[] = {
        {"endless", HostileAnswer::of(Body::Endless)},
        {"lying", HostileAnswer::of(Body::Endless, 200, 4ll * 1024 * 1024 * 1024)},
        {"slow", HostileAnswer::of(Body::Slow)},
        {"silent", HostileAnswer::of(Body::Silent)},
        {"endless-error", HostileAnswer::of(Body::Endless, 500)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        serve(QString::fromLatin1(c.name), c.answer);
        ASSERT_TRUE(PeakMemory::reset());
        const qint64 baseline = PeakMemory::currentBytes();
        const auto response = request(provider, QString::fromLatin1(c.name));
        QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
        // The time-out ends every case; a little more for the thread hops.
        ASSERT_TRUE(finished.wait(5'000));
        std::unique_ptr<QQuickTextureFactory> factory(response->textureFactory());
        EXPECT_TRUE(!factory || factory->image().isNull());
        EXPECT_LT(PeakMemory::peakBytes() - baseline, kMemoryBound);
    }
}

TEST_F(HostileCoinPictureTest, PicturesForASilentHostTakeTheirTurnsAFewAtATime)
{
    DonateIconImageProvider provider(media, 2s);
    constexpr int kPictures = 10;
    std::vector<std::unique_ptr<QQuickImageResponse>> responses;
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (int i = 0; i < kPictures; ++i) {
        const QString name = QStringLiteral("silent%1").arg(i);
        serve(name, HostileAnswer::of(Body::Silent));
        responses.push_back(request(provider, name));
        spies.push_back(std::make_unique<QSignalSpy>(responses.back().get(), &QQuickImageResponse::finished));
    }
    // Every one ends: the first few time out, then the next few take their
    // slots. A picture waits for its slot before its time-out starts, so
    // each one reaches the server on a connection of its own; were they all
    // started at once, those beyond what Qt opens to one host would time
    // out in its queue without ever being sent.
    for (auto &spy : spies) {
        if (spy->count() == 0) {
            ASSERT_TRUE(spy->wait(30'000));
        }
    }
    EXPECT_EQ(server.connectionsAccepted(), kPictures);
}

} // namespace
} // namespace quelt
