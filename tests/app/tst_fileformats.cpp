// File-type lists, file dialogs and project-file names, clip descriptions helpers, the
// built-in clips, the XML error handler and the error log.
#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "Vosk.h"
#include "app/ClipProbe.h"
#include "app/FileDialogs.h"
#include "app/LogMessage.h"
#include "app/Settings.h"
#include "app/XmlErrorHandler.h"
#include "brandor.h"
#include "standin/testing/testing.h"
#include "velmor.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QSettings>

using standin::testing::SubsystemSpec;

namespace {
using FfPairs = std::vector<std::pair<std::string, std::string>>;
SubsystemSpec stctFfSpec(const char* name, unsigned int flags, const FfPairs& read, const FfPairs& write,
    bool hasRead = true, bool hasWrite = true, const char* extension = "")
{
    return SubsystemSpec {name, flags, read, write, hasRead, hasWrite, extension};
}

// Lists the entries in the order shown, so a comparison checks their order as well as their
// presence.
QStringList qslFfItems(const QComboBox& combo)
{
    QStringList items;
    for (int i = 0; i < combo.count(); ++i)
        items << combo.itemText(i);
    return items;
}
} // namespace

class TstFileFormats : public QObject {
    Q_OBJECT

private:
    // Shared by the tests and removed with the test object, so each test that writes here uses
    // file names of its own.
    QTemporaryDir m_dir;

private slots:
    // Subsystems, projects and the product are global. Without the reset, a product such as
    // plintrapro set by one data row would change the extensions seen by later tests.
    void cleanup()
    {
        standin::testing::vReset();
        vSetProduct(QStringLiteral("plintra"));
    }

    void suffixComesFromTheFileName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("plain") << "/shots/a_0001.dpx"
                               << ".dpx";
        // Without a suffix in the file name, .png is the answer.
        QTest::newRow("no dot at all") << "/shots/frame"
                                       << ".png";
        // The dot in v1.2 belongs to a folder and must not produce ".2/frame" as a suffix.
        QTest::newRow("dot only in a folder") << "/shots/v1.2/frame"
                                              << ".png";
        QTest::newRow("two dots") << "/s/a.b.tif"
                                  << ".tif";
    }

    void suffixComesFromTheFileName()
    {
        QFETCH(QString, path);
        QFETCH(QString, suffix);
        QCOMPARE(qstrGetFileSuffix(path.toUtf8()), suffix);
    }

    void pixelAspectRatioHalvesTheSizeForFields()
    {
        // The picture's aspect divided by that of the pixel grid: 4/3 is about 1.333, 720/576 is
        // 1.25, which gives about 1.067.
        QCOMPARE(fComputePixelAspectRatio(720, 576, 4.0, 3.0, false), float((4.0 / 3.0) / (720.0 / 576.0)));
        // A field has half the lines: 720 by 288 gives about 0.533, and the factor of 2 for fields
        // brings it back to the 1.067 of the full frame.
        QCOMPARE(fComputePixelAspectRatio(720, 288, 4.0, 3.0, true),
            2.0f * fComputePixelAspectRatio(720, 288, 4.0, 3.0, false));
    }

    void projectExtensionOnlyAtTheEnd_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("result");
        QTest::newRow("none yet") << "plintra"
                                  << "/p/shot"
                                  << "/p/shot.pln";
        QTest::newRow("own") << "plintra"
                             << "/p/shot.pln"
                             << "/p/shot.pln";
        // The extension of another product is replaced and not added to, so the result is not
        // shot.pln.plp.
        QTest::newRow("other product") << "plintrapro"
                                       << "/p/shot.pln"
                                       << "/p/shot.plp";
        // The extension is recognised in upper case too and replaced by the lower-case one; the
        // rest of the name keeps its case.
        QTest::newRow("upper case") << "plintra"
                                    << "/p/SHOT.PLA"
                                    << "/p/SHOT.pln";
        QTest::newRow("in a folder name") << "plintra"
                                          << "/p/old.pln.d/shot"
                                          << "/p/old.pln.d/shot.pln";
        // The name contains .pla but ends in .b, so nothing is taken away and the extension is
        // appended.
        QTest::newRow("inside the file name") << "plintra"
                                              << "/p/a.pla.b"
                                              << "/p/a.pla.b.pln";
    }

    void projectExtensionOnlyAtTheEnd()
    {
        QFETCH(QString, product);
        QFETCH(QString, name);
        QFETCH(QString, result);
        vSetProduct(product);
        // The name is changed in place; there is no return value to compare.
        vApplyProjectFileExtension(name);
        QCOMPARE(name, result);
    }

    void projectFilterListsLoadableProducts()
    {
        // This product loads its own .pla files and the .pln files of Plintra. The first entry
        // joins both patterns, the next two list them singly.
        vSetProduct(QStringLiteral("plintra4ae"));
        QCOMPARE(qstrGetProjectFileFilter(),
            QStringLiteral("All supported projects ( *.pla *.pln);;Plintra 4AE projects (*.pla);;Plintra projects "
                           "(*.pln);;All Files (*.* *)"));
    }

    void filtersListEachPatternOnce()
    {
        // Two image subsystems offer the same TIFF patterns, which must show up only once. The
        // subsystem with flag 2 offers movies and appears only when that bit is asked for.
        standin::testing::vSetSubsystemDefinitions(
            {stctFfSpec("Tamsin", 1, {{"png", "*.png"}, {"tiff", "*.tif;*.tiff"}}, {}, true, false, ".tif"),
                stctFfSpec("Other", 1, {{"tiff", "*.tif;*.tiff"}}, {}, true, false, ".tif"),
                stctFfSpec("Movies", 2, {{"mov", "*.mov"}}, {}, true, false, ".mov")});
        QCOMPARE(qslGetFileTypeFilters(1, false),
            (QStringList {"Images (*.tif *.tiff *.png )", "TIFF files (*.tif *.tiff)", "PNG files (*.png)",
                "All Files (*.* *)"}));
        // 3 is 1 and 2 together, so the heading names both kinds and *.mov joins the image
        // patterns.
        QCOMPARE(
            qslGetFileTypeFilters(3, false).first(), QStringLiteral("Images and Movies (*.mov *.tif *.tiff *.png )"));
        // No subsystem defined here has flag 8. What is left is the entry for all files, still
        // with its leading separator.
        QCOMPARE(qstrGetFileTypeFilter(8, true), QStringLiteral(");;All Files (*.* *)"));
    }

    void cacheListsTakeOnlyTheNumericalSubsystem()
    {
        standin::testing::vSetSubsystemDefinitions(
            {stctFfSpec("Tamsin", 1, {{"png", "*.png"}, {"tiff", "*.tif"}}, {{"png", "*.png"}, {"tiff", "*.tif"}}),
                stctFfSpec("Other", 1, {{"bmp", "*.bmp"}}, {{"bmp", "*.bmp"}})});
        // The bmp of the second subsystem is missing, and each pattern is followed by its
        // upper-case form, which matters where file names are case-sensitive.
        QCOMPARE(qstrGetReadFileFilter(1, false), QStringLiteral("*.png *.PNG *.tif *.TIF"));
        // Compressed formats are never written to the cache.
        QCOMPARE(qstrGetWriteFileFilter(1, true), QStringLiteral("*.tif *.TIF"));
    }

    void fileTypeCombo_data()
    {
        QTest::addColumn<bool>("tamsinOnly");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QStringList>("items");
        // The stars are gone and *.tif;*.tiff has become two entries. The second subsystem's .png
        // is not repeated, and the movie type is left out.
        QTest::newRow("all types") << false << "" << QStringList {".png", ".tif", ".tiff", ".bmp"};
        // The current type leads the list exactly as it was written. Both .tif and .tiff are then
        // dropped as the same kind of file.
        QTest::newRow("current first, its like suppressed") << false << "TIF" << QStringList {"TIF", ".png", ".bmp"};
        QTest::newRow("numerical subsystem only") << true << "" << QStringList {".png", ".tif", ".tiff"};
    }

    void fileTypeCombo()
    {
        QFETCH(bool, tamsinOnly);
        QFETCH(QString, current);
        QFETCH(QStringList, items);
        vBRD_InitialiseCallbacks(false);
        standin::testing::vSetSubsystemDefinitions(
            {stctFfSpec("Tamsin", 1, {}, {{"a", "*.png"}, {"b", "*.tif;*.tiff"}}),
                stctFfSpec("Other", 1, {}, {{"c", "*.bmp"}, {"d", "*.png"}}),
                stctFfSpec("Movies", 2, {}, {{"e", "*.mov"}})});
        QComboBox combo;
        vFillFileTypeCombo(&combo, false, 13, 17, tamsinOnly, current.toUtf8(), 0);
        QCOMPARE(qslFfItems(combo), items);
    }

    // No subsystem named Tamsin is defined here, so a list limited to it has nothing to offer. The
    // current type must still be there, or the user's choice would be lost.
    void fileTypeComboWithoutTheSubsystemHoldsTheCurrentTypeOnly()
    {
        standin::testing::vSetSubsystemDefinitions({stctFfSpec("Other", 1, {}, {{"c", "*.bmp"}})});
        QComboBox combo;
        vFillFileTypeCombo(&combo, false, 13, 17, true, "tif", 0);
        QCOMPARE(qslFfItems(combo), QStringList {"tif"});
    }

    void filmTypesAndCustomSize()
    {
        QComboBox combo;
        vFillFilmTypeCombo(&combo);
        QVERIFY(qslFfItems(combo).contains("Custom"));
        // The factory's names set the expected number, so a new film type needs no change here.
        QCOMPARE(combo.count(), int(CW_FilmTypeFactory::getAllNames().size()));
        const CW_FilmType type = stGetCustomFilmType(123, 45);
        QCOMPARE(type.strName, std::string("Custom"));
        QCOMPARE(type.uiWidth, 123u);
        QCOMPARE(type.uiHeight, 45u);
    }

    void builtInClipsAreRegisteredOnce()
    {
        CW_Instance project = standin::testing::pCreateProject();
        // Two clips are registered beforehand, one of them under the name of a built-in clip, to
        // show that an existing Grid16x16 is kept and not added again.
        eRegisterBaseClip(project, "main", CW_BaseClipInfo(), CW_ClipInfo());
        eRegisterBaseClip(project, "Grid16x16", CW_BaseClipInfo(), CW_ClipInfo());
        vRegisterResourceClips(project);
        QCOMPARE(pglGetClipList(project).size(), size_t(5));
        QCOMPARE(pcstctGetClipInfo(project, eGetClipID(project, "Grid16x16"))->qstrFolder, QString());
        const CW_CLIP_ID logo = eGetClipID(project, "Logo");
        QCOMPARE(pcstctGetClipInfo(project, logo)->qstrFileName, QStringLiteral("plintraLogo.png"));
        QCOMPARE(pcstctGetBaseClipInfo(project, logo)->fFrameRate, 10.0f);
        const CW_CLIP_ID grid = eGetClipID(project, "Grid32x32");
        QCOMPARE(pcstctGetClipInfo(project, grid)->qstrFileName, QStringLiteral("/Resources/Grid32x32.png"));
        QCOMPARE(pcstctGetBaseClipInfo(project, grid)->filmType.strName, std::string("Custom"));
        // A second call must leave the count at five, so registering may be repeated on the same
        // project.
        vRegisterResourceClips(project);
        QCOMPARE(pglGetClipList(project).size(), size_t(5));
        // A null project has to be accepted without a crash; there is nothing to compare
        // afterwards.
        vRegisterResourceClips(nullptr);
    }

    void probeReadsASequenceAndClosesIt()
    {
        // Three images of 20 by 10 in a folder whose name contains a dot, which must not be
        // mistaken for the start of the suffix.
        const QString first = testenv::qstrWriteSequence(QDir(m_dir.path()).filePath("v1.2"), "f_", 3, 20, 10);
        CW_BaseClipInfo base;
        CW_ClipInfo clip;
        QVERIFY(bGetClipImageInfo(first, base, clip, nullptr));
        // Probing opens the sequence, and the caller has to close it by the same name; the count
        // of open movies is back at 0 only then.
        vCloseMovie(first);
        QCOMPARE(pGetImageIORouter()->iOpenMovieCount(), 0);
        QCOMPARE(base.uiWidth, 20u);
        QCOMPARE(clip.iLastFileNumber, 3);
        QCOMPARE(base.uiGetNumImageFilesInClip(), 3u);
        QVERIFY(!bIsReadableClip(QDir(m_dir.path()).filePath("none.png")));
    }

    void saveDialogAddsTheDefaultExtension_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");
        QTest::newRow("no extension") << "shot"
                                      << "shot.tif";
        // An extension that was typed is kept even though it is not the default one.
        QTest::newRow("another extension") << "shot.mov"
                                           << "shot.mov";
        // A dot with nothing after it does not count as an extension, so .tif is added after the
        // dot and two dots remain.
        QTest::newRow("bare dot") << "shot."
                                  << "shot..tif";
    }

    void saveDialogAddsTheDefaultExtension()
    {
        QFETCH(QString, typed);
        QFETCH(QString, result);
        testenv::DialogDriver driver;
        driver.handler = [&](QWidget* dialog) {
            auto* files = qobject_cast<QFileDialog*>(dialog);
            // False tells the driver that this dialog was not handled here; only a file dialog
            // gets the typed name.
            if (!files)
                return false;
            // Finds the name field by the object name that Qt gives it in its own file dialog; a
            // native dialog has no such child.
            files->findChild<QLineEdit*>("fileNameEdit")->setText(typed);
            // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call
            // is virtual, so the file dialog's own version still runs.
            static_cast<QDialog*>(files)->accept();
            return true;
        };
        const QString name = qstrGetSaveFileName(m_dir.path(), nullptr, 1);
        QCOMPARE(QFileInfo(name).fileName(), result);
        QVERIFY(!pGetUserSettings()->value("SaveFileFilter").toString().isEmpty());
    }

    void cancelledSaveDialogStillStoresTheFilter()
    {
        // Removed first, because an earlier test may have stored it, and its presence at the end
        // would then prove nothing.
        pGetUserSettings()->remove("SaveFileFilter");
        testenv::DialogDriver driver;
        // No handler is set, so the dialog is dismissed and the name comes back empty.
        QVERIFY(qstrGetSaveFileName(m_dir.path(), nullptr, 1).isEmpty());
        QCOMPARE(driver.seen.size(), 1);
        QVERIFY(pGetUserSettings()->contains("SaveFileFilter"));
    }

    void xmlReportsShowEachAndKeepTheLast()
    {
        XmlErrorHandler handler;
        testenv::DialogDriver driver;
        QVERIFY(handler.errorString().isEmpty());
        // Returning true lets the parser go on after a warning; the two error methods return
        // false, which tells it to stop.
        QVERIFY(handler.warning(QXmlParseException("first warning", 1, 2)));
        QVERIFY(handler.warning(QXmlParseException("second warning", 3, 4)));
        QVERIFY(!handler.fatalError(QXmlParseException("fatal", 5, 6)));
        QVERIFY(!handler.error(QXmlParseException("error", 7, 8)));
        QCOMPARE(driver.qslMessages(), (QStringList {"first warning", "second warning", "fatal", "error"}));
        for (const auto& seen : driver.seen)
            QCOMPARE(seen.qstrTitle, QStringLiteral("Corvane"));
        // Each report replaces the one before, so the text is that of the last call, even though a
        // fatal error came earlier.
        QCOMPARE(handler.errorString(), QStringLiteral("error"));
    }

    void logLineEndsAtAZeroCharacter()
    {
        const QString file = QDir(m_dir.path()).filePath("log.txt");
        Vosk::Logger::instance()->Start(file.toStdString(), "Plintra");
        // QString can hold a zero character in the middle, but the log line has to end there, so
        // "after" must not reach the file.
        vLogMessage(QStringLiteral("before") + QChar(0) + QStringLiteral("after"));
        // The log is stopped before the file is read, so that the line has been written out by
        // then.
        Vosk::Logger::instance()->Stop();
        QFile log(file);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        QVERIFY(text.contains("before"));
        QVERIFY(!text.contains("after"));
    }
};

PLINTRA_TEST_MAIN(TstFileFormats)
#include "tst_fileformats.moc"
