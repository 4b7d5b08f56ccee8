#include "InertTextDocument.h"

#include <QImage>

QVariant InertTextDocument::loadResource(int, const QUrl&)
{
    // An empty image rather than nothing: a null answer would let the
    // document fall back to reading the name as a local file.
    QImage none(1, 1, QImage::Format_ARGB32);
    none.fill(Qt::transparent);
    return none;
}
