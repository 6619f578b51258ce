#pragma once

#include "ChatUiModel.h"
#include "IRoomEventSource.h"

#include <QObject>
#include <QPointer>

namespace quelt {

// A message item's own reactions and thread replies: first the ones the
// list gives, then what the homeserver adds (through the list's relation
// cache, so an item created again asks nothing), kept in step when the list
// rebuilds the item. A reaction whose redaction arrives leaves the item,
// wherever it came from.
class ChatMessageItemRelations : public QObject {
    Q_OBJECT
    Q_PROPERTY(int reactionCount READ reactionCount NOTIFY changed)
    Q_PROPERTY(int threadCount READ threadCount NOTIFY changed)
public:
    struct Inputs {
        matrix::MatrixEvent displayEvent;
        matrix::MatrixEvent firstSentEvent;
        QList<ChatUiModelReaction> reactions;
        QList<matrix::MatrixEvent> threadEvents; // newest first
        bool isThreadRoot = false;
        bool hideThread = false;
        // The list holds every event from this message to the room's live
        // end: its reactions and thread replies, all newer than it, are
        // among the given ones, so the homeserver is asked only about a
        // thread its bundled summary names.
        bool heldToLiveEnd = false;
    };

    ChatMessageItemRelations(Inputs inputs, IRoomEventSource &source, IEventDecryption *decryption,
                             QObject *parent = nullptr);

    // The homeserver loads of a newly created item; a thread root loads
    // nothing, and hidden threads skip the thread load. An item held to the
    // live end loads only the thread the server's summary names.
    QCoro::Task<> sync();
    // The list rebuilt the item with new inputs.
    void update(Inputs next);
    // A redaction of `eventId` arrived.
    void onRedacted(const QString &eventId);

    const QList<ChatUiModelReaction> &reactions() const { return m_reactions; }
    const QList<matrix::MatrixEvent> &threadEvents() const { return m_threadEvents; }
    const std::optional<QString> &threadNextBatch() const { return m_nextBatch; }
    int reactionCount() const { return int(m_reactions.size()); }
    int threadCount() const { return int(m_threadEvents.size()); }

signals:
    void changed();

private:
    Inputs m_inputs;
    IRoomEventSource &m_source;
    IEventDecryption *m_decryption;
    QList<ChatUiModelReaction> m_reactions;
    QList<matrix::MatrixEvent> m_threadEvents;
    std::optional<QString> m_nextBatch;
};

} // namespace quelt
