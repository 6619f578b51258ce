import QtQuick
import Quelt.Core.Theme
import Quelt.Ui
import Quelt.Ui.Popups
import Quelt.Features.Chat.Recommendations

// The Explore tab: the homeserver's recommendations, one row each, opened
// by a tap; a shimmer below the rows until the first load has ended.
ListView {
    id: list

    property RecommendationsModel recommendations: ownModel

    objectName: "recommendations"
    clip: true
    boundsBehavior: Flickable.DragAndOvershootBounds
    flickableDirection: Flickable.VerticalFlick
    interactive: true
    model: list.recommendations

    RecommendationsModel { id: ownModel }

    delegate: RecommendationsItem {
        required property var model
        required property int index
        width: ListView.view.width
        recommendationId: model.recommendationId
        title: model.title
        description: model.description
        logo: model.logo
        showsNew: model.showsNew
        onTapped: list.recommendations.activate(index)
    }

    footer: Item {
        width: list.width
        height: list.recommendations.loading ? Math.max(0, list.height - list.contentHeight) : 0
        SliverListShimmer {
            objectName: "recommendationsShimmer"
            visible: list.recommendations.loading
            anchors.fill: parent
            maxWidth: parent.width
        }
    }
}
