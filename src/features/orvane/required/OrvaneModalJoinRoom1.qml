import QtQuick

// The sheet of the room1 step.
OrvaneModalJoinRoom {
    kind: "room1"
}
