#pragma once
// The storage's transaction guard, shared by the files that define Storage's
// members.
#include "storage.h"

#include <QSqlQuery>

namespace hbs::server {

// BEGIN IMMEDIATE ... COMMIT; rolled back when left without commit().
class Storage::Transaction {
public:
    explicit Transaction(Storage& s) : s_(s) { s_.exec("BEGIN IMMEDIATE"); }
    ~Transaction() {
        if (!done_) {
            s_.release();  // kept statements would keep the rollback from completing
            QSqlQuery q(s_.db_);
            q.exec("ROLLBACK");
        }
    }
    void commit() {
        s_.exec("COMMIT");
        done_ = true;
    }

private:
    Storage& s_;
    bool done_ = false;
};

}  // namespace hbs::server
