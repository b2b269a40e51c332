// Decoding a call-log dataset packet of 100,000 rows and reading every cell
// as text, the way the call history fills its grid, beside the floor: a
// memcpy of the packet into freshly mapped memory.
//
// The packet is made by DatasetWriter (Arg 0), or read from the file named
// by HBS_BENCH_PACKET (Arg 1; a packet without the stream's 4-byte length).
// Without the benchmark library's loop, for one measure in a fresh process:
//   hbbench_dataset --write-packet FILE        the built packet, to a file
//   hbbench_dataset --fresh MODE FILE          CPU microseconds of one MODE:
//                                              memcpy | load | views | texts
#include "protocol/dataset.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QLocale>

#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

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

// The packet of a benchmark: 0 built here, 1 the file in HBS_BENCH_PACKET.
const QByteArray& benchPacket(int which) {
    static const QByteArray built = callLogPacket(100000);
    static const QByteArray shared = [] {
        QFile f(QString::fromLocal8Bit(qgetenv("HBS_BENCH_PACKET")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    return which == 0 ? built : shared;
}

// Arg 0 always; Arg 1 when HBS_BENCH_PACKET names a file.
void packets(benchmark::internal::Benchmark* b) {
    b->Arg(0);
    if (!qgetenv("HBS_BENCH_PACKET").isEmpty()) b->Arg(1);
}

// memcpy of the packet into memory mapped for it, then unmapped: what any
// reader pays at least (every page of the copy is a fresh page).
void copyIntoFreshMemory(const QByteArray& packet) {
    const size_t n = size_t(packet.size());
    void* to = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (to == MAP_FAILED) throw std::bad_alloc();
    std::memcpy(to, packet.constData(), n);
    benchmark::DoNotOptimize(to);
    benchmark::ClobberMemory();
    munmap(to, n);
}

// Every cell as text through cellView, and a checksum of every character;
// the texts of a row are dropped when the next row is read, as a reader that
// prints or sums them would.
uint64_t viewEveryCell(const Dataset& ds, TextArena& arena) {
    uint64_t sum = 0;
    const int rows = ds.rowCount(), cols = int(ds.columns().size());
    for (int r = 0; r < rows; ++r) {
        arena.clear();
        for (int c = 0; c < cols; ++c) {
            ds.cellView(r, c, arena).visit([&sum](auto v) {
                for (auto ch : v) sum += uint64_t(QChar(ch).unicode());
            });
        }
    }
    return sum;
}

// Every cell as a QString, and a checksum of every character.
uint64_t textEveryCell(const Dataset& ds) {
    uint64_t sum = 0;
    const int rows = ds.rowCount(), cols = int(ds.columns().size());
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            for (QChar ch : ds.cellText(r, c)) sum += ch.unicode();
    return sum;
}

void BM_MemcpyFresh(benchmark::State& state) {
    const QByteArray& packet = benchPacket(int(state.range(0)));
    for (auto _ : state) copyIntoFreshMemory(packet);
    state.SetBytesProcessed(int64_t(state.iterations()) * packet.size());
}
BENCHMARK(BM_MemcpyFresh)->Apply(packets)->Unit(benchmark::kMillisecond);

// load, then every cell as text without a QString (views into the packet,
// numbers and dates in one arena), with a checksum of the characters.
void BM_LoadViews(benchmark::State& state) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QByteArray& packet = benchPacket(int(state.range(0)));
    TextArena arena;
    for (auto _ : state) {
        Dataset ds;
        ds.load(packet);
        arena.clear();
        benchmark::DoNotOptimize(viewEveryCell(ds, arena));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * packet.size());
}
BENCHMARK(BM_LoadViews)->Apply(packets)->Unit(benchmark::kMillisecond);

// The same with a QString for every cell (cellText).
void BM_LoadTexts(benchmark::State& state) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QByteArray& packet = benchPacket(int(state.range(0)));
    for (auto _ : state) {
        Dataset ds;
        ds.load(packet);
        benchmark::DoNotOptimize(textEveryCell(ds));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * packet.size());
}
BENCHMARK(BM_LoadTexts)->Apply(packets)->Unit(benchmark::kMillisecond);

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
    const QByteArray& packet = benchPacket(int(state.range(0)));
    for (auto _ : state) {
        Dataset ds;
        ds.load(packet);
        benchmark::DoNotOptimize(ds.rowCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * packet.size());
}
BENCHMARK(BM_LoadOnly)->Apply(packets)->Unit(benchmark::kMillisecond);

double cpuMicroseconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// One MODE on the packet in FILE, in this fresh process; prints CPU µs.
int fresh(const QByteArray& mode, const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return 2;
    const QByteArray packet = f.readAll();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    uint64_t sum = 0;
    const double t0 = cpuMicroseconds();
    if (mode == "memcpy") {
        copyIntoFreshMemory(packet);
    } else {
        Dataset ds;
        ds.load(packet);
        TextArena arena;
        if (mode == "views") sum = viewEveryCell(ds, arena);
        else if (mode == "texts") sum = textEveryCell(ds);
        else if (mode != "load") return 2;
        sum += uint64_t(ds.rowCount());
    }
    const double t1 = cpuMicroseconds();
    std::printf("%s %.0f us (checksum %llu)\n", mode.constData(), t1 - t0, static_cast<unsigned long long>(sum));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--write-packet") == 0) {
        QFile f(QString::fromLocal8Bit(argv[2]));
        return f.open(QIODevice::WriteOnly) && f.write(callLogPacket(100000)) > 0 ? 0 : 1;
    }
    if (argc == 4 && std::strcmp(argv[1], "--fresh") == 0) return fresh(argv[2], QString::fromLocal8Bit(argv[3]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
