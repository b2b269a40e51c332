#include "conn/dbworkers.h"

#include "domain/log.h"
#include "store/store.h"

namespace hbs::server::conn {

DbWorkers::DbWorkers(const QString& path, int threads) : path_(path) {
    for (int i = 0; i < threads; ++i) {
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
        jobs_.clear();
    }
    cv_.notify_all();
    for (QThread* t : threads_) {
        t->wait();
        delete t;
    }
}

void DbWorkers::post(std::function<void(store::Store*)> job) {
    {
        std::lock_guard<std::mutex> lock(m_);
        jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
}

void DbWorkers::run() {
    store::Store db;  // this thread's own connection
    QString why;
    const bool open = db.open(path_, &why);
    if (!open)
        domain::serverlog::line(QStringLiteral("database worker cannot open %1: %2; its requests answer -1").arg(path_, why));
    for (;;) {
        std::function<void(store::Store*)> job;
        {
            std::unique_lock<std::mutex> lock(m_);
            cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
            if (stop_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job(open ? &db : nullptr);
        if (open) {
            try {
                db.release();
            } catch (...) {
            }
        }
    }
}

}  // namespace hbs::server::conn
