/*
 * Runs one TestServer for the whole suite, started once and given the accounts alice and bob, and
 * fails every test's SetUp when that server is not running; clients reach its port on loopback.
 * RawPeer sends and reads packets byte by byte, each with a 9-byte header of a start byte of 1, a
 * 32-bit event and a 32-bit payload length, and gives up after a 10-second limit. OwnServer runs
 * another server from a temporary directory, and WriteLock holds back writes to one table in an
 * open transaction until it is destroyed.
 */
#include "server_fixture.h"

#include <QDeadlineTimer>
#include <QSqlQuery>
#include <QThread>

using namespace hbs::client;

using namespace hbs::proto;

namespace {
// A safety limit so that a broken server fails the test instead of hanging it.
constexpr int SafetyMs = 10000;
}  // namespace

TestServer* ServerTest::server_ = nullptr;

void ServerTest::SetUpTestSuite() {
    server_ = new TestServer;
    // A failed start adds no owners; SetUp then fails each test with the server's error.
    if (!server_->start()) return;
    server_->addOwner("alice", AlicePw, "alice@example.org");
    server_->addOwner("bob", BobPw, "bob@example.org");
}

void ServerTest::TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
}

void ServerTest::SetUp() { ASSERT_TRUE(server_->running()) << server_->error().toStdString(); }

std::unique_ptr<snClientT> ServerTest::connectClient() {
    auto c = std::make_unique<snClientT>();
    c->Connect("127.0.0.1", server_->port());
    return c;
}

LoginRec ServerTest::login(snClientT& c, const QString& loginId, const QString& password) {
    return logIn(c, loginId, password);
}

std::unique_ptr<snClientT> ServerTest::signIn(const QString& loginId, const QString& password, int32_t* ownerId) {
    LoginRec r;
    auto c = signedInClient(server_->port(), loginId, password, &r);
    EXPECT_EQ(r.errCode(), 0) << "login " << loginId.toStdString();
    if (ownerId) *ownerId = r.ownerId();
    return c;
}

bool RawPeer::connectTo(int port, const QString& from) {
    // Binds to the given loopback address on any free port first, so the server sees the
    // connection come from that address.
    if (!from.isEmpty() && !sock_.bind(QHostAddress(from), 0)) return false;
    sock_.connectToHost("127.0.0.1", quint16(port));
    return sock_.waitForConnected(SafetyMs);
}

void RawPeer::send(const QByteArray& bytes) {
    sock_.write(bytes);
    // Keeps waiting until every buffered byte has gone out, or until a wait runs out of time.
    while (sock_.bytesToWrite() > 0 && sock_.waitForBytesWritten(SafetyMs)) {
    }
}

bool RawPeer::readPacket(int32_t* event, QByteArray* payload) {
    QDeadlineTimer deadline(SafetyMs);
    // Waits until n bytes are buffered, each wait bounded by what is left of the shared deadline
    // and at least 1 ms; on expiry it returns whether the bytes came after all.
    auto need = [&](qint64 n) {
        while (sock_.bytesAvailable() < n) {
            if (deadline.hasExpired() || !sock_.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                return sock_.bytesAvailable() >= n;
        }
        return true;
    };
    if (!need(9)) return false;
    const QByteArray h = sock_.read(9);
    const auto* p = reinterpret_cast<const uint8_t*>(h.constData());
    // A start byte other than 1 is taken as no packet.
    if (p[0] != 1) return false;
    *event = wire::readI32(p + 1);
    const int32_t len = wire::readI32(p + 5);
    // A negative length is refused; a length of 0 reads an empty payload.
    if (len < 0 || !need(len)) return false;
    *payload = sock_.read(len);
    return true;
}

bool RawPeer::waitClosed() {
    QDeadlineTimer deadline(SafetyMs);
    while (sock_.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        sock_.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        sock_.readAll();
    }
    return sock_.state() != QAbstractSocket::ConnectedState;
}

int32_t rawLogin(RawPeer& peer, const QString& id, const QString& password) {
    LoginRec login;
    login.setLoginId(id);
    // The password travels as its SHA-256 hex, as the client object sends it.
    login.setPassword(sha256Hex(password));
    peer.send(packet(evLogin, login.bytes()));
    int32_t event = 0;
    QByteArray payload;
    // -99 stands for no reply or a reply to another event, set apart from any errCode the server
    // answers.
    if (!peer.readPacket(&event, &payload) || event != evLogin) return -99;
    login.assign(payload);
    return login.errCode();
}

QByteArray packet(int32_t event, const QByteArray& payload, uint8_t soh, int32_t length) {
    QByteArray out(9, '\0');
    auto* p = reinterpret_cast<uint8_t*>(out.data());
    p[0] = soh;
    wire::writeI32(p + 1, event);
    // -1000 means the real payload size; any other value lets a test send a header whose length
    // does not match the payload.
    wire::writeI32(p + 5, length == -1000 ? int32_t(payload.size()) : length);
    return out + payload;
}

QByteArray helloPayload(int32_t version) {
    HelloRec h;
    h.setVersion(version);
    return h.bytes();
}

OwnServer::OwnServer() : db_(testDatabase(dir_.filePath("own.db"))) {}

OwnServer::~OwnServer() {
    proc_.stop();
    // The database is dropped only when this server made its own; one given a path leaves it to
    // the server it shares with.
    if (ownDb_) dropTestDatabase(db_);
}

bool OwnServer::start(const QStringList& extraArgs) {
    proc_.setWorkingDirectory(dir_.path());
    proc_.setLogFile(dir_.filePath("hbserver.log"));
    return proc_.start(dbPath(), extraArgs);
}

// The connection name comes from the table, so locks on different tables can be held at once.
WriteLock::WriteLock(const QString& db, const char* table) : db_(db), conn_(QStringLiteral("lock%1").arg(table)) {
    QSqlDatabase c = openTestDatabase(db, conn_);
    QSqlQuery q(c);
    EXPECT_TRUE(q.exec("BEGIN"));
    // On PostgreSQL the exclusive table lock blocks writes and lets reads through; on SQLite a
    // delete matching no rows still makes the transaction a writer.
    EXPECT_TRUE(q.exec(testOnPostgres() ? QStringLiteral("LOCK TABLE %1 IN EXCLUSIVE MODE").arg(table)
                                        : QStringLiteral("DELETE FROM %1 WHERE 0").arg(table)));
}

void WriteLock::waitForWriters(int n, int sqliteWaitMs) {
    if (!testOnPostgres()) {
        QThread::msleep(sqliteWaitMs);
        return;
    }
    // Another connection: a transaction sees the activity of its start only.
    const QString poll = conn_ + QStringLiteral("poll");
    bool came = false;
    {
        QSqlDatabase c = openTestDatabase(db_, poll);
        QSqlQuery q(c);
        // At most 400 polls 50 ms apart, about 20 seconds, before the test is failed.
        for (int i = 0; i < 400 && !came; ++i) {
            // Counts every session of this database waiting on a lock, so n writers blocked behind
            // this lock reach the count.
            came = q.exec("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database()"
                          " AND wait_event_type = 'Lock'") &&
                   q.next() && q.value(0).toInt() >= n;
            q.finish();
            if (!came) QThread::msleep(50);
        }
        c.close();
    }
    QSqlDatabase::removeDatabase(poll);
    EXPECT_TRUE(came) << "the writers did not come";
}

WriteLock::~WriteLock() {
    {
        QSqlDatabase c = QSqlDatabase::database(conn_);
        // The commit releases the lock; the handle lives in its own block because removeDatabase
        // needs no handle to the connection left.
        QSqlQuery(c).exec("COMMIT");
        c.close();
    }
    QSqlDatabase::removeDatabase(conn_);
}
