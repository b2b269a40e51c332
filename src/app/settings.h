#pragma once
// The per-user settings file: an INI file in the user's data directory,
// directory and file named after the executable ("hbsconfig/hbsconfig.cfg").
#include <QString>

class QTableView;
class QWidget;

namespace hbs::ui {

// ROT47: codes 33..126 rotate by 47 within that range; everything else stays.
// Its own inverse.
QString rot47(const QString& text);

// Where the file lives. HBS_CONFIG_DIR in the environment replaces the
// directory; setSettingsFilePath replaces the whole path (empty: back to the
// default; the widths loaded from the previous file are forgotten).
QString settingsFilePath();
void setSettingsFilePath(const QString& path);

// Reads the file into session() and the registered grids' column widths. A
// grid registered afterwards gets the widths the file held at this load.
void loadSettings();
// Writes session(), the main window position, the current device name and the
// registered grids' column widths. Shows the warning box and saves nothing when
// the directory cannot be created.
void saveSettings();

// A grid whose column widths the file keeps under `section` as "width+N" for
// columns firstCol..lastCol (lastCol -1: the grid's last column). A missing key
// gives defaultWidth, or the column's current width when defaultWidth is -1.
// The grid is watched: a destroyed grid is skipped. Registered after
// loadSettings, the grid gets the widths the file held then at once.
void registerGridWidths(const QString& section, QTableView* grid, int firstCol, int lastCol,
                        int defaultWidth);
// Forgets the registered grids and the widths loaded for them.
void clearGridWidths();

// The section that holds what the file keeps of a server ("Server " and the
// host name in lower case: "secure", "pin").
QString serverSection(const QString& host);
// Writes the certificate pinned for a server at once (and into the session);
// false when the file cannot be written.
bool savePin(const QString& host, const QString& pin);

// The main window whose position is saved as menuTop/menuLeft.
void setSettingsMainWindow(QWidget* w);

}  // namespace hbs::ui
