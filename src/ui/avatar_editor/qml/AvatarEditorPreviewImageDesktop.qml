import QtQuick
import Quelt.Core.Theme
import Quelt.Ui
import Quelt.Ui.Crop

// The picture under the crop window. The current avatar loads through the
// authenticated image provider (the access token goes only to the
// homeserver); a picked photo is decoded by the editor's model. The source
// is chosen once, when the preview is created.
Item {
    id: root

    property var photo: undefined
    property string imageUrl: ""
    property CropController controller: null
    property bool viewOnly: false
    // Set when the picture can never be shown: the spinner stops.
    property bool failed: false

    readonly property url source: _source
    property url _source: ""
    readonly property real side: viewOnly ? Math.max(width, height) : 100
    readonly property alias cropImage: crop

    Component.onCompleted: {
        if (imageUrl.length > 0)
            _source = "image://quelt-media/" + encodeURIComponent(imageUrl)
    }

    CropImage {
        id: crop
        objectName: "cropImage"
        anchors.fill: parent
        visible: root.controller !== null && root.controller.hasImage
        controller: root.controller
        source: root._source
        minCropSize: root.side
        maxCropSize: root.viewOnly ? root.side : Infinity
        showCorners: !root.viewOnly
        moveAnywhere: !root.viewOnly
        viewOnly: root.viewOnly
    }

    CircularProgress {
        objectName: "avatarPreviewProgress"
        anchors.centerIn: parent
        size: 40
        color: Theme.progressIndicator
        visible: !crop.visible && !root.failed && !crop.sourceFailed
    }
}
