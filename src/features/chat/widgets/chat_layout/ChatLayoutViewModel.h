#pragma once

#include <Debounce.h>

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>

namespace quelt {

class Clock;
class IAppSettingsRepository;

// The state of a conversation's frame: the secondary pane's width (dragged
// within its limits and saved once the drag settles) and whether the pane
// shows anything but its placeholder.
//
// Made in QML, it takes the settings and the clock from the nearest
// Resolver when the view is complete; tests may hand them to the
// constructor instead.
class ChatLayoutViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(double paneWidth READ paneWidth NOTIFY paneWidthChanged)
    Q_PROPERTY(bool paneEmpty READ paneEmpty NOTIFY paneEmptyChanged)
    Q_PROPERTY(double minPaneWidth READ minPaneWidth CONSTANT)
    Q_PROPERTY(double maxPaneWidth READ maxPaneWidth CONSTANT)
public:
    static constexpr double defaultPaneWidth = 320;
    static constexpr double minWidth = 240;
    static constexpr double maxWidth = 720;
    static constexpr std::chrono::milliseconds saveDelay{100};
    // Above this frame width an open pane stands beside the conversation;
    // at it and below, the pane covers the conversation.
    static constexpr double breakpoint = 800;

    explicit ChatLayoutViewModel(QObject *parent = nullptr);
    // Without settings the width starts at the default and is not saved.
    ChatLayoutViewModel(IAppSettingsRepository *settings, Clock &clock, QObject *parent = nullptr);
    ~ChatLayoutViewModel() override;

    double paneWidth() const { return m_paneWidth; }
    bool paneEmpty() const { return m_paneEmpty; }
    double minPaneWidth() const { return minWidth; }
    double maxPaneWidth() const { return maxWidth; }

    // Anything not above the breakpoint (NaN included) is narrow.
    Q_INVOKABLE static bool isWide(double frameWidth) { return frameWidth > breakpoint; }

    // One horizontal move of the divider, positive to the right: moving it
    // left widens the pane. The move is taken only when the new width lies
    // strictly inside the limits; one that would reach or pass a limit is
    // dropped whole. Returns whether it was taken.
    Q_INVOKABLE bool drag(double dx);

    // What the pane's navigator shows now (ChatLayoutNavigatorRouteObserver).
    Q_INVOKABLE void setPaneEmpty(bool empty);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void paneWidthChanged();
    void paneEmptyChanged();

private:
    void attach(IAppSettingsRepository *settings, Clock &clock);

    QPointer<IAppSettingsRepository> m_settings;
    std::unique_ptr<Debounce> m_debounce;
    std::shared_ptr<QObject> m_heldSettings;
    std::shared_ptr<Clock> m_heldClock;
    double m_paneWidth = defaultPaneWidth;
    bool m_paneEmpty = true;
};

} // namespace quelt
