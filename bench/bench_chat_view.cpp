// Opening a chat thread of 500 messages (half of them Markdown answers): the time
// from selecting it until the view has laid out and painted, for a view already
// shown and for a view made with the thread selected; then a scroll to the top.
//   QT_QPA_PLATFORM=offscreen scripts/test-env build/bench/bench_chat_view
#include "AppTestSupport.h"
#include "chat/ChatBubble.h"
#include "chat/ChatView.h"
#include "kit/Style.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextStream>
#include <algorithm>

namespace {
// Fills the model with a long and a one-message thread and times how a ChatView copes with
// selecting, painting and scrolling them. Each run first shows a view on the short thread for a
// baseline, then switches it to the long one and scrolls; that selection stays in the model, and
// the second view, made after the first is gone, opens on it. Apart from the reading taken right
// after selection, the timings end with settle, so they include event handling and a full paint.
ChatThread longThread(int count, int salt)
{
    ChatThread t;
    t.id = QUuid::createUuid();
    t.title = QStringLiteral("Hilo %1").arg(salt);
    const Timestamp start = Timestamp::fromUnixSeconds(1741102200);
    t.createdAt = t.modifiedAt = start;
    for (int i = 0; i < count; ++i) {
        ChatMessage m;
        m.id = QUuid::createUuid();
        m.role = i % 2 ? ChatMessage::Role::assistant : ChatMessage::Role::user;
        m.text = i % 2 ? QStringLiteral("Según la **reunión %1**:\n\n- punto `uno`\n- punto dos con [enlace](https://example.org/%1)\n\n"
                                        "Un párrafo más largo que ocupa varias líneas para medir el ajuste de texto "
                                        "en la columna de mensajes.")
                             .arg(i)
                       : QStringLiteral("¿Qué pasó en la reunión %1?").arg(i);
        m.createdAt = start.addingSeconds(i * 30);
        t.messages.push_back(m);
    }
    return t;
}

// Takes a copy, so the caller's samples keep their order. The input must not be empty; with the 7
// runs here the result is element 3 of the sorted samples.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Handling an event can post further ones, such as layout requests, hence more than one pass. The
// grab renders synchronously, so painting falls inside the caller's timing instead of waiting for
// the platform to ask for it.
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
    CloudModelHarness h;
    h.open();
    AppModel& model = *h.model;

    constexpr int runs = 7;
    std::vector<double> selectMs, selectBuildMs, constructMs, scrollMs, baselineMs;
    for (int r = 0; r < runs; ++r) {
        const ChatThread big = longThread(500, r);
        const ChatThread small = longThread(1, r);
        AppModelTestAccess(model).setChatThreads({big, small});
        // Starting on the short thread makes the later selection a real change and keeps the long
        // thread out of the baseline.
        model.setSelectedChatThreadID(small.id);
        {
            ChatView view(model, QString());
            view.resize(1100, 760);
            view.show();
            settle(view);
            // What laying out and painting the window costs without the long thread.
            QElapsedTimer timer;
            timer.start();
            view.update();
            settle(view);
            baselineMs.push_back(timer.nsecsElapsed() / 1e6);

            timer.restart();
            model.setSelectedChatThreadID(big.id);
            // Read without restarting the timer: this is the work done inside the setter, and the
            // selectMs sample below contains it too.
            selectBuildMs.push_back(timer.nsecsElapsed() / 1e6);
            settle(view);
            selectMs.push_back(timer.nsecsElapsed() / 1e6);

            QScrollBar* bar = view.messageArea()->verticalScrollBar();
            timer.restart();
            bar->setValue(0);
            settle(view);
            scrollMs.push_back(timer.nsecsElapsed() / 1e6);
        }
        QElapsedTimer timer;
        timer.start();
        {
            ChatView view(model, QString());
            view.resize(1100, 760);
            view.show();
            settle(view);
            // Taken inside the block, so the view's destruction is not counted.
            constructMs.push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    out << "chat view, thread of 500 messages, median of " << runs << " runs\n";
    out << "  baseline, painting the shown view with a one-message thread: " << median(baselineMs) << " ms\n";
    out << "  select in a shown view, laid out and painted: " << median(selectMs) << " ms\n";
    out << "    of which the bubbles built on selection: " << median(selectBuildMs) << " ms\n";
    out << "  new view with the thread selected, shown and painted: " << median(constructMs) << " ms\n";
    out << "  scroll to the top (one chunk built): " << median(scrollMs) << " ms\n";
    return 0;
}
