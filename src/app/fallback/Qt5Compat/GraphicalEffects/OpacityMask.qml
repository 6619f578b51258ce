import QtQuick

// Stands in for the mask when the graphical-effects module is missing: the
// source is drawn unmasked (as an item's layer effect it shows the item as
// it is).
ShaderEffect {
    property variant source
    property variant maskSource
    property bool invert: false
    property bool cached: false
}
