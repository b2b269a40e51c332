// The client's reply path on arbitrary bytes from the server: framing, reply
// records, list replies and their dataset streams. A peer thread accepts the
// client's connection on loopback, answers the hello, sends the input as the
// rest of the stream and ends its side, so every wait ends at once; the client
// meanwhile runs a fixed series of operations, each of which may fail only
// with one of the client's own errors.
#include "client/client.h"
#include "protocol/frame.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <thread>

using namespace hbs::proto;
using namespace hbs::client;

namespace {

int listenFd = -1;
int listenPort = 0;

void openListener() {
    listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listenFd < 0 || ::bind(listenFd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listenFd, 4) != 0 ||
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        std::abort();
    listenPort = ntohs(a.sin_port);
}

// One connection: the bytes, then end of stream; what the client sends is
// read and dropped until it closes.
void serve(const QByteArray& bytes) {
    const int fd = ::accept(listenFd, nullptr, nullptr);
    if (fd < 0) return;
    for (qsizetype off = 0; off < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.constData() + off, size_t(bytes.size() - off), MSG_NOSIGNAL);
        if (n <= 0) break;
        off += n;
    }
    ::shutdown(fd, SHUT_WR);
    char sink[4096];
    while (::recv(fd, sink, sizeof sink, 0) > 0) {
    }
    ::close(fd);
}

void readAll(Dataset& ds) {
    for (ds.first(); !ds.eof(); ds.next())
        for (int c = 0; c < ds.columns().size(); ++c) {
            (void)ds.cellText(ds.currentRow(), c);
            (void)ds.cellInt(ds.currentRow(), c);
        }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    openListener();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray stream = frame::encode(evHello, QByteArray(HelloRec::Size, '\0')) +
                              QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    std::thread peer(serve, stream);
    {
        snClientT client;
        snClientT::Timeouts t;
        t.connectMs = 5000;
        t.replyHeaderMs = 1000;
        t.payloadMs = 1000;
        t.datasetReadMs = 1000;
        client.setTimeouts(t);
        DeviceRec device;
        LoginRec login;
        LogRec log;
        DeviceListRec devices;
        OwnerRec owner;
        ListRequest list;
        LogListRequest logList;
        Dataset ds;
        const std::function<void()> ops[] = {
            [&] { client.Connect(QStringLiteral("127.0.0.1"), listenPort); },
            [&] {
                login.setLoginId(QStringLiteral("alice"));
                login.setPassword(QStringLiteral("secret"));
                client.Login(login);
                (void)login.password();
            },
            [&] {
                client.getDevice(device);
                (void)device.devName();
                (void)device.phoneNo();
            },
            [&] {
                client.getLog(log);
                (void)fromDayCount(log.timeStamp());
                (void)log.cidName();
            },
            [&] { client.lstDevice(devices); },
            [&] { client.getOwner(owner); },
            [&] {
                client.lstRule(list, ds);
                readAll(ds);
            },
            [&] {
                client.lstLog(logList, ds);
                readAll(ds);
            },
            [&] {
                client.lstRecentCalls(list, ds);
                readAll(ds);
            },
            [&] { client.Disconnect(); },
        };
        for (const auto& op : ops) {
            try {
                op();
            } catch (const GeneralError&) {
            }
        }
    }
    peer.join();
    return 0;
}
