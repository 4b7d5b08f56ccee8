// The search palette answering keystrokes over the engines bench's library
// (1,000 meetings of 1,500 to 7,500 words, same seed). One keystroke is the key
// event in the field, the model's query, the search, the new hit rows, layout
// and paint.
//   scripts/test-env build/bench/bench_global_search
#include "AppTestSupport.h"
#include "BenchTiming.h"
#include "SyntheticLibrary.h"
#include "kit/Style.h"
#include "search/GlobalSearchView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTextStream>
#include <algorithm>
#include <ctime>

namespace {
using BenchTiming::PaintCounter;
using BenchTiming::ms;
using BenchTiming::cpuMs;
// Both events go through sendEvent, which returns only after the field has handled them, so the
// query change and whatever it triggers directly fall inside the caller's timing. The text travels
// with the key: a line edit inserts the event's text, which is why a letter can be sent as
// Key_unknown, while Backspace acts through its key code and carries no text.
void press(QWidget* field, Qt::Key key, const QString& text)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(field, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(field, &up);
}

// The two vectors run in parallel, one pair for each keystroke, and add() is what keeps them the
// same length.
struct Figures {
    std::vector<double> wall, cpu;
    void add(double w, double c)
    {
        wall.push_back(w);
        cpu.push_back(c);
    }
    QString text() const
    {
        // Copies are sorted, so the samples stay in typing order and more can be added after a
        // report. At least one sample must exist, since back() and the middle element are read
        // unchecked. The median is the upper middle: the 88 warm keystrokes give element 44 of the
        // sorted list.
        std::vector<double> w = wall, c = cpu;
        std::sort(w.begin(), w.end());
        std::sort(c.begin(), c.end());
        double sum = 0;
        for (double v : w)
            sum += v;
        return QStringLiteral("mean %1 ms, median %2 ms, worst %3 ms; processor median %4 ms, worst %5 ms (%6 keystrokes)")
            .arg(sum / double(w.size()), 0, 'f', 2)
            .arg(w[w.size() / 2], 0, 'f', 2)
            .arg(w.back(), 0, 'f', 2)
            .arg(c[c.size() / 2], 0, 'f', 2)
            .arg(c.back(), 0, 'f', 2)
            .arg(w.size());
    }
};
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Style::apply(app, false);
    QTextStream out(stdout);
    QTemporaryDir scratch;

    // The engines bench's material: its long meeting first, so the library that
    // follows comes out of the generator the same.
    SyntheticLibrary::Generator gen(20261214);
    gen.meeting(0, 30000);
    std::vector<Meeting> meetings;
    for (int i = 0; i < 1000; ++i)
        meetings.push_back(gen.meeting(i + 1, gen.between(1500, 7500)));
    std::stable_sort(meetings.begin(), meetings.end(),
                     [](const Meeting& a, const Meeting& b) { return a.startedAt > b.startedAt; });

    AppTestHandles handles;
    AppModel model(makeTestServices(handles, scratch.path()), std::nullopt, nullptr, AppModel::DefaultLibrary::none);
    AppModelTestAccess(model).setMeetings(meetings);
    AppModelTestAccess(model).setFolders({{QUuid::createUuid(), QStringLiteral("Clientes"), Timestamp{}},
                      {QUuid::createUuid(), QStringLiteral("Equipo interno"), Timestamp{}}});

    GlobalSearchView palette(model);
    palette.show();
    app.processEvents();
    QLineEdit* field = palette.field();

    PaintCounter counter;
    int paints = 0;
    auto keystroke = [&](Qt::Key key, const QString& text, Figures& figures) {
        app.installEventFilter(&counter);
        counter.paints = 0;
        const double cpu0 = cpuMs();
        QElapsedTimer t;
        t.start();
        press(field, key, text);
        app.processEvents(); // layout and paint of the new rows
        figures.add(ms(t), cpuMs() - cpu0);
        app.removeEventFilter(&counter);
        // The sum runs on over the cold and the warm keystrokes alike, so the figure printed at
        // the end must be divided by both counts.
        paints += counter.paints;
    };
    auto typeText = [&](const QString& text, Figures& figures) {
        for (const QChar c : text)
            keystroke(Qt::Key_unknown, QString(c), figures);
    };
    auto erase = [&](int n, Figures& figures) {
        for (int i = 0; i < n; ++i)
            keystroke(Qt::Key_Backspace, QString(), figures);
    };

    Figures cold;
    keystroke(Qt::Key_unknown, QStringLiteral("f"), cold);
    out << "First keystroke (the engine builds what it keeps per meeting): " << cold.text() << "\n";
    // This Backspace is added to the cold figures after their line was printed, so that line
    // covers one keystroke. It empties the field before the warm rounds and makes cold two samples
    // long.
    erase(1, cold);

    Figures warm;
    int rounds = 0;
    for (int round = 0; round < 3; ++round) {
        // Rounds 0 and 2 type 11 letters and round 1 types 22, each erased again: 22 + 44 + 22 =
        // 88 warm keystrokes, half of them Backspaces.
        const QString query = round % 2 ? QStringLiteral("propuesta precio ñuñoa") : QStringLiteral("facturacion");
        typeText(query, warm);
        erase(int(query.size()), warm);
        ++rounds;
    }
    out << "Palette keystroke over 1,000 meetings (key, query, search of 30 hits, rows, layout, paint): " << warm.text()
        << "\n";
    out << "Widgets painted per keystroke: " << QString::number(double(paints) / double(warm.wall.size() + cold.wall.size()), 'f', 1)
        << "; hits listed at \"propuesta precio ñuñoa\": 30 at most\n";
    return 0;
}
