#include "base/LargePages.h"

#include <QFile>
#include <QTest>
#include <cstdint>
#include <sys/mman.h>

namespace {
// The flags the system keeps for the mapping holding `address` ("hg": large pages asked for).
QList<QByteArray> mappingFlags(const void* address)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return {};
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const int dash = line.indexOf('-');
        const int space = line.indexOf(' ');
        // A mapping's first line starts with its range; the lines after it with a name and a colon.
        if (dash > 0 && space > dash && line[space - 1] != ':') {
            bool ok1 = false, ok2 = false;
            const auto from = std::uintptr_t(line.left(dash).toULongLong(&ok1, 16));
            const auto to = std::uintptr_t(line.mid(dash + 1, space - dash - 1).toULongLong(&ok2, 16));
            inside = ok1 && ok2 && at >= from && at < to;
        } else if (inside && line.startsWith("VmFlags:")) {
            return line.mid(8).simplified().split(' ');
        }
    }
    return {};
}
} // namespace

class LargePagesTest : public QObject {
    Q_OBJECT
private slots:
    // A block filled before and after the request keeps its bytes, and only the
    // large pages wholly inside it are asked for: what lies around it is left alone.
    void onlyWholeLargePagesInsideTheBlockAreAskedFor()
    {
        const size_t page = LargePages::size();
        if (page == 0)
            QSKIP("This system gives no large pages.");
        // A mapping of our own, so that its neighbours are known: four large pages and a bit.
        const size_t mapped = 6 * page;
        auto* base = static_cast<unsigned char*>(::mmap(nullptr, mapped, PROT_READ | PROT_WRITE,
                                                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        QVERIFY(base != MAP_FAILED);
        const auto firstWhole = reinterpret_cast<unsigned char*>(
            (reinterpret_cast<std::uintptr_t>(base) + page - 1) & ~std::uintptr_t(page - 1));
        // A block that starts 100 bytes short of a large page and ends inside the fifth one after it.
        unsigned char* block = firstWhole + page - 100;
        const size_t bytes = 100 + 3 * page + page / 2;
        QVERIFY(block + bytes <= base + mapped);
        for (size_t i = 0; i < bytes; ++i)
            block[i] = static_cast<unsigned char>(i * 131 + 7);

        QVERIFY(LargePages::prefer(block, bytes));
        QVERIFY(mappingFlags(block + 100).contains("hg"));
        QVERIFY(mappingFlags(block + 100 + 3 * page - 1).contains("hg"));
        QVERIFY(!mappingFlags(block).contains("hg"));                       // the part before the first whole page
        QVERIFY(!mappingFlags(block + 100 + 3 * page).contains("hg"));      // the part after the last one
        for (size_t i = 0; i < bytes; ++i)
            block[i] ^= 0xFF;
        for (size_t i = 0; i < bytes; ++i)
            QCOMPARE(block[i], static_cast<unsigned char>(~(i * 131 + 7)));
        ::munmap(base, mapped);
    }

    void blocksHoldingNoWholeLargePageAreLeftAlone()
    {
        const size_t page = LargePages::size();
        if (page == 0)
            QSKIP("This system gives no large pages.");
        QVERIFY(!LargePages::prefer(nullptr, 4 * page));
        std::vector<char> small(page / 2, 'x');
        QVERIFY(!LargePages::prefer(small.data(), small.size()));
        QVERIFY(!mappingFlags(small.data()).contains("hg"));
        QCOMPARE(small.back(), 'x');
    }
};

QTEST_GUILESS_MAIN(LargePagesTest)
#include "tst_large_pages.moc"
