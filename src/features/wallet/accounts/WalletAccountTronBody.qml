import QtQuick

// The Tron account's body; nothing while the user has no Tron address.
WalletAccountChainBody {
    visible: hasAddress
    coinName: "Tron"
    coinSymbol: "TRX"
    tokenListPage: Component { WalletAccountTronAddCoins { } }
}
