// The Clip page in the real main window over a clip of 240 files shot_0001.png ...: its
// attributes, delete and rename, frame offset and rate, field order and cadence, start and
// end modes, and the two dialogs it opens for output folder and clip output settings.
#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "app/CWKCustomEvent.h"
#include "app/CWKGUIThreadedProcess.h"
#include "app/ChoiceTables.h"
#include "app/ProjectManagerInstance.h"
#include "app/Settings.h"
#include "clips/frmChangeClipSettings.h"
#include "clips/frmChangeDefaultOutputDirectory.h"
#include "clips/frmClipPage.h"
#include "mainwindow/frmMain.h"
#include "standin/imaging/Fields.h"
#include "standin/imaging/Frame.h"
#include "standin/media/FrameFile.h"
#include "standin/testing/testing.h"
#include "velmor.h"
#include "widgets/CWKIntValidator.h"
#include "widgets/CWKSlider.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QCheckBox>
#include <cmath>
#include <QTabWidget>

// Drives a real frmMain and its clip page with simulated mouse and key input, then checks both
// what the widgets show and what the project holds. One window serves the whole run, while each
// test and data row gets a fresh temporary folder and builds its own project there through
// pOpen(), often adding a rendered clip with eRendered(). Tests that edit project data directly
// refresh the window before they rely on its widgets. Modal dialogs block the click that opens
// them, so a DialogDriver is set up beforehand to answer them. After a test, cleanup() waits for
// the background worker before it takes the project away and clears injected faults and delays.
class TstClipPage : public QObject {
    Q_OBJECT

private:
    // Owned by hand: made in initTestCase(), deleted in cleanupTestCase(). Every test shares it,
    // so window state such as a selected tab carries over from one test to the next.
    frmMain* m_pWindow = nullptr;
    // A child found inside m_pWindow, not owned here; it dies with the window.
    frmClipPage* m_pPage = nullptr;
    // Replaced in init(), which removes the previous test's folder from disk. By then cleanup()
    // has already detached the project that read from it.
    std::unique_ptr<QTemporaryDir> m_pDir;
    // Set by pOpen() and null between tests. The helpers below dereference what they look up in
    // it, so pOpen() has to come first.
    CW_Instance m_pProject = nullptr;

    QString qstrPath(const QString& name) const { return QDir(m_pDir->path()).filePath(name); }
    Ui::frmClipPage& ui() { return m_pPage->form(); }

    // The event pass after the update lets posted work and repaints run, so the caller's next
    // check sees settled widgets.
    void vRefresh()
    {
        m_pWindow->sltUpdateGUI(2);
        QCoreApplication::processEvents();
    }

    // A project over count files in "folder", the Clip tab current.
    CW_Instance pOpen(int count = 240)
    {
        // The writer returns the path of a file of the sequence, and the project is created from
        // that one path; the clip found from it has all count files.
        const QString first = testenv::qstrWriteSequence(qstrPath("folder"), "shot_", count);
        m_pProject = standin::testing::pCreateProjectFromClip(first, "shot");
        // Published before the refresh, because sltUpdateGUI() is not handed a project.
        ProjectManagerInstance::instance()->setInstance(m_pProject);
        vRefresh();
        return m_pProject;
    }

    // Edits a copy and stores the whole structure, so fields the callback leaves alone keep their
    // values. Nothing is derived here: a callback that changes iFieldMode must also set a matching
    // height or count. The clip must exist, since its lookup is dereferenced directly.
    void vSetBase(CW_CLIP_ID clip, const std::function<void(CW_BaseClipInfo&)>& edit)
    {
        CW_BaseClipInfo base = *pcstctGetBaseClipInfo(m_pProject, clip);
        edit(base);
        vSetBaseClipInfo(m_pProject, clip, base);
        vRefresh();
    }

    // A rendered clip of two files out_0001.png, out_0002.png in the folder.
    CW_CLIP_ID eRendered(const QString& folder, const QString& name = "out")
    {
        testenv::qstrWriteSequence(folder, name + "_", 2);
        // Starting from clip 1's description, the new clip inherits everything not set below, such
        // as the ".png" suffix. The fields that are set must agree with the two files just
        // written: prefix "out_" and last number 2.
        CW_ClipInfo rendered = *pcstctGetClipInfo(m_pProject, 1);
        rendered.qstrFolder = folder + "/";
        rendered.qstrFileName = name + "_";
        rendered.iLastFileNumber = 2;
        // This flag sets the clip apart from the source clip, for which the page disables both
        // deletion and the output settings.
        rendered.bSourceClip = false;
        return eRegisterBaseClip(m_pProject, name, *pcstctGetBaseClipInfo(m_pProject, 1), rendered);
    }

    // Finds the row by clip id instead of assuming that row and id agree, as the list also holds
    // an entry with id 0. Choosing through the list runs the page's own selection handling, which
    // the last check confirms.
    void vPick(CW_CLIP_ID clip)
    {
        const std::vector<int>& ids = ui().iccboxCurrentClip->vecGetClipIDs();
        const auto it = std::find(ids.begin(), ids.end(), int(clip));
        // A failing check in a helper returns from the helper alone. The test is marked as failed,
        // but the caller's remaining lines still run.
        QVERIFY(it != ids.end());
        testenv::vChooseInList(ui().iccboxCurrentClip, int(it - ids.begin()));
        QCOMPARE(m_pPage->eGetCurrentClip(), clip);
    }

    // With everything selected, the first key replaces the old text. Return ends the edit, which
    // is the moment the page stores the value; without it the project would still hold the old
    // one.
    void vType(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    // A radio button takes clicks on its mark and caption, at its left end.
    void vClickRadio(QAbstractButton* radio)
    {
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));
    }

    // Selects by caption so the tests don't depend on tab order. A caption that no tab carries
    // leaves the current tab as it is.
    void vShowTab(QTabWidget* tabs, const QString& caption)
    {
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == caption)
                tabs->setCurrentIndex(i);
    }

private slots:
    void initTestCase()
    {
        // Written before the window is constructed, so that both the constructor and
        // sltConfigureGUI() find the setting in place.
        pGetUserSettings()->setValue(QStringLiteral("FirstRun"), false);
        m_pWindow = new frmMain();
        m_pWindow->sltConfigureGUI();
        m_pWindow->resize(1300, 1000);
        m_pWindow->show();
        // Simulated clicks use positions taken from widget sizes, and one test counts paint
        // events; both need a window that is laid out and on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_pWindow));
        m_pPage = m_pWindow->findChild<frmClipPage*>();
        QVERIFY(m_pPage);
        // Chosen once for the whole run; the tests switch tabs inside the page but leave this
        // outer tab alone.
        vShowTab(m_pWindow->pGetModuleTabWidget(), "Clip");
    }
    void cleanupTestCase() { delete m_pWindow; }
    void init() { m_pDir = std::make_unique<QTemporaryDir>(); }
    void cleanup()
    {
        // The order matters. A conversion may still be running when a test ends, so the worker is
        // waited for first; then the project is withdrawn and the window refreshed without it,
        // before the test state is reset.
        vWaitForExecutingThreadedToFinish(true);
        ProjectManagerInstance::instance()->setInstance(nullptr);
        m_pWindow->sltUpdateGUI(1);
        m_pProject = nullptr;
        standin::testing::vReset();
        // Two tests slow the conversion by 1500 ms. A delay left behind would hold up conversions
        // in later tests.
        standin::testing::vSetOperationDelay("bConvertLastChangedClip", 0);
        QCoreApplication::processEvents();
    }

    void attributesOfTheMainClip()
    {
        pOpen();
        QCOMPARE(ui().edtUserClipName->text(), QStringLiteral("shot"));
        // The name joins folder, prefix, the first and last file number in brackets, and suffix,
        // so 240 files appear as "shot_[1...240].png".
        QCOMPARE(ui().edtClipName->text(), qstrPath("folder") + "/shot_[1...240].png");
        QCOMPARE(ui().edtClipWidth->text(), QStringLiteral("64"));
        QCOMPARE(ui().edtClipHeight->text(), QStringLiteral("48"));
        QCOMPARE(ui().edtClipLength->text(), QStringLiteral("240"));
        const CW_ClipInfo* info = pcstctGetClipInfo(m_pProject, 1);
        // The depth is per pixel at eight bits a channel: format 3 gives 32, format 2 gives 24,
        // the rest 8. Reading the format from the clip keeps the check valid whichever way the PNG
        // files are loaded.
        QCOMPARE(ui().edtClipBitDepth->text(),
            QString::number(info->iImageFormat == 3 ? 32
                    : info->iImageFormat == 2       ? 24
                                                    : 8));
        // The format number is the index into this list: 0 is Grey, 2 is RGB, 3 is RGBA. Index 1
        // holds an empty text so that the later names keep their places.
        QCOMPARE(ui().edtPixelFormat->text(), QStringList({"Grey", "", "RGB", "RGBA"})[info->iImageFormat]);
        QCOMPARE(ui().edtPixelType->text(), QStringLiteral("UInt8"));
        QVERIFY(ui().edtUserClipName->isEnabled());
        // The main clip can be renamed but not deleted.
        QVERIFY(!ui().btnDeleteClip->isEnabled());
        QVERIFY(ui().btnImportClip->isEnabled());
        // A source clip has no output settings of its own.
        QVERIFY(!ui().btnChangeClipSettings->isEnabled());
        QCOMPARE(ui().cboxClipModeAfter->count(), 4);
        QCOMPARE(ui().cboxClipModeAfter->itemText(1), QString::fromLatin1(CW_CLIP_MODE_NAME[1]));
    }

    // Separated fields: the height shown is the frame's, the length in frames.
    // A frame step refreshes the page; its clip list and time offset, unchanged, are not
    // repainted (the list was once filled twice a refresh, with and without "None").
    void frameStepRepaintsNoUnchangedControl()
    {
        pOpen(40);
        eRendered(qstrPath("rendered"));
        // The rendered clip must be in the list before its ids are recorded and the counter is
        // attached; otherwise filling the list would count as a repaint.
        vRefresh();
        const std::vector<int> listed = ui().iccboxCurrentClip->vecGetClipIDs();
        QCOMPARE(listed.front(), 0);
        QCOMPARE(ui().iccboxCurrentClip->eGetCurrentClipID(), 1);
        int paints = 0;
        // The filter returns false, so events still reach the widgets and counting does not alter
        // their behaviour. It needs no removal at the end: Qt drops an event filter when the
        // filter object is destroyed.
        struct Counter : QObject {
            int* pPaints;
            explicit Counter(int* paints) : pPaints(paints) {}
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::Paint)
                    ++*pPaints;
                return false;
            }
        } counter(&paints);
        ui().iccboxCurrentClip->installEventFilter(&counter);
        ui().iedtClipTimeOffset->installEventFilter(&counter);
        const unsigned int before = uiGetFrameNumber(m_pProject);
        for (int step = 0; step < 4; ++step) {
            QTest::mouseClick(m_pWindow->btnNextFrame, Qt::LeftButton);
            QCoreApplication::processEvents();
        }
        // Gives a delayed repaint time to arrive and be counted, so that zero is not read too
        // early.
        QTest::qWait(100);
        // Proves that the four clicks really moved the frame; without this, zero paints could
        // simply mean that nothing happened.
        QCOMPARE(uiGetFrameNumber(m_pProject), before + 4);
        QCOMPARE(paints, 0);
        QCOMPARE(ui().iccboxCurrentClip->vecGetClipIDs(), listed);
        QCOMPARE(ui().iccboxCurrentClip->eGetCurrentClipID(), 1);
    }

    void separatedFieldsShowFrames()
    {
        pOpen(4);
        // The 64 x 48 files seen as separate fields: each of the 4 frames gives two fields of 24
        // lines, hence height 24 and count 8. The page has to turn these back into 24 * 2 = 48
        // lines and 8 / 2 = 4 frames.
        vSetBase(1, [](CW_BaseClipInfo& base) {
            base.iFieldMode = 1;
            base.uiHeight = 24;
            base.uiCount = 8;
        });
        QCOMPARE(ui().edtClipHeight->text(), QStringLiteral("48"));
        QCOMPARE(ui().edtClipLength->text(), QStringLiteral("4"));
        QVERIFY(ui().chkbxSeparateFields->isChecked());
        QVERIFY(ui().rbtnUpperFieldFirst->isChecked());
        QVERIFY(ui().rbtnLowerFieldFirst->isEnabled());
        // The cadence buttons stay disabled for a clip that is merely split into fields.
        QVERIFY(!ui().rbtn32PulldownBB->isEnabled());
    }

    void deleteAsksAndNoKeepsTheClip_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("no") << int(QMessageBox::No);
        QTest::newRow("yes") << int(QMessageBox::Yes);
    }

    void deleteAsksAndNoKeepsTheClip()
    {
        QFETCH(int, answer);
        pOpen(4);
        const CW_CLIP_ID out = eRendered(qstrPath("renders"), "take2");
        vRefresh();
        vPick(out);
        QVERIFY(ui().btnDeleteClip->isEnabled());
        testenv::DialogDriver driver;
        // Set before the click, because the message box opens and waits inside it.
        driver.messageButton = QMessageBox::StandardButton(answer);
        QTest::mouseClick(ui().btnDeleteClip, Qt::LeftButton);
        QCOMPARE(driver.qslMessages(), QStringList {"Delete clip take2?"});
        QCOMPARE(pcstctGetClipInfo(m_pProject, out) != nullptr, answer == QMessageBox::No);
        // Once the shown clip is gone, the page falls back to clip 1; after "No" the selection
        // stays where it was.
        QCOMPARE(m_pPage->eGetCurrentClip(), answer == QMessageBox::No ? out : CW_CLIP_ID(1));
        // The files stay on disk either way.
        QVERIFY(QFile::exists(qstrPath("renders/take2_0001.png")));
    }

    void deleteKeyOfThePage()
    {
        pOpen(4);
        const CW_CLIP_ID out = eRendered(qstrPath("renders"), "take2");
        vRefresh();
        vPick(out);
        testenv::DialogDriver driver;
        driver.messageButton = QMessageBox::No;
        // The event goes straight to the handler, so the result does not depend on which widget
        // has the focus.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_D, Qt::NoModifier, "d");
        m_pPage->keyPressEvent(&press);
        // A new key event starts out accepted, so this alone proves little; the question recorded
        // by the driver shows that the key did something. For Z below the flag does count, since
        // the page must have ignored the event itself.
        QVERIFY(press.isAccepted());
        // Polled because the question may come up after the key handler has returned.
        QTRY_COMPARE_WITH_TIMEOUT(driver.qslMessages(), QStringList {"Delete clip take2?"}, 5000);
        QKeyEvent other(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, "z");
        m_pPage->keyPressEvent(&other);
        QVERIFY(!other.isAccepted());
    }

    void rename_data()
    {
        // Each row gives the text typed, the clip name expected afterwards and the message
        // expected, where an empty message means that no dialog may appear. The blank row types
        // three spaces, which trimming reduces to an empty name.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("new name, trimmed") << "  plate A "
                                           << "plate A"
                                           << "";
        QTest::newRow("another clip's name") << "take2"
                                             << "shot"
                                             << "Clip name error: Name already in use by another clip.";
        QTest::newRow("empty") << "   "
                               << "shot"
                               << "Clip name error: A clip must have a name.";
    }

    // Typing passes through names of other clips and an empty field without a word; the
    // name is taken when the user is done.
    void rename()
    {
        QFETCH(QString, typed);
        QFETCH(QString, name);
        QFETCH(QString, message);
        pOpen(4);
        eRendered(qstrPath("renders"), "take2");
        // Typing "take2" passes through "t" after its first letter. With a clip of that name
        // present, a check made on every key would complain here.
        eRendered(qstrPath("renders"), "t");
        vRefresh();
        testenv::DialogDriver driver;
        QLineEdit* edit = ui().edtUserClipName;
        edit->setFocus();
        edit->selectAll();
        // Deleting the selection leaves the field empty for a moment, the other state that must
        // pass without a message before Return.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, typed);
        QCoreApplication::processEvents();
        QVERIFY2(driver.seen.isEmpty(), qPrintable(driver.qslMessages().join('|')));
        QCOMPARE(qstrGetClipName(m_pProject, 1), QStringLiteral("shot"));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(qstrGetClipName(m_pProject, 1), name);
        QCOMPARE(driver.qslMessages(), message.isEmpty() ? QStringList() : QStringList {message});
        // A refused name is also taken out of the field, which goes back to "shot".
        QCOMPARE(edit->text(), name);
        // An edit elsewhere stores nothing the name check refused.
        m_pPage->sltStoreParameters();
        QCOMPARE(qstrGetClipName(m_pProject, 1), name);
        // Storing the page again must not repeat the complaint: the count stays at 1 for a refused
        // name and at 0 for an accepted one.
        QCOMPARE(driver.qslMessages().size(), message.isEmpty() ? 0 : 1);
    }

    void titleShowsAClipEditAtOnce_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("changed");
        QTest::newRow("frame offset") << "iedtClipTimeOffset" << "1001" << true;
        QTest::newRow("clip name") << "edtUserClipName" << "plate A" << true;
        // A fresh clip has offset 0, so typing 0 stores the value it already has and must leave
        // the project unmodified.
        QTest::newRow("frame offset typed again as it was") << "iedtClipTimeOffset" << "0" << false;
    }

    // A clip edit in a project of one clip is a change to save, shown in the title as soon
    // as it is stored, not at the next frame step; storing what is already there is none.
    void titleShowsAClipEditAtOnce()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(bool, changed);
        pOpen(4);
        QCOMPARE(pglGetClipList(m_pProject).size(), std::size_t(1));
        // Clears the changed flag and redraws the title from it, so that a star seen later can
        // come only from the edit under test.
        vSetProjectHasChanged(m_pProject, false);
        m_pWindow->vUpdateWindowTitle(m_pProject, false);
        QVERIFY(!m_pWindow->windowTitle().endsWith(QStringLiteral(" *")));
        // Looked up by object name so a data row can choose the field; both fields are line edits,
        // which lets vType() handle either.
        auto* edit = m_pPage->findChild<QLineEdit*>(field);
        QVERIFY(edit);
        vType(edit, typed);
        QCOMPARE(bool(bProjectHasChanged(m_pProject)), changed);
        QCOMPARE(m_pWindow->windowTitle().endsWith(QStringLiteral(" *")), changed);
        // The clip is progressive here, so the typed offset is stored unchanged: "1001" becomes
        // 1001. With separated fields it would be doubled.
        if (field == QLatin1String("iedtClipTimeOffset"))
            QCOMPARE(pcstctGetBaseClipInfo(m_pProject, 1)->iFrameOffset, typed.toInt());
        else
            QCOMPARE(qstrGetClipName(m_pProject, 1), typed);
    }

    void frameOffsetOnSeparatedFields()
    {
        pOpen(4);
        vSetBase(1, [](CW_BaseClipInfo& base) {
            base.iFieldMode = 2;
            base.uiHeight = 24;
            base.uiCount = 8;
        });
        QVERIFY(ui().iedtClipTimeOffset->isEnabled());
        // The page takes the offset in frames, but a clip of separated fields stores it in fields:
        // 5 is stored as 5 * 2 = 10 and shown again as 10 / 2 = 5.
        vType(ui().iedtClipTimeOffset, "5");
        QCOMPARE(pcstctGetBaseClipInfo(m_pProject, 1)->iFrameOffset, 10);
        vRefresh();
        QCOMPARE(ui().iedtClipTimeOffset->text(), QStringLiteral("5"));
    }

    // A rate between the choices shows the nearest and stays what it is through edits that
    // store the page; a rate the user picks is written.
    void frameRateIsWrittenOnlyWhenPicked()
    {
        pOpen(4);
        // No choice matches 12, so the list shows 10 as the nearest. The text shown therefore
        // differs from the stored rate, which makes a careless write-back visible.
        vSetBase(1, [](CW_BaseClipInfo& base) { base.fFrameRate = 12.0f; });
        QCOMPARE(ui().cboxClipFrameRate->currentText(), QStringLiteral("10"));
        // Storing the offset saves the page as a whole; the rate must not be replaced by the 10 on
        // display.
        vType(ui().iedtClipTimeOffset, "1001");
        QCOMPARE(pcstctGetBaseClipInfo(m_pProject, 1)->iFrameOffset, 1001);
        // What a mask edit runs.
        m_pPage->sltStoreParameters();
        QCOMPARE(pcstctGetBaseClipInfo(m_pProject, 1)->fFrameRate, 12.0f);
        // Row 4 is 25 frames a second. Picking it is a user's choice, so now the rate is written,
        // and the offset stored earlier has to survive.
        testenv::vChooseInList(ui().cboxClipFrameRate, 4);
        QCOMPARE(pcstctGetBaseClipInfo(m_pProject, 1)->fFrameRate, 25.0f);
        QCOMPARE(pcstctGetBaseClipInfo(m_pProject, 1)->iFrameOffset, 1001);
    }

    void fieldOrder_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("clickUpper");
        QTest::addColumn<int>("after");
        // Mode 1 has the upper field first and mode 2 the lower. Among the cadence modes, the
        // lower-first twin lies five above the upper-first one: BC goes from 5 to 10, and DD from
        // 12 back to 7. Clicking the order already in force keeps the mode.
        QTest::newRow("1, lower") << 1 << false << 2;
        QTest::newRow("2, upper") << 2 << true << 1;
        QTest::newRow("1, upper again") << 1 << true << 1;
        QTest::newRow("BC upper, lower") << 5 << false << 10;
        QTest::newRow("DD lower, upper") << 12 << true << 7;
        QTest::newRow("AA lower, lower again") << 8 << false << 8;
    }

    void fieldOrder()
    {
        QFETCH(int, mode);
        QFETCH(bool, clickUpper);
        QFETCH(int, after);
        pOpen(10);
        vSetBase(1, [mode](CW_BaseClipInfo& base) {
            base.iFieldMode = mode;
            // The count is worked out from ten files for the mode just set, so clip length and
            // field mode agree before the click.
            base.uiCount = base.uiGetNumberOfFrames(10);
        });
        // Read after vSetBase(), so that the difference measures the click alone.
        const unsigned int unloads = standin::testing::uiGetClipUnloadCount(m_pProject, 1);
        vShowTab(ui().tabExtraControls, "Interlaced");
        QRadioButton* radio = clickUpper ? ui().rbtnUpperFieldFirst : ui().rbtnLowerFieldFirst;
        QVERIFY(radio->isEnabled());
        vClickRadio(radio);
        QCOMPARE(pcstctGetBaseClipInfo(m_pProject, 1)->iFieldMode, after);
        // Frames already loaded were put together in the old field order, so a real change must
        // unload the clip exactly once. Clicking the order already set must cost nothing.
        QCOMPARE(standin::testing::uiGetClipUnloadCount(m_pProject, 1), unloads + (after != mode ? 1u : 0u));
        QCOMPARE(radio->isChecked(), true);
    }

    void cadence_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("after");
        // A cadence button keeps the field order: upper-first AA (3) becomes upper-first DD (7),
        // while lower-first AA (8) becomes lower-first BC (10).
        QTest::newRow("AA to DD") << 3 << "DD" << 7;
        QTest::newRow("lower AA to BC") << 8 << "BC" << 10;
        QTest::newRow("BC to AA") << 5 << "AA" << 3;
    }

    // A cadence recounts the film frames of the files; the slider and the play range follow.
    void cadence()
    {
        QFETCH(int, mode);
        QFETCH(QString, button);
        QFETCH(int, after);
        pOpen(10);
        vSetBase(1, [mode](CW_BaseClipInfo& base) {
            base.iFieldMode = mode;
            base.uiCount = base.uiGetNumberOfFrames(10);
        });
        const unsigned int before = pcstctGetBaseClipInfo(m_pProject, 1)->uiCount;
        // Frame numbers start at 0, so this is the last frame, the position most likely to fall
        // outside the clip when the count shrinks.
        m_pWindow->sltSetFrame(int(before) - 1);
        // The play range from the last frame to the last frame: both ends are on the edge.
        vSetPlaybackInPoint(m_pProject, before - 1);
        vSetPlaybackOutPoint(m_pProject, before - 1);
        // The slider keeps its own copy of the play range, so it is set to match the project
        // before the cadence changes.
        m_pWindow->sldrFrameNumber->setPrimaryRange(int(before) - 1, int(before) - 1);
        vShowTab(ui().tabExtraControls, "Interlaced");
        // The data column holds the end of the button's object name, so "DD" finds
        // rbtn32PulldownDD.
        QRadioButton* radio = m_pPage->findChild<QRadioButton*>("rbtn32Pulldown" + button);
        QVERIFY(radio->isEnabled());
        vClickRadio(radio);
        const unsigned int frames = standin::imaging::uiFramesFromFiles(after, 10);
        QCOMPARE(pcstctGetBaseClipInfo(m_pProject, 1)->iFieldMode, after);
        QCOMPARE(pcstctGetBaseClipInfo(m_pProject, 1)->uiCount, frames);
        QCOMPARE(m_pWindow->sldrFrameNumber->maximum(), int(frames) - 1);
        // Past the new end, frame and in point come back to it; the out point stays on the
        // clip's last frame, fewer frames or more.
        const unsigned int in = std::min(before - 1, frames - 1);
        QCOMPARE(uiGetFrameNumber(m_pProject), in);
        QCOMPARE(uiGetPlaybackInPoint(m_pProject), in);
        QCOMPARE(m_pWindow->sldrFrameNumber->primaryStart(), int(in));
        QCOMPARE(uiGetPlaybackOutPoint(m_pProject), frames - 1);
        QCOMPARE(m_pWindow->sldrFrameNumber->primaryEnd(), int(frames) - 1);
    }

    void cadenceDoesNothingWithoutPulldown_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("progressive") << 0;
        QTest::newRow("upper field first") << 1;
        QTest::newRow("lower field first") << 2;
    }

    void cadenceDoesNothingWithoutPulldown()
    {
        QFETCH(int, mode);
        pOpen(10);
        vSetBase(1, [mode](CW_BaseClipInfo& base) {
            base.iFieldMode = mode;
            base.uiCount = base.uiGetNumberOfFrames(10);
        });
        // Copied by value, so the comparison below uses the old numbers and not whatever the
        // project holds by then.
        const CW_BaseClipInfo before = *pcstctGetBaseClipInfo(m_pProject, 1);
        QVERIFY(!ui().rbtn32PulldownBB->isEnabled());
        // The button is disabled and a click would do nothing, so the slot is called directly: it
        // has to refuse by itself when the clip has no cadence.
        m_pPage->rbtn32PulldownBB_clicked();
        QCOMPARE(pcstctGetBaseClipInfo(m_pProject, 1)->iFieldMode, before.iFieldMode);
        QCOMPARE(pcstctGetBaseClipInfo(m_pProject, 1)->uiCount, before.uiCount);
        QCOMPARE(standin::testing::uiGetClipUnloadCount(m_pProject, 1), 0u);
    }

    // The end mode picked in the combo is the clip's; after the last frame the clip shows
    // the frame it names.
    void endModeShowsTheFrameItNames()
    {
        pOpen(3);
        testenv::vChooseInList(ui().cboxClipModeAfter, 1);
        // Row and mode number are the same here: row 1 stores end mode 1, which holds the last
        // frame. Asking a three-file clip for frame 5 must then give the picture of shot_0003.png.
        QCOMPARE(pcstctGetBaseClipInfo(m_pProject, 1)->iEndMode, 1);
        QCOMPARE(standin::testing::uiGetClipUnloadCount(m_pProject, 1), 1u);
        const QImage last(qstrPath("folder/shot_0003.png"));
        // Both pictures are brought to the same pixel format, so that the comparison concerns
        // colours and not how each was loaded.
        QCOMPARE(standin::testing::imgGetClipFrame(m_pProject, 1, 5).convertToFormat(QImage::Format_RGB32),
            last.convertToFormat(QImage::Format_RGB32));
        // The start mode is a separate field: picking it must land in iStartMode.
        testenv::vChooseInList(ui().cboxClipModeBefore, 2);
        QCOMPARE(pcstctGetBaseClipInfo(m_pProject, 1)->iStartMode, 2);
    }

    void outputFolderDialogFromThePage_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("moved") << "";
        QTest::newRow("move fails") << "move fails";
        QTest::newRow("same-named file in the new folder") << "same name";
    }

    // OK moves the rendered clips before the dialog closes; a failed or refused move is
    // reported with where the files are, the dialog stays and the old output folder is kept.
    void outputFolderDialogFromThePage()
    {
        QFETCH(QString, fault);
        const bool moveFails = !fault.isEmpty();
        pOpen(4);
        // A relative output folder, resolved against the project's folder, so "Old" means
        // folder/Old, where the rendered clip is put next.
        vSetOutputDirectory(m_pProject, false, "Old");
        const CW_CLIP_ID out = eRendered(qstrPath("folder/Old"));
        vRefresh();
        if (fault == "same name") {
            QVERIFY(QDir().mkpath(qstrPath("folder/Results")));
            // Carries the name of the clip's second file, so moving the clip here would overwrite
            // a picture that does not belong to it.
            QFile mine(qstrPath("folder/Results/out_0002.png"));
            QVERIFY(mine.open(QIODevice::WriteOnly));
            mine.write("the user's own picture");
        }
        // Switched on for the one row that needs a failing move; -1 leaves moves working.
        standin::testing::vFailFileMovesAfter(fault == "move fails" ? 1 : -1);
        testenv::DialogDriver driver;
        QString shownPath;
        bool chooseEnabled = true;
        bool stayedOpen = false;
        // Called for each window the driver meets. False for anything but this dialog leaves
        // message boxes to the driver, which records and closes them.
        driver.handler = [&](QWidget* widget) {
            auto* dialog = qobject_cast<frmChangeDefaultOutputDirectory*>(widget);
            if (!dialog)
                return false;
            // Deferred until the dialog's own event loop runs, as the handler has to return first.
            // Capturing the test's locals by reference works because the click that opens the
            // dialog does not return until the dialog is closed.
            QTimer::singleShot(0, dialog, [&, dialog] {
                dialog->edtOutputDirectory->setText("Results");
                dialog->rbtnOutputDirectoryAbsolutePath->click();
                const bool absoluteChoose = dialog->btnOutputDirectoryShowFileDialog->isEnabled();
                dialog->rbtnOutputDirectoryRelativePath->click();
                // Folds two checks into one flag. It becomes false only if the choose button is
                // enabled for an absolute path and disabled for a relative one.
                chooseEnabled = dialog->btnOutputDirectoryShowFileDialog->isEnabled() || !absoluteChoose;
                shownPath = dialog->edtAbsoluteProjectPath->text();
                QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
                stayedOpen = dialog->isVisible();
                // A refused move leaves the dialog open, and unless it is closed here the click
                // that opened it would never return.
                if (stayedOpen)
                    dialog->reject();
            });
            return true;
        };
        QTest::mouseClick(ui().btnChangeDefaultOutputDirectory, Qt::LeftButton);
        QCOMPARE(shownPath, qstrPath("folder") + "/Results");
        QVERIFY(!chooseEnabled);
        QCOMPARE(stayedOpen, moveFails);
        // After a failure the clip must not be split over two folders: its first file is not in
        // Results, and its second is still in Old.
        QCOMPARE(QFile::exists(qstrPath("folder/Results/out_0001.png")), !moveFails);
        QCOMPARE(QFile::exists(qstrPath("folder/Old/out_0002.png")), moveFails);
        QCOMPARE(qstrGetOutputDirectory(m_pProject), moveFails ? QStringLiteral("Old") : QStringLiteral("Results"));
        // Compared as directories, so the slash at the end of the stored folder makes no
        // difference.
        QCOMPARE(QDir(pcstctGetClipInfo(m_pProject, out)->qstrFolder),
            QDir(qstrPath(moveFails ? "folder/Old" : "folder/Results")));
        if (fault == "same name") {
            QFile mine(qstrPath("folder/Results/out_0002.png"));
            QVERIFY(mine.open(QIODevice::ReadOnly));
            // The file already in the new folder must keep its bytes, not just its name.
            QCOMPARE(mine.readAll(), QByteArray("the user's own picture"));
        }
        const QStringList messages = driver.qslMessages();
        QVERIFY2(messages.size() == (moveFails ? 1 : 0), qPrintable(messages.join(QLatin1String("\n--\n"))));
        // The message has to say that nothing was moved and name the folder that still holds the
        // files; for a name clash it must also name the file in the way.
        if (moveFails)
            QVERIFY2(messages[0].contains("could not be moved") && messages[0].contains("No file was moved")
                    && messages[0].contains("\"Old\"")
                    && (fault != "same name" || messages[0].contains("\"out_0002.png\"")),
                qPrintable(messages[0]));
    }

    void indexWidthRanges_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("largest");
        // Width 3 allows three digits, so the largest start number is 10^3 - 1 = 999. Width 1 does
        // not limit numbers to one digit: it gets the same nine-digit ceiling as width 9. Width 0
        // leaves nothing but 0.
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("1") << 1 << 999999999;
        QTest::newRow("3") << 3 << 999;
        QTest::newRow("9") << 9 << 999999999;
    }

    void indexWidthRanges()
    {
        QFETCH(int, width);
        QFETCH(int, largest);
        pOpen(2);
        const CW_CLIP_ID out = eRendered(qstrPath("renders"));
        // Built and loaded directly without being run, so its fields can be read and its buttons
        // clicked with no event loop blocking the test.
        frmChangeClipSettings dialog(m_pWindow, {});
        QVERIFY(dialog.bLoad(out));
        // The files are numbered 0001 and 0002, which gives four digits between the prefix "out_"
        // and the extension.
        QCOMPARE(dialog.iedtIndexWidth->text(), QStringLiteral("4"));
        QCOMPARE(dialog.edtClipPrefix->text(), QStringLiteral("out_"));
        QCOMPARE(dialog.edtClipSuffix->text(), QString());
        QCOMPARE(dialog.cboxClipExtension->currentText(), QStringLiteral(".png"));
        QVERIFY(!dialog.iedtIndexStart->isEnabled());
        QVERIFY(!dialog.chkbxStoreAsLinear->isEnabled());
        vType(dialog.iedtIndexWidth, QString::number(width));
        // The start number field is disabled for this clip, yet its validator must still follow
        // the width.
        QCOMPARE(dialog.iedtIndexStart->pGetValidator()->top(), largest);
        QCOMPARE(dialog.iedtIndexStart->pGetValidator()->bottom(), 0);
    }

    void okWithoutChangesWritesNothing()
    {
        pOpen(2);
        const CW_CLIP_ID out = eRendered(qstrPath("renders"));
        // A conversion started now would still be running when the test asks.
        standin::testing::vSetOperationDelay("bConvertLastChangedClip", 1500);
        const CW_ClipInfo before = *pcstctGetClipInfo(m_pProject, out);
        frmChangeClipSettings dialog(m_pWindow, {});
        QVERIFY(dialog.bLoad(out));
        testenv::DialogDriver driver;
        dialog.btnOK->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(driver.seen.isEmpty());
        // No background run was started: another one may start at once.
        QVERIFY(bExecuteThreaded(false, false, nullptr, 0, nullptr, new CWKCustomEvent(1999, 0), 1, nullptr, nullptr,
            true, true, 1, false));
        // Fetched again after OK, to be compared with the copy taken before it.
        const CW_ClipInfo after = *pcstctGetClipInfo(m_pProject, out);
        QCOMPARE(after.qstrThirdPart, before.qstrThirdPart);
        QCOMPARE(after.qstrFileName, before.qstrFileName);
        // The listing comes sorted by name, so it can be compared as a whole, which would also
        // reveal an additional file.
        QCOMPARE(QDir(qstrPath("renders")).entryList(QDir::Files), QStringList({"out_0001.png", "out_0002.png"}));
    }

    void aTypeThatLosesValuesIsAskedAbout_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("stopped") << "Stop";
        QTest::newRow("gone on") << "Go On";
    }

    // A float render's files changed to PNG, which clips its values past 1: the user is asked
    // before a file is rewritten; stopped, the files and the clip's naming stay.
    void aTypeThatLosesValuesIsAskedAbout()
    {
        QFETCH(QString, answer);
        pOpen(2);
        QVERIFY(QDir().mkpath(qstrPath("renders")));
        // Eight by six pixels with three float channels. The first column holds 16.0 and the rest
        // 0.25, so a single column beyond 1.0 is enough to raise the question.
        standin::imaging::Frame frame(8, 6, 3, standin::imaging::SampleDepth::f32());
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                for (int c = 0; c < 3; ++c)
                    frame.imageF().at(x, y, c) = x == 0 ? 16.0f : 0.25f;
        for (int n = 1; n <= 2; ++n)
            QVERIFY(standin::imaging::stWriteFrame(qstrPath(QStringLiteral("renders/out_%1.tif").arg(n, 4, 10, QChar('0')))
                                                       .toStdString(),
                frame)
                        .ok());
        CW_ClipInfo rendered = *pcstctGetClipInfo(m_pProject, 1);
        rendered.qstrFolder = qstrPath("renders") + "/";
        rendered.qstrFileName = "out_";
        rendered.qstrThirdPart = ".tif";
        rendered.iLastFileNumber = 2;
        rendered.bSourceClip = false;
        const CW_CLIP_ID out = eRegisterBaseClip(m_pProject, "out", *pcstctGetBaseClipInfo(m_pProject, 1), rendered);
        m_pWindow->sltUpdateGUI(2);
        vPick(out);
        testenv::DialogDriver driver;
        QStringList asked;
        driver.handler = [&](QWidget* widget) {
            // The loss question is tried first, because it opens while the settings dialog is
            // still waiting in its OK click. The helper also collects the question's text in
            // asked.
            if (testenv::bAnswerFormatLoss(widget, answer, asked))
                return true;
            auto* dialog = qobject_cast<frmChangeClipSettings*>(widget);
            if (!dialog)
                return false;
            QTimer::singleShot(0, dialog, [dialog, answer] {
                dialog->cboxClipExtension->setCurrentIndex(dialog->cboxClipExtension->findText(".png"));
                // Returns after the question has been answered, so whether the dialog is still
                // visible tells if the change was stopped.
                QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
                // Stopped, the dialog stays for another choice.
                if (answer == "Stop" && dialog->isVisible())
                    QTest::mouseClick(dialog->btnCancel, Qt::LeftButton);
            });
            return true;
        };
        QTest::mouseClick(ui().btnChangeClipSettings, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 1, 10000);
        // The question has to name the reason, here the values of 16.0 in the first column.
        QVERIFY2(asked.front().startsWith("PNG files cannot hold all of this clip's values: values above 1.0"),
            qPrintable(asked.front()));
        if (answer == "Stop") {
            // Leaves time for a conversion started by mistake to touch the files before they are
            // checked.
            QTest::qWait(200);
            QCOMPARE(pcstctGetClipInfo(m_pProject, out)->qstrThirdPart, QStringLiteral(".tif"));
            QCOMPARE(QDir(qstrPath("renders")).entryList(QDir::Files), QStringList({"out_0001.tif", "out_0002.tif"}));
        } else {
            // The last file in the new type is awaited first, then the disappearance of its
            // original; both are polled because the worker runs in parallel.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(qstrPath("renders/out_0002.png")), 60000);
            QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(qstrPath("renders/out_0002.tif")), 60000);
        }
    }

    // Only the extension changes: the suffix is written and one background conversion
    // rewrites the files in the new type.
    void changingTheExtensionConvertsTheFiles()
    {
        pOpen(2);
        const CW_CLIP_ID out = eRendered(qstrPath("renders"));
        m_pWindow->sltUpdateGUI(2);
        vPick(out);
        QVERIFY(ui().btnChangeClipSettings->isEnabled());
        testenv::DialogDriver driver;
        QString chosen;
        driver.handler = [&](QWidget* widget) {
            auto* dialog = qobject_cast<frmChangeClipSettings*>(widget);
            if (!dialog)
                return false;
            QTimer::singleShot(0, dialog, [&, dialog] {
                // Prefers .bmp but does not count on it being offered. Otherwise it takes row 0,
                // or row 1 when row 0 is the current one, so the type is sure to change.
                const int bmp = dialog->cboxClipExtension->findText(".bmp");
                const int other = bmp >= 0 ? bmp : (dialog->cboxClipExtension->currentIndex() == 0 ? 1 : 0);
                dialog->cboxClipExtension->setCurrentIndex(other);
                chosen = dialog->cboxClipExtension->currentText();
                QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
            });
            return true;
        };
        QTest::mouseClick(ui().btnChangeClipSettings, Qt::LeftButton);
        // Guards the checks below: if the handler never ran, or picked .png again, they would say
        // nothing about a conversion.
        QVERIFY(!chosen.isEmpty() && chosen != ".png");
        // The description names the new type as soon as the dialog closes, while the files
        // themselves follow from the worker.
        QCOMPARE(pcstctGetClipInfo(m_pProject, out)->qstrThirdPart, chosen);
        // The conversion runs on the background worker: generous for a loaded machine.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(qstrPath("renders/out_0002" + chosen)), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(qstrPath("renders/out_0002.png")), 60000);
        QVERIFY2(driver.qslMessages().isEmpty(), qPrintable(driver.qslMessages().join('|')));
    }

    // "Store as Linear" ticked on a clip of log film with the type OpenEXR: the background
    // conversion writes half floats of each value's linear light by the film formula.
    void storeAsLinearWritesLinearFiles()
    {
        pOpen(2);
        const CW_CLIP_ID out = eRendered(qstrPath("renders"));
        CW_ClipInfo log = *pcstctGetClipInfo(m_pProject, out);
        // Describes the rendered clip as log film with a gamma of 0.6, the same figure the
        // expected values below are computed with.
        log.colourspace.iInputColourspace = 1;
        log.colourspace.fGamma = 0.6f;
        vSetClipInfo(m_pProject, out, log, nullptr);
        // Read now, since the conversion removes the PNG files, and the expected values are
        // computed from these pixels.
        const QImage before = QImage(qstrPath("renders/out_0002.png")).convertToFormat(QImage::Format_RGB32);
        QVERIFY(!before.isNull());
        m_pWindow->sltUpdateGUI(2);
        vPick(out);
        testenv::DialogDriver driver;
        bool ticked = false;
        driver.handler = [&](QWidget* widget) {
            auto* dialog = qobject_cast<frmChangeClipSettings*>(widget);
            if (!dialog)
                return false;
            QTimer::singleShot(0, dialog, [&, dialog] {
                QCheckBox* box = dialog->chkbxStoreAsLinear;
                // Clicked while the type is still .png, so it is the log description stored above
                // that makes the box available, not the choice of .exr. The click goes to the left
                // end, where the mark is.
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
                ticked = box->isChecked();
                dialog->cboxClipExtension->setCurrentIndex(dialog->cboxClipExtension->findText(".exr"));
                QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
            });
            return true;
        };
        QTest::mouseClick(ui().btnChangeClipSettings, Qt::LeftButton);
        QVERIFY(ticked);
        QVERIFY(pcstctGetClipInfo(m_pProject, out)->bStoreAsLinear);
        // The conversion runs on the background worker: generous for a loaded machine.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(qstrPath("renders/out_0002.png")), 60000);
        QVERIFY2(driver.qslMessages().isEmpty(), qPrintable(driver.qslMessages().join('|')));
        QImage written = QImageReader(qstrPath("renders/out_0002.exr")).read();
        // The file must really hold half floats. It is widened to 32-bit floats next so that the
        // samples can be read directly.
        QVERIFY(written.format() == QImage::Format_RGBX16FPx4 || written.format() == QImage::Format_RGBA16FPx4);
        written.convertTo(QImage::Format_RGBA32FPx4);
        QCOMPARE(written.size(), before.size());
        // The light at film code 95, taken as black: (95 - 685) * 0.002 / 0.6 is about -1.967, and
        // ten to that power is about 0.0108. Subtracting it and dividing by 1 - floor puts code 95
        // at 0 and code 685 at 1.
        const double floor = std::pow(10.0, (95.0 - 685.0) * 0.002 / 0.6);
        for (int y = 0; y < before.height(); ++y)
            for (int x = 0; x < before.width(); ++x)
                for (int c = 0; c < 3; ++c) {
                    const QRgb pixel = before.pixel(x, y);
                    const int value = c == 0 ? qRed(pixel) : c == 1 ? qGreen(pixel) : qBlue(pixel);
                    // Stretches eight bits to the ten-bit film scale. 255 becomes 1023, whose
                    // linear light is about 13.5; 0 stays 0 and comes out slightly negative, about
                    // -0.0057. The file must keep both ends unclipped.
                    const double code = value * 1023.0 / 255.0;
                    const double linear = (std::pow(10.0, (code - 685.0) * 0.002 / 0.6) - floor) / (1.0 - floor);
                    // Each pixel takes four floats, so channel c of column x is at 4 * x + c; the
                    // fourth is not compared.
                    const float got = reinterpret_cast<const float*>(written.constScanLine(y))[4 * x + c];
                    // Half floats carry 11 significant bits, a rounding error of up to about
                    // 0.0005 of the value, which the relative part covers. The small constant
                    // takes over where the value is close to zero.
                    QVERIFY2(std::fabs(got - linear) <= 1e-3 * std::fabs(linear) + 1e-6,
                        qPrintable(QStringLiteral("(%1, %2, %3): %4, not %5").arg(x).arg(y).arg(c).arg(got).arg(linear)));
                }
    }

    // While another background run goes on, the conversion cannot start: the description
    // keeps naming the files on disk and the user is told; the dialog stays.
    void busyBackgroundRestoresTheDescription()
    {
        pOpen(2);
        const CW_CLIP_ID out = eRendered(qstrPath("renders"));
        // Makes the run started next last at least 1.5 seconds, so the worker is still busy when
        // OK is clicked.
        standin::testing::vSetOperationDelay("bConvertLastChangedClip", 1500);
        QVERIFY(bExecuteThreaded(false, false, nullptr, 0, &bConvertLastChangedClip, new CWKCustomEvent(1999, 0), 1,
            nullptr, nullptr, true, true, 1, false));
        frmChangeClipSettings dialog(m_pWindow, {});
        QVERIFY(dialog.bLoad(out));
        dialog.edtClipPrefix->setText("final_");
        testenv::DialogDriver driver;
        dialog.btnOK->click();
        QVERIFY(dialog.result() != QDialog::Accepted);
        // The new prefix must not stay in the description, or the clip would point to files named
        // final_ that do not exist.
        QCOMPARE(pcstctGetClipInfo(m_pProject, out)->qstrFileName, QStringLiteral("out_"));
        QCOMPARE(driver.qslMessages().size(), 1);
        QVERIFY(driver.qslMessages()[0].contains("cannot be converted now"));
        standin::testing::vSetOperationDelay("bConvertLastChangedClip", 0);
        // Longer than the 1500 ms delay, so the run that kept the worker busy is over. A rename
        // that was queued instead of refused would have had its chance to show.
        QTest::qWait(1700);
        QVERIFY(QFile::exists(qstrPath("renders/out_0001.png")));
        QVERIFY(!QFile::exists(qstrPath("renders/final_0001.png")));
    }

    void lockedDescriptionIsReported()
    {
        pOpen(2);
        const CW_CLIP_ID out = eRendered(qstrPath("renders"));
        CW_ClipInfo locked = *pcstctGetClipInfo(m_pProject, out);
        // With this status the description refuses a new naming. The worker is idle here, so the
        // refusal comes from the clip and not from a running conversion.
        locked.iNamingStatus = 1;
        vSetClipInfo(m_pProject, out, locked, nullptr);
        frmChangeClipSettings dialog(m_pWindow, {});
        QVERIFY(dialog.bLoad(out));
        dialog.edtClipPrefix->setText("final_");
        testenv::DialogDriver driver;
        dialog.btnOK->click();
        QVERIFY(dialog.result() != QDialog::Accepted);
        QCOMPARE(driver.qslMessages().size(), 1);
        // As with a busy worker, the user gets one message, the dialog is not accepted and the old
        // prefix stays.
        QCOMPARE(pcstctGetClipInfo(m_pProject, out)->qstrFileName, QStringLiteral("out_"));
    }

    void folderChoice_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("moved") << "";
        QTest::newRow("read-only folder") << "read-only";
        QTest::newRow("move fails") << "move";
    }

    void folderChoice()
    {
        QFETCH(QString, fault);
        pOpen(2);
        const CW_CLIP_ID out = eRendered(qstrPath("renders"));
        QVERIFY(QDir().mkpath(qstrPath("chosen")));
        std::unique_ptr<testenv::ImmutableFolder> immutable;
        if (fault == "read-only") {
            immutable = std::make_unique<testenv::ImmutableFolder>(qstrPath("chosen"));
            // Not every system or account can make a folder immutable; the row is then skipped
            // with the reason instead of failing.
            if (!immutable->bSet())
                QSKIP(qPrintable(immutable->qstrWhy()));
        }
        if (fault == "move")
            standin::testing::vFailFileMovesAfter(1);
        frmChangeClipSettings dialog(m_pWindow, {});
        QVERIFY(dialog.bLoad(out));
        const QString folderShown = dialog.edtClipFolder->text();
        testenv::DialogDriver driver;
        driver.handler = testenv::fnAnswerFileDialog(qstrPath("chosen"));
        // The move belongs to choosing the folder: the checks below follow directly, without a
        // click on OK.
        dialog.btnShowFileDialog_clicked();
        const QStringList messages = driver.qslMessages();
        if (fault.isEmpty()) {
            QVERIFY(messages.isEmpty());
            QCOMPARE(dialog.edtClipFolder->text(), qstrPath("chosen") + "/");
            QCOMPARE(QDir(pcstctGetClipInfo(m_pProject, out)->qstrFolder), QDir(qstrPath("chosen")));
            QVERIFY(QFile::exists(qstrPath("chosen/out_0002.png")));
            return;
        }
        QCOMPARE(messages.size(), 1);
        if (fault == "read-only")
            QCOMPARE(messages[0],
                QStringLiteral(
                    "Directory selected is not writable. Please check file permissions and 'read-only' flag."));
        // After a failure the field, the description and the files must all still agree on the old
        // folder, so both files are looked for there.
        QCOMPARE(dialog.edtClipFolder->text(), folderShown);
        QCOMPARE(QDir(pcstctGetClipInfo(m_pProject, out)->qstrFolder), QDir(qstrPath("renders")));
        QVERIFY(QFile::exists(qstrPath("renders/out_0001.png")));
        QVERIFY(QFile::exists(qstrPath("renders/out_0002.png")));
    }

    // The export slot has no button on the page; run directly, it goes through the render
    // dialog, which says when there is nothing to export.
    void exportSlotUsesTheRenderDialog()
    {
        // The project holds just its source clip, so there is nothing rendered to offer.
        pOpen(2);
        testenv::DialogDriver driver;
        m_pPage->btnExportClip_clicked();
        QCOMPARE(driver.qslMessages(), QStringList {"No rendered clips available for export."});
    }
};

// The test class is declared in a .cpp file, so its moc output has to be included below. Without
// it there is no meta-object, through which Qt Test finds the private slots and pairs each with
// its _data function by name.
PLINTRA_TEST_MAIN(TstClipPage)
#include "tst_clippage.moc"
