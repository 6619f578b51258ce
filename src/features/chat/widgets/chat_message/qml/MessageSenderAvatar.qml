import QtQuick
import Quelt.Ui as Ui
import Quelt.Core.Theme

// The small avatar of a message's sender line. Most senders are drawn by
// their initial on their colour, which costs two plain items; the picture
// (its loader and round canvas) is made only when there is an address, and
// off the delegate's creation, so a message appears without waiting for it.
Rectangle {
    id: root
    objectName: "senderInitial"

    property string url
    property string name
    // The sender's user id, which their colour is made from.
    property string colorKey: ""
    property real size: 18

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size
    radius: size / 2
    // The initial's circle stays until the picture is on screen.
    color: picture.item && picture.item.status === Image.Ready ? "transparent"
                                                                         : Ui.Avatars.color(root.colorKey.length > 0 ? root.colorKey : root.name)

    Text {
        anchors.centerIn: parent
        visible: !picture.item || picture.item.status !== Image.Ready
        text: Ui.Avatars.initial(root.name)
        textFormat: Text.PlainText
        font.pixelSize: Math.round(root.size * 0.55)
        color: Theme.colors.slot130
    }
    Loader {
        id: picture
        anchors.fill: parent
        active: root.url.length > 0
        asynchronous: true
        sourceComponent: Ui.CircleImage {
            objectName: "avatarPicture"
            size: root.size
            source: "image://quelt-media/" + encodeURIComponent(root.url)
        }
    }
}
