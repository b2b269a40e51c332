// Floods against a real hbserver from several client machines (loopback
// addresses 127.0.x.y), each case bounded in time. The cases assert the
// order of events and generous bounds; each prints its measured figures as
// a "[flood]" line (bench/README.md keeps them, with the command).
#include "server_fixture.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace hbs::proto;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int Slack = 4;  // everything the server does costs several times as much
#else
constexpr int Slack = 1;
#endif

// Connections driven by poll() in this one thread, each from the loopback
// address it is opened from. A reply calls the connection's handler.
class Crowd {
public:
    using OnReply = std::function<void(int index, int32_t event, const QByteArray& payload)>;

    explicit Crowd(int port) : port_(port) {}
    ~Crowd() {
        for (const pollfd& p : fds_)
            if (p.fd >= 0) ::close(p.fd);
    }

    // A new connection from `from`; its index, or -1 when the connection failed.
    int open(const QByteArray& from, OnReply onReply = {}) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.constData(), &local.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(uint16_t(port_));
        ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
            if (fd >= 0) ::close(fd);
            return -1;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        fds_.push_back({fd, POLLIN, 0});
        handlers_.push_back(std::move(onReply));
        return int(fds_.size()) - 1;
    }
    bool send(int i, const QByteArray& bytes) {
        return fds_[size_t(i)].fd >= 0 &&
               ::send(fds_[size_t(i)].fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    bool closed(int i) const { return fds_[size_t(i)].fd < 0; }
    void close(int i) {
        if (fds_[size_t(i)].fd >= 0) ::close(fds_[size_t(i)].fd);
        fds_[size_t(i)].fd = -1;
    }

    // Serves replies for `ms` or until `done` says so (checked after each
    // round of replies); false when `done` never said so.
    bool run(int ms, const std::function<bool()>& done = {}) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (done && done()) return true;
            if (::poll(fds_.data(), fds_.size(), 5) <= 0) continue;
            for (size_t i = 0; i < fds_.size(); ++i) {
                if (fds_[i].fd < 0 || !(fds_[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                int32_t event = -100;
                QByteArray payload;
                if (!readPacket(fds_[i].fd, &event, &payload)) close(int(i));
                if (handlers_[i]) handlers_[i](int(i), event, payload);
            }
        }
        return done && done();
    }

private:
    static bool readAll(int fd, char* p, int n) {
        for (int have = 0; have < n;) {
            const ssize_t got = ::recv(fd, p + have, size_t(n - have), 0);
            if (got <= 0) return false;
            have += int(got);
        }
        return true;
    }
    static bool readPacket(int fd, int32_t* event, QByteArray* payload) {
        char h[9];
        if (!readAll(fd, h, 9)) return false;
        *event = wire::readI32(reinterpret_cast<const uint8_t*>(h) + 1);
        const int32_t len = wire::readI32(reinterpret_cast<const uint8_t*>(h) + 5);
        if (len < 0 || len > 1 << 20) return false;
        payload->resize(len);
        return readAll(fd, payload->data(), len);
    }

    int port_;
    std::vector<pollfd> fds_;
    std::vector<OnReply> handlers_;
};

QByteArray loginPacket(const QString& id, const QString& password) {
    LoginRec r;
    r.setLoginId(id);
    r.setPassword(sha256Hex(password));
    return packet(evLogin, r.bytes());
}

int32_t loginCode(int32_t event, const QByteArray& payload) {
    if (event != evLogin || payload.size() != LoginRec::Size) return -100;
    LoginRec r;
    r.assign(payload);
    return r.errCode();
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void figure(const char* name, const QString& text) {
    std::printf("[flood] %s (%s): %s\n", name, testOnPostgres() ? "PostgreSQL" : "SQLite", qPrintable(text));
    std::fflush(stdout);
}

QByteArray address(int a, int b) { return QByteArray("127.0.") + QByteArray::number(a) + '.' + QByteArray::number(b); }

// One sign-in on a fresh connection from `from` while the crowd goes on:
// the reply's errCode (-100: none) and the milliseconds it took.
std::pair<int32_t, double> signInAmid(Crowd& crowd, const QByteArray& from, const QString& id, const QString& pw,
                                      int limitMs, const std::function<bool()>& tick = {}) {
    int32_t code = -100;
    bool answered = false;
    const int me = crowd.open(from, [&](int i, int32_t event, const QByteArray& payload) {
        code = loginCode(event, payload);
        answered = true;
        crowd.close(i);
    });
    if (me < 0) return {-100, 0};
    QElapsedTimer t;
    t.start();
    crowd.send(me, loginPacket(id, pw));
    crowd.run(limitMs, [&] { return (tick && tick()) || answered; });
    crowd.close(me);
    return {code, double(t.nsecsElapsed()) / 1e6};
}

}  // namespace

// Wrong passwords for one login id, each from the next of 50 addresses,
// while its owner signs in from an address of their own.
TEST(Floods, TheOwnerOfAFloodedLoginIdSignsInFromACleanAddress) {
    OwnServer server;
    ASSERT_TRUE(server.start({}));
    ASSERT_EQ(server.run({"add-owner", "--login", "victim", "--password", "right", "--email", "v@example.org"}), 0);
    Crowd crowd(server.port());
    std::vector<int> attackers;
    long refused = 0;
    for (int i = 1; i <= 50; ++i) {
        const int a = crowd.open(address(1, i), [&](int, int32_t event, const QByteArray& payload) {
            if (loginCode(event, payload) == sesRefused) ++refused;
        });
        ASSERT_GE(a, 0);
        attackers.push_back(a);
    }
    const QByteArray wrong = loginPacket("victim", "guess");
    QElapsedTimer clock;
    clock.start();
    size_t next = 0;
    qint64 sentAt = -100;
    // One wrong password every 50 ms, round the addresses.
    auto attack = [&] {
        if (clock.elapsed() - sentAt >= 50) {
            crowd.send(attackers[next++ % attackers.size()], wrong);
            sentAt = clock.elapsed();
        }
        return false;
    };
    crowd.run(2000, attack);

    std::vector<double> latency;
    int ok = 0;
    for (int round = 0; round < 6; ++round) {
        // The first sign-in from the address, then the same address again (trusted by then).
        auto [code, ms] = signInAmid(crowd, address(2, 1), "victim", "right", 10000 * Slack, attack);
        EXPECT_EQ(code, sesOk) << "round " << round;
        ok += code == sesOk;
        EXPECT_LT(ms, 5000 * Slack) << "round " << round << " (figure: under 2 s; bound generous for a loaded machine)";
        latency.push_back(ms);
        crowd.run(300, attack);
    }
    // An address that has no failures of its own yet is checked once: the flood costs one check per address.
    EXPECT_GT(refused, 0);
    figure("flooded login id",
           QStringLiteral("50 addresses, one wrong password every 50 ms; the owner from a clean address: %1 of %2 "
                          "signed in, max %3 ms, median %4 ms; %5 flood attempts refused")
               .arg(ok)
               .arg(latency.size())
               .arg(percentile(latency, 1.0), 0, 'f', 0)
               .arg(percentile(latency, 0.5), 0, 'f', 0)
               .arg(refused));
}

// Three addresses x 200 connections signing in to their own account with
// its right password, again and again; someone else signs in meanwhile.
TEST(Floods, ThreeAddressesSigningInCannotCrowdOutAnotherSignIn) {
    OwnServer server;
    ASSERT_TRUE(server.start({}));
    ASSERT_EQ(server.run({"add-owner", "--login", "mallory", "--password", "pw", "--email", "m@example.org"}), 0);
    ASSERT_EQ(server.run({"add-owner", "--login", "bob", "--password", "bobs", "--email", "b@example.org"}), 0);
    Crowd crowd(server.port());
    const QByteArray theirs = loginPacket("mallory", "pw");
    long answers = 0, busy = 0, signedIn = 0;
    for (int a = 1; a <= 3; ++a)
        for (int i = 0; i < 200; ++i) {
            const int c = crowd.open(address(3, a), [&](int me, int32_t event, const QByteArray& payload) {
                const int32_t code = loginCode(event, payload);
                ++answers;
                busy += code == sesBusy;
                signedIn += code == sesOk;
                crowd.send(me, theirs);  // and again
            });
            ASSERT_GE(c, 0) << a << " " << i;
            crowd.send(c, theirs);
        }
    crowd.run(1000);

    std::vector<double> latency;
    int refusedOthers = 0;
    for (int round = 0; round < 20; ++round) {
        auto [code, ms] = signInAmid(crowd, address(4, 1), "bob", "bobs", 10000 * Slack);
        refusedOthers += code != sesOk;
        latency.push_back(ms);
        crowd.run(100);
    }
    EXPECT_EQ(refusedOthers, 0) << "a clean address's sign-in is never refused";
    EXPECT_LT(percentile(latency, 0.99), 5000 * Slack) << "figure: under 1 s; bound generous for a loaded machine";
    EXPECT_GT(busy, 0) << "the account signing in too often is told the server is busy";
    figure("600 connections signing in",
           QStringLiteral("3 addresses x 200 connections: %1 answers (%2 signed in, %3 busy); another account from a "
                          "clean address: %4 of %5 signed in, p50 %6 ms, p99 %7 ms")
               .arg(answers)
               .arg(signedIn)
               .arg(busy)
               .arg(int(latency.size()) - refusedOthers)
               .arg(latency.size())
               .arg(percentile(latency, 0.5), 0, 'f', 0)
               .arg(percentile(latency, 0.99), 0, 'f', 0));
}

// Four addresses take every connection there is, signed in or not; a fifth
// still connects and is answered.
TEST(Floods, FourAddressesCannotKeepAFifthFromConnecting) {
    OwnServer server;
    ASSERT_TRUE(server.start({"--max-connections", "32", "--max-per-address", "10", "--max-unsigned", "16"}));
    ASSERT_EQ(server.run({"add-owner", "--login", "mallory", "--password", "pw", "--email", "m@example.org"}), 0);
    Crowd crowd(server.port());
    int answered = 0;
    auto hello = [&](int, int32_t event, const QByteArray&) { answered += event == evHello; };
    // A fifth machine (a new one each time: the server may not have seen the last one's connections close).
    auto helloFromFifth = [&](int n, int machine) {
        answered = 0;
        for (int i = 0; i < n; ++i) {
            const int c = crowd.open(address(7, machine), hello);
            if (c >= 0) crowd.send(c, packet(evHello, helloPayload()));
        }
        crowd.run(10000 * Slack, [&] { return answered == n; });
        return answered;
    };

    // Signed in, each kept by a packet now and then: 4 x 9 connections for 32 places.
    int signedIn = 0;
    for (int a = 1; a <= 4; ++a)
        for (int i = 0; i < 9; ++i) {
            // The handler outlives this turn of the loop (later packets and
            // the close reach it), so what it sets lives as long.
            auto done = std::make_shared<bool>(false);
            const int c = crowd.open(address(5, a), [&signedIn, done](int, int32_t event, const QByteArray& payload) {
                signedIn += loginCode(event, payload) == sesOk;
                *done = true;
            });
            ASSERT_GE(c, 0);
            crowd.send(c, loginPacket("mallory", "pw"));
            crowd.run(10000 * Slack, [done] { return *done; });
        }
    EXPECT_EQ(helloFromFifth(4, 1), 4) << "the fifth address is let in";
    const int afterSignedIn = signedIn;

    // Bare connections up to each address's cap: 4 x 10 for 16 places not signed in.
    for (int a = 1; a <= 4; ++a)
        for (int i = 0; i < 10; ++i) crowd.open(address(6, a));
    crowd.run(1000 * Slack);  // the server takes them all before the fifth comes
    // Among the places not signed in, a newcomer makes room while some
    // address holds at least two more of them than it does. Sixteen places
    // shared by the fifth and up to five others (the first fifth machine's
    // hellos may still hold theirs) let it in twice for sure; a third time
    // only if the places happen to be unevenly shared.
    EXPECT_GE(helloFromFifth(3, 2), 2) << "the fifth address is let in among bare connections";
    figure("four addresses hold every place",
           QStringLiteral("32 places (10 an address, 16 not signed in): %1 connections of 4 addresses signed in, "
                          "then 40 bare ones; a fifth address is still let in")
               .arg(afterSignedIn));
}

// The database stalls: a hello, a refusal and what is on a healthy path are answered at once.
TEST(Floods, AHelloIsAnsweredWhileTheDatabaseIsPaused) {
    OwnServer server;
    ASSERT_TRUE(server.start({}));
    ASSERT_EQ(server.run({"add-owner", "--login", "ann", "--password", "pw", "--email", "a@example.org"}), 0);
    auto ann = signedInClient(server.port(), "ann", "pw");
    DeviceRec dev = newDevice("Hall", "0050C2DD0001");
    ann->addDevice(dev);
    ASSERT_EQ(dev.errCode(), 0);
    RawPeer stuck;
    ASSERT_TRUE(stuck.connectTo(server.port()));
    ASSERT_EQ(rawLogin(stuck, "ann", "pw"), sesOk);
    int32_t event = 0;
    QByteArray payload;

    // PostgreSQL: the server's backends, stopped (and started again whatever happens).
    struct Paused {
        std::vector<qint64> pids;
        void resume() {
            for (qint64 pid : pids) ::kill(pid_t(pid), SIGCONT);
            pids.clear();
        }
        ~Paused() { resume(); }
    } paused;
    std::unique_ptr<WriteLock> lock;
    if (testOnPostgres()) {
        std::vector<qint64> pids;
        {
            QSqlDatabase c = openTestDatabase(server.dbPath(), "pause");
            QSqlQuery q(c);
            EXPECT_TRUE(q.exec("SELECT pid FROM pg_stat_activity WHERE datname = current_database()"
                               " AND pid <> pg_backend_pid()"));
            while (q.next()) pids.push_back(q.value(0).toLongLong());
            q.finish();
            c.close();
        }
        QSqlDatabase::removeDatabase("pause");
        ASSERT_FALSE(pids.empty());
        for (qint64 pid : pids)
            if (::kill(pid_t(pid), SIGSTOP) == 0) paused.pids.push_back(pid);
    } else {
        lock = std::make_unique<WriteLock>(server.dbPath(), "devices");
    }
    // A request that waits on the stalled database.
    dev.setDevName("Hall 2");
    stuck.send(packet(evUpdDevice, dev.bytes()));
    QThread::msleep(100);

    QElapsedTimer t;
    t.start();
    RawPeer fresh;
    ASSERT_TRUE(fresh.connectTo(server.port()));
    fresh.send(packet(evHello, helloPayload()));
    const bool helloAnswered = fresh.readPacket(&event, &payload) && event == evHello;
    const qint64 helloMs = t.elapsed();
    fresh.send(packet(evGetOwner, OwnerRec().bytes()));
    const bool refusalAnswered = fresh.readPacket(&event, &payload) && event == refNotLoggedIn;
    const qint64 refusalMs = t.elapsed() - helloMs;

    paused.resume();
    lock.reset();
    EXPECT_TRUE(helloAnswered);
    EXPECT_TRUE(refusalAnswered);
    EXPECT_LT(helloMs, 1000 * Slack) << "figure 100 ms; bound generous for a loaded machine";
    // Once the database moves again, the waiting request is answered too.
    ASSERT_TRUE(stuck.readPacket(&event, &payload));
    EXPECT_EQ(event, evUpdDevice);
    figure("database paused",
           QStringLiteral("%1: hello answered in %2 ms, a refusal in %3 ms")
               .arg(testOnPostgres() ? "its backends stopped (SIGSTOP)" : "a write lock held")
               .arg(helloMs)
               .arg(refusalMs));
}
