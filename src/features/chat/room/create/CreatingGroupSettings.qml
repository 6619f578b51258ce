import QtQuick
import QtQuick.Controls
import Quelt.Ui as Ui

// The wizard's settings step: privacy, encryption, on a server with the
// blockchain extension who may enter, and Create.
Rectangle {
    id: root
    objectName: "creatingGroupSettings"

    property QtObject viewModel
    property color textColor: "#1C1B1F"
    property color secondaryTextColor: "#6E6E73"
    property color dimmedTextColor: "#B0B0B5"

    color: "#FFFFFF"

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

            ButtonGroup { id: privacyGroup }
            RadioButton {
                objectName: "roomTypePublic"
                ButtonGroup.group: privacyGroup
                checked: true
                text: root.t("public")
                onClicked: root.viewModel.setIsPrivate(false)
            }
            RadioButton {
                objectName: "roomTypePrivate"
                ButtonGroup.group: privacyGroup
                text: root.t("private")
                onClicked: root.viewModel.setIsPrivate(true)
            }
            Text {
                objectName: "privacyMessage"
                width: parent.width
                wrapMode: Text.WordWrap
                color: root.secondaryTextColor
                text: root.viewModel && root.viewModel.isPrivate ? root.t("creating_group_private_message")
                                                                 : root.t("creating_group_public_message")
            }

            Switch {
                objectName: "encryptionSwitch"
                text: root.t("create_group_settings_encryption")
                onToggled: root.viewModel.setIsEncrypted(checked)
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

                Repeater {
                    objectName: "entryRows"
                    model: [
                        { key: "create_group_settings_entry_standart", name: "entryStandard" },
                        { key: "create_group_settings_entry_nft", name: "entryNft" },
                        { key: "create_group_settings_entry_token", name: "entryToken" }
                    ]
                    delegate: RadioButton {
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
                    ItemDelegate {
                        objectName: "nftHeader"
                        width: parent.width
                        visible: root.viewModel && root.viewModel.nftOffered
                        text: (root.viewModel ? root.viewModel.nftHeader : "") + (nftSelector.open ? "  ▴" : "  ▾")
                        onClicked: nftSelector.open = !nftSelector.open
                    }
                    Repeater {
                        model: nftSelector.open && root.viewModel ? root.viewModel.nftCollections : []
                        delegate: RadioButton {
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
                    ItemDelegate {
                        objectName: "tokenHeader"
                        width: parent.width
                        text: (chooser.model ? chooser.model.header : "") + (chooser.model && !chooser.model.collapsed ? "  ▴" : "  ▾")
                        onClicked: chooser.model.toggle()
                    }
                    Column {
                        width: parent.width
                        visible: chooser.model && !chooser.model.collapsed
                        TextField {
                            objectName: "tokenSearch"
                            width: parent.width
                            onTextEdited: chooser.model.search(text)
                        }
                        Text {
                            objectName: "tokensNotFound"
                            visible: chooser.model && chooser.model.shownTokens.length === 0
                            text: root.t("create_group_settings_tokens_list_not_found")
                            color: root.secondaryTextColor
                        }
                        Repeater {
                            model: chooser.model ? chooser.model.shownTokens : []
                            delegate: ItemDelegate {
                                required property var modelData
                                objectName: "tokenRow_" + modelData.tokenId
                                width: chooser.width
                                contentItem: Row {
                                    spacing: 8
                                    RadioButton { checked: modelData.selected; enabled: false }
                                    Ui.ChatItemAvatar {
                                        objectName: "tokenIcon_" + modelData.tokenId
                                        url: modelData.iconUrl
                                        name: modelData.title
                                        size: 32
                                        padding: ({left: 0, top: 0, right: 0, bottom: 0})
                                    }
                                    Column {
                                        Text { text: modelData.title; color: root.textColor }
                                        Text { text: modelData.chain; color: root.secondaryTextColor }
                                    }
                                    Text { text: modelData.balance; color: root.textColor }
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
                    TextField {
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
                        color: "#B3261E"
                        text: chooser.model ? chooser.model.amountError : ""
                        visible: text.length > 0
                    }
                    Text {
                        objectName: "tokenLinkTitle"
                        text: root.t("create_group_settings_token_link_title")
                        color: chooser.model && chooser.model.hasToken ? root.textColor : root.dimmedTextColor
                    }
                    TextField {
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

    BusyIndicator {
        objectName: "creatingLoader"
        anchors.centerIn: content
        running: root.viewModel && root.viewModel.creating
        visible: running
    }

    Button {
        id: createButton
        objectName: "createButton"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 16 }
        text: root.t("create")
        enabled: root.viewModel && !root.viewModel.nextDisabled
        onClicked: root.viewModel.create()
    }
}
