#pragma once
// The text of a plain-text editor exactly as typed. QTextDocument::toPlainText
// turns no-break spaces into plain ones, which would change stored texts that
// the user never touched.
#include <QString>
#include <QTextDocument>

inline QString plainTextValue(const QTextDocument& document)
{
    QString text = document.toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}
