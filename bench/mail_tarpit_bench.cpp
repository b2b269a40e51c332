// Sign-in latency beside an SMTP server that never answers. A plain timed
// program: hbserver mails through a "tarpit" (a socket that is listened on
// and never served: connections complete in the kernel's backlog and no
// greeting ever comes). On fresh connections, in turn:
//
// 1. 10 sign-ins with no mail waiting (the reference);
// 2. 10 password resets, each answered while its mail waits behind the
//    first one, stuck on the tarpit;
// 3. 10 sign-ins again, with those mails still stuck.
//
// Reports the median and the maximum of each phase, and phase 3's median
// against phase 1's. Exit status 1 when a request failed or the ratio
// exceeds 3 (a request that waited on SMTP would take 30 s or more).
#include "bench_support.h"
#include "client/client.h"
#include "protocol/records.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace hbs::proto;
using namespace hbs::client;
using SteadyClock = std::chrono::steady_clock;

namespace {

struct Phase {
    std::vector<double> ms;
    bool ok = true;
    double median() {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0 : ms[ms.size() / 2];
    }
    double max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

Phase timed(int n, const std::function<bool(int)>& request) {
    Phase p;
    for (int i = 0; i < n; ++i) {
        const auto t0 = SteadyClock::now();
        p.ok = request(i) && p.ok;
        p.ms.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count());
    }
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTcpServer tarpit;
    if (!tarpit.listen(QHostAddress::LocalHost, 0)) return 2;
    QTemporaryDir dir;
    const QString db = dir.filePath("tarpit.db");
    constexpr int N = 10;
    for (int i = 0; i < N; ++i)
        if (!hbsbench::runServer({"add-owner", "--db", db, "--login", QStringLiteral("user%1").arg(i), "--password", "pw",
                                  "--email", QStringLiteral("user%1@example.org").arg(i)}))
            return 2;
    ServerProcess server;
    if (!server.start(db, {"--smtp", QStringLiteral("smtp://127.0.0.1:%1").arg(tarpit.serverPort()), "--mail-from",
                           "hb@example.org"})) {
        std::fprintf(stderr, "%s\n", qPrintable(server.error()));
        return 2;
    }
    const int port = server.port();
    auto signIn = [port](int i) {
        snClientT c;
        c.Connect("127.0.0.1", port);
        LoginRec r;
        r.setLoginId(QStringLiteral("user%1").arg(i));
        r.setPassword("pw");
        c.Login(r);
        return r.errCode() == 0;
    };
    auto reset = [port](int i) {
        snClientT c;
        c.Connect("127.0.0.1", port);
        ResetPassRec r;
        r.setLoginId(QStringLiteral("user%1").arg(i));
        c.resetPass(r);
        return r.errCode() == 0;
    };
    Phase before = timed(N, signIn);
    Phase resets = timed(N, reset);
    Phase after = timed(N, signIn);
    const double ratio = before.median() > 0 ? after.median() / before.median() : 0;
    std::printf("sign-in, no mail waiting:        median %.1f ms, max %.1f ms\n", before.median(), before.max());
    std::printf("reset, its mail stuck on SMTP:   median %.1f ms, max %.1f ms\n", resets.median(), resets.max());
    std::printf("sign-in, %d mails stuck on SMTP: median %.1f ms, max %.1f ms (%.2f x)\n", N, after.median(),
                after.max(), ratio);
    const bool ok = before.ok && resets.ok && after.ok && ratio <= 3;
    if (!ok) std::printf("FAILED\n");
    return ok ? 0 : 1;
}
