#pragma once

#include "ChatMessageInfoRules.h"
#include "ChatMessagesListBinding.h"
#include "ChatUiModel.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>

#include <functional>
#include <memory>

namespace quelt {


class IInAppBrowser;
class IUrlOpener;

// The message information screen's content: the message's donations by day
// and its emoji reactions with their counts, fixed when the screen opens.
class ChatMessageInfoModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // "tokens" when there are donations, then "emoji" when there are emoji
    // reactions.
    Q_PROPERTY(QStringList tabs READ tabs NOTIFY contentChanged)
    Q_PROPERTY(int currentTab READ currentTab WRITE setCurrentTab NOTIFY currentTabChanged)
    // Whether the body shows the donations (else the emoji counts).
    Q_PROPERTY(bool showsDonations READ showsDonations NOTIFY currentTabChanged)
    // [{date (local midnight), title (today, yesterday, a weekday or a
    // date), donations: [{donor, amount, symbol, network,
    // time, transaction, shortTransaction, icon}]}]
    Q_PROPERTY(QVariantList days READ days NOTIFY contentChanged)
    // [{key, count}]
    Q_PROPERTY(QVariantList emojis READ emojis NOTIFY contentChanged)
    // The message for the strip under the title.
    Q_PROPERTY(QString senderName READ senderName NOTIFY contentChanged)
    Q_PROPERTY(QString body READ body NOTIFY contentChanged)
    Q_PROPERTY(QDateTime time READ time NOTIFY contentChanged)
public:
    using NameLookup = std::function<QString(const QString &userId)>;
    struct Services {
        std::shared_ptr<IInAppBrowser> browser; // none: nothing opens in the app
        std::shared_ptr<IUrlOpener> urlOpener;  // the system browser
        DonationExplorerHosts explorers;
        std::function<void(const QString &)> copy; // the clipboard by default
    };

    explicit ChatMessageInfoModel(QObject *parent = nullptr);
    ~ChatMessageInfoModel() override;

    // The message and its reactions as the list folded them; names come
    // from `names` (the user id without it).
    void open(const matrix::MatrixEvent &event, const QList<ChatUiModelReaction> &reactions, NameLookup names = {});
    // The item of the list as it is now (its own loaded reactions when it
    // has them). False when the item is gone.
    Q_INVOKABLE bool openItem(quelt::ChatMessagesListBinding *binding, const QString &itemId);
    // Tests give the services; otherwise they come from the signed-in scope
    // at the first tap.
    void setServices(Services services);

    QStringList tabs() const;
    int currentTab() const { return m_currentTab; }
    void setCurrentTab(int index);
    bool showsDonations() const;
    QVariantList days() const { return m_daysView; }
    QVariantList emojis() const;
    QString senderName() const { return m_senderName; }
    QString body() const { return m_event.content.value(QLatin1String("body")).toString(); }
    QDateTime time() const { return QDateTime::fromMSecsSinceEpoch(m_event.originServerTs); }

    // A tap on a donation's transaction: "inApp", "browser" or "copied".
    Q_INVOKABLE QString tapTransaction(int day, int row);

signals:
    void contentChanged();
    void currentTabChanged();
    // The transaction id went to the clipboard: the screen says so.
    void transactionCopied();

private:
    void ensureServices();

    matrix::MatrixEvent m_event;
    QString m_senderName;
    QList<DonationDay> m_days;
    QVariantList m_daysView;
    QList<EmojiCount> m_emojis;
    int m_currentTab = 0;
    std::optional<Services> m_services;
};

} // namespace quelt
