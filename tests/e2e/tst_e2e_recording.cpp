// A new user's recordings, made through the real program as a person makes them:
// its window on a private X server with a window manager, the test environment's
// sound server with read-aloud speech in the microphone and a different voice on
// the computer's output, Ctrl+Shift+R to start and to stop, and then what the
// library on disk holds once the meeting is "Lista". Several recordings in one
// run, each processed while the meeting's screen, the list or a note being typed
// is in front. With MERIVANE_E2E_PINNED set, the program shares one core with a
// busy loop, as on a loaded machine.
#include "AccessibleTree.h"
#include "AudioFileProbe.h"
#include "KnownSpeech.h"
#include "PulseTestPlayback.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "XvfbTestMain.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sched.h>

#include <memory>

namespace {

bool windowManagerRuns = false;

QString program() { return QStringLiteral(MERIVANE_BINARY_DIR "/src/merivane"); }

// How long each recording lasts: with both voices pausing between their sentences,
// long enough for a dozen segments or more (their packed times pass 256 bytes).
constexpr double recordingSeconds = 24;
// Generous bounds: the program may share one core with a busy loop on a loaded machine.
constexpr int startBoundMs = 120000;
constexpr int processingBoundMs = 900000;
// Quitting only ends in a hang past this: a sanitized program checks its whole heap
// for leaks as it ends, slowly on a loaded machine.
constexpr int quitBoundMs = 900000;
// The silence between the clips each voice reads.
constexpr double gapSeconds = 1.5;
// Each side's first segment starts, and its last ends, this near the ends of its track:
// between two clips there is the gap, and a clip cut by the track's end may be too short
// to be recognised; a third of the recording (8 s) lost is far beyond it.
constexpr double edgeSeconds = 4.5;
// The share of a clip's known words that its segments must hold: the recogniser mishears
// some words of read-aloud speech with the general English model, never most of them.
constexpr double knownWordShare = 0.5;

QByteArray runTool(const QString& tool, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    p.start(tool, args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
    }
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput();
}

QJsonObject readObject(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}

// A time of the meeting's file in seconds, whichever of its two forms it has.
double secondsOf(const QJsonObject& meeting, const QString& key)
{
    const QJsonValue v = meeting.value(key);
    return v.isDouble() ? v.toDouble() : QDateTime::fromString(v.toString(), Qt::ISODateWithMs).toMSecsSinceEpoch() / 1000.0;
}

QString speakerLabel(const QString& speaker) { return speaker == QLatin1String("me") ? QStringLiteral("Yo") : QStringLiteral("Otros"); }

// Words only, lower case: sentences compared whatever their punctuation and capitals.
QString wordsOf(const QString& text) { return KnownSpeech::wordsOf(text).join(QLatin1Char(' ')); }

// Where a sanitizer's report starts in the program's output: an error (AddressSanitizer's,
// a leak, undefined behaviour) or its summary line.
bool sanitizerReported(const QString& output, QString* excerpt)
{
    static const QRegularExpression report(QStringLiteral("ERROR: \\w*Sanitizer|SUMMARY: \\w*Sanitizer|runtime error:"));
    const QRegularExpressionMatch m = report.match(output);
    if (!m.hasMatch())
        return false;
    *excerpt = output.mid(std::max<qsizetype>(0, m.capturedStart() - 200), 6000);
    return true;
}

enum class During { detail, list, notes };

} // namespace

Q_DECLARE_METATYPE(During)

class EndToEndRecordingTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void recordAndProcess_data();
    void recordAndProcess();
    void quitsCleanly();
    void cleanup();
    void cleanupTestCase();

private:
    QString libraryFolder() const { return m_home.filePath(QStringLiteral("data/Merivane")); }
    QString meetingsFolder() const { return libraryFolder() + QStringLiteral("/Meetings"); }
    QString programOutput() const;
    void keyToTheWindow(const QString& keys);
    AccessibleTree::Snapshot screen();
    void click(const AccessibleTree::Node& node);
    std::optional<QString> newMeetingFolder();
    QString status(const QString& folder) const;
    void typeANoteWhileProcessed(const QString& folder, const QString& note);
    void leaveForTheList(const QString& folder);
    void checkTheMeetingScreenShows();
    void checkTheLibraryFiles(const QString& folder, const QString& note);
    void checkTheSpeechWasHeard(const QJsonObject& meeting);
    void lookAtTheMeeting(const QString& folder);

    QTemporaryDir m_home;
    QProcess m_program;
    QProcess m_spinner;
    QString m_window;
    std::optional<AccessibleTree::Ref> m_app;
    QSet<QString> m_knownMeetings;
    KnownSpeech::Voice m_mine;
    KnownSpeech::Voice m_theirs;
};

void EndToEndRecordingTest::initTestCase()
{
    if (!SpeechPlayback::available())
        QSKIP("the read-aloud speech of pocketsphinx-testdata is not installed");
    for (const char* tool : {"xdotool", "ffprobe", "paplay", "sox", "taskset"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
    QVERIFY2(windowManagerRuns, "openbox did not come up");
    QVERIFY(QFileInfo::exists(program()));
    QVERIFY(m_home.isValid());
    // The user reads a book aloud; the other side names cards, then says a few more things.
    m_mine = KnownSpeech::voice(SpeechPlayback::clips(), QStringLiteral("librivox/transcription"), gapSeconds);
    m_theirs = KnownSpeech::voice(SpeechPlayback::otherVoice(), QStringLiteral("cards/cards.transcription"), gapSeconds);
    QVERIFY2(m_mine.complete() && m_theirs.complete(), "a clip of the test data could not be read");

    // A new user who chose English (US) for transcription before the first recording.
    for (const char* sub : {"data/Merivane", "cache", "config"})
        QVERIFY(QDir().mkpath(m_home.filePath(QLatin1String(sub))));
    QFile settings(libraryFolder() + QStringLiteral("/settings.json"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(R"({"transcriptionLanguage": "en-US"})");
    settings.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    // Its widgets on the accessibility bus, where the test finds the controls to use.
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    m_program.setProcessEnvironment(env);
    m_program.setProcessChannelMode(QProcess::MergedChannels);
    m_program.setStandardOutputFile(m_home.filePath(QStringLiteral("program.log")));
    TestSupport::endWithTheTest(m_program);
    TestSupport::endWithTheTest(m_spinner);

    QString command = program();
    QStringList args;
    if (qEnvironmentVariableIsSet("MERIVANE_E2E_PINNED")) {
        // One core of those this test may use, shared with a loop that never rests.
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        QVERIFY(sched_getaffinity(0, sizeof allowed, &allowed) == 0);
        int core = 0;
        while (core < CPU_SETSIZE && !CPU_ISSET(core, &allowed))
            ++core;
        m_spinner.start(QStringLiteral("taskset"), {QStringLiteral("-c"), QString::number(core), QStringLiteral("sh"),
                                                    QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
        QVERIFY(m_spinner.waitForStarted());
        args = {QStringLiteral("-c"), QString::number(core), command};
        command = QStringLiteral("taskset");
    }
    m_program.start(command, args);
    QVERIFY(m_program.waitForStarted());

    // A first launch on a desktop without a tray opens the library window.
    QVERIFY2(QTest::qWaitFor([&] {
        const QList<QByteArray> ids = runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                          QStringLiteral("--name"), QStringLiteral("^Merivane$")})
                                          .split('\n');
        m_window = QString::fromLatin1(ids.constFirst()).trimmed();
        return !m_window.isEmpty() || m_program.state() == QProcess::NotRunning;
    }, startBoundMs) && !m_window.isEmpty(),
             qPrintable(QStringLiteral("no library window; the program said:\n") + programOutput()));
    QVERIFY2(QTest::qWaitFor([&] { return (m_app = AccessibleTree::application(QStringLiteral("Merivane"))).has_value(); },
                             startBoundMs),
             "the program's window never reached the accessibility bus");
    QVERIFY2(QTest::qWaitFor([&] { return AccessibleTree::named(screen(), QStringLiteral("Nueva nota")); }, startBoundMs),
             qPrintable(QStringLiteral("no \"Nueva nota\" in the window: ") + AccessibleTree::describe(screen())));
}

// After its recordings, the program quits as a session's end asks it to (SIGTERM):
// it ends on its own, with status 0 and no sanitizer report (the sanitized build checks
// its heap for leaks and its shutdown for errors only then).
void EndToEndRecordingTest::quitsCleanly()
{
    if (m_program.state() != QProcess::NotRunning) {
        m_program.terminate();
        QVERIFY2(m_program.waitForFinished(quitBoundMs),
                 qPrintable(QStringLiteral("the program did not end after SIGTERM; it said:\n") + programOutput()));
    }
    QFile log(m_home.filePath(QStringLiteral("program.log")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString output = QString::fromUtf8(log.readAll());
    QString report;
    QVERIFY2(!sanitizerReported(output, &report), qPrintable(QStringLiteral("a sanitizer reported:\n") + report));
    QVERIFY2(m_program.exitStatus() == QProcess::NormalExit && m_program.exitCode() == 0,
             qPrintable(QStringLiteral("the program ended with %1 %2; it said:\n")
                            .arg(m_program.exitStatus() == QProcess::NormalExit ? QStringLiteral("status") : QStringLiteral("a crash, signal or status"))
                            .arg(m_program.exitCode())
                        + programOutput()));
}

void EndToEndRecordingTest::cleanupTestCase()
{
    if (m_program.state() != QProcess::NotRunning) {
        m_program.terminate();
        if (!m_program.waitForFinished(60000)) {
            m_program.kill();
            m_program.waitForFinished();
        }
    }
    if (m_spinner.state() != QProcess::NotRunning) {
        m_spinner.kill();
        m_spinner.waitForFinished();
    }
    QDBusConnection::disconnectFromBus(AccessibleTree::connectionName());
}

// A failure keeps what the program left and a picture of the screen as it was.
void EndToEndRecordingTest::cleanup()
{
    if (!QTest::currentTestFailed() && UiTest::pictureFolder().isEmpty())
        return;
    QString dir = UiTest::pictureFolder();
    if (dir.isEmpty())
        dir = QStringLiteral(MERIVANE_BINARY_DIR "/test-output");
    QDir().mkpath(dir);
    const QString name = QStringLiteral("e2e-")
        + QString::fromLatin1(QTest::currentDataTag() ? QTest::currentDataTag() : QTest::currentTestFunction()).replace(QLatin1Char(' '), QLatin1Char('-'))
        + QStringLiteral(".png");
    QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QLatin1Char('/') + name);
    if (QTest::currentTestFailed()) {
        m_home.setAutoRemove(false);
        qWarning().noquote() << "the library is kept in" << libraryFolder() << "and the screen in" << dir + QLatin1Char('/') + name;
    }
}

QString EndToEndRecordingTest::programOutput() const
{
    QFile log(m_home.filePath(QStringLiteral("program.log")));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll().right(4000)) : QString();
}

// The keys as typed on the keyboard while the library window has the focus.
void EndToEndRecordingTest::keyToTheWindow(const QString& keys)
{
    int code = 0;
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), m_window}, &code);
    QCOMPARE(code, 0);
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys}, &code);
    QCOMPARE(code, 0);
}

AccessibleTree::Snapshot EndToEndRecordingTest::screen() { return m_app ? AccessibleTree::read(*m_app) : AccessibleTree::Snapshot(); }

void EndToEndRecordingTest::click(const AccessibleTree::Node& node)
{
    const QPoint at = node.centre();
    int code = 0;
    runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                                        QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")},
            &code);
    QCOMPARE(code, 0);
}

// The folder of the meeting that appeared since the last one, once its file says so.
std::optional<QString> EndToEndRecordingTest::newMeetingFolder()
{
    for (const QString& name : QDir(meetingsFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (m_knownMeetings.contains(name))
            continue;
        if (QFileInfo::exists(meetingsFolder() + QLatin1Char('/') + name + QStringLiteral("/meeting.json")))
            return meetingsFolder() + QLatin1Char('/') + name;
    }
    return std::nullopt;
}

QString EndToEndRecordingTest::status(const QString& folder) const
{
    return readObject(folder + QStringLiteral("/meeting.json")).value(QStringLiteral("status")).toString();
}

// The meeting's screen is in front: its tab bar shows.
void EndToEndRecordingTest::checkTheMeetingScreenShows()
{
    AccessibleTree::Snapshot shown;
    QVERIFY2(QTest::qWaitFor([&] {
        shown = screen();
        return AccessibleTree::named(shown, QStringLiteral("Transcripción"))
            && AccessibleTree::named(shown, QStringLiteral("Resumen"));
    }, startBoundMs),
             qPrintable(QStringLiteral("the meeting's screen is not shown: ") + AccessibleTree::describe(shown)));
}

// Back to the list with the meeting's own back button, while the meeting is processed.
void EndToEndRecordingTest::leaveForTheList(const QString& folder)
{
    checkTheMeetingScreenShows();
    if (QTest::currentTestFailed())
        return;
    const AccessibleTree::Snapshot shown = screen();
    // The back button is the topmost "Mis notas" of the screen (the notes tab's is below it).
    const AccessibleTree::Node* back = nullptr;
    for (const AccessibleTree::Node& n : shown)
        if (n.name == QLatin1String("Mis notas") && n.role == AccessibleTree::pushButton && (!back || n.extents.y() < back->extents.y()))
            back = &n;
    QVERIFY2(back, qPrintable(AccessibleTree::describe(shown)));
    const QString before = status(folder);
    click(*back);
    AccessibleTree::Snapshot after;
    QVERIFY2(QTest::qWaitFor([&] {
        after = screen();
        return !AccessibleTree::named(after, QStringLiteral("Transcripción"));
    }, startBoundMs),
             qPrintable(QStringLiteral("the meeting's screen stayed: ") + AccessibleTree::describe(after)));
    QVERIFY2(before != QLatin1String("ready"), "the meeting was processed before the list was shown");
}

// Opens the notes tab, types into it with the keyboard and saves, while the meeting is processed.
void EndToEndRecordingTest::typeANoteWhileProcessed(const QString& folder, const QString& note)
{
    checkTheMeetingScreenShows();
    if (QTest::currentTestFailed())
        return;
    AccessibleTree::Snapshot shown = screen();
    const AccessibleTree::Node* tab = nullptr;
    for (const AccessibleTree::Node& n : shown)
        if (n.name == QLatin1String("Mis notas") && (!tab || n.extents.y() > tab->extents.y())
            && n.role != AccessibleTree::label /* the open notes tab's own title */)
            tab = &n;
    QVERIFY2(tab, qPrintable(AccessibleTree::describe(shown)));
    click(*tab);
    if (QTest::currentTestFailed())
        return;
    // The notes' editor is the text field under their "Guardar" (the title above is one too).
    const AccessibleTree::Node* editor = nullptr;
    QVERIFY2(QTest::qWaitFor([&] {
        shown = screen();
        const AccessibleTree::Node* save = AccessibleTree::named(shown, QStringLiteral("Guardar"));
        editor = save ? AccessibleTree::find(shown, [&](const AccessibleTree::Node& n) {
            return n.role == AccessibleTree::text && n.has(AccessibleTree::editable) && n.extents.top() > save->extents.bottom();
        }) : nullptr;
        return editor != nullptr;
    }, startBoundMs),
             qPrintable(QStringLiteral("no notes editor: ") + AccessibleTree::describe(shown)));
    const QString whenTyped = status(folder);
    QVERIFY2(whenTyped != QLatin1String("ready"), "the meeting was processed before the note was typed");
    click(*editor);
    if (QTest::currentTestFailed())
        return;
    int code = 0;
    runTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), note}, &code);
    QCOMPARE(code, 0);
    shown = screen();
    const AccessibleTree::Node* save = AccessibleTree::named(shown, QStringLiteral("Guardar"));
    QVERIFY(save);
    click(*save);
    QVERIFY2(QTest::qWaitFor([&] {
        return readObject(folder + QStringLiteral("/meeting.json")).value(QStringLiteral("notes")).toString().contains(note);
    }, startBoundMs),
             "the note typed was not saved");
}

void EndToEndRecordingTest::recordAndProcess_data()
{
    QTest::addColumn<During>("during");
    QTest::newRow("the meeting's screen in front") << During::detail;
    QTest::newRow("the list in front") << During::list;
    QTest::newRow("a note typed while processed") << During::notes;
    QTest::newRow("the meeting's screen again") << During::detail;
    QTest::newRow("the list again") << During::list;
}

void EndToEndRecordingTest::recordAndProcess()
{
    QFETCH(During, during);
    QVERIFY2(m_program.state() == QProcess::Running, qPrintable(programOutput()));
    for (const QString& name : QDir(meetingsFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        m_knownMeetings.insert(name);

    // Two people talking: the user's read-aloud voice in the microphone, another on the output.
    SpeechPlayback mine(microphoneFeedName(), m_mine.files(), recordingSeconds + 120, gapSeconds);
    SpeechPlayback theirs(systemSinkName(), m_theirs.files(), recordingSeconds + 120, gapSeconds);
    QVERIFY(mine.running() && theirs.running());

    keyToTheWindow(QStringLiteral("ctrl+shift+r"));
    if (QTest::currentTestFailed())
        return;
    std::optional<QString> folder;
    QVERIFY2(QTest::qWaitFor([&] { return (folder = newMeetingFolder()).has_value(); }, startBoundMs),
             qPrintable(QStringLiteral("Ctrl+Shift+R made no meeting; the program said:\n") + programOutput()));
    const QString microphoneStream = *folder + QStringLiteral("/microphone.caf.partial.aac");
    double recorded = 0;
    QVERIFY2(QTest::qWaitFor([&] { return (recorded = streamedSeconds(microphoneStream)) >= recordingSeconds; },
                             int(recordingSeconds * 1000) + startBoundMs),
             qPrintable(QStringLiteral("the microphone recorded %1 s; meeting status %2").arg(recorded).arg(status(*folder))));
    QVERIFY(mine.running() && theirs.running());

    keyToTheWindow(QStringLiteral("ctrl+shift+r"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(QTest::qWaitFor([&] {
        const QString s = status(*folder);
        return !s.isEmpty() && s != QLatin1String("recording");
    }, startBoundMs),
             qPrintable(QStringLiteral("the second Ctrl+Shift+R did not stop the recording: ") + status(*folder)));

    const QString note = QStringLiteral("Follow up with the buyer on Friday %1").arg(QFileInfo(*folder).fileName().left(8));
    switch (during) {
    case During::detail: {
        checkTheMeetingScreenShows();
        QVERIFY2(status(*folder) != QLatin1String("ready"), "the meeting was processed before its screen was looked at");
        break;
    }
    case During::list:
        leaveForTheList(*folder);
        break;
    case During::notes:
        typeANoteWhileProcessed(*folder, note);
        break;
    }
    if (QTest::currentTestFailed())
        return;

    QString last;
    QVERIFY2(QTest::qWaitFor([&] {
        last = status(*folder);
        return last == QLatin1String("ready") || last == QLatin1String("failed");
    }, processingBoundMs),
             qPrintable(QStringLiteral("not processed; status %1").arg(last)));
    QVERIFY2(last == QLatin1String("ready"),
             qPrintable(readObject(*folder + QStringLiteral("/meeting.json")).value(QStringLiteral("errorMessage")).toString()));
    // The meeting's files are written one after another, "meeting.json" first: the
    // notes file, the last, carries the notes once they all are.
    const auto summary = [&] {
        return readObject(*folder + QStringLiteral("/meeting.json")).value(QStringLiteral("summary")).toObject().value(QStringLiteral("markdown")).toString();
    };
    QVERIFY2(QTest::qWaitFor([&] {
        QFile notes(*folder + QStringLiteral("/notes.md"));
        return !summary().isEmpty() && notes.open(QIODevice::ReadOnly) && QString::fromUtf8(notes.readAll()).contains(summary());
    }, startBoundMs),
             qPrintable(QStringLiteral("the notes file never held the meeting's notes:\n") + summary()));
    if (during == During::detail) {
        checkTheMeetingScreenShows();
        if (QTest::currentTestFailed())
            return;
        AccessibleTree::Snapshot shown;
        QVERIFY2(QTest::qWaitFor([&] { return AccessibleTree::named(shown = screen(), QStringLiteral("Lista")); }, startBoundMs),
                 qPrintable(QStringLiteral("the meeting's screen does not say \"Lista\": ") + AccessibleTree::describe(shown)));
    }
    checkTheLibraryFiles(*folder, during == During::notes ? note : QString());
    if (QTest::currentTestFailed())
        return;
    lookAtTheMeeting(*folder);
}

// What the user sees of the processed meeting: its transcript under "Transcripción" and
// notes made from it under "Resumen" (pictures of both with MERIVANE_SCREENSHOT_DIR).
void EndToEndRecordingTest::lookAtTheMeeting(const QString& folder)
{
    const QJsonObject meeting = readObject(folder + QStringLiteral("/meeting.json"));
    AccessibleTree::Snapshot shown = screen();
    if (!AccessibleTree::named(shown, QStringLiteral("Transcripción"))) {
        // From the list: the meeting's row carries its title.
        const QString title = meeting.value(QStringLiteral("title")).toString();
        const AccessibleTree::Node* row = nullptr;
        QVERIFY2(QTest::qWaitFor([&] {
            shown = screen();
            row = AccessibleTree::find(shown, [&](const AccessibleTree::Node& n) { return n.name.contains(title); });
            return row != nullptr;
        }, startBoundMs),
                 qPrintable(QStringLiteral("no row for \"%1\" in the list: ").arg(title) + AccessibleTree::describe(shown)));
        click(*row);
        checkTheMeetingScreenShows();
        if (QTest::currentTestFailed())
            return;
    }
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    const auto showsTab = [&](const QString& tab, const QString& text, const QString& picture) {
        shown = screen();
        const AccessibleTree::Node* button = AccessibleTree::named(shown, tab);
        QVERIFY2(button, qPrintable(tab + QStringLiteral(": ") + AccessibleTree::describe(shown)));
        click(*button);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(QTest::qWaitFor([&] {
            shown = screen();
            return AccessibleTree::find(shown, [&](const AccessibleTree::Node& n) {
                       return n.name.contains(text) || n.text.contains(text);
                   }) != nullptr;
        }, startBoundMs),
                 qPrintable(QStringLiteral("\"%1\" does not show \"%2\": ").arg(tab, text) + AccessibleTree::describe(shown)));
        if (!UiTest::pictureFolder().isEmpty())
            QGuiApplication::primaryScreen()->grabWindow(0).save(UiTest::pictureFolder() + QStringLiteral("/e2e-") + tag
                                                                + QLatin1Char('-') + picture + QStringLiteral(".png"));
    };
    const QJsonArray segments = meeting.value(QStringLiteral("transcriptSegments")).toArray();
    const QString firstSaid = segments.first().toObject().value(QStringLiteral("text")).toString().trimmed();
    QVERIFY2(!firstSaid.isEmpty(), "the first segment is empty");
    showsTab(QStringLiteral("Transcripción"), firstSaid, QStringLiteral("transcripcion"));
    if (QTest::currentTestFailed())
        return;
    // A sentence of the notes that was said in the meeting.
    const QString summary = meeting.value(QStringLiteral("summary")).toObject().value(QStringLiteral("markdown")).toString();
    QString said;
    for (const QString& line : summary.split(QLatin1Char('\n')))
        if (!line.trimmed().startsWith(QLatin1Char('#')) && line.trimmed().size() > 12) {
            said = line.trimmed();
            break;
        }
    QVERIFY2(!said.isEmpty(), qPrintable(summary));
    said.remove(QRegularExpression(QStringLiteral("^[-*] +")));
    showsTab(QStringLiteral("Resumen"), said.left(24), QStringLiteral("resumen"));
}

// Each side's segments hold what was said on that side, from the start of its track to
// its end: most of the known words of every clip heard whole, where it was heard.
void EndToEndRecordingTest::checkTheSpeechWasHeard(const QJsonObject& meeting)
{
    const double length = secondsOf(meeting, QStringLiteral("endedAt")) - secondsOf(meeting, QStringLiteral("startedAt"));
    const struct {
        const char* speaker;
        const char* offset;
        const KnownSpeech::Voice* voice;
    } sides[] = {{"me", "microphoneStartOffset", &m_mine}, {"others", "systemAudioStartOffset", &m_theirs}};
    for (const auto& side : sides) {
        const QString label = speakerLabel(QLatin1String(side.speaker));
        QList<KnownSpeech::Segment> own;
        QStringList said;
        for (const QJsonValue& v : meeting.value(QStringLiteral("transcriptSegments")).toArray()) {
            const QJsonObject s = v.toObject();
            if (s.value(QStringLiteral("speaker")).toString() != QLatin1String(side.speaker))
                continue;
            const double start = s.value(QStringLiteral("startTime")).toDouble();
            own << KnownSpeech::Segment{start, start + s.value(QStringLiteral("duration")).toDouble(),
                                        s.value(QStringLiteral("text")).toString()};
            said << QStringLiteral("  %1-%2 s: %3").arg(start, 0, 'f', 1).arg(own.constLast().end, 0, 'f', 1).arg(own.constLast().text);
        }
        QVERIFY2(!own.isEmpty(), qPrintable(label + QStringLiteral(": no segment")));
        const double trackStart = meeting.value(QLatin1String(side.offset)).toDouble();
        double first = own.constFirst().start, last = own.constFirst().end;
        for (const KnownSpeech::Segment& s : own) {
            first = std::min(first, s.start);
            last = std::max(last, s.end);
        }
        const KnownSpeech::Hearing heard = KnownSpeech::bestHearing(*side.voice, own, trackStart, length);
        const QString report = QStringLiteral("%1, track %2-%3 s; %4\nits segments:\n%5")
                                   .arg(label)
                                   .arg(trackStart, 0, 'f', 1)
                                   .arg(length, 0, 'f', 1)
                                   .arg(KnownSpeech::describe(heard), said.join(QLatin1Char('\n')));
        qInfo().noquote() << report;
        QVERIFY2(first - trackStart <= edgeSeconds,
                 qPrintable(QStringLiteral("the first segment starts %1 s into the track: ").arg(first - trackStart) + report));
        QVERIFY2(length - last <= edgeSeconds,
                 qPrintable(QStringLiteral("the last segment ends %1 s before the track: ").arg(length - last) + report));
        // A recording of 24 s holds several whole clips of each voice (a pass lasts about 30 s).
        QVERIFY2(heard.clips.size() >= 2, qPrintable(QStringLiteral("fewer than two clips heard whole: ") + report));
        for (const KnownSpeech::HeardClip& clip : heard.clips)
            QVERIFY2(clip.share() >= knownWordShare,
                     qPrintable(QStringLiteral("%1 of %2 known words of %3 heard: ").arg(clip.found.size()).arg(clip.known.size()).arg(clip.name)
                                + report));
    }
}

void EndToEndRecordingTest::checkTheLibraryFiles(const QString& folder, const QString& note)
{
    const QJsonObject meeting = readObject(folder + QStringLiteral("/meeting.json"));
    const QJsonArray segments = meeting.value(QStringLiteral("transcriptSegments")).toArray();
    const QString transcript = meeting.value(QStringLiteral("transcript")).toString();

    // The segments are there, from both voices, and the transcript's lines are theirs.
    QVERIFY2(segments.size() >= 8, qPrintable(QStringLiteral("%1 segments; transcript:\n%2").arg(segments.size()).arg(transcript)));
    QStringList lines;
    QSet<QString> speakers;
    for (const QJsonValue& v : segments) {
        const QJsonObject s = v.toObject();
        speakers.insert(s.value(QStringLiteral("speaker")).toString());
        lines << QLatin1Char('[') + speakerLabel(s.value(QStringLiteral("speaker")).toString()) + QStringLiteral("] ")
                + s.value(QStringLiteral("text")).toString();
    }
    QCOMPARE(transcript, lines.join(QLatin1Char('\n')));
    QCOMPARE(speakers, (QSet<QString>{QStringLiteral("me"), QStringLiteral("others")}));
    // Each says something: an empty segment is a loss shown as a line.
    for (const QJsonValue& v : segments)
        QVERIFY2(!wordsOf(v.toObject().value(QStringLiteral("text")).toString()).isEmpty(),
                 qPrintable(QStringLiteral("an empty segment; transcript:\n") + transcript));
    checkTheSpeechWasHeard(meeting);
    if (QTest::currentTestFailed())
        return;

    // The transcript's files agree with the meeting.
    QFile json(folder + QStringLiteral("/transcript.json"));
    QVERIFY(json.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(json.readAll()).array(), segments);
    QFile markdown(folder + QStringLiteral("/transcript.md"));
    QVERIFY(markdown.open(QIODevice::ReadOnly));
    const QStringList paragraphs = QString::fromUtf8(markdown.readAll()).split(QStringLiteral("\n\n"));
    QCOMPARE(paragraphs.size(), segments.size());
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        const QJsonObject s = segments.at(i).toObject();
        QVERIFY2(paragraphs[i].endsWith(speakerLabel(s.value(QStringLiteral("speaker")).toString()) + QStringLiteral(":** ")
                                        + s.value(QStringLiteral("text")).toString()),
                 qPrintable(paragraphs[i]));
    }

    // The notes are made of what was said, not only the template's headings.
    const QString summary = meeting.value(QStringLiteral("summary")).toObject().value(QStringLiteral("markdown")).toString();
    const QString said = wordsOf(transcript);
    QStringList quoted;
    for (const QString& line : summary.split(QLatin1Char('\n'))) {
        const QString words = wordsOf(line);
        if (!line.trimmed().startsWith(QLatin1Char('#')) && words.count(QLatin1Char(' ')) >= 2 && said.contains(words))
            quoted << line;
    }
    QVERIFY2(!quoted.isEmpty(), qPrintable(QStringLiteral("notes:\n%1\ntranscript:\n%2").arg(summary, transcript)));
    QFile notes(folder + QStringLiteral("/notes.md"));
    QVERIFY(notes.open(QIODevice::ReadOnly));
    const QString notesText = QString::fromUtf8(notes.readAll());
    QVERIFY2(notesText.contains(summary) && notesText.contains(quoted.constFirst()), qPrintable(notesText));

    // A note the user typed while it was processed is still there, on disk and in the notes file.
    if (!note.isEmpty()) {
        QVERIFY2(meeting.value(QStringLiteral("notes")).toString().contains(note), qPrintable(meeting.value(QStringLiteral("notes")).toString()));
        QVERIFY2(notesText.contains(QStringLiteral("## Mis notas")) && notesText.contains(note), qPrintable(notesText));
    }

    // Both tracks last the time recorded, from where each began.
    const double length = secondsOf(meeting, QStringLiteral("endedAt")) - secondsOf(meeting, QStringLiteral("startedAt"));
    QVERIFY2(length >= recordingSeconds, qPrintable(QString::number(length)));
    const struct {
        const char* file;
        const char* offset;
    } tracks[] = {{"microphone.caf", "microphoneStartOffset"}, {"system-audio.caf", "systemAudioStartOffset"}};
    for (const auto& track : tracks) {
        QCOMPARE(meeting.value(QLatin1String(track.file) == QLatin1String("microphone.caf") ? QStringLiteral("microphoneFileName")
                                                                                            : QStringLiteral("systemAudioFileName"))
                     .toString(),
                 QLatin1String(track.file));
        const ProbedAudio probed = probeAudio(folder + QLatin1Char('/') + QLatin1String(track.file));
        QVERIFY2(probed.ok, track.file);
        const double expected = length - meeting.value(QLatin1String(track.offset)).toDouble();
        QVERIFY2(std::abs(probed.duration - expected) <= 0.3,
                 qPrintable(QStringLiteral("%1 lasts %2 s, the recording %3 s").arg(QLatin1String(track.file)).arg(probed.duration).arg(expected)));
    }
}

int main(int argc, char** argv)
{
    return XvfbTest::runUnderWindowManager<EndToEndRecordingTest>(argc, argv, windowManagerRuns, QStringLiteral("1440x900x24"));
}

#include "tst_e2e_recording.moc"
