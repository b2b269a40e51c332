// Dataset packets: the independent test vectors, hand-built packets for the
// format's corners, the writer read back by the reader, and cell texts.
#include "protocol/dataset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <QtEndian>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>

using namespace hbs::proto;

namespace {

const QString kNotRecognized = QStringLiteral("The data-stream format is not recognized");
const QString kReadError = QStringLiteral("Stream read error");

// HBS_TEST_DATA_DIR must expand to a string literal, which the compiler joins with "/datasets".
QString testDataDir() {
    return QStringLiteral(HBS_TEST_DATA_DIR "/datasets");
}

// Returns the DatasetError message, or an empty QString when the packet loads, so an expected
// message fails the check on any packet that is accepted.
QString loadError(const QByteArray& packet) {
    Dataset ds;
    try {
        ds.load(packet);
    } catch (const DatasetError& e) {
        return e.message();
    }
    return QString();
}

// Little-endian appenders for hand-built packets.
struct Bytes {
    QByteArray b;
    Bytes& u8(int v) {
        b.append(char(uint8_t(v)));
        return *this;
    }
    // Low byte first: u16(0x1234) appends 34 12, and i32(1) appends 01 00 00 00, its low half and
    // then its high half.
    Bytes& u16(int v) { return u8(v).u8(v >> 8); }
    Bytes& i32(int32_t v) { return u16(int(uint32_t(v) & 0xFFFF)).u16(int(uint32_t(v) >> 16)); }
    Bytes& raw(const QByteArray& x) {
        b.append(x);
        return *this;
    }
    // A text is a 32-bit length followed by its bytes with no terminator; str("ab") appends 02 00
    // 00 00 61 62.
    Bytes& str(const QByteArray& x) { return i32(int32_t(x.size())).raw(x); }
};

// Identification, version 20, and the given columns (name, type, size).
Bytes header(std::initializer_list<std::tuple<const char*, int, int>> cols) {
    Bytes h;
    // The 13-byte identification puts the version byte at offset 13 and the 16-bit column count at
    // 14, which the refused cases splice around.
    h.raw("BinBufDataSet").u8(20).u16(int(cols.size()));
    // Each column is its name written twice, then size before type (the reverse of the tuple's
    // order), then one zero byte.
    for (const auto& [name, type, size] : cols) h.str(name).str(name).u16(size).u16(type).u8(0);
    h.i32(1);  // auto-increment value
    return h;
}

// cellView gives every cell the text cellText gives it.
void expectViewsAgree(const Dataset& ds) {
    TextArena arena;
    // Each view becomes a QString at once, before the next cell adds to the arena.
    for (int r = 0; r < ds.rowCount(); ++r)
        for (int c = 0; c < ds.columns().size(); ++c)
            EXPECT_EQ(ds.cellView(r, c, arena).toString(), ds.cellText(r, c)) << "row " << r << " column " << c;
}

struct LocaleGuard {
    // Members are built before the constructor body runs, so saved holds the default from before
    // setDefault, and the destructor puts that back.
    QLocale saved;
    explicit LocaleGuard(const QLocale& l) { QLocale::setDefault(l); }
    ~LocaleGuard() { QLocale::setDefault(saved); }
};

}  // namespace

// Every packet of the independent implementation decodes to its rows.
TEST(DatasetVectors, DecodeToExpectedRows) {
    const QDir dir(testDataDir());
    const QStringList bins = dir.entryList({QStringLiteral("*.bin")}, QDir::Files, QDir::Name);
    // Each .bin vector needs a .json of the same base name beside it.
    ASSERT_GE(bins.size(), 6) << "test vectors not found in " << dir.path().toStdString();
    for (const QString& bin : bins) {
        SCOPED_TRACE(bin.toStdString());
        QFile pf(dir.filePath(bin));
        // completeBaseName drops only the last suffix, so a.b.bin pairs with a.b.json.
        QFile jf(dir.filePath(QFileInfo(bin).completeBaseName() + QStringLiteral(".json")));
        ASSERT_TRUE(pf.open(QIODevice::ReadOnly));
        ASSERT_TRUE(jf.open(QIODevice::ReadOnly));
        const QJsonObject want = QJsonDocument::fromJson(jf.readAll()).object();
        Dataset ds;
        ds.load(pf.readAll());

        const QJsonArray cols = want.value(QStringLiteral("columns")).toArray();
        ASSERT_EQ(ds.columns().size(), cols.size());
        for (int c = 0; c < cols.size(); ++c) {
            const QJsonObject col = cols[c].toObject();
            EXPECT_EQ(ds.columns()[c].name, col.value(QStringLiteral("name")).toString());
            EXPECT_EQ(ds.columns()[c].type, col.value(QStringLiteral("type")).toInt());
            EXPECT_EQ(ds.columns()[c].size, col.value(QStringLiteral("size")).toInt());
        }
        const QJsonArray rows = want.value(QStringLiteral("rows")).toArray();
        ASSERT_EQ(ds.rowCount(), rows.size());
        int r = 0;
        // The cursor and r move together, because fieldText reads by name from the current row
        // while the JSON rows are indexed by r.
        for (ds.first(); !ds.eof(); ds.next(), ++r) {
            const QJsonArray row = rows[r].toArray();
            for (int c = 0; c < cols.size(); ++c) {
                SCOPED_TRACE(QStringLiteral("row %1 column %2").arg(r).arg(c).toStdString());
                const QJsonValue v = row[c];
                const QString name = ds.columns()[c].name;
                // A JSON null stands for a null cell, which must also read as empty text.
                if (v.isNull()) {
                    EXPECT_TRUE(ds.isNull(r, c));
                    EXPECT_EQ(fieldText(ds, name), QString());
                    continue;
                }
                ASSERT_FALSE(ds.isNull(r, c));
                if (v.isString()) {
                    EXPECT_EQ(fieldText(ds, name), v.toString());
                } else if (v.isBool()) {
                    // Boolean cells read as the words True and False.
                    EXPECT_EQ(fieldText(ds, name), v.toBool() ? QStringLiteral("True") : QStringLiteral("False"));
                } else if (v.isObject()) {
                    // A JSON object holds a date or time cell's day count under days, compared
                    // exactly as a double.
                    EXPECT_EQ(ds.cellDouble(r, c), v.toObject().value(QStringLiteral("days")).toDouble());
                } else if (ds.columns()[c].type == ftFloat || ds.columns()[c].type == ftCurrency) {
                    EXPECT_EQ(ds.cellDouble(r, c), v.toDouble());
                } else {
                    // Any other JSON number is an integer cell, checked both as int64 and as its
                    // decimal text.
                    EXPECT_EQ(ds.cellInt(r, c), v.toInteger());
                    EXPECT_EQ(fieldText(ds, name), QString::number(v.toInteger()));
                }
            }
        }
        expectViewsAgree(ds);
    }
}

TEST(DatasetFormat, EmptyShapes) {
    Dataset ds;
    // The shortest packet that loads: identification, version, column count 0 and the
    // auto-increment value, 20 bytes, with nothing after them.
    ds.load(header({}).b);  // no fields, no records
    EXPECT_EQ(ds.columns().size(), 0);
    EXPECT_EQ(ds.rowCount(), 0);
    EXPECT_TRUE(ds.eof());

    // A 0 byte where a record's 0xFE marker would start ends the records, so the cursor starts at
    // eof and a field read with no current row gives empty text.
    ds.load(header({{"a", ftInteger, 0}}).u8(0).b);  // marker 0 right after the auto-increment value
    EXPECT_EQ(ds.columns().size(), 1);
    EXPECT_TRUE(ds.eof());
    EXPECT_EQ(fieldText(ds, QStringLiteral("a")), QString());
}

TEST(DatasetFormat, RefusedIdentifications) {
    // good.mid(13) keeps the version byte 20 and all after it; good.mid(14) drops it so a case can
    // put its own version in.
    const QByteArray good = header({{"a", ftInteger, 0}}).b;
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("BinBufDataSe"),
        QByteArray("BinBufDataSet"),  // no version byte
        QByteArray("BinBufDataset") + good.mid(13),  // version 10
        QByteArray("BinBufDataSet") + char(10) + good.mid(14),
        QByteArray("BinBufDataSet") + char(21) + good.mid(14),
        QByteArray("binBufDataSet") + good.mid(13),
        header({{"a", ftInteger, 0}, {"b", ftBCD, 0}}).b,  // a type without a defined layout
        header({{"g", ftGuid, 38}}).b,
        header({{"t", ftTimeStamp, 0}}).b,
    };
    // Every case, including an identification that differs only in letter case and the three
    // column types the reader refuses, gives the same not-recognized message.
    for (const QByteArray& c : cases) EXPECT_EQ(loadError(c), kNotRecognized) << c.toHex().toStdString();
}

// A packet cut anywhere fails with the right message, except between records.
TEST(DatasetFormat, Truncation) {
    DatasetWriter w;
    w.addColumn(QStringLiteral("id"), ftInteger).addColumn(QStringLiteral("when"), ftDateTime);
    // headLen is the packet with columns and no rows; each row adds the same number of bytes after
    // it.
    const int headLen = int(w.packet().size());
    for (int i = 0; i < 3; ++i) {
        w.beginRow();
        w.putInt(i + 1);
        w.putDouble(43270.5 + i);
        w.endRow();
    }
    const QByteArray full = w.packet();
    const int rowLen = (int(full.size()) - headLen) / 3;
    // 15 bytes per row: marker, state, a one-byte null bitmap for two columns, the 4-byte integer
    // and the 8-byte double.
    ASSERT_EQ(rowLen, 1 + 1 + 1 + 4 + 8);
    for (int n = 0; n < full.size(); ++n) {
        SCOPED_TRACE(n);
        const QByteArray cut = full.left(n);
        // Below 14 bytes the identification or the version byte is incomplete; n = 13 is the
        // identification with no version.
        if (n < 14) {
            EXPECT_EQ(loadError(cut), kNotRecognized);
        } else if (n < headLen || (n - headLen) % rowLen != 0) {
            EXPECT_EQ(loadError(cut), kReadError);
        } else {
            Dataset ds;
            ds.load(cut);
            EXPECT_EQ(ds.rowCount(), (n - headLen) / rowLen);
        }
    }
}

TEST(DatasetFormat, RowStates) {
    // One int column; each record: marker, state, [update order], bitmap, value.
    struct Rec {
        int state;
        int value;
    };
    struct Case {
        const char* name;
        std::vector<Rec> recs;
        QByteArray tail;
        std::vector<int> visible;  // empty with error set: refused
        bool refused;
    };
    // The state's low four bits choose the kind: 0 plain, 4 inserted, 2 deleted and hidden, 1 an
    // original hidden behind the state-8 record after it; followed by a plain record, by the end
    // or by a stop marker, an original is refused.
    const Case cases[] = {
        {"plain and inserted", {{0, 1}, {4, 2}}, {}, {1, 2}, false},
        {"deleted is hidden", {{2, 1}, {0, 2}}, {}, {2}, false},
        {"original then updated", {{1, 1}, {8, 2}, {0, 3}}, {}, {2, 3}, false},
        {"high bits do not count", {{0xF0, 1}, {0x14, 2}}, {}, {1, 2}, false},
        {"marker ends the records", {{0, 1}}, QByteArray("\x00\xFE\x00\x00", 4), {1}, false},
        {"original then plain", {{1, 1}, {0, 2}}, {}, {}, true},
        {"original at the end", {{0, 1}, {1, 2}}, {}, {}, true},
        {"original then a stop marker", {{1, 1}}, QByteArray(1, '\0'), {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes p = header({{"v", ftInteger, 0}});
        for (const Rec& r : c.recs) {
            p.u8(0xFE).u8(r.state);
            // Any nonzero low nibble brings a 32-bit update order, so state 0xF0 has none and 0x14
            // has one.
            if (r.state & 0x0F) p.i32(99);
            // Bitmap byte 0: the single column is not null.
            p.u8(0).i32(r.value);
        }
        // The tail follows the last record; in the stop-marker case the bytes after the 0 are
        // never read as a record.
        p.raw(c.tail);
        if (c.refused) {
            EXPECT_EQ(loadError(p.b), kNotRecognized);
            continue;
        }
        Dataset ds;
        ds.load(p.b);
        std::vector<int> got;
        // eof and next pass over hidden rows; currentRow gives the index of the row the cursor is
        // on.
        for (; !ds.eof(); ds.next()) got.push_back(int(ds.cellInt(ds.currentRow(), 0)));
        EXPECT_EQ(got, c.visible);
    }
}

TEST(DatasetFormat, TextLimitsAndOtherLayouts) {
    Bytes p = header({{"s", ftString, 3}, {"f", ftFixedChar, 10}, {"w", ftWideString, 2}, {"m", ftMemo, 0},
                      {"n", ftInteger, 0}});
    // Marker, plain state, and a bitmap byte of 0: none of the five columns is null.
    p.u8(0xFE).u8(0).u8(0);
    p.str("M\xC3\xBCller");        // 3 characters kept: "Mül" (4 bytes)
    p.str(QByteArray("ab\0cd", 5));  // a NUL ends the text; all bytes consumed
    p.str("wide text");              // the limit applies to ftString and ftFixedChar only
    // A memo has the same length-then-bytes form, written by hand here.
    p.i32(5).raw("memo!");
    p.i32(-17);
    Dataset ds;
    ds.load(p.b);
    ASSERT_EQ(ds.rowCount(), 1);
    // The limit of 3 counts characters, not bytes: Mül keeps the two-byte ü whole, four of the
    // seven bytes.
    EXPECT_EQ(fieldText(ds, QStringLiteral("s")), QString::fromUtf8("M\xC3\xBCl"));
    EXPECT_EQ(fieldText(ds, QStringLiteral("f")), QStringLiteral("ab"));
    EXPECT_EQ(fieldText(ds, QStringLiteral("w")), QStringLiteral("wide text"));
    EXPECT_EQ(fieldText(ds, QStringLiteral("m")), QStringLiteral("memo!"));
    EXPECT_EQ(fieldText(ds, QStringLiteral("n")), QStringLiteral("-17"));
    expectViewsAgree(ds);
}

// Rows far smaller after the first ones than those were: the cell table,
// sized from the first rows, must grow; and views of many cells stay valid
// while the arena takes more room.
TEST(DatasetFormat, ManyRowsOfChangingSize) {
    DatasetWriter w;
    w.addColumn(QStringLiteral("id"), ftInteger).addColumn(QStringLiteral("memo"), ftMemo);
    // Rows 0 to 99 carry 300-byte memos and later rows one-digit memos; each row with i % 7 == 3
    // has a null memo instead.
    const int rows = 30000;
    for (int i = 0; i < rows; ++i) {
        w.beginRow();
        w.putInt(i);
        if (i % 7 == 3) w.putNull();
        else w.putString(i < 100 ? QByteArray(300, 'x') : QByteArray::number(i % 10));
        w.endRow();
    }
    Dataset ds;
    ds.load(w.packet());
    ASSERT_EQ(ds.rowCount(), rows);
    TextArena arena;
    // All 60,000 views are taken before any is read, so each must stay valid while the arena grows
    // after it.
    std::vector<QAnyStringView> views;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 2; ++c) views.push_back(ds.cellView(r, c, arena));
    for (int r = 0; r < rows; ++r) {
        ASSERT_EQ(views[size_t(2 * r)].toString(), QString::number(r));
        ASSERT_EQ(views[size_t(2 * r + 1)].toString(), ds.cellText(r, 1)) << r;
        ASSERT_EQ(ds.isNull(r, 1), r % 7 == 3) << r;
    }
    // Row 29999: 29999 % 10 is 9, and 29999 % 7 is 4, so its memo is not null.
    EXPECT_EQ(ds.cellText(rows - 1, 1), QStringLiteral("9"));
    arena.clear();
    // After clear the arena serves new views again.
    EXPECT_EQ(ds.cellView(12345, 0, arena).toString(), QStringLiteral("12345"));
}

TEST(DatasetFields, LookUpByNameIgnoringAsciiCase) {
    DatasetWriter w;
    w.addColumn(QStringLiteral("phoneNo"), ftString, 30).addColumn(QStringLiteral("logId"), ftInteger);
    w.beginRow();
    w.putString(QStringLiteral("2125550147"));
    w.putNull();
    w.endRow();
    Dataset ds;
    ds.load(w.packet());
    // Only ASCII case is folded: PHONENO and phoneno both find phoneNo.
    EXPECT_EQ(fieldText(ds, QStringLiteral("PHONENO")), QStringLiteral("2125550147"));
    EXPECT_EQ(fieldText(ds, QStringLiteral("phoneno")), QStringLiteral("2125550147"));
    EXPECT_EQ(fieldText(ds, QStringLiteral("LOGID")), QString());  // null integer
    // A prefix is no match; columnIndex gives -1 where fieldText throws.
    EXPECT_EQ(ds.columnIndex(QStringLiteral("phoneN")), -1);
    try {
        fieldText(ds, QStringLiteral("cidName"));
        FAIL() << "no error";
    } catch (const DatasetError& e) {
        // The message quotes the name as it was asked for.
        EXPECT_EQ(e.message(), QStringLiteral("Field not found : \"cidName\""));
    }
}

// What the server writes, the client reads: every column type it uses.
TEST(DatasetWriterTest, RoundTripWithNulls) {
    DatasetWriter w;
    w.addColumn(QStringLiteral("id"), ftInteger)
        .addColumn(QStringLiteral("name"), ftString, 30)
        .addColumn(QStringLiteral("at"), ftDateTime)
        .addColumn(QStringLiteral("small"), ftSmallint)
        .addColumn(QStringLiteral("flag"), ftBoolean)
        .addColumn(QStringLiteral("ratio"), ftFloat)
        .addColumn(QStringLiteral("big"), ftLargeint)
        .addColumn(QStringLiteral("nine"), ftString, 5);  // a ninth column: two bitmap bytes
    w.addColumn(QStringLiteral("ten"), ftWord);
    const double at = 43270.62777777778;
    w.beginRow();
    // INT32_MIN is written as -2147483647 - 1 because the literal 2147483648 does not fit an int.
    w.putInt(-2147483647 - 1);
    w.putString(QStringLiteral("Müller Jürgen"));
    w.putDouble(at);
    w.putInt(-32768);
    w.putBool(true);
    w.putDouble(-0.1);
    // 2^62 needs ftLargeint's 64 bits.
    w.putInt(int64_t(1) << 62);
    w.putNull();
    w.putInt(65535);
    w.endRow();
    w.beginRow();
    // The second row is null in all nine columns, across both bitmap bytes, and each null reads as
    // empty text.
    for (int i = 0; i < 9; ++i) w.putNull();
    w.endRow();
    EXPECT_EQ(w.rowCount(), 2);

    Dataset ds;
    ds.load(w.packet());
    ASSERT_EQ(ds.rowCount(), 2);
    ASSERT_EQ(ds.columns().size(), 9);
    EXPECT_EQ(ds.columns()[1].displayName, QStringLiteral("name"));
    EXPECT_EQ(ds.cellInt(0, 0), -2147483647 - 1);
    EXPECT_EQ(ds.cellText(0, 1), QStringLiteral("Müller Jürgen"));
    EXPECT_EQ(ds.cellDouble(0, 2), at);
    EXPECT_EQ(ds.cellInt(0, 3), -32768);
    EXPECT_EQ(ds.cellText(0, 4), QStringLiteral("True"));
    EXPECT_EQ(ds.cellDouble(0, 5), -0.1);
    EXPECT_EQ(ds.cellInt(0, 6), int64_t(1) << 62);
    EXPECT_TRUE(ds.isNull(0, 7));
    EXPECT_EQ(ds.cellInt(0, 8), 65535);
    for (int c = 0; c < 9; ++c) {
        EXPECT_TRUE(ds.isNull(1, c));
        EXPECT_EQ(ds.cellText(1, c), QString());
    }

    // A list reply's stream: the packet's length, then the same packet.
    const QByteArray packet = w.packet();
    // packet() is read first; the stream is its 4-byte little-endian length followed by those same
    // bytes.
    const QByteArray stream = w.takeStream();
    ASSERT_EQ(stream.size(), packet.size() + 4);
    EXPECT_EQ(qFromLittleEndian<int32_t>(stream.constData()), packet.size());
    EXPECT_EQ(stream.mid(4), packet);
}

// A list of many megabytes: the rows written before each move to a larger
// buffer are all there, in order, in the packet and in the stream.
// Growing as rows come, or sized once from a count that is right, too low
// or too high: every row is kept.
TEST(DatasetWriterTest, ALongListKeepsEveryRowAcrossItsGrowth) {
    constexpr int Rows = 300000;  // about 11 MB
    // Zero means expectRows is never called; the other three counts are given only after 256 rows
    // are written.
    for (const qsizetype expected : {qsizetype(0), qsizetype(Rows), qsizetype(Rows / 3), qsizetype(Rows) * 4}) {
        SCOPED_TRACE(expected);
        DatasetWriter w;
        w.addColumn(QStringLiteral("id"), ftInteger).addColumn(QStringLiteral("name"), ftString, 30);
        for (int i = 0; i < Rows; ++i) {
            if (i == 256 && expected) w.expectRows(expected);
            w.beginRow();
            w.putInt(i);
            w.putString(QStringLiteral("caller %1 of the list").arg(i));
            w.endRow();
        }
        const QByteArray stream = w.takeStream();
        ASSERT_GT(stream.size(), 8 << 20);
        Dataset ds;
        // mid(4) strips the length prefix that takeStream adds.
        ds.load(stream.mid(4));
        ASSERT_EQ(ds.rowCount(), Rows);
        // The samples take in the first and last rows and both sides of the expectRows call, rows
        // 255 and 256.
        for (int i : {0, 1, 255, 256, 65535, 131071, Rows / 2, Rows - 1}) {
            EXPECT_EQ(ds.cellInt(i, 0), i);
            EXPECT_EQ(ds.cellText(i, 1), QStringLiteral("caller %1 of the list").arg(i));
        }
    }
}

TEST(DatasetWriterTest, MisuseThrows) {
    auto make = [] {
        DatasetWriter w;
        w.addColumn(QStringLiteral("id"), ftInteger).addColumn(QStringLiteral("s"), ftString, 5);
        return w;
    };
    // Each misuse runs on a fresh two-column writer (integer, text of 5) and must throw
    // std::logic_error; too many values must throw on the third put, as no endRow follows.
    const std::vector<std::pair<const char*, std::function<void(DatasetWriter&)>>> misuse = {
        {"too few values", [](DatasetWriter& w) { w.beginRow(); w.putInt(1); w.endRow(); }},
        {"too many values", [](DatasetWriter& w) { w.beginRow(); w.putInt(1); w.putNull(); w.putNull(); }},
        {"double for an integer", [](DatasetWriter& w) { w.beginRow(); w.putDouble(1.5); }},
        {"text for an integer", [](DatasetWriter& w) { w.beginRow(); w.putString(QStringLiteral("x")); }},
        {"put outside a row", [](DatasetWriter& w) { w.putInt(1); }},
        {"column inside a row", [](DatasetWriter& w) { w.beginRow(); w.addColumn(QStringLiteral("late"), ftInteger); }},
        {"column after rows", [](DatasetWriter& w) {
             w.beginRow(); w.putInt(1); w.putNull(); w.endRow();
             w.addColumn(QStringLiteral("late"), ftInteger);
         }},
    };
    for (const auto& [name, f] : misuse) {
        DatasetWriter w = make();
        EXPECT_THROW(f(w), std::logic_error) << name;
    }
}

TEST(DatasetText, GeneralNumberFormat) {
    // The C locale fixes the decimal point for the first cases.
    LocaleGuard g(QLocale::c());
    // At most 15 significant digits, so 0.1 + 0.2 reads 0.3 and pi keeps 14 decimals; exponent
    // form, with a capital E and no plus sign, starts at 1e15 and is used for 0.000001234 but not
    // for 0.00001.
    const std::pair<double, const char*> cases[] = {
        {0, "0"},
        {0.5, "0.5"},
        {-2.25, "-2.25"},
        {19.99, "19.99"},
        {1000000.01, "1000000.01"},
        {0.1 + 0.2, "0.3"},
        {3.141592653589793, "3.14159265358979"},
        {2.5e10, "25000000000"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {1.5e20, "1.5E20"},
        {0.00001, "0.00001"},
        {0.000001234, "1.234E-6"},
        {-7, "-7"},
    };
    for (const auto& [v, text] : cases) {
        DatasetWriter w;
        w.addColumn(QStringLiteral("f"), ftFloat).addColumn(QStringLiteral("c"), ftCurrency);
        w.beginRow();
        w.putDouble(v);
        w.putDouble(v);
        w.endRow();
        Dataset ds;
        ds.load(w.packet());
        EXPECT_EQ(ds.cellText(0, 0), QString::fromLatin1(text)) << v;
        // ftFloat and ftCurrency give the same text.
        EXPECT_EQ(ds.cellText(0, 1), QString::fromLatin1(text)) << v;
        expectViewsAgree(ds);
    }
    // This guard saves the C locale, and destructors run in reverse order, so de restores C before
    // g restores the starting default.
    LocaleGuard de(QLocale(QLocale::German, QLocale::Germany));
    DatasetWriter w;
    w.addColumn(QStringLiteral("f"), ftFloat);
    w.beginRow();
    w.putDouble(19.99);
    w.endRow();
    Dataset ds;
    ds.load(w.packet());
    // Only the decimal separator differs in the German locale here.
    EXPECT_EQ(ds.cellText(0, 0), QStringLiteral("19,99"));
    expectViewsAgree(ds);
}

namespace {
Dataset dateDataset(const std::vector<double>& days) {
    // Each value goes into a date, a time and a date-time column, so one row shows all three texts
    // of a day count.
    DatasetWriter w;
    w.addColumn(QStringLiteral("d"), ftDate).addColumn(QStringLiteral("t"), ftTime).addColumn(QStringLiteral("dt"), ftDateTime);
    for (double v : days) {
        w.beginRow();
        w.putDouble(v);
        w.putDouble(v);
        w.putDouble(v);
        w.endRow();
    }
    Dataset ds;
    ds.load(w.packet());
    return ds;
}
}  // namespace

TEST(DatasetText, DatesAndTimesInUsEnglish) {
    LocaleGuard g(QLocale(QLocale::English, QLocale::UnitedStates));
    const double pm = toDayCount(QDateTime(QDate(2018, 6, 19), QTime(15, 4, 0)));
    const double midnight = toDayCount(QDateTime(QDate(2018, 6, 19), QTime(0, 0)));
    const Dataset ds = dateDataset({pm, midnight, 0.5});
    EXPECT_EQ(ds.cellText(0, 0), QStringLiteral("6/19/18"));
    EXPECT_EQ(ds.cellText(0, 1), QStringLiteral("3:04:00 PM"));
    EXPECT_EQ(ds.cellText(0, 2), QStringLiteral("6/19/18 3:04:00 PM"));
    EXPECT_EQ(ds.cellText(1, 2), QStringLiteral("6/19/18"));  // the time is left out at midnight
    EXPECT_EQ(ds.cellText(1, 1), QStringLiteral("12:00:00 AM"));
    // Day count 0.5 is noon on day 0, 30 December 1899, which the date-time cell shows with a
    // two-digit year.
    EXPECT_EQ(ds.cellText(2, 1), QStringLiteral("12:00:00 PM"));
    EXPECT_EQ(ds.cellText(2, 2), QStringLiteral("12/30/99 12:00:00 PM"));
}

// The fast time texts agree with the locale's own formatting, zone left out.
TEST(DatasetText, TimesAgreeWithTheLocale) {
    const char* names[] = {"C", "en_US", "de_DE", "en_GB", "ja_JP", "ko_KR", "zh_CN", "ar_EG", "hi_IN"};
    const QTime times[] = {QTime(0, 0, 1), QTime(9, 5, 7), QTime(12, 0, 0), QTime(12, 59, 59), QTime(23, 59, 59)};
    for (const char* n : names) {
        const QLocale loc(QString::fromLatin1(n));
        LocaleGuard g(loc);
        QString fmt = loc.timeFormat(QLocale::LongFormat);
        // The zone letter t is removed from the long format and simplified collapses the space it
        // leaves, matching cell texts that carry no zone.
        fmt.remove(QLatin1Char('t'));
        fmt = fmt.simplified();
        std::vector<double> days;
        // Day 43000 is 22 September 2017, and each time adds its fraction of 86,400,000 ms.
        for (const QTime& t : times) days.push_back(43000 + t.msecsSinceStartOfDay() / 86400000.0);
        const Dataset ds = dateDataset(days);
        for (int r = 0; r < ds.rowCount(); ++r) {
            // All rows fall on the same day, so each date text is that day's short format.
            const QString date = loc.toString(QDate(2017, 9, 22), QLocale::ShortFormat);
            EXPECT_EQ(ds.cellText(r, 0), date) << n;
            EXPECT_EQ(ds.cellText(r, 1), loc.toString(times[r], fmt)) << n;
            EXPECT_EQ(ds.cellText(r, 2), date + QLatin1Char(' ') + loc.toString(times[r], fmt)) << n;
        }
        expectViewsAgree(ds);
    }
}

// Day counts that name no date between the years 1 and 9999 (as any server,
// or anyone on the link, may send) read as empty text and as integer 0, like
// a null; the first and last days of that range still read.
TEST(DatasetText, DayCountsOutsideTheCalendarReadAsEmpty) {
    const QLocale loc(QLocale::English, QLocale::UnitedStates);
    LocaleGuard g(loc);
    const double first = toDayCount(QDateTime(QDate(1, 1, 1), QTime(0, 0)));
    const double last = toDayCount(QDateTime(QDate(9999, 12, 31), QTime(0, 0)));
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> outside = {
        std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(), inf, -inf,
        1e300, -1e300, 1e17, -9.3e18,
        first - 1,          // 31 December of the year 0
        last + 1,           // 1 January 10000
        last + 0.99999999999,  // rounds to the millisecond into the year 10000
    };
    const Dataset ds = dateDataset(outside);
    for (int r = 0; r < ds.rowCount(); ++r) {
        SCOPED_TRACE(outside[size_t(r)]);
        for (int c = 0; c < 3; ++c) {
            // These cells are not null, yet read like nulls: empty text and integer 0.
            EXPECT_FALSE(ds.isNull(r, c));
            EXPECT_EQ(ds.cellText(r, c), QString());
            EXPECT_EQ(ds.cellInt(r, c), 0);
        }
        // fromDayCount gives an invalid QDateTime for each of them.
        EXPECT_FALSE(fromDayCount(outside[size_t(r)]).isValid());
    }

    const Dataset edges = dateDataset({first - 0.75, last + 0.5});  // 18:00 on the first day, noon on the last
    EXPECT_EQ(edges.cellText(0, 0), loc.toString(QDate(1, 1, 1), QLocale::ShortFormat));
    EXPECT_EQ(edges.cellText(0, 1), QStringLiteral("6:00:00 PM"));
    // cellInt truncates toward zero: first is negative, so first - 0.75 gives first, the day
    // shown, not first - 1.
    EXPECT_EQ(edges.cellInt(0, 0), int64_t(first));
    EXPECT_EQ(edges.cellText(1, 2), loc.toString(QDate(9999, 12, 31), QLocale::ShortFormat) + QStringLiteral(" 12:00:00 PM"));
    EXPECT_EQ(edges.cellInt(1, 2), int64_t(last));
    expectViewsAgree(edges);
    // Below zero the fraction is still time after midnight of the whole-day part: first - 0.25 is
    // 06:00 on 1 January of the year 1.
    EXPECT_EQ(fromDayCount(first - 0.25), QDateTime(QDate(1, 1, 1), QTime(6, 0)));
}

// A float read as an integer is truncated and held to int64_t's range.
TEST(DatasetFields, FloatAsIntegerIsClamped) {
    const double inf = std::numeric_limits<double>::infinity();
    // Truncation toward zero gives -2 for -2.7; 9.3e18 is past INT64_MAX (about 9.22e18) and
    // clamps; -2^63 is exactly INT64_MIN; NaN gives 0.
    const std::pair<double, int64_t> cases[] = {
        {-2.7, -2},
        {9.2e18, int64_t(9.2e18)},
        {9.3e18, INT64_MAX},
        {-9.3e18, INT64_MIN},
        {-9223372036854775808.0, INT64_MIN},
        {inf, INT64_MAX},
        {-inf, INT64_MIN},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    DatasetWriter w;
    w.addColumn(QStringLiteral("f"), ftFloat).addColumn(QStringLiteral("c"), ftCurrency);
    for (const auto& [v, want] : cases) {
        w.beginRow();
        w.putDouble(v);
        w.putDouble(v);
        w.endRow();
    }
    Dataset ds;
    ds.load(w.packet());
    for (int r = 0; r < ds.rowCount(); ++r) {
        SCOPED_TRACE(cases[r].first);
        EXPECT_EQ(ds.cellInt(r, 0), cases[r].second);
        EXPECT_EQ(ds.cellInt(r, 1), cases[r].second);
    }
}

TEST(DayCount, BothWays) {
    // Day 0 is 30 December 1899 at midnight; 43270.5 is noon on 19 June 2018.
    EXPECT_EQ(toDayCount(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), 0.0);
    EXPECT_EQ(toDayCount(QDateTime(QDate(2018, 6, 19), QTime(12, 0))), 43270.5);
    EXPECT_EQ(fromDayCount(43270.75), QDateTime(QDate(2018, 6, 19), QTime(18, 0)));
    // The sign covers the days only: -1.25 is one day back, then 6 hours forward, 29 December 1899
    // at 06:00.
    EXPECT_EQ(fromDayCount(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
    EXPECT_EQ(toDayCount(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), -1.25);
    // Millisecond precision, rounded to the nearest.
    const QDateTime t(QDate(2024, 2, 29), QTime(23, 59, 59, 999));
    EXPECT_EQ(fromDayCount(toDayCount(t)), t);
    const QDateTime leapDay(QDate(2024, 2, 29), QTime(0, 0));
    const double d = toDayCount(leapDay);
    EXPECT_EQ(d, 45351.0);
    // 45351 is 29 February 2024; 0.4 ms either way rounds back to its midnight.
    EXPECT_EQ(fromDayCount(d + 0.4 / 86400000.0), leapDay);
    EXPECT_EQ(fromDayCount(d - 0.4 / 86400000.0), leapDay);
}
