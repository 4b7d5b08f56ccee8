// The library at scale: a library of N meetings of real size read from disk by the
// application model, then what a person does with it in the meeting list and the
// search palette. Prints start-up (time and CPU until the process is quiet),
// resident memory, palette and filter keystrokes, going back to the filtered
// list from a meeting, and opening the one 3-hour meeting.
//   scripts/test-env build/bench/bench_library_scale [meetings=1000] [library-folder]
// The library is written once into the folder (by default one in the temporary
// folder named after the size) and reused by later runs.
#include "AppTestSupport.h"
#include "GlobalSearchView.h"
#include "LocalSearchIndex.h"
#include "MeetingBrowserView.h"
#include "MeetingListFilter.h"
#include "Style.h"
#include "SyntheticLibrary.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTextStream>
#include <QThreadPool>
#include <QToolButton>
#include <algorithm>
#include <numeric>
#include <atomic>
#include <sys/resource.h>
#include <thread>

namespace {
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

long residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong() / 1024;
    return -1;
}

bool writeLibrary(const QString& data, int size, QTextStream& out)
{
    const QString meetingsDir = data + QStringLiteral("/Merivane/Meetings");
    if (QDir(meetingsDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() >= size)
        return true;
    out << "Writing " << size << " meetings into " << data << "\n";
    out.flush();
    const SyntheticLibrary::RealisticGenerator gen;
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::max(2u, std::thread::hardware_concurrency()); ++t)
        threads.emplace_back([&] {
            const auto library = LocalLibraryStore::open(data);
            for (int i = next++; i < size && !failed; i = next++) {
                // Meeting 0 is the one 3-hour meeting.
                const int minutes = i == 0 ? 180 : 30 + int((quint64(i) * 2654435761u) % 31);
                if (!library.store.meetings().save(gen.meeting(i, minutes)))
                    failed = true;
            }
        });
    for (auto& t : threads)
        t.join();
    return !failed;
}

void drain()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// A measure stops taking samples once they have cost this much (a slow build
// would otherwise take hours at 20,000 meetings); the count says how many it took.
constexpr double budgetMs = 45000;

struct Times {
    std::vector<double> ms;
    double spent() const { return std::accumulate(ms.begin(), ms.end(), 0.0); }
    bool full() const { return spent() > budgetMs; }
    QString describe() const
    {
        if (ms.empty())
            return QStringLiteral("-");
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        return QStringLiteral("median %1 ms, worst %2 ms (%3)")
            .arg(s[s.size() / 2], 0, 'f', 1)
            .arg(s.back(), 0, 'f', 1)
            .arg(s.size());
    }
};

template <typename F>
double timed(F&& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e6;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Style::apply(app, false);
    QTextStream out(stdout);
    const int size = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000;
    const QString data = argc > 2 ? QString::fromLocal8Bit(argv[2])
                                  : QDir::tempPath() + QStringLiteral("/merivane-benchlib-%1").arg(size);
    if (size < 1 || !writeLibrary(data, size, out)) {
        out << "could not write the library\n";
        return 1;
    }

    // Start-up: the model reads the library; the warm-up the shell starts at launch follows.
    const double cpuBefore = cpuSeconds();
    QElapsedTimer launch;
    launch.start();
    AppTestHandles handles;
    AppModel model(makeTestServices(handles, data + QStringLiteral("/Merivane")), LocalLibraryStore::open(data));
    while (model.isLoadingMeetings())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double loadedMs = launch.nsecsElapsed() / 1e6;
    const double loadCpu = cpuSeconds() - cpuBefore;
    MeetingListFilter::warmInBackground(model.meetings());
    while (QThreadPool::globalInstance()->activeThreadCount() > 0 || !QThreadPool::globalInstance()->waitForDone(20))
        QCoreApplication::processEvents();
    drain();
    const double quietS = launch.nsecsElapsed() / 1e9;
    const double startupCpu = cpuSeconds() - cpuBefore;
    out << "Library: " << model.meetings().size() << " meetings in " << data << "\n";
    out << "Meetings listed: " << QString::number(loadedMs, 'f', 0) << " ms after the model was made\n";
    out << "Start-up CPU: " << QString::number(startupCpu, 'f', 1) << " s (" << QString::number(loadCpu, 'f', 1)
        << " s until listed), quiet after " << QString::number(quietS, 'f', 1) << " s\n";
    out << "Resident memory after load: " << residentMegabytes() << " MB\n";
    out << "Word indexes: search " << LocalSearchIndex::bytes() / 1024 / 1024 << " MB, filter "
        << MeetingListFilter::indexBytes() / 1024 / 1024 << " MB\n";
    out.flush();

    model.setSelectedDestination(SidebarDestination::meetings());
    MeetingBrowserView browser(model);
    browser.resize(900, 800);
    browser.show();
    GlobalSearchView palette(model);
    palette.resize(640, 480);
    palette.show();
    drain();

    // The palette, typed key by key, then erased.
    QLineEdit* paletteField = palette.findChild<QLineEdit*>(QStringLiteral("searchField"));
    Times paletteKeys;
    for (const QString& query : {QStringLiteral("facturacion"), QStringLiteral("presupuesto cliente"),
                                 QStringLiteral("persona 12"), QStringLiteral("ramela")}) {
        for (qsizetype i = 0; i < query.size() && !paletteKeys.full(); ++i)
            paletteKeys.ms.push_back(timed([&] {
                QTest::sendKeyEvent(QTest::Click, paletteField, Qt::Key_unknown, QString(query.at(i)), Qt::NoModifier);
                drain();
                palette.repaint();
            }));
        while (!paletteField->text().isEmpty() && !paletteKeys.full())
            paletteKeys.ms.push_back(timed([&] {
                QTest::keyClick(paletteField, Qt::Key_Backspace);
                drain();
                palette.repaint();
            }));
    }
    // Closed, as it is while one works in the list.
    palette.hide();
    paletteField->clear();
    model.setSearchQuery(QString());
    drain();
    out << "Palette keystroke: " << paletteKeys.describe() << "\n";
    out.flush();

    // The meeting filter: first keystroke of a fresh filter, the later ones, and
    // those of a text with a space in it.
    // A keystroke is timed twice: on the interface thread (until the event loop is
    // free again) and until the list shows its final rows (a text with a space over
    // a large library is looked for on other threads).
    QLineEdit* filter = browser.searchField();
    Times first, later, spaced, spacedRows;
    auto type = [&](const QString& text, bool measured = true) {
        filter->clear();
        drain();
        if (!measured) {
            filter->setText(text);
            while (browser.isFiltering())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            drain();
            return;
        }
        for (qsizetype i = 0; i < text.size() && first.spent() + later.spent() + spacedRows.spent() < budgetMs; ++i) {
            QElapsedTimer rows;
            rows.start();
            const double ms = timed([&] {
                QTest::sendKeyEvent(QTest::Click, filter, Qt::Key_unknown, QString(text.at(i)), Qt::NoModifier);
                drain();
                browser.repaint();
            });
            while (browser.isFiltering())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            drain();
            browser.repaint();
            const double rowsMs = rows.nsecsElapsed() / 1e6;
            if (i == 0) {
                first.ms.push_back(ms);
            } else if (text.left(i + 1).trimmed().contains(QLatin1Char(' '))) {
                spaced.ms.push_back(ms);
                spacedRows.ms.push_back(rowsMs);
            } else {
                later.ms.push_back(ms);
            }
        }
    };
    for (const QString& text : {QStringLiteral("facturación"), QStringLiteral("presupuesto de"),
                                QStringLiteral("ramela"), QStringLiteral("persona 12")})
        type(text);
    out << "Filter, first keystroke: " << first.describe() << "\n";
    out << "Filter, later keystrokes: " << later.describe() << "\n";
    out << "Filter, keystrokes with a space: " << spaced.describe() << " on the interface thread; " << spacedRows.describe()
        << " until the rows are final\n";
    out.flush();

    // Back to the filtered list after opening a meeting.
    type(QStringLiteral("ramela"), false);
    Times back;
    const std::vector<QUuid> listed = browser.filteredMeetingIDs();
    for (size_t i = 0; i < std::min<size_t>(6, listed.size()) && !back.full(); ++i) {
        model.selectMeeting(listed[i], false);
        drain();
        browser.repaint();
        auto* button = browser.findChild<QToolButton*>(QStringLiteral("DetailBackButton"));
        if (!button || !browser.isShowingDetail())
            break;
        back.ms.push_back(timed([&] {
            button->click();
            drain();
            browser.repaint();
        }));
    }
    out << "Back to the filtered list: " << back.describe() << ", " << listed.size() << " listed\n";

    // The 3-hour meeting.
    filter->clear();
    drain();
    std::optional<QUuid> longest;
    for (const Meeting& m : model.meetings())
        if (m.title.startsWith(QStringLiteral("Reunión 0 ")))
            longest = m.id;
    if (longest) {
        const double ms = timed([&] {
            model.selectMeeting(*longest, false);
            drain();
            browser.repaint();
        });
        out << "Opening the 3-hour meeting: " << QString::number(ms, 'f', 1) << " ms\n";
        if (auto* button = browser.findChild<QToolButton*>(QStringLiteral("DetailBackButton")))
            button->click();
        drain();
    }
    out << "Resident memory after filtering: " << residentMegabytes() << " MB\n";
    return 0;
}
