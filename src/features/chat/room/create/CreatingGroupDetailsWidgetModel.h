#pragma once

// The details step of the group wizard: the group's name and photo over the
// users picked before; Next hands the settings step a group that starts
// public, not encrypted and open to everyone.

#include "CreateGroupModel.h"

#include <QObject>
#include <QUrl>
#include <QVariant>

#include <functional>

namespace quelt::room {

class CreatingGroupDetailsWidgetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged FINAL)
    Q_PROPERTY(bool isActiveNext READ isActiveNext NOTIFY nameChanged FINAL)
    Q_PROPERTY(bool hasPhoto READ hasPhoto NOTIFY photoChanged FINAL)
    // The chosen photo as a "data:" address for the photo field; empty
    // without one.
    Q_PROPERTY(QUrl photoUrl READ photoUrl NOTIFY photoChanged FINAL)
public:
    explicit CreatingGroupDetailsWidgetModel(QList<GroupInvitee> users, QObject *parent = nullptr);

    QString name() const { return m_group.name.value_or(QString()); }
    // As typed, untrimmed: a name of spaces enables Next.
    void setName(const QString &name);
    bool isActiveNext() const { return !name().isEmpty(); }

    bool hasPhoto() const { return m_group.photo.has_value(); }
    const std::optional<Photo> &photo() const { return m_group.photo; }
    // The cropped photo; a cancelled pick or edit keeps the earlier one.
    void setPhoto(std::optional<Photo> photo);
    QUrl photoUrl() const;
    // The crop editor's result (a photo value); anything else is ignored.
    Q_INVOKABLE void photoCropped(const QVariant &photo);

    const CreateGroupModel &group() const { return m_group; }
    // What Next hands the settings step: name, photo and users only.
    CreateGroupModel settingsGroup() const;

    // The photo field was tapped: the wizard picks and crops a photo.
    Q_INVOKABLE void showPickPhotoDialog() { emit pickPhotoRequested(); }
    // Next: the wizard opens the settings step with settingsGroup().
    Q_INVOKABLE void next()
    {
        if (isActiveNext())
            emit nextRequested();
    }

    void setTexts(std::function<QString(const QString &)> texts) { m_texts = std::move(texts); }
    Q_INVOKABLE QString text(const QString &key) const { return m_texts ? m_texts(key) : key; }

signals:
    void nameChanged();
    void photoChanged();
    void pickPhotoRequested();
    void nextRequested();

private:
    CreateGroupModel m_group;
    std::function<QString(const QString &)> m_texts;
};

} // namespace quelt::room
