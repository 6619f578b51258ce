import QtQuick

// The round avatar of a room, a user or a server: the picture when there is
// one and it loads, otherwise the name's initial on the name's colour.
Item {
    id: root

    property string url
    property string name
    property real size: 32
    // {left, top, right, bottom}, or null for 12 on the left and right.
    property var padding: null
    property int alignment: Qt.AlignCenter
    property var textStyle: null
    property var decoration: undefined
    // A person's user id: their colour in every view (TextAvatar).
    property string colorKey: ""
    // Load the picture with the active account's access token.
    property bool isAuthorized: false

    readonly property var insets: padding ? padding : ({left: 12, top: 0, right: 12, bottom: 0})
    readonly property url pictureSource: url.length === 0 ? ""
                                         : isAuthorized ? "image://quelt-media/" + encodeURIComponent(url)
                                         : url
    readonly property bool showsPicture: url.length > 0 && picture.status === Image.Ready
    readonly property bool showsInitial: url.length === 0 || picture.status === Image.Error

    implicitWidth: size + insets.left + insets.right
    implicitHeight: size + insets.top + insets.bottom

    Accessible.role: Accessible.Graphic
    Accessible.name: name

    Item {
        id: area
        x: root.insets.left
        y: root.insets.top
        width: root.width - root.insets.left - root.insets.right
        height: root.height - root.insets.top - root.insets.bottom

        Item {
            width: root.size
            height: root.size
            x: (root.alignment & Qt.AlignLeft) ? 0 : (root.alignment & Qt.AlignRight) ? area.width - width : (area.width - width) / 2
            y: (root.alignment & Qt.AlignTop) ? 0 : (root.alignment & Qt.AlignBottom) ? area.height - height : (area.height - height) / 2

            CircleImage {
                id: picture
                objectName: "avatarPicture"
                source: root.pictureSource
                size: root.size
                visible: root.url.length > 0
            }
            TextAvatar {
                objectName: "avatarText"
                visible: root.showsInitial
                name: root.name
                size: root.size
                textStyle: root.textStyle
                decoration: root.decoration
                colorKey: root.colorKey
            }
        }
    }
}
