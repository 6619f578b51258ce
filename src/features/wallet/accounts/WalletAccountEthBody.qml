import QtQuick

// The Ethereum account's body.
WalletAccountChainBody {
    coinName: "Ethereum"
    coinSymbol: "ETH"
    tokenListPage: Component { WalletAccountEthAddCoins { } }
}
