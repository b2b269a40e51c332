/*
 * A one-connection TCP server on loopback that a test scripts to play the far end of the protocol.
 * The builder methods only append Steps to steps_. start() runs them on a worker thread, which
 * accepts one client, does the reads, sends, sleeps and close in order, and appends every byte
 * read to received_. finish() joins that thread, so received_ and completed_ are read only after
 * the worker has stopped writing them. The destructor sets stop_ so that a pending wait gives up
 * early.
 */
#include "scripted_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>


namespace {
// No step waits longer than this for the client; a stuck test fails instead
// of hanging.
constexpr int kStepLimitMs = 10000;

// Appends v as four bytes, least significant first; 258 gives 02 01 00 00.
void putI32(QByteArray& b, int32_t v) {
    const uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; ++i) b.append(char(uint8_t(u >> (8 * i))));
}
}  // namespace

ScriptedPeer::ScriptedPeer() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listenFd_ < 0) throw std::runtime_error("ScriptedPeer: socket failed");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back into port_.
    a.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd_, 1) != 0)
        throw std::runtime_error("ScriptedPeer: bind/listen failed");
    socklen_t len = sizeof a;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
}

ScriptedPeer::~ScriptedPeer() {
    if (thread_.joinable()) {
        // stop_ ends a waiting accept or read within one 20 ms slice, so the join need not sit out
        // the whole 10 s limit.
        stop_ = true;
        thread_.join();
    }
    if (listenFd_ >= 0) ::close(listenFd_);
}

ScriptedPeer& ScriptedPeer::read(int n) {
    steps_.push_back({Step::Read, n, {}});
    return *this;
}
ScriptedPeer& ScriptedPeer::send(const QByteArray& bytes) {
    steps_.push_back({Step::Send, 0, bytes});
    return *this;
}
ScriptedPeer& ScriptedPeer::sleep(int ms) {
    steps_.push_back({Step::Sleep, ms, {}});
    return *this;
}
ScriptedPeer& ScriptedPeer::close() {
    steps_.push_back({Step::Close, 0, {}});
    return *this;
}

// Nine bytes: soh, then event and length as four little-endian bytes each; header(5, 3) gives 01
// 05 00 00 00 03 00 00 00.
QByteArray ScriptedPeer::header(int32_t event, int32_t length, uint8_t soh) {
    QByteArray h;
    h.append(char(soh));
    putI32(h, event);
    putI32(h, length);
    return h;
}

QByteArray ScriptedPeer::packet(int32_t event, const QByteArray& payload) {
    return header(event, int32_t(payload.size())) + payload;
}

void ScriptedPeer::start() {
    // A second call does nothing, so only one worker thread ever runs the script.
    if (started_) return;
    started_ = true;
    thread_ = std::thread([this] { run(); });
}

QByteArray ScriptedPeer::finish() {
    // Without start() there is no thread to join, and the empty received_ comes back.
    if (thread_.joinable()) thread_.join();
    return received_;
}

// Waits until fd is readable, in short slices so that the destructor can
// stop a peer whose client went away.
bool ScriptedPeer::waitReadable(int fd) {
    // At most 500 slices of 20 ms, which is 10 s. It returns false on timeout, on stop_, or on a
    // poll error other than EINTR.
    for (int waited = 0; waited < kStepLimitMs && !stop_; waited += 20) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 20);
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
    return false;
}

void ScriptedPeer::run() {
    // No client within the limit: the script never runs and completed_ stays false.
    if (!waitReadable(listenFd_)) return;
    const int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd < 0) return;
    bool ok = true;
    for (const Step& s : steps_) {
        if (!ok) break;
        switch (s.kind) {
        case Step::Read: {
            int left = s.n;
            char buf[4096];
            while (left > 0) {
                if (!waitReadable(fd)) {
                    ok = false;
                    break;
                }
                // Asks for no more than the step still needs, so bytes meant for a later read step
                // stay in the socket; read(10000) takes at least three recv calls.
                const ssize_t r = ::recv(fd, buf, size_t(qMin<int>(left, int(sizeof buf))), 0);
                // A return of 0 means the client closed, and that fails the step like an error.
                if (r <= 0) {
                    ok = false;
                    break;
                }
                received_.append(buf, int(r));
                left -= int(r);
            }
            break;
        }
        case Step::Send: {
            qsizetype off = 0;
            while (off < s.bytes.size()) {
                // MSG_NOSIGNAL turns a write to a closed client into an error return instead of
                // SIGPIPE; partial writes loop until every byte is sent.
                const ssize_t w = ::send(fd, s.bytes.constData() + off, size_t(s.bytes.size() - off), MSG_NOSIGNAL);
                if (w < 0) {
                    if (errno == EINTR) continue;
                    ok = false;
                    break;
                }
                off += w;
            }
            break;
        }
        case Step::Sleep: std::this_thread::sleep_for(std::chrono::milliseconds(s.n)); break;
        // Close skips the remaining steps but leaves ok true, so the script still counts as
        // completed.
        case Step::Close: goto done;
        }
    }
done:
    // False if any step failed; the steps after the failing one were skipped.
    completed_ = ok;
    ::shutdown(fd, SHUT_WR);
    // Take in what the client sent unasked, so that closing does not reset
    // the connection under data the client has not read yet.
    char sink[256];
    while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    ::close(fd);
}
