import QtQuick

// A row of the Tron token list.
AddAssetBottomSheetItem {
    iconSize: 32
}
