#pragma once
// The current row of a read, whichever interface it came through: for the
// store's own files, which read rows column by column (other rooms get the
// rows the areas make of them). The accessors are inline: a list may read a
// million rows.
#include <QByteArray>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <cstdlib>

#include <libpq-fe.h>
#include <sqlite3.h>

namespace hbs::server::store {

// Texts come as UTF-8 bytes that stay valid only while the row is being read.
class Row {
public:
    int32_t integer(int col) const {
        if (sqlite_) return sqlite3_column_int(sqlite_, col);
        if (pg_) return int32_t(std::strtol(PQgetvalue(pg_, 0, col), nullptr, 10));
        return qt_->value(col).toInt();
    }
    int64_t int64(int col) const {
        if (sqlite_) return sqlite3_column_int64(sqlite_, col);
        if (pg_) return std::strtoll(PQgetvalue(pg_, 0, col), nullptr, 10);
        return qt_->value(col).toLongLong();
    }
    QByteArray utf8(int col) const {
        if (sqlite_) {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(sqlite_, col));
            return QByteArray::fromRawData(p ? p : "", p ? sqlite3_column_bytes(sqlite_, col) : 0);
        }
        if (pg_) return QByteArray::fromRawData(PQgetvalue(pg_, 0, col), PQgetlength(pg_, 0, col));
        return qt_->value(col).toString().toUtf8();
    }
    QString text(int col) const {
        if (qt_) return qt_->value(col).toString();
        const QByteArray b = utf8(col);
        return QString::fromUtf8(b.constData(), b.size());
    }
    // A BLOB column's bytes.
    QByteArray bytes(int col) const;

private:
    friend class Database;
    Row() = default;
    sqlite3_stmt* sqlite_ = nullptr;
    PGresult* pg_ = nullptr;
    const QSqlQuery* qt_ = nullptr;
};

}  // namespace hbs::server::store
