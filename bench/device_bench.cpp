// The device interface under load, beside the binary protocol's small
// request, and the time a call decision adds to call setup through the
// Kamailio configuration of packaging/kamailio.
//
// The interface's rounds. Setup, not timed: a temporary database with the demo account,
// Kitchen's secret (hbserver device token), `hbserver serve --port 0
// --device-port 0`. For K = 1, 8 and 50, K clients (a thread and a kept-alive
// connection each) post calls to POST /v1/calls back to back for a round,
// then K clients signed in as demo send getDevice (the binary protocol's
// small request, as in hbbench_server) for a round. Throughput of all
// clients together, the latency of one request as the client sees it.
//
// Call setup (when kamailio is installed). A SIP responder on loopback answers
// every INVITE with 486 Busy Here at once. INVITEs are sent one after the
// other, each timed from its sending to the final answer: straight to the
// responder; through Kamailio with a caller that is not a number (the proxy
// does not ask); through Kamailio with a caller whose private rule connects
// (the proxy asks hbserver, which decides and logs the call, then relays).
//
// Then calls at a set rate (HBS_BENCH_RATES a second, default 1,000 and
// 4,000) from as many units as the largest K, each sending its share at even
// intervals, each call timed from when it was due: the latency at a load
// below saturation, where back-to-back clients measure the queue.
//
// Environment: HBS_BENCH_SECONDS (a round, default 3), HBS_BENCH_CLIENTS
// (default "1,8,50"), HBS_BENCH_RATES (default "1000,4000"),
// HBS_BENCH_INVITES (per kind, default 300).
#include "bench_support.h"
#include "client/client.h"
#include "protocol/records.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

using namespace hbs::proto;
using namespace hbs::client;
using SteadyClock = std::chrono::steady_clock;

namespace {

int envInt(const char* name, int fallback) {
    bool ok = false;
    const int v = qEnvironmentVariable(name).toInt(&ok);
    return ok && v > 0 ? v : fallback;
}

struct Round {
    long requests = 0;
    long failures = 0;
    double seconds = 0;
    std::vector<uint32_t> latencyNs;
};

double percentileMs(std::vector<uint32_t>& v, double p) {
    if (v.empty()) return 0;
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size())));
    std::nth_element(v.begin(), v.begin() + long(i), v.end());
    return v[i] / 1e6;
}

void print(const char* what, int clients, Round& r) {
    std::vector<uint32_t>& v = r.latencyNs;
    const double max = v.empty() ? 0 : *std::max_element(v.begin(), v.end()) / 1e6;
    std::printf("%-22s K=%-3d %8.0f req/s  p50 %6.2f ms  p99 %6.2f ms  max %7.2f ms  failures %ld\n", what, clients,
                r.requests / r.seconds, percentileMs(v, 0.50), percentileMs(v, 0.99), max, r.failures);
    std::fflush(stdout);
}

// K threads, each running `session` (connect, then requests until the
// deadline, each timed by `one`), started together.
Round runRound(int clients, int seconds, const std::function<bool(int, SteadyClock::time_point, Round&)>& session) {
    std::vector<Round> each(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::seconds(seconds);
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&, i] { session(i, deadline, each[size_t(i)]); });
    for (std::thread& t : threads) t.join();
    Round all;
    all.seconds = seconds;
    for (Round& r : each) {
        all.requests += r.requests;
        all.failures += r.failures;
        all.latencyNs.insert(all.latencyNs.end(), r.latencyNs.begin(), r.latencyNs.end());
    }
    return all;
}

// One HTTP exchange on a kept-alive socket: the answer's status, 0 on failure.
// The answer is read as bytes (hbserver writes its headers in one spelling):
// the benchmark's clients share the machine with the server and must cost it
// little.
int exchange(QTcpSocket& s, const QByteArray& request) {
    s.write(request);
    QByteArray in;
    for (;;) {
        if (!s.waitForReadyRead(10000)) return 0;
        in += s.readAll();
        const qsizetype end = in.indexOf("\r\n\r\n");
        if (end < 0) continue;
        const qsizetype at = in.indexOf("Content-Length: ");
        if (at < 0 || at > end) return 0;
        const int length = std::atoi(in.constData() + at + 16);
        if (in.size() < end + 4 + length) continue;
        return in.size() > 12 ? std::atoi(in.constData() + 9) : 0;  // "HTTP/1.1 200"
    }
}

// A unit's call, from a number a private rule connects or blocks.
QByteArray callRequest(const QString& mac, const QString& secret, bool connected) {
    const QByteArray body = QStringLiteral("{\"number\": \"%1\", \"name\": \"BENCH CALLER\"}")
                                .arg(connected ? QStringLiteral("4155550199") : QStringLiteral("3125550134"))
                                .toUtf8();
    return "POST /v1/calls HTTP/1.1\r\nHost: hbserver\r\nContent-Type: application/json\r\nAuthorization: Basic " +
           (mac + ":" + secret).toUtf8().toBase64() + "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n\r\n" + body;
}

// ---- Call setup through the SIP proxy ----

// Answers every INVITE with 486 at once (and nothing else), until stopped.
class Responder {
public:
    Responder() {
        thread_ = std::thread([this] { run(); });
        while (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~Responder() {
        stop_ = true;
        thread_.join();
    }
    int port() const { return port_; }

private:
    void run() {
        QUdpSocket s;  // this thread's own
        s.bind(QHostAddress::LocalHost, 0);
        port_ = s.localPort();
        while (!stop_) {
            if (!s.waitForReadyRead(100)) continue;
            while (s.hasPendingDatagrams()) {
                QHostAddress from;
                quint16 port = 0;
                QByteArray d(int(s.pendingDatagramSize()), Qt::Uninitialized);
                s.readDatagram(d.data(), d.size(), &from, &port);
                if (!d.startsWith("INVITE ")) continue;
                QByteArray reply = "SIP/2.0 486 Busy Here\r\n";
                for (const QByteArray& line : d.split('\n')) {
                    const QByteArray l = line.trimmed();
                    const QByteArray name = l.left(l.indexOf(':')).toLower();
                    if (name == "via" || name == "from" || name == "call-id" || name == "cseq")
                        reply += l + "\r\n";
                    else if (name == "to")
                        reply += l + ";tag=busy\r\n";
                }
                reply += "Content-Length: 0\r\n\r\n";
                s.writeDatagram(reply, from, port);
            }
        }
    }

    std::atomic<int> port_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Sends INVITEs one after the other from `fromUser` and times each to its
// final answer (ACKed); the answers' status lines are counted in *statuses.
std::vector<uint32_t> timeInvites(int port, const QString& requestUser, const QString& fromUser, int count,
                                  QHash<QByteArray, int>* statuses) {
    QUdpSocket s;
    s.bind(QHostAddress::LocalHost, 0);
    std::vector<uint32_t> ns;
    static int calls = 0;  // every INVITE of the run its own call and transaction, whichever round sends it
    for (int i = 0; i < count; ++i) {
        const int n = calls++;
        const QByteArray branch = "z9hG4bK" + QByteArray::number(QCoreApplication::applicationPid()) + "x" + QByteArray::number(n);
        const QByteArray callId = "bench-" + QByteArray::number(n) + "-" + QByteArray::number(QCoreApplication::applicationPid());
        const QByteArray via = "Via: SIP/2.0/UDP 127.0.0.1:" + QByteArray::number(s.localPort()) + ";branch=" + branch;
        const QByteArray from = "From: \"BENCH\" <sip:" + fromUser.toUtf8() + "@127.0.0.1>;tag=b" + QByteArray::number(n);
        const QByteArray ruri = "sip:" + requestUser.toUtf8() + "@127.0.0.1:" + QByteArray::number(port);
        const QByteArray invite = "INVITE " + ruri + " SIP/2.0\r\n" + via + "\r\nMax-Forwards: 70\r\n" + from +
                                  "\r\nTo: <" + ruri + ">\r\nCall-ID: " + callId + "\r\nCSeq: 1 INVITE\r\nContact: <sip:bench@127.0.0.1:" +
                                  QByteArray::number(s.localPort()) + ">\r\nContent-Length: 0\r\n\r\n";
        const SteadyClock::time_point t0 = SteadyClock::now();
        s.writeDatagram(invite, QHostAddress::LocalHost, quint16(port));
        for (;;) {
            if (!s.waitForReadyRead(5000)) {
                (*statuses)["no answer"]++;
                break;
            }
            QByteArray d(int(s.pendingDatagramSize()), Qt::Uninitialized);
            s.readDatagram(d.data(), d.size());
            const QByteArray status = d.left(d.indexOf('\r'));
            if (status.startsWith("SIP/2.0 1")) continue;
            ns.push_back(uint32_t(std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - t0).count()));
            (*statuses)[status]++;
            QByteArray to;
            for (const QByteArray& line : d.split('\n'))
                if (line.toLower().startsWith("to:")) to = line.trimmed();
            s.writeDatagram("ACK " + ruri + " SIP/2.0\r\n" + via + "\r\nMax-Forwards: 70\r\n" + from + "\r\n" + to +
                                "\r\nCall-ID: " + callId + "\r\nCSeq: 1 ACK\r\nContent-Length: 0\r\n\r\n",
                            QHostAddress::LocalHost, quint16(port));
            break;
        }
    }
    return ns;
}

void printInvites(const char* what, std::vector<uint32_t>& ns, const QHash<QByteArray, int>& statuses) {
    QStringList seen;
    for (auto it = statuses.begin(); it != statuses.end(); ++it)
        seen << QStringLiteral("%1 x%2").arg(QString::fromLatin1(it.key())).arg(it.value());
    std::printf("%-44s p50 %6.2f ms  p99 %6.2f ms  (%s)\n", what, percentileMs(ns, 0.5), percentileMs(ns, 0.99),
                qPrintable(seen.join(", ")));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = envInt("HBS_BENCH_SECONDS", 3);
    const int invites = envInt("HBS_BENCH_INVITES", 300);

    QTemporaryDir dir;
    const QString db = dir.filePath("device.db");
    const QString mac = QStringLiteral("0050C2000001");  // Kitchen
    QString out;
    if (!hbsbench::runServer({"demo", "--db", db}) || !hbsbench::runServer({"device", "token", mac, "--db", db}, &out))
        return 1;
    const QString secret = QRegularExpression("secret: (\\S+)").match(out).captured(1);
    ServerProcess server;
    if (!server.start(db, {"--device-port", "0", "--max-per-address", "1000"})) {
        std::fprintf(stderr, "%s\n", qPrintable(server.error()));
        return 1;
    }
    std::printf("hbserver pid %lld, binary port %d, device port %d; rounds of %d s\n", server.pid(), server.port(),
                server.devicePort(), seconds);

    const QByteArray requests[2] = {callRequest(mac, secret, false), callRequest(mac, secret, true)};
    for (int k : hbsbench::clientCounts()) {
        Round calls = runRound(k, seconds, [&](int index, SteadyClock::time_point deadline, Round& r) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, quint16(server.devicePort()));
            if (!s.waitForConnected(10000)) return false;
            s.setSocketOption(QAbstractSocket::LowDelayOption, 1);
            for (int i = index; SteadyClock::now() < deadline; i += 7) {
                const SteadyClock::time_point t0 = SteadyClock::now();
                const int status = exchange(s, requests[i % 3 == 0]);
                r.latencyNs.push_back(uint32_t(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - t0).count()));
                ++r.requests;
                if (status != 200) ++r.failures;
                if (status == 0) return false;
            }
            return true;
        });
        print("POST /v1/calls", k, calls);
        Round binary = runRound(k, seconds, [&](int, SteadyClock::time_point deadline, Round& r) {
            snClientT client;
            try {
                client.Connect(QStringLiteral("127.0.0.1"), server.port());
                LoginRec login;
                login.setLoginId(QStringLiteral("demo"));
                login.setPassword(QStringLiteral("demo"));
                client.Login(login);
                DeviceRec d;
                while (SteadyClock::now() < deadline) {
                    d.setDeviceId(1);
                    const SteadyClock::time_point t0 = SteadyClock::now();
                    client.getDevice(d);
                    r.latencyNs.push_back(uint32_t(
                        std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - t0).count()));
                    ++r.requests;
                    if (d.errCode() != 0) ++r.failures;
                }
                client.Disconnect();
            } catch (const GeneralError& e) {
                ++r.failures;
            }
            return true;
        });
        // The sign-ins (slow on purpose) fall inside the round: count its
        // requests over the time they had.
        print("getDevice (binary)", k, binary);
    }

    // Calls at a set rate rather than back to back: K units, each sending
    // its share of the rate at even intervals, a call's time counted from
    // when it was due (a unit that falls behind counts its wait).
    const int units = hbsbench::clientCounts().back();
    for (int rate : hbsbench::envNumbers("HBS_BENCH_RATES", "1000,4000")) {
        const std::chrono::nanoseconds interval(1000000000LL * units / rate);
        Round paced = runRound(units, seconds, [&](int index, SteadyClock::time_point deadline, Round& r) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, quint16(server.devicePort()));
            if (!s.waitForConnected(10000)) return false;
            s.setSocketOption(QAbstractSocket::LowDelayOption, 1);
            SteadyClock::time_point due = SteadyClock::now() + interval * index / units;
            for (int i = index; due < deadline; i += 7, due += interval) {
                std::this_thread::sleep_until(due);
                const int status = exchange(s, requests[i % 3 == 0]);
                r.latencyNs.push_back(
                    uint32_t(std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - due).count()));
                ++r.requests;
                if (status != 200) ++r.failures;
                if (status == 0) return false;
            }
            return true;
        });
        const QByteArray what = "POST /v1/calls " + QByteArray::number(rate) + "/s";
        print(what.constData(), units, paced);
    }

    const QString kamailio = QStandardPaths::findExecutable("kamailio", {"/usr/sbin", "/usr/bin"});
    if (kamailio.isEmpty()) {
        std::printf("kamailio is not installed: no SIP figures\n");
        return 0;
    }
    Responder responder;
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    const int proxyPort = probe.localPort();
    probe.close();
    const QString kam = dir.filePath("kamailio");
    QDir().mkpath(kam);
    QFile::copy(QStringLiteral(HBS_SOURCE_DIR "/packaging/kamailio/kamailio.cfg"), kam + "/kamailio.cfg");
    QFile lines(kam + "/lines.cfg");
    lines.open(QIODevice::WriteOnly);
    lines.write(QStringLiteral("route[LINE] {\n  if ($rU == \"line\") {\n    $var(mac) = \"%1\";\n    $var(secret) = \"%2\";\n"
                               "    $var(line) = \"sip:line@127.0.0.1:%3\";\n    $var(voicemail) = \"\";\n    return 1;\n  }\n"
                               "  return -1;\n}\n")
                    .arg(mac, secret)
                    .arg(responder.port())
                    .toUtf8());
    lines.close();
    QProcess proxy;
    proxy.setProcessChannelMode(QProcess::MergedChannels);
    proxy.setStandardOutputFile(dir.filePath("kamailio.log"));
    proxy.start(kamailio, {"-DD", "-E", "-f", kam + "/kamailio.cfg", "-Y", kam, "-A",
                           QStringLiteral("LISTEN=udp:127.0.0.1:%1").arg(proxyPort), "-A",
                           QStringLiteral("HBS_URL=\"http://127.0.0.1:%1\"").arg(server.devicePort())});
    QThread::sleep(2);
    // A first call sets up the proxy's connection to hbserver.
    QHash<QByteArray, int> warm;
    timeInvites(proxyPort, "line", "2125550147", 5, &warm);
    for (const auto& [what, port, from] :
         {std::tuple{"INVITE straight to the responder", responder.port(), "anonymous"},
          std::tuple{"INVITE through Kamailio, no decision asked", proxyPort, "anonymous"},
          std::tuple{"INVITE through Kamailio, hbserver decides", proxyPort, "2125550147"}}) {
        QHash<QByteArray, int> statuses;
        std::vector<uint32_t> ns = timeInvites(port, "line", QString::fromLatin1(from), invites, &statuses);
        printInvites(what, ns, statuses);
    }
    proxy.terminate();
    proxy.waitForFinished(10000);
    return 0;
}
