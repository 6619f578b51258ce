import QtQuick

// The create flow's password step: "Continue" submits once the field was
// edited, Enter at any time.
WalletPasswordStep {
    objectName: "walletCreatePassword"
    enterAlwaysSubmits: true
}
