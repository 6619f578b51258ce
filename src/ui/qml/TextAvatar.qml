import QtQuick
import Quelt.Core.Theme
import Quelt.Ui

// The picture-less avatar: the name's initial on the colour of its key.
Item {
    id: root

    property string name
    // {font, color} of the initial, or null for the default.
    property var textStyle: null
    property real size: 32
    // A fill colour replacing the name's colour, or undefined.
    property var decoration: undefined
    // What the colour is made from: a person's user id, so the same person
    // has the same colour in every view whatever name shows; else the name.
    property string colorKey: ""

    readonly property string initial: Avatars.initial(name)
    readonly property color fill: decoration !== undefined && decoration !== null ? decoration
                                  : Avatars.color(colorKey.length > 0 ? colorKey : name)

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size

    Rectangle {
        objectName: "textAvatarCircle"
        anchors.fill: parent
        radius: width / 2
        color: root.fill
    }
    Text {
        objectName: "textAvatarInitial"
        anchors.centerIn: parent
        text: root.initial
        textFormat: Text.PlainText
        font.family: root.textStyle ? root.textStyle.font.family : Theme.texts.headlineSmall.font.family
        font.weight: root.textStyle ? root.textStyle.font.weight : Theme.texts.headlineSmall.font.weight
        font.pixelSize: root.textStyle ? root.textStyle.font.pixelSize
                                       : (Theme.texts.headlineSmall.size > 0 ? Theme.texts.headlineSmall.size : 16) * root.size / 32
        color: root.textStyle ? root.textStyle.color : Theme.colors.slot130
    }
}
