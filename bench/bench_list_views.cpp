// The list pages on large libraries: the people page filtering 2,000 people
// keystroke by keystroke (filter, relayout and paint of the rows in sight), and
// the task list opening on 5,000 items (built, laid out and painted once).
//   scripts/test-env build/bench/bench_list_views
#include "AppTestSupport.h"
#include "BenchTiming.h"
#include "SyntheticLibrary.h"
#include "directory/PeopleListModel.h"
#include "directory/PeopleView.h"
#include "directory/TasksView.h"
#include "kit/ListPage.h"
#include "kit/Style.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTextStream>
#include <ctime>

namespace {
using BenchTiming::ms;
using BenchTiming::cpuMs;
// Takes the meetings by value so it can sort its own copy and leave the caller's order alone;
// callers that are done with theirs move it in. Both arguments before it are only passed on to the
// services. Each caller declares its handles ahead of the returned model, so the model is
// destroyed first.
std::unique_ptr<AppModel> modelWith(AppTestHandles& handles, const QString& folder, std::vector<Meeting> meetings)
{
    auto model = std::make_unique<AppModel>(makeTestServices(handles, folder), std::nullopt, nullptr,
                                            AppModel::DefaultLibrary::none);
    // Newest first. The stable sort keeps meetings with the same start in the order they came in,
    // so the rows do not depend on how ties fall.
    std::stable_sort(meetings.begin(), meetings.end(),
                     [](const Meeting& a, const Meeting& b) { return a.startedAt > b.startedAt; });
    AppModelTestAccess(*model).setMeetings(meetings);
    return model;
}
} // namespace

// Each block owns its handles, model and views, so one case is torn down before the next is built.
// The generator and the scratch folder are shared by the blocks: an extra draw in an earlier block
// changes the meetings of the later ones.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Style::apply(app, false);
    QTextStream out(stdout);
    QTemporaryDir scratch;
    SyntheticLibrary::Generator gen(20261214);
    {
        // Fonts, style and the first paint are loaded once per process: not part of a page.
        AppTestHandles handles;
        Meeting warm = gen.meeting(1, 50);
        // One action item gives the task page a row to paint, so the warm-up goes through row
        // painting as well as the empty frame.
        warm.summary->actionItems.push_back(ActionItem{QUuid::createUuid(), gen.sentence(), QStringLiteral("Ana"),
                                                       warm.startedAt, false});
        auto model = modelWith(handles, scratch.path(), {warm});
        TasksView tasks(*model, true);
        tasks.show();
        // repaint() paints at once, while show() alone would leave the first paint to the event
        // loop.
        tasks.repaint();
        PeopleView people(*model, QString());
        people.show();
        people.repaint();
        // Runs what the two pages have queued while they still exist, so that it does not land
        // inside the first timing.
        app.processEvents();
    }

    {
        // 2,000 people over 1,000 meetings: each meeting has two of them.
        std::vector<Meeting> meetings;
        static const QStringList first{"Ana", "Beto", "Carla", "Diego", "Elena", "Felipe", "Gloria", "Héctor", "Inés", "José"};
        static const QStringList last{"Muñoz", "Rojas", "Díaz", "Pérez", "Soto", "Contreras", "Silva", "Martínez"};
        for (int i = 0; i < 1000; ++i) {
            Meeting m = gen.meeting(i + 1, 300);
            m.participants.clear();
            for (int k = 0; k < 2; ++k) {
                // Numbers the people 0 to 1999 without a gap or a repeat: meeting 0 has 0 and 1,
                // meeting 999 has 1998 and 1999.
                const int n = i * 2 + k;
                // The first names repeat every 10 people and the pairs of names every 80, so the
                // number at the end is what keeps the names distinct. For n = 1234: first[4] is
                // Elena, last[123 % 8 = 3] is Pérez, and 1234 % 60 gives company 34, so the name
                // is "Elena Pérez 1234".
                m.participants.push_back(Participant{QUuid::createUuid(),
                                                     first[n % 10] + QLatin1Char(' ') + last[(n / 10) % 8] + QLatin1Char(' ') + QString::number(n),
                                                     QStringLiteral("p%1@empresa%2.cl").arg(n).arg(n % 60),
                                                     QStringLiteral("Empresa %1").arg(n % 60)});
            }
            meetings.push_back(std::move(m));
        }
        AppTestHandles handles;
        auto model = modelWith(handles, scratch.path(), std::move(meetings));
        // The count comes from the model and not from the loop above, so people merged or lost on
        // the way would show here. The call also falls before the opening timer starts.
        out << "People: " << model->people().size() << "\n";

        QElapsedTimer open;
        open.start();
        PeopleView view(*model, QString());
        view.resize(900, 800);
        view.show();
        view.repaint();
        out << "People page opened and painted: " << QString::number(ms(open), 'f', 1) << " ms\n";

        // Twelve characters, two of them accented. The first and last name together fit 25 of the
        // generated people: numbers 9, 89, 169 and so on up to 1929.
        const QString typed = QStringLiteral("josé muñoz 1");
        double worst = 0, total = 0, worstCpu = 0, totalCpu = 0;
        QLineEdit* field = view.searchField();
        for (int round = 0; round < 3; ++round) {
            // Clearing the field and draining the events outside the timers keeps work left by the
            // opening, or by the round before, out of the first keystroke.
            field->clear();
            app.processEvents();
            for (const QChar c : typed) {
                // The processor clock is read before the wall timer starts and again after it is
                // read, so its span encloses the wall span by a hair. A processor figure slightly
                // above the wall one is therefore no surprise.
                const double cpu0 = cpuMs();
                QElapsedTimer t;
                t.start();
                // setText() replaces the whole text and emits textChanged but not textEdited, so a
                // filter wired to textEdited would not run here.
                field->setText(field->text() + c); // one keystroke
                app.processEvents(); // layout and the paint it asks for
                const double elapsed = ms(t);
                worst = std::max(worst, elapsed);
                total += elapsed;
                const double cpu = cpuMs() - cpu0;
                worstCpu = std::max(worstCpu, cpu);
                totalCpu += cpu;
            }
            // And back, character by character (what deleting does).
            while (!field->text().isEmpty()) {
                const double cpu0 = cpuMs();
                QElapsedTimer t;
                t.start();
                // The loop condition guarantees a character to chop. It runs twelve times and ends
                // on the empty text, so the last step times the return to the unfiltered list.
                field->setText(field->text().chopped(1));
                app.processEvents();
                const double elapsed = ms(t);
                worst = std::max(worst, elapsed);
                total += elapsed;
                const double cpu = cpuMs() - cpu0;
                worstCpu = std::max(worstCpu, cpu);
                totalCpu += cpu;
            }
        }
        {
            // The filter alone, without layout or paint.
            PeopleListModel rows;
            // The library is set before the timer starts, so the figure holds the setSearch()
            // calls alone. No view is attached to this list.
            rows.setLibrary(model->people(), model->meetings());
            QElapsedTimer t;
            t.start();
            QString text;
            for (const QChar c : typed) {
                text += c;
                rows.setSearch(text);
            }
            out << "  of which the filter alone: " << QString::number(ms(t) / typed.size(), 'f', 2) << " ms per keystroke\n";
        }
        // 3 rounds of 12 characters typed and 12 deleted make 72, the number of samples added to
        // the totals. A change to the rounds or to either loop has to be made here too, or the
        // means come out wrong.
        const int keystrokes = 3 * 2 * int(typed.size());
        out << "Filtering 2,000 people, per keystroke (filter, layout, paint): mean "
            << QString::number(total / keystrokes, 'f', 2) << " ms, worst " << QString::number(worst, 'f', 2)
            << " ms over " << keystrokes << " keystrokes; processor time of this thread: mean "
            << QString::number(totalCpu / keystrokes, 'f', 2) << " ms, worst " << QString::number(worstCpu, 'f', 2)
            << " ms\n";
    }

    {
        // 5,000 action items: 500 meetings of about 2,000 words with ten items each.
        std::vector<Meeting> meetings;
        for (int i = 0; i < 500; ++i) {
            Meeting m = gen.meeting(i + 1, 2000);
            // The remainders mix the rows within each ten: the name is left out for k = 0, 3, 6
            // and 9, the date (three days after the meeting starts) is set for k = 0, 4 and 8, and
            // the last flag is true for k = 0 and 5.
            for (int k = 0; k < 10; ++k)
                m.summary->actionItems.push_back(ActionItem{QUuid::createUuid(), gen.sentence(),
                                                            k % 3 ? std::optional(QStringLiteral("Ana")) : std::nullopt,
                                                            k % 4 ? std::nullopt : std::optional(m.startedAt.addingSeconds(86400 * 3)),
                                                            k % 5 == 0});
            meetings.push_back(std::move(m));
        }
        AppTestHandles handles;
        auto model = modelWith(handles, scratch.path(), std::move(meetings));

        QElapsedTimer derived;
        derived.start();
        // Only the size is kept. The list is asked for once on its own so its cost can be set
        // against the page openings below.
        const size_t count = model->allActionItems().size();
        out << "Items: " << count << "; the model's list of items (a copy of the meeting per item): "
            << QString::number(ms(derived), 'f', 1) << " ms\n";

        for (const bool showCompleted : {false, true}) {
            // The starting values lose to the first run whatever it takes: any real time is below
            // 1e9 and none is below 0.
            double best = 1e9, worst = 0, bestCpu = 1e9, worstCpu = 0;
            for (int run = 0; run < 3; ++run) {
                const double cpu0 = cpuMs();
                QElapsedTimer open;
                open.start();
                // A new view per run, over the same model. It is destroyed at the end of the
                // iteration, after both clocks are read, so tearing it down is not counted.
                TasksView view(*model, showCompleted);
                view.resize(900, 800);
                view.show();
                view.repaint();
                // Inside the timing here, unlike in the opening of the people page, so events
                // queued while opening count towards the task list's figure.
                app.processEvents();
                const double wall = ms(open), cpu = cpuMs() - cpu0;
                best = std::min(best, wall);
                worst = std::max(worst, wall);
                bestCpu = std::min(bestCpu, cpu);
                worstCpu = std::max(worstCpu, cpu);
            }
            out << "Task list opened and painted (" << (showCompleted ? "all 5,000 items" : "the pending items")
                << "), 3 openings: " << QString::number(best, 'f', 1) << " to " << QString::number(worst, 'f', 1)
                << " ms (processor " << QString::number(bestCpu, 'f', 1) << " to " << QString::number(worstCpu, 'f', 1)
                << " ms)\n";
        }
    }
    return 0;
}
