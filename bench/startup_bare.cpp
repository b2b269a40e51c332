// hbbench_startup's reference: a bare Qt program, linked with Qt Widgets
// only, that shows one empty dialog of the given size and ends at its first
// paint (see first_paint.h).
//
//   hbbench_startup_bare WIDTH HEIGHT
#include "first_paint.h"

#include <QApplication>
#include <QDialog>

#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: hbbench_startup_bare WIDTH HEIGHT\n");
        return 2;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    QApplication app(argc, argv);
    QDialog dialog;
    hbsbench::FirstPaint filter([](QObject* o) { return qobject_cast<QDialog*>(o) != nullptr; });
    app.installEventFilter(&filter);
    dialog.resize(width, height);
    dialog.show();
    app.exec();
    return 1;  // never painted
}
