// The packed forms of a meeting's long texts always give back the plain value:
// random and incompressible bytes, texts in every script (emoji, lone surrogates),
// random identifiers, times and confidences, at every size around the frames'
// thresholds (the compression threshold, the groups the segments' texts are split
// into), packed, unpacked, compared, copied and made again from their packed forms
// on several threads at once. The seed is printed on failure; set
// MERIVANE_PROPERTY_SEED to run one again.
#include "records/CompactText.h"
#include "records/Transcript.h"

#include <QTest>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <random>
#include <thread>
#include <tuple>

namespace {

using Random = std::mt19937_64;

// Code points of many scripts, a few of each kind of width in UTF-8 and UTF-16.
const std::vector<std::pair<char32_t, char32_t>> scriptRanges = {
    {0x20, 0x7E},      // ASCII
    {0xA0, 0x17F},     // Latin-1, Latin Extended-A (ñ, á, NBSP)
    {0x300, 0x36F},    // combining marks
    {0x391, 0x3C9},    // Greek
    {0x410, 0x44F},    // Cyrillic
    {0x5D0, 0x5EA},    // Hebrew
    {0x620, 0x64A},    // Arabic
    {0x905, 0x939},    // Devanagari
    {0xE01, 0xE2E},    // Thai
    {0x4E00, 0x9FFF},  // CJK
    {0xAC00, 0xD7A3},  // Hangul
    {0x1F300, 0x1F6FF}, // emoji (surrogate pairs in UTF-16, four bytes in UTF-8)
    {0x1F900, 0x1F9FF},
    {0x10000, 0x10FFFF}, // any supplementary plane
    {0x0, 0x1F},       // control characters, NUL included
};

// Picks a range first and a code point within it second, so a short alphabet turns up as often as
// the thousands of CJK characters. The size asked for is in code points; the result is usually
// longer in code units.
QString randomText(Random& random, qsizetype codePoints, bool loneSurrogates)
{
    QString out;
    out.reserve(codePoints * 2);
    std::uniform_int_distribution<size_t> range(0, scriptRanges.size() - 1);
    for (qsizetype i = 0; i < codePoints; ++i) {
        const auto [low, high] = scriptRanges[range(random)];
        char32_t c = char32_t(std::uniform_int_distribution<quint32>(low, high)(random));
        if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        out += QString::fromUcs4(&c, 1);
        if (c == 0x1F600 && random() % 2)
            out += QStringLiteral("\u200D🔥"); // a joined sequence
        // About one code point in 17 is followed by half a pair, high or low. Two such halves can
        // never join into a valid pair, because a whole code point always comes between them.
        if (loneSurrogates && random() % 17 == 0)
            out += QChar(char16_t(random() % 2 ? 0xD800 + random() % 0x400 : 0xDC00 + random() % 0x400));
    }
    return out;
}

// Letters drawn at random compress poorly, and each is one byte in UTF-8, so the size in
// characters is also the size in bytes. The alphabet's closing NUL is left out by the subtraction.
QString randomIdentifier(Random& random, qsizetype size)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.";
    QString out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = QLatin1Char(alphabet[random() % (sizeof alphabet - 1)]);
    return out;
}

// Text that compresses well. The final cut counts code units, so it can fall inside the emoji's
// pair and leave a lone surrogate at the end; callers must not take the result for valid UTF-16.
QString repeatedWords(Random& random, qsizetype size)
{
    static const QStringList words = {QStringLiteral("acordamos "), QStringLiteral("presupuesto "),
                                      QStringLiteral("ñandú "), QStringLiteral("reunión\n"), QStringLiteral("🙂 ")};
    QString out;
    while (out.size() < size)
        out += words[qsizetype(random() % quint64(words.size()))];
    return out.left(size);
}

// `text` cut or padded with ASCII so that its UTF-8 form is exactly `bytes` long;
// when it holds a lone surrogate (kept as UTF-16 then), its UTF-16 form `bytes`
// rounded down to even.
QString sizedText(const QString& text, qsizetype bytes, Random& random)
{
    QString out;
    if (!text.isValidUtf16()) {
        // Two bytes per code unit: asked for 257 bytes, this branch gives 128 units, and asked for
        // 1 it gives an empty text.
        out = text.left(bytes / 2);
        // The cut may have dropped the only lone surrogate. A low surrogate in first place has
        // nothing before it to pair with, so the text is sure to be invalid UTF-16 again.
        if (!out.isEmpty() && out.isValidUtf16())
            out[0] = QChar(char16_t(0xDC00)); // still kept as UTF-16
        while (out.size() < bytes / 2)
            out += QLatin1Char(char('a' + random() % 26));
        return out;
    }
    qsizetype used = 0;
    for (qsizetype i = 0; i < text.size();) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size();
        const char32_t c = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        // Width in UTF-8 by code point: "a" takes 1 byte, "ñ" 2, "€" 3 and an emoji 4.
        const qsizetype size = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        // Stops at the first character that would overrun, never splitting one. With 126 of 128
        // bytes used and an emoji next, the loop ends and two ASCII letters fill the gap.
        if (used + size > bytes)
            break;
        out += text.mid(i, pair ? 2 : 1);
        used += size;
        i += pair ? 2 : 1;
    }
    for (; used < bytes; ++used)
        out += QLatin1Char(char('a' + random() % 26));
    return out;
}

QByteArray randomBytes(Random& random, qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char(random());
    return out;
}

// Sizes around every threshold: compression from 256 bytes, the segments' text
// groups (1024, then 2048 and 4096 more), zstd's block size.
const std::vector<qsizetype> byteSizes = {0,    1,    2,    3,    7,    8,    9,    127,  128,  129,   254,   255,
                                          256,  257,  258,  511,  512,  513,  1023, 1024, 1025, 2047, 2048, 2049,
                                          3071, 3072, 3073, 4095, 4096, 4097, 7167, 7168, 7169, 8192, 131071, 131073};

// Compares storage because == would call a NaN different from itself and -0 equal to 0, hiding a
// lost sign and reporting a NaN that came back intact.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Equal field for field, numbers bit for bit (NaN, -0 and infinities included).
bool sameSegments(const std::vector<TranscriptSegment>& a, const std::vector<TranscriptSegment>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || a[i].speaker != b[i].speaker || a[i].text != b[i].text
            || !sameBits(a[i].startTime, b[i].startTime) || !sameBits(a[i].duration, b[i].duration)
            || !sameBits(a[i].confidence, b[i].confidence))
            return false;
    }
    return true;
}

// Three cases in eight are fixed troublemakers: negative zero, the smallest denormal, and 0, 1e300
// or 2e300. The others are split between arbitrary bit patterns and ordinary times up to two
// hours.
double randomTime(Random& random)
{
    switch (random() % 8) {
    case 0:
        return -0.0;
    case 1:
        return std::numeric_limits<double>::denorm_min();
    case 2:
        return 1e300 * double(random() % 3);
    default: {
        double d;
        const quint64 bits = random();
        std::memcpy(&d, &bits, sizeof d);
        return random() % 2 ? d : std::uniform_real_distribution<double>(0, 7200)(random); // NaN and infinities too
    }
    }
}

// One value in five is any 32-bit pattern, so the packed form can't rely on confidences lying
// between 0 and 1.
float randomConfidence(Random& random)
{
    if (random() % 5 == 0) {
        float f;
        const quint32 bits = quint32(random());
        std::memcpy(&f, &bits, sizeof f);
        return f; // any bits, NaN included
    }
    return std::uniform_real_distribution<float>(0, 1)(random);
}

// QUuid::fromRfc4122 needs exactly 16 bytes. No version bits are set, so nothing may depend on the
// identifiers being of a standard kind.
QUuid randomId(Random& random)
{
    return QUuid::fromRfc4122(randomBytes(random, 16));
}

// `count` segments whose texts take `textBytes` bytes in all (as UTF-8), split at random.
std::vector<TranscriptSegment> randomSegments(Random& random, size_t count, qsizetype textBytes, int kind)
{
    // Holds count + 1 cut points once filled; segment i takes the bytes between cut i and cut i +
    // 1. For 3 segments and 100 bytes, random cuts at 70 and 20 give 0, 20, 70, 100 and so texts
    // of 20, 50 and 30 bytes. Equal cuts give empty texts.
    std::vector<qsizetype> cuts;
    for (size_t i = 0; i + 1 < count; ++i)
        cuts.push_back(textBytes ? qsizetype(random() % quint64(textBytes + 1)) : 0);
    cuts.push_back(0);
    cuts.push_back(textBytes);
    std::sort(cuts.begin(), cuts.end());
    std::vector<TranscriptSegment> out;
    for (size_t i = 0; i < count; ++i) {
        const qsizetype bytes = cuts[i + 1] - cuts[i];
        // Kind 0 is hard to compress, 1 repeats words, 2 mixes scripts and 3 mixes scripts with
        // lone surrogates. Each code point takes at least one byte, so asking for as many code
        // points as bytes gives enough text to cut.
        QString text = kind == 0   ? randomIdentifier(random, bytes)
                       : kind == 1 ? repeatedWords(random, bytes)
                                   : randomText(random, bytes, kind == 3);
        // Members in a braced list are evaluated left to right, so the random draws come in a
        // fixed order and a seed gives the same segments again. A text with a lone surrogate and
        // an odd share of bytes ends up one byte short.
        out.push_back({randomId(random), random() % 2 ? TranscriptSpeaker::me : TranscriptSpeaker::others,
                       sizedText(text, bytes, random), randomTime(random), randomTime(random),
                       randomConfidence(random)});
    }
    return out;
}

// Builds the expected transcript independently of the packed code. A segment whose text is empty
// still adds its line, and a line break inside a text is kept, so lines and segments need not
// match in number.
QString linesOf(const std::vector<TranscriptSegment>& segments, bool labelled)
{
    QStringList lines;
    for (const auto& s : segments)
        lines << (labelled ? QLatin1Char('[') + displayName(s.speaker) + QStringLiteral("] ") : QString()) + s.text;
    return lines.join(QLatin1Char('\n'));
}

// Gives sizes and validity instead of the text, which may hold control characters or be over a
// hundred thousand units long. The seed is what brings the text itself back.
QString describe(const QString& text)
{
    return QStringLiteral("%1 code units, %2 UTF-8 bytes, %3").arg(text.size()).arg(text.toUtf8().size())
        .arg(text.isValidUtf16() ? QStringLiteral("valid UTF-16") : QStringLiteral("lone surrogate"));
}

// The text as its pieces give it, one after another.
QString piecesOf(const CompactText& text)
{
    // The callback's false asks for the next piece, so the whole text is gathered.
    QString out;
    text.readPieces([&](QStringView piece) {
        out += piece;
        return false;
    });
    return out;
}

// The checks of one case; the first failure, or nothing.
class Checker {
public:
    // Workers can't use QVERIFY, since it would only return from their own function. They leave
    // the failure here for the test's thread to report.
    std::optional<QString> failure;
    // Not owned: the room must outlive every call made through this object. Null is allowed, as
    // the packed types take it as their default.
    TextScratch* scratch = nullptr; // the thread's room, reused from case to case

    void expect(bool ok, const QString& what)
    {
        // Later checks still run after a failure but can't replace it, so the message names the
        // first thing that went wrong.
        if (!ok && !failure)
            failure = what;
    }

    void bytes(const QByteArray& plain)
    {
        // Empty input must give no packed value at all. Anything else may grow by one byte at
        // most: 128 random bytes may pack into 129, not 130.
        const auto packed = CompactBytes::pack(plain);
        const QString what = QStringLiteral("bytes of size %1").arg(plain.size());
        expect(plain.isEmpty() ? !packed : packed && packed->size() <= plain.size() + 1,
               what + QStringLiteral(": packed larger than the plain bytes and their mark"));
        if (packed)
            expect(CompactBytes::unpack(*packed) == plain, what + QStringLiteral(": unpacked differ"));
    }

    // Sends one text through each way of packing and reading it, with and without the thread's
    // room, so that a room still holding something from an earlier case would show as a wrong
    // result.
    void text(const QString& plain)
    {
        const QString what = QStringLiteral("text (") + describe(plain) + QStringLiteral(")");
        const CompactText packed(plain, scratch);
        const CompactText copy = packed;
        expect(packed.read() == plain && packed.read(scratch) == plain, what + QStringLiteral(": read() differs"));
        expect(copy.toString() == plain && copy.size() == plain.size(), what + QStringLiteral(": copy differs"));
        // Building the string from pointer and length makes a separate buffer, so equality has to
        // come from the contents and not from shared storage.
        expect(packed == plain && packed == CompactText(QString(plain.constData(), plain.size())),
               what + QStringLiteral(": not equal to itself packed apart"));
        expect(plain.isEmpty() || !(packed == CompactText(plain + QLatin1Char('x'))),
               what + QStringLiteral(": equal to a longer text"));
        expect(piecesOf(packed) == plain, what + QStringLiteral(": its pieces differ"));
        const QByteArray form = packed.packedForm();
        const auto again = CompactText::fromPackedForm(form);
        expect(again && again->read() == plain && *again == packed, what + QStringLiteral(": fromPackedForm() differs"));
        // Copying a QByteArray shares its buffer, so the owner handed over here keeps alive the
        // very bytes the value views in place.
        const auto kept = CompactText::fromPackedForm(form, std::make_shared<QByteArray>(form));
        expect(kept && kept->read() == plain, what + QStringLiteral(": fromPackedForm() in place differs"));
        // The sealed reader takes a text and its segments together; a text on its own goes with
        // the form of an empty set.
        const QByteArray none = CompactSegments().packedForm();
        for (const auto check : {CompactText::SealedCheck::shape, CompactText::SealedCheck::headersOnly}) {
            const auto sealed = CompactText::fromSealedPackedForms(form, none, {}, check);
            expect(sealed && sealed->first.read() == plain && sealed->second.empty(),
                   what + QStringLiteral(": fromSealedPackedForms() differs"));
        }
    }

    // Tests a segment set first, then the transcript made from it, once with speaker labels and
    // once without, since such a transcript depends on the segments' bytes.
    void segments(const std::vector<TranscriptSegment>& plain)
    {
        const QString what = QStringLiteral("%1 segments of %2 text bytes")
                                 .arg(plain.size())
                                 .arg(std::accumulate(plain.begin(), plain.end(), qsizetype(0),
                                                      [](qsizetype n, const auto& s) { return n + s.text.toUtf8().size(); }));
        const CompactSegments packed(plain, scratch);
        const CompactSegments copy = packed;
        const auto read = packed.read();
        expect(read && sameSegments(*read, plain), what + QStringLiteral(": read() differs"));
        expect(sameSegments(copy.toVector(), plain) && copy.size() == plain.size(),
               what + QStringLiteral(": copy differs"));
        // Times and confidences may be NaN here, which is unequal to itself as a number. Sets
        // packed from the same values must still be equal, whether or not they share their bytes.
        expect(packed == copy && packed == CompactSegments(plain), what + QStringLiteral(": not equal to itself"));
        const QByteArray segmentsForm = packed.packedForm();
        const auto again = CompactSegments::fromPackedForm(segmentsForm);
        expect(again && sameSegments(again->toVector(), plain), what + QStringLiteral(": fromPackedForm() differs"));
        for (const bool labelled : {true, false}) {
            const QString lines = linesOf(plain, labelled);
            const CompactText text = CompactText::linesOf(lines, plain, packed, scratch);
            const QString as = what + (labelled ? QStringLiteral(", labelled lines") : QStringLiteral(", lines"));
            expect(text.read() == lines && text.read(scratch) == lines && text.size() == lines.size(),
                   as + QStringLiteral(": read() differs"));
            // A transcript that is just the segments' lines must hold no bytes of its own. With no
            // segments, or with an empty text, there is nothing to derive, so those are left out
            // of the check.
            expect(plain.empty() || lines.isEmpty() || text.heldBytes() == 0,
                   as + QStringLiteral(": not kept as the segments' lines"));
            expect(piecesOf(text) == lines, as + QStringLiteral(": its pieces differ"));
            QString utf8Pieces;
            // Pieces arrive as UTF-8 or as UTF-16, depending on how each part is kept, and both
            // callbacks append to one string to preserve the order. Decoding piece by piece works
            // only if no piece ends inside a character.
            text.readPieces(
                [&](QByteArrayView piece) {
                    utf8Pieces += QString::fromUtf8(piece);
                    return false;
                },
                [&](QStringView piece) {
                    utf8Pieces += piece;
                    return false;
                });
            expect(utf8Pieces == lines, as + QStringLiteral(": its UTF-8 pieces differ"));
            QString roomPieces;
            // The numbered reader again, this time with the thread's room. The last callback is
            // asked which pieces are wanted; accepting all must give the full text.
            text.readPieces(
                [&](qsizetype, QByteArrayView piece) {
                    roomPieces += QString::fromUtf8(piece);
                    return false;
                },
                [&](qsizetype, QStringView piece) {
                    roomPieces += piece;
                    return false;
                },
                [](qsizetype) { return true; }, scratch);
            expect(roomPieces == lines, as + QStringLiteral(": its pieces read with the thread's room differ"));
            const QByteArray textForm = text.packedForm();
            // The text's form holds none of the transcript's bytes when it is kept as lines, so it
            // has to be read along with the segments' form.
            const auto both = CompactText::fromPackedForms(textForm, segmentsForm);
            expect(both && both->first.read() == lines && sameSegments(both->second.toVector(), plain),
                   as + QStringLiteral(": fromPackedForms() differs"));
            for (const auto check : {CompactText::SealedCheck::shape, CompactText::SealedCheck::headersOnly}) {
                const auto sealed = CompactText::fromSealedPackedForms(textForm, segmentsForm, {}, check);
                expect(sealed && sealed->first.read() == lines && sameSegments(sealed->second.toVector(), plain),
                       as + QStringLiteral(": fromSealedPackedForms() differs"));
            }
            // The move works on copies, so that the packed values remain as they were for the next
            // round of the loop.
            CompactText movedText = text;
            CompactSegments movedSegments = packed;
            // Both forms lie end to end in one buffer, as in a cache record. The views split it at
            // the text form's length, and the shared owner keeps it alive for the values moved
            // into it.
            const auto file = std::make_shared<QByteArray>(textForm + segmentsForm);
            const bool moved = CompactText::readFromPackedForms(
                movedText, movedSegments, QByteArrayView(*file).first(textForm.size()),
                QByteArrayView(*file).sliced(textForm.size()), file);
            expect(moved && movedText.read() == lines && sameSegments(movedSegments.toVector(), plain),
                   as + QStringLiteral(": readFromPackedForms() differs"));
        }
    }
};

} // namespace

// Work is spread over threads, but only the test's own thread asserts, after joining them. Each
// test takes its seed from the environment if it is set there, and otherwise draws one and prints
// it on failure.
class CompactTextPropertiesTest : public QObject {
    Q_OBJECT
private slots:
    void packedFormsGiveBackThePlainValue();
    void sharedValuesReadOnManyThreads();
    void damagedFormsNeverReadAsOtherContent();
};

void CompactTextPropertiesTest::packedFormsGiveBackThePlainValue()
{
    const QByteArray given = qgetenv("MERIVANE_PROPERTY_SEED");
    // A seed that isn't a number becomes 0, as toULongLong gives on failure, so the run is still
    // repeatable.
    const quint64 seed = given.isEmpty() ? std::random_device()() : given.toULongLong();
    // The compressor's level is one constant, part of the packed forms' version:
    // every form below is packed at it.
    constexpr int threads = 4;
    // One slot per thread, sized before any thread starts: each writes only its own element, so no
    // lock is needed.
    std::vector<std::optional<QString>> failures(threads);
    std::vector<std::thread> running;
    std::atomic<int> cases{0};
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&, t] {
            // Each thread has its own generator, seeded from the seed plus its index. The cases of
            // a thread therefore don't depend on how the threads are scheduled, and the thread
            // number in a failure tells which sequence to follow.
            Random random(seed + quint64(t));
            Checker check;
            TextScratch scratch;
            check.scratch = &scratch;
            // One thread keeps the last transcript made as its string, as a load does.
            std::optional<TextScratch::KeepingLastMade> keeping;
            // Declared after the room it refers to, so it is destroyed first. The other three
            // threads run without it, which covers both ways of using a room.
            if (t == 0)
                keeping.emplace(scratch);
            for (const qsizetype size : byteSizes) {
                if (check.failure)
                    break;
                check.bytes(randomBytes(random, size));
                // Each code unit becomes at least one byte in UTF-8, so there is enough to cut to
                // the exact size. The cut may split a character, which is fine for plain bytes.
                check.bytes(repeatedWords(random, size).toUtf8().left(size));
                // Only 131071 and 131073 exceed this limit. Every thread packs them as bytes, but
                // the texts of that size are left to thread 0 to keep the run short.
                if (size > 16384 && t > 0)
                    continue; // the largest texts once
                check.text(sizedText(randomIdentifier(random, size), size, random));
                check.text(sizedText(repeatedWords(random, size), size, random));
                check.text(sizedText(randomText(random, size, false), size, random));
                // Half as many code points suffice, because a text with a lone surrogate is sized
                // at two bytes per code unit. If none was drawn, the text is sized as UTF-8 and
                // padded where short.
                check.text(sizedText(randomText(random, size / 2, true), size, random));
                cases += 6;
            }
            for (const size_t count : {size_t(1), size_t(2), size_t(7), size_t(8), size_t(9), size_t(18), size_t(60)}) {
                for (const qsizetype bytes : byteSizes) {
                    // Leaving the loop is enough because the sizes are in ascending order: after
                    // 8192, the rest are all too large.
                    if (check.failure || bytes > 16384)
                        break;
                    check.segments(randomSegments(random, count, bytes, int(random() % 4)));
                    ++cases;
                }
            }
            failures[size_t(t)] = check.failure;
        });
    }
    for (auto& thread : running)
        thread.join();
    // The seed appears twice in the message; QString::arg replaces both places of %1 in one call,
    // so the thread and the failure go to %2 and %3.
    for (int t = 0; t < threads; ++t)
        QVERIFY2(!failures[size_t(t)],
                 qPrintable(QStringLiteral("seed %1 (MERIVANE_PROPERTY_SEED=%1), thread %2: %3")
                                .arg(seed)
                                .arg(t)
                                .arg(failures[size_t(t)].value_or(QString()))));
    qInfo("seed %llu: %d cases on %d threads", static_cast<unsigned long long>(seed), cases.load(), threads);
}

// The same values (their bytes shared by every copy) read, copied and compared on
// several threads at once, as the search's threads read the meetings' texts.
void CompactTextPropertiesTest::sharedValuesReadOnManyThreads()
{
    const QByteArray given = qgetenv("MERIVANE_PROPERTY_SEED");
    const quint64 seed = given.isEmpty() ? std::random_device()() : given.toULongLong();
    // Used only before the threads start: the generator is not made for concurrent use, and
    // drawing from one thread keeps the values the same for a given seed.
    Random random(seed);
    std::vector<std::vector<TranscriptSegment>> plainSegments;
    std::vector<QString> plainLines;
    std::vector<CompactSegments> segments;
    std::vector<CompactText> texts;
    // Sizes just around 256, 1024 and 7168 bytes, each with three segment counts: 15 segment sets
    // and 30 texts. Texts alternate, so those at 2i and 2i + 1 are the lines of set i and an
    // unrelated text.
    for (const qsizetype bytes : {qsizetype(255), qsizetype(256), qsizetype(257), qsizetype(1025), qsizetype(7169)}) {
        for (const size_t count : {size_t(7), size_t(8), size_t(18)}) {
            plainSegments.push_back(randomSegments(random, count, bytes, int(random() % 4)));
            plainLines.push_back(linesOf(plainSegments.back(), true));
            segments.emplace_back(plainSegments.back());
            texts.push_back(CompactText::linesOf(plainLines.back(), plainSegments.back(), segments.back()));
            plainLines.push_back(randomText(random, bytes, random() % 2));
            texts.emplace_back(plainLines.back());
        }
    }
    // Stays at -1 while all is well. Below 1000 it is the index of a segment set, from 1000 on
    // that of a text: 1006 is text 6, the lines of set 3. With several failures the last one
    // written is reported.
    std::atomic<int> wrong{-1};
    std::vector<std::thread> running;
    for (int t = 0; t < 4; ++t) {
        running.emplace_back([&] {
            for (int round = 0; round < 3; ++round) {
                for (size_t i = 0; i < segments.size(); ++i) {
                    // Copying inside the thread is part of the test: copies of one value are made
                    // and dropped on all four threads while others read the same bytes.
                    const CompactSegments copy = segments[i];
                    const auto read = copy.read();
                    if (!read || !sameSegments(*read, plainSegments[i]) || !(copy == segments[i]))
                        wrong = int(i);
                }
                for (size_t i = 0; i < texts.size(); ++i) {
                    const CompactText copy = texts[i];
                    if (copy.read() != plainLines[i] || !(copy == texts[i]) || piecesOf(copy) != plainLines[i])
                        wrong = int(1000 + i);
                }
            }
        });
    }
    // The threads refer to this function's local vectors, so they must all end before the result
    // is checked and the locals go away.
    for (auto& thread : running)
        thread.join();
    QVERIFY2(wrong == -1, qPrintable(QStringLiteral("seed %1 (MERIVANE_PROPERTY_SEED=%1): value %2 read otherwise")
                                         .arg(seed)
                                         .arg(wrong.load())));
}

// A cache's packed forms are outside input: damaged, each of them either reads
// back exactly or fails its read, through every reader that takes packed forms
// (checked whole, or on their shape or their first bytes alone and read later):
// every single-bit flip and every truncation of a set of texts and segment sets.
void CompactTextPropertiesTest::damagedFormsNeverReadAsOtherContent()
{
    const QByteArray given = qgetenv("MERIVANE_PROPERTY_SEED");
    const quint64 seed = given.isEmpty() ? std::random_device()() : given.toULongLong();
    Random random(seed);
    // Keeps the plain value beside the forms and the packed values they came from. The plain value
    // judges what a reader gives; the forms show whether a packed value was altered.
    struct Case {
        QString name;
        QString text;
        std::vector<TranscriptSegment> segments;
        QByteArray textForm, segmentsForm;
        CompactText packedText;
        CompactSegments packedSegments;
    };
    std::vector<Case> cases;
    // For the last parameter only being set or not matters here: set, the text is packed as the
    // segments' lines; unset, as a text of its own. The text passed in already carries its labels
    // or lacks them.
    const auto add = [&](const QString& name, const QString& text, const std::vector<TranscriptSegment>& plain,
                         std::optional<bool> labelledLines) {
        const CompactSegments segments(plain);
        const CompactText packed = labelledLines ? CompactText::linesOf(text, plain, segments) : CompactText(text);
        cases.push_back({name, text, plain, packed.packedForm(), segments.packedForm(), packed, segments});
    };
    add(QStringLiteral("short plain text"), randomText(random, 40, false), {}, std::nullopt);
    add(QStringLiteral("compressed text"), repeatedWords(random, 1500), {}, std::nullopt);
    add(QStringLiteral("incompressible text"), randomText(random, 400, false), {}, std::nullopt);
    add(QStringLiteral("text with a lone surrogate"), randomText(random, 120, true) + QChar(char16_t(0xDC01)), {},
        std::nullopt);
    add(QStringLiteral("empty text"), QString(), {}, std::nullopt);
    // Same lengths in UTF-8 and read as UTF-16 (a one-byte and a three-byte character).
    add(QStringLiteral("text as long in both encodings"), QStringLiteral("a€a€a€a€"), {}, std::nullopt);
    // Each entry gives the number of segments, their text bytes and the kind of text, so that all
    // four kinds of randomSegments are covered once.
    for (const auto& [count, bytes, kind] : {std::tuple(size_t(1), qsizetype(30), 0), std::tuple(size_t(18), qsizetype(1400), 1),
                                             std::tuple(size_t(9), qsizetype(700), 2), std::tuple(size_t(5), qsizetype(300), 3)}) {
        std::vector<TranscriptSegment> plain = randomSegments(random, count, bytes, kind);
        for (auto& segment : plain) {
            // Times and confidences that read back bit for bit as numbers too.
            segment.startTime = double(random() % 7200) / 4;
            // Eighths here, like the quarters above, are exact in binary, so no rounding blurs the
            // comparison bit for bit.
            segment.duration = double(random() % 40) / 8;
            segment.confidence = float(random() % 100) / 100;
        }
        const QString name = QStringLiteral("%1 segments of %2 bytes").arg(count).arg(bytes);
        add(name + QStringLiteral(", labelled lines"), linesOf(plain, true), plain, true);
        add(name + QStringLiteral(", lines"), linesOf(plain, false), plain, false);
        // The same segments beside a text unrelated to them, so damage to one form is also tried
        // where the other doesn't depend on it.
        add(name + QStringLiteral(", a text of its own"), repeatedWords(random, 600), plain, std::nullopt);
    }

    // Hands out the cases: each increment gives an index to one thread only, and a thread stops
    // when its index is past the end.
    std::atomic<size_t> next{0};
    std::atomic<int> damaged{0}, failed{0};
    std::mutex lock;
    QStringList wrong;
    const auto work = [&] {
        for (size_t c = next++; c < cases.size(); c = next++) {
            const Case& k = cases[c];
            const auto note = [&](const QString& what) {
                std::lock_guard guard(lock);
                // Ten messages are enough to find the cause; one fault could otherwise add one for
                // every bit. The lock is needed because all threads append to the same list.
                if (wrong.size() < 10)
                    wrong << k.name + QStringLiteral(": ") + what;
            };
            // Whatever a reader gave must read as the value, or not at all.
            const auto judge = [&](const std::optional<std::pair<CompactText, CompactSegments>>& got, const QString& how) {
                // The result tells whether the damage was noticed: true if the reader gave nothing
                // or if reading the text or the segments failed later. Reading both is false, and
                // is an error only when the content differs.
                if (!got)
                    return true;
                const auto text = got->first.read();
                const auto segments = got->second.read();
                const QString pieces = piecesOf(got->first);
                // Each part is judged on its own, so a good text beside unreadable segments is
                // accepted. Empty pieces count as a failed read, but pieces that stop partway are
                // noted as wrong content.
                if ((text && *text != k.text) || (segments && !sameSegments(*segments, k.segments))
                    || (!pieces.isEmpty() && pieces != k.text)) {
                    note(how);
                    return false;
                }
                return !text || !segments;
            };
            const auto tryForms = [&](const QByteArray& text, const QByteArrayView segments, const QString& how) {
                // Stays true only if every judged reader refuses. The &= operator doesn't cut
                // short, so the later readers run even after one has accepted the forms.
                bool refused = true;
                refused &= judge(CompactText::fromPackedForms(text, segments), how + QStringLiteral(", checked whole"));
                refused &= judge(CompactText::fromSealedPackedForms(text, segments), how + QStringLiteral(", on its shape"));
                refused &= judge(CompactText::fromSealedHeads(CompactText::sealedHeads(text, segments), text, segments),
                                 how + QStringLiteral(", on its heads"));
                // Heads taken from the undamaged forms are paired with the damaged ones, as when
                // the two are stored in different places. The lengths must match, so this applies
                // to flipped bits and not to truncations.
                if (text.size() == k.textForm.size() && segments.size() == k.segmentsForm.size())
                    refused &= judge(CompactText::fromSealedHeads(CompactText::sealedHeads(k.textForm, k.segmentsForm),
                                                                  text, segments),
                                     how + QStringLiteral(", on the heads kept apart"));
                // Tried only without segments: a transcript kept as its segments' lines has no
                // bytes of its own to be read alone.
                if (k.segments.empty()) {
                    if (const auto alone = CompactText::fromPackedForm(text); alone && alone->read() && *alone->read() != k.text)
                        note(how + QStringLiteral(", the text alone"));
                }
                if (const auto alone = CompactSegments::fromPackedForm(segments);
                    alone && alone->read() && !sameSegments(*alone->read(), k.segments))
                    note(how + QStringLiteral(", the segments alone"));
                // The values never move into forms other than their own (a cache's
                // record just written, read where it lies): they stay as they were.
                CompactText movedText = k.packedText;
                CompactSegments movedSegments = k.packedSegments;
                // The split follows the length of the damaged text, so a truncated text moves the
                // start of the segments along with it.
                const auto file = std::make_shared<QByteArray>(text + segments.toByteArray());
                if (CompactText::readFromPackedForms(movedText, movedSegments, QByteArrayView(*file).first(text.size()),
                                                     QByteArrayView(*file).sliced(text.size()), file))
                    note(how + QStringLiteral(", moved into"));
                // A refused move must leave both values whole. Were one of them already replaced,
                // the text and segments would no longer belong together.
                if (movedText.packedForm() != k.textForm || movedSegments.packedForm() != k.segmentsForm)
                    note(how + QStringLiteral(", changed by a move refused"));
                // Counts pairs of forms, not readers: one flipped bit adds 1 here however many
                // readers were tried.
                ++damaged;
                if (refused)
                    ++failed;
            };
            // Damages one form at a time and leaves the other whole, so the message names the form
            // at fault.
            for (int which = 0; which < 2; ++which) {
                const QByteArray& form = which == 0 ? k.textForm : k.segmentsForm;
                const QString part = which == 0 ? QStringLiteral("text") : QStringLiteral("segments");
                for (qsizetype bit = 0; bit < form.size() * 8; ++bit) {
                    QByteArray bad = form;
                    // Bit 13, for example, is in byte 1 and is flipped with the mask 1 << 5. The
                    // copy is made anew for each bit, so exactly one differs from the original.
                    bad[bit / 8] = char(bad[bit / 8] ^ (1 << (bit % 8)));
                    const QString how = QStringLiteral("bit %1 of the %2 flipped").arg(bit).arg(part);
                    if (which == 0)
                        tryForms(bad, k.segmentsForm, how);
                    else
                        tryForms(k.textForm, bad, how);
                }
                // Starts at the empty form and ends one byte short of the full length, since the
                // whole form is not damaged.
                for (qsizetype size = 0; size < form.size(); ++size) {
                    const QString how = QStringLiteral("the %1 cut to %2 bytes").arg(part).arg(size);
                    if (which == 0)
                        tryForms(form.left(size), k.segmentsForm, how);
                    else
                        tryForms(k.textForm, form.left(size), how);
                }
            }
            // The forms as they are still read back, and the values moved into them.
            const auto whole = CompactText::fromPackedForms(k.textForm, k.segmentsForm);
            // The control for all of the above: without it, a reader that refused everything would
            // pass the test.
            if (!whole || whole->first.read() != k.text || !sameSegments(whole->second.toVector(), k.segments))
                note(QStringLiteral("undamaged forms do not read back"));
            CompactText movedText = k.packedText;
            CompactSegments movedSegments = k.packedSegments;
            const auto file = std::make_shared<QByteArray>(k.textForm + k.segmentsForm);
            // The move is first in the condition, so the comparisons after it see the moved
            // values. They must read as before and also give the same packed forms.
            if (!CompactText::readFromPackedForms(movedText, movedSegments, QByteArrayView(*file).first(k.textForm.size()),
                                                  QByteArrayView(*file).sliced(k.textForm.size()), file)
                || movedText.read() != k.text || !sameSegments(movedSegments.toVector(), k.segments)
                || movedText.packedForm() != k.textForm || movedSegments.packedForm() != k.segmentsForm)
                note(QStringLiteral("not moved into its undamaged forms"));
        }
    };
    std::vector<std::thread> running;
    // Each thread gets a copy of the lambda, but its captures are references, so all four share
    // one case counter, one list and one lock.
    for (int t = 0; t < 4; ++t)
        running.emplace_back(work);
    for (auto& thread : running)
        thread.join();
    // Reading the list without the lock is fine here because all the threads have been joined.
    QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("seed %1 (MERIVANE_PROPERTY_SEED=%1): read as other content:\n%2")
                                             .arg(seed)
                                             .arg(wrong.join(QLatin1Char('\n')))));
    // The number refused is printed, not checked: a damaged form may still read back exactly,
    // which the test allows.
    qInfo("seed %llu: %d damaged forms, %d refused", static_cast<unsigned long long>(seed), damaged.load(), failed.load());
}

// Runs the tests without a GUI application. The include after it brings in the code moc generates
// for a Q_OBJECT class declared in a source file, and has to follow the class.
QTEST_GUILESS_MAIN(CompactTextPropertiesTest)
#include "tst_compact_text_properties.moc"
