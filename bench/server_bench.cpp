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
// HBS_BENCH_CLIENTS (the values of K, default "1,8,50") and
// HBS_BENCH_WORKERS (hbserver's --db-workers; default: its own default).
#include "net/client.h"
#include "net/records.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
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

using namespace hbs::net;

namespace {

using SteadyClock = std::chrono::steady_clock;

bool runServer(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(HBSERVER_PATH), args);
    if (!p.waitForFinished(60000)) return false;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "hbserver %s: %s\n", qPrintable(args.first()), p.readAll().constData());
        return false;
    }
    return true;
}

// A line of /proc/PID/status, in kB (-1 when missing).
long procStatusKb(qint64 pid, const char* key) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed().split(' ').first().toLong();
    }
    return -1;
}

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

void runWorker(Worker& w, Control& c, int port, int deviceIdSlot, std::atomic<int>& deviceId, bool signIn) {
    snClientT client;
    try {
        client.Connect(QStringLiteral("127.0.0.1"), port);
        if (signIn) {  // not for the echo server
            LoginRec login;
            login.setLoginId(QStringLiteral("bench"));
            login.setPassword(QStringLiteral("pw"));
            client.Login(login);
            if (login.errCode() != 0) throw GeneralError(QStringLiteral("login refused: %1").arg(login.errCode()));
            if (w.index == deviceIdSlot) {
                DeviceRec dev;
                dev.setOwnerId(login.ownerId());
                dev.setDevName(QStringLiteral("Kitchen"));
                dev.setMacAddr(QStringLiteral("00000000BE01"));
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

// A server process under test with its own set of client threads.
struct Target {
    const char* name = "";
    QProcess process;
    qint64 pid = 0;
    int port = 0;
    bool signIn = true;
    Control control;
    std::atomic<int> deviceId{0};
    std::vector<Worker> workers;
    std::vector<std::thread> threads;
};

bool start(Target& t, const QString& program, const QStringList& args) {
    t.process.setStandardErrorFile(QProcess::nullDevice());  // one log line per connection and sign-in
    t.process.start(program, args);
    QByteArray out;
    static const QRegularExpression listening(QStringLiteral("listening on [^:\\s]+:(\\d+)"));
    while (t.port == 0 && t.process.waitForReadyRead(10000)) {
        out += t.process.readAllStandardOutput();
        const QRegularExpressionMatch m = listening.match(QString::fromUtf8(out));
        if (m.hasMatch()) t.port = m.captured(1).toInt();
    }
    if (t.port == 0) {
        std::fprintf(stderr, "%s did not come up\n", t.name);
        return false;
    }
    t.pid = t.process.processId();
    return true;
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
        t.threads.emplace_back(runWorker, std::ref(t.workers[size_t(i)]), std::ref(t.control), t.port, 0,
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
    t.process.terminate();
    t.process.waitForFinished(5000);
}

struct RoundResult {
    double rps = 0;
    double cpuPerRequestUs = 0;
    bool ok = true;
};

RoundResult runRound(Target& t, int k, double seconds) {
    RoundResult res;
    const double serverCpu0 = processCpuSeconds(t.pid);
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
    const double elapsed = std::chrono::duration<double>(SteadyClock::now() - start).count();
    const double serverCpuSeconds = processCpuSeconds(t.pid) - serverCpu0;
    const double clientCpu = (processCpuSeconds(QCoreApplication::applicationPid()) - clientCpu0) / elapsed;

    std::vector<uint32_t> all;
    long failed = 0;
    for (int i = 0; i < k; ++i) {
        const Worker& w = t.workers[size_t(i)];
        all.insert(all.end(), w.latencyNs.begin(), w.latencyNs.end());
        failed += w.failures;
        if (!w.error.isEmpty()) {
            std::fprintf(stderr, "%s client %d: %s\n", t.name, i, qPrintable(w.error));
            res.ok = false;
        }
    }
    if (all.empty()) {
        std::printf("%-9s %8d   no requests completed\n", t.name, k);
        res.ok = false;
        return res;
    }
    std::sort(all.begin(), all.end());
    auto pct = [&](double p) { return all[std::min(all.size() - 1, size_t(p * double(all.size())))]; };
    res.rps = double(all.size()) / elapsed;
    res.cpuPerRequestUs = serverCpuSeconds / double(all.size()) * 1e6;
    std::printf("%-9s %8d %10zu %12.0f %9.3f %9.3f %9.3f %9ld %10.0f%% %10.1f %10.0f%%\n", t.name, k, all.size(),
                res.rps, ms(pct(0.50)), ms(pct(0.99)), ms(all.back()), failed, serverCpuSeconds / elapsed * 100,
                res.cpuPerRequestUs, clientCpu * 100);
    std::fflush(stdout);
    if (failed > 0) res.ok = false;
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

    QTemporaryDir dir;
    const QString db = dir.filePath("bench.db");
    if (!runServer({"add-owner", "--db", db, "--login", "bench", "--password", "pw", "--email", "b@example.org"}))
        return 1;

    Target server;
    server.name = "hbserver";
    QStringList args{"serve", "--db", db, "--listen", "127.0.0.1", "--port", "0"};
    if (const QByteArray w = qgetenv("HBS_BENCH_WORKERS"); !w.isEmpty()) args << "--db-workers" << QString::fromUtf8(w);
    Target echo;
    echo.name = "echo";
    echo.signIn = false;
    if (!start(server, QStringLiteral(HBSERVER_PATH), args) || !start(echo, QStringLiteral(HBECHO_PATH), {})) return 1;
    std::printf("hbserver pid %lld on 127.0.0.1:%d, echo pid %lld on 127.0.0.1:%d; %d clients each, rounds of %.1f s\n",
                server.pid, server.port, echo.pid, echo.port, maxK, seconds);
    printMemory(server.pid, "after start");

    const SteadyClock::time_point signInStart = SteadyClock::now();
    const int failedSignIns = connectAll(server, maxK);
    const double signInSeconds = std::chrono::duration<double>(SteadyClock::now() - signInStart).count();
    std::printf("%d clients signed in in %.2f s (%d failed), device %d\n", maxK - failedSignIns, signInSeconds,
                failedSignIns, int(server.deviceId));
    const int failedEcho = connectAll(echo, maxK);
    printMemory(server.pid, "after sign-in");
    if (failedSignIns > 0 || failedEcho > 0 || server.deviceId == 0) {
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
        const RoundResult a = runRound(server, k, seconds);
        const RoundResult b = runRound(echo, k, seconds);
        if (!a.ok || !b.ok) rc = 1;
        if (b.rps > 0 && a.cpuPerRequestUs > 0)
            std::printf("%-9s %8d   throughput hbserver/echo %.2f, CPU per request echo/hbserver %.2f\n", "ratio", k,
                        a.rps / b.rps, b.cpuPerRequestUs / a.cpuPerRequestUs);
    }
    std::printf("\n");
    printMemory(server.pid, "after the rounds");
    stopAll(server);
    stopAll(echo);
    return rc;
}
