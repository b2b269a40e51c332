#pragma once
// The device interface's HTTP listener (hbserver serve --device-port): Qt
// HTTP Server parses the requests; this keeps what the main port keeps as
// well: connections in all and per address (at the cap in all, the address
// holding the most gives up its idlest), a time for each request, the
// sign-in time for a connection on which no unit's call was answered yet and
// the idle time after, a bound on what a request may hold, the database work
// on the workers, and one request of a connection at a time so that its
// answers go out in order. What a request means is handlers/deviceapi's.
#include "conn/session.h"

#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <memory>

class QTcpSocket;

namespace hbs::server::store {
class Store;
}
namespace hbs::server::domain {
class LoginGuard;
}

namespace hbs::server::handlers::device {
struct Answer;
}

namespace hbs::server::conn {

class CallWriter;
class DbWorkers;
class TlsCredentials;

class DeviceListener : public QObject {
    Q_OBJECT
public:
    // `workers` may be null: the work is then done on this thread with `db`.
    DeviceListener(store::Store& db, DbWorkers* workers, const domain::LoginGuard& guard, const SessionLimits& limits,
                   QObject* parent = nullptr);
    ~DeviceListener() override;

    // With credentials, every connection is HTTPS (read from `tls` as each
    // is accepted: a certificate read again applies to the next ones).
    void setTls(const TlsCredentials* tls) { tls_ = tls; }
    bool listen(const QHostAddress& address, quint16 port);
    QString errorString() const;
    QHostAddress address() const;
    quint16 port() const;
    void close();

private:
    class Tcp;
    class Http;
    struct Connection;

    void accepted(QTcpSocket* socket);
    // Answers with `status` and closes; the rest of what comes is dropped.
    void refuse(Connection* c, int status, const QString& why);
    // Starts on the connection's next request, unless one is being answered.
    void next(Connection* c);
    void finish(Connection* c, const handlers::device::Answer& a, bool close);
    // Waits for the connection's next request: a unit's connection as long
    // as the main port's idle time, another until the sign-in time is up.
    void waitIdle(Connection* c);
    // At the cap in all: closes the idlest connection of the address holding
    // the most, when it holds more than one over `mine`; false when none.
    bool makeRoom(int mine, const QString& forAddress);

    store::Store& db_;
    DbWorkers* workers_;
    const TlsCredentials* tls_ = nullptr;
    // With the workers: the calls they decide are logged there. Shared with
    // the jobs still waiting for a worker.
    std::shared_ptr<CallWriter> writer_;
    const domain::LoginGuard& guard_;
    SessionLimits limits_;
    Tcp* tcp_ = nullptr;  // owned by http_
    std::unique_ptr<Http> http_;
    QHash<QTcpSocket*, Connection*> connections_;
    QHash<QString, int> perAddress_;
    int open_ = 0;
};

}  // namespace hbs::server::conn
