// hbserver under load: K clients on loopback, each its own thread and its own
// snClientT, send getDevice requests back to back for a fixed time. Reports
// the requests per second of all clients together, the latency of one request
// as the client sees it (p50, p99, max), and the server's resident memory.
//
// Setup (not timed): a temporary database, `hbserver add-owner`, then
// `hbserver serve --port 0` as a child process. All clients of the largest K
// connect and sign in first (the sign-in is slow on purpose: PBKDF2); one of
// them adds a device. Each round then uses the first K of the clients while
// the others stay connected and idle.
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
// second in all, so that the database changes while the devices are read).
#include "bench_support.h"
#include "client/client.h"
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

#include <unistd.h>

using namespace hbs::proto;
using namespace hbs::client;

using namespace hbsbench;

namespace {

using SteadyClock = std::chrono::steady_clock;

void printMemory(qint64 pid, const char* when) {
    std::printf("server memory %-34s VmRSS %6.1f MiB  VmHWM %6.1f MiB\n", when, procStatusKb(pid, "VmRSS") / 1024.0,
                procStatusKb(pid, "VmHWM") / 1024.0);
    std::fflush(stdout);
}

// The round every worker waits for; round 0 is the sign-in.
struct Control {
    std::mutex m;
    std::condition_variable cv;
    int round = 0;          // bumped to start a round
    int active = 0;         // how many clients take part in it
    int done = 0;           // workers finished with the current round
    bool quit = false;
    SteadyClock::time_point deadline;
};

struct Worker {
    int index = 0;
    std::vector<uint32_t> latencyNs;  // one entry per request of the current round
    long failures = 0;
    QString error;                    // set when the worker gave up
};

// The account and device names of this run, unique so that a database
// given in HBS_BENCH_DB can be used again.
QString benchLogin() { return QStringLiteral("bench%1").arg(QCoreApplication::applicationPid()); }
QString writerLogin() { return benchLogin() + QStringLiteral("w"); }
QString benchMac() { return QStringLiteral("0000%1").arg(quint32(QCoreApplication::applicationPid()), 8, 16, QChar('0')).toUpper(); }

void runWorker(Worker& w, Control& c, int port, int deviceIdSlot, std::atomic<int>& deviceId, bool signIn) {
    snClientT client;
    try {
        client.Connect(QStringLiteral("127.0.0.1"), port);
        if (signIn) {  // not for the echo server
            LoginRec login;
            login.setLoginId(benchLogin());
            login.setPassword(QStringLiteral("pw"));
            client.Login(login);
            if (login.errCode() != 0) throw GeneralError(QStringLiteral("login refused: %1").arg(login.errCode()));
            if (w.index == deviceIdSlot) {
                DeviceRec dev;
                dev.setOwnerId(login.ownerId());
                dev.setDevName(QStringLiteral("Kitchen"));
                dev.setMacAddr(benchMac());
                dev.setMasterDeviceId(-1);
                dev.setActive(true);
                client.addDevice(dev);
                if (dev.errCode() != 0) throw GeneralError(QStringLiteral("addDevice refused: %1").arg(dev.errCode()));
                deviceId = dev.deviceId();
            }
        }
    } catch (const GeneralError& e) {
        w.error = e.message();
    }

    int seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(c.m);
            ++c.done;
            c.cv.notify_all();
            c.cv.wait(lock, [&] { return c.quit || c.round != seen; });
            if (c.quit) break;
            seen = c.round;
            if (w.index >= c.active || !w.error.isEmpty()) continue;
        }
        w.latencyNs.clear();
        w.failures = 0;
        DeviceRec r;
        const int id = deviceId;
        try {
            for (SteadyClock::time_point t0 = SteadyClock::now(); t0 < c.deadline;) {
                r.setDeviceId(id);
                client.getDevice(r);
                const SteadyClock::time_point t1 = SteadyClock::now();
                w.latencyNs.push_back(uint32_t(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count()));
                if (r.errCode() != 0) ++w.failures;
                t0 = t1;
            }
        } catch (const GeneralError& e) {
            w.error = e.message();
        }
    }
    if (client.connected() && w.error.isEmpty()) {
        try {
            client.Disconnect();
        } catch (const GeneralError&) {
        }
    }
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

std::vector<int> clientCounts() {
    std::vector<int> ks;
    const QByteArray env = qgetenv("HBS_BENCH_CLIENTS");
    for (const QByteArray& part : (env.isEmpty() ? QByteArray("1,8,50") : env).split(',')) {
        if (const int k = part.trimmed().toInt(); k > 0) ks.push_back(k);
    }
    return ks;
}

// CPU time (user + system) of a process so far, in seconds.
double processCpuSeconds(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray stat = f.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

double ms(uint32_t ns) { return ns / 1e6; }

// Server processes under test with their own set of client threads.
struct Target {
    const char* name = "";
    std::vector<std::unique_ptr<ServerProcess>> processes;
    std::vector<qint64> pids;
    std::vector<int> ports;
    bool signIn = true;
    Control control;
    std::atomic<int> deviceId{0};
    std::vector<Worker> workers;
    std::vector<std::thread> threads;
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

void waitAllDone(Target& t) {
    std::unique_lock<std::mutex> lock(t.control.m);
    t.control.cv.wait(lock, [&] { return t.control.done == int(t.workers.size()); });
}

// Connects (and signs in) all clients; the number that failed.
int connectAll(Target& t, int n) {
    t.workers.resize(size_t(n));
    if (!t.signIn) t.deviceId = 1;
    for (int i = 0; i < n; ++i) {
        t.workers[size_t(i)].index = i;
        const int port = t.ports[size_t(i) % t.ports.size()];  // client i on process i mod N
        t.threads.emplace_back(runWorker, std::ref(t.workers[size_t(i)]), std::ref(t.control), port, 0,
                               std::ref(t.deviceId), t.signIn);
    }
    waitAllDone(t);
    int failed = 0;
    for (const Worker& w : t.workers) {
        if (!w.error.isEmpty() && ++failed == 1) std::fprintf(stderr, "%s client %d: %s\n", t.name, w.index, qPrintable(w.error));
    }
    return failed;
}

void stopAll(Target& t) {
    {
        std::lock_guard<std::mutex> lock(t.control.m);
        t.control.quit = true;
    }
    t.control.cv.notify_all();
    for (std::thread& th : t.threads) th.join();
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

// One round of the first k clients of t, added to the tally.
void runRound(Target& t, int k, double seconds, Tally& tally) {
    const double serverCpu0 = cpuSeconds(t);
    const double clientCpu0 = processCpuSeconds(QCoreApplication::applicationPid());
    const SteadyClock::time_point start = SteadyClock::now();
    {
        std::lock_guard<std::mutex> lock(t.control.m);
        t.control.done = 0;
        t.control.active = k;
        t.control.deadline =
            start + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
        ++t.control.round;
    }
    t.control.cv.notify_all();
    waitAllDone(t);
    tally.elapsed += std::chrono::duration<double>(SteadyClock::now() - start).count();
    tally.serverCpu += cpuSeconds(t) - serverCpu0;
    tally.clientCpu += processCpuSeconds(QCoreApplication::applicationPid()) - clientCpu0;
    for (int i = 0; i < k; ++i) {
        const Worker& w = t.workers[size_t(i)];
        tally.latencyNs.insert(tally.latencyNs.end(), w.latencyNs.begin(), w.latencyNs.end());
        tally.failed += w.failures;
        if (!w.error.isEmpty()) {
            std::fprintf(stderr, "%s client %d: %s\n", t.name, i, qPrintable(w.error));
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
    std::printf("%-9s %8d %10zu %12.0f %9.3f %9.3f %9.3f %9ld %10.0f%% %10.1f %10.0f%%\n", t.name, k, all.size(),
                res.rps, ms(pct(0.50)), ms(pct(0.99)), ms(all.back()), tally.failed,
                tally.serverCpu / tally.elapsed * 100, res.cpuPerRequestUs, tally.clientCpu / tally.elapsed * 100);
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

    const SteadyClock::time_point signInStart = SteadyClock::now();
    const int failedSignIns = connectAll(server, maxK);
    const double signInSeconds = std::chrono::duration<double>(SteadyClock::now() - signInStart).count();
    std::printf("%d clients signed in in %.2f s (%d failed), device %d\n", maxK - failedSignIns, signInSeconds,
                failedSignIns, int(server.deviceId));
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
    if (failedSignIns > 0 || failedEcho > 0 || server.deviceId == 0 || !writer.error.isEmpty()) {
        stopWriter();
        stopAll(server);
        stopAll(echo);
        return 1;
    }

    // CPU columns: the share of one core used by the server and by this
    // program (all its client threads) during the round, and the server's CPU
    // time per request.
    std::printf("\n%-9s %8s %10s %12s %9s %9s %9s %9s %11s %10s %11s\n", "server", "clients", "requests", "requests/s",
                "p50 ms", "p99 ms", "max ms", "failed", "server CPU", "CPU/req us", "client CPU");
    int rc = 0;
    for (const int k : ks) {
        // In slices taken in turn, so that a burst of other load on the
        // machine falls on both servers alike.
        Tally ta, tb;
        const long writes0 = writer.writes;
        for (int i = 0; i < slices; ++i) {
            writer.on = true;
            runRound(server, k, seconds / slices, ta);
            writer.on = false;
            runRound(echo, k, seconds / slices, tb);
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
