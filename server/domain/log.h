#pragma once
// One line per event worth logging, to stderr, with a time stamp. Safe to call
// from any thread. A log reader that stalls never stalls the server: when
// stderr is a pipe that is full, lines are dropped instead.
#include <QString>

namespace hbs::server::domain {

namespace serverlog {
// Control characters (and backslashes) of `text` are written escaped, \x0a.
void line(const QString& text);
QString escaped(const QString& text);
// Makes a full stderr pipe drop lines rather than block (called once at start).
void makeNonBlocking();
// The database cannot be reached: logged once, not for every request that
// meets it, until databaseUp() says it is reached again (once as well).
void databaseDown(const QString& why);
void databaseUp();
}  // namespace serverlog

}  // namespace hbs::server::domain
