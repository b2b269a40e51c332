#pragma once
// What the benchmarks that drive a real hbserver share besides the server
// process helper of the tests (tests/support/server_process.h).
#include "server_process.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace hbsbench {

// Runs `hbserver <args...>` to completion (seeding a million calls takes
// minutes; ten is only a ceiling); false, with what it printed on stderr,
// when it failed. *out receives what it printed.
bool runServer(const QStringList& args, QString* out = nullptr);

// CPU time (user + system) of a process so far, in seconds; 0 when unknown.
double processCpuSeconds(qint64 pid);

// The server's resident memory now and at its peak, on one line.
void printMemory(qint64 pid, const char* when);

// The bench's own login id, unique to this run, so that a database given in
// HBS_BENCH_DB can be used again.
QString benchLogin();

// The positive numbers of a comma-separated list in the environment
// variable `name`, or of `fallback` when it is unset.
std::vector<int> envNumbers(const char* name, const char* fallback);
// The numbers of clients of the rounds: HBS_BENCH_CLIENTS, default 1,8,50.
std::vector<int> clientCounts();

inline double ms(uint32_t ns) { return ns / 1e6; }

}  // namespace hbsbench
