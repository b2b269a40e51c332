#pragma once
// A tiny scripted TCP peer for framing tests. It listens on 127.0.0.1 at a
// free port, accepts one connection in its own thread (the client blocks the
// test thread, so the peer cannot live in the test's event loop) and works
// through its steps in order: read a number of bytes (recording them), send
// bytes, sleep, close. The test reads back what the client sent once the
// script has finished.
#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

class ScriptedPeer {
public:
    ScriptedPeer();
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    // Script steps, added before start().
    ScriptedPeer& read(int n);  // read exactly n bytes from the client
    ScriptedPeer& send(const QByteArray& bytes);
    ScriptedPeer& sleep(int ms);
    ScriptedPeer& close();  // close the connection (also done at the end)

    // Convenience for replies: one packet (header + payload), and a reply
    // whose header announces `length` but carries `payload` only.
    static QByteArray packet(int32_t event, const QByteArray& payload);
    static QByteArray header(int32_t event, int32_t length, uint8_t soh = 1);

    int port() const { return port_; }
    void start();
    // Waits for the script to end (the connection is closed then) and
    // returns everything the client sent during the read steps.
    QByteArray finish();
    // Whether every step ran (a read cut short by the client closing fails).
    bool completed() const { return completed_; }

private:
    struct Step {
        enum Kind { Read, Send, Sleep, Close } kind;
        int n = 0;
        QByteArray bytes;
    };
    void run();
    bool waitReadable(int fd);

    int listenFd_ = -1;
    int port_ = 0;
    std::vector<Step> steps_;
    std::thread thread_;
    QByteArray received_;
    bool completed_ = false;
    bool started_ = false;
    std::atomic<bool> stop_{false};
};
