/*
 * Checks picking attachments and editing a picture at the level of their logic, without a screen.
 * The bloc test awaits each dispatched event and then reads the state, with a fake media manager
 * answering the picks. The field test plays the part of the screens: it reports a crop or a closed
 * picture screen to the field and watches both the callbacks and where the next tap would lead.
 * Both run as one sequence in which later checks depend on earlier steps.
 */
#include "AttachmentBloc.h"
#include "Await.h"
#include "IMediaManager.h"
#include "PictureEditor.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::room;
using quelt::test::await;

namespace {

// The bytes are three plain letters and not a real image. That is enough here because the tests
// look only at names and states, and the size of 3 matches them.
Photo photoNamed(const QString &name)
{
    Photo photo;
    photo.name = name;
    photo.mimeType = "image/png";
    photo.bytes = "png";
    photo.size = 3;
    return photo;
}

// Hands out what the test queues; nothing (a cancelled pick) when empty.
class FakeMedia final : public IMediaManager {
public:
    std::optional<Photo> nextPhoto;
    QList<PhotoPickingOptions> asked;

    QCoro::Task<std::optional<Photo>> pickImage(PhotoPickingOptions options) override
    {
        // The request is recorded before it is answered, so cancelled picks are counted too.
        asked << options;
        // Taking the photo empties the slot: a queued photo is handed out once, and the following
        // pick is a cancelled one unless the test queues another.
        auto photo = std::exchange(nextPhoto, std::nullopt);
        co_return photo;
    }
    QCoro::Task<QList<Photo>> pickImages() override { co_return QList<Photo>(); }
    QCoro::Task<QList<AttachmentFile>> pickFiles() override { co_return QList<AttachmentFile>(); }
    QCoro::Task<std::optional<AttachmentFile>> pickFile() override { co_return std::nullopt; }
    QCoro::Task<std::optional<ImageThumbnail>> generateThumbnail(Photo) override { co_return std::nullopt; }
};

} // namespace

TEST(AttachmentBloc, APickedPhotoBecomesTheStateAndACancelledPickChangesNothing)
{
    auto media = std::make_shared<FakeMedia>();
    AttachmentBloc bloc(media);
    EXPECT_EQ(bloc.stateText(), "AttachmentState.initial()");

    // Nothing is queued yet, so the pick returns no photo and the bloc must stay in its initial
    // state.
    await(bloc.dispatch(AttachmentPickPhoto{}));
    EXPECT_TRUE(std::holds_alternative<AttachmentInitial>(bloc.state())) << "cancelled";

    media->nextPhoto = photoNamed("cat.png");
    await(bloc.dispatch(AttachmentPickPhoto{}));
    ASSERT_TRUE(std::holds_alternative<AttachmentFilesPicked>(bloc.state()));
    const auto &files = std::get<AttachmentFilesPicked>(bloc.state()).files;
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(std::get<Photo>(files[0]).name, "cat.png");
    EXPECT_EQ(bloc.stateText(), "AttachmentState.filesPicked(files: [cat.png])");
    // Two entries, because the cancelled pick reached the media manager as well.
    EXPECT_EQ(media->asked, (QList<PhotoPickingOptions>{PhotoPickingOptions::fromGallery, PhotoPickingOptions::fromGallery}));

    await(bloc.dispatch(AttachmentClearSelection{}));
    // Clearing leads to the picked state with an empty list, not back to the initial state;
    // std::get would throw if another state were held.
    EXPECT_TRUE(std::get<AttachmentFilesPicked>(bloc.state()).files.isEmpty());
    // Two pick events compare equal although only one of them carries a text, so that text takes
    // no part in the comparison.
    EXPECT_EQ(AttachmentEvent(AttachmentPickPhoto{}), AttachmentEvent(AttachmentPickPhoto{QString("x")}));
    EXPECT_EQ(unionText(AttachmentEvent(AttachmentClearSelection{})), "AttachmentEvent.clearSelection()");
}

TEST(PictureEditor, ATapGoesToTheGalleryWithoutAPictureAndToThePictureScreenWithOne)
{
    // Every field in this test shares these two records, so the counts add up across fields.
    QList<QString> photos;
    int deletes = 0;
    const auto onPhoto = [&](Photo p) { photos << p.name; };
    const auto onDelete = [&] { ++deletes; };

    // No picture: the gallery directly; after cropping the field holds the
    // photo, the screen got it, and the next tap opens the picture screen.
    PictureEditorField empty(std::nullopt, "Chess", onPhoto, onDelete);
    EXPECT_EQ(empty.tap(), PictureEditorField::Tap::openGallery);
    // An empty address counts as no picture, just like a missing one.
    PictureEditorField emptyText(QString(), "Chess", onPhoto, onDelete);
    EXPECT_EQ(emptyText.tap(), PictureEditorField::Tap::openGallery);
    empty.photoCropped(photoNamed("new.png"));
    EXPECT_EQ(photos, QList<QString>{"new.png"});
    EXPECT_EQ(empty.tap(), PictureEditorField::Tap::openPictureScreen);

    // A picture: the picture screen; back without a photo changes nothing.
    PictureEditorField withPicture(QString("https://hs/thumb"), "Chess", onPhoto, onDelete);
    EXPECT_EQ(withPicture.tap(), PictureEditorField::Tap::openPictureScreen);
    EXPECT_EQ(withPicture.deleteTitleKey(), "confirm_delete_room_photo_title");
    withPicture.screenClosed(PictureEditModel{});
    withPicture.screenClosed(std::nullopt);
    // The single entry is the crop from the first field. Neither an empty result nor a missing one
    // has called back.
    EXPECT_EQ(photos.size(), 1);
    EXPECT_EQ(withPicture.tap(), PictureEditorField::Tap::openPictureScreen);

    // Delete confirmed: the delete action runs, the field is empty, and the
    // next tap opens the gallery.
    withPicture.screenClosed(PictureEditModel::deletion());
    EXPECT_EQ(deletes, 1);
    EXPECT_FALSE(withPicture.avatarUrl().has_value());
    EXPECT_TRUE(withPicture.isNoPhoto());
    EXPECT_EQ(withPicture.tap(), PictureEditorField::Tap::openGallery);

    // A new photo from the screen replaces the deletion.
    withPicture.screenClosed(PictureEditModel{photoNamed("other.png"), false});
    EXPECT_EQ(photos.last(), "other.png");
    EXPECT_FALSE(withPicture.isNoPhoto());

    // Without a room name the field asks with the general photo wording instead of the room's.
    PictureEditorField user(std::nullopt, "", onPhoto, onDelete);
    EXPECT_EQ(user.deleteTitleKey(), "confirm_delete_photo_title");
}

TEST(PictureEditor, LongNamesAreCutToTwentyFiveCharacters)
{
    const struct {
        QString name, shown;
    } cases[] = {
        {"", ""},
        {QString(25, 'a'), QString(25, 'a')},
        {QString(30, 'b'), QString(25, 'b') + "..."},
        // A pair straddling the cut is not split.
        {QString(24, 'c') + QString::fromUtf8("\xF0\x9F\x98\x80") + "dd", QString(24, 'c') + "..."},
    };
    // Exactly 25 characters pass unchanged and 30 are cut to 25 plus dots. In the last row the
    // emoji takes two UTF-16 units, at positions 25 and 26, so a cut after 25 would leave half of
    // it; the name is cut after 24 instead.
    for (const auto &c : cases)
        EXPECT_EQ(pictureEditorName(c.name), c.shown) << c.name.toStdString();
    EXPECT_EQ(PictureEditModel::deletion().toString(), "PictureEditModel(photo: null, isDelete: true)");
}
