// The meeting browser's filter typed key by key over 1,000 synthetic meetings of
// a few thousand words (the engines benchmark's library): each keystroke filters,
// resets the rows and paints the list in sight. The first keystroke also folds
// every meeting once; the others find the folded texts kept.
//   scripts/test-env build/bench/bench_meeting_browser
#include "AppTestSupport.h"
#include "SyntheticLibrary.h"
#include "kit/Style.h"
#include "meeting/MeetingBrowserView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTextStream>
#include <algorithm>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Style::apply(app, false);
    QTextStream out(stdout);
    QTemporaryDir scratch;
    SyntheticLibrary::Generator gen(20261214);
    std::vector<Meeting> library;
    library.reserve(1000);
    gen.meeting(0, 30000); // the engines benchmark draws its long meeting first
    for (int i = 0; i < 1000; ++i)
        library.push_back(gen.meeting(i + 1, gen.between(1500, 7500)));
    std::stable_sort(library.begin(), library.end(),
                     [](const Meeting& a, const Meeting& b) { return a.startedAt > b.startedAt; });

    AppTestHandles handles;
    AppModel model(makeTestServices(handles, scratch.path()), std::nullopt, nullptr, AppModel::DefaultLibrary::none);
    AppModelTestAccess(model).setMeetings(library);
    model.setSelectedDestination(SidebarDestination::meetings());

    const QString word = QStringLiteral("facturacion");
    for (int round = 0; round < 3; ++round) {
        MeetingBrowserView view(model);
        view.resize(900, 800);
        view.show();
        view.repaint();
        std::vector<double> times;
        QElapsedTimer total;
        total.start();
        for (int i = 1; i <= word.size(); ++i) {
            QElapsedTimer t;
            t.start();
            view.searchField()->setText(word.left(i));
            view.repaint();
            QCoreApplication::processEvents();
            times.push_back(t.nsecsElapsed() / 1e6);
        }
        std::vector<double> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        out << "round " << round + 1 << ": keystrokes (ms)";
        for (double t : times)
            out << ' ' << QString::number(t, 'f', 1);
        out << "\n  median " << QString::number(sorted[sorted.size() / 2], 'f', 2) << " ms, max "
            << QString::number(sorted.back(), 'f', 1) << " ms, rows at the end " << view.listModel()->rowCount()
            << ", whole word " << QString::number(total.nsecsElapsed() / 1e6, 'f', 1) << " ms\n";
        out.flush();
    }
    return 0;
}
