import QtQuick

// The bubble of another member's text message.
MessageTextBubble {
    own: false
    markdown: false
}
