import QtQuick
import Quelt.Ui as Kit

// The account-details step: its back action skips it.
Item {
    id: root
    objectName: "signupPasswordAccountDetails"

    property QtObject viewModel: null

    Kit.CustomWillPopScope {
        anchors.fill: parent
        willPopHandler: () => {
            root.viewModel.skipAccountDetails()
            return false
        }
    }

    SignupAccountDetailsScreen {
        anchors.fill: parent
        viewModel: root.viewModel
    }
}
