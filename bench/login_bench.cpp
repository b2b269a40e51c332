// hbserver under sign-in load. A plain timed program, two phases:
//
// 1. Sign-in burst: 200 connections (from 127.0.0.3) each send a correct
//    login for their own account at the same moment; every one must succeed.
//    Reports the latency of each (send to reply) as p50, p99 and max.
// 2. Flood: 200 connections (from 127.0.0.1, or with HBS_BENCH_SPREAD=1 each
//    from its own address 127.0.1.N) send wrong-password logins for one
//    account back to back; meanwhile a correct login for another account is
//    made from 127.0.0.2, several times, each on a fresh connection. Reports
//    each such login's latency and the flood's replies per second.
//
// Setup (not timed): a temporary database, `hbserver add-owner` for one
// account, whose stored hash is then copied to 200 more accounts straight in
// the database (each add-owner would cost a process start and a PBKDF2 run),
// then `hbserver serve --port 0` as a child process.
//
// The clients are plain sockets driven by poll() in this one thread, sending
// the framed login record the way the client library does.
#include "bench_support.h"
#include "client/client.h"
#include "protocol/frame.h"
#include "protocol/protocol.h"
#include "protocol/records.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace hbs::proto;
using namespace hbs::client;
using SteadyClock = std::chrono::steady_clock;

using namespace hbsbench;

namespace {

constexpr int Clients = 200;

// A blocking TCP connection to 127.0.0.1:port from the given local address.
int connectFrom(const char* source, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &local.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return -1;
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

QByteArray loginPacket(const QString& loginId, const QString& password) {
    LoginRec r;
    r.setLoginId(loginId);
    r.setPassword(sha256Hex(password));
    return frame::encode(evLogin, r.bytes());
}

bool writeAll(int fd, const QByteArray& b) {
    return ::send(fd, b.constData(), size_t(b.size()), MSG_NOSIGNAL) == b.size();
}

// Reads one reply; its result code and errCode (-100 when the link failed).
struct Result {
    int32_t event = -100;
    int32_t errCode = -100;
};
Result readReply(int fd) {
    uint8_t header[frame::HeaderSize];
    for (int have = 0; have < frame::HeaderSize;) {
        const ssize_t n = ::recv(fd, header + have, size_t(frame::HeaderSize - have), 0);
        if (n <= 0) return {};
        have += int(n);
    }
    frame::Header h;
    if (frame::decodeHeader(header, h) != frame::HeaderError::None) return {};
    QByteArray payload(h.length, '\0');
    for (int have = 0; have < h.length;) {
        const ssize_t n = ::recv(fd, payload.data() + have, size_t(h.length - have), 0);
        if (n <= 0) return {};
        have += int(n);
    }
    Result r;
    r.event = h.event;
    if (h.event == evLogin && h.length == LoginRec::Size) {
        LoginRec rec;
        rec.assign(payload);
        r.errCode = rec.errCode();
    }
    return r;
}

double msSince(SteadyClock::time_point t0) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count();
}

double pct(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Phase 1: every client sends its login at once; the latency of each.
int signInBurst(int port) {
    std::vector<int> fds;
    for (int i = 0; i < Clients; ++i) {
        const int fd = connectFrom("127.0.0.3", port);
        if (fd < 0) {
            std::fprintf(stderr, "connect %d failed\n", i);
            return 1;
        }
        fds.push_back(fd);
    }
    std::vector<QByteArray> packets;
    for (int i = 0; i < Clients; ++i)
        packets.push_back(loginPacket(QStringLiteral("user%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("goodpw")));
    std::vector<SteadyClock::time_point> sent(Clients);
    const SteadyClock::time_point start = SteadyClock::now();
    for (int i = 0; i < Clients; ++i) {
        sent[size_t(i)] = SteadyClock::now();
        writeAll(fds[size_t(i)], packets[size_t(i)]);
    }
    std::vector<pollfd> pfds;
    for (const int fd : fds) pfds.push_back({fd, POLLIN, 0});
    std::vector<double> latency;
    int ok = 0, failed = 0, left = Clients;
    while (left > 0) {
        if (::poll(pfds.data(), pfds.size(), 30000) <= 0) break;
        for (size_t i = 0; i < pfds.size(); ++i) {
            if (pfds[i].fd < 0 || !(pfds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const Result r = readReply(pfds[i].fd);
            latency.push_back(msSince(sent[i]));
            (r.event == evLogin && r.errCode == 0 ? ok : failed)++;
            pfds[i].fd = -1;
            --left;
        }
    }
    const double total = msSince(start);
    for (const int fd : fds) ::close(fd);
    std::printf("sign-in burst: %d accounts at once: %d signed in, %d failed, %d unanswered in %.0f ms\n", Clients, ok,
                failed, left, total);
    if (!latency.empty())
        std::printf("  latency p50 %.0f ms  p99 %.0f ms  max %.0f ms\n", pct(latency, 0.5), pct(latency, 0.99),
                    pct(latency, 1.0));
    return ok == Clients ? 0 : 1;
}

// Phase 2: the flood and the correct logins beside it.
int flood(int port, bool spread) {
    std::vector<pollfd> pfds;
    const QByteArray wrong = loginPacket(QStringLiteral("victim"), QStringLiteral("not the password"));
    for (int i = 0; i < Clients; ++i) {
        const QByteArray source = spread ? QByteArray("127.0.1.") + QByteArray::number(i + 1) : QByteArray("127.0.0.1");
        const int fd = connectFrom(source.constData(), port);
        if (fd < 0 || !writeAll(fd, wrong)) {
            std::fprintf(stderr, "flood connect %d failed\n", i);
            return 1;
        }
        pfds.push_back({fd, POLLIN, 0});
    }
    long replies = 0, refusedLinks = 0;
    auto pumpFor = [&](double ms) {
        const SteadyClock::time_point end = SteadyClock::now() + std::chrono::microseconds(long(ms * 1000));
        while (SteadyClock::now() < end) {
            if (::poll(pfds.data(), pfds.size(), 10) <= 0) continue;
            for (pollfd& p : pfds) {
                if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const Result r = readReply(p.fd);
                if (r.event != evLogin || !writeAll(p.fd, wrong)) {
                    ::close(p.fd);
                    p.fd = -1;
                    ++refusedLinks;
                    continue;
                }
                ++replies;
            }
        }
    };
    const SteadyClock::time_point floodStart = SteadyClock::now();
    pumpFor(2000);  // the flood is in full swing

    // The correct logins: a fresh connection each, driven by hand while the
    // flood keeps being served between the polls.
    std::vector<double> latency;
    int failed = 0;
    const QByteArray good = loginPacket(QStringLiteral("good"), QStringLiteral("goodpw"));
    for (int round = 0; round < 10; ++round) {
        const int fd = connectFrom("127.0.0.2", port);
        const SteadyClock::time_point t0 = SteadyClock::now();
        if (fd < 0 || !writeAll(fd, good)) return 1;
        pollfd mine{fd, POLLIN, 0};
        Result r;
        for (;;) {
            pumpFor(0.5);
            if (::poll(&mine, 1, 0) > 0) {
                r = readReply(fd);
                break;
            }
            if (msSince(t0) > 30000) break;
        }
        latency.push_back(msSince(t0));
        if (r.event != evLogin || r.errCode != 0) ++failed;
        ::close(fd);
        pumpFor(300);
    }
    const double floodMs = msSince(floodStart);
    for (pollfd& p : pfds)
        if (p.fd >= 0) ::close(p.fd);
    std::printf("flood: %d connections from %s sending wrong-password logins for one account: %.0f replies/s",
                Clients, spread ? "200 addresses" : "one address", double(replies) / floodMs * 1000);
    if (refusedLinks) std::printf(" (%ld connections dropped)", refusedLinks);
    std::printf("\n  correct login of another account meanwhile, %zu times: median %.1f ms  max %.1f ms  (%d failed)\n",
                latency.size(), pct(latency, 0.5), pct(latency, 1.0), failed);
    return failed == 0 && pct(latency, 1.0) < 1000 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool spread = qgetenv("HBS_BENCH_SPREAD") == "1";
    QTemporaryDir dir;
    const QString dbPath = dir.filePath("bench.db");
    if (!runServer({"add-owner", "--db", dbPath, "--login", "good", "--password", "goodpw", "--email", "g@example.org"}) ||
        !runServer({"add-owner", "--db", dbPath, "--login", "victim", "--password", "secret", "--email", "v@example.org"}))
        return 1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
        db.setDatabaseName(dbPath);
        if (!db.open()) return 1;
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT pass_hash FROM owners WHERE login_id = 'good'"));
        if (!q.next()) return 1;
        const QString hash = q.value(0).toString();
        q.finish();
        db.transaction();
        q.prepare(QStringLiteral("INSERT INTO owners(login_id, email, pass_hash, active) VALUES (?, ?, ?, 1)"));
        for (int i = 0; i < Clients; ++i) {
            q.addBindValue(QStringLiteral("user%1").arg(i, 3, 10, QLatin1Char('0')));
            q.addBindValue(QStringLiteral("u%1@example.org").arg(i));
            q.addBindValue(hash);
            if (!q.exec()) {
                std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
                return 1;
            }
        }
        db.commit();
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));

    ServerProcess server;
    if (!server.start(dbPath)) return 1;
    const int port = server.port();

    int rc = signInBurst(port);
    rc |= flood(port, spread);
    server.stop();
    return rc;
}
