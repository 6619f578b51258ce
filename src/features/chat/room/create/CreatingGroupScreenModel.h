#pragma once

// Made by the group wizard in QML: builds each step's view model from the
// services of the signed-in scope above the wizard. Navigation leaves as
// signals for the wizard's navigators; failures are shown through the
// scope's message context.

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quelt {
class IMediaManager;
class Resolver;
} // namespace quelt

namespace quelt::room {

class CreatingGroupDetailsWidgetModel;

class CreatingGroupScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool opened READ opened NOTIFY openedChanged FINAL)
public:
    explicit CreatingGroupScreenModel(QObject *parent = nullptr);
    ~CreatingGroupScreenModel() override;

    // False when no signed-in scope with a client is above the wizard.
    Q_INVOKABLE bool open();
    bool opened() const { return m_opened; }

    // The member picker in creation mode, owned by `page`; its Next hands
    // the chosen users to nextRequested.
    Q_INVOKABLE QObject *createPickerViewModel(QObject *page);
    // The details step over the users the picker handed on (its rows, as
    // the picker's nextRequested gives them), owned by `page`.
    Q_INVOKABLE QObject *createDetailsViewModel(QObject *page, const QVariant &users);
    // The settings step over the group the details step built, owned by
    // `page`.
    Q_INVOKABLE QObject *createSettingsViewModel(QObject *page, QObject *details);

signals:
    void openedChanged();
    // The picker's Next, with the chosen users.
    void detailsRequested(const QVariant &users);
    // The details step's Next.
    void settingsRequested(QObject *details);
    // A photo came from the gallery for the details step: the wizard crops
    // it and hands the result to the step's photoCropped.
    void cropRequested(QObject *details, const QVariant &photo);
    // The group exists and is joined: close the wizard and open its chat.
    void groupCreated(const QString &roomId);

private:
    Resolver *resolver() const;

    bool m_opened = false;
};

} // namespace quelt::room
