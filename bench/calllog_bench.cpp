// The call history screen with a big log: a device with 100,000 calls over
// 360 days in a real hbserver on loopback. Times the whole load (lstLog
// request, reply, dataset decode, date texts, grid filled), a sort of the
// "Date" column and a filter keystroke on the sorted list.
//
// Setup (not timed): a temporary database, `hbserver serve` on a free port,
// an account and a device made over the client link, then
// `hbserver seed-log` fills the device's log.
#include "app/grid.h"
#include "app/session.h"
#include "app/signin.h"
#include "screens/calllog/loglistform.h"

#include "net/client.h"
#include "net/records.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

using namespace hbs::net;
using namespace hbs::core;
using namespace hbs::ui;

namespace {

int gCalls = 100000;
int gDays = 360;
TlogListForm* gForm = nullptr;

bool runServer(const QStringList& args, QString* out = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(HBSERVER_PATH), args);
    if (!p.waitForFinished(600000)) return false;
    const QString text = QString::fromUtf8(p.readAll());
    if (out) *out = text;
    if (p.exitCode() != 0) std::fprintf(stderr, "hbserver %s: %s\n", qPrintable(args.first()), qPrintable(text));
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void BM_LoadLogList(benchmark::State& state) {
    for (auto _ : state) {
        gForm->loadLogList();
        benchmark::DoNotOptimize(gForm->fLogRecords->rowCount());
    }
    state.counters["rows"] = gForm->fLogRecords->rowCount();
    state.SetItemsProcessed(state.iterations() * gForm->fLogRecords->rowCount());
}

void BM_SortDate(benchmark::State& state) {
    gForm->loadLogList();  // the server's order, unsorted
    for (auto _ : state) gForm->fLogRecords->titleClick(llDate);  // ascending, then reversed, ...
    state.counters["rows"] = gForm->fLogRecords->rowCount();
}

// One keystroke into the filter box and its removal, on the list sorted by
// "Date": the rows that match are picked and sorted again; the cleared box
// brings back (and sorts) all of them.
void BM_FilterKeystroke(benchmark::State& state) {
    gForm->loadLogList();
    gForm->fLogRecords->titleClick(llDate);
    int shown = 0;
    for (auto _ : state) {
        gForm->fFilter->setText(QStringLiteral("a"));
        shown = gForm->fLogRecords->rowCount();
        gForm->fFilter->clear();
    }
    gForm->fFilter->clear();
    state.counters["matching"] = shown;
}

BENCHMARK(BM_LoadLogList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SortDate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (const QByteArray n = qgetenv("HBS_BENCH_CALLS"); !n.isEmpty()) gCalls = n.toInt();

    QTemporaryDir dir;
    const QString db = dir.filePath("bench.db");
    if (!runServer({"add-owner", "--db", db, "--login", "bench", "--password", "pw", "--email", "b@example.org"}))
        return 1;
    QProcess server;
    server.start(QStringLiteral(HBSERVER_PATH), {"serve", "--db", db, "--listen", "127.0.0.1", "--port", "0"});
    int port = 0;
    static const QRegularExpression listening(QStringLiteral("listening on [^:]+:(\\d+)"));
    while (port == 0 && server.waitForReadyRead(10000)) {
        const QRegularExpressionMatch m = listening.match(QString::fromUtf8(server.readAllStandardOutput()));
        if (m.hasMatch()) port = m.captured(1).toInt();
    }
    if (port == 0) {
        std::fprintf(stderr, "hbserver did not come up\n");
        return 1;
    }

    SessionState& s = session();
    s.client = std::make_unique<snClientT>();
    s.client->Connect(QStringLiteral("127.0.0.1"), port);
    LoginRec login;
    login.setLoginId(QStringLiteral("bench"));
    login.setPassword(QStringLiteral("pw"));
    s.client->Login(login);
    s.ownerId = login.ownerId();
    DeviceRec dev;
    dev.setOwnerId(s.ownerId);
    dev.setDevName(QStringLiteral("Kitchen"));
    dev.setMacAddr(QStringLiteral("00000000BE01"));
    dev.setMasterDeviceId(-1);
    dev.setActive(true);
    s.client->addDevice(dev);
    if (dev.errCode() != 0) return 1;

    QString seeded;
    if (!runServer({"seed-log", "--db", db, "--device", QString::number(dev.deviceId()), "--count",
                    QString::number(gCalls), "--days", QString::number(gDays)},
                   &seeded))
        return 1;
    std::fprintf(stderr, "%s", qPrintable(seeded));
    refreshDeviceTable();

    TlogListForm form;
    gForm = &form;
    form.fDays->setCurrentText(QString::number(gDays));  // loads once
    form.show();  // the grid as the user sees it (offscreen)
    QCoreApplication::processEvents();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    gForm = nullptr;
    s.client->Disconnect();
    s.client.reset();
    server.terminate();
    server.waitForFinished(5000);
    return 0;
}
