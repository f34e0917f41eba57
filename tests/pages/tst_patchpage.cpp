// The Patch page in the real main window: its controls and clip choosers on its tab, a blur
// switch as one undo step per click, edits that change no parameter, mapped keys that click
// nothing while the preferences list them, and a texture import that misses the current
// frame.
#include "ComboDriving.h"
#include "ProjectFixtures.h"
#include "TestEnvironment.h"
#include "TrackPageFixture.h"

#include "app/ProgramState.h"
#include "app/ShellAccessors.h"
#include "clips/NewProjectDialog.h"
#include "pages/compositing/frmPatchPage.h"
#include "preferences/frmPreferences.h"
#include "velmor/layers.h"
#include "viewer/ViewOptionsManager.h"
#include "widgets/CWKClipComboBox.h"
#include "widgets/CWKLineEditDouble.h"
#include "widgets/CWKSlider.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QPushButton>
#include <QTimer>

// Drives the Patch page with simulated mouse and key events inside the main window and checks the
// outcome in both the widgets and the project: parameter values, undo position, clip names and the
// displayed clip. The window, the temporary folder and the tracking clip are made once for the
// run. Around each test function, and each data row, a project is opened on that clip with a newly
// added layer selected, then closed again. The tests therefore share the window but start from
// their own project and layer, which the lookup helpers read through the members.
class TstPatchPage : public QObject {
    Q_OBJECT

private:
    TrackPageWindow m_w;
    QTemporaryDir m_dir;
    QString m_qstrClip;
    int m_iLayer = 0;

    frmPatchPage* pPage() const { return m_w.pWindow->findChild<frmPatchPage*>(); }
    // Finds a control by object name and type together; a mismatch in either gives null.
    template <class T> T* pChild(const char* name) const { return pPage()->findChild<T*>(QLatin1String(name)); }
    // Looks the set up on each call because the project and layer change with every init(); a
    // pointer kept from an earlier test would belong to a closed project.
    CW_InsertParameterSet* pParameters() const { return pGetInsertParameters(m_w.pProject, m_iLayer); }

private slots:
    void initTestCase()
    {
        // A failed check here makes Qt Test skip all the test functions, so none runs without its
        // clip or window.
        QVERIFY(m_dir.isValid());
        m_qstrClip = testenv::qstrWriteTrackingClip(m_dir.filePath(QStringLiteral("plane")), CW_MOTION_TRANSLATION, 4);
        QVERIFY(!m_qstrClip.isEmpty());
        QVERIFY(m_w.bMake());
    }
    void init()
    {
        m_w.pOpen(m_qstrClip);
        // The layer has to exist before it can be selected, and its id is kept for pParameters().
        m_iLayer = standin::testing::iAddLayer(m_w.pProject, QStringLiteral("Patch"));
        QVERIFY(bSetCurrentSelection(m_w.pProject, m_iLayer, false));
        m_w.vShowTab(QStringLiteral("Insert"));
        m_w.vShowTab(QStringLiteral("Patch"));
        m_w.pWindow->sltUpdateGUI(2);
        // Delivers events still queued from the tab switches and the refresh, so the test body
        // starts from a settled page.
        QCoreApplication::processEvents();
    }
    void cleanup() { m_w.vClose(); }
    void cleanupTestCase() { m_w.vDestroy(); }

    // The tab shows its controls; the input and texture choosers list the clips after
    // "Import", the output chooser after "None"; entering the page shows the surface.
    void tabShowsControlsAndClips()
    {
        QVERIFY(pPage()->isVisible());
        // Polls rather than checking once, since the button may become visible only after further
        // events.
        QTRY_VERIFY(pChild<QPushButton>("btnCreatePatch")->isVisible());
        QVERIFY(pChild<QCheckBox>("chkbxTrackOnRender")->isVisible());
        QVERIFY(pGetViewOptionsManager()->showSurface);
        const char* combos[] = {"iccboxInputClip", "iccboxInsertClip", "iccboxOutputClip"};
        for (const char* name : combos) {
            auto* combo = pChild<CWKClipComboBox>(name);
            // The fixed first entry plus at least one clip; the name in the failure message tells
            // which chooser fell short.
            QVERIFY2(combo->count() >= 2, name);
            QCOMPARE(combo->itemText(0), QString::fromLatin1(name) == QLatin1String("iccboxOutputClip")
                    ? QStringLiteral("None")
                    : QStringLiteral("Import"));
            QVERIFY(combo->vecGetClipIDs().end() != std::find(combo->vecGetClipIDs().begin(), combo->vecGetClipIDs().end(), 1));
        }
    }

    // Each click of Blur is one undo step.
    void focusBlurOneStepPerClick()
    {
        const unsigned long long before = uiGetUndoHistoryPosition(m_w.pProject);
        QCheckBox* blur = pChild<QCheckBox>("chkbxFocusBlur");
        // Focus starts elsewhere, so if the first click also moves focus, that must not add an
        // undo step of its own.
        pChild<QWidget>("tabControls")->setFocus();
        // Aims near the left edge, at the box itself: the default centre of a stretched check box
        // can lie outside its clickable area.
        QTest::mouseClick(blur, Qt::LeftButton, {}, QPoint(8, blur->height() / 2));
        QVERIFY(pParameters()->pFocusBlur->valueAt(0.0f));
        const unsigned long long one = uiGetUndoHistoryPosition(m_w.pProject);
        QVERIFY(one != before);
        QTest::mouseClick(blur, Qt::LeftButton, {}, QPoint(8, blur->height() / 2));
        QVERIFY(!pParameters()->pFocusBlur->valueAt(0.0f));
        bool reRender = false;
        // With positions P0 before, P1 after the first click and P2 after the second, one undo
        // must land on P1 and the next on P0. A click that pushed two steps would leave the undo
        // short of its mark.
        QVERIFY(bUndo(m_w.pProject, reRender));
        QCOMPARE(uiGetUndoHistoryPosition(m_w.pProject), one);
        QVERIFY(pParameters()->pFocusBlur->valueAt(0.0f));
        QVERIFY(bUndo(m_w.pProject, reRender));
        QCOMPARE(uiGetUndoHistoryPosition(m_w.pProject), before);
    }

    // Each name serves as both row label and object name, giving nine rows that each run with
    // their own init() and cleanup().
    void editsChangeNoParameter_data()
    {
        QTest::addColumn<QString>("edit");
        for (const char* name : {"dedtIntensityAll", "dedtIntensityRed", "dedtFocusBlur", "dedtMotionBlur",
                 "dedtEdgeEnhancement", "dedtAntialiasing", "dedtIntensityAlpha", "dedtEdgeWidthTop",
                 "dedtEdgeWidthLeft"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void editsChangeNoParameter()
    {
        QFETCH(QString, edit);
        auto* field = pPage()->findChild<CWKLineEditDouble*>(edit);
        QVERIFY(field);
        // The result is unused; calling it before the baselines are read keeps any effect of the
        // lookup itself out of the comparison.
        pParameters();
        const unsigned long long changes = standin::testing::uiGetParameterChangeCount();
        const unsigned long long position = uiGetUndoHistoryPosition(m_w.pProject);
        field->setFocus();
        // Selecting everything and deleting it leaves the field empty, so the text entered is
        // exactly 0.7 and not an addition to the old value.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, QStringLiteral("0.7"));
        QTest::keyClick(field, Qt::Key_Return);
        // Lets queued reactions to the edit run first; otherwise a late change would slip past the
        // comparisons.
        QCoreApplication::processEvents();
        QCOMPARE(standin::testing::uiGetParameterChangeCount(), changes);
        QCOMPARE(uiGetUndoHistoryPosition(m_w.pProject), position);
    }

    // A mapped key clicks nothing; the preferences hold the page's seventeen keys.
    void mappedKeysDoNothing()
    {
        // Compares addresses, so the preferences must hold the page's own map and not an equal
        // copy.
        QCOMPARE(g_pPreferences->pGetRegisteredKeyMap(QStringLiteral("Patch")), &pPage()->mapGetKeyMappings());
        QCOMPARE(pPage()->mapGetKeyMappings().size(), 17);
        pPage()->setFocus();
        QTest::keyClick(pPage(), Qt::Key_J);
        QTest::keyClick(pPage(), Qt::Key_A, Qt::ShiftModifier);
        // Keeps the event loop running for a while, so that a delayed reaction to the keys would
        // show before the checks.
        QTest::qWait(150);
        QVERIFY(!pChild<QCheckBox>("chkbxFocusBlur")->isChecked());
        QVERIFY(!pParameters()->pFocusBlur->valueAt(0.0f));
        QVERIFY(!pParameters()->pAntialiasing->valueAt(0.0f));
    }

    // A texture whose frames start after the current frame: the notice, and the display stays.
    void textureImportMissingTheFrame()
    {
        const QString folder = m_dir.filePath(QStringLiteral("texture"));
        QDir().mkpath(folder);
        // Writes four frames, 2001 to 2004, as the upper bound is excluded.
        for (int n = 2001; n < 2005; ++n)
            QVERIFY(testenv::bWriteImage(QDir(folder).filePath(QStringLiteral("logo.%1.png").arg(n)), 64, 48));
        const CW_CLIP_ID shownBefore = eGetClipIDToDisplay(m_w.pProject);
        testenv::DialogDriver driver;
        auto files = testenv::fnAnswerFileDialog(QDir(folder).filePath(QStringLiteral("logo.2001.png")));
        driver.handler = [&](QWidget* shown) {
            // The file dialog answerer gets the first look at each window; what it declines is
            // tested for being the clip dialog, and false reports a window not handled here.
            if (files(shown))
                return true;
            auto* dialog = qobject_cast<NewProjectDialog*>(shown);
            if (!dialog)
                return false;
            // Deferred until the handler has returned, because choosing a clip brings up a file
            // dialog that this same handler must answer. The file is picked before Ok accepts it,
            // and the timer is dropped if the dialog is destroyed first.
            QTimer::singleShot(0, dialog, [dialog] {
                QTest::mouseClick(dialog->chooseClipButton, Qt::LeftButton);
                QTest::mouseClick(dialog->buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
            });
            return true;
        };
        auto* combo = pChild<CWKClipComboBox>("iccboxInsertClip");
        QCOMPARE(combo->itemText(0), QStringLiteral("Import"));
        testenv::vChooseComboEntry(combo, 0);
        // Waits until no modal window is left, so the import and its notice are finished before
        // the results are read.
        QTRY_COMPARE(QApplication::activeModalWidget(), static_cast<QWidget*>(nullptr));
        const CW_CLIP_ID clip = eGetLastClipID(m_w.pProject);
        QCOMPARE(qstrGetClipName(m_w.pProject, clip), QStringLiteral("logo"));
        // The texture is still assigned to the layer even though the display does not switch to
        // it.
        QCOMPARE(pParameters()->pInsertClip->valueAt(0.0f), clip);
        // Compares the whole list, so a second message would fail as surely as a missing one.
        QCOMPARE(driver.qslMessages(),
            QStringList {"Current frame out of range of new clip.\nReverting display to previously displayed clip."});
        QCOMPARE(eGetClipIDToDisplay(m_w.pProject), shownBefore);
    }
};

PLINTRA_TEST_MAIN(TstPatchPage)
#include "tst_patchpage.moc"
