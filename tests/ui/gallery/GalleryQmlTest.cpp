/*
 * Exercises the gallery grid, the photo picker and the paged preview as real QML, fed with
 * pictures generated at run time. The fixture writes files with staggered modification times,
 * loads a small host screen and finds the resulting items by walking the visual tree. Listing and
 * decoding finish some time after the load call returns, so the tests wait on the provider's
 * status or on thumbnail status before they measure or click. The host screens merely record
 * callbacks in root properties, which the tests read back from C++; a recorded tap or selection
 * therefore changes nothing in the gallery by itself.
 */
#include "GalleryImagesProvider.h"
#include "PhotoValue.h"

#include <UiQmlFixture.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>

namespace quelt::test {
namespace {

// Hosts the gallery as the home route of a navigator, because the warning popups are pushed as
// further routes on it. The page sits inside nested components, out of reach of an id lookup from
// the root, so it publishes itself through root.gallery when it completes; until then that
// property is null. The lists are replaced with concat rather than pushed to, since a var property
// signals a change only on assignment.
const char *kGalleryScreen = R"(
import QtQuick
import Quelt.Navigation
import Quelt.Ui.Gallery
import Quelt.Ui.Popups
SnackBarScope {
    id: root
    property string folder: ""
    property var selected: ({})
    property bool maxReached: false
    property var taps: []
    property var selects: []
    property Item gallery: null
    Navigator {
        id: nav
        objectName: "navigator"
        anchors.fill: parent
        initialRoute: "home"
        routeFactory: name => name === "home" ? homeRoute.createObject(null) : null
    }
    Component {
        id: homeRoute
        Route {
            page: Component {
                GalleryImages {
                    folder: root.folder
                    selected: root.selected
                    maxReached: root.maxReached
                    imageTapAction: (asset, index, context) => root.taps = root.taps.concat([index])
                    selectAction: asset => root.selects = root.selects.concat([asset.assetId])
                    Component.onCompleted: root.gallery = this
                }
            }
        }
    }
}
)";

// Each test gets its own temporary folder, so file counts and ordering never depend on another
// test. The lookup helpers go through the visual tree afresh on each call; item pointers should be
// fetched again after anything that may rebuild delegates.
class GalleryQml : public UiQmlFixture {
protected:
    // Writes photo-0.jpg at 3000 by 2000 and then small PNGs 90 high, whose widths grow by 10:
    // photo-1 is 130 wide, photo-2 is 140. The one large file makes downscaling observable, while
    // the small ones keep the larger sets quick to write. It returns void because ASSERT_TRUE
    // needs a function without a result.
    void writePictures(int count)
    {
        for (int i = 0; i < count; ++i) {
            // Index 0 is the large picture and, through the file times below, also the first tile.
            QImage image(i == 0 ? QSize(3000, 2000) : QSize(120 + 10 * i, 90), QImage::Format_RGB32);
            // Steps of 47 degrees give neighbouring pictures clearly different hues, which makes
            // the screenshots readable: 0, 47, 94 and so on, wrapping at 360.
            image.fill(QColor::fromHsv((i * 47) % 360, 160, 230));
            QPainter p(&image);
            p.setPen(QPen(Qt::white, image.height() / 12));
            p.drawEllipse(image.rect().adjusted(image.width() / 5, image.height() / 5, -image.width() / 5,
                                                -image.height() / 5));
            // The painter has to let go of the image before it is saved.
            p.end();
            const QString path = pictures.filePath(QStringLiteral("photo-%1.%2").arg(i).arg(i == 0 ? "jpg" : "png"));
            ASSERT_TRUE(image.save(path));
            QFile file(path);
            // Setting a file time requires an open file, and ReadWrite keeps the picture's
            // contents where WriteOnly alone would truncate them.
            file.open(QIODevice::ReadWrite);
            // photo-0 is the newest.
            file.setFileTime(QDateTime::currentDateTime().addSecs(-10 * i), QFileDevice::FileModificationTime);
        }
    }

    // Loads the host screen at 420 by 640, the width the grid arithmetic in the first test relies
    // on. The folder is inserted after the extra properties and so wins over a folder entry among
    // them.
    QQuickItem *loadGallery(const QString &folder, const QVariantMap &extra = {})
    {
        QVariantMap properties = extra;
        properties.insert(QStringLiteral("folder"), folder);
        QQuickItem *root = helper->load(QString::fromUtf8(kGalleryScreen), properties, QSize(420, 640));
        theme();
        return root;
    }

    // Gives null until the page has completed and published itself, so callers that run right
    // after loading must poll it instead of using the first answer.
    GalleryImagesProvider *provider(QQuickItem *root)
    {
        auto *gallery = root->property("gallery").value<QQuickItem *>();
        return gallery ? gallery->property("provider").value<GalleryImagesProvider *>() : nullptr;
    }

    // Items below `item` in the visual tree (views and routes place their
    // items there without owning them as objects).
    static void collect(QQuickItem *item, QList<QQuickItem *> &out)
    {
        // Appends each child before descending into it, so the list is in depth-first order and
        // leaves out the starting item.
        for (QQuickItem *child : item->childItems()) {
            out.append(child);
            collect(child, out);
        }
    }
    // Returns the first match in depth-first order, or null, which lets a test wait for an item
    // such as a popup title to appear.
    QQuickItem *findItem(const char *name) const
    {
        QList<QQuickItem *> all;
        collect(helper->window()->contentItem(), all);
        for (QQuickItem *item : all)
            if (item->objectName() == QLatin1String(name))
                return item;
        return nullptr;
    }

    // Recognises a tile by its having both an asset and an assetIndex property, and returns an
    // empty list while there is no grid.
    QList<QQuickItem *> tiles() const
    {
        QList<QQuickItem *> result;
        auto *grid = findItem("galleryGrid");
        if (!grid)
            return result;
        QList<QQuickItem *> items;
        collect(grid, items);
        for (QQuickItem *item : items)
            if (item->property("asset").isValid() && item->property("assetIndex").isValid())
                result.append(item);
        // Child order in a view follows delegate creation and not position, so sorting by index is
        // what makes at(0) the newest picture.
        std::sort(result.begin(), result.end(),
                  [](QQuickItem *a, QQuickItem *b) { return a->property("assetIndex").toInt() < b->property("assetIndex").toInt(); });
        return result;
    }

    // Demands exactly the given number of tiles, each with a loaded thumbnail. A partly filled
    // grid or a single image still loading gives false, so it serves as a wait condition.
    bool thumbnailsReady(int count) const
    {
        const auto all = tiles();
        if (all.size() != count)
            return false;
        for (QQuickItem *tile : all) {
            auto *image = child(tile, "galleryThumbnail");
            if (!image || image->property("status").toInt() != 1 /* Image.Ready */)
                return false;
        }
        return true;
    }

    // Searches within one tile only; names such as galleryMarker repeat in each tile, and findItem
    // would return whichever comes first in the window. The preview test uses it on pages in the
    // same way.
    static QQuickItem *child(QQuickItem *tile, const char *name)
    {
        QList<QQuickItem *> items;
        collect(tile, items);
        for (QQuickItem *item : items)
            if (item->objectName() == QLatin1String(name))
                return item;
        return nullptr;
    }

    QTemporaryDir pictures;
};

TEST_F(GalleryQml, ShowsThePicturesFolderAsAGridOfThumbnails)
{
    writePictures(7);
    QQuickItem *root = loadGallery(pictures.path());
    ASSERT_TRUE(root);
    GalleryImagesProvider *images = nullptr;
    // The provider is looked up again on each poll because the page may not have published itself
    // yet. The pointer from the last successful poll stays in images for the checks below.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        images = provider(root);
        return images && images->status() == GalleryImagesStatus::loaded;
    }));
    EXPECT_EQ(images->count(), 7);
    // Seven pictures fit in one provider page, so nothing is left to ask for.
    EXPECT_FALSE(images->hasMore());
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return thumbnailsReady(7); }));
    const auto all = tiles();
    // Three square columns with 4 between them and 8 around.
    EXPECT_DOUBLE_EQ(all.at(0)->width(), all.at(0)->height());
    // Worked out: 420 less 16 for the two outer margins and 8 for the two gaps leaves 396, so each
    // tile is 132 wide.
    EXPECT_DOUBLE_EQ(all.at(0)->width(), std::floor((420 - 16 - 8) / 3.0));
    EXPECT_DOUBLE_EQ(all.at(1)->x() - all.at(0)->x(), all.at(0)->width() + 4);
    // Index 3 is the first tile of the second row, directly beneath index 0.
    EXPECT_DOUBLE_EQ(all.at(3)->y() - all.at(0)->y(), all.at(0)->height() + 4);
    // Mapping to the scene includes the outer margin: the third column starts at 8 + 2 * 136 =
    // 280.
    EXPECT_DOUBLE_EQ(all.at(2)->mapToScene({0, 0}).x(), 8 + 2 * (all.at(0)->width() + 4));
    // The newest (a 3000 by 2000 photo) came as a thumbnail covering 208 by 208.
    auto *first = child(all.at(0), "galleryThumbnail");
    EXPECT_EQ(first->property("sourceSize").toSize(), QSize(208, 208));
    // Covering 208 by 208 from 3000 by 2000 gives 312 by 208, so the height tells a thumbnail from
    // the full 2000-pixel picture.
    EXPECT_LE(first->property("implicitHeight").toReal(), 208.0);
    EXPECT_TRUE(first->property("source").toUrl().toString().contains(QStringLiteral("photo-0.jpg")));
    helper->saveScreenshot(QStringLiteral("gallery-grid"));
}

TEST_F(GalleryQml, AtTheSelectionLimitUnselectedTilesDimAndLoseTheirMarker)
{
    writePictures(4);
    QQuickItem *root = loadGallery(pictures.path());
    ASSERT_TRUE(root);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return thumbnailsReady(4); }));
    // Asset ids are read from the tiles instead of being built here, so the test does not depend
    // on how they are formed.
    const QString firstId = tiles().at(0)->property("asset").toMap().value(QStringLiteral("assetId")).toString();
    const QString secondId = tiles().at(1)->property("asset").toMap().value(QStringLiteral("assetId")).toString();

    QVariantMap selected;
    // The selection maps an asset id to a pair of the asset and its number; the 1 comes back below
    // as the tile's number.
    selected.insert(secondId, QVariantList{QVariantMap{{QStringLiteral("assetId"), secondId}}, 1});
    root->setProperty("selected", selected);
    root->setProperty("maxReached", true);
    settle();

    // Tiles are fetched after the selection has settled, so the checks look at the current
    // delegates.
    QQuickItem *plain = tiles().at(0);
    QQuickItem *chosen = tiles().at(1);
    EXPECT_DOUBLE_EQ(plain->opacity(), 0.4);
    EXPECT_FALSE(child(plain, "galleryMarker")->isVisible());
    EXPECT_DOUBLE_EQ(chosen->opacity(), 1.0);
    EXPECT_TRUE(child(chosen, "galleryMarker")->isVisible());
    EXPECT_EQ(chosen->property("number").toInt(), 1);
    EXPECT_EQ(colorOf(child(chosen, "galleryMarkerCircle"), "color"), slot(2));
    helper->saveScreenshot(QStringLiteral("gallery-max-reached"));

    // A dimmed tile still hears taps (the caller shows its own notice).
    ASSERT_TRUE(helper->click(plain));
    // The single entry 0 is the index handed to imageTapAction.
    EXPECT_EQ(root->property("taps").toList(), QVariantList{0});
    // The marker of a selected tile toggles the selection.
    ASSERT_TRUE(helper->click(child(chosen, "galleryMarker")));
    EXPECT_EQ(root->property("selects").toStringList(), QStringList{secondId});
    Q_UNUSED(firstId);
}

// Refused access and an empty result are told apart by their texts: this test expects the
// permission warning, the next one the message for no images.
TEST_F(GalleryQml, WithoutAccessTheWarningShowsOnceOverThePlaceholder)
{
    // A path that cannot be listed as a folder.
    QFile blocker(pictures.filePath(QStringLiteral("Pictures")));
    // Opening for writing creates an empty plain file, so the path exists but is not a directory.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QQuickItem *root = loadGallery(blocker.fileName());
    ASSERT_TRUE(root);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return findItem("warningTitle") != nullptr; }));
    EXPECT_EQ(findItem("warningTitle")->property("text").toString(),
              QStringLiteral("Permission is not accessible."));
    auto *nav = findItem("navigator");
    // Depth 2 is the home route plus exactly one warning route; a second warning would make it 3.
    EXPECT_EQ(nav->property("depth").toInt(), 2);
    EXPECT_TRUE(findItem("galleryLoading")->isVisible());
    EXPECT_EQ(provider(root)->status(), GalleryImagesStatus::noPermissions);
}

TEST_F(GalleryQml, AnEmptyOrMissingFolderSaysNoImagesFound)
{
    // This path is never created. A folder that does not exist counts as having no pictures, not
    // as a refusal.
    QQuickItem *root = loadGallery(pictures.filePath(QStringLiteral("missing")));
    ASSERT_TRUE(root);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return findItem("warningTitle") != nullptr; }));
    EXPECT_EQ(findItem("warningTitle")->property("text").toString(),
              QStringLiteral("No images found"));
}

// The photo picker's picture and badge for each combination of a picked
// photo and a current avatar address.
TEST_F(GalleryQml, PhotoPickerShowsThePhotoTheAvatarOrThePlaceholder)
{
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    Photo photo;
    // The buffer writes straight into photo.bytes, so the size can be read only after the image
    // has been saved.
    QBuffer buffer(&photo.bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    photo.size = photo.bytes.size();
    photo.mimeType = QStringLiteral("image/png");

    // The properties text is pasted into the PhotoPicker declaration, so a case can leave a
    // property unset altogether. That matters for the first two rows: an unset address and an
    // empty one both show the placeholder, yet with different badge glyphs.
    struct Case {
        const char *what;
        QString properties;
        bool placeholder;
        int glyph;
    };
    const Case cases[] = {
        {"nothing", QString(), true, 0xE88A},
        {"an empty avatar address", QStringLiteral("avatarUrl: \"\""), true, 0xE88D},
        {"an avatar address", QStringLiteral("avatarUrl: \"https://hs.example/avatar\""), false, 0xE88D},
        {"a picked photo", QStringLiteral("photo: root.photo"), false, 0xE88D},
    };
    // Each case loads a fresh root, so picks starts at 0 and one click must bring it to exactly 1.
    for (const Case &c : cases) {
        const QString source = QStringLiteral(R"(
import QtQuick
import Quelt.Ui.Gallery
Item {
    id: root
    property var photo
    property int picks: 0
    PhotoPicker { objectName: "picker"; pickAction: () => root.picks++; %1 }
}
)").arg(c.properties);
        // The photo is handed to the root in each case, but only the last one binds it to the
        // picker.
        QQuickItem *root = helper->load(source, {{QStringLiteral("photo"), PhotoValue::wrap(photo)}}, QSize(200, 200));
        ASSERT_TRUE(root) << c.what;
        theme();
        settle();
        auto *picker = helper->find(QStringLiteral("picker"));
        ASSERT_TRUE(picker) << c.what;
        EXPECT_EQ(picker->width(), 84) << c.what;
        // The gradient item is expected to be absent, not just hidden, when a picture is shown,
        // whereas the image item exists in each case and only changes visibility.
        EXPECT_EQ(helper->find(QStringLiteral("photoPickerGradient")) != nullptr, c.placeholder) << c.what;
        EXPECT_EQ(helper->find(QStringLiteral("photoPickerImage"))->isVisible(), !c.placeholder) << c.what;
        EXPECT_EQ(picker->property("badgeGlyph").toInt(), c.glyph) << c.what;
        // This branch depends on the wording of the case above; renaming that case would silently
        // skip the wait and the screenshot.
        if (QString::fromLatin1(c.what) == QLatin1String("a picked photo")) {
            ASSERT_TRUE(QmlTestHelper::waitFor(
                [&] { return helper->find(QStringLiteral("photoPickerImage"))->property("drawn").toBool(); }));
            helper->saveScreenshot(QStringLiteral("photo-picker-photo"));
        } else if (c.placeholder && c.glyph == 0xE88A) {
            helper->saveScreenshot(QStringLiteral("photo-picker-placeholder"));
        }
        ASSERT_TRUE(helper->click(picker));
        EXPECT_EQ(root->property("picks").toInt(), 1) << c.what;
    }
}

} // namespace
} // namespace quelt::test

namespace quelt::test {
namespace {

// Wires a provider directly to the preview without a navigator, and logs each reported page index
// in pages so the test can look at the latest one.
const char *kPreviewScreen = R"(
import QtQuick
import Quelt.Ui.Gallery
Item {
    id: root
    property string folder
    property var pages: []
    readonly property alias provider: images
    readonly property alias preview: preview
    GalleryImagesProvider { id: images; folder: root.folder }
    GalleryImagesPreview {
        id: preview
        anchors.fill: parent
        provider: images
        onPageChanged: (asset, index) => root.pages = root.pages.concat([index])
    }
}
)";

TEST_F(GalleryQml, PreviewPagesThroughThePicturesAndAsksAheadForMore)
{
    // Twenty more than one page makes a second, shorter page: 50 are loaded first and 70 in the
    // end. The literals 50, 70 and 38 below all follow from a page size of 50 and must change with
    // it.
    writePictures(GalleryImagesProvider::pageSize + 20);
    QQuickItem *root = helper->load(QString::fromUtf8(kPreviewScreen), {{QStringLiteral("folder"), pictures.path()}},
                                    QSize(400, 300));
    ASSERT_TRUE(root);
    theme();
    auto *images = root->property("provider").value<GalleryImagesProvider *>();
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return images->status() == GalleryImagesStatus::loaded; }));
    EXPECT_EQ(images->count(), 50);
    auto *preview = root->property("preview").value<QQuickItem *>();

    preview->setProperty("currentIndex", 2);
    settle();
    EXPECT_EQ(root->property("pages").toList().last().toInt(), 2);
    // The full picture replaces the thumbnail once loaded.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        // The current item is read on each poll, since the view may create the page's delegate
        // late.
        QQuickItem *page = preview->property("currentItem").value<QQuickItem *>();
        QQuickItem *full = page ? child(page, "previewFull") : nullptr;
        QQuickItem *thumb = page ? child(page, "previewThumbnail") : nullptr;
        return full && thumb && full->property("status").toInt() == 1 && !thumb->isVisible();
    }));
    helper->saveScreenshot(QStringLiteral("gallery-preview"));

    // An overshooting pinch springs back into 1..3.
    QQuickItem *page = preview->property("currentItem").value<QQuickItem *>();
    // Functions declared in QML with untyped parameters take QVariant arguments, hence the
    // wrapping. During the gesture zoom stops at 4.0 above and 0.6 below, a little beyond the
    // resting range.
    QMetaObject::invokeMethod(page, "gestureZoom", Q_ARG(QVariant, 5.0));
    EXPECT_DOUBLE_EQ(page->property("zoom").toDouble(), 4.0);
    QMetaObject::invokeMethod(page, "settleZoom");
    // Settling takes time, so the test waits for the resting value; the overshoot of 4.0 returns
    // to 3.0 and the 0.6 further down returns to 1.0.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return page->property("zoom").toDouble() == 3.0; }));
    QMetaObject::invokeMethod(page, "gestureZoom", Q_ARG(QVariant, 0.1));
    EXPECT_DOUBLE_EQ(page->property("zoom").toDouble(), 0.6);
    QMetaObject::invokeMethod(page, "settleZoom");
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return page->property("zoom").toDouble() == 1.0; }));

    // Reaching the page twelve before the end of what is loaded asks for the
    // next page, once.
    QMetaObject::invokeMethod(preview, "positionViewAtIndex", Q_ARG(int, 38), Q_ARG(int, 0));
    preview->setProperty("currentIndex", 38);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return images->count() == 70; }));
    // Pages count from 0, so 1 means that one further page was fetched.
    EXPECT_EQ(images->page(), 1);
    EXPECT_FALSE(images->hasMore());
    EXPECT_EQ(root->property("pages").toList().last().toInt(), 38);
}

} // namespace
} // namespace quelt::test
