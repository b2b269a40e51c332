#pragma once
// The child side of hbbench_startup: the monotonic time of a window's first
// Paint event, printed on stdout, and the process ended there.
#include <QEvent>
#include <QObject>
#include <QWidget>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace hbsbench {

inline int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Installed on the application object: at the first Paint event of a widget
// `isWindow` accepts, prints "<monotonic ns> <width> <height>" and ends the
// process at once.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(bool (*isWindow)(QObject*)) : isWindow_(isWindow) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Paint && isWindow_(watched)) {
            const int64_t now = monotonicNs();
            const QWidget* w = static_cast<QWidget*>(watched);
            std::printf("%lld %d %d\n", static_cast<long long>(now), w->width(), w->height());
            std::fflush(stdout);
            _exit(0);
        }
        return false;
    }

private:
    bool (*isWindow_)(QObject*);
};

}  // namespace hbsbench
