import QtQuick
import Quelt.Core.Theme
import Quelt.Ui
import Quelt.Features.Wallet.Accounts

// A coin's round icon. `url` is a network address (loaded only over https,
// without credentials, drawings rendered without scripts or outside files)
// or the name of one of the program's pictures; FTM and KBUTT always show
// the program's own. While there is none, it loads or it fails: the
// symbol's first letter on a colour that belongs to the symbol.
Item {
    id: root
    property string url
    property string symbol
    property real size: 36
    readonly property string source: WalletCoinIcons.imageSource(url, symbol)

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size

    CircleImage {
        id: picture
        objectName: "walletCoinIconImage"
        anchors.fill: parent
        size: root.size
        source: root.source
        visible: root.source.length > 0 && status === Image.Ready
    }
    Rectangle {
        objectName: "walletCoinIconSymbol"
        anchors.fill: parent
        radius: width / 2
        visible: !picture.visible
        color: root.symbol.length > 0 ? WalletCoinIcons.color(root.symbol) : Theme.colors.bgPageAccentGrey
        Text {
            objectName: "walletCoinIconLetter"
            anchors.centerIn: parent
            text: WalletCoinIcons.letter(root.symbol)
            textFormat: Text.PlainText
            font.pixelSize: Math.max(8, root.size / 2.4)
            font.bold: true
            color: Theme.colors.slot130
        }
    }
}
