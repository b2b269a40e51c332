/*
 * Small Qt helpers: line breaks made fit for tool tips, buddy labels, password masking, and edit
 * limits that never cut a stored text.
 */
#include "app/widgets.h"

#include <QLineEdit>

namespace hbs::ui {

QString hint(const QString& text) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}

QLabel* label(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setBuddy(buddy);
    return l;
}

void maskPassword(QLineEdit* edit) {
    edit->setEchoMode(QLineEdit::Password);
    // Qt's own mask character is a bullet.
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
}

void setLimitedText(QLineEdit* edit, const QString& text, int limit) {
    // The limit is the larger of the two. A 40-character stored text with limit 30 gets maxLength
    // 40, so setText keeps it whole.
    edit->setMaxLength(qMax(limit, int(text.size())));
    edit->setText(text);
}

}  // namespace hbs::ui
