// hbserver's small request over TLS beside plain: K clients on loopback, each
// its own thread and its own snClientT, send getDevice requests back to back
// for a fixed time, once to hbserver's plain port and once to its TLS port,
// in turn. Reports the requests per second of all clients together, the
// latency of one request as the client sees it (p50, p99, max), the server's
// CPU time per request and its resident memory.
//
// Setup (not timed): a temporary database, `hbserver add-owner`, a throwaway
// self-signed certificate (P-256) made with openssl, then `hbserver serve
// --port 0 --tls-cert --tls-key --tls-port N` as a child process; the clients
// of the TLS port trust the certificate by its pin. Before the rounds, the
// connection (hello) and the sign-in of one client are timed 50 times each
// way: the handshake's cost. All clients of the largest K connect and sign in
// on both ports first; each round then uses the first K of them.
//
// Environment: HBS_BENCH_SECONDS (length of a round, default 5),
// HBS_BENCH_CLIENTS (the values of K, default "1,8,50"), HBS_BENCH_WORKERS
// (hbserver's --db-workers), HBS_BENCH_SLICES (each round cut into N slices,
// plain's and TLS's taken in turn; default 1), HBS_BENCH_HANDSHAKE_FLOOD=N (N
// `openssl s_time -new` processes make TLS handshakes with the TLS port as
// fast as they can during all the rounds, none of them signing in).
#include "bench_support.h"
#include "client/client.h"
#include "client/tls.h"
#include "protocol/records.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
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

// The device of this run, unique as benchLogin().
QString benchMac() { return QStringLiteral("0000%1").arg(quint32(QCoreApplication::applicationPid()), 8, 16, QChar('0')).toUpper(); }

void runWorker(Worker& w, Control& c, int port, int deviceIdSlot, std::atomic<int>& deviceId) {
    snClientT client;
    try {
        client.Connect(QStringLiteral("127.0.0.1"), port);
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

// Clients of the TLS port encrypt, trusting its certificate by its pin.
class BenchTrust : public TrustPolicy {
public:
    int tlsPort = -1;
    QString pin;
    LinkSecurity securityFor(const QString&, int port) override {
        LinkSecurity s;
        s.tls = port == tlsPort;
        s.pin = pin;
        return s;
    }
};

// A throwaway self-signed certificate (P-256) made with openssl in `dir`.
bool makeCertificate(const QString& dir, QString* pin) {
    QProcess p;
    p.start(QStringLiteral("openssl"),
            {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "2", "-subj",
             "/CN=localhost", "-keyout", dir + "/tls.key", "-out", dir + "/tls.crt"});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return false;
    QString why;
    const QList<QSslCertificate> c = readCertificates(dir + "/tls.crt", &why);
    if (c.isEmpty()) return false;
    *pin = certificateFingerprint(c.first());
    return true;
}

int freePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Times `n` connections (hello and disconnect) and `n` sign-ins one after
// another on the port; prints the medians and the server's CPU per one.
void timeConnections(const char* name, int port, qint64 pid, int n) {
    for (const bool signIn : {false, true}) {
        std::vector<double> t;
        const double cpu0 = processCpuSeconds(pid);
        for (int i = 0; i < n; ++i) {
            const SteadyClock::time_point t0 = SteadyClock::now();
            snClientT c;
            c.Connect(QStringLiteral("127.0.0.1"), port);
            if (signIn) {
                LoginRec login;
                login.setLoginId(benchLogin());
                login.setPassword(QStringLiteral("pw"));
                c.Login(login);
            }
            c.Disconnect();
            t.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count());
        }
        const double cpu = (processCpuSeconds(pid) - cpu0) / n * 1e3;
        std::sort(t.begin(), t.end());
        std::printf("%-9s %-22s x%-4d median %7.2f ms  p90 %7.2f ms  server CPU %6.2f ms each\n", name,
                    signIn ? "connect + sign-in" : "connect (hello)", n, t[t.size() / 2], t[t.size() * 9 / 10], cpu);
    }
    std::fflush(stdout);
}

// One port of the server under test with its own set of client threads.
struct Target {
    const char* name = "";
    qint64 pid = 0;
    int port = 0;
    Control control;
    std::atomic<int> deviceId{0};
    std::vector<Worker> workers;
    std::vector<std::thread> threads;
};

void waitAllDone(Target& t) {
    std::unique_lock<std::mutex> lock(t.control.m);
    t.control.cv.wait(lock, [&] { return t.control.done == int(t.workers.size()); });
}

// Connects (and signs in) all clients; the number that failed.
int connectAll(Target& t, int n) {
    t.workers.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        t.workers[size_t(i)].index = i;
        // The first client adds the device, unless another target's did.
        t.threads.emplace_back(runWorker, std::ref(t.workers[size_t(i)]), std::ref(t.control), t.port,
                               t.deviceId != 0 ? -1 : 0, std::ref(t.deviceId));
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
    tally.elapsed += std::chrono::duration<double>(SteadyClock::now() - start).count();
    tally.serverCpu += processCpuSeconds(t.pid) - serverCpu0;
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
    int slices = 1;
    if (const QByteArray n = qgetenv("HBS_BENCH_SLICES"); !n.isEmpty()) slices = n.toInt();
    if (slices < 1) return 2;

    QTemporaryDir dir;
    const QString db = dir.filePath("bench.db");
    if (!runServer({"add-owner", "--db", db, "--login", benchLogin(), "--password", "pw", "--email", "b@example.org"}))
        return 1;
    BenchTrust trust;
    if (!makeCertificate(dir.path(), &trust.pin)) {
        std::fprintf(stderr, "openssl did not make a certificate\n");
        return 1;
    }
    trust.tlsPort = freePort();
    setTrustPolicy(&trust);
    QStringList args{"serve",      "--db",      db, "--listen", "127.0.0.1", "--port", "0", "--tls-cert",
                     dir.filePath("tls.crt"), "--tls-key", dir.filePath("tls.key"), "--tls-port",
                     QString::number(trust.tlsPort)};
    if (const QByteArray w = qgetenv("HBS_BENCH_WORKERS"); !w.isEmpty()) args << "--db-workers" << QString::fromUtf8(w);
    ServerProcess process;
    if (!process.startProgram(hbserverPath(), args)) {
        std::fprintf(stderr, "hbserver did not come up: %s\n", qPrintable(process.error()));
        return 1;
    }
    Target plain, tls;
    plain.name = "plain";
    tls.name = "tls";
    plain.pid = tls.pid = process.pid();
    plain.port = process.port();
    tls.port = trust.tlsPort;
    timeConnections("plain", plain.port, plain.pid, 50);
    timeConnections("tls", tls.port, tls.pid, 50);

    std::vector<std::unique_ptr<QProcess>> flood;
    const int floods = qEnvironmentVariableIntValue("HBS_BENCH_HANDSHAKE_FLOOD");
    for (int i = 0; i < floods; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->setStandardOutputFile(QProcess::nullDevice());
        p->start(QStringLiteral("openssl"), {"s_time", "-connect", QStringLiteral("127.0.0.1:%1").arg(tls.port),
                                             "-new", "-time", "100000"});
        flood.push_back(std::move(p));
    }
    if (floods > 0) std::printf("handshake flood: %d openssl s_time processes on the TLS port\n", floods);
    std::printf("hbserver pid %lld, plain port %d, TLS port %d; %d clients each, rounds of %.1f s\n", process.pid(),
                plain.port, tls.port, maxK, seconds);
    printMemory(process.pid(), "after start");

    const SteadyClock::time_point signInStart = SteadyClock::now();
    const int failedPlain = connectAll(plain, maxK);
    const double signInSeconds = std::chrono::duration<double>(SteadyClock::now() - signInStart).count();
    std::printf("%d clients signed in in %.2f s (%d failed), device %d\n", maxK - failedPlain, signInSeconds,
                failedPlain, int(plain.deviceId));
    tls.deviceId = int(plain.deviceId);
    const int failedTls = connectAll(tls, maxK);
    printMemory(process.pid(), "after sign-in");
    if (failedPlain > 0 || failedTls > 0 || plain.deviceId == 0) {
        stopAll(plain);
        stopAll(tls);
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
        // machine falls on both ports alike.
        Tally ta, tb;
        for (int i = 0; i < slices; ++i) {
            runRound(plain, k, seconds / slices, ta);
            runRound(tls, k, seconds / slices, tb);
        }
        const RoundResult a = report(plain, k, ta);
        const RoundResult b = report(tls, k, tb);
        if (!a.ok || !b.ok) rc = 1;
        if (a.rps > 0 && b.cpuPerRequestUs > 0)
            std::printf("%-9s %8d   throughput tls/plain %.2f, CPU per request plain/tls %.2f\n", "ratio", k,
                        b.rps / a.rps, a.cpuPerRequestUs / b.cpuPerRequestUs);
    }
    std::printf("\n");
    printMemory(process.pid(), "after the rounds");
    stopAll(plain);
    stopAll(tls);
    process.stop();
    return rc;
}
