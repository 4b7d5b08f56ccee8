// Showing long enhanced notes: the time from handing the summary tab a meeting
// whose notes have 2,000 lines (headings, bullets, paragraphs with inline
// styles and links) until the notes are laid out and painted; and the Markdown
// block alone at the tab's width. Both sit in a scrolling column, as on screen.
//   QT_QPA_PLATFORM=offscreen scripts/test-env build/bench/bench_summary_view
#include "AppTestSupport.h"
#include "MarkdownBlock.h"
#include "MeetingSummaryView.h"
#include "Style.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QTemporaryDir>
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
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Style::apply(app, false);
    QTextStream out(stdout);
    constexpr int lineCount = 2000;
    constexpr int runs = 9;

    // The block alone, already shown at the tab's width: new text until laid out and painted.
    std::vector<double> block;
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
        for (int run = 0; run < runs; ++run) {
            const QString notes = longNotes(lineCount, run);
            QElapsedTimer t;
            t.start();
            view.setMarkdownText(notes);
            view.document()->size(); // the whole document laid out
            QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            area.repaint();
            block.push_back(t.nsecsElapsed() / 1e6);
        }
        out << "rows shown: " << view.rowCount() << "\n";
    }

    // The summary tab: a new meeting value with regenerated notes, as the screen hands it.
    std::vector<double> tab;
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
        for (int run = 0; run < runs; ++run) {
            Meeting next = m;
            next.summary->markdown = longNotes(lineCount, 100 + run);
            QElapsedTimer t;
            t.start();
            view.setMeeting(next);
            view.findChild<MarkdownBlock*>()->document()->size();
            QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            area.repaint();
            tab.push_back(t.nsecsElapsed() / 1e6);
        }
    }

    out << "2000-line notes, Markdown block, set + layout + paint: median " << median(block) << " ms, worst "
        << *std::max_element(block.begin(), block.end()) << " ms\n";
    out << "2000-line notes, summary tab, new meeting value + layout + paint: median " << median(tab)
        << " ms, worst " << *std::max_element(tab.begin(), tab.end()) << " ms\n";
    out << "target: under 50 ms\n";
    return 0;
}
