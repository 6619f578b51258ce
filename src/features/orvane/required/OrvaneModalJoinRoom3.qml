import QtQuick

// The sheet of the room3 step.
OrvaneModalJoinRoom {
    kind: "room3"
}
