/*
 * Holds one loaded call log for the grid and answers its cell, sort and filter queries without
 * building a string per cell. The constructor decodes every time stamp into a sortable number and
 * builds one case-folded search index of number and name per row. cell() formats dates from those
 * numbers and compares today's actions, as set by setNow(), with the logged ones. matching()
 * searches that index for the filter text.
 */
#include "screens/calllog/logrows.h"

#include "app/helpers.h"
#include "protocol/schemas.h"
#include "protocol/vocabulary.h"
#include "protocol/errors.h"
#include "screens/calllog/loglistform.h"

#include <QDate>
#include <algorithm>
#include <cstring>

namespace hbs::ui {
using namespace hbs::proto;

namespace {

// The column arrays and the loops over them assume exactly these six list columns.
static_assert(int(llColumns) == 6);

bool isTextColumn(uint16_t type) {
    return type == ftString || type == ftFixedChar || type == ftWideString || type == ftFixedWideChar;
}

// "yyyy-mm-dd hh:nn:ss" as yyyymmddhhnnss; -1 for any other text or a date
// or time that does not exist.
qint64 timeStampKey(const char* c, qsizetype n) {
    // Only the fixed 19-character form passes; the positions are those of the separators.
    if (n != 19 || c[4] != '-' || c[7] != '-' || c[10] != ' ' || c[13] != ':' || c[16] != ':') return -1;
    auto digits = [c](int at, int count, int& v) {
        v = 0;
        for (int i = at; i < at + count; ++i) {
            if (c[i] < '0' || c[i] > '9') return false;
            v = v * 10 + (c[i] - '0');
        }
        return true;
    };
    int y, mo, d, h, mi, s;
    if (!digits(0, 4, y) || !digits(5, 2, mo) || !digits(8, 2, d) || !digits(11, 2, h) || !digits(14, 2, mi) ||
        !digits(17, 2, s))
        return -1;
    if (!QDate::isValid(y, mo, d) || h > 23 || mi > 59 || s > 59) return -1;
    // Each field takes two decimal places (the year four), so numeric order is time order and 14
    // digits fit easily in qint64.
    return ((((qint64(y) * 100 + mo) * 100 + d) * 100 + h) * 100 + mi) * 100 + s;
}

// Appends the cell's case-folded UTF-8 followed by a NUL, so a filter hit cannot span two fields
// or two rows. The ASCII fast path lowercases A to Z in place, which gives the same bytes as full
// case folding for ASCII text.
void appendFolded(QByteArray& out, const Dataset& ds, int row, int col, bool text) {
    bool ascii = false;
    const QByteArrayView b = text ? ds.cellBytes(row, col, &ascii) : QByteArrayView();
    if (text && ascii) {
        const qsizetype at = out.size();
        out.append(b.data(), b.size());
        for (char* p = out.data() + at, *e = out.data() + out.size(); p != e; ++p)
            if (*p >= 'A' && *p <= 'Z') *p = char(*p + 32);
    } else {
        out.append(ds.cellText(row, col).toCaseFolded().toUtf8());
    }
    out.append('\0');
}

}  // namespace

LogRows::LogRows(Dataset ds, const QLocale& locale)
    : ds_(std::move(ds)), dateSep_(dateSeparator(locale)), timeSep_(timeSeparator(locale)) {
    // The dataset's own column numbers for each list column, looked up once so cell reads need no
    // name search.
    const QVector<int> cols = lists::log.indexesIn(ds_);  // throws "Field not found"
    for (int c = 0; c < llColumns; ++c) {
        cols_[c] = cols[c];
        text_[c] = isTextColumn(ds_.columns()[cols[c]].type);
    }
    const int n = ds_.rowCount();
    when_.resize(size_t(n));
    at_.resize(size_t(n) + 1);
    qsizetype indexBytes = 0;
    for (int r = 0; r < n; ++r)
        for (int c : {llPhoneNo, llName}) indexBytes += ds_.cellBytes(r, cols_[c]).size() + 1;
    // ASCII sizes plus separators, so the index is usually allocated once. Folded non-ASCII text
    // can differ in length.
    index_.reserve(indexBytes + 16);

    const int dateCol = cols_[llDate];
    for (int r = 0; r < n; ++r) {
        qint64 key = -1;
        bool ascii = false;
        const QByteArrayView ts = text_[llDate] ? ds_.cellBytes(r, dateCol, &ascii) : QByteArrayView();
        if (text_[llDate] && ascii) {
            key = timeStampKey(ts.data(), ts.size());
        } else {
            const QByteArray t = ds_.cellText(r, dateCol).toUtf8();
            key = timeStampKey(t.constData(), t.size());
        }
        if (key < 0)
            throw GeneralError(QStringLiteral("'%1' is not a valid date and time").arg(ds_.cellText(r, dateCol)));
        when_[size_t(r)] = key;
        // at_[r] is where row r's part of the index starts. The extra entry written after the loop
        // closes the last row.
        at_[size_t(r)] = uint32_t(index_.size());
        appendFolded(index_, ds_, r, cols_[llPhoneNo], text_[llPhoneNo]);
        appendFolded(index_, ds_, r, cols_[llName], text_[llName]);
    }
    at_[size_t(n)] = uint32_t(index_.size());
}

QString LogRows::cell(int row, int col) const {
    if (row < 0 || row >= size() || col < 0 || col > llNow) return QString();
    if (col == llNow) {
        const auto it = now_.constFind(nowKey(row));
        if (it == now_.constEnd()) return QString();
        // The logged action is compared as text. A match shows "same", and dimmed() greys that
        // cell.
        return *it == ds_.cellText(row, cols_[llAction]) ? QStringLiteral("same") : *it;
    }
    if (col != llDate) return ds_.cellText(row, cols_[col]);
    // "mm/dd/yyyy hh:nn:ss" with the locale's separators.
    qint64 k = when_[size_t(row)];
    // The key is split back from its decimal places: the lowest two digits are seconds, then
    // minutes and hours. After dropping six digits come day, month and the four-digit year.
    const int s = int(k % 100), mi = int(k / 100 % 100), h = int(k / 10000 % 100);
    k /= 1000000;
    const int d = int(k % 100), mo = int(k / 100 % 100), y = int(k / 10000);
    QString out;
    out.reserve(15 + 2 * (dateSep_.size() + timeSep_.size()));
    auto two = [&out](int v) {
        out += QLatin1Char(char('0' + v / 10));
        out += QLatin1Char(char('0' + v % 10));
    };
    two(mo);
    out += dateSep_;
    two(d);
    out += dateSep_;
    two(y / 100);
    two(y % 100);
    out += QLatin1Char(' ');
    two(h);
    out += timeSep_;
    two(mi);
    out += timeSep_;
    two(s);
    return out;
}

bool LogRows::dimmed(int row, int col) const {
    if (col != llNow) return false;
    const auto it = now_.constFind(nowKey(row));
    return it != now_.constEnd() && *it == ds_.cellText(row, cols_[llAction]);
}

LogRows::NowKey LogRows::nowKey(int row) const {
    return {ds_.cellText(row, cols_[llActualHb]), ds_.cellText(row, cols_[llPhoneNo])};
}

qint64 LogRows::sortNumber(int row, int col, SortKind kind) const {
    // The date column sorts by the precomputed key; its shown text, month first, would not sort by
    // time.
    if (col == llDate && kind == SortKind::DateTime) return when_[size_t(row)];
    return GridRows::sortNumber(row, col, kind);
}

bool LogRows::asciiBytes(int row, int col, const char*& bytes, int& n) const {
    // Raw bytes are offered only where they equal the shown text. The date column is excluded
    // because its shown text is reformatted.
    if (col < 0 || col >= llColumns || col == llDate || !text_[col]) return false;
    bool ascii = false;
    const QByteArrayView b = ds_.cellBytes(row, cols_[col], &ascii);
    if (!ascii) return false;
    bytes = b.data();
    n = int(b.size());
    return true;
}

std::vector<uint8_t> LogRows::matching(const QString& filter) const {
    const QByteArray needle = filter.toCaseFolded().toUtf8();
    // An empty filter gives an empty vector, not one with a zero per row.
    if (needle.isEmpty()) return {};
    std::vector<uint8_t> pass(size_t(size()), 0);
    const char* const base = index_.constData();
    const size_t len = size_t(index_.size());
    size_t at = 0;
    while (at < len) {
        const void* hit = memmem(base + at, len - at, needle.constData(), size_t(needle.size()));
        if (!hit) break;
        const size_t pos = size_t(static_cast<const char*>(hit) - base);
        // The row whose part holds the hit; go on at the next row.
        const size_t row = size_t(std::upper_bound(at_.begin(), at_.end(), uint32_t(pos)) - at_.begin()) - 1;
        pass[row] = 1;
        // upper_bound finds the first row starting after the hit, so the row before it holds the
        // hit. Searching resumes at the next row's start, which marks each row at most once.
        at = at_[row + 1];
    }
    return pass;
}

}  // namespace hbs::ui
