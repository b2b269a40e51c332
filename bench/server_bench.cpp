// hbserver under load: K connections on loopback send getDevice requests
// back to back (one in flight on each) for a fixed time. Reports the
// requests per second of all of them together, the latency of one request as
// the client sees it (p50, p99, max), and the server's resident memory.
//
// The connections are driven by a client that is not the bottleneck: one
// thread per core, each waiting with epoll on its share of the connections,
// the request's bytes built once and only checked replies parsed. Its own
// CPU time per request is printed, and with it its ceiling: the requests a
// second it could drive with every core of the machine to itself.
//
// Setup (not timed): a temporary database, `hbserver add-owner`, then
// `hbserver serve --port 0` as a child process. A client adds a device; all
// connections of the largest K connect and sign in first (the sign-in is
// slow on purpose: PBKDF2). Each round then uses the first K connections
// while the others stay connected and idle.
//
// The same rounds run against hbbench_echo, a server with the same framing
// on a Qt event loop that answers each request with its own bytes (no
// database), right after each hbserver round, so the two are measured side
// by side; the server's CPU time per request is reported for both.
//
// Environment: HBS_BENCH_SECONDS (length of a round, default 5),
// HBS_BENCH_CLIENTS (the values of K, default "1,8,50"),
// HBS_BENCH_WORKERS (hbserver's --db-workers; default: its own default),
// HBS_BENCH_DB (hbserver's --db: a database the bench adds an account of its
// own to, instead of a new temporary one) and HBS_BENCH_PROCESSES (N
// hbserver processes on the one database, and N echo servers, the clients
// spread over them in turn; default 1), HBS_BENCH_SLICES (each round cut into
// N slices, hbserver's and the echo server's taken in turn; default 1),
// HBS_BENCH_WRITES_PER_SEC (default 0: none; N: during hbserver's rounds a
// client of another account adds a rule and deletes it again, N commits a
// second in all, so that the database changes while the devices are read),
// HBS_BENCH_DRIVER_THREADS (the driver's threads; default: one per core).
#include "bench_support.h"
#include "client/client.h"
#include "protocol/digest.h"
#include "protocol/frame.h"
#include "protocol/records.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace hbs::proto;
using namespace hbs::client;

using namespace hbsbench;

namespace {

using SteadyClock = std::chrono::steady_clock;

// The other account and the device of this run, unique as benchLogin().
QString writerLogin() { return benchLogin() + QStringLiteral("w"); }
QString benchMac() { return QStringLiteral("0000%1").arg(quint32(QCoreApplication::applicationPid()), 8, 16, QChar('0')).toUpper(); }

// One connection of the driver: a blocking socket for the sign-in, then
// non-blocking under epoll.
struct Conn {
    int fd = -1;
    SteadyClock::time_point sent;
    uint8_t in[frame::HeaderSize + frame::MaxPayload];
    int have = 0;
    bool waiting = false;  // a request is in flight
};

bool sendAll(int fd, const QByteArray& b) {
    for (qsizetype at = 0; at < b.size();) {
        const ssize_t n = ::send(fd, b.constData() + at, size_t(b.size() - at), MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += n;
    }
    return true;
}

// Reads one reply on a blocking socket; its event and payload.
bool readReply(int fd, int32_t& event, QByteArray& payload) {
    auto readAll = [fd](uint8_t* to, int n) {
        for (int at = 0; at < n;) {
            const ssize_t got = ::recv(fd, to + at, size_t(n - at), 0);
            if (got <= 0) return false;
            at += int(got);
        }
        return true;
    };
    uint8_t h[frame::HeaderSize];
    frame::Header header;
    if (!readAll(h, frame::HeaderSize) || frame::decodeHeader(h, header) != frame::HeaderError::None) return false;
    payload.resize(header.length);
    event = header.event;
    return readAll(reinterpret_cast<uint8_t*>(payload.data()), header.length);
}

// Connects, and signs in unless `signIn` is false; throws on failure.
int openConnection(int port, bool signIn) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        if (fd >= 0) ::close(fd);
        throw GeneralError(QStringLiteral("connect failed"));
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (signIn) {
        LoginRec login;
        login.setLoginId(benchLogin());
        login.setPassword(sha256Hex(QStringLiteral("pw")));
        int32_t event = 0;
        QByteArray reply;
        if (!sendAll(fd, frame::encode(evLogin, login.bytes())) || !readReply(fd, event, reply)) {
            ::close(fd);
            throw GeneralError(QStringLiteral("sign-in: connection lost"));
        }
        login.assign(reply);
        if (event != evLogin || login.errCode() != 0) {
            ::close(fd);
            throw GeneralError(QStringLiteral("login refused: event %1, code %2").arg(event).arg(login.errCode()));
        }
    }
    return fd;
}

// What one driver thread gathered in a round.
struct DriverPart {
    std::vector<uint32_t> latencyNs;
    long failures = 0;
    QString error;
};

// Drives its connections until the deadline: a request sent on each, the
// next one as soon as its reply is in; then waits for the replies in flight.
void driveConnections(std::vector<Conn*> conns, const QByteArray& request, int32_t event,
                      SteadyClock::time_point deadline, DriverPart& out) {
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    int inFlight = 0;
    auto sendRequest = [&](Conn& c) {
        c.sent = SteadyClock::now();
        // A request of a few hundred bytes into an empty socket buffer: the
        // kernel takes it whole.
        if (::send(c.fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size()) return false;
        c.waiting = true;
        ++inFlight;
        return true;
    };
    for (Conn* c : conns) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.ptr = c;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, c->fd, &e);
        c->have = 0;
        if (!sendRequest(*c)) out.error = QStringLiteral("send failed");
    }
    DeviceRec reply;
    const SteadyClock::time_point giveUp = deadline + std::chrono::seconds(10);
    epoll_event ready[64];
    while (inFlight > 0 && out.error.isEmpty()) {
        const int n = ::epoll_wait(ep, ready, 64, 100);
        const SteadyClock::time_point now = SteadyClock::now();
        if (now > giveUp) {
            out.error = QStringLiteral("replies not in 10 s after the round");
            break;
        }
        for (int i = 0; i < n; ++i) {
            Conn& c = *static_cast<Conn*>(ready[i].data.ptr);
            const ssize_t got = ::recv(c.fd, c.in + c.have, sizeof c.in - size_t(c.have), MSG_DONTWAIT);
            if (got <= 0) {
                if (got < 0 && errno == EAGAIN) continue;
                out.error = QStringLiteral("connection lost");
                break;
            }
            c.have += int(got);
            frame::Header h;
            if (c.have < frame::HeaderSize) continue;
            if (frame::decodeHeader(c.in, h) != frame::HeaderError::None) {
                out.error = QStringLiteral("bad reply header");
                break;
            }
            if (c.have < frame::HeaderSize + h.length) continue;
            if (c.have > frame::HeaderSize + h.length) {
                out.error = QStringLiteral("more than one reply to one request");
                break;
            }
            c.have = 0;
            c.waiting = false;
            --inFlight;
            out.latencyNs.push_back(
                uint32_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now - c.sent).count()));
            reply.assign(c.in + frame::HeaderSize, h.length);
            if (h.event != event || reply.errCode() != 0) ++out.failures;
            if (now < deadline && !sendRequest(c)) out.error = QStringLiteral("send failed");
        }
    }
    for (Conn* c : conns) ::epoll_ctl(ep, EPOLL_CTL_DEL, c->fd, nullptr);
    ::close(ep);
}

int driverThreads() {
    if (const QByteArray n = qgetenv("HBS_BENCH_DRIVER_THREADS"); !n.isEmpty() && n.toInt() > 0) return n.toInt();
    return std::max(1, int(std::thread::hardware_concurrency()));
}

// The background writer: signs in as writerLogin(), adds a device of its own,
// then while `on` is set adds a rule and deletes it again, `perSecond`
// commits a second, until `quit`.
struct Writer {
    std::atomic<bool> on{false};
    std::atomic<bool> quit{false};
    std::atomic<long> writes{0};
    std::atomic<bool> ready{false};
    QString error;
};

void runWriter(Writer& w, int port, double perSecond) {
    snClientT client;
    try {
        client.Connect(QStringLiteral("127.0.0.1"), port);
        LoginRec login;
        login.setLoginId(writerLogin());
        login.setPassword(QStringLiteral("pw"));
        client.Login(login);
        if (login.errCode() != 0) throw GeneralError(QStringLiteral("writer login refused: %1").arg(login.errCode()));
        DeviceRec dev;
        dev.setOwnerId(login.ownerId());
        dev.setDevName(QStringLiteral("Hall"));
        dev.setMacAddr(QStringLiteral("1111%1").arg(quint32(QCoreApplication::applicationPid()), 8, 16, QChar('0')).toUpper());
        dev.setMasterDeviceId(-1);
        dev.setActive(true);
        client.addDevice(dev);
        if (dev.errCode() != 0) throw GeneralError(QStringLiteral("writer addDevice refused: %1").arg(dev.errCode()));
        w.ready = true;
        const auto step = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(1.0 / perSecond));
        SteadyClock::time_point next = SteadyClock::now();
        RuleRec rule;
        bool added = false;
        while (!w.quit) {
            if (!w.on) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                next = SteadyClock::now();
                continue;
            }
            std::this_thread::sleep_until(next);
            next = std::max(next + step, SteadyClock::now() - step);  // no burst to catch up after a stall
            if (!added) {
                rule = RuleRec();
                rule.setDeviceId(dev.deviceId());
                rule.setRule(QStringLiteral("2125551234"));
                rule.setAction(2);
                rule.setActive(true);
                client.addRule(rule);
            } else {
                client.delRule(rule);
            }
            if (rule.errCode() != 0) throw GeneralError(QStringLiteral("writer: refused: %1").arg(rule.errCode()));
            added = !added;
            ++w.writes;
        }
        client.Disconnect();
    } catch (const GeneralError& e) {
        w.error = e.message();
        w.ready = true;
    }
}


// Server processes under test with their own set of client threads.
struct Target {
    const char* name = "";
    std::vector<std::unique_ptr<ServerProcess>> processes;
    std::vector<qint64> pids;
    std::vector<int> ports;
    bool signIn = true;
    std::vector<std::unique_ptr<Conn>> conns;
};

// Starts `count` processes of the program.
bool start(Target& t, const QString& program, const QStringList& args, int count) {
    for (int i = 0; i < count; ++i) {
        auto p = std::make_unique<ServerProcess>();
        if (!p->startProgram(program, args)) {
            std::fprintf(stderr, "%s did not come up: %s\n", t.name, qPrintable(p->error()));
            return false;
        }
        t.pids.push_back(p->pid());
        t.ports.push_back(p->port());
        t.processes.push_back(std::move(p));
    }
    return true;
}

double cpuSeconds(const Target& t) {
    double sum = 0;
    for (const qint64 pid : t.pids) sum += processCpuSeconds(pid);
    return sum;
}

// Connects (and signs in) n connections, connection i to process i mod N,
// two at a time; the number that failed.
int connectAll(Target& t, int n) {
    t.conns.resize(size_t(n));
    std::atomic<int> next{0}, failed{0};
    auto work = [&] {
        for (int i; (i = next++) < n;) {
            auto c = std::make_unique<Conn>();
            try {
                c->fd = openConnection(t.ports[size_t(i) % t.ports.size()], t.signIn);
            } catch (const GeneralError& e) {
                if (++failed == 1) std::fprintf(stderr, "%s connection %d: %s\n", t.name, i, qPrintable(e.message()));
            }
            t.conns[size_t(i)] = std::move(c);
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    return failed;
}

void stopAll(Target& t) {
    for (auto& c : t.conns)
        if (c && c->fd >= 0) ::close(c->fd);
    t.conns.clear();
    for (auto& p : t.processes) p->stop();
}

struct RoundResult {
    double rps = 0;
    double cpuPerRequestUs = 0;
    bool ok = true;
};

// What the rounds of one server for one K gathered.
struct Tally {
    std::vector<uint32_t> latencyNs;
    double elapsed = 0, serverCpu = 0, clientCpu = 0;
    long failed = 0;
    bool ok = true;
};

// One round of the first k connections of t, added to the tally.
void runRound(Target& t, int k, const QByteArray& request, double seconds, Tally& tally) {
    const int threads = std::min(k, driverThreads());
    std::vector<std::vector<Conn*>> shares(static_cast<size_t>(threads));
    for (int i = 0; i < k; ++i) shares[size_t(i % threads)].push_back(t.conns[size_t(i)].get());
    std::vector<DriverPart> parts(static_cast<size_t>(threads));
    const double serverCpu0 = cpuSeconds(t);
    const double clientCpu0 = processCpuSeconds(QCoreApplication::applicationPid());
    const SteadyClock::time_point start = SteadyClock::now();
    const SteadyClock::time_point deadline =
        start + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::thread> running;
    for (int i = 0; i < threads; ++i)
        running.emplace_back(driveConnections, shares[size_t(i)], std::cref(request), int32_t(evGetDevice), deadline,
                             std::ref(parts[size_t(i)]));
    for (std::thread& th : running) th.join();
    tally.elapsed += std::chrono::duration<double>(SteadyClock::now() - start).count();
    tally.serverCpu += cpuSeconds(t) - serverCpu0;
    tally.clientCpu += processCpuSeconds(QCoreApplication::applicationPid()) - clientCpu0;
    for (const DriverPart& p : parts) {
        tally.latencyNs.insert(tally.latencyNs.end(), p.latencyNs.begin(), p.latencyNs.end());
        tally.failed += p.failures;
        if (!p.error.isEmpty()) {
            std::fprintf(stderr, "%s driver: %s\n", t.name, qPrintable(p.error));
            tally.ok = false;
        }
    }
}

// Prints a tally's line; its requests per second and server CPU per request.
RoundResult report(const Target& t, int k, Tally& tally) {
    RoundResult res;
    std::vector<uint32_t>& all = tally.latencyNs;
    res.ok = tally.ok && tally.failed == 0;
    if (all.empty()) {
        std::printf("%-9s %8d   no requests completed\n", t.name, k);
        res.ok = false;
        return res;
    }
    std::sort(all.begin(), all.end());
    auto pct = [&](double p) { return all[std::min(all.size() - 1, size_t(p * double(all.size())))]; };
    res.rps = double(all.size()) / tally.elapsed;
    res.cpuPerRequestUs = tally.serverCpu / double(all.size()) * 1e6;
    // The driver's ceiling: requests a second at its CPU per request with
    // every core to itself.
    const double driverUs = tally.clientCpu / double(all.size()) * 1e6;
    const double ceiling = driverUs > 0 ? std::thread::hardware_concurrency() * 1e6 / driverUs : 0;
    std::printf("%-9s %8d %10zu %12.0f %9.3f %9.3f %9.3f %9ld %10.0f%% %10.1f %10.0f%% %10.1f %12.0f\n", t.name, k,
                all.size(), res.rps, ms(pct(0.50)), ms(pct(0.99)), ms(all.back()), tally.failed,
                tally.serverCpu / tally.elapsed * 100, res.cpuPerRequestUs, tally.clientCpu / tally.elapsed * 100,
                driverUs, ceiling);
    std::fflush(stdout);
    return res;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::vector<int> ks = clientCounts();
    if (ks.empty()) return 2;
    const int maxK = *std::max_element(ks.begin(), ks.end());
    double seconds = 5;
    if (const QByteArray s = qgetenv("HBS_BENCH_SECONDS"); !s.isEmpty()) seconds = s.toDouble();

    int processes = 1;
    if (const QByteArray n = qgetenv("HBS_BENCH_PROCESSES"); !n.isEmpty()) processes = n.toInt();
    if (processes < 1) return 2;
    int slices = 1;
    if (const QByteArray n = qgetenv("HBS_BENCH_SLICES"); !n.isEmpty()) slices = n.toInt();
    if (slices < 1) return 2;

    QTemporaryDir dir;
    const QByteArray givenDb = qgetenv("HBS_BENCH_DB");
    const QString db = givenDb.isEmpty() ? dir.filePath("bench.db") : QString::fromUtf8(givenDb);
    if (!runServer({"add-owner", "--db", db, "--login", benchLogin(), "--password", "pw", "--email", "b@example.org"}))
        return 1;
    double writesPerSecond = 0;
    if (const QByteArray n = qgetenv("HBS_BENCH_WRITES_PER_SEC"); !n.isEmpty()) writesPerSecond = n.toDouble();
    if (writesPerSecond < 0) return 2;
    if (writesPerSecond > 0 &&
        !runServer({"add-owner", "--db", db, "--login", writerLogin(), "--password", "pw", "--email", "w@example.org"}))
        return 1;

    Target server;
    server.name = "hbserver";
    // --outbox: a PostgreSQL database (HBS_BENCH_DB) has no folder for one.
    QStringList args{"serve", "--db", db, "--listen", "127.0.0.1", "--port", "0", "--outbox", dir.filePath("outbox")};
    if (const QByteArray w = qgetenv("HBS_BENCH_WORKERS"); !w.isEmpty()) args << "--db-workers" << QString::fromUtf8(w);
    Target echo;
    echo.name = "echo";
    echo.signIn = false;
    if (!start(server, hbserverPath(), args, processes) ||
        !start(echo, QStringLiteral(HBECHO_PATH), {}, processes))
        return 1;
    std::printf("database %s; %d hbserver process(es) (first pid %lld on 127.0.0.1:%d), as many echo servers"
                " (first pid %lld on 127.0.0.1:%d); %d clients each, rounds of %.1f s\n",
                givenDb.isEmpty() ? "temporary SQLite file" : givenDb.constData(), processes, server.pids[0],
                server.ports[0], echo.pids[0], echo.ports[0], maxK, seconds);
    printMemory(server.pids[0], "after start");

    // The device every request reads, added by a client of its own.
    int deviceId = 0;
    try {
        snClientT setup;
        setup.Connect(QStringLiteral("127.0.0.1"), server.ports[0]);
        LoginRec login;
        login.setLoginId(benchLogin());
        login.setPassword(QStringLiteral("pw"));
        setup.Login(login);
        if (login.errCode() != 0) throw GeneralError(QStringLiteral("login refused: %1").arg(login.errCode()));
        DeviceRec dev;
        dev.setOwnerId(login.ownerId());
        dev.setDevName(QStringLiteral("Kitchen"));
        dev.setMacAddr(benchMac());
        dev.setMasterDeviceId(-1);
        dev.setActive(true);
        setup.addDevice(dev);
        if (dev.errCode() != 0) throw GeneralError(QStringLiteral("addDevice refused: %1").arg(dev.errCode()));
        deviceId = dev.deviceId();
        setup.Disconnect();
    } catch (const GeneralError& e) {
        std::fprintf(stderr, "setup: %s\n", qPrintable(e.message()));
    }
    DeviceRec get;
    get.setDeviceId(deviceId);
    const QByteArray request = frame::encode(evGetDevice, get.bytes());
    const SteadyClock::time_point signInStart = SteadyClock::now();
    const int failedSignIns = connectAll(server, maxK);
    const double signInSeconds = std::chrono::duration<double>(SteadyClock::now() - signInStart).count();
    std::printf("%d clients signed in in %.2f s (%d failed), device %d; driver: %d thread(s), epoll\n",
                maxK - failedSignIns, signInSeconds, failedSignIns, deviceId, driverThreads());
    const int failedEcho = connectAll(echo, maxK);
    Writer writer;
    std::thread writerThread;
    if (writesPerSecond > 0) {
        writerThread = std::thread(runWriter, std::ref(writer), server.ports[0], writesPerSecond);
        while (!writer.ready) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::printf("background writer: %.0f commits/s (a rule added and deleted) during hbserver's rounds%s%s\n",
                    writesPerSecond, writer.error.isEmpty() ? "" : ", failed: ", qPrintable(writer.error));
    }
    auto stopWriter = [&] {
        writer.quit = true;
        if (writerThread.joinable()) writerThread.join();
    };
    printMemory(server.pids[0], "after sign-in");
    if (failedSignIns > 0 || failedEcho > 0 || deviceId == 0 || !writer.error.isEmpty()) {
        stopWriter();
        stopAll(server);
        stopAll(echo);
        return 1;
    }

    // CPU columns: the share of one core used by the server and by this
    // program (the driver) during the round, the server's CPU time per
    // request, the driver's, and the driver's ceiling.
    std::printf("\n%-9s %8s %10s %12s %9s %9s %9s %9s %11s %10s %11s %10s %12s\n", "server", "clients", "requests",
                "requests/s", "p50 ms", "p99 ms", "max ms", "failed", "server CPU", "CPU/req us", "driver CPU",
                "drv us/req", "drv ceiling");
    int rc = 0;
    for (const int k : ks) {
        // In slices taken in turn, so that a burst of other load on the
        // machine falls on both servers alike.
        Tally ta, tb;
        const long writes0 = writer.writes;
        for (int i = 0; i < slices; ++i) {
            writer.on = true;
            runRound(server, k, request, seconds / slices, ta);
            writer.on = false;
            runRound(echo, k, request, seconds / slices, tb);
        }
        const RoundResult a = report(server, k, ta);
        const RoundResult b = report(echo, k, tb);
        if (!a.ok || !b.ok) rc = 1;
        if (b.rps > 0 && a.cpuPerRequestUs > 0)
            std::printf("%-9s %8d   throughput hbserver/echo %.2f, CPU per request echo/hbserver %.2f\n", "ratio", k,
                        a.rps / b.rps, b.cpuPerRequestUs / a.cpuPerRequestUs);
        if (writesPerSecond > 0)
            std::printf("%-9s %8d   background commits %ld (%.0f/s)\n", "writes", k, writer.writes - writes0,
                        double(writer.writes - writes0) / ta.elapsed);
    }
    std::printf("\n");
    printMemory(server.pids[0], "after the rounds");
    stopWriter();
    if (!writer.error.isEmpty()) {
        std::fprintf(stderr, "background writer: %s\n", qPrintable(writer.error));
        rc = 1;
    }
    stopAll(server);
    stopAll(echo);
    return rc;
}
