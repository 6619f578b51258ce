#include "QuickMessageContext.h"

#include "Logger.h"
#include "MatrixExceptionMessageController.h"
#include "S.h"

#include <QDesktopServices>

namespace quelt {

namespace {

QVariantMap tokenView(const TokenRoomMessage &message, const std::optional<QString> &header)
{
    S s;
    QVariantMap view{{QStringLiteral("header"), header.value_or(QString())},
                     {QStringLiteral("message"), message.serverMessage},
                     {QStringLiteral("hasData"), message.tokenData.has_value()}};
    if (const auto &data = message.tokenData) {
        view.insert(QStringLiteral("title"), s.exception_matrix_room_access_denied_title());
        view.insert(QStringLiteral("required"),
                    s.exception_matrix_room_access_denied_token_required(data->amountStr, data->name, message.chain));
        view.insert(QStringLiteral("getTokens"), s.exception_matrix_room_access_denied_token_get_tokens());
        view.insert(QStringLiteral("symbol"), data->symbol);
        view.insert(QStringLiteral("iconUrl"), data->iconUrl.value_or(QString()));
        view.insert(QStringLiteral("tokenLink"), data->tokenLink.value_or(QString()));
    }
    return view;
}

} // namespace

void QuickMessageContext::setWalletReady(bool ready)
{
    if (m_walletReady == ready)
        return;
    m_walletReady = ready;
    emit walletChanged();
}

void QuickMessageContext::setVenom(bool venom)
{
    if (m_venom == venom)
        return;
    m_venom = venom;
    emit walletChanged();
}

bool QuickMessageContext::openUrlExternally(const QUrl &url)
{
    if (!MatrixExceptionMessageController::isOpenableLink(url))
        return false;
    if (m_urlOpener)
        return m_urlOpener(url);
    return QDesktopServices::openUrl(url);
}

void QuickMessageContext::openTokenLink(const QString &tokenLink)
{
    MatrixExceptionMessageController::openTokenLink(*this, tokenLink);
}

void QuickMessageContext::connectWallet()
{
    MatrixExceptionMessageController::connectWallet(*this);
}

void QuickMessageContext::show(const ShownMessage &message)
{
    S s;
    if (const auto *warning = std::get_if<WarningMessage>(&message)) {
        emit warningRequested(warning->title, warning->description, warning->popup);
        return;
    }
    const auto &sheet = std::get<AlertBottomMessage>(message);
    if (const auto *token = std::get_if<TokenRoomMessage>(&sheet.content)) {
        emit tokenRoomRequested(tokenView(*token, sheet.title));
    } else if (const auto *nft = std::get_if<FederationNftMessage>(&sheet.content)) {
        emit nftRoomRequested({{QStringLiteral("header"), sheet.title.value_or(QString())},
                               {QStringLiteral("title"), s.exception_matrix_room_access_denied_nft_required_title()},
                               {QStringLiteral("prefix"),
                                s.exception_matrix_room_access_denied_nft_required_description_prefix()},
                               {QStringLiteral("name"), nft->serverMessage}});
        if (nft->collection)
            loadCollection(nft->collection);
    } else {
        emit noWalletRequested({{QStringLiteral("text"), s.bots_no_wallet_alert()},
                                {QStringLiteral("connect"), s.connect()}});
    }
}

void QuickMessageContext::loadCollection(FederationJoinNftRoomException::CollectionLoader loader)
{
    auto run = [](QPointer<QuickMessageContext> self,
                  FederationJoinNftRoomException::CollectionLoader load) -> QCoro::Task<> {
        try {
            const std::optional<NftRoomCollection> collection = co_await load();
            if (self && collection)
                emit self->nftCollectionArrived(collection->name.value_or(QString()),
                                                collection->previewUrl.value_or(QString()));
        } catch (...) {
            // The sheet keeps the collection address; the failure is only logged.
            Logger::error(std::current_exception());
        }
    };
    auto task = run(QPointer<QuickMessageContext>(this), std::move(loader));
    Q_UNUSED(task);
}

} // namespace quelt
