/*
 * Stores good and bad values in the user settings and checks what the preference getters, the
 * readers with explicit ranges, the build check and the install path lookup make of them, along
 * with the choice tables. Where a function has a partner ending in _data, Qt Test runs it once for
 * each row that the partner adds. The settings are reset before every run, but the application
 * info and the choice tables last for the whole process, so the tests using those two work from
 * whichever state they find.
 */
#include "TestEnvironment.h"

#include "app/ChoiceTables.h"
#include "app/ResourceLoading.h"
#include "app/Settings.h"
#include "preferences/ApplicationInfo.h"
#include "preferences/frmPreferences.h"

#include "Vosk.h"
#include "platform/DefaultFolders.h"

#include <QDir>
#include <QFile>
#include <QRect>
#include <QSettings>
#include <QTemporaryDir>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>

namespace {
// Takes components from 0 to 255 and compares them with the stored 0 to 1 floats, so 51 is
// expected as 0.2. A failing comparison leaves only this helper: the test is marked as failed, but
// its caller goes on.
void vCompareColour(const CW_Color& colour, int red, int green, int blue)
{
    QCOMPARE(colour.r, red / 255.0f);
    QCOMPARE(colour.g, green / 255.0f);
    QCOMPARE(colour.b, blue / 255.0f);
}
} // namespace

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    // Runs before each data row too, so a value stored by one row cannot influence the next.
    void init() { testenv::vResetSettings(); }

    void gettersGiveDefaultsOnEmptySettings()
    {
        QCOMPARE(frmPreferences::dGetDefaultXSplineWeight(), 0.25);
        QCOMPARE(frmPreferences::dGetDefaultBezierLength(), 0.2);
        QCOMPARE(frmPreferences::iGetNumberOfLayouts(), 3);
        QCOMPARE(frmPreferences::iGetMaximumHistorySize(), 100);
        QCOMPARE(frmPreferences::qstrGetResultClipFileExtension(), QStringLiteral(".TIF"));
        // The u suffix gives both sides of the comparison the same type, as QCOMPARE wants.
        QCOMPARE(frmPreferences::uiGetForceAllocThreshold(), 0u);

        // The function fills the caller's array in a fixed order, which the notes beside the
        // checks give; all five entries are read below.
        CW_Color colours[5];
        frmPreferences::vGetOverlayColours(colours);
        vCompareColour(colours[0], 0, 0, 255);     // point
        vCompareColour(colours[1], 255, 0, 0);     // selected layer
        vCompareColour(colours[2], 0, 255, 0);     // unselected layer
        vCompareColour(colours[3], 165, 82, 255);  // rendered layer
        vCompareColour(colours[4], 255, 165, 82);  // switched-off point
        QVERIFY(pGetUserSettings()->allKeys().isEmpty()); // getters never write
    }

    void gettersReadStoredValues_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("expected");
        // Read straight into an unsigned number, -5 would become 4294967291, so a negative value
        // has to be caught first.
        QTest::newRow("negative threshold reads 0") << "ForceAllocThreshold" << QVariant(-5) << QVariant(0u);
        QTest::newRow("threshold") << "ForceAllocThreshold" << QVariant(64) << QVariant(64u);
        QTest::newRow("text that is no number") << "MaximumHistorySize" << QVariant("many") << QVariant(100);
        // A value out of range gives the default of 3; it is not pulled back to the limit of ten.
        QTest::newRow("layouts beyond ten") << "NumberOfLayouts" << QVariant(25) << QVariant(3);
        QTest::newRow("layouts") << "NumberOfLayouts" << QVariant(7) << QVariant(7);
        // The stored value carries no dot and the getter adds it, so "png" comes back as ".png".
        QTest::newRow("result format") << "ResultClipFileFormat" << QVariant("png") << QVariant(".png");
        // Text containing a separator is a path and not an extension, so the default is used.
        QTest::newRow("result format with a separator")
            << "ResultClipFileFormat" << QVariant("png/../x") << QVariant(".TIF");
    }

    // The key picks the getter. Any key not named in the chain falls through to the result format,
    // so a row for another setting needs a branch of its own.
    void gettersReadStoredValues()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, expected);
        pGetUserSettings()->setValue(key, stored);
        // A QVariant, because the getters return signed and unsigned numbers as well as text and
        // share one comparison at the end.
        QVariant actual;
        if (key == QLatin1String("ForceAllocThreshold"))
            actual = frmPreferences::uiGetForceAllocThreshold();
        else if (key == QLatin1String("MaximumHistorySize"))
            actual = frmPreferences::iGetMaximumHistorySize();
        else if (key == QLatin1String("NumberOfLayouts"))
            actual = frmPreferences::iGetNumberOfLayouts();
        else
            actual = frmPreferences::qstrGetResultClipFileExtension();
        QCOMPARE(actual, expected);
    }

    // Whatever the settings file holds, a getter gives a value its control could hold: a
    // bad one gives the default, leaves the store alone and is logged once.
    void gettersGiveTheDefaultForBadValues_data()
    {
        // This name selects the getter in the test's map and has to match one of its keys exactly.
        // It is separate from the settings key because one getter may depend on several keys, as
        // the display cache does.
        QTest::addColumn<QString>("getter");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("expected");
        // Logged as unusable.
        QTest::addColumn<bool>("bad");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        // Asked for at run time, since the default folder depends on the machine and the user.
        const QString folder = qstrGetDefaultCacheFolder();
        // One character longer than kiMaximumSettingText and otherwise a well-formed absolute
        // path, so its length alone makes it unusable.
        const QString hugePath = QStringLiteral("/") + QString(kiMaximumSettingText, QLatin1Char('d'));
        QTest::newRow("frame rate 99") << "frame rate" << "FrameRate" << QVariant(99) << QVariant(3) << true;
        // A fraction is refused, not rounded: 4.5 must give neither index 4 nor 5.
        QTest::newRow("frame rate as a fraction") << "frame rate" << "FrameRate" << QVariant(4.5) << QVariant(3)
            << true;
        // Index 9 is the last of the ten frame rates, the 60.0 entry that the nearest-rate test
        // also reaches.
        QTest::newRow("frame rate 9, the last") << "frame rate" << "FrameRate" << QVariant(9) << QVariant(9) << false;
        QTest::newRow("history -1") << "history" << "MaximumHistorySize" << QVariant(-1) << QVariant(100) << true;
        // Squeezed into a 32-bit int this would turn into -1, so the range has to be checked
        // before the value is narrowed.
        QTest::newRow("history 4294967295") << "history" << "MaximumHistorySize" << QVariant(4294967295u)
                                            << QVariant(100) << true;
        // Numbers stored as text are valid, because settings kept in an INI file come back as
        // strings.
        QTest::newRow("history 2000 as text") << "history" << "MaximumHistorySize" << QVariant("2000")
                                              << QVariant(2000) << false;
        QTest::newRow("interval 0") << "autosave interval" << "AutosaveInterval" << QVariant(0) << QVariant(5) << true;
        QTest::newRow("interval NaN") << "autosave interval" << "AutosaveInterval" << QVariant(nan) << QVariant(5)
            << true;
        // A bool converts to 1, which could pass for an interval of one minute, so the stored type
        // is looked at as well as the number.
        QTest::newRow("interval as a switch") << "autosave interval" << "AutosaveInterval" << QVariant(true)
                                              << QVariant(5) << true;
        // Every ordered comparison with NaN is false, so a check that merely asks whether a value
        // is too small or too large would let it through.
        QTest::newRow("weight NaN") << "x-spline weight" << "DefaultXSplineWeight" << QVariant(nan)
                                    << QVariant(0.25) << true;
        QTest::newRow("weight inf") << "x-spline weight" << "DefaultXSplineWeight" << QVariant(inf)
                                    << QVariant(0.25) << true;
        QTest::newRow("weight 1.5") << "x-spline weight" << "DefaultXSplineWeight" << QVariant(1.5)
                                    << QVariant(0.25) << true;
        QTest::newRow("weight 0.75 as text") << "x-spline weight" << "DefaultXSplineWeight" << QVariant("0.75")
                                             << QVariant(0.75) << false;
        QTest::newRow("brightness 7") << "brightness" << "UIBrightness" << QVariant(7.0) << QVariant(1.0) << true;
        QTest::newRow("cache folder as a list") << "cache folder" << "FileCacheFolder"
                                                << QVariant(QStringList{"/a", "/b"}) << QVariant(folder) << true;
        // The bytes would convert cleanly to "/a"; they are refused because of their type, not
        // their content.
        QTest::newRow("cache folder as bytes") << "cache folder" << "FileCacheFolder" << QVariant(QByteArray("/a"))
                                               << QVariant(folder) << true;
        QTest::newRow("cache folder empty") << "cache folder" << "FileCacheFolder" << QVariant(QString())
                                            << QVariant(folder) << true;
        // A relative cache folder would depend on the directory the program was started from.
        QTest::newRow("cache folder relative") << "cache folder" << "FileCacheFolder" << QVariant("cache")
                                               << QVariant(folder) << true;
        QTest::newRow("cache folder too long") << "cache folder" << "FileCacheFolder" << QVariant(hugePath)
                                               << QVariant(folder) << true;
        QTest::newRow("cache folder with a line break") << "cache folder" << "FileCacheFolder"
                                                        << QVariant("/tmp/a\nb") << QVariant(folder) << true;
        QTest::newRow("cache folder") << "cache folder" << "FileCacheFolder" << QVariant("/var/tmp/cache")
                                      << QVariant("/var/tmp/cache") << false;
        QTest::newRow("absolute output relative") << "absolute output" << "AbsoluteOutputDirectory"
                                                  << QVariant("out") << QVariant(folder) << true;
        // The two output settings mirror each other: the absolute one refuses a relative path and
        // this one refuses an absolute path.
        QTest::newRow("relative output absolute") << "relative output" << "RelativeOutputDirectory"
                                                  << QVariant("/etc/out") << QVariant("Results") << true;
        // Here an empty text has a meaning of its own and is kept, unlike for the cache folder and
        // the log file, where it gives the default.
        QTest::newRow("relative output empty: the project folder")
            << "relative output" << "RelativeOutputDirectory" << QVariant(QString()) << QVariant(QString()) << false;
        QTest::newRow("log file empty") << "log file" << "ErrorLogFile" << QVariant(QString())
                                        << QVariant(QDir::homePath() + "/.corvane_log.txt") << true;
        // Qt converts any text other than an empty one, "0" or "false" to true, so an ordinary
        // toBool would take this word for a valid switch. It counts as bad, and the 256 expected
        // is the default size with the cache on.
        QTest::newRow("display cache switch as a word") << "display cache" << "UseDisplayCache"
                                                        << QVariant("banana") << QVariant(256u) << true;
        QTest::newRow("display cache switch 2") << "display cache" << "UseDisplayCache" << QVariant(2)
                                                << QVariant(256u) << true;
        // A properly spelled switch in text form is honoured, so the size reads 0 and nothing is
        // logged.
        QTest::newRow("display cache off as text") << "display cache" << "UseDisplayCache" << QVariant("false")
                                                   << QVariant(0u) << false;
        QTest::newRow("display cache size huge") << "display cache" << "MaxDisplayCacheSize" << QVariant(1e12)
                                                 << QVariant(256u) << true;
        // The whole colour is not replaced: red alone falls back to its default, which is 0 for
        // the blue point colour.
        QTest::newRow("point red 300") << "point red" << "PointColourRed" << QVariant(300) << QVariant(0) << true;
        QTest::newRow("threshold 101") << "threshold" << "ForceAllocThreshold" << QVariant(101) << QVariant(0u) << true;
        QTest::newRow("custom PAR 0") << "custom PAR" << "DefaultCustomPAR" << QVariant(0.0) << QVariant(1.0) << true;
        QTest::newRow("custom PAR 2.5 as text") << "custom PAR" << "DefaultCustomPAR" << QVariant("2.5")
                                                << QVariant(2.5) << false;
    }

    void gettersGiveTheDefaultForBadValues()
    {
        QFETCH(QString, getter);
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, expected);
        QFETCH(bool, bad);
        // Maps the row's getter name to a call, wrapping each result in a QVariant so that one
        // comparison serves them all. The red component is multiplied by 255 and rounded, which
        // turns the float back into the stored scale.
        const QMap<QString, std::function<QVariant()>> getters = {
            {"frame rate", [] { return QVariant(frmPreferences::iGetDefaultFrameRateIndex()); }},
            {"history", [] { return QVariant(frmPreferences::iGetMaximumHistorySize()); }},
            {"autosave interval", [] { return QVariant(frmPreferences::iGetAutosaveIntervalMinutes()); }},
            {"x-spline weight", [] { return QVariant(frmPreferences::dGetDefaultXSplineWeight()); }},
            {"brightness", [] { return QVariant(frmPreferences::dGetUIBrightness()); }},
            {"cache folder", [] { return QVariant(frmPreferences::qstrGetFileCacheFolder()); }},
            {"absolute output", [] { return QVariant(frmPreferences::qstrGetAbsoluteOutputDirectory()); }},
            {"relative output", [] { return QVariant(frmPreferences::qstrGetRelativeOutputDirectory()); }},
            {"log file", [] { return QVariant(frmPreferences::qstrGetErrorLogFile()); }},
            {"display cache", [] { return QVariant(frmPreferences::uiGetDisplayCacheSize()); }},
            {"point red", [] { return QVariant(qRound(frmPreferences::stctGetPointColour().r * 255)); }},
            {"threshold", [] { return QVariant(frmPreferences::uiGetForceAllocThreshold()); }},
            {"custom PAR", [] { return QVariant(frmPreferences::dGetDefaultCustomPAR()); }},
        };
        // A misspelt name in a row would otherwise give an empty function, and calling that
        // throws.
        QVERIFY(getters.contains(getter));
        QTemporaryDir dir;
        // The log sits in a temporary folder made for this row, so the count below cannot include
        // another row's entries.
        const QString log = dir.filePath(QStringLiteral("getters.log"));
        Vosk::Logger::instance()->startLogging(log.toStdString(), "Plintra", true);
        pGetUserSettings()->setValue(key, stored);
        // Called twice on purpose: both calls must give the same value, but a bad one may be
        // logged by the first alone.
        QCOMPARE(getters[getter](), expected);
        QCOMPARE(getters[getter](), expected);
        Vosk::Logger::instance()->Stop();
        // Getters may run on any thread: they never write.
        const QVariant after = pGetUserSettings()->value(key);
        // The type is compared as well, since rewriting the text "2000" as a number would leave
        // the string form unchanged. Comparing strings also copes with NaN, which is not equal to
        // itself, and the list comparison covers the row that stores two folders, for which
        // toString is empty.
        QCOMPARE(after.typeId(), stored.typeId());
        QCOMPARE(after.toString(), stored.toString());
        QCOMPARE(after.toStringList(), stored.toStringList());
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Counts the whole phrase with the quoted key, so entries about other settings do not add
        // to it.
        const int logged = int(file.readAll().count("Setting \"" + key.toUtf8() + "\" held an unusable value"));
        QCOMPARE(logged, bad ? 1 : 0);
    }

    // Even with the widest range a reader allows, what is no number of that kind is refused.
    void readersRefuseWhatIsNoNumber_data()
    {
        // Chooses the reader: true for dReadSetting, false for iReadSetting. In both cases 7 is
        // the fallback, so rows whose value is accepted expect some other number.
        QTest::addColumn<bool>("real");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<double>("expected");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("real NaN") << true << QVariant(nan) << 7.0;
        QTest::newRow("real infinity") << true << QVariant(-inf) << 7.0;
        // Qt's text conversion accepts "inf" as a number, so the result has to be tested for being
        // finite after the conversion as well.
        QTest::newRow("real infinity as text") << true << QVariant("inf") << 7.0;
        QTest::newRow("real beyond a double as text") << true << QVariant("1e400") << 7.0;
        QTest::newRow("real -2.5") << true << QVariant(-2.5) << -2.5;
        // Reinterpreted as signed, this value would be -1 and would look like a perfectly good
        // int.
        QTest::newRow("integer of 2^64 - 1") << false << QVariant(std::numeric_limits<qulonglong>::max()) << 7.0;
        // Cutting 2^40 down to 32 bits would leave 0. The qlonglong makes the shift itself happen
        // in 64 bits.
        QTest::newRow("integer beyond an int") << false << QVariant(qlonglong(1) << 40) << 7.0;
        QTest::newRow("integer of twenty digits as text") << false << QVariant("99999999999999999999") << 7.0;
        QTest::newRow("integer 1e300") << false << QVariant(1e300) << 7.0;
        QTest::newRow("integer NaN") << false << QVariant(nan) << 7.0;
        // A double without a fraction is accepted as an integer, in contrast to the 4.5 refused
        // for the frame rate.
        QTest::newRow("integer -3.0") << false << QVariant(-3.0) << -3.0;
        // Blanks around the number are tolerated and the sign is kept.
        QTest::newRow("integer with a sign as text") << false << QVariant(" -12 ") << -12.0;
    }

    // The display cache's size is megabytes: a clip's frames are kept as textures as many as
    // fit in them, whatever their size, and none while the cache is off.
    void displayCacheTexturesFitItsMegabytes_data()
    {
        // An invalid QVariant in this column or the next means that the key is not stored at all,
        // so the default applies.
        QTest::addColumn<QVariant>("use");
        QTest::addColumn<QVariant>("megabytes");
        QTest::addColumn<unsigned int>("width");
        QTest::addColumn<unsigned int>("height");
        QTest::addColumn<unsigned int>("textures");
        QTest::addColumn<unsigned int>("budget");
        // The expected counts fit four bytes per pixel: 1920 x 1080 x 4 is 8,294,400 bytes, and
        // 256 MB, or 268,435,456 bytes, holds 32 of those. A 4096 x 2160 frame needs 35,389,440
        // bytes, which gives 7, and 485 with 16384 MB. Fractions are dropped, so the budget is not
        // exceeded.
        QTest::newRow("HD, the default") << QVariant() << QVariant() << 1920u << 1080u << 32u << 256u;
        QTest::newRow("4K, the default") << QVariant() << QVariant() << 4096u << 2160u << 7u << 256u;
        QTest::newRow("4K, 16 GB") << QVariant(true) << QVariant(16384) << 4096u << 2160u << 485u << 16384u;
        // Switching the cache off brings the texture count to 0 but leaves the configured budget
        // readable.
        QTest::newRow("off: the budget stays") << QVariant(false) << QVariant(512) << 1920u << 1080u << 0u << 512u;
        QTest::newRow("none") << QVariant(true) << QVariant(0) << 64u << 48u << 0u << 0u;
        // A frame without a size gives 0 textures, where dividing the budget by its bytes would be
        // a division by zero.
        QTest::newRow("no frame size") << QVariant(true) << QVariant(64) << 0u << 0u << 0u << 64u;
        // 20000 is refused, not cut to 16384, so both results match the first row's defaults.
        QTest::newRow("beyond the range") << QVariant(true) << QVariant(20000) << 1920u << 1080u << 32u << 256u;
    }

    void displayCacheTexturesFitItsMegabytes()
    {
        QFETCH(QVariant, use);
        QFETCH(QVariant, megabytes);
        QFETCH(unsigned int, width);
        QFETCH(unsigned int, height);
        QFETCH(unsigned int, textures);
        QFETCH(unsigned int, budget);
        if (use.isValid())
            pGetUserSettings()->setValue(QStringLiteral("UseDisplayCache"), use);
        if (megabytes.isValid())
            pGetUserSettings()->setValue(QStringLiteral("MaxDisplayCacheSize"), megabytes);
        QCOMPARE(frmPreferences::uiGetDisplayCacheTextures(width, height), textures);
        QCOMPARE(frmPreferences::uiGetDisplayCacheMBytes(), budget);
    }

    void readersRefuseWhatIsNoNumber()
    {
        QFETCH(bool, real);
        QFETCH(QVariant, stored);
        QFETCH(double, expected);
        const QString key = QStringLiteral("AnyNumber");
        pGetUserSettings()->setValue(key, stored);
        // The ranges are as wide as the types allow, so a refusal cannot come from a narrow limit.
        // For double the lower end is lowest(), because min() is the smallest positive value. The
        // int result is converted to double to share the comparison.
        const double value = real
            ? dReadSetting(key, 7.0, std::numeric_limits<double>::lowest(), std::numeric_limits<double>::max())
            : iReadSetting(key, 7, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        QCOMPARE(value, expected);
    }

    void storedColourIsScaled()
    {
        // Stored on the 0 to 255 scale and returned divided by 255: 51 gives 0.2 and 102 gives
        // 0.4. Blue is not stored, so its default of 255 shows that the components are read
        // independently.
        pGetUserSettings()->setValue(QStringLiteral("PointColourRed"), 51);
        pGetUserSettings()->setValue(QStringLiteral("PointColourGreen"), 102);
        vCompareColour(frmPreferences::stctGetPointColour(), 51, 102, 255);
    }

    void newBuildDetection_data()
    {
        QTest::addColumn<QVariant>("lastRun");
        QTest::addColumn<bool>("isNew");
        // An absent number counts as a new build. Otherwise the build is new only if the stored
        // number is lower than 4127, so running an older program after 5000 does not count.
        QTest::newRow("never ran") << QVariant() << true;
        QTest::newRow("older build") << QVariant(4000) << true;
        QTest::newRow("same build") << QVariant(4127) << false;
        QTest::newRow("newer build ran before") << QVariant(5000) << false;
    }

    void newBuildDetection()
    {
        QFETCH(QVariant, lastRun);
        QFETCH(bool, isNew);
        if (lastRun.isValid())
            pGetUserSettings()->setValue(QStringLiteral("LastRunBuildNumber"), lastRun);
        // Reads the settings afresh on each call, unlike pGetApplicationInfo, so every row sees
        // the value it has just stored.
        const ApplicationInfo info = stctReadApplicationInfo();
        QCOMPARE(info.uiBuildNumber, 4127u);
        QCOMPARE(info.bIsNewBuild, isNew);
    }

    void applicationInfoIsKeptForTheRun()
    {
        const bool first = pGetApplicationInfo()->bIsNewBuild;
        // Stores whatever would reverse the first answer: 4127 makes the build known, 0 makes it
        // new. An unchanged answer then proves that the info was not read again, whatever state it
        // was first read in.
        pGetUserSettings()->setValue(QStringLiteral("LastRunBuildNumber"), first ? 4127 : 0);
        QCOMPARE(pGetApplicationInfo()->bIsNewBuild, first);
        // Both calls must hand out the same object, not equal copies.
        QCOMPARE(pGetApplicationInfo().get(), pGetApplicationInfo().get());
    }

    void nearestFrameRate_data()
    {
        QTest::addColumn<float>("rate");
        QTest::addColumn<float>("nearest");
        QTest::addColumn<int>("index");
        QTest::newRow("29 gives 29.97") << 29.0f << 29.97f << 5;
        // 27 is 2 away from 25 but 2.97 away from 29.97, so the lower rate wins; nearest does not
        // mean rounding up.
        QTest::newRow("27 gives 25") << 27.0f << 25.0f << 4;
        // The distance to 24 is 0.488, against about 0.512 to either 23.976 or 25, so a small slip
        // in the comparison would pick a neighbour.
        QTest::newRow("between 23.976 and 25") << 24.488f << 24.0f << 3;
        // An entry replaces the best one so far only if it is strictly nearer, so the first of two
        // equally distant rates stays.
        QTest::newRow("tie keeps the earlier entry") << 12.5f << 10.0f << 0;
        QTest::newRow("exact") << 59.94f << 59.94f << 8;
        QTest::newRow("above the table") << 120.0f << 60.0f << 9;
    }

    void nearestFrameRate()
    {
        QFETCH(float, rate);
        QFETCH(float, nearest);
        QFETCH(int, index);
        // True only until something has filled the tables. While they are empty the search returns
        // FLT_MAX and leaves the index alone, which the marker -7 shows. The tables are then
        // filled for this row and the ones after it.
        if (stctGetChoiceTables().vecfFrameRates.empty()) {
            int untouched = -7;
            QCOMPARE(fGetNearestFrameRate(25.0f, &untouched), FLT_MAX);
            QCOMPARE(untouched, -7);
            vInitChoiceTables();
        }
        int found = -1;
        QCOMPARE(fGetNearestFrameRate(rate, &found), nearest);
        QCOMPARE(found, index);
        // The index is optional: a null pointer is accepted and the rate comes back as before.
        QCOMPARE(fGetNearestFrameRate(rate, nullptr), nearest);
    }

    void choiceTablesHoldTheirEntries()
    {
        // Lets the test run alone or after the frame rate test, without filling the tables a
        // second time.
        if (stctGetChoiceTables().vecfFrameRates.empty())
            vInitChoiceTables();
        const ChoiceTables& tables = stctGetChoiceTables();
        QCOMPARE(tables.qslLensModels.size(), 5);
        QCOMPARE(tables.qslLensModels.at(3), QStringLiteral("1-Parameter Inv"));
        // Labels and rates are parallel lists: the label at a position belongs to the rate at the
        // same position, so they must be equally long.
        QCOMPARE(tables.qslFrameRates.size(), int(tables.vecfFrameRates.size()));
        QCOMPARE(tables.qslFrameRates.at(2), QStringLiteral("23.976"));
        QCOMPARE(tables.qslCombineModes, QStringList({"Add", "Subtract"}));
        QCOMPARE(tables.qslContextMenuActions.size(), 27);
        // The groups run parallel to the actions as well, one number per entry. Inserting an
        // action without its group would shift the group of everything after it, which the checks
        // at 18 and 26 would reveal.
        QCOMPARE(tables.qlContextMenuGroups.size(), 27);
        QCOMPARE(tables.qslContextMenuActions.at(18), QStringLiteral("Hide Layer"));
        QCOMPARE(tables.qlContextMenuGroups.at(18), 2);
        QCOMPARE(tables.qlContextMenuGroups.at(26), 4);
        // The hook is a function pointer, so it is checked for being set before the next line
        // calls through it.
        QVERIFY(stctGetParameterWidgetHooks().pfnCurrentFrame);
        QCOMPARE(stctGetParameterWidgetHooks().pfnCurrentFrame(), 0.0); // no project
    }

    void installDirWithOrWithoutSeparator_data()
    {
        QTest::addColumn<bool>("trailingSeparator");
        QTest::newRow("without") << false;
        QTest::newRow("with") << true;
    }

    void installDirWithOrWithoutSeparator()
    {
        QFETCH(bool, trailingSeparator);
        QTemporaryDir install;
        // Builds a miniature installation in a temporary folder, so that the lookup does not
        // depend on a real one.
        QDir(install.path()).mkpath(QStringLiteral("resources/stylesheets"));
        QFile sheet(install.filePath(QStringLiteral("resources/stylesheets/probe.css")));
        QVERIFY(sheet.open(QIODevice::WriteOnly));
        sheet.write("QLabel#probe { color: red; }");
        // Closed so that the text is written out to disk before the style sheet is loaded from
        // there.
        sheet.close();

        // Found through the machine-wide fallback, where the installer writes it.
        testenv::vSetSystemSetting(QStringLiteral("InstallDir"),
                                   install.path() + (trailingSeparator ? QStringLiteral("/") : QString()));
        QCOMPARE(qstrGetInstallPath(QStringLiteral("resources/stylesheets/probe.css")),
                 QFileInfo(sheet).absoluteFilePath());
        // Nothing was created under this path, yet a full path is expected all the same. It must
        // hold exactly one separator after the install folder, whether or not the setting ended
        // with one.
        QCOMPARE(qstrGetInstallPath(QStringLiteral("bin/lang")), install.path() + QStringLiteral("/bin/lang"));

        // Cleared first, so that finding the probe rule afterwards can only be due to this load.
        // It is cleared again below because the application object is shared with the rest of the
        // run.
        qApp->setStyleSheet(QString());
        vLoadStyleSheet(QStringLiteral("probe.css"));
        QVERIFY(qApp->styleSheet().contains(QStringLiteral("QLabel#probe")));
        qApp->setStyleSheet(QString());
        // Undone because the temporary folder it names is deleted when this function returns.
        testenv::vSetSystemSetting(QStringLiteral("InstallDir"), QVariant());
    }
};

PLINTRA_TEST_MAIN(TestSettings)
#include "tst_settings.moc"
