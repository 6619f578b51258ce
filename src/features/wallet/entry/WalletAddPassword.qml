import QtQuick

// The import flow's password step: Enter and "Continue" alike submit only
// after the field was edited.
WalletPasswordStep {
    objectName: "walletAddPassword"
    enterAlwaysSubmits: false
}
