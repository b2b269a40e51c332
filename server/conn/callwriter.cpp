/*
 * Runs the call log's writer thread. log() queues a call with its completion under the mutex and
 * wakes the thread. The thread takes up to MaxBatch calls at a time, writes them in one logAll
 * transaction on its own Store connection, and hands each completion its log id or 0. When the
 * batch write throws, the same calls are written one by one, so a single refused call fails alone.
 * The destructor sets stop_ and joins, and the thread keeps taking batches until the queue is
 * empty, so every accepted call's completion runs.
 */
#include "conn/callwriter.h"

#include "domain/log.h"
#include "store/store.h"

#include <QElapsedTimer>

namespace hbs::server::conn {

CallWriter::CallWriter(const QString& path) : path_(path) {
    // The thread starts at once and reads path_, so path_ must already be set, which the
    // initializer list does.
    thread_ = QThread::create([this] { run(); });
    thread_->setObjectName(QStringLiteral("calllog"));
    thread_->start();
}

CallWriter::~CallWriter() {
    {
        std::lock_guard<std::mutex> lock(m_);
        // Set under the lock, so the thread cannot check its predicate, miss the flag and then
        // sleep for good.
        stop_ = true;
    }
    cv_.notify_all();
    // Returns only once the thread has emptied the queue.
    thread_->wait();
    delete thread_;
}

bool CallWriter::log(int32_t ownerId, store::LoggedCall call, Done done) {
    {
        std::lock_guard<std::mutex> lock(m_);
        // With 4096 calls waiting, the 4097th is refused: the caller gets false and its `done` is
        // dropped unrun.
        if (stop_ || waiting_.size() >= size_t(MaxWaiting)) return false;
        waiting_.push_back({{ownerId, std::move(call)}, std::move(done)});
    }
    cv_.notify_one();
    return true;
}

void CallWriter::run() {
    // Built on the writer's thread, so this connection is used by no other thread.
    store::Store db;
    QString why;
    bool open = db.open(path_, &why);
    if (!open) domain::serverlog::databaseDown(QStringLiteral("the call log's writer cannot open it: ") + why);
    QElapsedTimer sinceTry;
    sinceTry.start();
    for (;;) {
        std::vector<Waiting> batch;
        {
            std::unique_lock<std::mutex> lock(m_);
            cv_.wait(lock, [this] { return stop_ || !waiting_.empty(); });
            if (waiting_.empty()) return;  // stopping, and all written
            // With 300 waiting, this pass takes 256 and the next pass takes 44.
            const size_t n = std::min(waiting_.size(), size_t(MaxBatch));
            batch.reserve(n);
            for (size_t i = 0; i < n; ++i) {
                batch.push_back(std::move(waiting_.front()));
                waiting_.pop_front();
            }
        }
        // Reopening is tried at most once a second; while the database stays closed, ids stays all
        // zeros and every completion gets 0.
        if (!open && sinceTry.elapsed() >= 1000) {
            open = db.open(path_, &why);
            sinceTry.restart();
        }
        // Zero marks a call that was not logged; each entry is replaced only by a successful
        // write.
        QVector<int32_t> ids(qsizetype(batch.size()), 0);
        if (open) {
            QVector<store::Calls::OwnedCall> calls;
            calls.reserve(qsizetype(batch.size()));
            for (const Waiting& w : batch) calls.push_back(w.call);
            try {
                // If logAll throws, ids is not assigned and keeps its zeros for the one-by-one
                // pass to fill.
                ids = db.calls.logAll(calls);
            } catch (const store::StorageError& e) {
                // One call the database refuses (its device deleted since it
                // was decided) must not cost the others theirs: one at a time.
                domain::serverlog::line(
                    QStringLiteral("logging %1 calls together failed, each on its own now: %2")
                        .arg(batch.size())
                        .arg(QString::fromUtf8(e.what())));
                for (qsizetype i = 0; i < calls.size(); ++i) {
                    try {
                        ids[i] = db.calls.log(calls[i].ownerId, calls[i].call);
                    } catch (const store::StorageError& one) {
                        domain::serverlog::line(QStringLiteral("a call could not be logged: %1")
                                                    .arg(QString::fromUtf8(one.what())));
                    }
                }
            }
            // Errors from releasing are swallowed so that one bad batch cannot end the thread.
            try {
                db.release();
            } catch (...) {
            }
        }
        // Completions run outside the lock, on this thread, in the order the calls were queued.
        for (size_t i = 0; i < batch.size(); ++i) batch[i].done(ids[qsizetype(i)]);
    }
}

}  // namespace hbs::server::conn
