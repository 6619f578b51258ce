import QtQuick

// The bubble of the user's own message drawn as markdown.
MessageTextBubble {
    own: true
    markdown: true
}
