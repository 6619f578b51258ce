#pragma once

#include "IPinnedRoom.h"

#include <QObject>
#include <QPointer>
#include <QHash>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quelt::chat {

class PinnedEventsReader;

// The pinned strip and the pin list of one conversation. Pages run from the
// most recently pinned message; unreadable ids come after the readable ones.
// A tap on a readable page asks the conversation to jump to that message
// and moves the strip on to the next one. Every write first reads the
// room's current list from the server, is awaited, and ends in `unpinned`
// or `unpinFailed` (the list keeps the item then).
class PinnedMessagesModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quelt::chat::PinnedRoomHandle *handle READ handle WRITE setHandle NOTIFY handleChanged)
    // The room's pinned ids, stored order.
    Q_PROPERTY(QStringList pinnedIds READ pinnedIds WRITE setPinnedIds NOTIFY pinnedIdsChanged)
    Q_PROPERTY(bool canModify READ canModify WRITE setCanModify NOTIFY canModifyChanged)
    // [{ index, number, kind, text, eventId, sender, senderName, time, unavailable,
    //    thumbnail (a file address for images once at hand) }]
    Q_PROPERTY(QVariantList pages READ pages NOTIFY pagesChanged)
    Q_PROPERTY(int count READ count NOTIFY pagesChanged)
    Q_PROPERTY(int readableCount READ readableCount NOTIFY pagesChanged)
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)
    // "none", "unpin" (one pin, the user may change pins) or "list" (two or more).
    Q_PROPERTY(QString action READ action NOTIFY pagesChanged)
    Q_PROPERTY(double indicatorBarHeight READ indicatorBarHeight NOTIFY pagesChanged)
    Q_PROPERTY(double indicatorBottom READ indicatorBottom NOTIFY currentIndexChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    explicit PinnedMessagesModel(QObject *parent = nullptr);
    ~PinnedMessagesModel() override;

    PinnedRoomHandle *handle() const { return m_handle; }
    void setHandle(PinnedRoomHandle *handle);
    // Without QML: the room and its id.
    void setRoom(std::shared_ptr<IPinnedRoom> room, const QString &roomId);
    const QStringList &pinnedIds() const { return m_pinned; }
    void setPinnedIds(const QStringList &ids);
    bool canModify() const { return m_canModify; }
    void setCanModify(bool value);
    const QVariantList &pages() const { return m_pages; }
    int count() const { return int(m_pages.size()); }
    int readableCount() const;
    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);
    QString action() const;
    double indicatorBarHeight() const;
    double indicatorBottom() const;
    bool busy() const { return m_busy; }
    PinnedEventsReader *reader() const { return m_reader.get(); }

    // A tap on a page: a readable one jumps and moves on; others do nothing.
    Q_INVOKABLE void tap(int page);
    // The room's timeline changed: the events are read again.
    Q_INVOKABLE void refresh();
    // The strip's single unpin: writes an empty list when the room still
    // has exactly one pin.
    Q_INVOKABLE void unpinSingle();
    // The list's unpin of one message (by its page's event id) and Unpin all.
    Q_INVOKABLE void unpin(const QString &eventId);
    Q_INVOKABLE void unpinAll();
    // The date row above readable page `page` in the list ("MMM d" of its
    // day), when the page above it falls on another day; else empty.
    Q_INVOKABLE QString dateAbove(int page) const;

signals:
    void handleChanged();
    void pinnedIdsChanged();
    void canModifyChanged();
    void pagesChanged();
    void currentIndexChanged();
    void busyChanged();
    void goToEvent(const QString &eventId);
    void unpinned(const QString &eventId);
    void unpinFailed();

private:
    void rebuildPages();
    void setBusy(bool busy);
    static QCoro::Task<> fetchThumbnail(QPointer<PinnedMessagesModel> self, std::shared_ptr<IPinnedRoom> room,
                                        matrix::MatrixEvent event);
    static QCoro::Task<> write(QPointer<PinnedMessagesModel> self, std::shared_ptr<IPinnedRoom> room, QString roomId,
                               std::optional<matrix::MatrixEvent> event, bool single, QString eventId);

    QPointer<PinnedRoomHandle> m_handle;
    std::shared_ptr<IPinnedRoom> m_room;
    QString m_roomId;
    std::unique_ptr<PinnedEventsReader> m_reader;
    QStringList m_pinned;
    bool m_canModify = false;
    QVariantList m_pages;
    int m_current = 0;
    bool m_busy = false;
    QSet<QString> m_thumbnailsAsked;
    QHash<QString, QString> m_thumbnails; // event id -> file address

};

} // namespace quelt::chat
