/*
 * Runs a pool of threads, each with its own Store, that take posted jobs in turn across networks.
 * jobs_ holds each network's jobs in posting order, and turn_ lists every network that has jobs
 * queued, each once. A worker takes the network at the front of turn_, runs one of its jobs, and
 * puts the network at the back if it has more. With network A holding 3 jobs and B holding 1, the
 * jobs run A, B, A, A. jobs_, turn_ and stop_ are read and changed only under m_.
 */
#include "conn/dbworkers.h"

#include "domain/log.h"
#include "store/store.h"

#include <QElapsedTimer>

namespace hbs::server::conn {

DbWorkers::DbWorkers(const QString& path, int threads) : path_(path) {
    for (int i = 0; i < threads; ++i) {
        // Every thread runs the same loop and opens its own connection there.
        QThread* t = QThread::create([this] { run(); });
        t->setObjectName(QStringLiteral("db%1").arg(i));
        threads_.push_back(t);
        t->start();
    }
}

DbWorkers::~DbWorkers() {
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
        // Clearing under the lock means no queued job starts after this point; a job already
        // running finishes, and its worker then sees stop_ and returns.
        jobs_.clear();
        turn_.clear();
    }
    cv_.notify_all();
    for (QThread* t : threads_) {
        t->wait();
        delete t;
    }
}

void DbWorkers::post(const QString& network, std::function<void(store::Store*)> job) {
    {
        std::lock_guard<std::mutex> lock(m_);
        auto& queue = jobs_[network];
        // A network joins turn_ only when its queue goes from empty to one job, which keeps it in
        // turn_ at most once.
        if (queue.empty()) turn_.push_back(network);
        queue.push_back(std::move(job));
    }
    cv_.notify_one();
}

void DbWorkers::run() {
    store::Store db;  // this thread's own connection
    QString why;
    bool open = db.open(path_, &why);
    if (!open) domain::serverlog::databaseDown(QStringLiteral("a database worker cannot open it: ") + why);
    QElapsedTimer sinceTry;
    sinceTry.start();
    for (;;) {
        std::function<void(store::Store*)> job;
        {
            std::unique_lock<std::mutex> lock(m_);
            cv_.wait(lock, [this] { return stop_ || !turn_.empty(); });
            // Checked before turn_, so queued work is not taken once stopping has begun.
            if (stop_) return;
            // The network whose turn it is gives one job and goes to the back.
            const QString network = turn_.front();
            turn_.pop_front();
            // turn_ holds only networks with a non-empty queue in jobs_, so the lookup finds one.
            auto it = jobs_.find(network);
            job = std::move(it->front());
            it->pop_front();
            if (it->empty())
                jobs_.erase(it);
            else
                turn_.push_back(network);
        }
        // Without a connection, tried again at most once a second: meanwhile
        // the requests answer -1 at once.
        if (!open && sinceTry.elapsed() >= 1000) {
            open = db.open(path_, &why);
            sinceTry.restart();
        }
        // The job runs outside the lock, so other workers take jobs meanwhile.
        job(open ? &db : nullptr);
        if (open) {
            try {
                // Release errors are swallowed so the worker keeps serving.
                db.release();
            } catch (...) {
            }
        }
    }
}

}  // namespace hbs::server::conn
