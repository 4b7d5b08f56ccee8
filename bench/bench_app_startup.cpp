// Start-up of the application model on a library of 1,000 meetings: time until
// the lists are published (reading, recovery scan, publication), peak memory,
// and the first search once the background warm-up is done.
//   scripts/test-env build/bench/bench_app_startup [library-folder]
// A folder given is reused (and filled on the first run), so repeated runs
// measure a warm disk cache the way a second launch would.
#include "AppTestSupport.h"
#include "SyntheticLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThreadPool>
#include <sys/resource.h>

namespace {
long peakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir scratch;
    const QString data = argc > 1 ? QString::fromLocal8Bit(argv[1]) : scratch.path();
    const QString meetingsDir = data + QStringLiteral("/Merivane/Meetings");

    if (QDir(meetingsDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() < 1000) {
        SyntheticLibrary::Generator gen(20261214);
        const auto library = LocalLibraryStore::open(data);
        for (int i = 0; i < 1000; ++i) {
            Meeting m = gen.meeting(i + 1, gen.between(1500, 7500));
            if (i % 100 == 7)
                m.status = Meeting::Status::transcribing; // some left half-done
            if (!library.store.meetings().save(m)) {
                out << "could not write the library\n";
                return 1;
            }
        }
    }
    const long baseline = peakResidentMegabytes();
    {
        QElapsedTimer t;
        t.start();
        const auto loaded = LocalLibraryStore::open(data).store.meetings().loadAll();
        out << "Reading the meetings alone: " << QString::number(t.nsecsElapsed() / 1e6, 'f', 1) << " ms\n";
    }

    AppTestHandles handles;
    AppServices services = makeTestServices(handles, data + QStringLiteral("/Merivane"));
    QElapsedTimer timer;
    timer.start();
    AppModel model(std::move(services), LocalLibraryStore::open(data));
    const double startupMs = timer.nsecsElapsed() / 1e6;
    out << "Library: " << model.meetings().size() << " meetings\n";
    out << "Model start-up until the lists are published: " << QString::number(startupMs, 'f', 1) << " ms (goal < 500)\n";

    timer.restart();
    QThreadPool::globalInstance()->waitForDone();
    out << "Background warm-up of the search indexes: " << QString::number(timer.nsecsElapsed() / 1e6, 'f', 1)
        << " ms after start-up\n";

    timer.restart();
    model.setSearchQuery(QStringLiteral("facturacion"));
    const auto hits = model.searchResults();
    out << "First search after the warm-up: " << QString::number(timer.nsecsElapsed() / 1e6, 'f', 1) << " ms, "
        << hits.size() << " hits (goal < 50)\n";
    out << "Peak resident memory: " << peakResidentMegabytes() << " MB (" << baseline
        << " MB before the model, the generated library included)\n";
    return 0;
}
