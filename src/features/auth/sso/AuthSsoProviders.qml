import QtQuick

// One button per identity provider, in the server's order.
Column {
    id: root
    objectName: "authSsoProviders"

    // {id, name, lightIcon, darkIcon, iconUrl}
    property var providers: []

    signal tap(var provider)

    spacing: 12

    Repeater {
        objectName: "authSsoProviderList"
        model: root.providers
        AuthSsoProviderButton {
            required property var modelData
            width: root.width
            provider: modelData
            onTapped: root.tap(modelData)
        }
    }
}
