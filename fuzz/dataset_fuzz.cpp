// The dataset reader on arbitrary packets: every cell of every row read as
// text, as integer and as floating-point, and every column looked up by name.
// The input's length picks the regional format, so both the fast time texts
// and those formatted by QLocale (other digits) are reached.
#include "protocol/dataset.h"

#include <QLocale>

#include <cstddef>
#include <cstdint>

using namespace hbs::proto;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QLocale locales[] = {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                      QLocale(QLocale::German, QLocale::Germany),
                                      QLocale(QLocale::Arabic, QLocale::Egypt)};
    QLocale::setDefault(locales[size % 4]);
    Dataset ds;
    try {
        ds.load(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const DatasetError&) {
        return 0;
    }
    const int cols = int(ds.columns().size());
    for (ds.first(); !ds.eof(); ds.next()) {
        const int r = ds.currentRow();
        for (int c = 0; c < cols; ++c) {
            (void)ds.isNull(r, c);
            (void)ds.cellText(r, c);
            (void)ds.cellInt(r, c);
            (void)ds.cellDouble(r, c);
            (void)fromDayCount(ds.cellDouble(r, c));
            (void)fieldText(ds, ds.columns()[c].name);
        }
    }
    return 0;
}
