#pragma once
// Database work off the event loop: a few threads, each with its own
// connection to the database (SQLite in WAL mode lets them read beside the
// one writer), take requests in turn across client networks, each network's
// in the order they were posted. A long list for one client then no longer
// holds up every other client, and a flood of requests from a few client
// machines waits behind itself, not in front of everyone else.
#include <QHash>
#include <QString>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace hbs::server::store {
class Store;
}

namespace hbs::server::conn {

class DbWorkers {
public:
    // Starts `threads` threads, each opening the database at `path`.
    DbWorkers(const QString& path, int threads);
    // Finishes the jobs running, drops the waiting ones, joins the threads.
    ~DbWorkers();
    DbWorkers(const DbWorkers&) = delete;
    DbWorkers& operator=(const DbWorkers&) = delete;

    // Runs `job` for a client of `network` (domain::networkOf) on the next
    // free worker, in that network's turn, with that worker's storage, or
    // with null when the worker could not open the database. After the job
    // the storage's statements are released (no read snapshot kept).
    void post(const QString& network, std::function<void(store::Store*)> job);

private:
    void run();

    QString path_;
    std::mutex m_;
    std::condition_variable cv_;
    QHash<QString, std::deque<std::function<void(store::Store*)>>> jobs_;  // by network
    std::deque<QString> turn_;                                            // networks with jobs, in turn
    bool stop_ = false;
    std::vector<QThread*> threads_;
};

}  // namespace hbs::server::conn
