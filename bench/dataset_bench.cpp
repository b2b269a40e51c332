// Decoding a call-log dataset packet of 100,000 rows and reading every cell
// as text, the way the call history fills its grid.
#include "protocol/dataset.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>

#include <benchmark/benchmark.h>

#include <cstring>

using namespace hbs::proto;

namespace {

QByteArray callLogPacket(int rows) {
    static const char* const names[] = {"SMITH JOHN", "TOLL FREE CALL", "WIRELESS CALLER", "Mom (cell)",
                                        "Müller Jürgen", "HEALTH INS CTR", "O'BRIEN PAT", "PORTLAND     OR",
                                        "LAS VEGAS    NV", "", "INTERNATIONAL", "Unavailable"};
    static const char* const actions[] = {"Connect", "Forward", "Block"};
    static const char* const devices[] = {"Kitchen", "Home office", "Garage line"};
    DatasetWriter w;
    w.addColumn(QStringLiteral("logId"), ftInteger)
        .addColumn(QStringLiteral("timeStamp"), ftDateTime)
        .addColumn(QStringLiteral("phoneNo"), ftString, 30)
        .addColumn(QStringLiteral("cidName"), ftString, 30)
        .addColumn(QStringLiteral("hbActionS"), ftString, 10)
        .addColumn(QStringLiteral("actDevName"), ftString, 30);
    // Newest first, a call every 37 seconds or so, going back about six weeks.
    const double newest = toDayCount(QDateTime(QDate(2024, 5, 31), QTime(21, 13, 5)));
    uint32_t seed = 12345;
    auto rnd = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int i = 0; i < rows; ++i) {
        w.beginRow();
        w.putInt(900000 + rows - i);
        w.putDouble(newest - i * (37.0 / 86400.0));
        w.putString(QByteArray::number(qulonglong(2000000000ull + rnd() % 7999999999ull)));
        const char* name = names[rnd() % 12];
        if (*name == '\0' && i % 2) w.putNull();
        else w.putString(QByteArray(name));
        w.putString(QByteArray(actions[rnd() % 3]));
        w.putString(QByteArray(devices[rnd() % 3]));
        w.endRow();
    }
    return w.packet();
}

void BM_DecodeCallLog(benchmark::State& state) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const int rows = int(state.range(0));
    const QByteArray packet = callLogPacket(rows);
    const QString names[] = {QStringLiteral("logId"), QStringLiteral("timeStamp"), QStringLiteral("phoneNo"),
                             QStringLiteral("cidName"), QStringLiteral("hbActionS"), QStringLiteral("actDevName")};
    qint64 chars = 0;
    for (auto _ : state) {
        Dataset ds;
        ds.load(packet);
        int cols[6];
        for (int c = 0; c < 6; ++c) cols[c] = ds.columnIndex(names[c]);
        for (ds.first(); !ds.eof(); ds.next()) {
            const int r = ds.currentRow();
            for (int c : cols) chars += ds.cellText(r, c).size();
        }
        benchmark::DoNotOptimize(chars);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * packet.size());
    state.counters["packet_bytes"] = double(packet.size());
    state.counters["rows/s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DecodeCallLog)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same through fieldText, the screens' one way of reading a column.
void BM_DecodeCallLogFieldText(benchmark::State& state) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QByteArray packet = callLogPacket(int(state.range(0)));
    const QString names[] = {QStringLiteral("logId"), QStringLiteral("timeStamp"), QStringLiteral("phoneNo"),
                             QStringLiteral("cidName"), QStringLiteral("hbActionS"), QStringLiteral("actDevName")};
    qint64 chars = 0;
    for (auto _ : state) {
        Dataset ds;
        ds.load(packet);
        for (ds.first(); !ds.eof(); ds.next())
            for (const QString& n : names) chars += fieldText(ds, n).size();
        benchmark::DoNotOptimize(chars);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * packet.size());
}
BENCHMARK(BM_DecodeCallLogFieldText)->Arg(100000)->Unit(benchmark::kMillisecond);

// What the call history does at load: every text cell's bytes (no text made)
// and every number read; texts are made later, for the cells on screen.
void BM_DecodeCallLogBytes(benchmark::State& state) {
    const QByteArray packet = callLogPacket(int(state.range(0)));
    qint64 sum = 0;
    for (auto _ : state) {
        Dataset ds;
        ds.load(packet);
        const int n = ds.rowCount();
        for (int r = 0; r < n; ++r) {
            sum += ds.cellInt(r, 0) + ds.cellInt(r, 1);
            for (int c = 2; c < 6; ++c) sum += ds.cellBytes(r, c).size();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * packet.size());
}
BENCHMARK(BM_DecodeCallLogBytes)->Arg(100000)->Unit(benchmark::kMillisecond);

// The yardstick measured in the same run: memcpy of the packet's bytes into
// a buffer of the same size.
void BM_MemcpyPacket(benchmark::State& state) {
    const QByteArray packet = callLogPacket(int(state.range(0)));
    QByteArray copy(packet.size(), Qt::Uninitialized);
    for (auto _ : state) {
        std::memcpy(copy.data(), packet.constData(), size_t(packet.size()));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * packet.size());
}
BENCHMARK(BM_MemcpyPacket)->Arg(100000)->Unit(benchmark::kMillisecond);

// Loading alone, without turning cells into text.
void BM_LoadOnly(benchmark::State& state) {
    const QByteArray packet = callLogPacket(int(state.range(0)));
    for (auto _ : state) {
        Dataset ds;
        ds.load(packet);
        benchmark::DoNotOptimize(ds.rowCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * packet.size());
}
BENCHMARK(BM_LoadOnly)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
