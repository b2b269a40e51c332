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

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#include <unistd.h>
#endif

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

// Room the text of any number needs.
constexpr int NumberChars = 32;

// Writes the decimal text of v at the end of out[0, NumberChars); returns
// where it starts.
int writeInt(char16_t* out, int64_t v) {
    int i = NumberChars;
    uint64_t u = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
    do {
        out[--i] = char16_t(u'0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0) out[--i] = u'-';
    return i;
}

QString intText(int64_t v) {
    char16_t buf[NumberChars];
    const int i = writeInt(buf, v);
    return QString(reinterpret_cast<const QChar*>(buf + i), NumberChars - i);
}

// General number format: up to 15 significant digits, no trailing zeros,
// fixed notation unless the number needs more than 15 integer digits or is
// smaller than 0.00001, then scientific ("1.5E20", "1E-6"). Writes to out
// (room for NumberChars) and returns the length.
int writeFloat(char16_t* out, double v, QChar decimalPoint) {
    auto literal = [out](const char16_t* t) {
        int n = 0;
        while (t[n]) out[n] = t[n], ++n;
        return n;
    };
    if (std::isnan(v)) return literal(u"NAN");
    if (std::isinf(v)) return literal(v < 0 ? u"-INF" : u"INF");
    if (v == 0) return literal(u"0");
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.14e", v);  // [-]d.ddddddddddddddde[+-]xxx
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

    // At most: sign, 15 digits, a point, "E-", three exponent digits; or
    // "-0.0000" and 15 digits.
    char16_t* o = out;
    const char16_t dp = decimalPoint.unicode();
    if (neg) *o++ = u'-';
    if (exp >= 15 || std::fabs(v) < 0.00001) {
        *o++ = char16_t(digits[0]);
        if (nd > 1) {
            *o++ = dp;
            for (int i = 1; i < nd; ++i) *o++ = char16_t(digits[i]);
        }
        *o++ = u'E';
        char16_t e[NumberChars];
        const int at = writeInt(e, exp);
        for (int i = at; i < NumberChars; ++i) *o++ = e[i];
    } else if (exp < 0) {
        *o++ = u'0';
        *o++ = dp;
        for (int i = -1; i > exp; --i) *o++ = u'0';
        for (int i = 0; i < nd; ++i) *o++ = char16_t(digits[i]);
    } else {
        const int intDigits = exp + 1;
        for (int i = 0; i < intDigits; ++i) *o++ = i < nd ? char16_t(digits[i]) : u'0';
        for (int i = intDigits; i < nd; ++i) {
            if (i == intDigits) *o++ = dp;
            *o++ = char16_t(digits[i]);
        }
    }
    return int(o - out);
}

QString floatText(double v, QChar decimalPoint) {
    char16_t buf[NumberChars];
    return QString(reinterpret_cast<const QChar*>(buf), writeFloat(buf, v, decimalPoint));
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
    if (quint64(packet.size()) > UINT32_MAX) readError();  // cells are 32-bit offsets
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

    const int bitmapBytes = (fieldCount + 7) / 8;
    // One pass over the records into a cell table that grows with them: room
    // for a few rows first, then for as many as the packet holds at the size
    // of the rows read so far, then by half again if that was short; cut to
    // its exact size at the end. A table bigger than it needs to be costs
    // fresh pages, which cost more than the reading.
    const uint8_t* const firstRecord = p;
    const qsizetype maxRows = fieldCount > 0 ? (end - p) / (2 + bitmapBytes) + 1 : 0;
    constexpr qsizetype SampleRows = 64;
    std::unique_ptr<Cell, void (*)(void*)> cells(nullptr, std::free);
    qsizetype capRows = 0, rows = 0;
    auto reserveRows = [&](qsizetype want) {
        want = qMin(want, maxRows);
        auto* grown = static_cast<Cell*>(std::realloc(cells.get(), size_t(want) * size_t(fieldCount) * sizeof(Cell)));
        if (!grown) throw std::bad_alloc();
        (void)cells.release();
        cells.reset(grown);
        capRows = want;
    };
    bool expectUpdated = false;  // the previous record was an original version
    while (p < end && *p == kRecordMarker) {
        if (rows == capRows && fieldCount > 0) {
            if (capRows == 0) {
                reserveRows(SampleRows);
            } else if (capRows == SampleRows) {
                const qint64 readBytes = p - firstRecord;
                reserveRows(rows + qsizetype(double(end - p) * double(rows) / double(readBytes) * 1.0625) + 16);
            } else {
                reserveRows(capRows + capRows / 2 + 16);
            }
        }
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
        Cell* out = cells.get() + rows * fieldCount;
        for (int i = 0; i < fieldCount; ++i) {
            if (nulls[i >> 3] & (1u << (i & 7))) {
                out[i] = 0;
                continue;
            }
            switch (layouts[size_t(i)]) {
            case Layout::Fixed: {
                const int w = widths[size_t(i)];
                need(w);
                out[i] = Cell(p - begin);
                p += w;
                break;
            }
            case Layout::Text: {
                // The stored length stays in the packet before the value:
                // the cut to the declared size is made when the cell is read.
                need(4);
                const int32_t len = wire::readI32(p);
                p += 4;
                need(len);
                out[i] = Cell(p - begin);
                p += len;
                break;
            }
            case Layout::Blob: {
                need(4);
                const uint32_t len = uint32_t(wire::readI32(p));
                p += 4;
                if (len > uint32_t(INT32_MAX)) readError();
                need(qint64(len));
                out[i] = Cell(p - begin);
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
        if (visible) ++rows;
    }
    if (expectUpdated) notRecognized();
    if (rows == 0) {
        cells.reset();
    } else if (rows < capRows) {
        reserveRows(rows);
    }
    const qsizetype used = rows * fieldCount;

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

bool Dataset::isNull(int row, int col) const { return cells_.get()[row * columns_.size() + col] == 0; }

QByteArrayView Dataset::storedBytes(Cell c, int col) const {
    const auto* p = reinterpret_cast<const uint8_t*>(packet_.constData()) + c;
    int len = wire::readI32(p - 4);
    // A text column keeps at most its declared number of characters. A NUL
    // byte also ends the text; the readers cut there (cutting at the first
    // NUL and limiting the characters give the same text in either order).
    const DatasetColumn& dc = columns_[col];
    if ((dc.type == ftString || dc.type == ftFixedChar) && dc.size > 0 && len > dc.size)
        len = utf8PrefixBytes(p, len, dc.size);
    return QByteArrayView(reinterpret_cast<const char*>(p), len);
}

int64_t Dataset::cellInt(int row, int col) const {
    const Cell c = cells_.get()[row * columns_.size() + col];
    if (c == 0) return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(packet_.constData()) + c;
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
    const Cell c = cells_.get()[row * columns_.size() + col];
    if (c == 0) return 0;
    const uint16_t t = columns_[col].type;
    if (isDoubleType(t)) return wire::readF64(reinterpret_cast<const uint8_t*>(packet_.constData()) + c);
    if (isIntegerType(t) || t == ftBoolean) return double(cellInt(row, col));
    return cellText(row, col).trimmed().toDouble();
}

namespace {

// Room for the text of a date and a time written by writeDateTime.
constexpr int DateTimeChars = 64 + 1 + TimeFormatter::MaxChars;

// Writes the text of a date, time or date-and-time cell (a date alone when
// the time is midnight) to out; -1 when it needs QLocale's own formatting.
int writeDateTime(uint16_t type, int64_t day, int64_t ms, char16_t* out) {
    DateTexts& dt = dateTexts();
    int n = 0;
    if (type != ftTime) {
        const QString& date = dt.date(day);
        if (date.size() > 64) return -1;
        n = int(date.size());
        std::memcpy(out, date.constData(), size_t(n) * 2);
        if (type == ftDate || ms == 0) return n;
        out[n++] = u' ';
    }
    const int tn = dt.time.write(out + n, ms);
    return tn < 0 ? -1 : n + tn;
}

// The same through QLocale, for formats writeDateTime does not know.
QString formatDateTime(uint16_t type, int64_t day, int64_t ms) {
    DateTexts& dt = dateTexts();
    if (type == ftTime) return dt.time.format(ms);
    const QString& date = dt.date(day);
    if (type == ftDate || ms == 0) return date;
    return date + QLatin1Char(' ') + dt.time.format(ms);
}

bool cutsAtNul(uint16_t t) { return t == ftString || t == ftFixedChar; }
bool isLatin1Blob(uint16_t t) { return t == ftBytes || t == ftVarBytes || t == ftBlob || t == ftGraphic; }

}  // namespace

QString Dataset::cellText(int row, int col) const {
    const Cell c = cells_.get()[row * columns_.size() + col];
    if (c == 0) return QString();
    const auto* p = reinterpret_cast<const uint8_t*>(packet_.constData()) + c;
    const uint16_t t = columns_[col].type;
    switch (t) {
    case ftSmallint: return intText(int16_t(wire::readU16(p)));
    case ftWord: return intText(wire::readU16(p));
    case ftInteger: case ftAutoInc: return intText(wire::readI32(p));
    case ftLargeint: return intText(wire::readI64(p));
    case ftBoolean: return wire::readU16(p) ? QStringLiteral("True") : QStringLiteral("False");
    case ftFloat: case ftCurrency: return floatText(wire::readF64(p), dateTexts().decimalPoint);
    case ftDate: case ftTime: case ftDateTime: {
        int64_t day, ms;
        if (!splitDayCount(wire::readF64(p), day, ms)) return QString();  // names no date: as a null
        if (t == ftDate || (t == ftDateTime && ms == 0)) return dateTexts().date(day);  // shared, no copy
        char16_t buf[DateTimeChars];
        const int n = writeDateTime(t, day, ms, buf);
        return n < 0 ? formatDateTime(t, day, ms) : QString(reinterpret_cast<const QChar*>(buf), n);
    }
    default: break;
    }
    const QByteArrayView b = storedBytes(c, col);
    const auto* bytes = reinterpret_cast<const uint8_t*>(b.data());
    if (isLatin1Blob(t)) return QString::fromLatin1(b.data(), b.size());
    return utf8Text(bytes, int(b.size()), cutsAtNul(t));
}

QAnyStringView Dataset::cellView(int row, int col, TextArena& arena) const {
    const Cell c = cells_.get()[row * columns_.size() + col];
    if (c == 0) return {};
    const auto* p = reinterpret_cast<const uint8_t*>(packet_.constData()) + c;
    const uint16_t t = columns_[col].type;
    char16_t buf[DateTimeChars];
    int from = 0, n = 0;
    switch (t) {
    case ftSmallint: from = writeInt(buf, int16_t(wire::readU16(p))), n = NumberChars - from; break;
    case ftWord: from = writeInt(buf, wire::readU16(p)), n = NumberChars - from; break;
    case ftInteger: case ftAutoInc: from = writeInt(buf, wire::readI32(p)), n = NumberChars - from; break;
    case ftLargeint: from = writeInt(buf, wire::readI64(p)), n = NumberChars - from; break;
    case ftBoolean: return wire::readU16(p) ? QStringView(u"True") : QStringView(u"False");
    case ftFloat: case ftCurrency: n = writeFloat(buf, wire::readF64(p), dateTexts().decimalPoint); break;
    case ftDate: case ftTime: case ftDateTime: {
        int64_t day, ms;
        if (!splitDayCount(wire::readF64(p), day, ms)) return {};  // names no date: as a null
        n = writeDateTime(t, day, ms, buf);
        if (n < 0) {
            const QString s = formatDateTime(t, day, ms);
            char16_t* out = arena.take(s.size());
            std::memcpy(out, s.constData(), size_t(s.size()) * 2);
            return QStringView(out, s.size());
        }
        break;
    }
    default: {
        const QByteArrayView b = storedBytes(c, col);
        if (isLatin1Blob(t)) return QLatin1StringView(b.data(), b.size());
        bool ascii;
        const int len = scanText(reinterpret_cast<const uint8_t*>(b.data()), int(b.size()), cutsAtNul(t), ascii);
        if (ascii) return QLatin1StringView(b.data(), len);
        return QUtf8StringView(b.data(), len);
    }
    }
    char16_t* out = arena.take(n);
    std::memcpy(out, buf + from, size_t(n) * 2);
    return QStringView(out, n);
}

QByteArrayView Dataset::cellBytes(int row, int col, bool* ascii) const {
    const Cell c = cells_.get()[row * columns_.size() + col];
    const uint16_t t = columns_[col].type;
    if (c == 0 || layoutOf(t) == Layout::Fixed) {
        if (ascii) *ascii = true;
        return {};
    }
    const QByteArrayView b = storedBytes(c, col);
    bool plain;
    const int n = scanText(reinterpret_cast<const uint8_t*>(b.data()), int(b.size()), cutsAtNul(t), plain);
    if (ascii) *ascii = plain;
    return b.first(n);
}

char16_t* TextArena::take(qsizetype n) {
    if (n > BlockSize / 4) {
        large_.emplace_back(new char16_t[size_t(n)]);
        return large_.back().get();
    }
    if (used_ + n > BlockSize) {
        blocks_.emplace_back(new char16_t[size_t(BlockSize)]);
        used_ = 0;
    }
    char16_t* out = blocks_.back().get() + used_;
    used_ += n;
    return out;
}

void TextArena::clear() {
    if (blocks_.size() > 1) blocks_.resize(1);
    used_ = blocks_.empty() ? BlockSize : 0;
    large_.clear();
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
    if (rows_ > 0 || rowStart_ >= 0) throw std::logic_error("DatasetWriter: column added after rows");
    if (layoutOf(type) == Layout::Unsupported) throw std::logic_error("DatasetWriter: unsupported column type");
    DatasetColumn c;
    c.name = name;
    c.displayName = name;
    c.size = size;
    c.type = type;
    columns_.push_back(c);
    return *this;
}

namespace {
// Advice only: where the system makes huge pages on request, the range gets
// them as it is first written.
void adviseHugePages([[maybe_unused]] char* p, [[maybe_unused]] qsizetype n) {
#if defined(MADV_HUGEPAGE)
    const auto page = quintptr(::sysconf(_SC_PAGESIZE));
    const auto from = (quintptr(p) + page - 1) & ~(page - 1);
    const auto to = (quintptr(p) + quintptr(n)) & ~(page - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
}
}  // namespace

// A long list (a million calls make 82 MB) grows by doubling. From a few
// megabytes on, each larger buffer is advised for huge pages before the rows
// so far are copied into it: every fresh 4 KB page costs a fault on its first
// write, which on some virtual machines takes tens of microseconds, more
// than the rows written into it.
void DatasetWriter::grow() { growTo(qMax(body_.size() + RowRoom, body_.capacity() * 2)); }

void DatasetWriter::expectRows(qsizetype total) {
    if (rows_ <= 0 || rowStart_ >= 0 || total <= rows_) return;
    const double perRow = double(body_.size() - head_) / double(rows_);
    // A sixteenth more than the rows so far promise, and a row's room.
    const double want = double(body_.size()) + perRow * double(total - rows_) * 17.0 / 16.0 + double(RowRoom);
    if (want > double(INT32_MAX)) return;  // past what a stream can carry: grow as it comes
    if (qsizetype(want) > body_.capacity()) growTo(qsizetype(want));
}

void DatasetWriter::growTo(qsizetype want) {
    constexpr qsizetype Large = qsizetype(4) << 20;
    if (want < Large) {
        body_.reserve(want);
        return;
    }
    QByteArray larger;
    larger.reserve(want);
    adviseHugePages(larger.data(), larger.capacity());
    larger.append(body_.constData(), body_.size());
    body_.swap(larger);
}

// A row is written straight into the body: the record's marker, its state,
// the null bitmap (filled in as values come), then the values.
void DatasetWriter::beginRow() {
    if (rowStart_ >= 0) throw std::logic_error("DatasetWriter: beginRow inside a row");
    // Room for the stream's length and the header first, so that takeStream
    // need not move the rows.
    if (body_.isEmpty()) {
        head_ = 4 + header().size();
        body_.resize(head_);
    }
    if (body_.capacity() - body_.size() < RowRoom) grow();
    rowStart_ = body_.size();
    body_.append(char(kRecordMarker));
    body_.append('\0');  // row state: none, so no update order follows
    body_.append((columns_.size() + 7) / 8, '\0');
    col_ = 0;
}

const DatasetColumn& DatasetWriter::nextColumn() const {
    if (rowStart_ < 0) throw std::logic_error("DatasetWriter: put outside a row");
    if (col_ >= columns_.size()) throw std::logic_error("DatasetWriter: more values than columns");
    return columns_[col_];
}

void DatasetWriter::putNull() {
    nextColumn();
    char& bits = body_[rowStart_ + 2 + (col_ >> 3)];
    bits = char(uint8_t(bits) | (1u << (col_ & 7)));
    ++col_;
}

void DatasetWriter::putString(const QString& s) { putString(s.toUtf8()); }

void DatasetWriter::putString(const QByteArray& utf8) {
    if (layoutOf(nextColumn().type) == Layout::Fixed)
        throw std::logic_error("DatasetWriter: text for a fixed-size column");
    putBytes(body_, utf8);
    ++col_;
}

void DatasetWriter::putInt(int64_t v) {
    const DatasetColumn& c = nextColumn();
    uint8_t x[8];
    switch (c.type) {
    case ftSmallint: case ftWord: case ftBoolean:
        wire::writeU16(x, uint16_t(v));
        body_.append(reinterpret_cast<const char*>(x), 2);
        break;
    case ftInteger: case ftAutoInc: putI32(body_, int32_t(v)); break;
    case ftLargeint:
        wire::writeI64(x, v);
        body_.append(reinterpret_cast<const char*>(x), 8);
        break;
    case ftFloat: case ftCurrency: case ftDate: case ftTime: case ftDateTime:
        wire::writeF64(x, double(v));
        body_.append(reinterpret_cast<const char*>(x), 8);
        break;
    default: throw std::logic_error("DatasetWriter: integer for a non-numeric column");
    }
    ++col_;
}

void DatasetWriter::putBool(bool v) {
    if (nextColumn().type != ftBoolean) throw std::logic_error("DatasetWriter: boolean for a non-boolean column");
    putU16(body_, v ? 1 : 0);
    ++col_;
}

void DatasetWriter::putDouble(double v) {
    if (!isDoubleType(nextColumn().type)) throw std::logic_error("DatasetWriter: double for a non-floating column");
    uint8_t x[8];
    wire::writeF64(x, v);
    body_.append(reinterpret_cast<const char*>(x), 8);
    ++col_;
}

void DatasetWriter::endRow() {
    if (rowStart_ < 0) throw std::logic_error("DatasetWriter: endRow outside a row");
    if (col_ != columns_.size()) throw std::logic_error("DatasetWriter: fewer values than columns");
    rowStart_ = -1;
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
    if (rowStart_ >= 0) throw std::logic_error("DatasetWriter: packet taken inside a row");
    QByteArray out = header();
    if (!body_.isEmpty()) out.append(body_.constData() + head_, body_.size() - head_);
    return out;
}

QByteArray DatasetWriter::takeStream() {
    if (rowStart_ >= 0) throw std::logic_error("DatasetWriter: stream taken inside a row");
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
