import QtQuick
import Quelt.Texts
import Quelt.Ui.Popups
import Quelt.Features.Profile

// The account's identifiers, each a copyable row in a group of its own:
// server, user name, id, e-mail and phone when linked, and the blockchain
// domains when the wallet flag holds. Domains other than ".ever" link to
// their profile page when the link is safe; the copy icon then copies it.
Column {
    id: root
    objectName: "profileBodyInfo"

    property ProfileViewModel vm: null
    property Item host: null

    spacing: 16

    PropertiesContainer {
        width: parent.width
        PropertyItem {
            objectName: "profileServerRow"
            label: Texts.server
            value: root.vm ? root.vm.server : ""
            copiedMessage: Texts.room_user_server_copied
        }
    }
    PropertiesContainer {
        width: parent.width
        PropertyItem {
            objectName: "profileUserNameRow"
            label: Texts.username
            value: root.vm ? root.vm.userName : ""
            copiedMessage: Texts.room_user_username_copied
        }
    }
    PropertiesContainer {
        width: parent.width
        PropertyItem {
            objectName: "profileIdRow"
            label: Texts.profile_field_id
            value: root.vm ? root.vm.userId : ""
            copiedMessage: Texts.profile_field_id_copied
        }
    }
    PropertiesContainer {
        width: parent.width
        visible: root.vm !== null && root.vm.email.length > 0
        PropertyItem {
            objectName: "profileEmailRow"
            label: Texts.email
            value: root.vm ? root.vm.email : ""
            copiedMessage: Texts.profile_field_email_copied
        }
    }
    PropertiesContainer {
        width: parent.width
        visible: root.vm !== null && root.vm.msisdn.length > 0
        PropertyItem {
            objectName: "profileMsisdnRow"
            label: "MSISDN"
            value: root.vm ? root.vm.msisdn : ""
            copiedMessage: Texts.profile_field_msisdn_copied
        }
    }
    Repeater {
        model: root.vm ? root.vm.domains : []
        PropertiesContainer {
            required property var modelData
            required property int index
            width: root.width
            PropertyItem {
                objectName: "profileDomainRow_" + index
                label: modelData.ever ? Texts.room_user_domain_title : Texts.room_user_unstoppable_domain_title
                value: modelData.name
                link: modelData.link
                linkAction: url => { if (root.host) root.host.openBrowser(url) }
                copiedMessage: Texts.room_user_domain_copied
            }
        }
    }
}
