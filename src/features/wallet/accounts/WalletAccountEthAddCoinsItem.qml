import QtQuick

// A row of the Ethereum token list.
AddAssetBottomSheetItem {
    iconSize: 32
}
