#pragma once

#include <QTextDocument>

// A text document that never loads anything (no image, no stylesheet, no file),
// whatever the text names.
class InertTextDocument : public QTextDocument {
    Q_OBJECT
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};
