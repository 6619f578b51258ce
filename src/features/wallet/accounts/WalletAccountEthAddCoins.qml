import QtQuick

// The Ethereum token list page.
WalletAccountAddCoinsPage { }
