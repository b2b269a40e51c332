#pragma once
// The call log's writer for the device interface. Units wait on every call
// they post, and a call is logged before it is answered; a commit (a disk
// sync) is the slowest part of that. Calls decided on the database workers
// are written here, one thread with its own connection: those that arrive
// while a transaction commits share the next one, so commits no longer
// bound how many calls a second the interface takes, and the workers never
// wait on a commit or on each other's locks.
#include "store/calls.h"

#include <QString>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace hbs::server::conn {

class CallWriter {
public:
    // With the log id, or 0 when the call could not be logged.
    using Done = std::function<void(int32_t logId)>;

    // Calls waiting at most; more are refused (the unit is told to try
    // again) rather than queued without end.
    static constexpr int MaxWaiting = 4096;
    // Calls in one transaction at most.
    static constexpr int MaxBatch = 256;

    // Starts the thread, which opens the database at `path`.
    explicit CallWriter(const QString& path);
    // Writes what is waiting, then joins the thread.
    ~CallWriter();
    CallWriter(const CallWriter&) = delete;
    CallWriter& operator=(const CallWriter&) = delete;

    // Queues the call; `done` runs on the writer's thread once it is
    // committed or has failed. False, and `done` never runs, when
    // MaxWaiting calls are waiting already.
    bool log(int32_t ownerId, store::LoggedCall call, Done done);

private:
    struct Waiting {
        store::Calls::OwnedCall call;
        Done done;
    };
    void run();

    QString path_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Waiting> waiting_;
    bool stop_ = false;
    QThread* thread_ = nullptr;
};

}  // namespace hbs::server::conn
