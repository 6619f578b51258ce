#include "CreatingGroupDetailsWidgetModel.h"

#include "PhotoValue.h"

namespace quelt::room {

CreatingGroupDetailsWidgetModel::CreatingGroupDetailsWidgetModel(QList<GroupInvitee> users, QObject *parent)
    : QObject(parent)
{
    m_group.selectUsers = std::move(users);
}

void CreatingGroupDetailsWidgetModel::setName(const QString &name)
{
    if (m_group.name == name)
        return;
    m_group.name = name;
    emit nameChanged();
}

void CreatingGroupDetailsWidgetModel::setPhoto(std::optional<Photo> photo)
{
    if (!photo)
        return;
    m_group.photo = std::move(photo);
    emit photoChanged();
}

QUrl CreatingGroupDetailsWidgetModel::photoUrl() const
{
    return m_group.photo ? PhotoValue(*m_group.photo).dataUrl() : QUrl();
}

void CreatingGroupDetailsWidgetModel::photoCropped(const QVariant &photo)
{
    setPhoto(PhotoValue::unwrap(photo));
}

CreateGroupModel CreatingGroupDetailsWidgetModel::settingsGroup() const
{
    CreateGroupModel group;
    group.name = m_group.name.value_or(QString());
    group.photo = m_group.photo;
    group.selectUsers = m_group.selectUsers;
    return group;
}

} // namespace quelt::room
