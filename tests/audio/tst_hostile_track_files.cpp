// Track files follow the library's rules whatever was planted at their names: no
// link is followed, a FIFO never makes anything wait, only regular files are read,
// and what the library writes is owner-only.
#include "FakeAudioCapture.h"
#include "audio/AudioFileReader.h"
#include "audio/TrackCaptureSession.h"
#include "audio/TrackRecovery.h"
#include "store/FileIO.h"

#include <QDir>
#include <QScopeGuard>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <future>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What is put at a file name before the library gets to use it. Each value is one thing other than
// a regular file that an open could follow, wait on or fail against.
enum class Plant { linkOutside, danglingLink, fifo, folder };
// Which operation meets the plant, and at which of the two names: the partial stream or the
// finished track.
enum class Stage { recorderPartial, recorderTrack, recoveryPartial, recoveryTrack, processingRead };

// A temporary tree with the library and an outside folder side by side, so that a link leaving the
// library has a real target whose contents can be checked afterwards. The tree goes away with
// root.
struct Scene {
    QTemporaryDir root;
    QString meeting() const { return root.filePath(QStringLiteral("library/meeting")); }
    QString outside() const { return root.filePath(QStringLiteral("outside")); }
    QString victim() const { return outside() + QStringLiteral("/victim"); }
    QString track() const { return meeting() + QStringLiteral("/microphone.caf"); }
    QString partial() const { return TrackRecovery::partialPathFor(track()); }

    // Only the folders and the victim are made, so the track and partial names start out free.
    Scene()
    {
        QDir().mkpath(meeting());
        QDir().mkpath(outside());
        QFile f(victim());
        f.open(QIODevice::WriteOnly);
        f.write("outside");
    }
    void plant(Plant what, const QString& at) const
    {
        const QByteArray path = QFile::encodeName(at);
        // symlink and mkfifo fail if the name is taken, so a file already there is removed first.
        // A name that was free is fine, as the result is ignored.
        QFile::remove(at);
        switch (what) {
        case Plant::linkOutside: QVERIFY(::symlink(QFile::encodeName(victim()).constData(), path.constData()) == 0); break;
        case Plant::danglingLink:
            // The target is never made here. An open that follows the link and creates would leave
            // outside/created, which checkOutside would then list.
            QVERIFY(::symlink(QFile::encodeName(outside() + QStringLiteral("/created")).constData(), path.constData()) == 0);
            break;
        case Plant::fifo: QVERIFY(::mkfifo(path.constData(), 0600) == 0); break;
        case Plant::folder: QVERIFY(QDir().mkpath(at)); break;
        }
    }
    // The outside is as it was: the victim whole, nothing new beside it.
    void checkOutside() const
    {
        QFile f(victim());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("outside"));
        // The System filter makes the listing include FIFOs and broken links too, which a plain
        // listing leaves out.
        QCOMPARE(QDir(outside()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                 QStringList{QStringLiteral("victim")});
    }
    // Frees anything still blocked on a planted FIFO, so a failing row cannot hang the test.
    void releaseFifos() const
    {
        for (const QString& p : {track(), partial()}) {
            struct stat st{};
            if (::lstat(QFile::encodeName(p).constData(), &st) == 0 && S_ISFIFO(st.st_mode)) {
                // Opening for both reading and writing gives a blocked opener the other end it
                // waits for, whichever side it is on, and does not itself wait on Linux.
                const int fd = ::open(QFile::encodeName(p).constData(), O_RDWR | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            }
        }
    }
};

// Uses lstat, so a link left at the path shows as a link and not as its target. A failure gives 0,
// which passes neither the regular file check nor the 0600 one.
mode_t modeOf(const QString& path)
{
    struct stat st{};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode;
}

// A leftover stream as a killed recording leaves it.
void leaveStream(const QString& track)
{
    auto hold = std::make_shared<std::atomic<bool>>(false);
    FakeCaptureBackend backend(FakeCaptureBehaviour{false, -1, hold});
    // The session is left to go out of scope without finish(), so the partial stays for a later
    // recovery.
    TrackCaptureSession session(backend, AudioCaptureDevice::microphone, track, TrackFileKind::microphone);
    QVERIFY(session.start());
    // Captured time alone doesn't show that bytes have reached the disk, so the file's size is
    // awaited as well.
    QTRY_VERIFY_WITH_TIMEOUT(session.capturedUntil() > 0 && QFileInfo(TrackRecovery::partialPathFor(track)).size() > 2000, 10000);
}

} // namespace

class HostileTrackFilesTest : public QObject {
    Q_OBJECT
private slots:
    void plantedAtTrackPaths_data();
    void plantedAtTrackPaths();
    void ownerOnlyFiles();
    void tinyRateWavInBoundedMemory();
};

void HostileTrackFilesTest::plantedAtTrackPaths_data()
{
    QTest::addColumn<Stage>("stage");
    QTest::addColumn<Plant>("plant");
    const std::pair<const char*, Stage> stages[] = {{"recorder partial", Stage::recorderPartial},
                                                    {"recorder track", Stage::recorderTrack},
                                                    {"recovery partial", Stage::recoveryPartial},
                                                    {"recovery track", Stage::recoveryTrack},
                                                    {"processing read", Stage::processingRead}};
    const std::pair<const char*, Plant> plants[] = {{"link outside", Plant::linkOutside},
                                                    {"dangling link", Plant::danglingLink},
                                                    {"fifo", Plant::fifo},
                                                    {"folder", Plant::folder}};
    // Crosses the two lists into 5 x 4 = 20 rows, named like "recorder partial, fifo".
    for (const auto& [stageName, stage] : stages)
        for (const auto& [plantName, plant] : plants)
            QTest::addRow("%s, %s", stageName, plantName) << stage << plant;
}

void HostileTrackFilesTest::plantedAtTrackPaths()
{
    QFETCH(Stage, stage);
    QFETCH(Plant, plant);
    Scene scene;
    FakeCaptureBackend backend;

    // Each action runs aside with a deadline: a hang is a failure, not a stuck test.
    std::function<QString()> action; // the error, empty on success
    switch (stage) {
    case Stage::recorderPartial:
    case Stage::recorderTrack:
        scene.plant(plant, stage == Stage::recorderPartial ? scene.partial() : scene.track());
        action = [&] {
            TrackCaptureSession session(backend, AudioCaptureDevice::microphone, scene.track(), TrackFileKind::microphone);
            if (auto started = session.start(); !started)
                return started.error().fileError;
            // The first capture time is optional and is tested before it is dereferenced. Waiting
            // for 0.3 s of audio leaves room for the later check that the track lasts over 0.1 s.
            while (session.capturedUntil() <= 0 || !session.firstCaptureTime()
                   || session.capturedUntil() - *session.firstCaptureTime() < 0.3)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const auto finished = session.finish(session.capturedUntil());
            return finished.writeError.value_or(QString());
        };
        break;
    case Stage::recoveryPartial:
        // Nothing was recorded in this scene, so the plant is all that recovery finds at the
        // partial name.
        scene.plant(plant, scene.partial());
        action = [&] {
            auto r = TrackRecovery::recoverTrack(scene.track());
            return r ? QString() : r.error();
        };
        break;
    case Stage::recoveryTrack:
        // The stream is recorded while the track name is still free. Only then is the name
        // planted, so it is recovery and not the recorder that meets the plant.
        leaveStream(scene.track());
        scene.plant(plant, scene.track());
        action = [&] {
            auto r = TrackRecovery::recoverTrack(scene.track());
            return r ? QString() : r.error();
        };
        break;
    case Stage::processingRead:
        scene.plant(plant, scene.track());
        action = [&] {
            auto r = AudioFileReader::open(scene.track(), AudioFormat{16000, 1});
            return r ? QString() : r.error().description();
        };
        break;
    }

    // The async policy matters: a deferred task would not start until get(), and wait_for would
    // return at once without timing anything.
    auto running = std::async(std::launch::async, action);
    const bool ended = running.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!ended)
        scene.releaseFifos();
    // Joins the thread before any check can return, because the action holds references to scene
    // and backend. The deadline's result was saved earlier, so an action freed late still fails
    // the row.
    const QString error = running.get();
    QVERIFY2(ended, "the operation waited on what was planted");
    scene.checkOutside();

    // A track written whole replaces whatever was at its name, but a folder.
    const bool writesTrack = stage == Stage::recorderTrack || stage == Stage::recoveryTrack;
    // Six rows come here: two writing stages with three plants each. The other 14 must end in an
    // error.
    if (writesTrack && plant != Plant::folder) {
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(S_ISREG(modeOf(scene.track())));
        QCOMPARE(modeOf(scene.track()) & 0777, mode_t(0600));
        QVERIFY(!FileIO::exists(scene.partial()));
        auto reader = AudioFileReader::open(scene.track());
        QVERIFY(reader);
        QVERIFY((*reader)->duration() > 0.1);
        return;
    }
    QVERIFY(!error.isEmpty());
    // In the order listed: symbolic link, not a regular file, folder. Any one of them is enough;
    // the check doesn't tie a phrase to a plant.
    const QStringList clear{QStringLiteral("enlace simbólico"), QStringLiteral("no es un archivo normal"),
                            QStringLiteral("carpeta")};
    QVERIFY2(std::any_of(clear.begin(), clear.end(), [&](const QString& c) { return error.contains(c); }),
             qPrintable(error));
    QVERIFY2(error.startsWith(QStringLiteral("No se pudo")), qPrintable(error));
}

void HostileTrackFilesTest::ownerOnlyFiles()
{
    // With the mask set below, a file created with the usual 0666 would end up 0644, so a mode of
    // 0600 has to come from the library and not from the environment.
    Scene scene;
    ::umask(022);
    FakeCaptureBackend backend;
    {
        TrackCaptureSession session(backend, AudioCaptureDevice::microphone, scene.track(), TrackFileKind::microphone);
        QVERIFY(session.start());
        // Checked straight after start(), so the mode must be right from the beginning and not
        // just once the track is finished.
        QCOMPARE(modeOf(scene.partial()) & 0777, mode_t(0600)); // while recording
        QTRY_VERIFY_WITH_TIMEOUT(session.firstCaptureTime() && session.capturedUntil() - *session.firstCaptureTime() > 0.3, 10000);
        QVERIFY(!session.finish(session.capturedUntil()).writeError);
    }
    QCOMPARE(modeOf(scene.track()) & 0777, mode_t(0600));

    // A recovered track too, and a stream the recorder reopens keeps no looser mode.
    QFile::remove(scene.track());
    leaveStream(scene.track());
    // Loosens the leftover on purpose: the recovered track must still be 0600, not inherit 0644.
    QVERIFY(::chmod(QFile::encodeName(scene.partial()).constData(), 0644) == 0);
    QVERIFY(TrackRecovery::recoverTrack(scene.track()));
    QCOMPARE(modeOf(scene.track()) & 0777, mode_t(0600));
}

// A WAV of a few KB whose header claims 1 Hz (or 4 kHz), 8-bit and a data size of
// 0xFFFFFFF0: read as the player and the transcription read it, under an address
// space of 1 GB more than the test already uses.
void HostileTrackFilesTest::tinyRateWavInBoundedMemory()
{
    QTemporaryDir dir;
    auto wav = [&](quint32 rate) {
        QByteArray h("RIFF");
        // Appends the integer's bytes in host order, which matches the little-endian WAV layout on
        // a little-endian machine.
        auto put32 = [&](quint32 v) { h.append(reinterpret_cast<const char*>(&v), 4); };
        auto put16 = [&](quint16 v) { h.append(reinterpret_cast<const char*>(&v), 2); };
        put32(0xFFFFFFF8);
        h.append("WAVEfmt ");
        put32(16);
        put16(1); // PCM
        put16(1);
        put32(rate);
        put32(rate); // bytes per second
        put16(1);
        put16(8);
        h.append("data");
        put32(0xFFFFFFF0);
        // 0x80 is the midpoint of unsigned 8-bit samples, so this is silence. It makes 91136
        // one-byte frames: about 22.8 s at 4 kHz, but over 25 hours at 1 Hz.
        h.append(QByteArray(89 * 1024, char(0x80)));
        const QString path = dir.filePath(QStringLiteral("hostil-%1.wav").arg(rate));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(h);
        return path;
    };
    const QString oneHertz = wav(1);
    const QString fourKilohertz = wav(4000);

    QFile status(QStringLiteral("/proc/self/status"));
    QVERIFY(status.open(QIODevice::ReadOnly));
    qint64 used = 0;
    // VmSize is given in kB, hence the factor of 1024; mid(7) skips the label.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            used = line.mid(7).trimmed().split(' ').front().toLongLong() * 1024;
    struct rlimit before{};
    QVERIFY(::getrlimit(RLIMIT_AS, &before) == 0);
    struct rlimit limited = before;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the limit back.
    limited.rlim_cur = rlim_t(used + (qint64(1) << 30));
    QVERIFY(::setrlimit(RLIMIT_AS, &limited) == 0);
    // A failed check returns early, so the guard, not a last statement, puts the limit back.
    auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_AS, &before); });

    for (const AudioFormat format : {AudioFormat{48000, 2}, AudioFormat{16000, 1}}) {
        // Refused outright, with the reason.
        auto refused = AudioFileReader::open(oneHertz, format);
        QVERIFY(!refused);
        QVERIFY2(refused.error().description().contains(QStringLiteral("1 Hz")), qPrintable(refused.error().description()));

        // Read through to its real end a block at a time, as the player does.
        auto reader = AudioFileReader::open(fourKilohertz, format);
        QVERIFY(reader);
        qint64 frames = 0;
        while (!(*reader)->atEnd()) {
            // Asks for a tenth of a second: 4800 frames at 48 kHz, 1600 at 16 kHz.
            auto block = (*reader)->read(format.sampleRate / 10);
            QVERIFY(block);
            frames += block->frameCount();
        }
        // The expected count follows the bytes present, not the claimed size: 91136 x 48000 / 4000
        // = 1093632 frames, or 364544 at 16 kHz, give or take a block. The qint64 is needed
        // because the first product exceeds 32 bits.
        QVERIFY2(qAbs(frames - qint64(89 * 1024) * format.sampleRate / 4000) < format.sampleRate / 10,
                 qPrintable(QString::number(frames)));
    }
}

// Runs without a GUI, so no display is needed. The moc include after it is required because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(HostileTrackFilesTest)
#include "tst_hostile_track_files.moc"
