#pragma once

#include "RoomGroupMembersProvider.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace quelt::room {

// The members screen's state over its provider: the tab, the search, the
// selection (in selection order) with what it allows, and the confirmation
// dialog of the action bar. A confirmed action runs on the provider with the
// members selected when the dialog closes, then empties the selection.
class RoomGroupMembersViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with its screen")
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY changed)
    // Each: {role, title, count}, in tab order.
    Q_PROPERTY(QVariantList tabs READ tabs NOTIFY changed)
    // The current tab's rows: {userId, name, avatarUrl, role, canSelect, selected}.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    // The selected members in selection order: {userId, name, avatarUrl}.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)
    Q_PROPERTY(bool canKick READ canKick NOTIFY changed)
    Q_PROPERTY(bool canBan READ canBan NOTIFY changed)
    Q_PROPERTY(bool canUnban READ canUnban NOTIFY changed)
    Q_PROPERTY(bool canChangeRole READ canChangeRole NOTIFY changed)
    Q_PROPERTY(bool bottomBarVisible READ bottomBarVisible NOTIFY changed)
    // The open confirmation: {kind, header, title, description, options:
    // [{label, value, destructive}]}, or empty.
    Q_PROPERTY(QVariantMap dialog READ dialog NOTIFY dialogChanged)
public:
    // A text by key; `arg` is the name or the count of the text's one
    // argument, invalid for a text without one.
    using TextFormat = std::function<QString(const QString &key, const QVariant &arg)>;

    RoomGroupMembersViewModel(std::unique_ptr<RoomGroupMembersProvider> provider, TextFormat texts,
                              QObject *parent = nullptr);
    ~RoomGroupMembersViewModel() override;

    RoomGroupMembersProvider &provider() { return *m_provider; }
    bool busy() const { return m_provider->isLoading() || m_provider->isProcessing(); }
    bool loading() const { return m_provider->isLoading(); }
    int tab() const { return m_tab; }
    void setTab(int tab);
    QVariantList tabs() const;
    QVariantList rows() const;
    QVariantList chips() const;
    int selectedCount() const { return int(m_selected.size()); }
    const SelectionFlags &flags() const { return m_flags; }
    bool canKick() const { return m_flags.canKick; }
    bool canBan() const { return m_flags.canBan; }
    bool canUnban() const { return m_flags.canUnban; }
    bool canChangeRole() const { return m_flags.canSetAdmin || m_flags.canSetModerator || m_flags.canSetUser; }
    bool bottomBarVisible() const { return !m_selected.isEmpty() && m_flags.bottomBarVisible(); }
    QVariantMap dialog() const { return m_dialog; }
    QStringList selectedIds() const;

    Q_INVOKABLE QString text(const QString &key) const { return m_texts ? m_texts(key, {}) : key; }
    Q_INVOKABLE void search(const QString &text);
    Q_INVOKABLE void clearSearch();
    Q_INVOKABLE void toggleSelect(const QString &userId);
    Q_INVOKABLE void clearSelection();
    // "ban", "kick", "unban" or "role": opens its confirmation.
    Q_INVOKABLE void requestAction(const QString &kind);
    // The dialog's answer: true for a confirmation, the role (0 to 2) for
    // the role dialog; an invalid value closes it without doing anything.
    Q_INVOKABLE void answerDialog(const QVariant &value);
    Q_INVOKABLE void openUser(const QString &userId);

signals:
    void changed();
    void dialogChanged();
    // A member's row was tapped: show their user page.
    void userRequested(const QString &userId);

private:
    const QList<GroupMember> &tabList() const;
    void checkSelection();
    QString memberName(const QString &userId) const;
    QCoro::Task<> runAction(QString kind, QVariant value, QStringList ids);

    std::unique_ptr<RoomGroupMembersProvider> m_provider;
    TextFormat m_texts;
    int m_tab = 0;
    QList<GroupMember> m_selected;
    SelectionFlags m_flags;
    QVariantMap m_dialog;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt::room
