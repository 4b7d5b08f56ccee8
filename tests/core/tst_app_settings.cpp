/*
 * Checks how AppSettings is read from and written to JSON through LocalJSONCoding. Missing, null
 * and unknown members are tolerated, but a value of the wrong type makes the whole read fail.
 * Reading is compared against a default-constructed AppSettings with single fields changed, so a
 * row also fails when some other field moves. The round trip then changes the fields away from
 * their defaults and counts the keys, which ties this test to the number of fields.
 */
#include "records/AppSettings.h"

#include <QTest>

// Needed for AppSettings to be a column type in the QTest data tables below; it has to stand
// outside any namespace.
Q_DECLARE_METATYPE(AppSettings)

namespace {
// For JSON that is expected to read. A failure ends the whole test program through qFatal and not
// just the current row, which is why wrongTypesFail() calls the decoder directly.
AppSettings read(const QByteArray& json)
{
    const auto s = LocalJSONCoding::decode<AppSettings>(json);
    if (!s)
        qFatal("settings did not read: %s", qPrintable(s.error().description()));
    return *s;
}
} // namespace

class AppSettingsTest : public QObject {
    Q_OBJECT
private slots:
    void defaults()
    {
        // This test looks at defaults(); the others start from a default-constructed AppSettings.
        const AppSettings d = AppSettings::defaults();
        QCOMPARE(d.transcriptionLanguage, TranscriptionLanguage::spanishChile);
        QCOMPARE(d.summaryLanguage, QStringLiteral("Español"));
        QVERIFY(d.internalJargon.isEmpty() && d.selectedCalendarIDs.isEmpty());
        QVERIFY(!d.hasCustomCalendarSelection);
        QVERIFY(d.showEventsWithoutParticipants && d.showUpcomingInMenuBar && d.meetingRecommendationsEnabled);
        QVERIFY(!d.notifyBeforeMeetings && !d.automaticCallDetection && !d.launchAtLogin && !d.pauseMusicWhenRecording);
        // QCOMPARE wants both sides of one type, hence the qint64.
        QCOMPARE(d.meetingRecommendationLeadMinutes, qint64(2));
        QVERIFY(d.dismissedMeetingRecommendationIDs.isEmpty() && d.mutedCallAppBundleIDs.isEmpty());
        QVERIFY(d.showLiveIndicator);
        // Unset by default, so its key is absent from the encoded defaults; everyKeyRoundTrips()
        // relies on that.
        QVERIFY(!d.autoDeleteTranscriptDays);
        QCOMPARE(d.theme, AppSettings::Theme::system);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments. The order of the cases is checked as well as their presence.
        QCOMPARE(allCases<AppSettings::Theme>(),
                 (std::vector{AppSettings::Theme::system, AppSettings::Theme::light, AppSettings::Theme::dark}));
    }

    void lenientReading_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<AppSettings>("expected");
        const AppSettings d;
        AppSettings dark;
        dark.theme = AppSettings::Theme::dark;
        AppSettings forty;
        forty.meetingRecommendationLeadMinutes = 40;
        AppSettings negative;
        negative.autoDeleteTranscriptDays = -5;
        AppSettings sets;
        sets.mutedCallAppBundleIDs = {QStringLiteral("a"), QStringLiteral("b")};
        sets.internalJargon = {QStringLiteral("Citavo"), QStringLiteral("Citavo")};
        QTest::newRow("empty object") << QByteArray("{}") << d;
        QTest::newRow("unknown keys") << QByteArray(R"({"colour": "blue", "version": 3, "nested": {"x": 1}})") << d;
        QTest::newRow("only theme") << QByteArray(R"({"theme": "dark"})") << dark;
        // Null counts as absent, so the lead time stays at its default of 2.
        QTest::newRow("null lead minutes") << QByteArray(R"({"meetingRecommendationLeadMinutes": null})") << d;
        // Values outside a sensible range are kept as they are: 40 is not capped here, nor is -5
        // raised to zero in the next row.
        QTest::newRow("lead minutes unbounded") << QByteArray(R"({"meetingRecommendationLeadMinutes": 40})") << forty;
        QTest::newRow("negative days") << QByteArray(R"({"autoDeleteTranscriptDays": -5})") << negative;
        // Three entries "b", "a", "b" read as the set of "a" and "b", while the jargon list keeps
        // both of its equal entries in order.
        QTest::newRow("set repeats collapse, list keeps them")
            << QByteArray(R"({"mutedCallAppBundleIDs": ["b", "a", "b"], "internalJargon": ["Citavo", "Citavo"]})") << sets;
    }
    void lenientReading()
    {
        QFETCH(QByteArray, json);
        QFETCH(AppSettings, expected);
        QVERIFY(read(json) == expected);
    }

    // One bad member fails the whole document; it does not fall back to that field's default.
    // Names are matched with their case, and 2.5 minutes is refused, not rounded.
    void wrongTypesFail_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("bool as string") << QByteArray(R"({"showLiveIndicator": "true"})");
        QTest::newRow("theme capitalised") << QByteArray(R"({"theme": "Dark"})");
        QTest::newRow("other locale") << QByteArray(R"({"transcriptionLanguage": "es-ES"})");
        QTest::newRow("fractional minutes") << QByteArray(R"({"meetingRecommendationLeadMinutes": 2.5})");
        QTest::newRow("set with a number") << QByteArray(R"({"selectedCalendarIDs": ["a", 1]})");
        QTest::newRow("not an object") << QByteArray(R"([])");
    }
    void wrongTypesFail()
    {
        QFETCH(QByteArray, json);
        QVERIFY(!LocalJSONCoding::decode<AppSettings>(json).has_value());
    }

    void everyKeyRoundTrips()
    {
        const AppSettings d;
        const auto defaultsJson = QJsonDocument::fromJson(*LocalJSONCoding::encode(d)).object();
        // There are 18 fields, and the unset autoDeleteTranscriptDays is not written, which leaves
        // 17. The fully set record below has 18. A new field changes these counts and also needs a
        // non-default value below.
        QCOMPARE(defaultsJson.size(), 17);
        QVERIFY(!defaultsJson.contains(QStringLiteral("autoDeleteTranscriptDays")));
        QVERIFY(read(*LocalJSONCoding::encode(d)) == d);

        // Every field away from its default, so a key that is not written or read shows.
        AppSettings s;
        s.transcriptionLanguage = TranscriptionLanguage::englishUS;
        s.summaryLanguage = QStringLiteral("English");
        s.internalJargon = {QStringLiteral("OKR"), QStringLiteral("Citavo")};
        s.selectedCalendarIDs = {QStringLiteral("cal-1"), QStringLiteral("cal/2")};
        s.hasCustomCalendarSelection = true;
        s.showEventsWithoutParticipants = false;
        s.showUpcomingInMenuBar = false;
        s.notifyBeforeMeetings = true;
        s.meetingRecommendationsEnabled = false;
        s.meetingRecommendationLeadMinutes = 10;
        s.dismissedMeetingRecommendationIDs = {QStringLiteral("evt-1")};
        s.automaticCallDetection = true;
        s.mutedCallAppBundleIDs = {QStringLiteral("zoom")};
        s.launchAtLogin = true;
        s.pauseMusicWhenRecording = true;
        s.showLiveIndicator = false;
        s.autoDeleteTranscriptDays = 30;
        s.theme = AppSettings::Theme::light;
        const auto data = LocalJSONCoding::encode(s);
        QCOMPARE(QJsonDocument::fromJson(*data).object().size(), 18);
        const AppSettings back = read(*data);
        QVERIFY(back == s);
        // Field by field, so a missed key names itself.
        const auto backJson = back.toJson();
        // Reached only once back == s has held, so it finds a field left at its default above, or
        // one that the comparison does not cover. It walks the 17 default keys;
        // autoDeleteTranscriptDays is not among them and rests on the checks before.
        for (auto it = defaultsJson.begin(); it != defaultsJson.end(); ++it)
            QVERIFY2(backJson.value(it.key()) != it.value(), qPrintable(it.key()));
    }

    void setsCompareAsSets()
    {
        // The same two entries added in opposite order must still compare equal.
        AppSettings a, b;
        a.selectedCalendarIDs << QStringLiteral("x") << QStringLiteral("y");
        b.selectedCalendarIDs << QStringLiteral("y") << QStringLiteral("x");
        QVERIFY(a == b);
    }
};

QTEST_GUILESS_MAIN(AppSettingsTest)
#include "tst_app_settings.moc"
