#pragma once
// Dataset packets: the binary form in which list replies arrive.
//
// Dataset is the in-memory table a list operation fills: named columns and
// the visible rows, walked once from the first row to the end. Cells are kept
// as offsets into the packet and turned into text only when read.
#include "protocol/errors.h"
#include "protocol/timetext.h"  // dates and times in a packet are day counts

#include <QAnyStringView>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVector>
#include <cstdint>
#include <memory>
#include <vector>

namespace hbs::proto {

// Field type numbers of the packet format.
enum FieldType : uint16_t {
    ftUnknown = 0, ftString = 1, ftSmallint = 2, ftInteger = 3, ftWord = 4, ftBoolean = 5,
    ftFloat = 6, ftCurrency = 7, ftBCD = 8, ftDate = 9, ftTime = 10, ftDateTime = 11,
    ftBytes = 12, ftVarBytes = 13, ftAutoInc = 14, ftBlob = 15, ftMemo = 16, ftGraphic = 17,
    ftFmtMemo = 18, ftParadoxOle = 19, ftDBaseOle = 20, ftTypedBinary = 21, ftCursor = 22,
    ftFixedChar = 23, ftWideString = 24, ftLargeint = 25, ftADT = 26, ftArray = 27,
    ftReference = 28, ftDataSet = 29, ftOraBlob = 30, ftOraClob = 31, ftVariant = 32,
    ftInterface = 33, ftIDispatch = 34, ftGuid = 35, ftTimeStamp = 36, ftFMTBcd = 37,
    ftFixedWideChar = 38, ftWideMemo = 39,
};

struct DatasetColumn {
    QString name;
    QString displayName;
    uint16_t size = 0;
    uint16_t type = ftUnknown;
    bool readOnly = false;
};

// Room for the texts Dataset::cellView makes (numbers, dates, times): kept
// in blocks that never move, so every view handed out stays valid until
// clear(). One arena serves any number of cells without an allocation each.
class TextArena {
public:
    // Room for n UTF-16 code units, valid until clear().
    char16_t* take(qsizetype n);
    // Forgets the texts; the first block is kept for the next ones.
    void clear();

private:
    static constexpr qsizetype BlockSize = 32 * 1024;
    std::vector<std::unique_ptr<char16_t[]>> blocks_;  // BlockSize each
    std::vector<std::unique_ptr<char16_t[]>> large_;   // texts longer than a block
    qsizetype used_ = BlockSize;                        // in the last block
};

class Dataset {
public:
    // Replaces the content with the packet's columns and visible rows and
    // positions on the first row. Throws DatasetError with the format's
    // messages ("The data-stream format is not recognized", "Stream read error").
    void load(const QByteArray& packet);
    void clear();

    const QVector<DatasetColumn>& columns() const { return columns_; }
    int rowCount() const;
    // Walking.
    bool eof() const { return cur_ >= rowCount(); }
    void first() { cur_ = 0; }
    void next() { ++cur_; }
    int currentRow() const { return cur_; }
    void setCurrentRow(int r) { cur_ = r; }

    // Column index by name, ASCII case-insensitive; -1 when missing.
    int columnIndex(const QString& name) const;
    bool isNull(int row, int col) const;
    // The cell as text: empty for null, strings as stored, integers in
    // decimal, booleans "True"/"False", floats with up to 15 significant
    // digits, dates and times in the user's regional short date / long time.
    // A date or time whose day count is not finite or lies outside the years
    // 1 to 9999 reads as empty, as a null does.
    QString cellText(int row, int col) const;
    // Raw typed access for callers that want numbers or dates. cellInt of a
    // float is truncated and held to int64_t's range (NaN gives 0); of a date
    // or time, it is the day number, 0 when the cell names no date.
    int64_t cellInt(int row, int col) const;
    // The stored bytes of a text or binary cell, without making text: UTF-8
    // for text, cut as cellText cuts it; empty for a null and for numbers,
    // dates and booleans. `ascii`, when given, says whether every byte is
    // below 128 (the bytes are then the text).
    QByteArrayView cellBytes(int row, int col, bool* ascii = nullptr) const;
    double cellDouble(int row, int col) const;
    // The cell's text as cellText gives it, without making a QString: text
    // and binary cells are views into the packet (Latin-1 when plain ASCII or
    // binary, else UTF-8); numbers, dates and times are written into `arena`;
    // booleans are static texts. Valid while the dataset and the arena are.
    QAnyStringView cellView(int row, int col, TextArena& arena) const;

private:
    // Where a cell's value starts in packet_ (after the length of a text or
    // binary value); 0 for a null, which no value can start at.
    using Cell = uint32_t;
    // The bytes of a text or binary cell, cut to the declared size of a
    // text column.
    QByteArrayView storedBytes(Cell c, int col) const;
    QByteArray packet_;
    QVector<DatasetColumn> columns_;
    // rowCount * columns cells, exactly; shared by copies (never changed after load).
    std::shared_ptr<const Cell> cells_;
    qsizetype cellCount_ = 0;
    int cur_ = 0;
};

// The value of the named column in the dataset's current row, as text.
// Throws DatasetError "Field not found : \"name\"" for an unknown column.
QString fieldText(const Dataset& ds, const QString& name);

// Builds dataset packets (version 20), as the server sends them.
class DatasetWriter {
public:
    DatasetWriter& addColumn(const QString& name, uint16_t type, uint16_t size = 0);
    // Rows: begin, then one put per column in order, then end.
    void beginRow();
    void putNull();
    void putString(const QString& s);
    void putString(const QByteArray& utf8);
    void putInt(int64_t v);  // written in the column type's width
    void putBool(bool v);
    void putDouble(double v);  // float, currency, date, time, datetime
    void endRow();
    // The packet bytes (without the stream's 4-byte length).
    QByteArray packet() const;
    // The packet as a list reply's stream (int32 length, then the packet),
    // made from the rows without copying them; the writer is left empty.
    QByteArray takeStream();
    int rowCount() const { return rows_; }
    // Sizes the rows' buffer once for `total` rows in all, from the size of
    // the rows written so far (a few hundred make a good guess): a long list
    // then grows no more, each byte written once into pages touched once.
    // A wrong count costs nothing but the guess: the buffer grows as before.
    void expectRows(qsizetype total);

private:
    QByteArray header() const;
    // Room for at least RowRoom more bytes, doubling the rows' buffer.
    void grow();
    void growTo(qsizetype want);
    static constexpr qsizetype RowRoom = 8 * 1024;
    // The column the next value goes to; throws outside a row or past the last column.
    const DatasetColumn& nextColumn() const;

    QVector<DatasetColumn> columns_;
    QByteArray body_;   // the rows, after head_ bytes kept free for the stream's start
    qsizetype head_ = 0;
    qsizetype rowStart_ = -1;  // where the row being written starts in body_; -1 between rows
    int col_ = 0;
    int rows_ = 0;
};

}  // namespace hbs::proto
