/*
 * Wires the forward popup together: open() resolves services, wraps them in callbacks for the view
 * model, builds a composer whose send goes back into that view model, then looks up the message
 * asynchronously. The callbacks hold weak pointers, so a popup that stays open does not keep the
 * services alive. The composer follows the view model through two signals, which must be connected
 * before the lookup starts.
 */
#include "ForwardScreenHost.h"

#include "AllChatsProvider.h"
#include "ChatSendingManager.h"
#include "ChatsNavigationRepository.h"
#include "Clock.h"
#include "ForwardScreenWidgetModel.h"
#include "IMediaStorage.h"
#include "Matrix.h"
#include "MatrixClient.h"
#include "MessageInputController.h"
#include "ResolverScope.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcForwardHost, "quelt.chat.forward.host", QtWarningMsg)

namespace quelt::chat {

namespace {

// Reports exactly one outcome to the model: setEvent() for a found message, eventMissing() when
// the search comes back empty or throws a std::exception.
QCoro::Task<> findSource(QPointer<ForwardScreenWidgetModel> model, QPointer<matrix::MatrixClient> client,
                         QString roomId, QString eventId)
{
    std::optional<matrix::MatrixEvent> event;
    try {
        event = co_await client->findEvent(roomId, eventId);
    } catch (const std::exception &error) {
        qCWarning(lcForwardHost) << "the message to forward could not be found:" << error.what();
    }
    // The popup may have been closed during the search, taking the model with it.
    if (!model)
        co_return;
    if (event)
        model->setEvent(std::move(*event));
    else
        model->eventMissing();
}

QCoro::Task<std::optional<QString>> fetchAttachment(std::weak_ptr<IMediaStorage> weak, matrix::MatrixEvent event)
{
    // The locked pointer lives in the coroutine's frame and keeps the storage alive until the
    // fetch below has finished.
    const auto storage = weak.lock();
    if (!storage)
        co_return std::nullopt;
    // Tries the copy in memory first; the event is moved away only in the slower call, once it is
    // no longer needed.
    if (auto kept = storage->getMatrixEventAttachmentFromMemory(event))
        co_return kept;
    co_return co_await storage->getMatrixEventAttachment(std::move(event));
}

// Owns the repository and the row by value, as the caller's lambda returns before the navigation
// is done.
QCoro::Task<> openChat(std::shared_ptr<ChatsNavigationRepository> navigation, ChatListRow row)
{
    co_await navigation->navigateToLocalChat(std::move(row));
}

} // namespace

// Building happens in open(), because the resolver is found from this object's place in the tree.
ForwardScreenHost::ForwardScreenHost(QObject *parent) : QObject(parent) {}

// Defined here, where both held types are complete, as the unique_ptr members need for deletion.
ForwardScreenHost::~ForwardScreenHost()
{
    // The composer goes first: its send reaches the view model.
    m_composer.reset();
}

bool ForwardScreenHost::open(const QString &roomId, const QString &eventId)
{
    Resolver *resolver = ResolverScope::find(this);
    // Works once per host: an existing view model makes every later call return false.
    if (!resolver || m_viewModel)
        return false;
    const auto matrix = resolver->resolveOrNull<Matrix>();
    if (!matrix || !matrix->client())
        return false;
    // Only Matrix and its client are required. Without a chat provider the list is empty, and
    // without media storage an attachment comes back as nullopt.
    const auto chats = resolver->resolveOrNull<AllChatsProvider>();
    const auto sending = resolver->resolveOrNull<ChatSendingManager>();
    const auto media = resolver->resolveOrNull<IMediaStorage>();
    const auto navigation = resolver->resolveOrNull<ChatsNavigationRepository>();

    ForwardScreenModel::Services services;
    std::weak_ptr<AllChatsProvider> weakChats = chats;
    services.chats = [weakChats] {
        const auto provider = weakChats.lock();
        return provider ? provider->items() : QList<ChatItemRoomModel>();
    };
    // A forward shows as pending only once the outbox holds it.
    services.queue = ForwardScreenModel::queueThrough(sending);
    std::weak_ptr<IMediaStorage> weakMedia = media;
    services.attachment = [weakMedia](matrix::MatrixEvent event) {
        return fetchAttachment(weakMedia, std::move(event));
    };
    std::weak_ptr<ChatsNavigationRepository> weakNavigation = navigation;
    services.openChat = [weakNavigation](const ChatItemRoomModel &item) {
        if (const auto nav = weakNavigation.lock())
            openChat(nav, ChatListRow{item.roomId, item.canonicalAlias, item.directPartnerId, item.isDirect,
                                      item.isSavedMessages});
    };
    QPointer<ForwardScreenHost> self(this);
    services.goBack = [self] {
        if (self)
            emit self->closeRequested();
    };
    m_viewModel = std::make_unique<ForwardScreenWidgetModel>(std::move(services), Clock::system());
    MessageInputController::Options options;
    options.inPopup = true;
    QPointer<ForwardScreenWidgetModel> model = m_viewModel.get();
    // The composer hands over its HTML form when the text carries
    // formatting; its plain text, heard as it changes, becomes the body.
    auto plain = std::make_shared<QString>();
    options.onMessageChanged = [plain](const QString &text) { *plain = text; };
    // With "hi" typed plain, sent equals it and goes out alone. With bold text, sent may be
    // "<b>hi</b>" and plain "hi", so the plain text becomes the body and sent the HTML. If no
    // plain text was heard, sent serves as the body.
    options.afterSend = [model, plain](const QString &sent) {
        if (!model)
            return;
        if (sent == *plain || plain->isEmpty())
            model->forwardToAll(sent);
        else
            model->forwardToAll(*plain, sent);
    };
    m_composer = std::make_unique<MessageInputController>(std::move(options));
    // The composer shows the message in its forward bar in the selection mode.
    connect(m_viewModel.get(), &ForwardScreenWidgetModel::editModeChanged, this, [this] {
        // The destructor resets the composer while the view model still exists, so a late signal
        // can find it null.
        if (!m_composer || !m_viewModel)
            return;
        // Leaving the selection mode passes nullopt, which takes the message out of the composer
        // again.
        m_composer->setForwardEvent(m_viewModel->editMode() ? m_viewModel->event() : std::nullopt);
    });
    // Loading can end when the selection mode is already on. The mode does not change then, so the
    // event is handed over from here.
    connect(m_viewModel.get(), &ForwardScreenWidgetModel::loadingChanged, this, [this] {
        if (m_composer && m_viewModel && m_viewModel->editMode())
            m_composer->setForwardEvent(m_viewModel->event());
    });
    // Both properties share this signal, so it waits until the composer exists too.
    emit viewModelChanged();
    // With either id empty no search starts, yet open() still returns true.
    if (!roomId.isEmpty() && !eventId.isEmpty())
        findSource(m_viewModel.get(), matrix->client(), roomId, eventId);
    return true;
}

} // namespace quelt::chat
