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
// Environment: HBS_BENCH_SECONDS (length of a round, default 5) and
// HBS_BENCH_CLIENTS (the values of K, default "1,8,64").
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

void runWorker(Worker& w, Control& c, int port, int deviceIdSlot, std::atomic<int>& deviceId) {
    snClientT client;
    try {
        client.Connect(QStringLiteral("127.0.0.1"), port);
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
    for (const QByteArray& part : (env.isEmpty() ? QByteArray("1,8,64") : env).split(',')) {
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

    QProcess server;
    server.setStandardErrorFile(QProcess::nullDevice());  // one log line per connection and sign-in
    server.start(QStringLiteral(HBSERVER_PATH), {"serve", "--db", db, "--listen", "127.0.0.1", "--port", "0"});
    int port = 0;
    QByteArray out;
    static const QRegularExpression listening(QStringLiteral("listening on [^:\\s]+:(\\d+)"));
    while (port == 0 && server.waitForReadyRead(10000)) {
        out += server.readAllStandardOutput();
        const QRegularExpressionMatch m = listening.match(QString::fromUtf8(out));
        if (m.hasMatch()) port = m.captured(1).toInt();
    }
    if (port == 0) {
        std::fprintf(stderr, "hbserver did not come up\n");
        return 1;
    }
    const qint64 pid = server.processId();
    std::printf("hbserver pid %lld on 127.0.0.1:%d; %d clients, rounds of %.1f s\n", pid, port, maxK, seconds);
    printMemory(pid, "after start");

    Control control;
    std::atomic<int> deviceId{0};
    std::vector<Worker> workers(static_cast<size_t>(maxK));
    std::vector<std::thread> threads;
    const SteadyClock::time_point signInStart = SteadyClock::now();
    for (int i = 0; i < maxK; ++i) {
        workers[size_t(i)].index = i;
        threads.emplace_back(runWorker, std::ref(workers[size_t(i)]), std::ref(control), port, 0, std::ref(deviceId));
    }
    auto waitAllDone = [&] {
        std::unique_lock<std::mutex> lock(control.m);
        control.cv.wait(lock, [&] { return control.done == maxK; });
    };
    waitAllDone();
    const double signInSeconds = std::chrono::duration<double>(SteadyClock::now() - signInStart).count();
    int failedSignIns = 0;
    for (const Worker& w : workers) {
        if (!w.error.isEmpty()) {
            if (++failedSignIns == 1) std::fprintf(stderr, "client %d: %s\n", w.index, qPrintable(w.error));
        }
    }
    std::printf("%d clients signed in in %.2f s (%d failed), device %d\n", maxK - failedSignIns, signInSeconds,
                failedSignIns, int(deviceId));
    printMemory(pid, "after sign-in");
    if (failedSignIns > 0 || deviceId == 0) {
        {
            std::lock_guard<std::mutex> lock(control.m);
            control.quit = true;
        }
        control.cv.notify_all();
        for (std::thread& t : threads) t.join();
        return 1;
    }

    // CPU columns: the share of one core used by the server and by this
    // program (all its client threads) during the round.
    std::printf("\n%8s %10s %12s %9s %9s %9s %9s %11s %11s\n", "clients", "requests", "requests/s", "p50 ms",
                "p99 ms", "max ms", "failed", "server CPU", "client CPU");
    int rc = 0;
    for (const int k : ks) {
        const double serverCpu0 = processCpuSeconds(pid);
        const double clientCpu0 = processCpuSeconds(QCoreApplication::applicationPid());
        const SteadyClock::time_point start = SteadyClock::now();
        {
            std::lock_guard<std::mutex> lock(control.m);
            control.done = 0;
            control.active = k;
            control.deadline = start + std::chrono::duration_cast<SteadyClock::duration>(
                                           std::chrono::duration<double>(seconds));
            ++control.round;
        }
        control.cv.notify_all();
        waitAllDone();
        const double elapsed = std::chrono::duration<double>(SteadyClock::now() - start).count();
        const double serverCpu = (processCpuSeconds(pid) - serverCpu0) / elapsed;
        const double clientCpu = (processCpuSeconds(QCoreApplication::applicationPid()) - clientCpu0) / elapsed;

        std::vector<uint32_t> all;
        long failed = 0;
        for (int i = 0; i < k; ++i) {
            const Worker& w = workers[size_t(i)];
            all.insert(all.end(), w.latencyNs.begin(), w.latencyNs.end());
            failed += w.failures;
            if (!w.error.isEmpty()) {
                std::fprintf(stderr, "client %d: %s\n", i, qPrintable(w.error));
                rc = 1;
            }
        }
        if (all.empty()) {
            std::printf("%8d   no requests completed\n", k);
            rc = 1;
            continue;
        }
        std::sort(all.begin(), all.end());
        auto pct = [&](double p) { return all[std::min(all.size() - 1, size_t(p * double(all.size())))]; };
        std::printf("%8d %10zu %12.0f %9.3f %9.3f %9.3f %9ld %10.0f%% %10.0f%%\n", k, all.size(),
                    double(all.size()) / elapsed, ms(pct(0.50)), ms(pct(0.99)), ms(all.back()), failed,
                    serverCpu * 100, clientCpu * 100);
        std::fflush(stdout);
        if (failed > 0) rc = 1;
    }
    std::printf("\n");
    printMemory(pid, "after the rounds");

    {
        std::lock_guard<std::mutex> lock(control.m);
        control.quit = true;
    }
    control.cv.notify_all();
    for (std::thread& t : threads) t.join();
    server.terminate();
    server.waitForFinished(5000);
    return rc;
}
