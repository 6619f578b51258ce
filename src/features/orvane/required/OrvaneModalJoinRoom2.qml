import QtQuick

// The sheet of the room2 step.
OrvaneModalJoinRoom {
    kind: "room2"
}
