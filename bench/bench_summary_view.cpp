// Showing long enhanced notes: the time from handing the summary tab a meeting
// whose notes have 2,000 lines (headings, bullets, paragraphs with inline
// styles and links) until the notes show, painted; and the Markdown block alone
// at the tab's width. Both sit in a scrolling column, as on screen.
// The block lays out what shows at once and the rest from the event loop, so
// three figures per case: until painted; until laid out to the end with the
// event loop running, with the longest time the loop was held; and, for
// comparison, set + the whole layout forced at once + paint.
//   QT_QPA_PLATFORM=offscreen scripts/test-env build/bench/bench_summary_view
#include "AppTestSupport.h"
#include "kit/MarkdownBlock.h"
#include "kit/Style.h"
#include "meeting/MeetingSummaryView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextStream>
#include <algorithm>

namespace {
QString longNotes(int lines, int salt)
{
    QStringList out;
    for (int i = 0; i < lines; ++i) {
        switch (i % 8) {
        case 0: out << QStringLiteral("## Tema %1 (%2)").arg(i).arg(salt); break;
        case 1: out << QStringLiteral("- Acordamos **revisar** el punto %1 con `finanzas`").arg(i); break;
        case 2: out << QStringLiteral("  - Detalle *menor* %1, ver [la propuesta](https://example.com/p/%1)").arg(i); break;
        case 3:
            out << QStringLiteral("Un párrafo más largo sobre el punto %1 que ocupa varias líneas en la columna de "
                                  "notas, con ~~tachado~~ y texto normal para medir el ajuste de líneas.")
                       .arg(i);
            break;
        case 4: out << QStringLiteral("### Próximos pasos %1").arg(i); break;
        case 5: out << QStringLiteral("- [ ] Enviar el contrato %1").arg(i); break;
        case 6: out << QStringLiteral("1. Literal %1").arg(i); break;
        default: out << QString(); break;
        }
    }
    return out.join(QLatin1Char('\n'));
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void settle(QWidget& w)
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    w.grab(); // a full paint
}

bool laidOutToEnd(const QTextDocument* doc)
{
    const QTextBlock last = doc->lastBlock();
    return last.layout() && last.layout()->lineCount() > 0;
}

struct Figures {
    std::vector<double> shown, complete, held, eager;
};

// One run: `set` hands the new notes over; `paint` paints the screen.
template <typename Set>
void measure(Figures& f, bool eager, QWidget& screen, Set set)
{
    QElapsedTimer t;
    t.start();
    QTextDocument* doc = set();
    if (eager)
        doc->size(); // the whole document laid out at once
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    screen.repaint();
    const double shown = t.nsecsElapsed() / 1e6;
    if (eager) {
        f.eager.push_back(shown);
        return;
    }
    f.shown.push_back(shown);
    double held = 0;
    while (!laidOutToEnd(doc)) {
        QElapsedTimer step;
        step.start();
        QApplication::processEvents(); // never waits: only the time spent on events counts
        held = std::max(held, step.nsecsElapsed() / 1e6);
    }
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    f.complete.push_back(t.nsecsElapsed() / 1e6);
    f.held.push_back(held);
    settle(screen);
}

void report(QTextStream& out, const char* what, const Figures& f)
{
    out << "2000-line notes, " << what << ":\n"
        << "  set + paint of what shows: median " << median(f.shown) << " ms, worst "
        << *std::max_element(f.shown.begin(), f.shown.end()) << " ms\n"
        << "  laid out to the end, event loop running: median " << median(f.complete)
        << " ms; longest hold of the loop: median "
        << median(f.held) << " ms, worst " << *std::max_element(f.held.begin(), f.held.end()) << " ms\n"
        << "  set + whole layout at once + paint: median " << median(f.eager) << " ms, worst "
        << *std::max_element(f.eager.begin(), f.eager.end()) << " ms\n";
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Style::apply(app, false);
    QTextStream out(stdout);
    constexpr int lineCount = 2000;
    constexpr int runs = 9;

    // The block alone, already shown at the tab's width: new text until painted.
    Figures block;
    {
        // In a scrolling column, as the detail screen shows it.
        QScrollArea area;
        area.setWidgetResizable(true);
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        auto* viewPtr = new MarkdownBlock(column);
        MarkdownBlock& view = *viewPtr;
        layout->addWidget(viewPtr);
        layout->addStretch(1);
        area.setWidget(column);
        area.resize(690, 700);
        area.show();
        settle(area);
        for (int run = 0; run < 2 * runs; ++run) {
            const QString notes = longNotes(lineCount, run);
            measure(block, run % 2 == 1, area, [&] {
                view.setMarkdownText(notes);
                return view.document();
            });
            settle(area);
        }
        out << "rows shown: " << view.rowCount() << "\n";
    }

    // The summary tab: a new meeting value with regenerated notes, as the screen hands it.
    Figures tab;
    {
        QTemporaryDir data;
        AppTestHandles handles;
        Meeting m = testMeeting(QStringLiteral("Larga"), Timestamp::fromReferenceSeconds(800000000));
        m.transcript = QStringLiteral("[Yo] hola");
        m.summary = MeetingSummary{};
        m.summary->markdown = QStringLiteral("# Corta");
        m.summary->generator = QStringLiteral("extractivo-local");
        writeTestMeeting(data.path(), m);
        AppModel model(makeTestServices(handles, data.path()), openTestLibrary(data.path()));
        QScrollArea area;
        area.setWidgetResizable(true);
        auto* viewPtr = new MeetingSummaryView(model, m);
        MeetingSummaryView& view = *viewPtr;
        area.setWidget(viewPtr);
        area.resize(690, 700);
        area.show();
        settle(area);
        for (int run = 0; run < 2 * runs; ++run) {
            Meeting next = m;
            next.summary->markdown = longNotes(lineCount, 100 + run);
            measure(tab, run % 2 == 1, area, [&] {
                view.setMeeting(next);
                return view.findChild<MarkdownBlock*>()->document();
            });
            settle(area);
        }
    }

    report(out, "Markdown block", block);
    report(out, "summary tab, new meeting value", tab);
    out << "target: under 50 ms\n";
    return 0;
}
