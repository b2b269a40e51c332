#pragma once
// Small helpers shared by the tests of the application and its screens.
#include "app/session.h"
#include "ui/screens.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>

// Writes `text` to the file at `path`, making its folder first.
inline void writeTextFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// The file at `path` as text; empty when it cannot be read.
inline QString readTextFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Runs `action` once `w` is the active modal window; the polling timer is a
// child of `owner`.
inline void whenModal(QObject* owner, QWidget* w, std::function<void()> action) {
    auto* timer = new QTimer(owner);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, w, action] {
        if (QApplication::activeModalWidget() != w) return;
        timer->stop();
        timer->deleteLater();
        action();
    });
    timer->start();
}

// The names in the session's device table, in its order.
inline QStringList deviceTableNames() {
    QStringList names;
    const hbs::client::DeviceTable& t = hbs::ui::session().devices;
    for (int i = 1; i <= t.deviceCount; ++i) names << t.entry(i).devName;
    return names;
}

// The name of the session's current device; empty when there is none.
inline QString currentDeviceName() {
    const hbs::client::DeviceEntry* e = hbs::ui::session().devices.current();
    return e ? e->devName : QString();
}

// Asks for every screen once, as opening each would (only the main window
// and the sign-in screen are made at start).
inline void makeEveryScreen() {
    hbs::ui::Screens& s = hbs::ui::screens();
    s.newOwnerForm();
    s.ownerForm();
    s.deviceForm();
    s.rulesForm();
    s.ruleForm();
    s.stdRulesForm();
    s.stdRuleForm();
    s.logListForm();
    s.logDetailForm();
    s.aboutForm();
    s.makeScammerForm();
    s.actionStatusForm();
    s.ForgotForm();
    s.makeGenuineForm();
    s.SelectReportForm();
    s.eRepCallSumForm();
    s.eRepCallDetForm();
}
