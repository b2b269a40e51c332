// lstLog at scale: a device's call log of N calls (default 100,000 and
// 1,000,000) listed for 360 days, timed from the request to the rows loaded
// in a Dataset on the client (the server's query and packet, the transfer,
// the client's load). A plain timed program.
//
// Setup (not timed): a temporary database, `hbserver add-owner`,
// `hbserver serve --port 0` as a child process, a device added over the
// client link, then `hbserver seed-log` adding calls until the log holds N.
// For each N the list is fetched 5 times; the median and the spread are
// printed with the server's resident memory and its peak (VmHWM, from
// /proc). While each list is made, a second client signed in to the same
// account sends getDevice back to back; the longest of those waits shows
// whether one long list holds up the other clients.
//
// Beside each list: hbserver's CPU time for it, and, on a SQLite file, the
// time SQLite itself takes for the same query in this process (every row
// stepped, every column read), the anchor of the server's list.
//
// Environment: HBS_BENCH_LOG_COUNTS (default "100000,1000000"),
// HBS_BENCH_WORKERS (hbserver's --db-workers), HBS_BENCH_DB (hbserver's
// --db: a database the bench adds an account of its own to, instead of a new
// temporary one) and HBS_BENCH_PROCESSES (N hbserver processes on the one
// database, default 1: the list is asked of the first, the probing client
// uses the second).
#include "bench_support.h"
#include "client/client.h"
#include "protocol/dataset.h"
#include "protocol/records.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

using namespace hbs::proto;
using namespace hbs::client;
using SteadyClock = std::chrono::steady_clock;

using namespace hbsbench;

namespace {

// The device of this run, unique as benchLogin().
QString benchMac() { return QStringLiteral("0001%1").arg(quint32(QCoreApplication::applicationPid()), 8, 16, QChar('0')).toUpper(); }

int32_t signIn(snClientT& c, int port) {
    c.Connect(QStringLiteral("127.0.0.1"), port);
    LoginRec login;
    login.setLoginId(benchLogin());
    login.setPassword(QStringLiteral("pw"));
    c.Login(login);
    if (login.errCode() != 0) throw GeneralError(QStringLiteral("login refused"));
    return login.ownerId();
}

// SQLite's own time for the log list's query (the server's text) on the
// file: milliseconds of wall and CPU time, and the rows; -1 on failure.
struct QueryTime {
    double wallMs = -1, cpuMs = -1;
    long rows = 0;
};
QueryTime sqliteQuery(const QString& file, int32_t ownerId, int32_t deviceId, int days) {
    QueryTime out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return out;
    }
    static const char sql[] =
        "SELECT c.log_id, c.call_time, c.phone_no, c.cid_name, c.hb_action, d.dev_name"
        " FROM calls c JOIN devices d ON d.device_id = c.device_id"
        " WHERE c.decided_by = ? AND c.owner_id = ? AND c.call_time >= ?"
        " ORDER BY c.call_time DESC, c.log_id DESC";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(st, 1, deviceId);
        sqlite3_bind_int64(st, 2, ownerId);
        sqlite3_bind_int64(st, 3, int64_t(time(nullptr)) - int64_t(days) * 86400);
        auto threadCpuMs = [] {
            timespec t;
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
        };
        const double cpu0 = threadCpuMs();
        const SteadyClock::time_point t0 = SteadyClock::now();
        int64_t sum = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            sum += sqlite3_column_int64(st, 0) + sqlite3_column_int64(st, 1) + sqlite3_column_int64(st, 4);
            for (int c : {2, 3, 5}) {
                sqlite3_column_text(st, c);
                sum += sqlite3_column_bytes(st, c);
            }
            ++out.rows;
        }
        out.wallMs = std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count();
        out.cpuMs = threadCpuMs() - cpu0;
        if (sum == 42) std::fprintf(stderr, " ");  // keeps the reads
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<int> counts;
    const QByteArray env = qgetenv("HBS_BENCH_LOG_COUNTS");
    for (const QByteArray& part : (env.isEmpty() ? QByteArray("100000,1000000") : env).split(','))
        if (const int n = part.trimmed().toInt(); n > 0) counts.push_back(n);
    std::sort(counts.begin(), counts.end());

    int processes = 1;
    if (const QByteArray n = qgetenv("HBS_BENCH_PROCESSES"); !n.isEmpty()) processes = n.toInt();
    if (processes < 1) return 2;
    QTemporaryDir dir;
    // HBS_BENCH_DB: another --db, such as the URL of an empty PostgreSQL database.
    const QByteArray givenDb = qgetenv("HBS_BENCH_DB");
    const QString db = givenDb.isEmpty() ? dir.filePath("bench.db") : QString::fromUtf8(givenDb);
    if (!runServer({"add-owner", "--db", db, "--login", benchLogin(), "--password", "pw", "--email", "b@example.org"}))
        return 1;
    QStringList extra;
    if (const QByteArray w = qgetenv("HBS_BENCH_WORKERS"); !w.isEmpty()) extra << "--db-workers" << QString::fromUtf8(w);
    std::vector<std::unique_ptr<ServerProcess>> servers;
    std::vector<int> ports;
    for (int i = 0; i < processes; ++i) {
        auto server = std::make_unique<ServerProcess>();
        if (!server->start(db, extra)) return 1;
        ports.push_back(server->port());
        servers.push_back(std::move(server));
    }
    const int port = ports.front();
    const int probePort = ports[size_t(1) % ports.size()];
    const qint64 pid = servers.front()->pid();
    std::fprintf(stderr, "database %s, %d hbserver process(es)\n",
                 givenDb.isEmpty() ? "temporary SQLite file" : givenDb.constData(), processes);

    int rc = 0;
    try {
        snClientT client;
        const int32_t ownerId = signIn(client, port);
        DeviceRec dev;
        dev.setDevName(QStringLiteral("Kitchen"));
        dev.setMacAddr(benchMac());
        dev.setMasterDeviceId(-1);
        dev.setActive(true);
        client.addDevice(dev);
        if (dev.errCode() != 0) throw GeneralError(QStringLiteral("addDevice refused"));

        std::printf("%10s %12s %12s %12s %14s %12s %12s %12s %14s %12s %12s\n", "calls", "median ms", "min ms",
                    "max ms", "other max ms", "RSS MiB", "anon MiB", "peak MiB", "server CPU ms", "SQLite ms",
                    "SQLite CPU");
        // The other client lives on its own thread (a socket belongs to the
        // thread that made it) and probes while `listing` is set.
        std::atomic<bool> listing{false}, quit{false}, ready{false};
        std::atomic<double> worst{0};
        std::thread prober([&] {
            try {
                snClientT other;
                signIn(other, probePort);
                ready = true;
                DeviceRec r;
                while (!quit) {
                    if (!listing) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        continue;
                    }
                    r.setDeviceId(dev.deviceId());
                    const SteadyClock::time_point t0 = SteadyClock::now();
                    other.getDevice(r);
                    const double took = std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count();
                    if (took > worst) worst = took;
                }
                other.Disconnect();
            } catch (const GeneralError& e) {
                std::fprintf(stderr, "prober: %s\n", qPrintable(e.message()));
                ready = true;
            }
        });
        struct JoinOnExit {
            std::atomic<bool>& quit;
            std::thread& t;
            ~JoinOnExit() {
                quit = true;
                if (t.joinable()) t.join();
            }
        } joinProber{quit, prober};
        while (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        int have = 0;
        for (const int n : counts) {
            const SteadyClock::time_point s0 = SteadyClock::now();
            if (!runServer({"seed-log", "--db", db, "--device", QString::number(dev.deviceId()), "--count",
                            QString::number(n - have), "--days", "360"}))
                return 1;
            std::fprintf(stderr, "seeded %d calls in %.1f s\n", n - have,
                         std::chrono::duration<double>(SteadyClock::now() - s0).count());
            have = n;
            std::vector<double> times, serverCpu;
            double otherMax = 0;
            for (int rep = 0; rep < 5; ++rep) {
                const double cpu0 = processCpuSeconds(pid);
                worst = 0;
                listing = true;
                LogListRequest req;
                req.setDeviceId(dev.deviceId());
                req.setDays(361);  // the seeded calls span 360 days back from when they were made
                Dataset ds;
                const SteadyClock::time_point t0 = SteadyClock::now();
                client.lstLog(req, ds);
                const double took = std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count();
                listing = false;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the last probe ends
                if (ds.rowCount() != n) {
                    std::fprintf(stderr, "listed %d rows, not %d\n", ds.rowCount(), n);
                    rc = 1;
                }
                times.push_back(took);
                serverCpu.push_back((processCpuSeconds(pid) - cpu0) * 1e3);
                otherMax = std::max(otherMax, worst.load());
            }
            std::sort(times.begin(), times.end());
            std::sort(serverCpu.begin(), serverCpu.end());
            // SQLite alone, five times, the median (a file only).
            std::vector<QueryTime> own;
            for (int rep = 0; rep < 5 && givenDb.isEmpty(); ++rep)
                own.push_back(sqliteQuery(db, ownerId, dev.deviceId(), 361));
            std::sort(own.begin(), own.end(), [](const QueryTime& a, const QueryTime& b) { return a.wallMs < b.wallMs; });
            const QueryTime mid = own.empty() ? QueryTime() : own[own.size() / 2];
            if (!own.empty() && mid.rows != n) std::fprintf(stderr, "SQLite's query gave %ld rows\n", mid.rows);
            std::printf("%10d %12.0f %12.0f %12.0f %14.1f %12.1f %12.1f %12.1f %14.0f %12.0f %12.0f\n", n, times[2],
                        times.front(), times.back(), otherMax, procStatusKb(pid, "VmRSS") / 1024.0,
                        procStatusKb(pid, "RssAnon") / 1024.0, procStatusKb(pid, "VmHWM") / 1024.0, serverCpu[2],
                        mid.wallMs, mid.cpuMs);
            std::fflush(stdout);
        }
        client.Disconnect();
    } catch (const GeneralError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        rc = 1;
    }
    servers.clear();
    return rc;
}
