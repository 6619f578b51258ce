import QtQuick

// The Tron token list page.
WalletAccountAddCoinsPage { }
