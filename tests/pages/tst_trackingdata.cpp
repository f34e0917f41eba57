// The tracking pages' import and export of tracking data, in the real main window: the
// export buttons open the export dialogs on the main window; the import asks for a file
// in the remembered folder, remembers the chosen one's folder with a closing "/", and
// brings the track of an exported layer into a fresh project as a new layer that the panels
// show at once and one Undo removes; a cancelled choice changes nothing, and a damaged file
// is one message that leaves the project as it was.
#include "ProjectFixtures.h"
#include "TestEnvironment.h"
#include "TrackPageFixture.h"

#include "Vosk.h"
#include "app/Settings.h"
#include "app/ShellAccessors.h"
#include "clips/frmExportShapeData.h"
#include "clips/frmExportTrackingData.h"
#include "pages/tracking/frmAdjustTrackPage.h"
#include "viewer/CWKLayerTable.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>

namespace {

namespace sit = standin::testing;

constexpr int kiTdFrames = 4;
const QString kqstrTdFolderKey = QStringLiteral("LastReadTrackingDataFolder");

} // namespace

class TstTrackingData : public QObject {
    Q_OBJECT

private:
    TrackPageWindow m_w;
    QTemporaryDir m_dir;
    QString m_qstrClip;

    QString qstrPath(const QString& name) const { return QDir(m_dir.path()).filePath(name); }

    // The page on the tab of that name, current.
    CWKControlForm* pPage(const QString& tab)
    {
        m_w.vShowTab(tab);
        QCoreApplication::processEvents();
        return pGetCurrentControlForm();
    }

    // A fresh project of the clip, shown from frame 1001, current in the window.
    CW_Instance pFresh()
    {
        CW_Instance project = m_w.pOpen(m_qstrClip);
        CW_BaseClipInfo info = *pcstctGetBaseClipInfo(project, 1);
        info.iFrameOffset = 1001;
        sit::vRegisterClip(project, 1, info);
        m_w.pWindow->sltUpdateGUI(2);
        return project;
    }

    // The same with a layer drawn on the plane and tracked to the end.
    CW_Instance pTracked(int& layer)
    {
        CW_Instance project = pFresh();
        layer = testenv::iDrawTrackingLayer(project, testenv::vecTrackingTruth(CW_MOTION_AFFINE, 0));
        bUpdateLayerFrameToCurrentFrame(project);
        for (unsigned int k = 0; k + 1 < unsigned(kiTdFrames); ++k) {
            bTrackSelectionToNextFrame(project);
            bMakeFrameCurrent(project, k + 1);
        }
        bMakeFrameCurrent(project, 0);
        m_w.pWindow->sltSetFrame(0);
        m_w.pWindow->sltUpdateGUI(2);
        return project;
    }

    static void vImportOn(CWKControlForm* page)
    {
        // The pages hide their import button; the slot is the way in.
        QVERIFY(QMetaObject::invokeMethod(page, "btnImportTrackingData_clicked"));
    }

    int iTableRows() { return m_w.pWindow->findChild<CWKLayerTable*>()->rowCount(); }

    // The viewer as it is on the screen, not drawn again for the look.
    QImage imgOnScreen()
    {
        QCoreApplication::processEvents();
        const QPoint at = m_w.pViewer->mapTo(m_w.pWindow, QPoint(0, 0));
        return QGuiApplication::primaryScreen()
            ->grabWindow(m_w.pWindow->winId(), at.x(), at.y(), m_w.pViewer->width(), m_w.pViewer->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    static int iChangedPixels(const QImage& a, const QImage& b)
    {
        if (a.size() != b.size())
            return -1;
        int changed = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                changed += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        return changed;
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        QVERIFY(m_dir.isValid());
        m_qstrClip = testenv::qstrWriteTrackingClip(qstrPath(QStringLiteral("clip")), CW_MOTION_AFFINE, kiTdFrames);
        QVERIFY(!m_qstrClip.isEmpty());
        QVERIFY(m_w.bMake());
    }

    void cleanup()
    {
        pGetUserSettings()->remove(kqstrTdFolderKey);
        m_w.vShowTab(QStringLiteral("Track"));
        m_w.vClose();
    }

    void cleanupTestCase() { m_w.vDestroy(); }

    void cancelledImportChangesNothing_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::newRow("Track") << "Track";
        QTest::newRow("AdjustTrack") << "AdjustTrack";
    }

    // The file dialog opens in the remembered folder with the tracking-data filter; cancelled,
    // it leaves the remembered folder, the layers and the history as they were.
    void cancelledImportChangesNothing()
    {
        QFETCH(QString, tab);
        int layer = 0;
        CW_Instance project = pTracked(layer);
        CWKControlForm* page = pPage(tab);
        const QString remembered = qstrPath(QStringLiteral("clip")) + QLatin1Char('/');
        pGetUserSettings()->setValue(kqstrTdFolderKey, remembered);
        const auto steps = sit::vecGetUndoSteps(project);
        const int layers = int(pglGetLayerIDList(project).size());
        testenv::DialogDriver driver;
        QString folder;
        QStringList filters;
        driver.handler = [&](QWidget* modal) {
            if (auto* files = qobject_cast<QFileDialog*>(modal)) {
                folder = files->directory().absolutePath();
                filters = files->nameFilters();
            }
            return testenv::fnAnswerFileDialog(QString())(modal);
        };
        // The page's own button is hidden whatever the state.
        QVERIFY(page->findChild<QPushButton*>(QStringLiteral("btnImportTrackingData"))->isHidden());
        vImportOn(page);
        QCOMPARE(driver.seen.size(), 1);
        QCOMPARE(driver.seen.first().qstrTitle, QStringLiteral("Choose a tracking data file"));
        QCOMPARE(folder + QLatin1Char('/'), remembered);
        QCOMPARE(filters,
            (QStringList {QStringLiteral("Brindle XML Tracking Data File (*.xml)"), QStringLiteral("All Files (*.* *)")}));
        QCOMPARE(pGetUserSettings()->value(kqstrTdFolderKey).toString(), remembered);
        QCOMPARE(int(pglGetLayerIDList(project).size()), layers);
        QCOMPARE(sit::vecGetUndoSteps(project), steps);
    }

    void exportThenImport_data()
    {
        QTest::addColumn<QString>("exportTab");
        QTest::addColumn<QString>("importTab");
        QTest::newRow("from Track into AdjustTrack") << "Track" << "AdjustTrack";
        QTest::newRow("from AdjustTrack into Track") << "AdjustTrack" << "Track";
    }

    // A tracked layer's XML, saved through a page's Export button, imported through the other
    // page into a fresh project: the new layer holds the same corners at every frame, the
    // layer panel lists it without a refresh asked for, the folder is remembered with its
    // "/", and one Undo takes it away again.
    void exportThenImport()
    {
        QFETCH(QString, exportTab);
        QFETCH(QString, importTab);
        int layer = 0;
        CW_Instance tracked = pTracked(layer);
        const auto surfaces = sit::stctGetLayerGeometry(tracked, layer).mapSurfaceKeys;
        const QString name = qstrGetLayerName(tracked, layer);
        CWKControlForm* page = pPage(exportTab);
        const QString folder = qstrPath(QStringLiteral("exported ") + exportTab);
        QDir().mkpath(folder);
        {
            testenv::DialogDriver driver;
            driver.handler = [&](QWidget* modal) -> bool {
                if (testenv::fnAnswerFileDialog(folder + QStringLiteral("/card"))(modal))
                    return true;
                auto* dialog = qobject_cast<frmExportTrackingData*>(modal);
                if (!dialog || !QTest::qWaitForWindowActive(dialog))
                    return false;
                const int xml = dialog->cboxFormat->findText(QStringLiteral("Tracking XML"));
                dialog->cboxFormat->setCurrentIndex(xml);
                dialog->formatChanged(xml);
                QTimer::singleShot(0, dialog, [dialog] { QTest::mouseClick(dialog->buttonOk, Qt::LeftButton); });
                return true;
            };
            auto* exportButton = page->findChild<QPushButton*>(QStringLiteral("btnExportTrackingData"));
            QVERIFY(exportButton->isEnabled());
            QTest::mouseClick(exportButton, Qt::LeftButton);
            QCOMPARE(driver.seen.size(), 2);
            QCOMPARE(driver.seen.first().qstrClass, QStringLiteral("frmExportTrackingData"));
        }
        const QString file = folder + QStringLiteral("/card.xml");
        QVERIFY(QFile::exists(file));

        CW_Instance project = pFresh();
        page = pPage(importTab);
        QCOMPARE(iTableRows(), 0);
        m_w.pWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(m_w.pWindow));
        QTRY_VERIFY_WITH_TIMEOUT(m_w.pViewer->uiGetSwapCount() > 0, 5000);
        const QImage before = imgOnScreen();
        {
            testenv::DialogDriver driver;
            driver.handler = testenv::fnAnswerFileDialog(file);
            vImportOn(page);
            QCOMPARE(driver.seen.size(), 1);
        }
        const QString remembered = pGetUserSettings()->value(kqstrTdFolderKey).toString();
        QCOMPARE(remembered, QFileInfo(file).absolutePath() + QLatin1Char('/'));
        QVERIFY(remembered.endsWith(QLatin1Char('/')));
        QCOMPARE(int(pglGetLayerIDList(project).size()), 1);
        const int imported = pglGetLayerIDList(project).front();
        QCOMPARE(qstrGetLayerName(project, imported), name);
        const auto read = sit::stctGetLayerGeometry(project, imported).mapSurfaceKeys;
        QCOMPARE(read.size(), surfaces.size());
        for (const auto& [frame, corners] : surfaces)
            for (std::size_t i = 0; i < 4; ++i)
                QVERIFY(std::hypot(read.at(frame)[i].x() - corners[i].x(), read.at(frame)[i].y() - corners[i].y()) < 1e-4);
        // The panels and the viewer were brought up to date by the import itself: on the
        // screen, the new layer's outline is drawn over the frame.
        QCOMPARE(iTableRows(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(iChangedPixels(before, imgOnScreen()) > 100, 5000);
        // The name's column.
        QCOMPARE(m_w.pWindow->findChild<CWKLayerTable*>()->item(0, 3)->text(), name);
        QCOMPARE(sit::vecGetUndoSteps(project), std::vector<std::string> {"ImportTrackingData"});

        QVERIFY(m_w.pWindow->actEditUndo->isEnabled());
        m_w.pWindow->actEditUndo->trigger();
        QVERIFY(pglGetLayerIDList(project).empty());
        QCOMPARE(iTableRows(), 0);
    }

    void exportButtonsOpenTheirDialogs_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("Track, tracking data") << "Track" << "btnExportTrackingData" << "frmExportTrackingData";
        QTest::newRow("Track, shape data") << "Track" << "btnExportShapeData" << "frmExportShapeData";
        QTest::newRow("AdjustTrack, tracking data") << "AdjustTrack" << "btnExportTrackingData"
                                                    << "frmExportTrackingData";
    }

    // Each export button runs its dialog on the main window; closed, it writes nothing.
    void exportButtonsOpenTheirDialogs()
    {
        QFETCH(QString, tab);
        QFETCH(QString, button);
        QFETCH(QString, dialog);
        int layer = 0;
        pTracked(layer);
        CWKControlForm* page = pPage(tab);
        QWidget* parent = nullptr;
        testenv::DialogDriver driver;
        driver.handler = [&](QWidget* modal) {
            parent = modal->parentWidget();
            return false;
        };
        auto* pushed = page->findChild<QPushButton*>(button);
        QVERIFY(pushed && pushed->isVisible() && pushed->isEnabled());
        QTest::mouseClick(pushed, Qt::LeftButton);
        QCOMPARE(driver.seen.size(), 1);
        QCOMPARE(driver.seen.first().qstrClass, dialog);
        QCOMPARE(parent, static_cast<QWidget*>(m_w.pWindow));
    }

    // A damaged file: the chosen folder is remembered, one box titled as the XML reader's
    // reports are says what is wrong, and the project stays as it was.
    void damagedFileIsOneMessage()
    {
        int layer = 0;
        CW_Instance project = pTracked(layer);
        CWKControlForm* page = pPage(QStringLiteral("AdjustTrack"));
        const auto steps = sit::vecGetUndoSteps(project);
        const QString file = qstrPath(QStringLiteral("cut.xml"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("<?xml version=\"1.0\"?>\n<trackingdata version=\"1\" layer=\"Card\" width=\"240\" height=\"180\" "
                  "pixelaspect=\"1\" inverted=\"0\">\n    <frame number=\"1001\" x1=\"60.0000\" y1=\"45");
        out.close();
        testenv::DialogDriver driver;
        driver.handler = testenv::fnAnswerFileDialog(file);
        vImportOn(page);
        QCOMPARE(driver.seen.size(), 2);
        QCOMPARE(driver.seen[1].qstrTitle, QStringLiteral("Corvane"));
        QVERIFY2(driver.seen[1].qstrText.startsWith(QStringLiteral("The tracking data in \"cut.xml\" cannot be imported: it is not well-formed XML")),
            qPrintable(driver.seen[1].qstrText));
        QCOMPARE(pGetUserSettings()->value(kqstrTdFolderKey).toString(), QFileInfo(file).absolutePath() + QLatin1Char('/'));
        QCOMPARE(pglGetLayerIDList(project), std::vector<int> {layer});
        QCOMPARE(sit::vecGetUndoSteps(project), steps);
    }
};

PLINTRA_TEST_MAIN(TstTrackingData)
#include "tst_trackingdata.moc"
