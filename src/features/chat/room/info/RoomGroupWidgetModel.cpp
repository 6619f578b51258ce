/*
 * Drives the group info screen: it loads the room's header and member rows, keeps them fresh as
 * the client syncs, and runs editing, muting and leaving. A load publishes the header first, then
 * the rows, then fills in presence as answers arrive. Edits gather in the text fields, the photo
 * and the delete flag until save() hands copies to the room model. Coroutines that can outlast
 * this object share an alive flag with it, and a generation number lets a newer member load stop
 * an older one. Navigation goes through callbacks supplied by the owner.
 */
#include "RoomGroupWidgetModel.h"

#include "PictureEditorScreenModel.h"

#include "MatrixClient.h"
#include "PhotoValue.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcRoomGroupScreen, "quelt.room.group.screen")

namespace quelt::room {

namespace {

// These words are the "status" values that memberRows() puts in each row, so the view has to match
// them exactly.
QString statusName(UserStatus status)
{
    switch (status) {
    case UserStatus::online:
        return QStringLiteral("online");
    case UserStatus::recently:
        return QStringLiteral("recently");
    case UserStatus::invite:
        return QStringLiteral("invite");
    case UserStatus::knock:
        return QStringLiteral("knock");
    case UserStatus::leave:
        return QStringLiteral("leave");
    case UserStatus::ban:
        return QStringLiteral("ban");
    case UserStatus::offline:
        break;
    }
    return QStringLiteral("offline");
}

const QString kSaveFailed = QStringLiteral("The changes were not saved.");
const QString kMembersFailed = QStringLiteral("The members could not be loaded.");

} // namespace

RoomGroupWidgetModel::RoomGroupWidgetModel(std::shared_ptr<RoomGroupModel> model, Services services,
                                           QObject *parent)
    : CustomWidgetModel(parent)
    , m_model(std::move(model))
    , m_services(std::move(services))
    , m_members(createEntityNotifier<QList<UserInfoModel>>())
    , m_editing(createNotifier<bool>(false))
    , m_saving(createNotifier<bool>(false))
    , m_muted(createNotifier<bool>(false))
    , m_nameField(createTextEditingController())
    , m_topicField(createTextEditingController())
{
    // The list starts out as loading, so the view has a state to show before initWidgetModel()
    // runs the first load.
    m_members->loading();
    connect(m_members, &ValueStreamBase::changed, this, &RoomGroupWidgetModel::membersChanged);
    connect(m_editing, &ValueStreamBase::changed, this, &RoomGroupWidgetModel::editingChanged);
    connect(m_saving, &ValueStreamBase::changed, this, &RoomGroupWidgetModel::savingChanged);
    connect(m_muted, &ValueStreamBase::changed, this, &RoomGroupWidgetModel::mutedChanged);
}

// Suspended coroutines hold their own share of this flag. They can still read it after the object
// is gone and return without touching its members.
RoomGroupWidgetModel::~RoomGroupWidgetModel() { *m_alive = false; }

namespace {

// Picture addresses are built from the homeserver's media endpoints as far
// as they are known; until the server's versions were read they assume
// authenticated media. Once the answer is in and names other endpoints, the
// screen reloads quietly so that the header and rows point at media the
// server serves.
QCoro::Task<> settleMediaEndpoints(QPointer<matrix::MatrixClient> client, std::function<void()> reload)
{
    if (!client)
        co_return;
    // Taken before the wait, because the answer may replace the cached endpoints; comparing
    // afterwards would then find no difference.
    const matrix::MediaApi assumed = client->cachedMediaEndpoints().api();
    try {
        const matrix::MediaEndpoints known = co_await client->mediaEndpoints();
        if (known.api() != assumed)
            reload();
    } catch (...) {
        // Unknown versions: the addresses stay as they are.
    }
}

} // namespace

// The first load shows what the client already holds. The subscriptions come after it and turn
// later news into quiet reloads.
void RoomGroupWidgetModel::initWidgetModel()
{
    loadRoomInfo(true);
    {
        QPointer<RoomGroupWidgetModel> self(this);
        auto settling = settleMediaEndpoints(m_model->client(), [self] {
            if (self && !self->isDisposed())
                self->scheduleQuietReload();
        });
        // The task is dropped here but keeps running, which is why its callback checks that the
        // view model still exists and is not disposed.
        Q_UNUSED(settling);
    }
    if (auto client = m_model->client()) {
        // Both connections are stored so that onDispose() can cut them while the object itself
        // still exists.
        m_syncConnection = connect(client, &matrix::MatrixClient::synced, this,
                                   [this](const matrix::SyncUpdate &update) {
                                       if (m_model->concerns(update))
                                           scheduleQuietReload();
                                   });
        // The members shown are those the syncs named until the whole list
        // is fetched.
        m_membersConnection = connect(client, &matrix::MatrixClient::roomMembersLoaded, this,
                                      [this](const QString &roomId) {
                                          // The signal names whichever room was loaded, so other
                                          // rooms are filtered out here.
                                          if (roomId == m_model->roomId())
                                              scheduleQuietReload();
                                      });
        // Started only after the connection above, so that the announcement of the finished fetch
        // cannot be missed.
        client->fetchMembersInBackground(m_model->roomId());
    }
    // Without a callback the room counts as not muted.
    m_muted->acceptUnique(m_services.isMuted ? m_services.isMuted(m_model->roomId()) : false);
}

// Disposal can come well before destruction. Clearing the flag here already stops pending member
// loads, saves and leaves at their next check.
void RoomGroupWidgetModel::onDispose()
{
    *m_alive = false;
    disconnect(m_syncConnection);
    disconnect(m_membersConnection);
}

// Merges bursts: the zero timer fires once control is back in the event loop, so three syncs
// handled before that cause one reload, not three.
void RoomGroupWidgetModel::scheduleQuietReload()
{
    if (m_reloadScheduled)
        return;
    m_reloadScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the load starts, so a change that arrives while presence is being awaited
        // can schedule another reload.
        m_reloadScheduled = false;
        if (!isDisposed())
            loadRoomInfo(false);
    });
}

// Each load takes a new number. If load 4 is waiting for presence when load 5 starts, load 4 sees
// the mismatch on resuming and stops, so old rows do not overwrite new ones.
QCoro::Task<> RoomGroupWidgetModel::loadRoomInfo(bool emitLoading)
{
    const quint64 generation = ++m_generation;
    m_info = m_model->roomInfo();
    // A new picture address builds the picture field afresh, unless the user
    // has already picked or deleted a picture in it.
    if (m_pictureField && m_pictureFieldAddress != m_info->roomAvatarUrl && !m_pictureField->avatar())
        resetPictureField();
    // Sent before the members are loaded, so the header does not wait for presence requests.
    emit infoChanged();
    co_await loadMembers(generation, emitLoading);
}

// Publishes the rows in two steps: at once with what is known locally, then again for each
// presence answer that changes a row. The caller passes the generation it has just drawn from
// m_generation.
QCoro::Task<> RoomGroupWidgetModel::loadMembers(quint64 generation, bool emitLoading)
{
    // Copied into the coroutine, since `this` may be gone when it resumes.
    auto alive = m_alive;
    auto model = m_model; // outlives this view model while a presence request runs
    if (emitLoading)
        m_members->loading();
    const auto *room = m_model->room();
    if (!room) {
        m_members->error(kMembersFailed);
        co_return;
    }
    // Only the rows the list can show are built, and presence is asked for
    // them alone, from the client's cache first.
    const QList<matrix::RoomMember> participants = groupParticipants(*room);
    const int shown = shownMemberRows(int(participants.size()), room->joinedMemberCount(), kRowLimit).rows;
    QList<UserInfoModel> rows;
    QList<int> needPresence;
    for (int i = 0; i < shown; ++i) {
        const auto &member = participants[i];
        // Membership decides first: an invited member shows as invited whatever their presence.
        // Only a row without such a status goes on to the presence cache.
        std::optional<UserStatus> status = statusOfMembership(member.membership);
        if (!status && m_model->client() && !member.userId.isEmpty()) {
            if (const auto cached = m_model->client()->cachedPresence(member.userId))
                status = rowStatusOfPresence(cached->presence);
        }
        if (!status) {
            // Remembers the row for a request later and shows it as offline until the answer is
            // in.
            needPresence << i;
            status = UserStatus::offline;
        }
        rows << m_model->memberRow(member, *status);
    }
    // Published before any request, so slow presence answers do not hold back the list.
    m_members->content(rows);
    for (const int i : needPresence) {
        const matrix::RoomMember member = participants[i];
        // Requests run one after another, in row order. The indexes stay valid because `rows` and
        // `participants` are locals of this coroutine.
        const UserStatus status = co_await model->memberStatus(member);
        // The flag has to be tested first: m_generation is a member and may only be read while the
        // object lives.
        if (!*alive || generation != m_generation)
            co_return;
        // Rows already read as offline, so an offline answer needs no second update.
        if (rows[i].presence != status) {
            rows[i].presence = status;
            m_members->content(rows);
        }
    }
}

QVariantList RoomGroupWidgetModel::memberRows() const
{
    QVariantList out;
    const auto &state = m_members->value();
    if (!state.data)
        return out;
    // Worked out again with the present joined count, which may have dropped since the rows were
    // built: 20 stored rows with 18 joined now show 18.
    const int shown = shownMemberRows(int(state.data->size()), m_model->joinedCount(), kRowLimit).rows;
    for (int i = 0; i < shown; ++i) {
        const auto &row = state.data->at(i);
        out << QVariantMap{{QStringLiteral("displayName"), row.displayName},
                           {QStringLiteral("userId"), row.userId},
                           {QStringLiteral("avatarUrl"), row.avatarUrl.value_or(QString())},
                           {QStringLiteral("status"), statusName(row.presence.value_or(UserStatus::offline))},
                           {QStringLiteral("isOwner"), row.isSuperuser.value_or(false)}};
    }
    return out;
}

// Only the first collection is shown. One with a missing or empty name appears under its address,
// and an empty map means there is none.
QVariantMap RoomGroupWidgetModel::nftCollection() const
{
    const QList<NftRoomCollection> collections = m_model->getRoomNft();
    if (collections.isEmpty())
        return {};
    const NftRoomCollection &first = collections.first();
    const QString name = first.name && !first.name->isEmpty() ? *first.name : first.address;
    return QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("address"), first.address}};
}

QVariantMap RoomGroupWidgetModel::tokenGate() const
{
    const auto gate = m_model->tokenRoomData();
    if (!gate)
        return {};
    // The icon is fetched without credentials and only over https.
    const QUrl icon(gate->iconUrl.value_or(QString()));
    const bool secureIcon = icon.isValid() && icon.scheme() == QLatin1String("https") && !icon.host().isEmpty();
    // The amount is joined with the symbol, so "10" and "ABC" read "10 ABC". An icon that fails
    // the check becomes an empty text and the rest of the gate is still shown.
    return QVariantMap{{QStringLiteral("name"), gate->name},
                       {QStringLiteral("chain"), chainLabel(gate->blockchain, m_model->isVenom())},
                       {QStringLiteral("amount"), gate->amountStr + QLatin1Char(' ') + gate->symbol},
                       {QStringLiteral("symbol"), gate->symbol},
                       {QStringLiteral("iconUrl"), secureIcon ? icon.toString(QUrl::FullyEncoded) : QString()}};
}

// Stays empty while there are no rows, even if members have joined, so the line does not appear
// under an empty list.
QString RoomGroupWidgetModel::moreText() const
{
    const auto &state = m_members->value();
    if (!state.data || state.data->isEmpty())
        return {};
    return shownMemberRows(int(state.data->size()), m_model->joinedCount(), kRowLimit).moreText;
}

// Drawing a new generation ends a load still waiting for presence. The header is not read again.
void RoomGroupWidgetModel::retryMembers() { loadMembers(++m_generation, true); }

// Without a link the clipboard keeps what it had.
void RoomGroupWidgetModel::copyInviteLink() const
{
    if (auto *clipboard = QGuiApplication::clipboard(); clipboard && !inviteLink().isEmpty())
        clipboard->setText(inviteLink());
}

// Replaces the picker bloc along with the manager. The old bloc is deleted later, not at once, in
// case it is still delivering a signal.
void RoomGroupWidgetModel::setMediaManager(std::shared_ptr<IMediaManager> media)
{
    m_media = std::move(media);
    if (m_attachments)
        m_attachments->deleteLater();
    m_attachments = new AttachmentBloc(m_media, this);
    connect(m_attachments, &BlocBase::stateChanged, this, [this] {
        // Only the first file counts, and only if it is a photo. It is merely announced here; it
        // becomes the chosen picture through photoCropped().
        const auto *picked = std::get_if<AttachmentFilesPicked>(&m_attachments->state());
        if (!picked || picked->files.isEmpty())
            return;
        if (const auto *photo = std::get_if<Photo>(&picked->files.first()))
            emit photoPicked(PhotoValue::wrap(*photo));
    });
}

// Starts a new field from the loaded info. The address is remembered so that loadRoomInfo() can
// tell when the room's picture has changed. The field reports choices through changeAvatar() and
// deleteAvatar(), which record them for save().
void RoomGroupWidgetModel::resetPictureField()
{
    QPointer<RoomGroupWidgetModel> self(this);
    m_pictureFieldAddress = m_info ? m_info->roomAvatarUrl : std::nullopt;
    m_pictureField = std::make_unique<PictureEditorField>(
        m_info ? m_info->roomAvatarUrl : std::nullopt, m_info ? m_info->roomName : QString(),
        [self](Photo photo) {
            if (self)
                self->changeAvatar(std::move(photo));
        },
        [self] {
            if (self)
                self->deleteAvatar();
        });
    emit pictureChanged();
}

void RoomGroupWidgetModel::choosePhoto()
{
    if (!m_pictureField)
        resetPictureField();
    // The field decides what a tap means: either the gallery opens directly, or the picture screen
    // is requested with the current address and title.
    if (m_pictureField->tap() == PictureEditorField::Tap::openGallery) {
        if (m_attachments)
            m_attachments->add(AttachmentPickPhoto{});
        return;
    }
    emit pictureScreenRequested(m_pictureField->avatarUrl().value_or(QString()),
                                pictureEditorName(m_info ? m_info->roomName : QString()),
                                m_pictureField->deleteTitleKey());
}

void RoomGroupWidgetModel::pickNewPhoto()
{
    if (m_attachments)
        m_attachments->add(AttachmentPickPhoto{});
}

void RoomGroupWidgetModel::photoCropped(const QVariant &photo)
{
    if (!m_pictureField)
        resetPictureField();
    // A variant that holds no photo leaves the field as it was.
    if (auto value = PhotoValue::unwrap(photo))
        m_pictureField->photoCropped(std::move(*value));
    emit pictureChanged();
}

void RoomGroupWidgetModel::pictureScreenClosed(const QVariant &photo)
{
    if (!m_pictureField)
        resetPictureField();
    // Unlike photoCropped(), this passes an empty photo on too, so the field also learns of a
    // screen closed without one.
    m_pictureField->screenClosed(PictureEditModel{PhotoValue::unwrap(photo), false});
    emit pictureChanged();
}

void RoomGroupWidgetModel::pictureDeleted()
{
    if (!m_pictureField)
        resetPictureField();
    m_pictureField->screenClosed(PictureEditModel::deletion());
    emit pictureChanged();
}

void RoomGroupWidgetModel::pictureScreenResult(const QVariant &result)
{
    if (!m_pictureField)
        resetPictureField();
    // Here the variant carries the whole outcome, picked photo or deletion, where the two methods
    // above each handle one case.
    m_pictureField->screenClosed(PictureEditorScreenModel::fromVariant(result));
    emit pictureChanged();
}

QVariant RoomGroupWidgetModel::pickedPhoto() const
{
    return m_photo ? PhotoValue::wrap(*m_photo) : QVariant();
}

bool RoomGroupWidgetModel::fieldHasPicture() const { return m_pictureField && !m_pictureField->isNoPhoto(); }

void RoomGroupWidgetModel::openRoomEditScreen()
{
    const auto *room = m_model->room();
    // Filled with the room's own values, not the "Group" fallback. An untouched field therefore
    // equals the room's value, which planGroupEdit reads as no change.
    m_nameField->setText(room ? room->name() : QString());
    m_topicField->setText(room ? room->topic() : QString());
    m_saveError.clear();
    resetPictureField();
    m_editing->acceptUnique(true);
    loadRoomInfo(true);
}

void RoomGroupWidgetModel::changeAvatar(Photo photo)
{
    // The photo and the delete flag exclude each other: this method clears the flag and
    // deleteAvatar() clears the photo, so the last choice wins.
    m_photo = std::move(photo);
    m_deletePicture = false;
}

void RoomGroupWidgetModel::deleteAvatar()
{
    m_photo.reset();
    m_deletePicture = true;
}

// Used both for giving up an edit and after a successful save. Photo and flag are cleared so that
// the next edit does not send an old choice again.
void RoomGroupWidgetModel::closeEdit()
{
    m_editing->acceptUnique(false);
    m_nameField->setText(QString());
    m_topicField->setText(QString());
    m_photo.reset();
    m_deletePicture = false;
    m_saveError.clear();
}

void RoomGroupWidgetModel::save()
{
    // A second tap during a running save is ignored, so two saves do not overlap.
    if (m_saving->value())
        return;
    runSave(m_photo, m_deletePicture, m_nameField->text(), m_topicField->text());
}

// The arguments are taken by value because they must last across the wait; what the user changes
// meanwhile does not alter the request.
QCoro::Task<> RoomGroupWidgetModel::runSave(std::optional<Photo> photo, bool deletePicture, QString name,
                                            QString topic)
{
    auto alive = m_alive;
    auto model = m_model;
    m_saveError.clear();
    m_saving->accept(true);
    const bool saved = co_await model->updateRoomAvatarAndNameAndTopic(std::move(photo), deletePicture, name, topic);
    if (!*alive)
        co_return;
    // A refused save keeps edit mode with what the user typed and picked.
    if (saved)
        closeEdit();
    else
        m_saveError = kSaveFailed;
    // Comes last, so whoever reacts to savingChanged already finds the error text or the closed
    // editor in place.
    m_saving->accept(false);
}

void RoomGroupWidgetModel::toggleMute()
{
    if (!m_services.toggleMute)
        return;
    // The callback's result becomes the shown state, so the switch follows what the callback
    // reports instead of simply flipping.
    m_muted->acceptUnique(m_services.toggleMute(m_model->roomId()));
}

void RoomGroupWidgetModel::leaveGroup() { runLeave(); }

// Any outcome but `failed` counts as having left. The chats are popped before going home, and
// leaveFinished(true) comes after both; a failure does no navigation and sends false.
QCoro::Task<> RoomGroupWidgetModel::runLeave()
{
    auto alive = m_alive;
    auto model = m_model;
    const auto outcome = co_await model->leaveRoom();
    // These callbacks belong to this object, so nothing more may run once it is gone or disposed.
    if (!*alive)
        co_return;
    if (outcome == RoomGroupModel::LeaveOutcome::failed) {
        emit leaveFinished(false);
        co_return;
    }
    if (m_services.maybePopChats)
        m_services.maybePopChats();
    if (m_services.goHome)
        m_services.goHome();
    emit leaveFinished(true);
}

// Like the navigation methods below, it does nothing when its callback is not set.
void RoomGroupWidgetModel::openUserDetails(const QString &userId)
{
    if (m_services.openUser)
        m_services.openUser(userId);
}

void RoomGroupWidgetModel::showMembers()
{
    if (m_services.openMembers)
        m_services.openMembers();
}

void RoomGroupWidgetModel::permissionSettings()
{
    if (m_services.openPermissions)
        m_services.openPermissions();
}

// The request surfaces as addMembersRequested() on the screen model, whose addMembersClosed()
// later reloads this one so that new invites show.
void RoomGroupWidgetModel::openAddMembersScreen()
{
    if (m_services.openAddMembers)
        m_services.openAddMembers();
}

} // namespace quelt::room
