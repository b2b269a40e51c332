#include "app/settings.h"

#include "app/dialogs.h"
#include "app/session.h"

// Only the narrow (UTF-8) form is used, so no wide-character converter.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QPointer>
#include <QStandardPaths>
#include <QTableView>
#include <QVector>
#include <QWidget>

#include <memory>

namespace hbs::ui {
using namespace hbs::proto;
using namespace hbs::client;

namespace {

const char* const kSettings = "Settings";
const char* const kServerPrefix = "Server ";

QString overridePath;
QPointer<QWidget> mainWindow;
// The file as loadSettings read it: a grid registered later (its screen made
// after start-up) gets the widths it keeps from here.
std::unique_ptr<CSimpleIniA> loadedFile;

struct GridEntry {
    QString section;
    QPointer<QTableView> grid;
    int firstCol;
    int lastCol;
    int defaultWidth;
};
QVector<GridEntry>& grids() {
    static QVector<GridEntry> g;
    return g;
}

QString programName() {
    const QString exe = QCoreApplication::applicationFilePath();
    const QString name = exe.isEmpty() ? QString() : QFileInfo(exe).completeBaseName();
    return name.isEmpty() ? QStringLiteral("hbsconfig") : name;
}

QByteArray utf8(const QString& s) { return s.toUtf8(); }

QString readText(const CSimpleIniA& ini, const char* section, const char* key, const QString& def) {
    const char* v = ini.GetValue(section, key, nullptr);
    return v ? QString::fromUtf8(v) : def;
}

// "1..." true, any other non-empty value false, missing or empty: the default.
bool readBool(const CSimpleIniA& ini, const char* section, const char* key, bool def) {
    const char* v = ini.GetValue(section, key, nullptr);
    if (!v || !*v) return def;
    return v[0] == '1';
}

int readInt(const CSimpleIniA& ini, const char* section, const char* key, int def) {
    const char* v = ini.GetValue(section, key, nullptr);
    if (!v) return def;
    bool ok = false;
    const int n = QString::fromUtf8(v).trimmed().toInt(&ok);
    return ok ? n : def;
}

void loadFile(CSimpleIniA& ini, const QString& path) {
    ini.SetUnicode(true);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return;  // missing file reads as empty
    const QByteArray data = f.readAll();
    ini.LoadData(data.constData(), size_t(data.size()));
}

// Writes the file with owner-only permissions. False when it cannot be written.
bool writeFile(const CSimpleIniA& ini, const QString& path) {
    std::string out;
    if (ini.Save(out) < 0) return false;
    QFile f(path);
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate, ownerOnly)) return false;
    f.setPermissions(ownerOnly);
    return f.write(out.data(), qint64(out.size())) == qint64(out.size());
}

// The width to keep for a column: the one the user (or the program) set. A
// last column that stretches to fill the grid is kept at its width without
// the stretch, so that the next start does not make the stretch its minimum.
int setWidthOf(QTableView* grid, int col) {
    QHeaderView* h = grid->horizontalHeader();
    if (!h->stretchLastSection()) return grid->columnWidth(col);
    int lastVisual = h->count() - 1;
    while (lastVisual >= 0 && h->isSectionHidden(h->logicalIndex(lastVisual))) --lastVisual;
    if (lastVisual < 0 || h->logicalIndex(lastVisual) != col) return grid->columnWidth(col);
    h->setStretchLastSection(false);  // gives the section back its own width
    const int width = h->sectionSize(col);
    h->setStretchLastSection(true);
    return width;
}

int lastColumnOf(const GridEntry& e) {
    if (e.lastCol >= 0) return e.lastCol;
    return e.grid->model() ? e.grid->model()->columnCount() - 1 : -1;
}

// Gives a grid the widths its section of the file keeps; a grid without a
// section keeps its own.
void loadWidths(const CSimpleIniA& ini, const GridEntry& e) {
    if (!e.grid) return;
    const QByteArray section = utf8(e.section);
    if (ini.GetSectionSize(section.constData()) < 0) return;
    const int last = lastColumnOf(e);
    for (int col = e.firstCol; col <= last; ++col) {
        const QByteArray key = "width+" + QByteArray::number(col);
        const int def = e.defaultWidth >= 0 ? e.defaultWidth : e.grid->columnWidth(col);
        e.grid->setColumnWidth(col, readInt(ini, section.constData(), key.constData(), def));
    }
}

}  // namespace

QString rot47(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        const ushort code = c.unicode();
        if (code >= 33 && code <= 126) c = QChar(ushort(33 + (code + 14) % 94));
    }
    return out;
}

QString settingsFilePath() {
    if (!overridePath.isEmpty()) return overridePath;
    const QString name = programName();
    QString dir = qEnvironmentVariable("HBS_CONFIG_DIR");
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') + name;
    return dir + QLatin1Char('/') + name + QStringLiteral(".cfg");
}

void setSettingsFilePath(const QString& path) {
    overridePath = path;
    loadedFile.reset();
}

void registerGridWidths(const QString& section, QTableView* grid, int firstCol, int lastCol,
                        int defaultWidth) {
    grids().append({section, grid, firstCol, lastCol, defaultWidth});
    if (loadedFile) loadWidths(*loadedFile, grids().back());
}

void clearGridWidths() {
    grids().clear();
    loadedFile.reset();
}

void setSettingsMainWindow(QWidget* w) { mainWindow = w; }

QString serverSection(const QString& host) { return QLatin1String(kServerPrefix) + host.trimmed().toLower(); }

bool savePin(const QString& host, const QString& pin) {
    const QString path = settingsFilePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    CSimpleIniA ini;
    loadFile(ini, path);
    ini.SetValue(utf8(serverSection(host)).constData(), "pin", utf8(pin).constData());
    if (!writeFile(ini, path)) return false;
    serverLink(host).pin = pin;
    return true;
}

void loadSettings() {
    SessionState& s = session();
    const QString path = settingsFilePath();
    loadedFile = std::make_unique<CSimpleIniA>();
    CSimpleIniA& ini = *loadedFile;
    loadFile(ini, path);

    s.serverName = readText(ini, kSettings, "serverName", defaultServerName());
    s.loginId = readText(ini, kSettings, "loginId", QString());
    s.savePass = readBool(ini, kSettings, "savePass", false);
    s.password = s.savePass ? rot47(readText(ini, kSettings, "password", QString())) : QString();
    s.startLogWin = readBool(ini, kSettings, "startLogWin", false);
    s.menuTop = readInt(ini, kSettings, "menuTop", -1);
    s.menuLeft = readInt(ini, kSettings, "menuLeft", -1);
    s.lastDevName = readText(ini, kSettings, "lastDevName", QString());
    CSimpleIniA::TNamesDepend sections;
    ini.GetAllSections(sections);
    for (const auto& section : sections) {
        const QString name = QString::fromUtf8(section.pItem);
        if (!name.startsWith(QLatin1String(kServerPrefix))) continue;
        ServerLink& link = serverLink(name.mid(int(qstrlen(kServerPrefix))));
        link.secure = readBool(ini, section.pItem, "secure", true);
        link.remembered = ini.GetValue(section.pItem, "secure", nullptr) != nullptr;
        link.pin = readText(ini, section.pItem, "pin", QString());
    }

    // An old layout of the recent calls grid stored its hidden column 1; its
    // widths no longer fit, so the whole section goes.
    if (ini.GetSectionSize("menuForm") >= 0 && ini.GetValue("menuForm", "width+1", nullptr)) {
        ini.Delete("menuForm", nullptr, true);
        writeFile(ini, path);
    }

    for (const GridEntry& e : grids()) loadWidths(ini, e);
}

void saveSettings() {
    SessionState& s = session();
    const QString path = settingsFilePath();
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir)) {
        warningBox(QStringLiteral("Unable to create directory structure for INI file.\r\r") +
                   QDir::toNativeSeparators(dir));
        return;
    }
    CSimpleIniA ini;
    loadFile(ini, path);

    ini.SetValue(kSettings, "serverName", utf8(s.serverName).constData());
    ini.SetValue(kSettings, "loginId", utf8(s.loginId).constData());
    ini.SetValue(kSettings, "savePass", s.savePass ? "1" : "0");
    // A password is kept only while the user asks for it.
    if (s.savePass)
        ini.SetValue(kSettings, "password", utf8(rot47(s.password)).constData());
    else
        ini.Delete(kSettings, "password");
    ini.SetValue(kSettings, "startLogWin", s.startLogWin ? "1" : "0");
    // The link's choice is remembered for the server signed in to.
    ServerLink& link = serverLink(s.serverName);
    link.remembered = true;
    ini.SetValue(utf8(serverSection(s.serverName)).constData(), "secure", link.secure ? "1" : "0");
    int top = s.menuTop, left = s.menuLeft;
    if (mainWindow) {
        top = mainWindow->pos().y();
        left = mainWindow->pos().x();
    }
    ini.SetLongValue(kSettings, "menuTop", top);
    ini.SetLongValue(kSettings, "menuLeft", left);
    if (const DeviceEntry* cur = s.devices.current())
        ini.SetValue(kSettings, "lastDevName", utf8(cur->devName).constData());

    for (const GridEntry& e : grids()) {
        if (!e.grid) continue;
        const QByteArray section = utf8(e.section);
        const int last = lastColumnOf(e);
        for (int col = e.firstCol; col <= last; ++col) {
            const QByteArray key = "width+" + QByteArray::number(col);
            ini.SetLongValue(section.constData(), key.constData(), setWidthOf(e.grid, col));
        }
    }
    if (!writeFile(ini, path))
        warningBox(QStringLiteral("Unable to write INI file.\r\r") + QDir::toNativeSeparators(path));
}

}  // namespace hbs::ui
