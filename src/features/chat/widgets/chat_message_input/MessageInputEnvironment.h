#pragma once

#include "MessageInputModel.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class QSettings;

namespace quelt {
class IMediaPicker;
class ViewModelFactories;
}

namespace quelt::chat {

// What every composer of the signed-in account reaches: the outgoing queue,
// the drafts, the recent emojis, the room's members and the GIF source.
// Made by its factory; a composer host takes it from a ViewModelProvider.
class MessageInputEnvironment : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its view-model factory")

public:
    static inline const QString factoryName = QStringLiteral("message_input_environment");
    static void registerFactory(ViewModelFactories &factories);

    struct Parts {
        std::function<MessageInputServices(const std::optional<QString> &roomId)> services;
        // The room's joined members, as read now.
        std::function<QList<MentionMember>(const QString &roomId)> members;
        // Calls back whenever a sync names the room; the connection ends
        // with `context`.
        std::function<void(const QString &roomId, QObject *context, std::function<void()> changed)> watchRoom;
        std::function<QString(const QString &roomId, const QString &userId)> memberName;
        QString ownUserId;
        // "https://" + the app's web host + "/#/".
        QString permalinkPrefix;
        // The file dialogs of the attachments, and the preferences that keep
        // the recent files.
        std::shared_ptr<IMediaPicker> picker;
        std::shared_ptr<QSettings> preferences;
    };

    explicit MessageInputEnvironment(Parts parts, QObject *parent = nullptr);

    const Parts &parts() const { return m_parts; }

private:
    Parts m_parts;
};

} // namespace quelt::chat
