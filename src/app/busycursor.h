#pragma once
// The busy pointer for the life of a scope; the previous pointer comes back on
// every path out, exceptions included.
#include <QApplication>

namespace hbs::ui {

class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace hbs::ui
