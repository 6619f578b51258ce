#pragma once

#include <WalletSendBLoC.h>

#include <QString>
#include <QVariantMap>

namespace quelt::walletsend {

// The screen the send popup shows for a state of the flow, with what the
// state gives it. Names: "init", "selectToken", "selectNftCollection",
// "selectNft", "details", "nftDetails", "process", "success", "error".
struct WalletSendScreen {
    QString name;
    // For "init": loading, tab ("coins"/"nft"), amount, comment, error
    // (the form's text, empty without), hasToken, nft ({address, name,
    // source} or absent). For "selectToken": amount, comment. For the NFT
    // grids: items ([{name, source}]) and title. For "details": rows
    // ([{title, value, large, copyable}]; the recipient's row holds the
    // whole address and is the copyable one). For "nftDetails": rows and
    // nft. For "error": description (why the send failed, in words).
    QVariantMap props;
};

// The texts the details rows are made of.
struct WalletSendRowTitles {
    QString network = QStringLiteral("Network");
    QString amount = QStringLiteral("Amount");
    QString reservedAmount = QStringLiteral("Reserved amount");
    QString nft = QStringLiteral("NFT");
    QString blockchainFee = QStringLiteral("Blockchain fee");
    QString serviceCharge = QStringLiteral("Service charge");
    QString recipient = QStringLiteral("Recipient");
    QString comment = QStringLiteral("Comment");
    QString selectCollection = QStringLiteral("NFT collection");
    QString selectNft = QStringLiteral("Select NFT");

    // The same in the language of the current locale.
    static WalletSendRowTitles localized();
};

WalletSendScreen screenFor(const WalletSendState &state, const WalletSendRowTitles &titles = {});

// An amount as the details show it: the currency's display form, a space
// and its symbol.
QString shownMoney(const Money &money);

// An NFT as the views take it: {address, name (absent without), source}.
QVariantMap nftView(const Nft &nft);

} // namespace quelt::walletsend
