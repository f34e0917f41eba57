// The Stabilize page in the real main window, over a clip numbered from 1001 whose frames
// show with that offset, with a layer keyed on the plane's true corners: the fixed-frame
// list typed, added to and taken from, the controls that "All Motion" and "Stabilize Matte
// Area" take away, the one undo step of a commit, restores that write nothing, the runs and
// the output clip they create or take over, the export's reference frame, the preview's warp
// cleared when the page is left, the page keys and what the viewer draws.
#include "TestEnvironment.h"
#include "TrackPageFixture.h"
#include "ViewerGrabs.h"

#include "NewClipAnswer.h"
#include "ProjectFixtures.h"
#include "app/ProgramState.h"
#include "app/ShellAccessors.h"
#include "clips/frmExportTrackingData.h"
#include "curves/KeyframeManager.h"
#include "pages/tracking/frmStabilizePage.h"
#include "standin/files/ViewerFrames.h"
#include "velmor/layers.h"
#include "preferences/frmPreferences.h"
#include "viewer/ViewOptionsManager.h"
#include "widgets/CWKSlider.h"

#include <QScopeGuard>
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

namespace {

constexpr int kiFrames = 16;

// The frames the stabilise steps ran on, in order.
QList<int> lstSpRendered(CW_Instance project)
{
    QList<int> frames;
    for (const standin::LoggedStep& step : standin::testing::vecGetStepLog(project))
        if (step.strOperation.rfind("bStabilizeSelection", 0) == 0)
            frames << int(step.uiFrame);
    return frames;
}

QList<int> lstSpFixedKeys(const CW_StabilizeParameterSet* p)
{
    QList<int> keys;
    for (unsigned int i = 0; i < p->pFixedFrames->uiGetKeyCount(); ++i)
        if (p->pFixedFrames->keyValue(i))
            keys << int(p->pFixedFrames->fGetKeyTime(i));
    return keys;
}

template <typename T> void vSpSet(Murn::NumericParameter<T>* parameter, T value)
{
    parameter->setStaticValue(value);
}

} // namespace

class TstStabilizePage : public QObject {
    Q_OBJECT

private:
    TrackPageWindow m_w;
    QTemporaryDir m_dir;
    QString m_qstrClip;
    frmStabilizePage* m_pPage = nullptr;

    template <typename T> T* pChild(const char* name) { return m_pPage->findChild<T*>(QLatin1String(name)); }
    CW_Instance project() const { return m_w.pProject; }
    CW_StabilizeParameterSet* pParameters()
    {
        return pGetStabilizeParameters(project(), iGetCurrentSelectionID(project()));
    }

    void vRefresh()
    {
        m_w.pWindow->sltUpdateGUI(2);
        QCoreApplication::processEvents();
    }

    void vGoTo(int frame)
    {
        m_w.pWindow->sltSetFrame(frame);
        QCoreApplication::processEvents();
    }

    // Keys the layer's surface on the plane's true corners at every frame.
    void vKeyTruth(int layer)
    {
        standin::LayerGeometry geometry = standin::testing::stctGetLayerGeometry(project(), layer);
        for (int k = 0; k < kiFrames; ++k) {
            const std::vector<QPointF> truth = testenv::vecTrackingTruth(CW_MOTION_TRANSLATION, k);
            geometry.mapSurfaceKeys[unsigned(k)] = {truth[0], truth[1], truth[2], truth[3]};
        }
        standin::testing::vSetLayerGeometry(project(), layer, geometry);
    }

    // The clip with the given frame offset shown, a layer keyed on the truth, the Stabilize
    // page current and refreshed.
    int iOpenWithLayer(int offset = 1001)
    {
        m_w.pOpen(m_qstrClip);
        CW_BaseClipInfo base = *pcstctGetBaseClipInfo(project(), 1);
        base.iFrameOffset = offset;
        standin::testing::vRegisterClip(project(), 1, base);
        const int layer = testenv::iDrawTrackingLayer(project(), testenv::vecTrackingTruth(CW_MOTION_TRANSLATION, 0));
        vKeyTruth(layer);
        vSetOutputDirectory(project(), true, QDir(m_dir.path()).filePath(QStringLiteral("out%1").arg(quintptr(project()))));
        m_w.vShowTab(QStringLiteral("Stabilize"));
        vRefresh();
        return layer;
    }

    void vType(QLineEdit* edit, const QString& text)
    {
        edit->setFocus(Qt::OtherFocusReason);
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        QCoreApplication::processEvents();
    }

    void vClick(QAbstractButton* button)
    {
        QVERIFY2(button->isEnabled() && button->isVisible(), qPrintable(button->objectName()));
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
        QCoreApplication::processEvents();
    }

    void vShowOptionsTab(const QString& title)
    {
        auto* tabs = pChild<QTabWidget>("tabRenderOptions");
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == title)
                tabs->setCurrentIndex(i);
    }

    // Clicks a main-window run button and waits for the run and the window to settle.
    bool bRun(QPushButton* button)
    {
        if (!button->isEnabled())
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        if (!m_w.bWaitIdle())
            return false;
        QDeadlineTimer deadline(30000);
        while (m_w.pWindow->iGetWidgetsState() != 2 && !deadline.hasExpired())
            QTest::qWait(10);
        QCoreApplication::processEvents();
        return m_w.pWindow->iGetWidgetsState() == 2;
    }

    QImage imgViewer() { return m_w.pViewer->grabFramebuffer().convertToFormat(QImage::Format_RGB32); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_qstrClip = testenv::qstrWriteTrackingClip(
            QDir(m_dir.path()).filePath(QStringLiteral("clip")), CW_MOTION_TRANSLATION, kiFrames);
        QVERIFY(!m_qstrClip.isEmpty());
        QVERIFY(m_w.bMake());
        m_pPage = m_w.pWindow->findChild<frmStabilizePage*>();
        QVERIFY(m_pPage);
    }

    void cleanup()
    {
        pGetViewOptionsManager()->renderOnParameterChange = false;
        m_w.vShowTab(QStringLiteral("Track"));
        m_w.vClose();
    }

    void cleanupTestCase() { m_w.vDestroy(); }

    // The page's keys as the preferences show them: "Y" once, for "-".
    void keyMapRegistered()
    {
        QVERIFY(g_pPreferences);
        const CWKKeyMap& map = m_pPage->mapGetKeyMappings();
        QCOMPARE(g_pPreferences->pGetRegisteredKeyMap(QStringLiteral("Stabilize")), &map);
        QCOMPARE(map.size(), 21);
        QCOMPARE(map.value("Y").pButton, pChild<QAbstractButton>("btnRemoveFixedFrame"));
        QCOMPARE(map.value("y").pButton, pChild<QAbstractButton>("chkbxYTranslation"));
        QCOMPARE(map.value("O").qstrDescription, QStringLiteral("Export Tracking Data"));
    }

    void fixedFrameText_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QList<int>>("keys");
        QTest::newRow("separators cleaned, repeats dropped") << 0 << "12 ; 7,,7 x3" << "3,7,12" << QList<int> {3, 7, 12};
        QTest::newRow("with the offset") << 1001 << "1012 ; 1007,,1007 x1003" << "1003,1007,1012" << QList<int> {2, 6, 11};
        QTest::newRow("frames beyond the layer dropped") << 1001 << "3, 1005, 2000" << "1005" << QList<int> {4};
        QTest::newRow("an entry too large is no frame 0") << 0 << "99999999999,5" << "5" << QList<int> {5};
        QTest::newRow("nothing left") << 0 << "x" << "" << QList<int> {};
    }
    // Typed and entered, the list is cleaned, shown ascending and keyed without the offset.
    void fixedFrameText()
    {
        QFETCH(int, offset);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QList<int>, keys);
        iOpenWithLayer(offset);
        auto* edit = pChild<QLineEdit>("edtFixedFrames");
        QVERIFY(edit->isEnabled());
        vType(edit, typed);
        QCOMPARE(edit->text(), shown);
        QCOMPARE(lstSpFixedKeys(pParameters()), keys);
        // The refresh after the commit reads the list back the same.
        vRefresh();
        QCOMPARE(edit->text(), shown);
    }

    // "+" and "-" add and take the current frame, counted with clip 1's offset even when the
    // input clip has another; "Y" is "-"; an absent frame leaves the list.
    void plusAndMinusEditTheCurrentFrame()
    {
        iOpenWithLayer(1001);
        CW_BaseClipInfo other = *pcstctGetBaseClipInfo(project(), 1);
        other.iFrameOffset = 2000;
        standin::testing::vRegisterClip(project(), 2, other);
        standin::testing::vSetClipListing(project(), 2, QStringLiteral("other"), *pcstctGetClipInfo(project(), 1), 1);
        vSpSet(pParameters()->pInputClip, 2u);
        vRefresh();
        auto* edit = pChild<QLineEdit>("edtFixedFrames");
        auto* plus = pChild<QPushButton>("btnAddFixedFrame");
        auto* minus = pChild<QPushButton>("btnRemoveFixedFrame");
        vGoTo(4);
        vClick(plus);
        QCOMPARE(edit->text(), QStringLiteral("1005"));
        QCOMPARE(lstSpFixedKeys(pParameters()), QList<int> {4});
        vGoTo(9);
        vClick(plus);
        vClick(plus);
        QCOMPARE(edit->text(), QStringLiteral("1005,1010"));
        QCOMPARE(lstSpFixedKeys(pParameters()), (QList<int> {4, 9}));
        vGoTo(6);
        vClick(minus);
        QCOMPARE(edit->text(), QStringLiteral("1005,1010"));
        vGoTo(4);
        vClick(minus);
        QCOMPARE(edit->text(), QStringLiteral("1010"));

        // "Y" clicks "-", never "Apply Matte in Composite".
        vGoTo(9);
        auto* composite = pChild<QCheckBox>("chkbxApplyMatteInComposite");
        QSignalSpy compositeClicks(composite, &QAbstractButton::clicked);
        QSignalSpy minusClicks(minus, &QAbstractButton::clicked);
        edit->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), edit);
        auto* focus = pChild<QPushButton>("btnExportTrackingData");
        focus->setFocus(Qt::OtherFocusReason);
        QTest::sendKeyEvent(QTest::Click, focus, Qt::Key_Y, QStringLiteral("Y"), Qt::ShiftModifier);
        QTRY_COMPARE(minusClicks.size(), 1);
        QCOMPARE(compositeClicks.size(), 0);
        QCOMPARE(edit->text(), QString());
        QVERIFY(lstSpFixedKeys(pParameters()).isEmpty());
    }

    // "All Motion" takes the eight parts away; "Stabilize Matte Area" the border options and
    // the Auto Fill tab, and unchecked it writes true to the whole-frame parameter.
    void regionAndAllMotionDisableTheirControls()
    {
        iOpenWithLayer();
        const char* parts[] = {"chkbxXTranslation", "chkbxYTranslation", "chkbxRotation", "chkbxZoom", "chkbxXShear",
            "chkbxYShear", "chkbxXPerspective", "chkbxYPerspective"};
        for (const char* part : parts)
            QVERIFY2(pChild<QCheckBox>(part)->isEnabled(), part);
        vClick(pChild<QCheckBox>("chkbxFullDamping"));
        QVERIFY(pParameters()->pAllMotion->valueAt(0.0f));
        for (const char* part : parts)
            QVERIFY2(!pChild<QCheckBox>(part)->isEnabled(), part);

        vShowOptionsTab(QStringLiteral("Auto Fill"));
        vClick(pChild<QCheckBox>("chkbxAutoFill"));
        QVERIFY(pChild<QCheckBox>("chkbxBlend")->isEnabled());
        vShowOptionsTab(QStringLiteral("Region"));
        vClick(pChild<QCheckBox>("chkbxUseLayerMatte"));
        QVERIFY(!pParameters()->pWholeFrame->valueAt(0.0f));
        vRefresh();
        for (const char* control : {"chkbxAutoShift", "chkbxAutoZoom", "chkbxAutoFill", "iedtAutoFillFrameRange",
                 "chkbxIllumination", "chkbxBlend", "chkbxFillFromBackground"})
            QVERIFY2(!pChild<QWidget>(control)->isEnabled(), control);
        QVERIFY(pChild<QWidget>("chkbxApplyCrop")->isEnabled());
        vClick(pChild<QCheckBox>("chkbxUseLayerMatte"));
        QVERIFY(pParameters()->pWholeFrame->valueAt(0.0f));
        QVERIFY(pChild<QWidget>("chkbxAutoZoom")->isEnabled());
        QVERIFY(pChild<QWidget>("chkbxBlend")->isEnabled());
    }

    // Each of the twenty boxes writes its own parameter with one click, as one undo step;
    // "Stabilize Matte Area" shows and writes the whole-frame parameter inverted.
    void checkBoxesWriteTheirParameters()
    {
        iOpenWithLayer();
        struct Box {
            const char* box;
            const char* tab;
            const char* parameter;
        };
        // In an order that keeps each box enabled when it is clicked.
        const Box boxes[] = {{"chkbxXTranslation", "", "X Translation"}, {"chkbxYTranslation", "", "Y Translation"},
            {"chkbxRotation", "", "Rotation"}, {"chkbxZoom", "", "Zoom"}, {"chkbxXShear", "", "X Shear"},
            {"chkbxYShear", "", "Y Shear"}, {"chkbxXPerspective", "", "X Perspective"},
            {"chkbxYPerspective", "", "Y Perspective"}, {"chkbxFullDamping", "", "All Motion"},
            {"chkbxMaxDamping", "", "Maximum Smoothing"}, {"chkbxAutoShift", "Borders", "Auto Centre"},
            {"chkbxAutoZoom", "Borders", "Auto Zoom"}, {"chkbxApplyCrop", "Borders", "Apply Crop"},
            {"chkbxAutoFill", "Auto Fill", "Auto Fill"}, {"chkbxIllumination", "Auto Fill", "Model Illumination"},
            {"chkbxBlend", "Auto Fill", "Dissolve"}, {"chkbxFillFromBackground", "Auto Fill", "Fill From Background"},
            {"chkbxEdgeEnhancement", "Sharpen", "Sharpen"},
            {"chkbxApplyMatteInComposite", "Region", "Apply Matte In Composite"},
            {"chkbxUseLayerMatte", "Region", "Whole Frame"}};
        for (const Box& entry : boxes) {
            if (*entry.tab)
                vShowOptionsTab(QString::fromLatin1(entry.tab));
            auto* box = pChild<QCheckBox>(entry.box);
            auto* parameter = static_cast<Murn::NumericParameter<bool>*>(
                pParameters()->pFind(QString::fromLatin1(entry.parameter)));
            QVERIFY2(box && parameter, entry.box);
            const bool inverted = QLatin1String(entry.box) == QLatin1String("chkbxUseLayerMatte");
            const bool before = parameter->valueAt(0.0f);
            QCOMPARE(box->isChecked(), before != inverted);
            const std::size_t steps = standin::testing::vecGetUndoSteps(project()).size();
            vClick(box);
            QVERIFY2(parameter->valueAt(0.0f) == !before, entry.box);
            QVERIFY2(box->isChecked() == (!before != inverted), entry.box);
            QVERIFY2(standin::testing::vecGetUndoSteps(project()).size() == steps + 1, entry.box);
        }
    }

    // Undoing a commit, also the one every run makes, gives the previous fixed frames back.
    void undoKeepsTheFixedFrames()
    {
        iOpenWithLayer();
        auto* edit = pChild<QLineEdit>("edtFixedFrames");
        vType(edit, QStringLiteral("1003,1008"));
        QCOMPARE(lstSpFixedKeys(pParameters()), (QList<int> {2, 7}));
        m_pPage->sltStoreParameters();
        m_w.pWindow->actEditUndo->trigger();
        QCoreApplication::processEvents();
        QCOMPARE(lstSpFixedKeys(pParameters()), (QList<int> {2, 7}));
        QCOMPARE(edit->text(), QStringLiteral("1003,1008"));
        vType(edit, QStringLiteral("1005"));
        QCOMPARE(lstSpFixedKeys(pParameters()), QList<int> {4});
        m_w.pWindow->actEditUndo->trigger();
        QCoreApplication::processEvents();
        QCOMPARE(lstSpFixedKeys(pParameters()), (QList<int> {2, 7}));
        QCOMPARE(edit->text(), QStringLiteral("1003,1008"));
        m_w.pWindow->actEditRedo->trigger();
        QCoreApplication::processEvents();
        QCOMPARE(lstSpFixedKeys(pParameters()), QList<int> {4});
    }

    // Refreshes on other frames write no parameter, with auto-key on and animated boxes.
    void restoreWritesNothing()
    {
        iOpenWithLayer();
        QVERIFY(KeyframeManager::instance()->bGetAutokey());
        Murn::NumericParameter<bool>* fill = pParameters()->pFillFromBackground;
        fill->setValueAt(true, 0.0f);
        fill->setValueAt(false, 5.0f);
        pParameters()->pAutoFill->setValueAt(true, 0.0f);
        pParameters()->pAutoFill->setValueAt(false, 8.0f);
        vGoTo(0);
        vRefresh();
        const std::size_t steps = standin::testing::vecGetUndoSteps(project()).size();
        for (int frame : {5, 0, 8, 3}) {
            vGoTo(frame);
            vRefresh();
        }
        QCOMPARE(fill->uiGetKeyCount(), 2u);
        QCOMPARE(pParameters()->pAutoFill->uiGetKeyCount(), 2u);
        QCOMPARE(standin::testing::vecGetUndoSteps(project()).size(), steps);
        QCOMPARE(pChild<QCheckBox>("chkbxFillFromBackground")->isChecked(), fill->valueAt(3.0f));
    }

    // Clips that are gone are repaired in one step: input and clip to stabilise to clip 1, the
    // output to none, never to what a combo showed before.
    void restoreRepairsClipsThatAreGone()
    {
        iOpenWithLayer();
        standin::testing::vRegisterClip(project(), 2, *pcstctGetBaseClipInfo(project(), 1));
        standin::testing::vSetClipListing(project(), 2, QStringLiteral("other"), *pcstctGetClipInfo(project(), 1), 1);
        vSpSet(pParameters()->pInputClip, 2u);
        vSpSet(pParameters()->pStabilizeClip, 2u);
        vRefresh();
        QCOMPARE(pChild<CWKClipComboBox>("iccboxInputClip")->eGetCurrentClipID(), 2);
        vSpSet(pParameters()->pInputClip, 98u);
        vSpSet(pParameters()->pStabilizeClip, 99u);
        vSpSet(pParameters()->pOutputClip, 77u);
        const std::size_t steps = standin::testing::vecGetUndoSteps(project()).size();
        vRefresh();
        QCOMPARE(pParameters()->pInputClip->valueAt(0.0f), 1u);
        QCOMPARE(pParameters()->pStabilizeClip->valueAt(0.0f), 1u);
        QCOMPARE(pParameters()->pOutputClip->valueAt(0.0f), 0u);
        QCOMPARE(standin::testing::vecGetUndoSteps(project()).size(), steps + 1);
        QCOMPARE(pChild<CWKClipComboBox>("iccboxInputClip")->eGetCurrentClipID(), 1);
    }

    // Render This makes the output clip named after the input and shows it.
    void renderThisCreatesAndShowsTheOutput()
    {
        iOpenWithLayer();
        vGoTo(3);
        QVERIFY(bRun(m_w.pWindow->btnRenderThis));
        const CW_CLIP_ID output = eGetClipID(project(), QStringLiteral("Stabilize_plane"));
        QVERIFY(output != 0);
        QCOMPARE(pParameters()->pOutputClip->valueAt(3.0f), output);
        QCOMPARE(eGetClipIDToDisplay(project()), output);
        QCOMPARE(lstSpRendered(project()), QList<int> {3});
        QVERIFY(QFile::exists(standin::qstrFrameFilePath(*pcstctGetClipInfo(project(), output), 3)));
        QCOMPARE(pChild<CWKClipComboBox>("iccboxOutputClip")->eGetCurrentClipID(), int(output));
        // A second run keeps the clip.
        QVERIFY(bRun(m_w.pWindow->btnRenderThis));
        QCOMPARE(pParameters()->pOutputClip->valueAt(3.0f), output);
        QCOMPARE(eGetClipID(project(), QStringLiteral("Stabilize2_plane")), 0u);
    }

    void runsCoverTheirFrames_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("frame");
        QTest::addColumn<int>("rangeStart");
        QTest::addColumn<int>("rangeEnd");
        QTest::addColumn<int>("inPoint");
        QTest::addColumn<int>("outPoint");
        QTest::addColumn<QList<int>>("rendered");
        // Frames 0 to 15, shown 1001 to 1016.
        QTest::newRow("forwards to the clip's end")
            << "btnRenderForwards" << 12 << 1001 << 1016 << 0 << 15 << QList<int> {12, 13, 14, 15};
        QTest::newRow("forwards stops at the range end")
            << "btnRenderForwards" << 2 << 1001 << 1006 << 0 << 15 << QList<int> {2, 3, 4, 5};
        QTest::newRow("forwards stops at the out point")
            << "btnRenderForwards" << 2 << 1001 << 1016 << 0 << 4 << QList<int> {2, 3, 4};
        QTest::newRow("forwards on the range end renders this frame")
            << "btnRenderForwards" << 5 << 1001 << 1006 << 0 << 15 << QList<int> {5};
        QTest::newRow("backwards stops at the range start")
            << "btnRenderBackwards" << 6 << 1004 << 1016 << 0 << 15 << QList<int> {6, 5, 4, 3};
        QTest::newRow("backwards stops at the in point")
            << "btnRenderBackwards" << 6 << 1001 << 1016 << 4 << 15 << QList<int> {6, 5, 4};
    }
    // Forwards and backwards run to the range's end or the play range's, whichever is nearer.
    void runsCoverTheirFrames()
    {
        QFETCH(QString, button);
        QFETCH(int, frame);
        QFETCH(int, rangeStart);
        QFETCH(int, rangeEnd);
        QFETCH(int, inPoint);
        QFETCH(int, outPoint);
        QFETCH(QList<int>, rendered);
        iOpenWithLayer();
        vType(pChild<QLineEdit>("iedtFirstFrame"), QString::number(rangeStart));
        vType(pChild<QLineEdit>("iedtLastFrame"), QString::number(rangeEnd));
        QCOMPARE(pParameters()->pRangeEnd->valueAt(0.0f), unsigned(rangeEnd - 1001));
        CWKSlider* slider = m_w.pWindow->sldrFrameNumber;
        QCOMPARE(slider->rowFirst(1), rangeStart - 1001);
        QCOMPARE(slider->rowLast(1), rangeEnd - 1001);
        slider->setPrimaryRange(inPoint, outPoint);
        vGoTo(frame);
        vRefresh();
        QVERIFY(bRun(m_w.pWindow->findChild<QPushButton*>(button)));
        QCOMPARE(lstSpRendered(project()), rendered);
        QCOMPARE(int(uiGetFrameNumber(project())), rendered.back());
        QVERIFY(standin::testing::strGetLastStabiliseMessage(project()).empty());
    }

    // With "render on parameter change" the commit before a run renders nothing of its own:
    // the run goes through the whole range.
    void renderOnParameterChangeLeavesTheRunWhole()
    {
        iOpenWithLayer();
        pGetViewOptionsManager()->renderOnParameterChange = true;
        // A frame change with the option on renders that frame.
        vGoTo(7);
        QVERIFY(m_w.bWaitIdle());
        QCOMPARE(lstSpRendered(project()), QList<int> {7});
        vRefresh();
        QVERIFY(bRun(m_w.pWindow->btnRenderForwards));
        QCOMPARE(lstSpRendered(project()).mid(1), (QList<int> {7, 8, 9, 10, 11, 12, 13, 14, 15}));
        // A parameter edit alone renders the current frame.
        vGoTo(2);
        vType(pChild<QLineEdit>("edtFixedFrames"), QStringLiteral("1003"));
        QVERIFY(m_w.bWaitIdle());
        QCOMPARE(lstSpRendered(project()).back(), 2);
    }

    // A second layer on the same input gets a clip of its own; the first layer's frames stay.
    void secondLayerGetsItsOwnClip()
    {
        const int first = iOpenWithLayer();
        vGoTo(3);
        QVERIFY(bRun(m_w.pWindow->btnRenderThis));
        const CW_CLIP_ID firstOutput = pParameters()->pOutputClip->valueAt(3.0f);
        QCOMPARE(qstrGetClipName(project(), firstOutput), QStringLiteral("Stabilize_plane"));
        const QString firstFile = standin::qstrFrameFilePath(*pcstctGetClipInfo(project(), firstOutput), 3);
        QFile file(firstFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        const int second = testenv::iDrawTrackingLayer(project(), testenv::vecTrackingTruth(CW_MOTION_TRANSLATION, 3));
        QVERIFY(second != first);
        vKeyTruth(second);
        vRefresh();
        vClick(pChild<QCheckBox>("chkbxFullDamping"));
        QVERIFY(bRun(m_w.pWindow->btnRenderThis));
        const CW_CLIP_ID secondOutput = pParameters()->pOutputClip->valueAt(3.0f);
        QVERIFY(secondOutput != firstOutput);
        QCOMPARE(qstrGetClipName(project(), secondOutput), QStringLiteral("Stabilize2_plane"));
        QCOMPARE(pGetStabilizeParameters(project(), first)->pOutputClip->valueAt(3.0f), firstOutput);
        QCOMPARE(qstrGetClipName(project(), firstOutput), QStringLiteral("Stabilize_plane"));
        QCOMPARE(standin::qstrFrameFilePath(*pcstctGetClipInfo(project(), firstOutput), 3), firstFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    void runWithoutClipsIsRefused_data()
    {
        QTest::addColumn<bool>("noInput");
        QTest::addColumn<bool>("noStabilize");
        QTest::addColumn<QString>("missing");
        QTest::newRow("no input clip") << true << false << "an input clip";
        QTest::newRow("no clip to stabilize") << false << true << "a clip to stabilize";
        QTest::newRow("neither") << true << true << "an input clip and a clip to stabilize";
    }
    // A run that would have no output clip is refused with what is missing; nothing runs.
    void runWithoutClipsIsRefused()
    {
        QFETCH(bool, noInput);
        QFETCH(bool, noStabilize);
        QFETCH(QString, missing);
        iOpenWithLayer();
        if (noInput)
            vSpSet(pParameters()->pInputClip, 0u);
        if (noStabilize)
            vSpSet(pParameters()->pStabilizeClip, 0u);
        vRefresh();
        const std::vector<CW_CLIP_ID> clips = pglGetClipList(project());
        testenv::DialogDriver driver;
        QVERIFY(m_w.pWindow->btnRenderThis->isEnabled());
        QTest::mouseClick(m_w.pWindow->btnRenderThis, Qt::LeftButton);
        QVERIFY(m_w.bWaitIdle());
        QCOMPARE(driver.qslMessages(),
            QStringList {QStringLiteral("Stabilizing needs %1: choose it on the \"Input\" tab.").arg(missing)});
        QVERIFY(lstSpRendered(project()).isEmpty());
        QCOMPARE(pglGetClipList(project()), clips);
    }

    void exportReferenceFrame_data()
    {
        QTest::addColumn<QList<int>>("fixed");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("reference");
        QTest::newRow("the fixed frame in range") << QList<int> {5, 40} << 10 << 50 << 40;
        QTest::newRow("the smallest in range") << QList<int> {5, 40} << 0 << 50 << 5;
        QTest::newRow("none in range: the range start") << QList<int> {5, 40} << 10 << 30 << 10;
        QTest::newRow("no fixed frames") << QList<int> {} << 7 << 9 << 7;
    }
    // The export gets the smallest fixed frame within the range, else the range start, and
    // shows the data inverted.
    void exportReferenceFrame()
    {
        QFETCH(QList<int>, fixed);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(int, reference);
        iOpenWithLayer();
        for (int f : fixed)
            pParameters()->pFixedFrames->setValueAt(true, float(f));
        vSpSet(pParameters()->pRangeStart, unsigned(start));
        vSpSet(pParameters()->pRangeEnd, unsigned(end));
        testenv::DialogDriver driver;
        int seenReference = -1;
        bool inverted = false;
        driver.handler = [&](QWidget* modal) {
            auto* dialog = qobject_cast<frmExportTrackingData*>(modal);
            if (!dialog)
                return false;
            seenReference = dialog->m_optReferenceFrame ? int(*dialog->m_optReferenceFrame) : -2;
            inverted = dialog->cboxInvert->isChecked();
            dialog->reject();
            return true;
        };
        vClick(pChild<QPushButton>("btnExportTrackingData"));
        QTRY_VERIFY(seenReference != -1);
        QCOMPARE(seenReference, reference);
        QVERIFY(inverted);
    }

    void exportWithoutInputWarns()
    {
        iOpenWithLayer();
        vSpSet(pParameters()->pInputClip, 0u);
        testenv::DialogDriver driver;
        vClick(pChild<QPushButton>("btnExportTrackingData"));
        QTRY_COMPARE(driver.seen.size(), 1);
        QCOMPARE(driver.seen.first().qstrTitle, QStringLiteral("Warning"));
        QCOMPARE(driver.seen.first().qstrText, QStringLiteral("Couldn't get valid parameters."));
    }

    void leavingTheTabClearsTheOverlayWarp_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("idle") << 2;
        QTest::newRow("a run going") << 3;
        QTest::newRow("playing") << 4;
    }
    // The preview leaves its warp with the engine; the first widget-state call after the page
    // was left clears it, whatever its state; later calls on another page do nothing.
    void leavingTheTabClearsTheOverlayWarp()
    {
        QFETCH(int, state);
        const int layer = iOpenWithLayer();
        vGoTo(5);
        m_w.pViewer->update();
        QTRY_VERIFY(standin::testing::mapGetOverlayFrameWarps(project()).count(layer) == 1);
        QTabWidget* tabs = m_w.pWindow->pGetModuleTabWidget();
        {
            const QSignalBlocker quiet(tabs);
            m_w.vShowTab(QStringLiteral("Track"));
        }
        QCoreApplication::processEvents();
        QVERIFY(!standin::testing::mapGetOverlayFrameWarps(project()).empty());
        m_pPage->sltSetWidgetsState(state);
        QVERIFY(standin::testing::mapGetOverlayFrameWarps(project()).empty());
    }

    // The clip combos set their parameter directly (no undo step); the input's "Import"
    // entry runs the import dialog, and a cancelled import changes nothing.
    void clipCombosSetTheirClips()
    {
        iOpenWithLayer();
        standin::testing::vRegisterClip(project(), 2, *pcstctGetBaseClipInfo(project(), 1));
        standin::testing::vSetClipListing(project(), 2, QStringLiteral("other"), *pcstctGetClipInfo(project(), 1), 1);
        vRefresh();
        auto* combo = pChild<CWKClipComboBox>("iccboxInputClip");
        QCOMPARE(combo->eGetCurrentClipID(), 1);
        const std::size_t steps = standin::testing::vecGetUndoSteps(project()).size();
        testenv::vChooseInList(combo, 2);
        QCOMPARE(combo->eGetCurrentClipID(), 2);
        QCOMPARE(pParameters()->pInputClip->valueAt(0.0f), 2u);
        QCOMPARE(standin::testing::vecGetUndoSteps(project()).size(), steps);

        testenv::DialogDriver driver;
        testenv::vChooseInList(combo, 0);
        QCOMPARE(combo->eGetCurrentClipID(), -1);
        QCOMPARE(driver.seen.size(), 1);
        QCOMPARE(pParameters()->pInputClip->valueAt(0.0f), 2u);
        QCOMPARE(pglGetClipList(project()).size(), std::size_t(2));
        // The next commit keeps the clip the combo no longer shows.
        m_pPage->sltStoreParameters();
        QCOMPARE(pParameters()->pInputClip->valueAt(0.0f), 2u);
    }

    void newClipBecomesTheOutput_data()
    {
        QTest::addColumn<bool>("matteArea");
        QTest::addColumn<bool>("accept");
        QTest::newRow("whole frame: a base clip of its own") << false << true;
        QTest::newRow("matte area: derived from the input") << true << true;
        QTest::newRow("cancelled") << false << false;
    }
    // "New.." makes the output clip with the dialog, of the kind the run then writes into
    // without making one of its own.
    void newClipBecomesTheOutput()
    {
        QFETCH(bool, matteArea);
        QFETCH(bool, accept);
        iOpenWithLayer();
        if (matteArea)
            vSpSet(pParameters()->pWholeFrame, false);
        vGoTo(3);
        vRefresh();
        testenv::DialogDriver driver;
        testenv::NewClipAnswer answer;
        answer.vArm(driver, QStringLiteral("steady"), accept);
        pChild<QTabWidget>("tabIO")->setCurrentIndex(2);
        vClick(pChild<QPushButton>("btnNewClip"));
        QTRY_VERIFY(answer.iParentShown != -1);
        QVERIFY(answer.bParentFixed);
        QCOMPARE(answer.iParentShown, matteArea ? 1 : 0);
        const CW_CLIP_ID made = eGetClipID(project(), QStringLiteral("steady"));
        if (!accept) {
            QCOMPARE(made, 0u);
            QCOMPARE(pParameters()->pOutputClip->valueAt(3.0f), 0u);
            return;
        }
        QVERIFY(made != 0);
        QCOMPARE(eGetBaseClipID(project(), made), matteArea ? 1u : made);
        QCOMPARE(pParameters()->pOutputClip->valueAt(3.0f), made);
        // The output combo lists no derived clips.
        if (!matteArea)
            QCOMPARE(pChild<CWKClipComboBox>("iccboxOutputClip")->eGetCurrentClipID(), int(made));
        QVERIFY(bRun(m_w.pWindow->btnRenderThis));
        QCOMPARE(pParameters()->pOutputClip->valueAt(3.0f), made);
        QCOMPARE(eGetClipID(project(), QStringLiteral("Stabilize_plane")), 0u);
        QVERIFY(QFile::exists(standin::qstrFrameFilePath(*pcstctGetClipInfo(project(), made), 3)));
    }

    // An unknown state disables everything and says so; states 0 and 1 also the fixed-frame
    // buttons.
    void unknownAndClosedStates()
    {
        iOpenWithLayer();
        QTest::ignoreMessage(QtDebugMsg, "Unhandled enum value");
        m_pPage->sltSetWidgetsState(7);
        // The form's controls by their kind prefixes; the fixed-frame buttons follow the layer.
        static const QRegularExpression controls(QStringLiteral("^(chkbx|iedt|dedt|edt|iccbox|btn)"));
        int checked = 0;
        for (QWidget* control : m_pPage->findChildren<QWidget*>(controls)) {
            if (control == pChild<QWidget>("btnAddFixedFrame") || control == pChild<QWidget>("btnRemoveFixedFrame"))
                continue;
            QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
            ++checked;
        }
        QCOMPARE(checked, 31);
        QVERIFY(pChild<QPushButton>("btnAddFixedFrame")->isEnabled());
        QVERIFY(!m_w.pWindow->btnRenderThis->isEnabled());
        m_pPage->sltSetWidgetsState(1);
        QVERIFY(!pChild<QPushButton>("btnAddFixedFrame")->isEnabled());
        QVERIFY(!pChild<QPushButton>("btnRemoveFixedFrame")->isEnabled());
    }

    // The fixed-frame buttons follow the selected layer, whatever the widget state.
    void fixedFrameButtonsFollowTheLayer()
    {
        const int layer = iOpenWithLayer();
        auto* plus = pChild<QPushButton>("btnAddFixedFrame");
        auto* minus = pChild<QPushButton>("btnRemoveFixedFrame");
        QVERIFY(plus->isEnabled() && minus->isEnabled());
        QVERIFY(bSetCurrentSelection(project(), 0, false));
        QVERIFY(!plus->isEnabled() && !minus->isEnabled());
        QVERIFY(bSetCurrentSelection(project(), layer, false));
        QVERIFY(plus->isEnabled() && minus->isEnabled());
    }

    void functionKeysShowThePageClips_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("shown");
        QTest::newRow("F2: the input clip") << int(Qt::Key_F2) << 2;
        QTest::newRow("F3: the clip to stabilize") << int(Qt::Key_F3) << 3;
        QTest::newRow("F5: the output clip") << int(Qt::Key_F5) << 4;
    }
    void functionKeysShowThePageClips()
    {
        QFETCH(int, key);
        QFETCH(int, shown);
        iOpenWithLayer();
        for (CW_CLIP_ID clip : {2u, 3u, 4u}) {
            standin::testing::vRegisterClip(project(), clip, *pcstctGetBaseClipInfo(project(), 1));
            standin::testing::vSetClipListing(
                project(), clip, QStringLiteral("clip %1").arg(clip), *pcstctGetClipInfo(project(), 1), 1);
        }
        vSpSet(pParameters()->pInputClip, 2u);
        vSpSet(pParameters()->pStabilizeClip, 3u);
        vSpSet(pParameters()->pOutputClip, 4u);
        pGetViewOptionsManager()->setMatteViewState(1);
        auto* focus = pChild<QPushButton>("btnExportTrackingData");
        focus->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(focus, Qt::Key(key));
        QCOMPARE(eGetClipIDToDisplay(project()), CW_CLIP_ID(shown));
        QCOMPARE(pGetViewOptionsManager()->matteViewState, 0);
    }

    // F3 without a clip to stabilise does nothing and leaves the key to the window.
    void functionKeyWithoutClipIsLeft()
    {
        iOpenWithLayer();
        vSpSet(pParameters()->pStabilizeClip, 0u);
        const CW_CLIP_ID before = eGetClipIDToDisplay(project());
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F3, Qt::NoModifier);
        m_pPage->keyPressEvent(&press);
        QVERIFY(!press.isAccepted());
        QCOMPARE(eGetClipIDToDisplay(project()), before);
    }

    // With the preview on, the viewer shows the frame steadied: frame 0 fixed, the plane at
    // frame 6 is drawn where frame 0 has it; without overlays the preview is still drawn.
    void previewShowsTheSteadiedFrame()
    {
        iOpenWithLayer();
        pParameters()->pFixedFrames->setValueAt(true, 0.0f);
        vSpSet(pParameters()->pAllMotion, true);
        ViewOptionsManager* view = pGetViewOptionsManager();
        view->showPreview = false;
        // The layer's selected point would have zoom windows over the frame.
        view->showZoomWindows = false;
        const auto restore = qScopeGuard([view] { view->showZoomWindows = true; });
        vGoTo(0);
        const QImage first = imgViewer();
        vGoTo(6);
        const QImage moved = imgViewer();
        view->showPreview = true;
        view->showOverlays = false;
        const QImage steadied = imgViewer();
        view->showOverlays = true;
        const std::vector<QPointF> plane = testenv::vecTrackingTruth(CW_MOTION_TRANSLATION, 0);
        const double unsteadied = testenv::dViewerRegionDifference(project(), first, moved, plane);
        const double held = testenv::dViewerRegionDifference(project(), first, steadied, plane);
        QVERIFY2(unsteadied > 10.0 && held < 3.0, qPrintable(QStringLiteral("moved %1, held %2").arg(unsteadied).arg(held)));
        // A preview that cannot be made leaves the frame as it is and says why.
        vSpSet(pParameters()->pStabilizeClip, 0u);
        const QImage failed = imgViewer();
        QVERIFY(testenv::dViewerRegionDifference(project(), first, failed, plane) > 10.0);
        QVERIFY(!standin::testing::strGetLastStabiliseMessage(project()).empty());
    }

    // The zoom window looks at the tool position until the mouse has moved; field-based clips
    // keep half the viewer's y.
    void mouseMoveKeepsThePointer()
    {
        iOpenWithLayer();
        m_pPage->lastPointerX = std::numeric_limits<float>::max();
        m_pPage->lastPointerY = std::numeric_limits<float>::max();
        bool redraw = false;
        CW_CURSOR cursor = 0;
        m_pPage->mouseMove(40.0f, 60.0f, 0, redraw, cursor);
        QCOMPARE(m_pPage->lastPointerX, 40.0f);
        QCOMPARE(m_pPage->lastPointerY, 60.0f);
        CW_BaseClipInfo fields = *pcstctGetBaseClipInfo(project(), 1);
        fields.iFieldMode = CW_UPPER_FIELD_FIRST;
        standin::testing::vRegisterClip(project(), 1, fields);
        m_pPage->mouseMove(40.0f, 60.0f, 0, redraw, cursor);
        QCOMPARE(m_pPage->lastPointerX, 40.0f);
        QCOMPARE(m_pPage->lastPointerY, 30.0f);
    }
};

PLINTRA_TEST_MAIN(TstStabilizePage)
#include "tst_stabilizepage.moc"
