/*
 * Small helpers that set up example lines, path fields, titles and field widths for the bench's
 * dialogs.
 */
#include "FormParts.h"
#include "Catalogue.h"
#include "Dialogs.h"
#include "WindowLook.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

void showExample(QLabel *line, const QString &example)
{
    line->setTextFormat(Qt::PlainText);
    line->setText(GetText("lang_Example").arg(example));
    QPalette quiet = line->palette();
    // Without a colour group setColor() sets them all, so the enabled line takes the colour of a
    // disabled one.
    quiet.setColor(QPalette::WindowText, quiet.color(QPalette::Disabled, QPalette::WindowText));
    line->setPalette(quiet);
}

void choosePathWith(QDialog *dialog, QLineEdit *path, QPushButton *choose, const QString &label, const QString &filter)
{
    choose->setText(GetText("lang_Bench_Choose"));
    // Takes an ASCII or a full-width colon: "Template: " gives "Template".
    const QString title = QString(label).remove(QRegularExpression(QStringLiteral("[:\uFF1A]\\s*$")));
    QObject::connect(choose, &QPushButton::clicked, dialog, [dialog, path, title, filter] {
        // Starts from the path in the field; cancelling gives an empty string and leaves the field
        // alone.
        const QString p = askFilePath(dialog, title, filter, QString(), false, path->text());
        if (!p.isEmpty())
            path->setText(p);
    });
}

QString titleOf(const char *menuKey)
{
    return plainEntryText(GetText(menuKey));
}

void makeRoom(QLineEdit *field, int characters)
{
    // With an x 7 pixels wide, 52 characters ask for 364 pixels; this does not limit the text's
    // length.
    field->setMinimumWidth(field->fontMetrics().horizontalAdvance(QLatin1Char('x')) * characters);
}
