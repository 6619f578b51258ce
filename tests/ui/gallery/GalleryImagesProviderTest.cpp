/*
 * Runs the gallery's paged loading against a fake photo library. Building a provider starts the
 * load, which ends early when access is refused or there is no album, and otherwise fetches page 0
 * of the first album; further pages follow when an item near the end is built. The fake records
 * which pages and albums were asked for and can suspend a request at a gate, so that a test can
 * act in the middle of a load. The loading consists of coroutines, so the tests run the event loop
 * until a status or count is reached.
 */
#include "GalleryImagesProvider.h"
#include "SignalAwaiter.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace quelt {
namespace {

// Lets a test hold a page request open until it says so.
class Gate : public QObject {
    Q_OBJECT
signals:
    // A signal is not remembered, so it has to be emitted once the page request is already waiting
    // for it.
    void released();
};

// A photo library of `total` pictures in one album, counting requests.
class FakePhotoLibrary : public IPhotoLibrary {
public:
    explicit FakePhotoLibrary(int total, bool granted = true) : total(total), granted(granted) {}

    QCoro::Task<bool> requestAccess() override { co_return granted; }
    QCoro::Task<QList<PhotoAlbum>> albums() override
    {
        // The second album holds no pictures and comes after the first, so albumsAsked shows which
        // one the provider took. A total of zero gives no albums at all.
        QList<PhotoAlbum> result;
        if (total > 0)
            result.append({QStringLiteral("first"), QStringLiteral("Pictures")});
        result.append({QStringLiteral("second"), QStringLiteral("Other")});
        co_return total > 0 ? result : QList<PhotoAlbum>{};
    }
    QCoro::Task<int> assetCount(PhotoAlbum album) override { co_return album.id == QLatin1String("first") ? total : 0; }
    QCoro::Task<QList<PhotoAsset>> assets(PhotoAlbum album, int page, int pageSize) override
    {
        // Recorded before the wait, with nothing suspending in between, so a test that sees the
        // page here knows the request has got as far as the gate.
        pagesAsked.append(page);
        albumsAsked.append(album.id);
        if (holdPages) {
            auto *g = gate.get();
            co_await SignalAwaiter(g, &Gate::released, std::chrono::seconds(10));
        }
        QList<PhotoAsset> result;
        // The end is cut to the total: with 120 pictures and pages of 50, page 2 gives items 100
        // to 119, and a page past the end is empty.
        for (int i = page * pageSize; i < std::min(total, (page + 1) * pageSize); ++i) {
            const QString path = QStringLiteral("/pictures/%1.jpg").arg(i);
            result.append({path, path, {}});
        }
        co_return result;
    }

    int total;
    bool granted;
    // Read when a request arrives, so changing it does not affect a request already waiting.
    bool holdPages = false;
    std::unique_ptr<Gate> gate = std::make_unique<Gate>();
    QList<int> pagesAsked;
    QStringList albumsAsked;
};

// Runs the event loop so that the load begun by the constructor can go on, and gives false after
// five seconds.
bool waitForStatus(GalleryImagesProvider &provider, GalleryImagesStatus status)
{
    return QTest::qWaitFor([&] { return provider.status() == status; }, 5000);
}

TEST(GalleryImagesProvider, AnAlbumOfExactlyOnePageMakesNoSecondRequest)
{
    auto library = std::make_shared<FakePhotoLibrary>(GalleryImagesProvider::pageSize);
    GalleryImagesProvider provider(library);
    ASSERT_TRUE(waitForStatus(provider, GalleryImagesStatus::loaded));
    EXPECT_EQ(provider.count(), 50);
    EXPECT_EQ(provider.total(), 50);
    // A full page alone could mean that more follows, so the end has to be known from the total.
    EXPECT_FALSE(provider.hasMore());

    // Every item is built, the trigger item included.
    for (int i = 0; i < provider.count(); ++i)
        provider.itemBuilt(i);
    // Gives a wrongly started request a chance to run before the requests are checked.
    QTest::qWait(0);
    EXPECT_EQ(library->pagesAsked, QList<int>{0});
    EXPECT_EQ(library->albumsAsked, QStringList{QStringLiteral("first")});
}

TEST(GalleryImagesProvider, TheItemTwelveBeforeTheEndAsksForOneNextPage)
{
    // 120 pictures make pages of 50, 50 and 20.
    auto library = std::make_shared<FakePhotoLibrary>(120);
    GalleryImagesProvider provider(library);
    ASSERT_TRUE(waitForStatus(provider, GalleryImagesStatus::loaded));
    EXPECT_TRUE(provider.hasMore());
    QSignalSpy notified(&provider, &GalleryImagesProvider::notified);

    library->holdPages = true;
    // With 50 items loaded the trigger is item 50 - 12 = 38.
    provider.itemBuilt(37); // not the trigger
    EXPECT_EQ(library->pagesAsked, QList<int>{0});
    // Scrolling back and forth over the trigger while the page loads.
    provider.itemBuilt(38);
    provider.itemBuilt(38);
    // A direct call is ignored as well while a page is on its way, so page 1 appears once in the
    // list below.
    provider.loadMore();
    EXPECT_TRUE(provider.loadingMore());
    // The extra parentheses keep the macro from taking the comma inside the braces as the end of
    // an argument.
    EXPECT_EQ(library->pagesAsked, (QList<int>{0, 1}));

    emit library->gate->released();
    ASSERT_TRUE(QTest::qWaitFor([&] { return provider.count() == 100; }, 5000));
    EXPECT_FALSE(provider.loadingMore());
    EXPECT_EQ(provider.page(), 1);
    EXPECT_TRUE(provider.hasMore());
    // Counted from before the request, so starting to load gives no notification of its own and
    // the arrival of 50 items gives a single one.
    EXPECT_EQ(notified.count(), 1);

    library->holdPages = false;
    provider.itemBuilt(88);
    ASSERT_TRUE(QTest::qWaitFor([&] { return provider.count() == 120; }, 5000));
    EXPECT_FALSE(provider.hasMore());
    EXPECT_EQ(provider.entities().last().path, QStringLiteral("/pictures/119.jpg"));
    // Item 108 is twelve before the end of 120, yet with nothing left to load it must not ask for
    // a fourth page.
    provider.itemBuilt(108);
    QTest::qWait(0);
    EXPECT_EQ(library->pagesAsked, (QList<int>{0, 1, 2}));
}

TEST(GalleryImagesProvider, RefusedAccessAndEmptyLibrariesEndTheLoading)
{
    struct Case {
        int total;
        bool granted;
        GalleryImagesStatus expected;
    };
    // The refused case has 10 pictures, so it is the refusal and not an empty library that ends
    // its loading.
    const Case cases[] = {
        {10, false, GalleryImagesStatus::noPermissions},
        {0, true, GalleryImagesStatus::noImages},
    };
    for (const Case &c : cases) {
        auto library = std::make_shared<FakePhotoLibrary>(c.total, c.granted);
        GalleryImagesProvider provider(library);
        ASSERT_TRUE(waitForStatus(provider, c.expected)) << toString(c.expected).toStdString();
        EXPECT_FALSE(provider.loadingMore());
        EXPECT_EQ(provider.count(), 0);
        EXPECT_TRUE(library->pagesAsked.isEmpty());
    }
    EXPECT_EQ(toString(GalleryImagesStatus::noImages), QStringLiteral("GalleryImagesStatus.noImages"));
}

TEST(GalleryImagesProvider, AnswersAfterDisposalChangeNothing)
{
    auto library = std::make_shared<FakePhotoLibrary>(80);
    library->holdPages = true;
    GalleryImagesProvider provider(library);
    QSignalSpy notified(&provider, &GalleryImagesProvider::notified);
    // Waits until the page request is held at the gate, so that dispose falls in the middle of the
    // load.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !library->pagesAsked.isEmpty(); }, 5000));
    provider.dispose();
    emit library->gate->released();
    QTest::qWait(0);
    QCoreApplication::processEvents();
    // The late answer is dropped whole: even the status stays as it was at disposal.
    EXPECT_EQ(provider.status(), GalleryImagesStatus::loading);
    EXPECT_EQ(provider.count(), 0);
    EXPECT_EQ(notified.count(), 0);
}

TEST(GalleryImagesProvider, AProviderDestroyedMidLoadLeavesTheLoadHarmless)
{
    // Declared outside the inner scope, the library outlives the provider, so the gate still
    // exists when the suspended request is released.
    auto library = std::make_shared<FakePhotoLibrary>(80);
    library->holdPages = true;
    {
        GalleryImagesProvider provider(library);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !library->pagesAsked.isEmpty(); }, 5000));
    }
    emit library->gate->released();
    QTest::qWait(0);
    QCoreApplication::processEvents();
    // No provider is left to inspect, so getting here without a crash is the result.
    SUCCEED();
}

TEST(GalleryImagesProvider, RowsCarryThumbnailAddressesOfTheRequestedSizes)
{
    auto library = std::make_shared<FakePhotoLibrary>(3);
    GalleryImagesProvider provider(library);
    ASSERT_TRUE(waitForStatus(provider, GalleryImagesStatus::loaded));
    const QVariantMap row = provider.get(1);
    EXPECT_EQ(row.value(QStringLiteral("path")).toString(), QStringLiteral("/pictures/1.jpg"));
    // The slashes of the path are written as %2F, which keeps it a single segment after the size.
    EXPECT_EQ(row.value(QStringLiteral("thumbnail")).toString(),
              QStringLiteral("image://quelt-gallery/208/%2Fpictures%2F1.jpg"));
    EXPECT_EQ(row.value(QStringLiteral("previewThumbnail")).toString(),
              QStringLiteral("image://quelt-gallery/200/%2Fpictures%2F1.jpg"));
    EXPECT_EQ(row.value(QStringLiteral("source")).toUrl(), QUrl::fromLocalFile(QStringLiteral("/pictures/1.jpg")));
}

} // namespace
} // namespace quelt

#include "GalleryImagesProviderTest.moc"
