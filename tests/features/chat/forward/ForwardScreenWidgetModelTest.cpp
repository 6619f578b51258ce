/*
 * Drives the forward popup's model from outside: picks chats, hands it a message and checks what
 * is sent, opened and closed. Most tests build the model through the fixture, whose callbacks
 * record into shared members, so the order of the recorded sends is the order in which chats were
 * served. A click outside the selection mode forwards at once, while inside it clicks tick chats
 * and forwardToAll sends. Texts finish within the call, but attachments need a wait for the model
 * to go idle. The last test replaces the recording callback with the real sending queue over fake
 * rooms, to limit what its outbox can keep.
 */
#include "ChatSendingManager.h"
#include "FakeClock.h"
#include "FakeOutgoingRooms.h"
#include "ForwardScreenWidgetModel.h"
#include "ImageFileBytes.h"
#include "PeakMemory.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::chat;
using namespace std::chrono_literals;

namespace {

// One call of the send callback, kept as it was made, so a comment and a forwarded message to the
// same chat are two entries.
struct Sent {
    QString roomId;
    QString text;
    std::optional<QString> html;
    QList<AttachmentFile> files;
};

// Stands for a finished fetch. The path is taken by value because a coroutine keeps its own copy
// of such a parameter, where a reference could outlive its string. Nothing is awaited inside, so
// the task is already complete when the caller gets it.
QCoro::Task<std::optional<QString>> answer(std::optional<QString> path) { co_return path; }

// The saved flag matters more than the name: such a chat is expected to be shown, searched and
// named by the title "Saved Messages", whatever is passed here.
ChatItemRoomModel chat(const QString &id, const QString &name, bool saved = false)
{
    ChatItemRoomModel item;
    item.roomId = id;
    item.name = name;
    item.isSavedMessages = saved;
    return item;
}

// Wraps the content in a room message from a room that is not among the fixture's chats, so source
// and targets never coincide.
matrix::MatrixEvent event(QJsonObject content)
{
    matrix::MatrixEvent e;
    e.eventId = QStringLiteral("$source");
    e.roomId = QStringLiteral("!from:x");
    e.type = QStringLiteral("m.room.message");
    e.content = std::move(content);
    return e;
}

// The info block gives a type but no size, so a size found on the sent file has to come from the
// disk.
matrix::MatrixEvent imageEvent()
{
    return event({{"msgtype", "m.image"},
                  {"body", "cat.png"},
                  {"url", "mxc://x/cat"},
                  {"info", QJsonObject{{"mimetype", "image/png"}}}});
}

class ForwardFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test works with a missing
        // file.
        ASSERT_TRUE(dir.isValid());
        filePath = dir.filePath("cat.png");
        QFile f(filePath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The bytes are not a real picture. Tests using this file can check its name, type, size
        // and path, but not a preview. The file is flushed and closed when the local goes out of
        // scope.
        f.write(QByteArray(4096, 'p'));
    }

    // The callbacks hold the fixture's address and read its members when called, so a test may
    // change the chats, the path or the failure flag after the model is made. The model must not
    // outlive the fixture.
    std::unique_ptr<ForwardScreenWidgetModel> make()
    {
        ForwardScreenModel::Services s;
        s.chats = [this] { return chats; };
        // Appending keeps the call order, which the tests rely on when they index into the list.
        s.send = [this](const QString &room, const QString &text, std::optional<QString> html,
                        QList<AttachmentFile> files) { sent.append({room, text, std::move(html), std::move(files)}); };
        // Counts before answering, so failed fetches count too. An empty optional is how a fetch
        // reports that there is no file.
        s.attachment = [this](matrix::MatrixEvent) {
            ++fetches;
            return answer(fetchFails ? std::nullopt : std::optional<QString>(filePath));
        };
        s.openChat = [this](const ChatItemRoomModel &row) { opened.append(row.roomId); };
        s.goBack = [this] { ++closes; };
        // The model runs on the fake clock, so the search pause passes only when a test advances
        // it.
        return std::make_unique<ForwardScreenWidgetModel>(std::move(s), clock);
    }

    // The attachment is measured off the caller's thread: the forward goes
    // once the model is no longer busy.
    static ::testing::AssertionResult settled(ForwardScreenWidgetModel &model)
    {
        // The spy is set up before busy() is read, so a change right after the check is still
        // seen. An already idle model returns at once; otherwise the next busyChanged ends the
        // wait, with ten seconds as the limit.
        QSignalSpy idle(&model, &ForwardScreenWidgetModel::busyChanged);
        if (model.busy() && !idle.wait(10000))
            return ::testing::AssertionFailure() << "the forward stays busy";
        return ::testing::AssertionSuccess();
    }

    // Ids in display order after filtering, in contrast to contacts(), which the tests use to look
    // at rows whether or not a search hides them.
    static QStringList shownIds(const ForwardScreenWidgetModel &model)
    {
        QStringList ids;
        for (const auto &row : model.shown())
            ids << row.item.roomId;
        return ids;
    }

    QTemporaryDir dir;
    QString filePath;
    FakeClock clock;
    // The names are chosen for the search test: "ali" occurs in Alice and in Kalina but not in
    // Bob. The last chat's name must never surface, because its title replaces it.
    QList<ChatItemRoomModel> chats{chat("!a:x", "Alice"), chat("!b:x", "Bob"), chat("!c:x", "Kalina"),
                                   chat("!s:x", "ignored", true)};
    QList<Sent> sent;
    QStringList opened;
    int closes = 0;
    int fetches = 0;
    bool fetchFails = false;
};

// A click forwards the text as a new formatted message, opens the chat and
// closes the popup; a plain body's markup stays text for the receivers.
TEST_F(ForwardFixture, AClickForwardsTheTextOpensThatChatAndCloses)
{
    struct Case {
        const char *name;
        QJsonObject content;
        QString body;
        QString html;
    };
    // In the first case "<" becomes "&lt;" and the line break becomes "<br>" in the HTML, while
    // the plain body is passed on untouched. In the second only the HTML loses the quote; the
    // plain body keeps its "> " line. The third has a type of its own and still goes out by its
    // body.
    const QList<Case> cases{
        {"plain text with markup and a line break",
         {{"msgtype", "m.text"}, {"body", "<b>x</b>\nnext"}},
         "<b>x</b>\nnext",
         "&lt;b&gt;x&lt;/b&gt;<br>next"},
        {"formatted reply keeps its body, drops the quoted block",
         {{"msgtype", "m.text"},
          {"body", "> <@b:x> old\n\nnew"},
          {"format", "org.matrix.custom.html"},
          {"formatted_body", "<mx-reply><blockquote>old</blockquote></mx-reply><i>new</i>"},
          {"m.relates_to", QJsonObject{{"m.in_reply_to", QJsonObject{{"event_id", "$old"}}}}}},
         "> <@b:x> old\n\nnew",
         "<i>new</i>"},
        {"a wallet transfer goes as text",
         {{"msgtype", "kestrom.transfer"}, {"body", "Sent 1 EVER"}},
         "Sent 1 EVER",
         "Sent 1 EVER"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture, so the records are emptied before each new model.
        sent.clear();
        opened.clear();
        closes = 0;
        auto model = make();
        model->setEvent(event(c.content));
        model->clickContact("!b:x");
        // No wait is needed for a text. The size is asserted fatally because the next lines index
        // the list.
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].roomId, "!b:x");
        EXPECT_EQ(sent[0].text, c.body);
        // Comparing optionals tells a missing HTML form from an empty one.
        EXPECT_EQ(sent[0].html, std::optional<QString>(c.html));
        EXPECT_TRUE(sent[0].files.isEmpty());
        EXPECT_EQ(opened, QStringList{"!b:x"});
        EXPECT_EQ(closes, 1);
    }
}

// An image to ticked chats: fetched once, then per chat its own upload
// record (naming the fetched file, holding none of its bytes) followed by the
// comment; the snack bar names every chat, saved messages by its own title.
TEST_F(ForwardFixture, AnImageGoesToEveryTickedChatBeforeTheComment)
{
    auto model = make();
    model->setEvent(imageEvent());
    // From here a click ticks a chat instead of forwarding to it.
    model->toggleEditMode();
    for (const char *id : {"!a:x", "!c:x", "!s:x"})
        model->clickContact(id);
    EXPECT_EQ(model->selectedCount(), 3);
    // The spy has to exist before the forward starts, or the signal would be missed.
    QSignalSpy forwarded(model.get(), &ForwardScreenWidgetModel::forwarded);
    model->forwardToAll("look at this");
    ASSERT_TRUE(settled(*model));

    // Three chats share a single download; a fetch per chat would give 3.
    EXPECT_EQ(fetches, 1);
    // Three chats with a file and a comment each make six sends.
    ASSERT_EQ(sent.size(), 6);
    QSet<QString> ids;
    const char *order[] = {"!a:x", "!c:x", "!s:x"};
    for (int i = 0; i < 3; ++i) {
        // Sends come in pairs per chat: for i = 1, entries 2 and 3 are the file and the comment
        // for "!c:x".
        const Sent &file = sent[2 * i];
        const Sent &comment = sent[2 * i + 1];
        EXPECT_EQ(file.roomId, order[i]);
        ASSERT_EQ(file.files.size(), 1);
        // Checked fatally first, as the file is expected in the photo form of the variant before
        // its common part is read.
        ASSERT_TRUE(std::holds_alternative<Photo>(file.files[0]));
        const BaseFile &base = baseOf(file.files[0]);
        EXPECT_EQ(base.name, "cat.png");
        EXPECT_EQ(base.mimeType, "image/png");
        EXPECT_EQ(base.size, 4096);
        EXPECT_EQ(base.path, filePath);
        EXPECT_TRUE(base.bytes.isEmpty()) << "the queue copies the file, it is not read here";
        // A set drops duplicates, so three entries at the end prove three different ids.
        ids.insert(base.id);
        EXPECT_EQ(comment.roomId, order[i]);
        EXPECT_EQ(comment.text, "look at this");
        EXPECT_TRUE(comment.files.isEmpty());
    }
    EXPECT_EQ(ids.size(), 3) << "each chat gets its own upload";
    ASSERT_EQ(forwarded.size(), 1);
    EXPECT_EQ(forwarded[0][0].toStringList(), (QStringList{"Alice", "Kalina", "Saved Messages"}));
    // A forward to ticked chats closes the popup without moving to any of them, unlike a single
    // click.
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(closes, 1);
}

// For a text the order is the reverse of an attachment's: the comment comes first, then the
// message. Two chats give the sequence "fyi", "hello", "fyi", "hello". The notice type is
// forwarded just like ordinary text.
TEST_F(ForwardFixture, ATextGoesAfterTheCommentAndAnEmptyCommentSendsNothing)
{
    auto model = make();
    model->setEvent(event({{"msgtype", "m.notice"}, {"body", "hello"}}));
    model->toggleEditMode();
    model->clickContact("!a:x");
    model->clickContact("!b:x");
    model->forwardToAll("fyi");
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(sent[0].text, "fyi");
    // A comment passed without HTML stays without it; it is not turned into escaped HTML as a
    // forwarded plain body is.
    EXPECT_EQ(sent[0].html, std::nullopt);
    EXPECT_EQ(sent[1].text, "hello");
    EXPECT_EQ(sent[2].roomId, "!b:x");
    EXPECT_EQ(sent[2].text, "fyi");

    // A formatted comment goes with its HTML form; its plain text is the body.
    sent.clear();
    auto formatted = make();
    formatted->setEvent(event({{"msgtype", "m.text"}, {"body", "hello"}}));
    formatted->toggleEditMode();
    formatted->clickContact("!a:x");
    formatted->forwardToAll("bold", QStringLiteral("<b>bold</b>"));
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].text, "bold");
    EXPECT_EQ(sent[0].html, std::optional<QString>("<b>bold</b>"));

    sent.clear();
    auto again = make();
    again->setEvent(event({{"msgtype", "m.text"}, {"body", "hello"}}));
    again->toggleEditMode();
    again->clickContact("!a:x");
    // A comment of blanks counts as empty, so one chat gets one send, the message itself.
    again->forwardToAll("   ");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].text, "hello");
}

// An attachment that cannot be had sends nothing: a click keeps the popup
// open, and the snack bar names no chat that got nothing.
TEST_F(ForwardFixture, AFailedAttachmentSendsNothingAndNamesNoChat)
{
    // The fetch now answers with an empty optional, and as that answer is ready at once, the
    // results can be checked right after the click.
    fetchFails = true;
    auto model = make();
    model->setEvent(imageEvent());
    model->clickContact("!a:x");
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(closes, 0);
    EXPECT_FALSE(model->busy());

    // The same model goes on to a second attempt, so a failure must leave it idle and usable.
    model->toggleEditMode();
    model->clickContact("!a:x");
    model->clickContact("!b:x");
    QSignalSpy forwarded(model.get(), &ForwardScreenWidgetModel::forwarded);
    model->forwardToAll("c");
    // The comment is held back too: it would make no sense without the picture it belongs to.
    EXPECT_TRUE(sent.isEmpty());
    ASSERT_EQ(forwarded.size(), 1);
    EXPECT_TRUE(forwarded[0][0].toStringList().isEmpty());
    // The signal's first list names the chats reached, the second those that got nothing. The
    // popup still reports when the first is empty.
    EXPECT_EQ(forwarded[0][1].toStringList(), (QStringList{"Alice", "Bob"}));
}

// A forwarded file is measured, not read: a file of 200 MB (sparse on disk)
// leaves memory where it was, and a picture gets the preview its receivers
// see first, decoded from the file.
TEST_F(ForwardFixture, AForwardedFileIsSentFromDiskNotReadIntoMemory)
{
    struct Case {
        const char *what;
        QString name;
        QString mimetype;
        qint64 size; // a sparse file of this length, or a real picture when 0
        bool photo;
        bool preview;
    };
    const QString picture = dir.filePath("sea.png");
    {
        // The inner scope closes the file, so its content is on disk before the model reads it.
        QFile f(picture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(test::imageBytes(QSize(1600, 900), Qt::blue));
    }
    // The second case has a picture's name and type but holds no picture data, so it must still go
    // as a photo, just without a preview.
    const std::vector<Case> cases{
        {"a large archive", "big.bin", "application/octet-stream", 200ll * 1024 * 1024, false, false},
        {"a large picture that does not decode", "big.png", "image/png", 200ll * 1024 * 1024, true, false},
        {"a picture", "sea.png", "image/png", 0, true, true},
    };
    // Well below the 200 MB files, so reading one whole breaks the bound, yet above the roughly
    // 5.8 MB that 1600 x 900 pixels take at four bytes each.
    constexpr qint64 kMemoryBound = 32ll * 1024 * 1024;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.size > 0) {
            filePath = dir.filePath(c.name);
            QFile f(filePath);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_TRUE(f.resize(c.size));
        } else {
            filePath = picture;
        }
        // Taken from the disk, because the real picture's case carries 0 instead of a length.
        const qint64 size = QFileInfo(filePath).size();
        sent.clear();
        auto model = make();
        model->setEvent(event({{"msgtype", c.photo ? "m.image" : "m.file"},
                               {"body", c.name},
                               {"url", "mxc://x/" + c.name},
                               {"info", QJsonObject{{"mimetype", c.mimetype}}}}));
        model->toggleEditMode();
        model->clickContact("!a:x");
        model->clickContact("!b:x");
        // The peak is reset and the baseline read right before the forward, so building the event
        // and the model is not counted against the bound.
        ASSERT_TRUE(test::PeakMemory::reset());
        const qint64 baseline = test::PeakMemory::currentBytes();
        model->forwardToAll(QString());
        // The peak may be read only after this wait, since the measuring is still running when
        // forwardToAll returns.
        ASSERT_TRUE(settled(*model));
        EXPECT_LT(test::PeakMemory::peakBytes() - baseline, kMemoryBound);
        // The null comment adds no send, leaving one file for each of the two chats.
        ASSERT_EQ(sent.size(), 2);
        for (const Sent &one : sent) {
            ASSERT_EQ(one.files.size(), 1);
            const BaseFile &base = baseOf(one.files[0]);
            EXPECT_EQ(std::holds_alternative<Photo>(one.files[0]), c.photo);
            EXPECT_EQ(base.path, filePath);
            EXPECT_EQ(base.size, size);
            EXPECT_TRUE(base.bytes.isEmpty());
            EXPECT_EQ(base.thumbnail.has_value(), c.preview);
            if (base.thumbnail) {
                const QImage small = QImage::fromData(base.thumbnail->bytes);
                // The 1600 x 900 picture is halved in both directions, which keeps its
                // proportions.
                EXPECT_EQ(small.size(), QSize(800, 450));
            }
        }
    }
}

// The message to forward is looked up when the popup opens; a send or a
// click before it is found waits for it instead of being dropped (the
// composer has already let the comment go), and ends unsent when the
// message cannot be found.
TEST_F(ForwardFixture, AForwardAskedForBeforeTheMessageIsFoundGoesOnceItIs)
{
    struct Case {
        const char *what;
        bool ticked;   // the selection mode with a comment, or a click
        bool found;    // the message turns up, or the look-up ends without it
        int sent;
        QStringList named, failed;
        QStringList opened;
        int closes;
    };
    // Ticked chats that are found give 2 chats x 2 sends = 4. When the message is never found, the
    // ticked forward still closes and names the chats as failed, while the click leaves the popup
    // open and reports nothing.
    const std::vector<Case> cases{
        {"ticked chats, found", true, true, 4, {"Alice", "Bob"}, {}, {}, 1},
        {"ticked chats, never found", true, false, 0, {}, {"Alice", "Bob"}, {}, 1},
        {"a click, found", false, true, 1, {}, {}, {"!b:x"}, 1},
        {"a click, never found", false, false, 0, {}, {}, {}, 0},
    };
    for (const auto &c : cases) {
        sent.clear();
        opened.clear();
        closes = 0;
        // The model gets no event yet, which is the state between opening the popup and the end of
        // the look-up.
        auto model = make();
        QSignalSpy forwarded(model.get(), &ForwardScreenWidgetModel::forwarded);
        if (c.ticked) {
            model->toggleEditMode();
            model->clickContact("!a:x");
            model->clickContact("!b:x");
            model->forwardToAll("late");
        } else {
            model->clickContact("!b:x");
        }
        EXPECT_TRUE(sent.isEmpty()) << c.what;
        EXPECT_TRUE(model->busy()) << c.what << ": waiting shows";
        // These requests come while another one waits and must not replace or join it: no send may
        // go to "!c:x" and no text may read "again".
        model->clickContact("!c:x");
        model->forwardToAll("again");
        if (c.found)
            model->setEvent(event({{"msgtype", "m.text"}, {"body", "hello"}}));
        else
            model->eventMissing();
        // Either outcome settles the waiting request within the call, so nothing is waited for
        // here.
        EXPECT_FALSE(model->busy()) << c.what;
        ASSERT_EQ(sent.size(), c.sent) << c.what << ": the forward goes once, with what was asked";
        if (c.ticked && c.found) {
            EXPECT_EQ(sent[0].roomId, "!a:x");
            EXPECT_EQ(sent[0].text, "late");
            EXPECT_EQ(sent[1].text, "hello");
            EXPECT_EQ(sent[2].roomId, "!b:x");
        }
        if (!c.ticked && c.found) {
            EXPECT_EQ(sent[0].roomId, "!b:x");
            EXPECT_EQ(sent[0].text, "hello");
        }
        EXPECT_EQ(opened, c.opened) << c.what;
        EXPECT_EQ(closes, c.closes) << c.what;
        if (c.ticked) {
            ASSERT_EQ(forwarded.size(), 1) << c.what;
            EXPECT_EQ(forwarded[0][0].toStringList(), c.named) << c.what;
            EXPECT_EQ(forwarded[0][1].toStringList(), c.failed) << c.what;
        } else {
            // A single click does not raise the signal, whether or not it succeeded.
            EXPECT_TRUE(forwarded.isEmpty()) << c.what;
        }
    }
}

// The search waits for the typing to pause, matches names in any case, and
// a tick shows the whole list again; leaving the selection mode clears ticks.
TEST_F(ForwardFixture, SearchTicksAndTheSelectionMode)
{
    auto model = make();
    model->setEvent(imageEvent());
    EXPECT_EQ(shownIds(*model), (QStringList{"!a:x", "!b:x", "!c:x", "!s:x"}));
    // Typing again restarts the pause. After "AL" and 299 ms, "ali" starts a new 300 ms, so the
    // list is still whole 598 ms after the first input and is filtered 1 ms later.
    model->search("AL");
    clock.advance(299ms);
    EXPECT_EQ(model->rowCount(), 4) << "not before the pause";
    model->search("ali");
    clock.advance(299ms);
    EXPECT_EQ(model->rowCount(), 4);
    clock.advance(1ms);
    EXPECT_EQ(shownIds(*model), (QStringList{"!a:x", "!c:x"}));
    model->search("saved");
    clock.advance(300ms);
    EXPECT_EQ(shownIds(*model), QStringList{"!s:x"}) << "saved messages is searched by its shown title";
    // The filter is put back so that the tick below has something to undo.
    model->search("ali");
    clock.advance(300ms);

    model->toggleEditMode();
    EXPECT_TRUE(model->editMode());
    model->clickContact("!c:x");
    EXPECT_EQ(model->rowCount(), 4) << "a tick shows the whole list again";
    EXPECT_EQ(model->selectedCount(), 1);
    EXPECT_TRUE(sent.isEmpty());
    model->clickContact("!c:x");
    EXPECT_EQ(model->selectedCount(), 0);
    model->clickContact("!b:x");

    model->search("ali");
    clock.advance(300ms);
    // Bob is ticked but hidden by "ali", so the count drops to 0. The tick itself survives, and
    // clearing the search brings the count back to 1.
    EXPECT_EQ(model->selectedCount(), 0) << "a hidden tick is not counted";
    model->search("");
    clock.advance(300ms);
    EXPECT_EQ(model->selectedCount(), 1);

    // Closing the popup leaves the selection mode as well, so the next opening starts with no
    // ticks.
    model->closed();
    EXPECT_FALSE(model->editMode());
    EXPECT_EQ(model->selectedCount(), 0);
    for (const auto &row : model->contacts())
        EXPECT_FALSE(row.isChecked);
}

// The disk has no room to keep a forward until it is sent (through the
// queue's outbox as the popup hands forwards over): nothing of it shows as
// pending or stays in the outbox, the popup stays open and says why, and the
// chats it did not reach stay ticked. With room for only the first chat's
// rows, that chat gets the whole forward and is unticked and named.
TEST_F(ForwardFixture, AForwardTheDiskHasNoRoomForStaysInThePopupWithTheReason)
{
    struct Case {
        const char *name;
        bool image;
        // A click on "!b:x"; else "!a:x" and "!c:x" ticked with a comment.
        bool click;
        // How many rows the outbox takes. A ticked text with a comment needs two per chat, so 2 is
        // used up by "!a:x" and leaves none for "!c:x".
        int roomForRows;
        QStringList pendingIn; // the chats whose forward shows as pending
        QStringList stillTicked;
        QStringList named;
    };
    const QList<Case> cases{
        {"a text by a click", false, true, 0, {}, {}, {}},
        {"a picture by a click", true, true, 0, {}, {}, {}},
        {"a text to ticked chats with a comment", false, false, 0, {}, {"!a:x", "!c:x"}, {}},
        {"a picture to ticked chats with a comment", true, false, 0, {}, {"!a:x", "!c:x"}, {}},
        {"room for the first chat only", false, false, 2, {"!a:x"}, {"!c:x"}, {"Alice"}},
    };
    const QString reason = QStringLiteral("There is not enough disk space to keep this message until it is sent. "
                                          "It stays here: free some space, then send it again.");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        closes = 0;
        // Shared between the queue and the test, which later reads the outbox and changes the
        // limit behind the queue's back.
        auto rooms = std::make_shared<test::FakeOutgoingRooms>();
        for (const char *id : {"!a:x", "!b:x", "!c:x"})
            rooms->rooms.insert(QString::fromLatin1(id));
        // Accepted sends are held until releaseAll, so they can still be counted in processing()
        // below.
        rooms->held = true;
        rooms->roomForRows = c.roomForRows;
        auto queue = std::make_shared<ChatSendingManager>(rooms, std::make_shared<test::FakeMediaManager>(), clock);
        // The services are built by hand because forwards must pass through the real queue here,
        // not the fixture's recorder.
        ForwardScreenModel::Services s;
        s.chats = [this] { return chats; };
        s.queue = ForwardScreenModel::queueThrough(queue);
        s.attachment = [this](matrix::MatrixEvent) { return answer(std::optional<QString>(filePath)); };
        s.openChat = [this](const ChatItemRoomModel &row) { opened.append(row.roomId); };
        s.goBack = [this] { ++closes; };
        ForwardScreenWidgetModel model(std::move(s), clock);
        model.setEvent(c.image ? imageEvent() : event({{"msgtype", "m.text"}, {"body", "hello"}}));
        QSignalSpy forwarded(&model, &ForwardScreenWidgetModel::forwarded);
        if (c.click) {
            model.clickContact("!b:x");
        } else {
            model.toggleEditMode();
            model.clickContact("!a:x");
            model.clickContact("!c:x");
            model.forwardToAll("see this");
        }
        // Being idle is not enough to go on; the reason shows that the refusal has come back to
        // the popup.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.busy() && !model.notKeptText().isEmpty(); }, 10000))
            << "the popup does not say why nothing was sent";
        EXPECT_EQ(model.notKeptText(), reason);

        QStringList pendingIn;
        for (const char *id : {"!a:x", "!b:x", "!c:x"})
            if (!queue->processing().value(QString::fromLatin1(id)).isEmpty())
                pendingIn << QString::fromLatin1(id);
        EXPECT_EQ(pendingIn, c.pendingIn);
        // Either 0 or the first chat's 2 rows. A higher count would mean a row of the refused
        // forward was left behind.
        EXPECT_EQ(rooms->outbox->records.size(), c.roomForRows) << "a part of a refused forward stayed in the outbox";
        QStringList ticked;
        for (const auto &row : model.contacts())
            if (row.isChecked)
                ticked << row.item.roomId;
        EXPECT_EQ(ticked, c.stillTicked);
        EXPECT_EQ(closes, 0) << "the popup closed on a forward that was not sent";
        EXPECT_TRUE(opened.isEmpty());
        // When the disk refuses all chats the signal is not raised at all, unlike a failed
        // attachment, which reports its chats as failed.
        if (c.named.isEmpty()) {
            EXPECT_TRUE(forwarded.isEmpty());
        } else {
            ASSERT_EQ(forwarded.size(), 1);
            EXPECT_EQ(forwarded[0][0].toStringList(), c.named);
        }

        // Room again: the forward goes where it did not, once, and the popup
        // closes as it does.
        rooms->roomForRows = -1;
        // The retry picks no chats anew: it goes to those still ticked, in the last case "!c:x"
        // alone.
        if (c.click)
            model.clickContact("!b:x");
        else
            model.forwardToAll("see this");
        ASSERT_TRUE(QTest::qWaitFor([&] { return closes == 1; }, 10000));
        EXPECT_TRUE(model.notKeptText().isEmpty());
        for (const char *id : {"!a:x", "!b:x", "!c:x"}) {
            // A click aims at "!b:x" only, the ticked cases at the other two.
            const bool aimed = c.click ? QString::fromLatin1(id) == "!b:x" : QString::fromLatin1(id) != "!b:x";
            // One pending message for a click, two for a chat with a comment. In the last case
            // "!a:x" must still have the 2 from the first attempt; 4 would mean it was sent twice.
            EXPECT_EQ(queue->processing().value(QString::fromLatin1(id)).size(), aimed ? (c.click ? 1 : 2) : 0)
                << id;
        }
        // Lets the held sends go before this case's queue and rooms are destroyed.
        rooms->releaseAll();
    }
}

} // namespace
