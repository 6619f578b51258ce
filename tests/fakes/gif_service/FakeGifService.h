#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <deque>
#include <functional>

namespace quelt::test {

// The GIF search service on 127.0.0.1 for tests: GET <base>/featured and
// <base>/search answer one page. By default a page holds `pageSize` results
// (ids "<endpoint>-<pos>-<n>", https media for every requested format) and
// names the next position ("<pos + page>"); `script` answers a request
// instead, and `held` keeps answers back until `release`.
class FakeGifService : public QObject {
    Q_OBJECT
public:
    struct Request {
        QString endpoint; // "featured", "search" or another path
        QUrlQuery query;
        QString value(const QString &name) const { return query.queryItemValue(name, QUrl::FullyDecoded); }
        bool has(const QString &name) const { return query.hasQueryItem(name); }
    };
    struct Answer {
        int status = 200;
        QByteArray body;
    };

    explicit FakeGifService(QObject *parent = nullptr);
    ~FakeGifService() override;

    // The base address to put in the settings ("http://127.0.0.1:<port>/v2/").
    QString baseUrl() const;

    QList<Request> requests;
    // Answers a request; unset: the default pages.
    std::function<Answer(const Request &)> script;
    int pageSize = 50;
    // Pages after this position come back empty without a next position.
    int totalResults = 150;
    bool held = false;
    // Sends every held answer, in order.
    void release();
    int heldCount() const { return int(m_held.size()); }

    // A page in the service's format.
    static QByteArray page(const QString &prefix, int from, int count, const QStringList &formats, const QString &next);

signals:
    void requested();

private:
    void onConnection();
    void onReadable(QTcpSocket *socket);
    Answer answer(const Request &request) const;
    static void send(QTcpSocket *socket, const Answer &answer);

    QTcpServer m_server;
    std::deque<std::pair<QPointer<QTcpSocket>, Answer>> m_held;
};

} // namespace quelt::test
