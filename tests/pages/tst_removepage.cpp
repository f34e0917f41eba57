// The Remove page in the real main window, over a generated clip of a textured plane crossed
// by a moving disc, with a layer whose surface follows the plane and whose shape covers the
// disc: the render runs and their ranges, the output clip, the marks, the undo, the layer
// activation, the clean plates, the keys, and the filled region against the clip without the
// disc.
#include "RegionPageFixture.h"
#include "SwitchBoxes.h"

#include "app/ShellAccessors.h"
#include "clips/frmSparseClip.h"
#include "pages/removal/frmRemovePage.h"
#include "standin/files/ClipFrames.h"
#include "velmor/insert.h"
#include "velmor/layerproperties.h"
#include "velmor/layers.h"
#include "velmor/remove.h"
#include "viewer/ViewOptionsManager.h"
#include "widgets/CWKClipComboBox.h"
#include "widgets/CWKSlider.h"

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>

using namespace regionscene;

class TstRemovePage : public QObject {
    Q_OBJECT

private:
    RegionPageHarness m_h;
    frmRemovePage* m_pPage = nullptr;

    CW_Instance project() const { return m_h.project(); }
    CW_RemoveParameterSet* pParameters() { return pGetRemoveParameters(project(), m_h.iLayer); }
    template <typename T> T* pChild(const char* name) { return m_pPage->findChild<T*>(QLatin1String(name)); }

    void vOpen() { m_h.vOpen(QStringLiteral("Remove"), 1001); }

    QList<int> lstRendered() { return m_h.lstRendered("bRemoveSelection"); }

    QList<int> lstMarked()
    {
        QList<int> frames;
        for (int k = 0; k < kiFrames; ++k)
            if (m_h.w.pWindow->sldrFrameNumber->rowMarked(1, k))
                frames << k;
        return frames;
    }

    static QList<int> lstRange(int first, int last)
    {
        QList<int> frames;
        for (int k = first; k <= last; ++k)
            frames << k;
        return frames;
    }

    CW_CLIP_ID eOutput() { return pParameters()->pOutputClip->valueAt(0.0f); }

    void vType(QLineEdit* edit, const QString& text)
    {
        edit->setFocus(Qt::OtherFocusReason);
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        QCoreApplication::processEvents();
    }

    // Search range alone, with no frames either side: only clean plates can fill.
    void vNoNeighbours()
    {
        vType(pChild<QLineEdit>("iedtInputRangeBefore"), QStringLiteral("0"));
        vType(pChild<QLineEdit>("iedtInputRangeAfter"), QStringLiteral("0"));
        QCOMPARE(pParameters()->pFramesBefore->valueAt(20.0f), 0u);
        QCOMPARE(pParameters()->pFramesAfter->valueAt(20.0f), 0u);
    }

    double dRenderedError(int k)
    {
        m_h.vGoTo(k);
        if (!m_h.bRun(m_h.w.pWindow->btnRenderThis))
            return 1e9;
        const QImage image = standin::imgReadClipFrame(project(), eOutput(), unsigned(k));
        return image.isNull() ? 1e9 : dRegionError(image, k);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_h.bMake());
        m_pPage = m_h.w.pWindow->findChild<frmRemovePage*>();
        QVERIFY(m_pPage);
    }

    void cleanupTestCase() { m_h.w.vDestroy(); }

    // Render This makes the output clip, selects it, shows it and marks the frame; the
    // region is filled from the frames around it as the clip would be without the disc.
    void renderThisMakesTheOutput()
    {
        vOpen();
        m_h.vGoTo(20);
        QVERIFY(m_h.bRun(m_h.w.pWindow->btnRenderThis));
        const CW_CLIP_ID output = eGetClipID(project(), QStringLiteral("Remove_shot"));
        QVERIFY(output != 0);
        QCOMPARE(eOutput(), output);
        QCOMPARE(lstRendered(), QList<int> {20});
        QTRY_COMPARE_WITH_TIMEOUT(eGetClipIDToDisplay(project()), output, 5000);
        m_h.vRefresh();
        QCOMPARE(pChild<CWKClipComboBox>("iccboxOutputClip")->eGetCurrentClipID(), int(output));
        QCOMPARE(lstMarked(), QList<int> {20});
        const QImage image = standin::imgReadClipFrame(project(), output, 20);
        QVERIFY(!image.isNull());
        const double error = dRegionError(image, 20);
        QVERIFY2(error < 3.0, qPrintable(QString::number(error)));
        QVERIFY(dRegionError(imgFrame(20, false), 20) > 30.0);
    }

    // Forwards and backwards stop at the selection's end, or at the play range's point when
    // it lies between; past the end nothing starts.
    void runRanges_data()
    {
        QTest::addColumn<bool>("forwards");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("in");
        QTest::addColumn<int>("out");
        QTest::addColumn<QList<int>>("rendered");
        QTest::newRow("forwards to the out point") << true << 10 << 0 << 25 << lstRange(10, 25);
        QTest::newRow("forwards, out point past the end") << true << 36 << 0 << 46 << lstRange(36, 40);
        QTest::newRow("forwards from the last frame") << true << 40 << 0 << 46 << QList<int> {40};
        QTest::newRow("forwards from past the end") << true << 42 << 0 << 46 << QList<int> {};
        QTest::newRow("backwards to the in point") << false << 30 << 20 << 46 << lstRange(20, 30);
        QTest::newRow("backwards from before the start") << false << 3 << 0 << 46 << QList<int> {};
    }
    void runRanges()
    {
        QFETCH(bool, forwards);
        QFETCH(int, current);
        QFETCH(int, in);
        QFETCH(int, out);
        QFETCH(QList<int>, rendered);
        vOpen();
        m_h.vGoTo(current);
        m_h.w.pWindow->sldrFrameNumber->setPrimaryRange(in, out);
        m_h.vRefresh();
        m_h.vSetLayerRange(5, 40);
        QCOMPARE(uiGetFirstFrameSelectionOccurs(project()), 5u);
        QCOMPARE(uiGetLastFrameSelectionOccurs(project()), 40u);
        QAbstractButton* button = forwards ? m_h.w.pWindow->btnRenderForwards : m_h.w.pWindow->btnRenderBackwards;
        QVERIFY(button->isEnabled());
        testenv::DialogDriver driver;
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(m_h.w.bWaitIdle());
        QVERIFY2(driver.qslMessages().isEmpty(), qPrintable(driver.qslMessages().join('\n')));
        // Frames made ahead past where the run stopped are never taken: its end gives their
        // frame memory back.
        QTRY_COMPARE(standin::testing::uiGetRenderAheadBytes(), std::size_t(0));
        QList<int> frames = lstRendered();
        if (!forwards)
            std::sort(frames.begin(), frames.end());
        QCOMPARE(frames, rendered);
        m_h.vRefresh();
        QCOMPARE(lstMarked(), rendered);
        // The first frame is the current one, rendered by the current-frame step.
        for (const standin::LoggedStep& step : standin::testing::vecGetStepLog(project()))
            if (QString::fromStdString(step.strOperation).startsWith(QLatin1String("bRemoveSelection"))) {
                QCOMPARE(QString::fromStdString(step.strOperation), QStringLiteral("bRemoveSelectionCurrentFrame"));
                QCOMPARE(int(step.uiFrame), current);
                break;
            }
    }

    // Undo Render All clears every frame of the selection, whatever the play range.
    void undoRenderAll()
    {
        vOpen();
        m_h.vGoTo(10);
        m_h.w.pWindow->sldrFrameNumber->setPrimaryRange(0, 14);
        m_h.vRefresh();
        m_h.vSetLayerRange(5, 40);
        QVERIFY(m_h.bRun(m_h.w.pWindow->btnRenderForwards));
        m_h.vRefresh();
        QCOMPARE(lstMarked(), lstRange(10, 14));
        m_h.w.pWindow->sldrFrameNumber->setPrimaryRange(12, 13);
        m_h.w.pWindow->actUndoRenderAll->trigger();
        QCoreApplication::processEvents();
        QCOMPARE(lstMarked(), QList<int> {});
        for (int k = 10; k <= 14; ++k)
            QVERIFY(standin::imgReadClipFrame(project(), eOutput(), unsigned(k)).isNull());
    }

    // Undo in the current frame takes back that frame alone, and undo of all the frame the
    // selection starts on too.
    void undoRendersOneFrameOrAll()
    {
        vOpen();
        const QString fault = m_h.qstrUndoRendersFault([this] { return eOutput(); });
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // Each switch box writes its own switch at the current frame, as one undo step.
    void switchBoxes_data()
    {
        QTest::addColumn<QString>("box");
        QTest::newRow("3D compensation") << "chkbx3DCompensation";
        QTest::newRow("flood fill") << "chkbxFloodFill";
    }
    void switchBoxes()
    {
        QFETCH(QString, box);
        vOpen();
        m_h.vGoTo(20);
        m_h.vRefresh();
        CW_RemoveParameterSet* p = pParameters();
        const QString fault = qstrClickSwitchBox(m_pPage, project(), box,
            {{"chkbx3DCompensation", p->p3DCompensation}, {"chkbxFloodFill", p->pFloodFill}}, 20.0f);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // A layer's search range shows in the fields with ranges that follow its own values, not
    // those the fields showed before.
    void searchRangeFields()
    {
        vOpen();
        pParameters()->pSearchFirstFrame->setStaticValue(30);
        pParameters()->pSearchLastFrame->setStaticValue(35);
        m_h.vRefresh();
        auto* first = pChild<QLineEdit>("iedtInputRangeMin");
        auto* last = pChild<QLineEdit>("iedtInputRangeMax");
        QCOMPARE(first->text(), QStringLiteral("1031"));
        QCOMPARE(last->text(), QStringLiteral("1036"));
        const auto* firstRange = qobject_cast<const QIntValidator*>(first->validator());
        const auto* lastRange = qobject_cast<const QIntValidator*>(last->validator());
        QVERIFY(firstRange && lastRange);
        QCOMPARE(firstRange->top(), 1036);
        QCOMPARE(lastRange->bottom(), 1031);
        QCOMPARE(lastRange->top(), 1001 + kiFrames - 1);
        // Typed past the other end, the value is kept within it.
        vType(last, QStringLiteral("1020"));
        QCOMPARE(pParameters()->pSearchLastFrame->valueAt(0.0f), 30u);
    }

    // Stop ends a run before the selection's end.
    void stopEndsTheRun()
    {
        vOpen();
        m_h.vSetLayerRange(0, 47);
        m_h.vGoTo(0);
        m_h.vRefresh();
        testenv::DialogDriver driver;
        QTest::mouseClick(m_h.w.pWindow->btnRenderForwards, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(lstRendered().size() >= 2, 20000);
        m_h.w.pWindow->actStopRendering->trigger();
        QVERIFY(m_h.w.bWaitIdle());
        QVERIFY2(lstRendered().size() < kiFrames, qPrintable(QString::number(lstRendered().size())));
    }

    // Selecting a layer makes it the one the module renders, as one undo step.
    void layerActivation()
    {
        vOpen();
        auto steps = [this] {
            int n = 0;
            for (const std::string& label : standin::testing::vecGetUndoSteps(project()))
                n += label == "Activate layer for Remove";
            return n;
        };
        QTRY_COMPARE(steps(), 1);
        QVERIFY(bGetRenderLayer(project(), CW_MODULE_REMOVE, m_h.iLayer));
        m_h.vRefresh();
        m_h.vRefresh();
        QCOMPARE(steps(), 1);
        // Only the activated layer renders.
        vSetRenderLayer(project(), CW_MODULE_REMOVE, m_h.iLayer, false, nullptr);
        m_h.vGoTo(20);
        testenv::DialogDriver driver;
        QVERIFY(!bRemoveSelectionCurrentFrame(project()));
        QVERIFY(QString::fromStdString(standin::testing::strGetLastRemovalMessage(project())).contains("activated"));
        QTRY_COMPARE(driver.qslMessages().size(), 1);
    }

    // Ctrl+Z after a render takes back the last step of the history, the layer's activation;
    // the layer stays the one Remove renders, so the next render of the layer shown is not
    // refused, and the step can still be redone.
    void undoAfterARenderKeepsTheLayerRendering()
    {
        vOpen();
        QTRY_VERIFY(bGetRenderLayer(project(), CW_MODULE_REMOVE, m_h.iLayer));
        m_h.vGoTo(20);
        QVERIFY(m_h.bRun(m_h.w.pWindow->btnRenderThis));
        const std::vector<std::string> before = standin::testing::vecGetUndoSteps(project());
        QVERIFY(!before.empty());
        QCOMPARE(before.back(), std::string("Activate layer for Remove"));
        m_h.w.pWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_h.w.pWindow));
        QTest::keyClick(m_h.w.pWindow, Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(standin::testing::vecGetUndoSteps(project()).size(), before.size() - 1);
        m_h.vRefresh();
        QVERIFY(bGetRenderLayer(project(), CW_MODULE_REMOVE, m_h.iLayer));
        QVERIFY(m_h.w.pWindow->actEditRedo->isEnabled());
        testenv::DialogDriver driver;
        m_h.vGoTo(21);
        QVERIFY(m_h.bRun(m_h.w.pWindow->btnRenderThis));
        QVERIFY(driver.qslMessages().isEmpty());
        QVERIFY(!standin::imgReadClipFrame(project(), eOutput(), 21).isNull());
        QTest::keyClick(m_h.w.pWindow, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(standin::testing::vecGetUndoSteps(project()), before);
        QVERIFY(bGetRenderLayer(project(), CW_MODULE_REMOVE, m_h.iLayer));
    }

    // Clean plates: "Create" on the frame without the disc fills what no neighbour can; the
    // "Cleanplates" dialog edits them; an import of no frames keeps the clip as it was.
    void cleanPlates()
    {
        vOpen();
        vNoNeighbours();
        const double without = dRenderedError(20);
        QVERIFY2(without > 10.0, qPrintable(QString::number(without)));

        m_h.vGoTo(0);
        m_h.vRefresh();
        auto* create = pChild<QPushButton>("btnCreateCleanPlate");
        QVERIFY(create->isEnabled());
        QTest::mouseClick(create, Qt::LeftButton);
        const CW_CLIP_ID plates = pParameters()->pCleanplateClip->valueAt(0.0f);
        QVERIFY(plates != 0);
        QVERIFY(pcstctGetClipInfo(project(), plates)->bSparse);
        QCOMPARE(int(pcstctGetClipInfo(project(), plates)->vecDiscreteFrames.size()), 1);
        // The page leaves the use at "none chosen": the chosen clip counts all the same.
        QCOMPARE(pParameters()->pCleanplateUse->valueAt(20.0f), 1u);
        const double with = dRenderedError(20);
        QVERIFY2(with < 3.0, qPrintable(QString::number(with)));

        // "Edit..." opens the plates; emptied, they fill nothing any more.
        {
            testenv::DialogDriver driver;
            QString title;
            int rows = -1;
            driver.handler = [&](QWidget* modal) {
                auto* dialog = qobject_cast<frmSparseClip*>(modal);
                if (!dialog)
                    return false;
                title = dialog->windowTitle();
                rows = dialog->tblFrames->rowCount();
                QTimer::singleShot(0, dialog, [dialog] {
                    dialog->tblFrames->setRowCount(0);
                    QTest::mouseClick(dialog->buttonOk, Qt::LeftButton);
                });
                return true;
            };
            m_h.vRefresh();
            QTest::mouseClick(pChild<QPushButton>("btnEditCleanPlates"), Qt::LeftButton);
            QTRY_VERIFY(rows != -1);
            QCOMPARE(title, QStringLiteral("Cleanplates"));
            QCOMPARE(rows, 1);
            QTRY_COMPARE(int(pcstctGetClipInfo(project(), plates)->vecDiscreteFrames.size()), 0);
        }
        const double emptied = dRenderedError(20);
        QVERIFY2(emptied > 10.0, qPrintable(QString::number(emptied)));

        // Import with no frames: the clean-plate clip stays.
        auto* combo = pChild<CWKClipComboBox>("cleanplateClipCombo");
        {
            testenv::DialogDriver driver;
            QString title;
            driver.handler = [&](QWidget* modal) {
                auto* dialog = qobject_cast<frmSparseClip*>(modal);
                if (!dialog)
                    return false;
                title = dialog->windowTitle();
                QTimer::singleShot(0, dialog, [dialog] { QTest::mouseClick(dialog->buttonOk, Qt::LeftButton); });
                return true;
            };
            m_h.vRefresh();
            QCOMPARE(combo->vecGetClipIDs().front(), -1);
            testenv::vChooseInList(combo, 0);
            QTRY_COMPARE(title, QStringLiteral("Cleanplates"));
            QCOMPARE(pParameters()->pCleanplateClip->valueAt(0.0f), plates);
        }

        // Import of the frame without the disc: a new clip of plates, which fills again.
        {
            testenv::DialogDriver driver;
            driver.handler = [&](QWidget* modal) {
                auto* dialog = qobject_cast<frmSparseClip*>(modal);
                if (!dialog)
                    return false;
                QTimer::singleShot(0, dialog, [this, dialog] {
                    dialog->vAddFramesToTable(project(), QStringList {m_h.qstrClip});
                    QTest::mouseClick(dialog->buttonOk, Qt::LeftButton);
                });
                return true;
            };
            m_h.vRefresh();
            testenv::vChooseInList(combo, 0);
            QTRY_VERIFY(pParameters()->pCleanplateClip->valueAt(0.0f) != plates);
        }
        const CW_CLIP_ID imported = pParameters()->pCleanplateClip->valueAt(0.0f);
        QVERIFY(imported != 0 && imported != 1);
        const double again = dRenderedError(20);
        QVERIFY2(again < 3.0, qPrintable(QString::number(again)));
    }

    // F2 shows the input clip, F3 the clean plates (unless none are chosen), F5 the output;
    // "u" clicks "Use Cleanplates Exclusively", "U" does nothing.
    void keys()
    {
        vOpen();
        m_h.vGoTo(20);
        QVERIFY(m_h.bRun(m_h.w.pWindow->btnRenderThis));
        const CW_CLIP_ID output = eOutput();
        QTRY_COMPARE(eGetClipIDToDisplay(project()), output);
        m_pPage->setFocus();
        QTest::keyClick(m_pPage, Qt::Key_F2);
        QCOMPARE(eGetClipIDToDisplay(project()), 1u);
        QTest::keyClick(m_pPage, Qt::Key_F5);
        QCOMPARE(eGetClipIDToDisplay(project()), output);

        m_h.vGoTo(0);
        QTest::mouseClick(pChild<QPushButton>("btnCreateCleanPlate"), Qt::LeftButton);
        const CW_CLIP_ID plates = pParameters()->pCleanplateClip->valueAt(0.0f);
        m_h.vRefresh();
        auto* box = pChild<QCheckBox>("chkbxUseCleanplatesExclusively");
        QVERIFY(box->isEnabled());
        QTest::keyClick(m_pPage, Qt::Key_F3);
        QCOMPARE(eGetClipIDToDisplay(project()), output);
        const bool checked = box->isChecked();
        QTest::keyClick(m_pPage, 'U', Qt::ShiftModifier);
        QTest::qWait(250);
        QCOMPARE(box->isChecked(), checked);
        QTest::keyClick(m_pPage, 'u');
        QTRY_COMPARE(box->isChecked(), !checked);
        QCOMPARE(pParameters()->pCleanplateUse->valueAt(0.0f), checked ? 0u : 2u);
        QTest::keyClick(m_pPage, Qt::Key_F3);
        QCOMPARE(eGetClipIDToDisplay(project()), plates);
    }

    // Without an input clip no output clip is made, and no run shows clip 0; a re-render on
    // a change is refused with a message.
    void noOutputClipShowsNothing()
    {
        vOpen();
        m_h.vGoTo(20);
        m_h.vRefresh();
        pParameters()->pInputClip->setStaticValue(0);
        testenv::DialogDriver driver;
        QVERIFY(m_h.bRun(m_h.w.pWindow->btnRenderThis));
        QCOMPARE(eOutput(), 0u);
        QCOMPARE(eGetClipIDToDisplay(project()), 1u);
        // The refresh after the run put clip 1 back as the input; taken away again.
        pParameters()->pInputClip->setStaticValue(0);
        pGetViewOptionsManager()->setRenderOnParameterChange(true);
        m_pPage->sltReRenderCurrentFrame();
        pGetViewOptionsManager()->setRenderOnParameterChange(false);
        QVERIFY(m_h.w.bWaitIdle());
        QCOMPARE(eGetClipIDToDisplay(project()), 1u);
        QVERIFY(driver.qslMessages().join('\n').contains(QStringLiteral("no output clip")));
    }
};

PLINTRA_TEST_MAIN(TstRemovePage)
#include "tst_removepage.moc"
