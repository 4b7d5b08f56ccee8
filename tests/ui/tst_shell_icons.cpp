// Symbol names as icons: every symbol the sources name has a bundled drawing,
// the drawing takes the colour asked for, and a theme name stands in where one fits.
#include "kit/Icons.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

class ShellIconsTest : public QObject {
    Q_OBJECT
private slots:
    void everySymbolIsDrawn_data();
    void everySymbolIsDrawn();
    void tintIsTheColourAsked();
    void unknownSymbolGivesNoIcon();
};

namespace {
// The symbol names in the views' sources: every dotted name ("pause.fill") anywhere, and a
// plain word ("plus") where the line hands it to the icons (a dotted file or bundle name is
// not a symbol). A view that names a new symbol thus needs a drawing before this test passes.
QStringList symbolsNamedInSources()
{
    static const QRegularExpression literal(QStringLiteral(R"re("([a-z][a-z0-9]*(?:\.[a-z0-9]+)*)")re"));
    static const QRegularExpression symbolLine(QStringLiteral(R"re(Icons::|ShellLook::(?:icon|tinted)|tinted\(|[Ss]ymbol)re"));
    static const QStringList notSymbols = {QStringLiteral("symbol")}; // the property that holds one
    static const QStringList fileSuffixes = {"json", "md", "caf", "svg", "m4a", "wav", "raw", "png", "txt", "ics"};
    static const QStringList bundlePrefixes = {"com", "org", "us", "cl", "io", "net"};
    QSet<QString> found;
    for (const char* dir : {"/src/ui", "/src/core"}) {
        QDirIterator it(QStringLiteral(MERIVANE_SOURCE_DIR) + QLatin1String(dir), {"*.cpp", "*.h"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
                continue;
            for (QString line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
                if (const auto comment = line.indexOf(QLatin1String("//")); comment >= 0)
                    line.truncate(comment); // comments name no symbol
                const bool namesASymbol = line.contains(symbolLine);
                for (auto m = literal.globalMatch(line); m.hasNext();) {
                    const QString name = m.next().captured(1);
                    const QStringList parts = name.split(QLatin1Char('.'));
                    const bool dotted = parts.size() > 1;
                    if (dotted && (fileSuffixes.contains(parts.last()) || bundlePrefixes.contains(parts.first())))
                        continue;
                    if ((dotted || namesASymbol) && !notSymbols.contains(name))
                        found.insert(name);
                }
            }
        }
    }
    QStringList names(found.begin(), found.end());
    names.sort();
    return names;
}
} // namespace

void ShellIconsTest::everySymbolIsDrawn_data()
{
    QTest::addColumn<QString>("symbol");
    QStringList symbols = symbolsNamedInSources();
    QVERIFY2(symbols.size() > 50, "the sources were not found");
    // Named by the shell; kept so a change of the scan cannot drop them.
    for (const char* s : {"record.circle.fill", "record.circle", "waveform", "waveform.and.mic", "pause.fill",
                          "play.fill", "stop.fill", "sparkles", "xmark", "rectangle.stack", "magnifyingglass", "gear",
                          "square.and.arrow.down", "plus", "house", "star.fill", "archivebox", "folder", "person.2",
                          "building.2", "checkmark.circle.fill", "doc.on.doc", "exclamationmark.triangle.fill"})
        if (!symbols.contains(QLatin1String(s)))
            symbols << QString::fromLatin1(s);
    for (const QString& s : symbols)
        QTest::newRow(qPrintable(s)) << s;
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
