import QtQuick

// The bubble of the user's own text message.
MessageTextBubble {
    own: true
    markdown: false
}
