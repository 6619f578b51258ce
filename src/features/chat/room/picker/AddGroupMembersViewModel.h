#pragma once

#include "AddGroupMembersBloc.h"
#include "Debounce.h"
#include "TextLookup.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quelt::room {

// The member picker screen's state over its business-logic component: the
// shown rows (each tagged with the search that produced it), the ticked
// users in ticking order, the 300 ms search debounce and the invite link.
class AddGroupMembersViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with its component")
    // Each row: {userId, name, initial, selected, generation}.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(QVariantList chips READ chips NOTIFY selectionChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool creating READ creating CONSTANT)
    Q_PROPERTY(bool showInviteLink READ showInviteLink CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
public:
    static constexpr std::chrono::milliseconds kSearchDelay{300};

    // `joinRule` of the room ("" in the creation mode).
    AddGroupMembersViewModel(AddGroupMembersBloc &bloc, bool creating, QString joinRule, TextLookup texts,
                             Clock &clock = Clock::system(), QObject *parent = nullptr);

    QVariantList rows() const;
    QVariantList chips() const;
    bool loading() const;
    bool creating() const { return m_creating; }
    bool showInviteLink() const;
    QString title() const;
    Q_INVOKABLE QString text(const QString &key) const { return m_texts(key); }

    Q_INVOKABLE void start();
    Q_INVOKABLE void search(const QString &text);
    // Ignored for a row of an earlier search.
    Q_INVOKABLE void selectMember(const QString &userId, int generation);
    Q_INVOKABLE void inviteUsers();
    Q_INVOKABLE void openShareLinkDialog();

    QList<MemberCandidate> selectedUsers() const { return m_selected; }

signals:
    void rowsChanged();
    void selectionChanged();
    void stateChanged();
    // The creation mode's next step, with the ticked users.
    void nextRequested(const QList<quelt::room::MemberCandidate> &users);
    // The invitations went out: the picker closes.
    void backRequested();
    // A message for the user (a failure, or "Link copied").
    void notice(const QString &message);

private:
    void onBlocState();

    AddGroupMembersBloc &m_bloc;
    bool m_creating;
    QString m_joinRule;
    TextLookup m_texts;
    Debounce m_debounce;
    QList<MemberCandidate> m_rows;
    int m_generation = 0;
    QList<MemberCandidate> m_selected;
};

} // namespace quelt::room
