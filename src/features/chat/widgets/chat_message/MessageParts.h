#pragma once

#include <QByteArray>
#include <QUrl>
#include <QVariantMap>

class QQmlComponent;
class QQmlEngine;
class QQuickItem;

namespace quelt {

// The parts that the message views' C++ items make only when they have
// something to show (a highlight box, an error mark, a picture): one
// component per engine for each part, made at its first use.

// The component of a part written as QML text (`qml` names it too).
QQmlComponent *messagePartComponent(QQmlEngine *engine, const QByteArray &qml);
// The component of a part from its file.
QQmlComponent *messagePartComponent(QQmlEngine *engine, const QUrl &file);

// Makes a part in the context of `owner`, which owns it, as a child of
// `parentItem`; `initial` is set before its bindings are first evaluated.
// Null when the owner is not (yet) in an engine or the part fails.
QQuickItem *makeMessagePart(QQmlComponent *component, QQuickItem *owner, QQuickItem *parentItem,
                            const QVariantMap &initial = {});

// A part shown no more: hidden, taken out of the scene and gone with the
// next turn of the event loop, as a loader lets its item go.
void letGoOfPart(QQuickItem *item);

// The passes of an item placing its parts: a part that resizes while it is
// placed (text wrapping at its new width) asks for another pass, up to
// four; asked from inside a pass, a pass only marks that one more is due.
class SettlingLayout {
public:
    template <typename LayOut>
    void run(LayOut &&layOut)
    {
        if (m_laying) {
            m_again = true;
            return;
        }
        m_laying = true;
        for (int round = 0; round < kRounds; ++round) {
            m_again = false;
            layOut();
            if (!m_again)
                break;
        }
        m_laying = false;
    }

private:
    static constexpr int kRounds = 4;
    bool m_laying = false;
    bool m_again = false;
};

} // namespace quelt
