#include "protocol/dataset.h"

#include "protocol/wire.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace hbs::proto {

namespace {

const char kIdent20[] = "BinBufDataSet";  // followed by the version byte
constexpr int kIdentLen = 13;
constexpr uint8_t kRecordMarker = 254;

[[noreturn]] void notRecognized() {
    throw DatasetError(QStringLiteral("The data-stream format is not recognized"));
}
[[noreturn]] void readError() { throw DatasetError(QStringLiteral("Stream read error")); }

enum class Layout { Text, Blob, Fixed, Unsupported };

bool isTextType(uint16_t t) {
    return t == ftString || t == ftFixedChar || t == ftWideString || t == ftFixedWideChar;
}
bool isBlobType(uint16_t t) {
    return t == ftBytes || t == ftVarBytes || t == ftBlob || t == ftMemo || t == ftGraphic || t == ftWideMemo;
}
// Byte width of a fixed-size value; 0 for types without a defined layout.
int fixedWidth(uint16_t t) {
    switch (t) {
    case ftSmallint: case ftWord: case ftBoolean: return 2;
    case ftInteger: case ftAutoInc: return 4;
    case ftFloat: case ftCurrency: case ftDate: case ftTime: case ftDateTime: case ftLargeint: return 8;
    default: return 0;
    }
}
Layout layoutOf(uint16_t t) {
    if (isTextType(t)) return Layout::Text;
    if (isBlobType(t)) return Layout::Blob;
    if (fixedWidth(t) > 0) return Layout::Fixed;
    return Layout::Unsupported;
}
bool isIntegerType(uint16_t t) {
    return t == ftSmallint || t == ftInteger || t == ftWord || t == ftAutoInc || t == ftLargeint;
}
bool isDoubleType(uint16_t t) {
    return t == ftFloat || t == ftCurrency || t == ftDate || t == ftTime || t == ftDateTime;
}

// Byte length of the first maxChars characters of UTF-8 text (a NUL has
// already ended it).
int utf8PrefixBytes(const uint8_t* p, int len, int maxChars) {
    int chars = 0;
    for (int i = 0; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            if (chars == maxChars) return i;
            ++chars;
        }
    }
    return len;
}

// A floating-point value as an integer, truncated towards zero and held to
// int64_t's range; NaN reads as 0.
int64_t clampedInt(double v) {
    constexpr double kTwo63 = 9223372036854775808.0;  // 2^63, exact as a double
    if (std::isnan(v)) return 0;
    if (v >= kTwo63) return INT64_MAX;
    if (v < -kTwo63) return INT64_MIN;
    return int64_t(v);
}

// ---- text of numbers --------------------------------------------------------

QString intText(int64_t v) {
    char16_t buf[24];
    int i = 24;
    uint64_t u = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
    do {
        buf[--i] = char16_t(u'0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0) buf[--i] = u'-';
    return QString(reinterpret_cast<const QChar*>(buf + i), 24 - i);
}

// General number format: up to 15 significant digits, no trailing zeros,
// fixed notation unless the number needs more than 15 integer digits or is
// smaller than 0.00001, then scientific ("1.5E20", "1E-6").
QString floatText(double v, QChar decimalPoint) {
    if (std::isnan(v)) return QStringLiteral("NAN");
    if (std::isinf(v)) return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (v == 0) return QStringLiteral("0");
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.14e", v);  // [-]d.ddddddddddddddde[+-]xx
    const char* p = buf;
    const bool neg = *p == '-';
    if (neg) ++p;
    char digits[16];
    int nd = 0;
    digits[nd++] = *p++;
    ++p;  // '.'
    while (*p != 'e') digits[nd++] = *p++;
    const int exp = std::atoi(p + 1);
    while (nd > 1 && digits[nd - 1] == '0') --nd;

    QString out;
    out.reserve(24);
    if (neg) out += QLatin1Char('-');
    if (exp >= 15 || std::fabs(v) < 0.00001) {
        out += QLatin1Char(digits[0]);
        if (nd > 1) {
            out += decimalPoint;
            out += QLatin1String(digits + 1, nd - 1);
        }
        out += QLatin1Char('E');
        out += QString::number(exp);
    } else if (exp < 0) {
        out += QLatin1Char('0');
        out += decimalPoint;
        for (int i = -1; i > exp; --i) out += QLatin1Char('0');
        out += QLatin1String(digits, nd);
    } else {
        const int intDigits = exp + 1;
        for (int i = 0; i < intDigits; ++i) out += QLatin1Char(i < nd ? digits[i] : '0');
        if (nd > intDigits) {
            out += decimalPoint;
            out += QLatin1String(digits + intDigits, nd - intDigits);
        }
    }
    return out;
}

// ---- dates and times in the user's regional formats --------------------------

// The long time format without its time-zone part: a day count is a plain
// wall-clock time and carries no zone.
QString longTimeFormat(const QLocale& loc) {
    const QString f = loc.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (int i = 0; i < f.size(); ++i) {
        const QChar c = f[i];
        if (c == QLatin1Char('\'')) quoted = !quoted;
        if (!quoted && c == QLatin1Char('t')) continue;
        out += c;
    }
    return out.simplified();
}

// Formats times of day with the user's long time format. The format is
// parsed once into pieces so that a large dataset's times cost no locale
// look-ups; formats with parts it does not know go through QLocale.
class TimeFormatter {
public:
    explicit TimeFormatter(const QLocale& loc) : loc_(loc), format_(longTimeFormat(loc)) {
        fast_ = loc.zeroDigit() == QLatin1String("0") && parse();
        if (fast_) buildMinutes();
    }
    // Room a time text needs at most in write(); longer formats go through
    // QLocale.
    static constexpr int MaxChars = 48;

    QString format(int64_t ms) const {
        char16_t buf[MaxChars];
        const int n = write(buf, ms);
        if (n < 0) return loc_.toString(QTime::fromMSecsSinceStartOfDay(int(ms)), format_);
        return QString(reinterpret_cast<const QChar*>(buf), n);
    }
    // Writes the time text to out (room for MaxChars); -1 when this format
    // needs QLocale's own formatting.
    int write(char16_t* out, int64_t ms) const {
        if (!fast_) return -1;
        if (!minutes_.empty()) {
            // The minute's text, with the two seconds digits put in.
            const int mi = int(ms / 60000), sec = int(ms / 1000 % 60);
            const int len = minuteLen_[size_t(mi)], at = secondsAt_[size_t(mi)];
            std::memcpy(out, minutes_.data() + size_t(mi) * size_t(stride_), size_t(len) * 2);
            out[at] = char16_t(u'0' + sec / 10);
            out[at + 1] = char16_t(u'0' + sec % 10);
            return len;
        }
        return writeSlow(out, ms);
    }

private:
    int writeSlow(char16_t* out, int64_t ms) const { return writePieces(out, ms, int(pieces_.size())); }
    // Writes the first `count` pieces.
    int writePieces(char16_t* out, int64_t ms, int count) const {
        const int h = int(ms / 3600000), m = int(ms / 60000 % 60), s = int(ms / 1000 % 60), z = int(ms % 1000);
        char16_t* o = out;
        for (int i = 0; i < count; ++i) {
            const Piece& p = pieces_[size_t(i)];
            switch (p.kind) {
            case Piece::Literal:
                if (p.text.size() == 1) *o++ = p.text.front().unicode();
                else o = copy(o, p.text);
                break;
            case Piece::Hour: o = num(o, ampm_ ? (h % 12 == 0 ? 12 : h % 12) : h, p.width); break;
            case Piece::Hour24: o = num(o, h, p.width); break;
            case Piece::Minute: o = num(o, m, p.width); break;
            case Piece::Second: o = num(o, s, p.width); break;
            case Piece::Milli:
                if (p.width == 3) {
                    o = num(o, z, 3);
                } else {  // without trailing zeros
                    int v = z, w = 3;
                    while (w > 1 && v % 10 == 0) v /= 10, --w;
                    o = num(o, v, w);
                }
                break;
            case Piece::AmPm: o = copy(o, h < 12 ? amText_[p.width] : pmText_[p.width]); break;
            }
        }
        return int(o - out);
    }

    // With two-digit seconds and no milliseconds, the texts of all 1440
    // minutes of a day are made once; a time then costs one copy.
    void buildMinutes() {
        int seconds = 0, secondsPiece = -1;
        for (size_t i = 0; i < pieces_.size(); ++i) {
            if (pieces_[i].kind == Piece::Milli) return;
            if (pieces_[i].kind == Piece::Second) {
                if (pieces_[i].width != 2) return;
                ++seconds;
                secondsPiece = int(i);
            }
        }
        if (seconds != 1) return;
        std::vector<char16_t> texts(size_t(1440) * MaxChars);
        minuteLen_.resize(1440);
        secondsAt_.resize(1440);
        stride_ = 0;
        for (int mi = 0; mi < 1440; ++mi) {
            char16_t* o = texts.data() + size_t(mi) * MaxChars;
            minuteLen_[size_t(mi)] = writeSlow(o, int64_t(mi) * 60000);
            // Where the seconds go: the length of the text before them.
            char16_t before[MaxChars];
            secondsAt_[size_t(mi)] = writePieces(before, int64_t(mi) * 60000, secondsPiece);
            stride_ = qMax(stride_, minuteLen_[size_t(mi)]);
        }
        minutes_.resize(size_t(1440) * size_t(stride_));
        for (int mi = 0; mi < 1440; ++mi)
            std::memcpy(minutes_.data() + size_t(mi) * size_t(stride_), texts.data() + size_t(mi) * MaxChars,
                        size_t(minuteLen_[size_t(mi)]) * 2);
    }

    struct Piece {
        enum Kind { Literal, Hour, Hour24, Minute, Second, Milli, AmPm } kind;
        int width = 0;  // digits; for AmPm: 0 upper, 1 lower, 2 as is
        QString text;
    };
    static char16_t* num(char16_t* o, int v, int width) {
        if (width >= 3) *o++ = char16_t(u'0' + v / 100 % 10);
        if (width >= 2 || v >= 10) *o++ = char16_t(u'0' + v / 10 % 10);
        *o++ = char16_t(u'0' + v % 10);
        return o;
    }
    static char16_t* copy(char16_t* o, const QString& t) {
        std::memcpy(o, t.constData(), size_t(t.size()) * 2);
        return o + t.size();
    }
    bool parse() {
        const QString& f = format_;
        QString lit;
        auto flush = [&] {
            if (!lit.isEmpty()) pieces_.push_back({Piece::Literal, 0, lit});
            lit.clear();
        };
        for (int i = 0; i < f.size();) {
            const QChar c = f[i];
            if (c == QLatin1Char('\'')) {
                const int end = f.indexOf(QLatin1Char('\''), i + 1);
                if (end == i + 1) {
                    lit += QLatin1Char('\'');
                    i += 2;
                    continue;
                }
                if (end < 0) return false;
                lit += f.mid(i + 1, end - i - 1);
                i = end + 1;
                continue;
            }
            int run = 1;
            while (i + run < f.size() && f[i + run] == c) ++run;
            const char a = c.toLatin1();
            if (a == 'h' || a == 'H' || a == 'm' || a == 's') {
                if (run > 2) return false;
                flush();
                const Piece::Kind k = a == 'h' ? Piece::Hour : a == 'H' ? Piece::Hour24
                                    : a == 'm' ? Piece::Minute : Piece::Second;
                pieces_.push_back({k, run, {}});
                i += run;
            } else if (a == 'z') {
                if (run != 1 && run != 3) return false;
                flush();
                pieces_.push_back({Piece::Milli, run, {}});
                i += run;
            } else if (a == 'a' || a == 'A') {
                int len = 1;
                if (i + 1 < f.size() && (f[i + 1] == QLatin1Char('p') || f[i + 1] == QLatin1Char('P'))) len = 2;
                int mode = 0;
                if (len == 2 && (a == 'a') != (f[i + 1] == QLatin1Char('p'))) mode = 2;
                else if (a == 'a') mode = 1;
                flush();
                pieces_.push_back({Piece::AmPm, mode, {}});
                ampm_ = true;
                i += len;
            } else if (c.isLetter()) {
                return false;  // a part this formatter does not know
            } else {
                lit += c;
                ++i;
            }
        }
        flush();
        amText_[0] = loc_.amText().toUpper();
        amText_[1] = loc_.amText().toLower();
        amText_[2] = loc_.amText();
        pmText_[0] = loc_.pmText().toUpper();
        pmText_[1] = loc_.pmText().toLower();
        pmText_[2] = loc_.pmText();
        int most = 0;
        for (const Piece& p : pieces_)
            most += p.kind == Piece::Literal ? int(p.text.size())
                  : p.kind == Piece::AmPm   ? int(qMax(amText_[p.width].size(), pmText_[p.width].size()))
                                            : 3;
        return most <= MaxChars;
    }

    QLocale loc_;
    QString format_;
    bool fast_ = false;
    std::vector<char16_t> minutes_;  // 1440 texts, stride_ apart
    std::vector<int> minuteLen_, secondsAt_;
    int stride_ = 0;
    bool ampm_ = false;
    std::vector<Piece> pieces_;
    QString amText_[3], pmText_[3];
};

// Per-thread formatting state, rebuilt when the user's locale changes.
struct DateTexts {
    QLocale locale;
    TimeFormatter time;
    QHash<int64_t, QString> dates;  // day number -> short date
    QChar decimalPoint;

    explicit DateTexts(const QLocale& l) : locale(l), time(l) {
        const QString dp = l.decimalPoint();
        decimalPoint = dp.size() == 1 ? dp[0] : QLatin1Char('.');
    }
    int64_t lastDay = INT64_MIN;
    QString lastDate;

    const QString& date(int64_t day) {
        if (day == lastDay) return lastDate;
        lastDay = day;
        lastDate = lookUpDate(day);
        return lastDate;
    }
    QString lookUpDate(int64_t day) {
        auto it = dates.constFind(day);
        if (it != dates.constEnd()) return *it;
        if (dates.size() > 20000) dates.clear();
        return *dates.insert(day, locale.toString(dayNumberDate(day), QLocale::ShortFormat));
    }
};

// The user's locale is looked at again only after a dataset has been loaded:
// a dataset's dates and numbers read in the regional formats that were in
// force when it was loaded, and walking 100,000 rows costs no locale look-up
// per cell.
thread_local bool localeChecked = false;

DateTexts& dateTexts() {
    thread_local std::unique_ptr<DateTexts> cache;
    if (!cache || !localeChecked) {
        const QLocale current;
        if (!cache || cache->locale != current) cache = std::make_unique<DateTexts>(current);
        localeChecked = true;
    }
    return *cache;
}

// Length of the text before the first NUL byte, and whether any byte of it
// is above 127; eight bytes at a time while none is a NUL or above 127.
int scanText(const uint8_t* p, int len, bool stopAtNul, bool& ascii) {
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    int n = 0;
    uint64_t high = 0;
    if (stopAtNul) {
        for (; n + 8 <= len; n += 8) {
            uint64_t x;
            std::memcpy(&x, p + n, 8);
            if (((x - ones) & ~x & highs) != 0) break;  // a NUL in these eight
            high |= x;
        }
        for (; n < len && p[n]; ++n) high |= p[n];
    } else {
        for (; n + 8 <= len; n += 8) {
            uint64_t x;
            std::memcpy(&x, p + n, 8);
            high |= x;
        }
        for (; n < len; ++n) high |= p[n];
    }
    ascii = (high & highs) == 0;
    return n;
}

// UTF-8 bytes to text; plain ASCII, the usual case, goes through Qt's
// vectorised Latin-1 widening. With stopAtNul, a NUL byte ends the text.
QString utf8Text(const uint8_t* p, int len, bool stopAtNul) {
    bool ascii;
    const int n = scanText(p, len, stopAtNul, ascii);
    const char* c = reinterpret_cast<const char*>(p);
    return ascii ? QString::fromLatin1(c, n) : QString::fromUtf8(c, n);
}

}  // namespace

// ---- Dataset ------------------------------------------------------------------

void Dataset::clear() {
    packet_.clear();
    columns_.clear();
    cells_.reset();
    cellCount_ = 0;
    cur_ = 0;
}

int Dataset::rowCount() const { return columns_.isEmpty() ? 0 : int(cellCount_ / columns_.size()); }

void Dataset::load(const QByteArray& packet) {
    clear();
    localeChecked = false;
    const auto* const begin = reinterpret_cast<const uint8_t*>(packet.constData());
    const uint8_t* const end = begin + packet.size();
    const uint8_t* p = begin;
    auto need = [&](qint64 n) {
        if (n < 0 || end - p < n) readError();
    };

    // Identification and version. Only version 20 has record bodies of a
    // defined form; version 10 ("BinBufDataset") and others are refused.
    if (packet.size() < kIdentLen + 1 || std::memcmp(p, kIdent20, kIdentLen) != 0) notRecognized();
    if (p[kIdentLen] != 20) notRecognized();
    p += kIdentLen + 1;

    need(2);
    const int fieldCount = wire::readU16(p);
    p += 2;

    QVector<DatasetColumn> columns;
    columns.reserve(fieldCount);
    std::vector<Layout> layouts(static_cast<size_t>(fieldCount));
    std::vector<int> widths(static_cast<size_t>(fieldCount));
    auto readName = [&]() {
        need(4);
        const int32_t len = wire::readI32(p);
        p += 4;
        need(len);
        QString s = QString::fromUtf8(reinterpret_cast<const char*>(p), len);
        p += len;
        return s;
    };
    for (int i = 0; i < fieldCount; ++i) {
        DatasetColumn c;
        c.name = readName();
        c.displayName = readName();
        need(5);
        c.size = wire::readU16(p);
        c.type = wire::readU16(p + 2);
        c.readOnly = p[4] == 1;
        p += 5;
        layouts[size_t(i)] = layoutOf(c.type);
        if (layouts[size_t(i)] == Layout::Unsupported) notRecognized();
        widths[size_t(i)] = fixedWidth(c.type);
        columns.push_back(c);
    }
    need(4);  // auto-increment value, not used
    p += 4;

    // Whether a text column keeps a limited number of characters.
    std::vector<int> limit(size_t(fieldCount), -1);
    for (int i = 0; i < fieldCount; ++i) {
        const DatasetColumn& c = columns[i];
        if ((c.type == ftString || c.type == ftFixedChar) && c.size > 0) limit[size_t(i)] = c.size;
    }

    const int bitmapBytes = (fieldCount + 7) / 8;
    // One pass over the records. The cell table is given room for the most
    // rows the packet could hold (address space only: pages nobody writes
    // cost no memory, and nothing is zero-filled), and is cut to its exact
    // size at the end.
    const qsizetype maxCells = fieldCount > 0 ? ((end - p) / (2 + bitmapBytes) + 1) * fieldCount : 0;
    std::unique_ptr<Cell, void (*)(void*)> cells(
        maxCells > 0 ? static_cast<Cell*>(std::malloc(size_t(maxCells) * sizeof(Cell))) : nullptr, std::free);
    if (maxCells > 0 && !cells) throw std::bad_alloc();
    qsizetype used = 0;
    bool expectUpdated = false;  // the previous record was an original version
    while (p < end && *p == kRecordMarker) {
        ++p;
        need(1);
        const int state = *p++ & 0x0F;
        if (state != 0) {
            need(4);  // update order, not used
            p += 4;
        }
        need(bitmapBytes);
        const uint8_t* nulls = p;
        p += bitmapBytes;
        Cell* out = cells.get() + used;  // within maxCells: every record takes 2 + bitmapBytes bytes or more
        for (int i = 0; i < fieldCount; ++i) {
            if (nulls[i >> 3] & (1u << (i & 7))) {
                out[i] = {0, -1};
                continue;
            }
            switch (layouts[size_t(i)]) {
            case Layout::Fixed: {
                const int w = widths[size_t(i)];
                need(w);
                out[i] = {uint32_t(p - begin), w};
                p += w;
                break;
            }
            case Layout::Text: {
                need(4);
                const int32_t len = wire::readI32(p);
                p += 4;
                need(len);
                // Keep at most the declared number of characters. A NUL byte
                // also ends the text; that cut is made when the cell is read
                // (cutting at the first NUL and limiting the characters give
                // the same text in either order).
                int keep = len;
                if (limit[size_t(i)] >= 0 && len > limit[size_t(i)]) keep = utf8PrefixBytes(p, len, limit[size_t(i)]);
                out[i] = {uint32_t(p - begin), keep};
                p += len;
                break;
            }
            case Layout::Blob: {
                need(4);
                const uint32_t len = uint32_t(wire::readI32(p));
                p += 4;
                if (len > uint32_t(INT32_MAX)) readError();
                need(qint64(len));
                out[i] = {uint32_t(p - begin), int32_t(len)};
                p += len;
                break;
            }
            case Layout::Unsupported: notRecognized();
            }
        }
        // Row states: an original version must be followed at once by its
        // updated version, which is the visible row; deleted rows are hidden.
        bool visible;
        if (expectUpdated) {
            if (!(state & 8)) notRecognized();
            expectUpdated = false;
            visible = !(state & 2);
        } else if (state & 1) {
            expectUpdated = true;
            visible = false;
        } else {
            visible = !(state & 2);
        }
        if (visible) used += fieldCount;
    }
    if (expectUpdated) notRecognized();
    if (used == 0) {
        cells.reset();
    } else if (used < maxCells) {
        Cell* exact = static_cast<Cell*>(std::realloc(cells.get(), size_t(used) * sizeof(Cell)));
        if (exact) {
            (void)cells.release();
            cells.reset(exact);
        }
    }

    packet_ = packet;
    columns_ = std::move(columns);
    cells_ = std::shared_ptr<const Cell>(cells.release(), std::free);
    cellCount_ = used;
    cur_ = 0;
}

int Dataset::columnIndex(const QString& name) const {
    const int n = int(name.size());
    const QChar* a = name.constData();
    // Names are nearly always given as spelt: try the exact spelling first.
    for (int c = 0; c < columns_.size(); ++c) {
        const QString& cn = columns_[c].name;
        if (cn.size() == n && std::memcmp(cn.constData(), a, size_t(n) * sizeof(QChar)) == 0) return c;
    }
    for (int c = 0; c < columns_.size(); ++c) {
        const QString& cn = columns_[c].name;
        if (cn.size() != n) continue;
        const QChar* b = cn.constData();
        int i = 0;
        for (; i < n; ++i) {
            char16_t x = a[i].unicode(), y = b[i].unicode();
            if (x == y) continue;
            if (x >= 'A' && x <= 'Z') x += 32;
            if (y >= 'A' && y <= 'Z') y += 32;
            if (x != y) break;
        }
        if (i == n) return c;
    }
    return -1;
}

bool Dataset::isNull(int row, int col) const {
    return cells_.get()[row * columns_.size() + col].length < 0;
}

int64_t Dataset::cellInt(int row, int col) const {
    const Cell& c = cells_.get()[row * columns_.size() + col];
    if (c.length < 0) return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(packet_.constData()) + c.offset;
    switch (columns_[col].type) {
    case ftSmallint: return int16_t(wire::readU16(p));
    case ftWord: return wire::readU16(p);
    case ftBoolean: return wire::readU16(p) != 0;
    case ftInteger: case ftAutoInc: return wire::readI32(p);
    case ftLargeint: return wire::readI64(p);
    case ftFloat: case ftCurrency: return clampedInt(wire::readF64(p));
    case ftDate: case ftTime: case ftDateTime: {
        // The day number; 0, as for a null, when the cell names no date.
        int64_t day, ms;
        return splitDayCount(wire::readF64(p), day, ms) ? day : 0;
    }
    default: return cellText(row, col).trimmed().toLongLong();
    }
}

double Dataset::cellDouble(int row, int col) const {
    const Cell& c = cells_.get()[row * columns_.size() + col];
    if (c.length < 0) return 0;
    const uint16_t t = columns_[col].type;
    if (isDoubleType(t))
        return wire::readF64(reinterpret_cast<const uint8_t*>(packet_.constData()) + c.offset);
    if (isIntegerType(t) || t == ftBoolean) return double(cellInt(row, col));
    return cellText(row, col).trimmed().toDouble();
}

QString Dataset::cellText(int row, int col) const {
    const Cell& c = cells_.get()[row * columns_.size() + col];
    if (c.length < 0) return QString();
    const auto* p = reinterpret_cast<const uint8_t*>(packet_.constData()) + c.offset;
    switch (columns_[col].type) {
    case ftSmallint: return intText(int16_t(wire::readU16(p)));
    case ftWord: return intText(wire::readU16(p));
    case ftInteger: case ftAutoInc: return intText(wire::readI32(p));
    case ftLargeint: return intText(wire::readI64(p));
    case ftBoolean: return wire::readU16(p) ? QStringLiteral("True") : QStringLiteral("False");
    case ftFloat: case ftCurrency: return floatText(wire::readF64(p), dateTexts().decimalPoint);
    case ftDate: case ftTime: case ftDateTime: {
        int64_t day, ms;
        if (!splitDayCount(wire::readF64(p), day, ms)) return QString();  // names no date: as a null
        DateTexts& dt = dateTexts();
        const uint16_t t = columns_[col].type;
        if (t == ftTime) return dt.time.format(ms);
        const QString& date = dt.date(day);
        if (t == ftDate || ms == 0) return date;
        // Date, a space and the time, put together in one allocation.
        char16_t buf[TimeFormatter::MaxChars];
        const int tn = dt.time.write(buf, ms);
        if (tn < 0) return date + QLatin1Char(' ') + dt.time.format(ms);
        const int dn = int(date.size());
        QString out(dn + 1 + tn, Qt::Uninitialized);
        QChar* o = out.data();
        std::memcpy(o, date.constData(), size_t(dn) * 2);
        o[dn] = QLatin1Char(' ');
        std::memcpy(o + dn + 1, buf, size_t(tn) * 2);
        return out;
    }
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic:
        return QString::fromLatin1(reinterpret_cast<const char*>(p), c.length);
    case ftString: case ftFixedChar: return utf8Text(p, c.length, true);
    default: return utf8Text(p, c.length, false);
    }
}

QByteArrayView Dataset::cellBytes(int row, int col, bool* ascii) const {
    const Cell& c = cells_.get()[row * columns_.size() + col];
    const uint16_t t = columns_[col].type;
    if (c.length <= 0 || layoutOf(t) == Layout::Fixed) {
        if (ascii) *ascii = true;
        return {};
    }
    const auto* p = reinterpret_cast<const uint8_t*>(packet_.constData()) + c.offset;
    bool plain;
    const int n = scanText(p, c.length, t == ftString || t == ftFixedChar, plain);
    if (ascii) *ascii = plain;
    return QByteArrayView(reinterpret_cast<const char*>(p), n);
}

QString fieldText(const Dataset& ds, const QString& name) {
    const int col = ds.columnIndex(name);
    if (col < 0) throw DatasetError(QStringLiteral("Field not found : \"%1\"").arg(name));
    if (ds.eof()) return QString();  // no current row: every field reads as null
    return ds.cellText(ds.currentRow(), col);
}

// ---- DatasetWriter ------------------------------------------------------------

namespace {
void putI32(QByteArray& b, int32_t v) {
    uint8_t x[4];
    wire::writeI32(x, v);
    b.append(reinterpret_cast<const char*>(x), 4);
}
void putU16(QByteArray& b, uint16_t v) {
    uint8_t x[2];
    wire::writeU16(x, v);
    b.append(reinterpret_cast<const char*>(x), 2);
}
void putBytes(QByteArray& b, const QByteArray& s) {
    putI32(b, int32_t(s.size()));
    b.append(s);
}
}  // namespace

DatasetWriter& DatasetWriter::addColumn(const QString& name, uint16_t type, uint16_t size) {
    if (rows_ > 0 || !nulls_.isEmpty()) throw std::logic_error("DatasetWriter: column added after rows");
    if (layoutOf(type) == Layout::Unsupported) throw std::logic_error("DatasetWriter: unsupported column type");
    DatasetColumn c;
    c.name = name;
    c.displayName = name;
    c.size = size;
    c.type = type;
    columns_.push_back(c);
    return *this;
}

void DatasetWriter::beginRow() {
    if (!nulls_.isEmpty()) throw std::logic_error("DatasetWriter: beginRow inside a row");
    row_.clear();
    nulls_ = QByteArray((columns_.size() + 7) / 8, '\0');
    if (nulls_.isEmpty()) nulls_ = QByteArray(1, '\0');  // marks "in a row"; not written for 0 columns
    col_ = 0;
}

namespace {
const DatasetColumn& nextColumn(const QVector<DatasetColumn>& cols, const QByteArray& nulls, int col) {
    if (nulls.isEmpty()) throw std::logic_error("DatasetWriter: put outside a row");
    if (col >= cols.size()) throw std::logic_error("DatasetWriter: more values than columns");
    return cols[col];
}
}  // namespace

void DatasetWriter::putNull() {
    nextColumn(columns_, nulls_, col_);
    nulls_[col_ >> 3] = char(uint8_t(nulls_[col_ >> 3]) | (1u << (col_ & 7)));
    ++col_;
}

void DatasetWriter::putString(const QString& s) { putString(s.toUtf8()); }

void DatasetWriter::putString(const QByteArray& utf8) {
    const DatasetColumn& c = nextColumn(columns_, nulls_, col_);
    if (layoutOf(c.type) == Layout::Fixed) throw std::logic_error("DatasetWriter: text for a fixed-size column");
    putBytes(row_, utf8);
    ++col_;
}

void DatasetWriter::putInt(int64_t v) {
    const DatasetColumn& c = nextColumn(columns_, nulls_, col_);
    uint8_t x[8];
    switch (c.type) {
    case ftSmallint: case ftWord: case ftBoolean:
        wire::writeU16(x, uint16_t(v));
        row_.append(reinterpret_cast<const char*>(x), 2);
        break;
    case ftInteger: case ftAutoInc: putI32(row_, int32_t(v)); break;
    case ftLargeint:
        wire::writeI64(x, v);
        row_.append(reinterpret_cast<const char*>(x), 8);
        break;
    case ftFloat: case ftCurrency: case ftDate: case ftTime: case ftDateTime:
        wire::writeF64(x, double(v));
        row_.append(reinterpret_cast<const char*>(x), 8);
        break;
    default: throw std::logic_error("DatasetWriter: integer for a non-numeric column");
    }
    ++col_;
}

void DatasetWriter::putBool(bool v) {
    const DatasetColumn& c = nextColumn(columns_, nulls_, col_);
    if (c.type != ftBoolean) throw std::logic_error("DatasetWriter: boolean for a non-boolean column");
    putU16(row_, v ? 1 : 0);
    ++col_;
}

void DatasetWriter::putDouble(double v) {
    const DatasetColumn& c = nextColumn(columns_, nulls_, col_);
    if (!isDoubleType(c.type)) throw std::logic_error("DatasetWriter: double for a non-floating column");
    uint8_t x[8];
    wire::writeF64(x, v);
    row_.append(reinterpret_cast<const char*>(x), 8);
    ++col_;
}

void DatasetWriter::endRow() {
    if (nulls_.isEmpty()) throw std::logic_error("DatasetWriter: endRow outside a row");
    if (col_ != columns_.size()) throw std::logic_error("DatasetWriter: fewer values than columns");
    // Room for the stream's length and the header, so that takeStream need
    // not move the rows.
    if (body_.isEmpty()) {
        head_ = 4 + header().size();
        body_.resize(head_);
    }
    body_.append(char(kRecordMarker));
    body_.append('\0');  // row state: none, so no update order follows
    body_.append(nulls_.constData(), (columns_.size() + 7) / 8);
    body_.append(row_);
    row_.clear();
    nulls_.clear();
    col_ = 0;
    ++rows_;
}

QByteArray DatasetWriter::header() const {
    QByteArray out;
    out.reserve(64 + columns_.size() * 40);
    out.append(kIdent20, kIdentLen);
    out.append(char(20));
    putU16(out, uint16_t(columns_.size()));
    for (const DatasetColumn& c : columns_) {
        putBytes(out, c.name.toUtf8());
        putBytes(out, c.displayName.toUtf8());
        putU16(out, c.size);
        putU16(out, c.type);
        out.append('\0');  // attributes
    }
    putI32(out, 0);  // auto-increment value
    return out;
}

QByteArray DatasetWriter::packet() const {
    if (!nulls_.isEmpty()) throw std::logic_error("DatasetWriter: packet taken inside a row");
    QByteArray out = header();
    out.append(body_.constData() + head_, body_.size() - head_);
    return out;
}

QByteArray DatasetWriter::takeStream() {
    if (!nulls_.isEmpty()) throw std::logic_error("DatasetWriter: stream taken inside a row");
    const QByteArray head = header();
    QByteArray out = std::move(body_);
    if (head_ == 4 + head.size()) {
        std::memcpy(out.data() + 4, head.constData(), size_t(head.size()));  // into the room left for it
    } else {
        out.remove(0, head_);
        out.prepend(QByteArray(4, '\0') + head);
    }
    const uint32_t n = uint32_t(out.size() - 4);
    for (int i = 0; i < 4; ++i) out[i] = char((n >> (8 * i)) & 0xff);
    body_ = QByteArray();
    head_ = 0;
    rows_ = 0;
    return out;
}

}  // namespace hbs::proto
