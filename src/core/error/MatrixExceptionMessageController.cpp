#include "MatrixExceptionMessageController.h"

#include "Logger.h"
#include "MatrixException.h"
#include "NoWalletException.h"
#include "S.h"

namespace quelt {

namespace {

const QString browserRoute = QStringLiteral("browser_screen");
const QString walletRoute = QStringLiteral("wallet_screen");

void pushBrowser(IMessageContext &context, const QString &tokenLink)
{
    context.pushRoute(browserRoute, {{QStringLiteral("link"), tokenLink}});
}

} // namespace

void MatrixExceptionMessageController::show(const QString &text, bool popup)
{
    S s;
    m_context.show(WarningMessage{s.common_error_title(), text, popup});
}

QString MatrixExceptionMessageController::displayedChain(const QString &chain, bool isVenom)
{
    if (isVenom && chain == QLatin1String("everscale"))
        return QStringLiteral("venom");
    return chain;
}

void MatrixExceptionMessageController::showMatrixException(std::exception_ptr exception)
{
    S s;
    const auto warning = [&](const QString &description) {
        m_context.show(WarningMessage{s.common_error_title(), description, true});
    };
    try {
        if (exception)
            std::rethrow_exception(exception);
        warning(s.common_error_description());
    } catch (const FederationJoinNftRoomException &e) {
        m_context.show(AlertBottomMessage{FederationNftMessage{e.message(), e.collection()},
                                          s.exception_matrix_room_access_denied_header(), true});
    } catch (const JoinTokenRoomException &e) {
        const QString chain = e.tokenData() ? displayedChain(e.tokenData()->blockchain, isVenom()) : QString();
        m_context.show(AlertBottomMessage{TokenRoomMessage{e.message(), e.tokenData(), chain},
                                          s.exception_matrix_room_access_denied_header(), true});
    } catch (const matrix::MatrixException &e) {
        const bool forbidden = e.errcode() == QLatin1String("M_FORBIDDEN");
        if (forbidden && e.error().toLower().startsWith(QLatin1String("you are not invited to this room")))
            show(s.deep_link_join_room_not_invited(), true);
        else
            warning(forbidden ? s.exception_matrix_forbidden() : e.error());
    } catch (const NoWalletException &) {
        m_context.show(AlertBottomMessage{NoWalletMessage{}, std::nullopt, true});
    } catch (const TokenRoomBlockchainException &e) {
        warning(s.create_group_blockchain_token_error(displayedChain(e.chain(), isVenom())));
    } catch (const NftRoomBlockchainException &) {
        warning(s.create_group_blockchain_nft_error(isVenom() ? QStringLiteral("venom") : QStringLiteral("everscale")));
    } catch (...) {
        warning(s.common_error_description());
    }
}

void MatrixExceptionMessageController::openTokenLink(IMessageContext &context, const QString &tokenLink)
{
    context.closePopup();
    const QUrl url(tokenLink);
    // The link comes from the server's refusal: only web and mail links are
    // opened, so a refusal cannot make the system run a handler of its choice.
    if (!isOpenableLink(url)) {
        Logger::error(QStringLiteral("a token link of a scheme that is not opened was refused"));
        return;
    }
    if (!context.walletReady()) {
        context.openUrlExternally(url);
        return;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        pushBrowser(context, tokenLink);
        return;
    }
    bool opened = false;
    try {
        opened = context.openUrlExternally(url);
    } catch (...) {
        // The in-app browser below is the answer to a link the system cannot open.
        Logger::error(std::current_exception());
    }
    if (!opened)
        pushBrowser(context, tokenLink);
}

bool MatrixExceptionMessageController::isOpenableLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"));
}

void MatrixExceptionMessageController::connectWallet(IMessageContext &context)
{
    context.closePopup();
    context.pushRoute(walletRoute);
}

} // namespace quelt
