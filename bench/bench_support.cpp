/*
 * Helpers the real-hbserver benchmarks share: running hbserver to completion, reading a process's
 * CPU time from /proc, printing its memory, a per-run login and number lists from the environment.
 */
#include "bench_support.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <unistd.h>

namespace hbsbench {

bool runServer(const QStringList& args, QString* out) {
    QString text;
    const int rc = runHbserver(args, &text, 600000);
    // Filled even on failure, so callers see the printed text either way.
    if (out) *out = text;
    if (rc != 0) {
        std::fprintf(stderr, "hbserver %s: %s\n", qPrintable(args.value(0)), qPrintable(text));
        return false;
    }
    return true;
}

double processCpuSeconds(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray stat = f.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    // Indices 11 and 12 count from the state field, so they are utime and stime; e.g. 250 ticks at
    // 100 ticks a second give 2.5 s.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

void printMemory(qint64 pid, const char* when) {
    std::printf("server memory %-34s VmRSS %6.1f MiB  VmHWM %6.1f MiB\n", when, procStatusKb(pid, "VmRSS") / 1024.0,
                procStatusKb(pid, "VmHWM") / 1024.0);
    std::fflush(stdout);
}

QString benchLogin() { return QStringLiteral("bench%1").arg(QCoreApplication::applicationPid()); }

std::vector<int> envNumbers(const char* name, const char* fallback) {
    std::vector<int> out;
    const QByteArray env = qgetenv(name);
    for (const QByteArray& part : (env.isEmpty() ? QByteArray(fallback) : env).split(',')) {
        // Zero, negative or unparsable parts are dropped: "8, x,0,50" gives 8 and 50.
        if (const int n = part.trimmed().toInt(); n > 0) out.push_back(n);
    }
    return out;
}

std::vector<int> clientCounts() { return envNumbers("HBS_BENCH_CLIENTS", "1,8,50"); }

}  // namespace hbsbench
