#pragma once

#include "IMessageContext.h"

#include <QUrl>

#include <exception>

namespace quelt {

// Shows Matrix-server and room-access failures, with dedicated sheets for
// token-gated and NFT-gated rooms and for a missing wallet.
class MatrixExceptionMessageController {
public:
    explicit MatrixExceptionMessageController(IMessageContext &context) : m_context(context) {}

    // A warning alert with the default title.
    void show(const QString &text, bool popup = false);
    void showMatrixException(std::exception_ptr exception);

    bool isVenom() const { return m_context.isVenom(); }

    // The chain name shown to the user: Everscale reads as Venom while the
    // wallet works on Venom.
    static QString displayedChain(const QString &chain, bool isVenom);

    // Tapping "get tokens" in the token-room sheet: closes the sheet and opens
    // the link, in the in-app browser while the wallet is ready, else in the
    // system's application for it.
    // Links of other schemes than http, https and mailto are refused.
    static void openTokenLink(IMessageContext &context, const QString &tokenLink);
    static bool isOpenableLink(const QUrl &url);
    // The "connect" button of the no-wallet sheet.
    static void connectWallet(IMessageContext &context);

private:
    IMessageContext &m_context;
};

} // namespace quelt
