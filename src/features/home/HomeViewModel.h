#pragma once

#include <Debounce.h>

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quelt {

class Clock;
class IAppSettingsRepository;
class InfoProvider;

// The state of the signed-in home: the chats column's width (dragged within
// its limits and saved once the drag settles), whether the chats navigator
// shows only its first route, and which room the open conversation belongs
// to (the chat list follows it through roomSelected).
//
// Made in QML, it takes its services from the nearest Resolver when the view
// is complete; tests may hand them to the constructor instead.
class HomeViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(double columnWidth READ columnWidth NOTIFY columnWidthChanged)
    Q_PROPERTY(double minColumnWidth READ minColumnWidth CONSTANT)
    Q_PROPERTY(double maxColumnWidth READ maxColumnWidth CONSTANT)
    Q_PROPERTY(bool firstRoute READ firstRoute NOTIFY firstRouteChanged)
    Q_PROPERTY(QString selectedRoomId READ selectedRoomId NOTIFY roomSelected)
    // The application's version; empty until the package information is read.
    Q_PROPERTY(QString version READ version NOTIFY versionChanged)
public:
    static constexpr double defaultColumnWidth = 320;
    static constexpr double minWidth = 240;
    static constexpr double maxWidth = 320;
    static constexpr std::chrono::milliseconds saveDelay{100};
    // At this window width and below the column and the conversation stack.
    static constexpr double narrowLayoutWidth = 640;

    explicit HomeViewModel(QObject *parent = nullptr);
    // Every collaborator but the clock may be missing: without settings the
    // width starts at the default and is not saved.
    HomeViewModel(IAppSettingsRepository *settings, Clock &clock, InfoProvider *info = nullptr,
                  QObject *parent = nullptr);
    ~HomeViewModel() override;

    double columnWidth() const { return m_columnWidth; }
    double minColumnWidth() const { return minWidth; }
    double maxColumnWidth() const { return maxWidth; }
    bool firstRoute() const { return m_firstRoute; }
    QString selectedRoomId() const { return m_selectedRoomId; }
    QString version() const;

    // The layout a window width calls for; anything not above the narrow
    // width (NaN included) stacks.
    Q_INVOKABLE static bool isWide(double windowWidth) { return windowWidth > narrowLayoutWidth; }

    // One horizontal move of the divider. The move is taken only when the
    // new width lies strictly inside the limits; a move that would reach or
    // pass one is dropped whole. Returns whether it was taken.
    Q_INVOKABLE bool drag(double delta);

    // What the chats navigator shows now (ChatsNavigatorRouteObserver):
    // whether its top route is its first one, and the room of that route
    // (empty for routes without a room).
    Q_INVOKABLE void reportRoute(bool isFirstRoute, const QString &roomId);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void columnWidthChanged();
    void firstRouteChanged();
    void versionChanged();
    // Emitted at every report, also when the room did not change: the chat
    // list's selection is set each time (empty clears it).
    void roomSelected(const QString &roomId);

private:
    void attach(IAppSettingsRepository *settings, Clock &clock, InfoProvider *info);

    QPointer<IAppSettingsRepository> m_settings;
    QPointer<InfoProvider> m_info;
    std::unique_ptr<Debounce> m_debounce;
    // Keeps services found through the Resolver alive with this object.
    std::shared_ptr<QObject> m_heldSettings;
    std::shared_ptr<QObject> m_heldInfo;
    std::shared_ptr<Clock> m_heldClock;
    double m_columnWidth = defaultColumnWidth;
    bool m_firstRoute = true;
    QString m_selectedRoomId;
};

} // namespace quelt
