#pragma once

#include <QDateTime>
#include <QFont>
#include <QQuickPaintedItem>
#include <QQmlEngine>
#include <QTextLayout>

#include <memory>

namespace quelt {

// One part of a message's info line as the views and tests look it up by
// name (editedMark, pinnedMark, messageTime, statusMark): where the part
// lies and what it shows. The line draws the parts itself.
class MessageInfoPart : public QQuickItem {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString text READ text NOTIFY changed FINAL)
    Q_PROPERTY(int codePoint READ codePoint NOTIFY changed FINAL)
public:
    explicit MessageInfoPart(const QString &name, QQuickItem *parent);

    QString text() const { return m_text; }
    int codePoint() const { return m_codePoint; }
    void show(const QString &text, int codePoint);

signals:
    void changed();

private:
    QString m_text;
    int m_codePoint = 0;
};

// The marks after a message, drawn by one item: the edited mark, the
// pinned mark, the time and, for own messages, the delivery mark, 2 px
// apart, in one colour. Laid out as a row of text items would be: the
// edited mark and the time at the top, the pinned mark centred, the
// delivery mark 2 px above the bottom; absent marks take no room. A row of
// text items cost every message about ten objects and two text layouts.
class MessageInfoMarks : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isEdited READ isEdited WRITE setIsEdited NOTIFY marksChanged FINAL)
    Q_PROPERTY(bool isPinned READ isPinned WRITE setIsPinned NOTIFY marksChanged FINAL)
    Q_PROPERTY(QDateTime time READ time WRITE setTime NOTIFY marksChanged FINAL)
    // 0 being sent, 1 sent, 2 failed.
    Q_PROPERTY(int status READ status WRITE setStatus NOTIFY marksChanged FINAL)
    Q_PROPERTY(bool showStatus READ showStatus WRITE setShowStatus NOTIFY marksChanged FINAL)
    Q_PROPERTY(bool hasBeenRead READ hasBeenRead WRITE setHasBeenRead NOTIFY marksChanged FINAL)
    Q_PROPERTY(QColor tint READ tint WRITE setTint NOTIFY tintChanged FINAL)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged FINAL)
    Q_PROPERTY(QString editedText READ editedText WRITE setEditedText NOTIFY marksChanged FINAL)
public:
    explicit MessageInfoMarks(QQuickItem *parent = nullptr);
    ~MessageInfoMarks() override;

    bool isEdited() const { return m_isEdited; }
    void setIsEdited(bool value) { setMark(m_isEdited, value); }
    bool isPinned() const { return m_isPinned; }
    void setIsPinned(bool value) { setMark(m_isPinned, value); }
    QDateTime time() const { return m_time; }
    void setTime(const QDateTime &time);
    int status() const { return m_status; }
    void setStatus(int status);
    bool showStatus() const { return m_showStatus; }
    void setShowStatus(bool value) { setMark(m_showStatus, value); }
    bool hasBeenRead() const { return m_hasBeenRead; }
    void setHasBeenRead(bool value) { setMark(m_hasBeenRead, value); }
    QColor tint() const { return m_tint; }
    void setTint(const QColor &tint);
    QFont font() const { return m_font; }
    void setFont(const QFont &font);
    QString editedText() const { return m_editedText; }
    void setEditedText(const QString &text);

    // The code point of the delivery mark for a status and read flag.
    static int statusCodePoint(int status, bool hasBeenRead);

    void paint(QPainter *painter) override;

signals:
    void marksChanged();
    void tintChanged();
    void fontChanged();

protected:
    void componentComplete() override;

private:
    struct Piece;
    void setMark(bool &field, bool value);
    void relayout();

    bool m_isEdited = false;
    bool m_isPinned = false;
    QDateTime m_time;
    int m_status = 1;
    bool m_showStatus = false;
    bool m_hasBeenRead = false;
    QColor m_tint;
    QFont m_font;
    QString m_editedText;
    bool m_complete = false;

    MessageInfoPart *m_editedPart;
    MessageInfoPart *m_pinnedPart;
    MessageInfoPart *m_timePart;
    MessageInfoPart *m_statusPart;
    // What paint() draws: each shown part's laid-out text at its place.
    std::vector<std::unique_ptr<Piece>> m_pieces;
};

} // namespace quelt
