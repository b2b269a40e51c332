// The call history screen with a big log: a device with 100,000 calls over
// 360 days in a real hbserver on loopback. Times the whole load (lstLog
// request, reply, dataset decode, date texts, grid filled), a sort of the
// "Date" column and a filter keystroke on the sorted list. With
// HBS_BENCH_FRESH=N it first times N first loads, each in a fresh process:
// what a user waits for after starting the program.
//
// Setup (not timed): a temporary database, `hbserver serve` on a free port,
// an account and a device made over the client link, then
// `hbserver seed-log` fills the device's log.
#include "bench_support.h"
#include "app/grid.h"
#include "app/session.h"
#include "app/signin.h"
#include "screens/calllog/loglistform.h"

#include "client/client.h"
#include "protocol/dataset.h"
#include "protocol/records.h"
#include "screens/calllog/logrows.h"
#include "protocol/schemas.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>
#include <memory>

using namespace hbs::proto;
using namespace hbs::client;
using namespace hbs::ui;

using namespace hbsbench;

namespace {

int gCalls = 100000;
int gDays = 360;
TlogListForm* gForm = nullptr;

// Peak and current resident memory of this process, in MiB.
double statusMiB(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

double gBaseMiB = 0;  // resident before the first load: Qt, the fonts, the screen

double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Signs in to the server on `port` as the bench's account (the session's
// client and owner id set, as the sign-in screen leaves them).
bool signIn(int port) {
    SessionState& s = session();
    s.client = std::make_unique<snClientT>();
    s.client->Connect(QStringLiteral("127.0.0.1"), port);
    LoginRec login;
    login.setLoginId(QStringLiteral("bench"));
    login.setPassword(QStringLiteral("pw"));
    s.client->Login(login);
    s.ownerId = login.ownerId();
    return login.errCode() == 0;
}

// One process's first load: the call history shown (its 30 days loaded), then
// the whole log chosen; timed from the choice to the grid filled and painted,
// as BM_LoadLogList times it, but with nothing warmed up by an earlier load.
int firstLoad(int port) {
    if (!signIn(port)) return 1;
    refreshDeviceTable();
    TlogListForm form;
    form.show();
    QCoreApplication::processEvents();
    const double cpu0 = cpuMs();
    QElapsedTimer wall;
    wall.start();
    form.fDays->setCurrentText(QString::number(gDays));
    form.fLogRecords->viewport()->repaint();
    const double wallMs = double(wall.nsecsElapsed()) / 1e6, cpu = cpuMs() - cpu0;
    std::printf("first load in a fresh process: %d rows, %.0f ms wall, %.0f ms CPU of the client, peak %.0f MiB\n",
                form.fLogRecords->rowCount(), wallMs, cpu, statusMiB("VmHWM:"));
    session().client->Disconnect();
    return form.fLogRecords->rowCount() > 0 ? 0 : 1;
}

// The key press (F5, or a change of days) to the grid filled and painted.
void BM_LoadLogList(benchmark::State& state) {
    for (auto _ : state) {
        gForm->loadLogList();
        gForm->fLogRecords->viewport()->repaint();
        benchmark::DoNotOptimize(gForm->fLogRecords->rowCount());
    }
    state.counters["rows"] = gForm->fLogRecords->rowCount();
    state.counters["peak_MiB"] = statusMiB("VmHWM:");
    state.counters["rss_MiB"] = statusMiB("VmRSS:");
    state.counters["base_MiB"] = gBaseMiB;
    state.SetItemsProcessed(state.iterations() * gForm->fLogRecords->rowCount());
}

// The client's own part of a load, without the request and the server's
// work: the packet as it arrived decoded, the rows made ready for the grid
// (time stamps checked, sort keys, filter index), the grid filled and painted.
QByteArray gPacket;
int32_t gDeviceId = 0;
void BM_ClientPartOfLoad(benchmark::State& state) {
    if (gPacket.isEmpty()) {
        // The packet as the server sends it, for the client-only benchmark.
        LogListRequest req;
        req.setDeviceId(gDeviceId);
        req.setDays(gDays);
        Dataset ds;
        session().client->lstLog(req, ds);
        // Written again as the server writes it (same columns, same bytes).
        DatasetWriter w = lists::log.writer();
        for (int r = 0; r < ds.rowCount(); ++r) {
            w.beginRow();
            w.putInt(ds.cellInt(r, 0));
            for (int c = 1; c < 6; ++c) w.putString(ds.cellBytes(r, c).toByteArray());
            w.endRow();
        }
        gPacket = w.packet();
    }
    for (auto _ : state) {
        Dataset ds;
        ds.load(gPacket);
        auto rows = std::make_shared<LogRows>(std::move(ds), QLocale());
        gForm->fLogRecords->setRows(std::shared_ptr<const GridRows>(rows));
        gForm->fLogRecords->setCurrentCell(0, llDate);
        gForm->fLogRecords->viewport()->repaint();
        benchmark::DoNotOptimize(gForm->fLogRecords->rowCount());
    }
    state.counters["rows"] = gForm->fLogRecords->rowCount();
    state.counters["packet_MB"] = double(gPacket.size()) / 1e6;
}

void BM_SortDate(benchmark::State& state) {
    gForm->loadLogList();  // the server's order, unsorted
    for (auto _ : state) {
        gForm->fLogRecords->titleClick(llDate);  // ascending, then reversed, ...
        gForm->fLogRecords->viewport()->repaint();
    }
    state.counters["rows"] = gForm->fLogRecords->rowCount();
}

// A text column: the names, many of them alike.
void BM_SortName(benchmark::State& state) {
    gForm->loadLogList();
    for (auto _ : state) {
        gForm->fLogRecords->titleClick(llName);
        gForm->fLogRecords->viewport()->repaint();
    }
    state.counters["rows"] = gForm->fLogRecords->rowCount();
}

// One keystroke into the filter box, on the list sorted by "Date": the
// filter runs (as it does once typing pauses) and the grid is painted. Arg 0
// types "a" into an empty box (most rows match), arg 1 types the second
// character of "sm" (few match).
void BM_FilterKeystroke(benchmark::State& state) {
    gForm->loadLogList();
    gForm->fLogRecords->titleClick(llDate);
    const QString before = state.range(0) == 0 ? QString() : QStringLiteral("s");
    const QString after = state.range(0) == 0 ? QStringLiteral("a") : QStringLiteral("sm");
    int shown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        gForm->fFilter->setText(before);
        gForm->applyFilter();
        state.ResumeTiming();
        gForm->fFilter->setText(after);
        gForm->applyFilter();
        gForm->fLogRecords->viewport()->repaint();
        shown = gForm->fLogRecords->rowCount();
    }
    gForm->fFilter->clear();
    gForm->applyFilter();
    state.counters["matching"] = shown;
}

BENCHMARK(BM_LoadLogList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClientPartOfLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SortDate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SortName)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilterKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--first-load") == 0) return firstLoad(QString::fromLatin1(argv[2]).toInt());
    if (const QByteArray n = qgetenv("HBS_BENCH_CALLS"); !n.isEmpty()) gCalls = n.toInt();

    QTemporaryDir dir;
    const QString db = dir.filePath("bench.db");
    if (!runServer({"add-owner", "--db", db, "--login", "bench", "--password", "pw", "--email", "b@example.org"}))
        return 1;
    ServerProcess server;
    const int port = server.start(db) ? server.port() : 0;
    if (port == 0) {
        std::fprintf(stderr, "hbserver did not come up\n");
        return 1;
    }

    if (!signIn(port)) return 1;
    SessionState& s = session();
    DeviceRec dev;
    dev.setOwnerId(s.ownerId);
    dev.setDevName(QStringLiteral("Kitchen"));
    dev.setMacAddr(QStringLiteral("00000000BE01"));
    dev.setMasterDeviceId(-1);
    dev.setActive(true);
    s.client->addDevice(dev);
    if (dev.errCode() != 0) return 1;
    gDeviceId = dev.deviceId();

    QString seeded;
    if (!runServer({"seed-log", "--db", db, "--device", QString::number(dev.deviceId()), "--count",
                    QString::number(gCalls), "--days", QString::number(gDays)},
                   &seeded))
        return 1;
    std::fprintf(stderr, "%s", qPrintable(seeded));
    refreshDeviceTable();

    for (int i = 0, n = qEnvironmentVariableIntValue("HBS_BENCH_FRESH"); i < n; ++i) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {"--first-load", QString::number(port)});
        if (!child.waitForFinished(-1) || child.exitCode() != 0) {
            std::fprintf(stderr, "a first load failed\n");
            return 1;
        }
        std::printf("%s", child.readAllStandardOutput().constData());
        std::fflush(stdout);
    }

    TlogListForm form;
    gForm = &form;
    form.show();  // the grid as the user sees it (offscreen); loads 30 days
    QCoreApplication::processEvents();
    gBaseMiB = statusMiB("VmRSS:");
    form.fDays->setCurrentText(QString::number(gDays));  // loads the whole log
    QCoreApplication::processEvents();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    gForm = nullptr;
    s.client->Disconnect();
    s.client.reset();
    server.stop();
    return 0;
}
