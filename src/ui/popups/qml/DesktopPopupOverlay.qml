import QtQuick
import Quelt.Ui.PopupsCore
import Quelt.Core.Theme
import Quelt.Navigation

// An anchored floating panel (emoji panel, attachment menu): it scales up
// from `growFrom` and fades in over 200 ms when shown. A click on the
// overlay outside the panel (with onTap) or the pointer leaving the panel
// (with onExit) hides it first, then calls back.
Item {
    id: root
    objectName: "popupOverlay"

    property int growFrom: Qt.AlignBottom | Qt.AlignLeft
    property var padding: ({left: 0, top: 0, right: 0, bottom: 0})
    default property alias content: panelContent.data
    property var onExitAction: null
    property var onTapAction: null
    property var panelLeft: undefined
    property var panelTop: undefined
    property var panelRight: undefined
    property var panelBottom: undefined
    property bool sizeToChild: false
    property real progress: 0
    readonly property bool isPopupOverlay: true
    readonly property size panelSize: PopupGeometry.overlayPanelSize(width, height)

    anchors.fill: parent
    // Once hiding, the fading panel and its overlay take no more input:
    // a click meant for what lies under them reaches it.
    enabled: _direction >= 0

    function show() { _direction = 1; ticker.restart() }
    // Resolves once the panel has faded out.
    function hide() {
        return new Promise(resolve => {
            _hidden.push(resolve)
            _direction = -1
            ticker.restart()
        })
    }
    Component.onCompleted: show()

    property int _direction: 0
    property var _hidden: []

    // Steps of the 200 ms scale-and-fade on the engine's clock.
    ClockedTimer {
        id: ticker
        interval: 10
        repeat: true
        onTriggered: {
            root.progress = Math.max(0, Math.min(1, root.progress + root._direction * interval / 200))
            if ((root._direction > 0 && root.progress >= 1) || (root._direction < 0 && root.progress <= 0)) {
                stop()
                if (root._direction < 0) {
                    const waiting = root._hidden
                    root._hidden = []
                    for (const resolve of waiting)
                        resolve()
                }
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: if (typeof root.onTapAction === "function") root.hide().then(() => root.onTapAction())
    }
    Item {
        id: frame
        readonly property real pl: root.padding.left || 0
        readonly property real pt: root.padding.top || 0
        readonly property real pr: root.padding.right || 0
        readonly property real pb: root.padding.bottom || 0
        width: panel.width + pl + pr
        height: panel.height + pt + pb
        x: root.panelLeft !== undefined ? root.panelLeft : (root.panelRight !== undefined ? root.width - root.panelRight - width : 0)
        y: root.panelTop !== undefined ? root.panelTop : (root.panelBottom !== undefined ? root.height - root.panelBottom - height : 0)
        opacity: root.progress
        transform: Scale {
            origin.x: (root.growFrom & Qt.AlignRight) ? frame.width : ((root.growFrom & Qt.AlignLeft) ? 0 : frame.width / 2)
            origin.y: (root.growFrom & Qt.AlignBottom) ? frame.height : ((root.growFrom & Qt.AlignTop) ? 0 : frame.height / 2)
            xScale: root.progress
            yScale: root.progress
        }
        Rectangle {
            id: panel
            objectName: "popupOverlayPanel"
            x: frame.pl
            y: frame.pt
            width: root.sizeToChild ? panelContent.childrenRect.width : root.panelSize.width
            height: root.sizeToChild ? panelContent.childrenRect.height : root.panelSize.height
            radius: 16
            color: Theme.colors.slot10
            border.width: 1
            border.color: Theme.colors.slot145
            clip: true
            PopupShadow { radius: 16; shadowColor: Theme.colors.slot169 }
            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                onExited: if (typeof root.onExitAction === "function") root.hide().then(() => root.onExitAction())
            }
            Item { id: panelContent; anchors.fill: parent }
            SnackBarHost { id: overlayMessenger; anchors.fill: parent }
        }
    }
    readonly property alias scaffoldMessenger: overlayMessenger
}
