#pragma once
// A real hbserver per test suite, two accounts on it, and helpers to talk to
// it either through the client object or byte by byte.
#include "client/client.h"
#include "fixture_client.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QTcpSocket>
#include <memory>

class ServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    static TestServer& server() { return *server_; }
    // A connected client (hello done).
    static std::unique_ptr<hbs::client::snClientT> connectClient();
    // A connected, signed-in client; fails the test when the login is refused.
    static std::unique_ptr<hbs::client::snClientT> signIn(const QString& login, const QString& password,
                                                         int32_t* ownerId = nullptr);
    // The login reply as it came back.
    static hbs::proto::LoginRec login(hbs::client::snClientT& c, const QString& login, const QString& password);

    static constexpr const char* AlicePw = "alice secret";
    static constexpr const char* BobPw = "Bob-2";

private:
    static TestServer* server_;
};

// A plain TCP peer that sends exactly the bytes a case needs.
class RawPeer {
public:
    // From `from`, a loopback address (127.x.y.z) standing for a client machine.
    bool connectTo(int port, const QString& from = QString());
    void send(const QByteArray& bytes);
    // One reply packet; false when none arrived (closed, or nothing within the safety limit).
    bool readPacket(int32_t* event, QByteArray* payload);
    // True once the server has closed the connection.
    bool waitClosed();
    QTcpSocket& socket() { return sock_; }

private:
    QTcpSocket sock_;
};

// An hbserver of a test's own, for command-line settings the shared one
// lacks: on a database of its own, or on `db` beside the server using it.
class OwnServer {
public:
    OwnServer();
    explicit OwnServer(const QString& db) : db_(db), ownDb_(false) {}
    ~OwnServer();
    bool start(const QStringList& extraArgs);
    int port() const { return proc_.port(); }
    int devicePort() const { return proc_.devicePort(); }
    qint64 pid() const { return proc_.pid(); }
    // Resident memory of the server process in KiB (0 when unknown).
    qint64 residentKiB() const { return qMax(0L, proc_.statusKb("VmRSS")); }
    QString dbPath() const { return db_; }
    QString dir() const { return dir_.path(); }
    // What the server has logged so far.
    QString log() const { return proc_.log(); }
    // Runs `hbserver <args...> --db <dbPath>` to completion, as TestServer::run does.
    int run(const QStringList& args, QString* output = nullptr) const {
        return runHbserver(args + QStringList{"--db", dbPath()}, output);
    }

private:
    QTemporaryDir dir_;
    QString db_;
    bool ownDb_ = true;
    ServerProcess proc_;
};

// Holds off every write to a table of a test database, reads allowed, until
// it goes: servers then make their checks before any of them can store.
// (SQLite takes one writer at a time anyway; there it holds off all writes.)
class WriteLock {
public:
    WriteLock(const QString& db, const char* table);
    ~WriteLock();
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    // Returns once `n` writers wait for the lock (PostgreSQL shows them; on
    // SQLite, which does not, after `sqliteWaitMs`).
    void waitForWriters(int n, int sqliteWaitMs = 500);

private:
    QString db_;
    QString conn_;
};

// Sends a login on a raw connection and returns the reply's errCode (-99: no reply).
int32_t rawLogin(RawPeer& peer, const QString& id, const QString& password);

QByteArray packet(int32_t event, const QByteArray& payload, uint8_t soh = 1, int32_t length = -1000);
QByteArray helloPayload(int32_t version = 4);
