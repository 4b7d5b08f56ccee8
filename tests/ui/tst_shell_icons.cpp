// Symbol names as icons: every symbol the views name has a bundled drawing,
// the drawing takes the colour asked for, and a theme name stands in where one fits.
#include "Icons.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTest>

class ShellIconsTest : public QObject {
    Q_OBJECT
private slots:
    void everySymbolIsDrawn_data();
    void everySymbolIsDrawn();
    void tintIsTheColourAsked();
    void unknownSymbolGivesNoIcon();
};

void ShellIconsTest::everySymbolIsDrawn_data()
{
    QTest::addColumn<QString>("symbol");
    for (const char* s : {"record.circle.fill", "record.circle", "waveform", "waveform.and.mic", "pause.fill",
                          "play.fill", "stop.fill", "sparkles", "xmark", "rectangle.stack", "magnifyingglass", "gear",
                          "square.and.arrow.down", "plus", "house", "star.fill", "archivebox", "folder", "person.2",
                          "building.2", "checkmark.circle.fill", "doc.on.doc", "exclamationmark.triangle.fill"})
        QTest::newRow(s) << QString::fromLatin1(s);
}

void ShellIconsTest::everySymbolIsDrawn()
{
    QFETCH(QString, symbol);
    QVERIFY(Icons::hasBundled(symbol));
    const QImage image = Icons::tinted(symbol, Qt::black).pixmap(24, 24).toImage();
    int painted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            painted += qAlpha(image.pixel(x, y)) > 0;
    QVERIFY2(painted > 10, qPrintable(symbol));
    QVERIFY(!Icons::icon(symbol).isNull());
}

void ShellIconsTest::tintIsTheColourAsked()
{
    const QColor red(224, 49, 49);
    const QImage image = Icons::tinted(QStringLiteral("stop.fill"), red).pixmap(48, 48).toImage();
    const QColor centre = image.pixelColor(24, 24);
    QCOMPARE(centre.rgb(), red.rgb());
    // The cut-outs of a filled symbol stay white.
    const QImage record = Icons::tinted(QStringLiteral("record.circle.fill"), red).pixmap(48, 48).toImage();
    QCOMPARE(record.pixelColor(24, 24).rgb(), QColor(Qt::white).rgb());
    QCOMPARE(record.pixelColor(24, 4).rgb(), red.rgb());
}

void ShellIconsTest::unknownSymbolGivesNoIcon()
{
    QVERIFY(!Icons::hasBundled(QStringLiteral("no.such.symbol")));
    QVERIFY(Icons::tinted(QStringLiteral("no.such.symbol"), Qt::black).isNull());
    QVERIFY(Icons::themeName(QStringLiteral("no.such.symbol")).isEmpty());
    QCOMPARE(Icons::themeName(QStringLiteral("magnifyingglass")), QStringLiteral("edit-find"));
    QVERIFY(!Icons::applicationIcon().isNull());
}

QTEST_MAIN(ShellIconsTest)
#include "tst_shell_icons.moc"
