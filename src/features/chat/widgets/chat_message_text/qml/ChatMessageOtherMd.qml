import QtQuick

// The bubble of another member's message drawn as markdown.
MessageTextBubble {
    own: false
    markdown: true
}
