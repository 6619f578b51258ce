#pragma once

// The token chooser of the settings step: the searchable list of offered
// tokens, the minimum amount with its message and the optional link. Every
// choice goes to the settings step, which decides whether Create is enabled.

#include "TokenChooser.h"

#include <QObject>
#include <QVariantList>

#include <functional>

namespace quelt::room {

class CreatingGroupSettingsWidgetModel;

class RoomTokenSelectorModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList shownTokens READ shownTokens NOTIFY shownChanged FINAL)
    Q_PROPERTY(bool collapsed READ collapsed NOTIFY collapsedChanged FINAL)
    Q_PROPERTY(bool hasToken READ hasToken NOTIFY chosenChanged FINAL)
    Q_PROPERTY(QString header READ header NOTIFY chosenChanged FINAL)
    Q_PROPERTY(QString symbol READ symbol NOTIFY chosenChanged FINAL)
    Q_PROPERTY(QString amountText READ amountText NOTIFY amountChanged FINAL)
    Q_PROPERTY(QString amountError READ amountError NOTIFY amountChanged FINAL)
    Q_PROPERTY(QString linkText READ linkText NOTIFY linkChanged FINAL)
public:
    using Texts = std::function<QString(const QString &)>;
    RoomTokenSelectorModel(CreatingGroupSettingsWidgetModel &step, Texts texts, QObject *parent = nullptr);

    QVariantList shownTokens() const;
    bool collapsed() const { return m_collapsed; }
    bool hasToken() const { return m_chosen.has_value(); }
    QString header() const;
    QString symbol() const { return m_chosen ? m_chosen->symbol : QString(); }
    QString amountText() const { return m_amountText; }
    QString amountError() const { return m_amountError; }
    QString linkText() const { return m_linkText; }

    Q_INVOKABLE void toggle();
    Q_INVOKABLE void search(const QString &query);
    // A tap on the row of that token identity.
    Q_INVOKABLE void choose(const QString &tokenId);
    Q_INVOKABLE void setAmountText(const QString &text);
    Q_INVOKABLE void setLinkText(const QString &text);
    // The offered tokens changed.
    void refresh();

signals:
    void shownChanged();
    void collapsedChanged();
    void chosenChanged();
    void amountChanged();
    void linkChanged();

private:
    CreatingGroupSettingsWidgetModel &m_step;
    Texts m_texts;
    QString m_query;
    bool m_collapsed = true;
    std::optional<GateToken> m_chosen;
    QString m_amountText;
    QString m_amountError;
    QString m_linkText;
};

} // namespace quelt::room
