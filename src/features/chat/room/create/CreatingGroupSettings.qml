import QtQuick
import QtQuick.Controls
import Quelt.Core.Theme
import Quelt.Ui as Ui
import Quelt.Ui.Popups as Popups

// The wizard's settings step: privacy, encryption, on a server with the
// blockchain extension who may enter, and Create.
Rectangle {
    id: root
    objectName: "creatingGroupSettings"

    property QtObject viewModel
    readonly property color textColor: Theme.colors.slot129
    readonly property color secondaryTextColor: Theme.colors.slot131
    readonly property color dimmedTextColor: Theme.colors.slot107

    color: Theme.colors.bgPage

    // A row of the step's property groups: a radio indicator and a title;
    // the whole row takes the tap.
    component RadioRow: Item {
        id: row
        property bool checked: false
        property string text
        signal clicked()
        implicitHeight: 48
        height: 48
        width: parent ? parent.width : 0
        MouseArea {
            anchors.fill: parent
            cursorShape: row.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: row.clicked()
        }
        Ui.AppRadioButton {
            id: indicator
            anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
            isSelected: row.checked
            opacity: row.enabled ? 1 : 0.5
        }
        Text {
            anchors { left: indicator.right; leftMargin: 12; right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
            text: row.text
            elide: Text.ElideRight
            textFormat: Text.PlainText
            font: Theme.texts.bodyLarge.font
            color: row.enabled ? root.textColor : root.dimmedTextColor
        }
    }

    // The header of a collapsible list: its title and an arrow that shows
    // whether the list is open.
    component HeaderRow: MouseArea {
        id: header
        property string text
        property bool open: false
        implicitHeight: 48
        height: 48
        cursorShape: Qt.PointingHandCursor
        Text {
            anchors { left: parent.left; leftMargin: 16; right: arrow.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
            text: header.text
            elide: Text.ElideRight
            textFormat: Text.PlainText
            font: Theme.texts.bodyLarge.font
            color: root.textColor
        }
        QueltIcon {
            id: arrow
            anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
            family: "AppIcons24"
            codePoint: 59663
            size: 24
            color: root.secondaryTextColor
            rotation: header.open ? 180 : 0
        }
    }

    // A form field of the token chooser, drawn as the kit's fields are.
    component ThemedField: TextField {
        color: root.textColor
        placeholderTextColor: root.dimmedTextColor
        selectionColor: Theme.textSelection
        font: Theme.texts.bodyLarge.font
        leftPadding: 12
        topPadding: 12
        bottomPadding: 12
        background: Rectangle {
            implicitHeight: 48
            radius: 16
            color: "transparent"
            border.width: 1
            border.color: !parent.enabled ? Theme.colors.strokeInputDisabled
                        : parent.activeFocus ? Theme.colors.strokeInputPressed : Theme.colors.strokeInput
        }
    }

    function t(key) { return root.viewModel ? root.viewModel.text(key) : "" }

    Flickable {
        id: content
        objectName: "settingsContent"
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: createButton.top; margins: 16 }
        contentHeight: column.implicitHeight
        clip: true
        visible: !(root.viewModel && root.viewModel.creating)

        Column {
            id: column
            width: content.width
            spacing: 12

            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                color: root.secondaryTextColor
                text: root.t("create_group_settings_description")
            }

            Popups.PropertiesContainer {
                width: parent.width
                RadioRow {
                    objectName: "roomTypePublic"
                    checked: !(root.viewModel && root.viewModel.isPrivate)
                    text: root.t("public")
                    onClicked: root.viewModel.setIsPrivate(false)
                }
                RadioRow {
                    objectName: "roomTypePrivate"
                    checked: root.viewModel && root.viewModel.isPrivate
                    text: root.t("private")
                    onClicked: root.viewModel.setIsPrivate(true)
                }
            }
            Text {
                objectName: "privacyMessage"
                width: parent.width
                wrapMode: Text.WordWrap
                color: root.secondaryTextColor
                text: root.viewModel && root.viewModel.isPrivate ? root.t("creating_group_private_message")
                                                                 : root.t("creating_group_public_message")
            }

            Popups.PropertiesContainer {
                width: parent.width
                Item {
                    implicitHeight: 56
                    Text {
                        anchors { left: parent.left; leftMargin: 16; right: encryption.left; rightMargin: 12; verticalCenter: parent.verticalCenter }
                        text: root.t("create_group_settings_encryption")
                        elide: Text.ElideRight
                        font: Theme.texts.bodyLarge.font
                        color: root.textColor
                    }
                    Ui.AppSwitch {
                        id: encryption
                        objectName: "encryptionSwitch"
                        readonly property bool checked: value
                        readonly property string text: root.t("create_group_settings_encryption")
                        anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                        accessibleName: root.t("create_group_settings_encryption")
                        onChanged: on => { value = on; root.viewModel.setIsEncrypted(on) }
                    }
                }
            }
            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                color: root.secondaryTextColor
                text: root.t("create_group_settings_encryption_description")
            }

            Column {
                objectName: "entrySection"
                width: parent.width
                spacing: 4
                visible: root.viewModel && root.viewModel.isEver

                Popups.PropertiesContainer {
                width: parent.width
                Column {
                Repeater {
                    objectName: "entryRows"
                    model: [
                        { key: "create_group_settings_entry_standart", name: "entryStandard" },
                        { key: "create_group_settings_entry_nft", name: "entryNft" },
                        { key: "create_group_settings_entry_token", name: "entryToken" }
                    ]
                    delegate: RadioRow {
                        required property var modelData
                        required property int index
                        objectName: modelData.name
                        readonly property bool offered: index === 0
                            || (index === 1 && root.viewModel && root.viewModel.nftOffered)
                            || (index === 2 && root.viewModel && root.viewModel.tokenOffered)
                        enabled: offered
                        checked: root.viewModel && root.viewModel.roomType === index
                        text: root.t(modelData.key)
                        onClicked: root.viewModel.setRoomType(index)
                    }
                }
                }
                }

                Column {
                    id: nftSelector
                    objectName: "nftSelector"
                    property bool open: false
                    width: parent.width
                    spacing: 4
                    visible: root.viewModel && root.viewModel.roomType === 1
                    onVisibleChanged: if (!visible) open = false

                    Text {
                        width: parent.width
                        wrapMode: Text.WordWrap
                        color: root.secondaryTextColor
                        text: root.viewModel && root.viewModel.nftOffered
                              ? root.t("create_group_settings_nft_description")
                              : root.t("create_group_settings_no_nft_description")
                    }
                    HeaderRow {
                        objectName: "nftHeader"
                        width: parent.width
                        visible: root.viewModel && root.viewModel.nftOffered
                        text: root.viewModel ? root.viewModel.nftHeader : ""
                        open: nftSelector.open
                        onClicked: nftSelector.open = !nftSelector.open
                    }
                    Repeater {
                        model: nftSelector.open && root.viewModel ? root.viewModel.nftCollections : []
                        delegate: RadioRow {
                            required property var modelData
                            objectName: "nftRow_" + modelData.address
                            checked: modelData.selected
                            text: modelData.name
                            onClicked: root.viewModel.chooseNft(modelData.address)
                        }
                    }
                }

                Column {
                    id: chooser
                    objectName: "tokenChooser"
                    property QtObject model: root.viewModel ? root.viewModel.tokenChooser : null
                    width: parent.width
                    spacing: 8
                    visible: model !== null

                    Text {
                        width: parent.width
                        wrapMode: Text.WordWrap
                        color: root.secondaryTextColor
                        text: root.t("create_group_settings_token_description")
                    }
                    HeaderRow {
                        objectName: "tokenHeader"
                        width: parent.width
                        text: chooser.model ? chooser.model.header : ""
                        open: chooser.model && !chooser.model.collapsed
                        onClicked: chooser.model.toggle()
                    }
                    Column {
                        width: parent.width
                        visible: chooser.model && !chooser.model.collapsed
                        Ui.SearchTextField {
                            objectName: "tokenSearch"
                            width: parent.width
                            onChanged: value => chooser.model.search(value)
                        }
                        Text {
                            objectName: "tokensNotFound"
                            visible: chooser.model && chooser.model.shownTokens.length === 0
                            text: root.t("create_group_settings_tokens_list_not_found")
                            color: root.secondaryTextColor
                        }
                        Repeater {
                            model: chooser.model ? chooser.model.shownTokens : []
                            delegate: MouseArea {
                                required property var modelData
                                objectName: "tokenRow_" + modelData.tokenId
                                width: chooser.width
                                height: 56
                                cursorShape: Qt.PointingHandCursor
                                Row {
                                    anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
                                    spacing: 8
                                    Ui.AppRadioButton { isSelected: modelData.selected }
                                    Ui.ChatItemAvatar {
                                        objectName: "tokenIcon_" + modelData.tokenId
                                        url: modelData.iconUrl
                                        name: modelData.title
                                        size: 32
                                        padding: ({left: 0, top: 0, right: 0, bottom: 0})
                                    }
                                    Column {
                                        Text { text: modelData.title; color: root.textColor; font: Theme.texts.bodyLarge.font }
                                        Text { text: modelData.chain; color: root.secondaryTextColor; font: Theme.texts.bodySmall.font }
                                    }
                                    Text { text: modelData.balance; color: root.textColor; font: Theme.texts.bodyLarge.font }
                                }
                                onClicked: chooser.model.choose(modelData.tokenId)
                            }
                        }
                    }
                    // Typing replaces the fields' bindings: a new token's empty
                    // texts are pushed into them.
                    Connections {
                        target: chooser.model
                        function onAmountChanged() {
                            if (amountField.text !== chooser.model.amountText)
                                amountField.text = chooser.model.amountText
                        }
                        function onLinkChanged() {
                            if (linkField.text !== chooser.model.linkText)
                                linkField.text = chooser.model.linkText
                        }
                    }
                    Text {
                        objectName: "tokenAmountTitle"
                        text: root.t("create_group_settings_token_amount_title")
                        color: chooser.model && chooser.model.hasToken ? root.textColor : root.dimmedTextColor
                    }
                    ThemedField {
                        id: amountField
                        objectName: "tokenAmountField"
                        width: parent.width
                        rightPadding: symbolText.implicitWidth + 16
                        enabled: chooser.model && chooser.model.hasToken
                        placeholderText: root.t("create_group_settings_token_amount_title")
                        maximumLength: 24
                        inputMethodHints: Qt.ImhFormattedNumbersOnly
                        validator: RegularExpressionValidator { regularExpression: /\d*[,.]?\d{0,18}/ }
                        text: chooser.model ? chooser.model.amountText : ""
                        onTextEdited: chooser.model.setAmountText(text)
                        // The chosen token's symbol at the field's end.
                        Text {
                            id: symbolText
                            objectName: "tokenAmountSymbol"
                            anchors.right: parent.right
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            textFormat: Text.PlainText
                            text: chooser.model ? chooser.model.symbol : ""
                            color: root.secondaryTextColor
                        }
                    }
                    Text {
                        objectName: "tokenAmountDescription"
                        width: parent.width
                        wrapMode: Text.WordWrap
                        text: root.t("create_group_settings_token_amount_description")
                        color: chooser.model && chooser.model.hasToken ? root.secondaryTextColor : root.dimmedTextColor
                    }
                    Text {
                        objectName: "tokenAmountError"
                        width: parent.width
                        wrapMode: Text.WordWrap
                        color: Theme.error
                        text: chooser.model ? chooser.model.amountError : ""
                        visible: text.length > 0
                    }
                    Text {
                        objectName: "tokenLinkTitle"
                        text: root.t("create_group_settings_token_link_title")
                        color: chooser.model && chooser.model.hasToken ? root.textColor : root.dimmedTextColor
                    }
                    ThemedField {
                        id: linkField
                        objectName: "tokenLinkField"
                        width: parent.width
                        enabled: chooser.model && chooser.model.hasToken
                        placeholderText: root.t("create_group_settings_token_link_title")
                        maximumLength: 1024
                        inputMethodHints: Qt.ImhUrlCharactersOnly
                        text: chooser.model ? chooser.model.linkText : ""
                        onTextEdited: chooser.model.setLinkText(text)
                    }
                    Text {
                        objectName: "tokenLinkDescription"
                        width: parent.width
                        wrapMode: Text.WordWrap
                        text: root.t("create_group_settings_token_link_description")
                        color: chooser.model && chooser.model.hasToken ? root.secondaryTextColor : root.dimmedTextColor
                    }
                }
            }
        }
    }

    Ui.CircularProgress {
        objectName: "creatingLoader"
        anchors.centerIn: content
        color: Theme.progressIndicator
        visible: root.viewModel && root.viewModel.creating
    }

    Ui.ButtonPrimary {
        id: createButton
        objectName: "createButton"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 16 }
        property string text: root.t("create")
        title: text
        enabled: root.viewModel && !root.viewModel.nextDisabled
        isDisabled: !enabled
        onPressed: root.viewModel.create()
    }
}
