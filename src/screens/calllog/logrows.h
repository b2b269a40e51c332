#pragma once
// The rows of the call history, served from the decoded packet: a cell's
// text is made when the grid shows it, the "Date" column sorts by one number
// per row made at load, and the filter searches a prepared index of the
// numbers and names in folded case.
#include "app/grid.h"
#include "protocol/dataset.h"

#include <QByteArray>
#include <QHash>
#include <QLocale>
#include <QString>
#include <cstdint>
#include <vector>

namespace hbs::ui {

class LogRows : public GridRows {
public:
    LogRows() = default;
    // The rows of an lstLog dataset, in its order; the "Date" texts use the
    // locale's date and time separators. Throws DatasetError "Field not
    // found" for a missing column and GeneralError for a "timeStamp" that is
    // not "yyyy-mm-dd hh:nn:ss" or names no date and time.
    LogRows(proto::Dataset ds, const QLocale& locale);

    int size() const override { return int(when_.size()); }
    QString cell(int row, int col) const override;
    qint64 sortNumber(int row, int col, SortKind kind) const override;
    bool asciiBytes(int row, int col, const char*& bytes, int& size) const override;
    // "same" in the "Now" column: the differences stand out.
    bool dimmed(int row, int col) const override;

    // One flag per row: whether its number or its name contains `filter`,
    // ignoring letter case. Empty (every row passes) for an empty filter.
    std::vector<uint8_t> matching(const QString& filter) const;

    // A call as "Now" checks it: the device that received it and the number.
    struct NowKey {
        QString devName;
        QString number;
        bool operator==(const NowKey& o) const { return devName == o.devName && number == o.number; }
    };
    NowKey nowKey(int row) const;
    // Today's action name for each call checked; the "Now" column shows it
    // where it differs from the logged action, "same" where it does not, and
    // nothing for a row that was not checked.
    void setNow(QHash<NowKey, QString> actionToday) { now_ = std::move(actionToday); }
    QVector<NowKey> nowKeys() const { return now_.keys(); }

private:
    proto::Dataset ds_;
    int cols_[6] = {};           // the dataset's column of each grid column
    bool text_[6] = {};          // whether that column holds text
    std::vector<qint64> when_;   // per row: the time stamp as yyyymmddhhnnss
    QByteArray index_;           // per row: number NUL name NUL, in folded case
    std::vector<uint32_t> at_;   // where each row's part of index_ starts; one more at the end
    QString dateSep_, timeSep_;
    QHash<NowKey, QString> now_;
};

inline size_t qHash(const LogRows::NowKey& k, size_t seed = 0) { return qHashMulti(seed, k.devName, k.number); }

}  // namespace hbs::ui
