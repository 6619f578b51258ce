import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Ui
import Quelt.Ui.Popups as Popups
import Quelt.Features.Wallet.Accounts as Wallet

// The wizard's settings step: privacy, encryption, on a server with the
// blockchain extension who may enter, and Create.
Rectangle {
    id: root
    objectName: "creatingGroupSettings"

    property QtObject viewModel
    readonly property color textColor: Theme.colors.slot129
    readonly property color secondaryTextColor: Theme.colors.slot131
    readonly property color dimmedTextColor: Theme.colors.slot107

    // The popup background: the step is a page of a popup.
    color: Theme.colors.slot18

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

    // The gate type whose dimmed row was tapped, for its explanation; -1: none.
    property int explainedType: -1
    Connections {
        target: root.viewModel
        function onOfferedChanged() { root.explainedType = -1 }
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
                    // The row says what the switch holds: a new group starts
                    // without encryption, and "Enabled" beside an off switch
                    // read as a promise the group would not keep.
                    Text {
                        objectName: "encryptionTitle"
                        anchors { left: parent.left; leftMargin: 16; right: encryption.left; rightMargin: 12; verticalCenter: parent.verticalCenter }
                        text: encryption.value ? root.t("create_group_settings_encryption")
                                               : Texts.tr.room_setting_encryption(Texts.disabled)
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
                    delegate: Item {
                        id: entryRow
                        required property var modelData
                        required property int index
                        readonly property bool offered: index === 0
                            || (index === 1 && root.viewModel && root.viewModel.nftOffered)
                            || (index === 2 && root.viewModel && root.viewModel.tokenOffered)
                        width: parent ? parent.width : 0
                        height: row.height
                        RadioRow {
                            id: row
                            objectName: entryRow.modelData.name
                            enabled: entryRow.offered
                            checked: root.viewModel && root.viewModel.roomType === entryRow.index
                            text: root.t(entryRow.modelData.key)
                            onClicked: { root.explainedType = -1; root.viewModel.setRoomType(entryRow.index) }
                        }
                        // A type the wallet cannot back stays unselectable; a
                        // tap on it says why instead of doing nothing.
                        MouseArea {
                            anchors.fill: parent
                            visible: !entryRow.offered
                            onClicked: root.explainedType = entryRow.index
                        }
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
                        visible: root.viewModel && root.viewModel.nftOffered
                        text: root.t("create_group_settings_nft_description")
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

                // Why a gate type cannot be used: asked for by a tap on its
                // dimmed row, or left chosen while the wallet emptied.
                Text {
                    objectName: "noNftDescription"
                    width: parent.width
                    wrapMode: Text.WordWrap
                    color: root.secondaryTextColor
                    visible: root.viewModel !== null && !root.viewModel.nftOffered
                             && (root.viewModel.roomType === 1 || root.explainedType === 1)
                    text: root.t("create_group_settings_no_nft_description")
                }
                Text {
                    objectName: "noTokenDescription"
                    width: parent.width
                    wrapMode: Text.WordWrap
                    color: root.secondaryTextColor
                    visible: root.viewModel !== null && !root.viewModel.tokenOffered
                             && (root.viewModel.roomType === 2 || root.explainedType === 2)
                    text: root.t("create_group_settings_no_token_description")
                }

                Column {
                    id: chooser
                    objectName: "tokenChooser"
                    property QtObject model: root.viewModel ? root.viewModel.tokenChooser : null
                    width: parent.width
                    spacing: 8
                    visible: model !== null && root.viewModel.tokenOffered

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
                                    Wallet.WalletCoinIcon {
                                        objectName: "tokenIcon_" + modelData.tokenId
                                        url: modelData.iconUrl
                                        symbol: modelData.symbol
                                        size: 32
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
                    Ui.PrimaryTextField {
                        id: amountField
                        objectName: "tokenAmountField"
                        width: parent.width
                        titleText: root.t("create_group_settings_token_amount_title")
                        maxLines: 1
                        isEnable: chooser.model !== null && chooser.model.hasToken
                        enabled: isEnable
                        keyboardType: Qt.ImhFormattedNumbersOnly
                        // At most 24 characters, then digits with one "," or
                        // "." and at most 18 digits after it.
                        inputFormatters: [value => value.slice(0, 24),
                                          value => value.match(/^(\d*[,.]?\d{0,18})/)[1]]
                        errorText: chooser.model && chooser.model.amountError.length > 0 ? chooser.model.amountError : undefined
                        text: chooser.model ? chooser.model.amountText : ""
                        onChanged: value => chooser.model.setAmountText(value)
                        // The chosen token's symbol at the field's end.
                        suffixIcon: Component {
                            Text {
                                objectName: "tokenAmountSymbol"
                                rightPadding: 12
                                verticalAlignment: Text.AlignVCenter
                                textFormat: Text.PlainText
                                text: chooser.model ? chooser.model.symbol : ""
                                font: Theme.texts.bodyLarge.font
                                color: root.secondaryTextColor
                            }
                        }
                    }
                    Text {
                        objectName: "tokenAmountDescription"
                        width: parent.width
                        wrapMode: Text.WordWrap
                        text: root.t("create_group_settings_token_amount_description")
                        color: chooser.model && chooser.model.hasToken ? root.secondaryTextColor : root.dimmedTextColor
                    }
                    Ui.PrimaryTextField {
                        id: linkField
                        objectName: "tokenLinkField"
                        width: parent.width
                        titleText: root.t("create_group_settings_token_link_title")
                        hintText: "https://app.uniswap.org/swap"
                        maxLines: 1
                        isEnable: chooser.model !== null && chooser.model.hasToken
                        enabled: isEnable
                        keyboardType: Qt.ImhUrlCharactersOnly
                        inputFormatters: [value => value.slice(0, 1024)]
                        text: chooser.model ? chooser.model.linkText : ""
                        onChanged: value => chooser.model.setLinkText(value)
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

    Ui.ButtonPrimaryOnColor {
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
