// The Track page's parameter edits in the real main window: the motion-size buttons with
// their search sizes for the input clip, the channel and Auto switches, the motion-model
// boxes (with uber-key across the keys), the input clip, the two engine-wide settings, and
// an engine failure inside an edit.
#include "TestEnvironment.h"
#include "TrackPageFixture.h"

#include "Murn.h"
#include "curves/KeyframeManager.h"
#include "widgets/CWKClipComboBox.h"
#include "widgets/CWKSlider.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>

class TstTrackParameters : public QObject {
    Q_OBJECT

private:
    TrackPageWindow m_w;
    QTemporaryDir m_dir;
    QString m_qstrClip;

    template <typename T> T* pChild(const QString& name) { return m_w.pPage->findChild<T*>(name); }
    CW_TrackingParameterSet* p() { return pGetTrackingParameters(m_w.pProject, iGetCurrentSelectionID(m_w.pProject)); }
    size_t uiUndoSteps() { return standin::testing::vecGetUndoSteps(m_w.pProject).size(); }

    // A 12-frame clip shown from frame 1001 with a layer around the plane, at a frame.
    void vOpenWithLayer(int frame, int fieldMode = CW_PROGRESSIVE)
    {
        CW_Instance project = m_w.pOpen(m_qstrClip);
        CW_BaseClipInfo info = *pcstctGetBaseClipInfo(project, 1);
        info.iFrameOffset = 1001;
        info.iFieldMode = fieldMode;
        standin::testing::vRegisterClip(project, 1, info);
        QVERIFY(testenv::iDrawTrackingLayer(project, testenv::vecTrackingTruth(CW_MOTION_TRANSLATION, 0)) != 0);
        m_w.pWindow->sltSetFrame(frame);
        m_w.pWindow->sltUpdateGUI(2);
    }

    // A second clip, listed, of the given size.
    void vAddClip(CW_CLIP_ID clip, unsigned int width, unsigned int height)
    {
        CW_BaseClipInfo info = *pcstctGetBaseClipInfo(m_w.pProject, 1);
        info.uiWidth = width;
        info.uiHeight = height;
        standin::testing::vRegisterClip(m_w.pProject, clip, info);
        standin::testing::vSetClipListing(
            m_w.pProject, clip, QStringLiteral("clip%1").arg(clip), *pcstctGetClipInfo(m_w.pProject, 1));
    }

    void vUndo()
    {
        QVERIFY(m_w.pWindow->actEditUndo->isEnabled());
        m_w.pWindow->actEditUndo->trigger();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_qstrClip = testenv::qstrWriteTrackingClip(m_dir.path(), CW_MOTION_TRANSLATION, 12);
        QVERIFY(!m_qstrClip.isEmpty());
        QVERIFY(m_w.bMake());
    }

    void cleanup()
    {
        KeyframeManager::instance()->setUberkeyEnabled(false);
        KeyframeManager::instance()->setAutokeyEnabled(true);
        m_w.vClose();
    }

    void cleanupTestCase() { m_w.vDestroy(); }

    void motionSizeResetsTheSearch_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("inputClip");
        QTest::addColumn<bool>("large");
        QTest::addColumn<unsigned int>("horizontal");
        QTest::addColumn<unsigned int>("vertical");
        QTest::newRow("Large Motion, 1920 x 1080 input") << "rbtnLargeMotion" << 2 << true << 192u << 108u;
        QTest::newRow("Small Motion, 1920 x 1080 input") << "rbtnSmallMotion" << 2 << false << 192u << 108u;
        QTest::newRow("odd sizes divide down") << "rbtnLargeMotion" << 3 << true << 72u << 57u;
        // An input clip the project no longer has is read as clip 1 (240 x 180).
        QTest::newRow("Large Motion, input clip gone") << "rbtnLargeMotion" << 7 << true << 24u << 18u;
    }

    // Large and Small Motion set the flag, clear manual tracking, search a tenth of the
    // input clip and lift the rotation and zoom limits, as one undo step named "SetParameter"
    // that Undo takes back whole.
    void motionSizeResetsTheSearch()
    {
        QFETCH(QString, button);
        QFETCH(int, inputClip);
        QFETCH(bool, large);
        QFETCH(unsigned int, horizontal);
        QFETCH(unsigned int, vertical);
        vOpenWithLayer(3);
        vAddClip(2, 1920, 1080);
        vAddClip(3, 727, 575);
        p()->pLargeMotion->setStaticValue(!large);
        p()->pHorizontalSearchSize->setStaticValue(50u);
        p()->pVerticalSearchSize->setStaticValue(60u);
        p()->pMaxRotation->setStaticValue(5.0);
        p()->pMaxZoom->setStaticValue(3.0);
        m_w.pWindow->sltUpdateGUI(2);
        p()->pInputClip->setStaticValue(unsigned(inputClip));
        const size_t steps = uiUndoSteps();

        QRadioButton* radio = pChild<QRadioButton>(button);
        QVERIFY(radio->isEnabled());
        QTest::mouseClick(radio, Qt::LeftButton);
        const float f = 3.0f;
        QCOMPARE(p()->pLargeMotion->valueAt(f), large);
        QCOMPARE(p()->pManualTrack->valueAt(f), false);
        QCOMPARE(p()->pHorizontalSearchSize->valueAt(f), horizontal);
        QCOMPARE(p()->pVerticalSearchSize->valueAt(f), vertical);
        QCOMPARE(p()->pMaxRotation->valueAt(f), 0.0);
        QCOMPARE(p()->pMaxZoom->valueAt(f), 0.0);
        QCOMPARE(uiUndoSteps(), steps + 1);
        QCOMPARE(standin::testing::vecGetUndoSteps(m_w.pProject).back(), std::string("SetParameter"));
        // The page shows the new sizes.
        QCOMPARE(pChild<QLineEdit>(QStringLiteral("iedtMaxHorizontalMotion"))->text(), QString::number(horizontal));

        vUndo();
        QCOMPARE(p()->pLargeMotion->valueAt(f), !large);
        QCOMPARE(p()->pHorizontalSearchSize->valueAt(f), 50u);
        QCOMPARE(p()->pVerticalSearchSize->valueAt(f), 60u);
        QCOMPARE(p()->pMaxRotation->valueAt(f), 5.0);
        QCOMPARE(p()->pMaxZoom->valueAt(f), 3.0);
        for (Murn::ParameterWithoutType* parameter :
            std::initializer_list<Murn::ParameterWithoutType*> {p()->pLargeMotion, p()->pHorizontalSearchSize,
                p()->pVerticalSearchSize, p()->pMaxRotation, p()->pMaxZoom})
            QCOMPARE(parameter->uiGetKeyCount(), 0u);
    }

    // Manual Track sets the flag and clears Large Motion, leaving the search alone; one step
    // under the same name.
    void manualTrackIsOneStep()
    {
        vOpenWithLayer(5);
        p()->pHorizontalSearchSize->setStaticValue(50u);
        const size_t steps = uiUndoSteps();
        QTest::mouseClick(pChild<QRadioButton>(QStringLiteral("rbtnManualTrack")), Qt::LeftButton);
        QCOMPARE(p()->pManualTrack->valueAt(5.0f), true);
        QCOMPARE(p()->pLargeMotion->valueAt(5.0f), false);
        QCOMPARE(p()->pHorizontalSearchSize->valueAt(5.0f), 50u);
        QCOMPARE(uiUndoSteps(), steps + 1);
        QCOMPARE(standin::testing::vecGetUndoSteps(m_w.pProject).back(), std::string("SetParameter"));
        vUndo();
        QCOMPARE(p()->pManualTrack->valueAt(5.0f), false);
        QCOMPARE(p()->pLargeMotion->valueAt(5.0f), true);
    }

    void switchesAreOneStepEach_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("parameter");
        QTest::addColumn<bool>("before");
        QTest::newRow("Auto Channel") << "rbtnAutoChannel"
                                      << "Auto Channel" << false;
        QTest::newRow("Luminance") << "rbtnTrackLuminance"
                                   << "Auto Channel" << true;
        QTest::newRow("horizontal Auto") << "chkbxMaxMotionHorizontalAuto"
                                         << "Auto Horizontal Search" << true;
        QTest::newRow("vertical Auto") << "chkbxMaxMotionVerticalAuto"
                                       << "Auto Vertical Search" << true;
    }

    // The channel buttons and the Auto boxes key their switch at the current frame, one
    // undo step each.
    void switchesAreOneStepEach()
    {
        QFETCH(QString, widget);
        QFETCH(QString, parameter);
        QFETCH(bool, before);
        vOpenWithLayer(4);
        auto* flag = dynamic_cast<Murn::NumericParameter<bool>*>(p()->pFind(parameter));
        QVERIFY(flag);
        flag->setStaticValue(before);
        m_w.pWindow->sltUpdateGUI(2);
        const size_t steps = uiUndoSteps();
        QAbstractButton* button = pChild<QAbstractButton>(widget);
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(flag->valueAt(4.0f), !before);
        QVERIFY(flag->bHasKeyAt(4.0f));
        QCOMPARE(uiUndoSteps(), steps + 1);
        vUndo();
        QCOMPARE(flag->valueAt(4.0f), before);
        QCOMPARE(flag->uiGetKeyCount(), 0u);
    }

    void motionModelBoxes_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("click");
        QTest::addColumn<int>("expected");
        QTest::newRow("perspective, Scale off: translation only") << 1 << "Scale" << true << 2;
        QTest::newRow("translation, Scale on") << 2 << "Scale" << true << 4;
        QTest::newRow("translation and scale, Rotation on") << 4 << "Rotation" << true << 3;
        QTest::newRow("rotation, Rotation off") << 3 << "Rotation" << true << 4;
        QTest::newRow("rotation, Shear on: affine") << 3 << "Shear" << true << 0;
        QTest::newRow("affine, Shear off") << 0 << "Shear" << true << 3;
        QTest::newRow("affine, Perspective on") << 0 << "Perspective" << true << 1;
        QTest::newRow("perspective, Perspective off") << 1 << "Perspective" << true << 0;
        QTest::newRow("perspective, Translation changes nothing") << 1 << "Translation" << true << 1;
        QTest::newRow("translation, Translation changes nothing") << 2 << "Translation" << true << 2;
        // A box found checked while the model already holds it keeps the model.
        QTest::newRow("affine, Rotation checked") << 0 << "Rotation" << false << 0;
        QTest::newRow("perspective, Rotation checked") << 1 << "Rotation" << false << 1;
        QTest::newRow("perspective, Scale checked") << 1 << "Scale" << false << 1;
        QTest::newRow("perspective, Shear checked") << 1 << "Shear" << false << 1;
    }

    // The boxes stand for nested models; a click changes the model by the box's rule, as one
    // undo step, and the boxes are drawn again from the model.
    void motionModelBoxes()
    {
        QFETCH(int, model);
        QFETCH(QString, box);
        QFETCH(bool, click);
        QFETCH(int, expected);
        vOpenWithLayer(6);
        p()->pMotionModel->setStaticValue(model);
        m_w.pWindow->sltUpdateGUI(2);
        const size_t steps = uiUndoSteps();
        auto* checkBox = pChild<QCheckBox>(QStringLiteral("chkbxMotionModel") + box);
        QVERIFY(checkBox && checkBox->isEnabled());
        if (click) {
            QTest::mouseClick(checkBox, Qt::LeftButton);
        } else {
            QVERIFY(checkBox->isChecked());
            QVERIFY(QMetaObject::invokeMethod(
                m_w.pPage, qPrintable(QStringLiteral("chkbxMotionModel%1_clicked").arg(box))));
        }
        QCOMPARE(p()->pMotionModel->valueAt(6.0f), expected);
        QCOMPARE(uiUndoSteps(), steps + (expected != model ? 1 : 0));
        const bool scale = expected != CW_MOTION_TRANSLATION;
        const bool rotation = scale && expected != CW_MOTION_TRANSLATION_SCALE;
        const bool shear = rotation && expected != CW_MOTION_TRANSLATION_SCALE_ROTATION;
        QVERIFY(pChild<QCheckBox>(QStringLiteral("chkbxMotionModelTranslation"))->isChecked());
        QCOMPARE(pChild<QCheckBox>(QStringLiteral("chkbxMotionModelScale"))->isChecked(), scale);
        QCOMPARE(pChild<QCheckBox>(QStringLiteral("chkbxMotionModelRotation"))->isChecked(), rotation);
        QCOMPARE(pChild<QCheckBox>(QStringLiteral("chkbxMotionModelShear"))->isChecked(), shear);
        QCOMPARE(pChild<QCheckBox>(QStringLiteral("chkbxMotionModelPerspective"))->isChecked(),
            expected == CW_MOTION_PERSPECTIVE);
    }

    // With uber-key on, the chosen model goes to every key inside the play range: a model is
    // a kind, so no key is moved by a difference; keys outside the range keep theirs.
    void uberKeySetsTheModelOnEveryKeyInRange()
    {
        vOpenWithLayer(0);
        Murn::NumericParameter<int>* model = p()->pMotionModel;
        model->setValueAt(CW_MOTION_AFFINE, 2.0f);
        model->setValueAt(CW_MOTION_TRANSLATION, 5.0f);
        model->setValueAt(CW_MOTION_TRANSLATION_SCALE_ROTATION, 8.0f);
        model->setValueAt(CW_MOTION_TRANSLATION_SCALE_ROTATION, 11.0f);
        vSetPlaybackInPoint(m_w.pProject, 1);
        vSetPlaybackOutPoint(m_w.pProject, 9);
        m_w.pWindow->sldrFrameNumber->setPrimaryRange(1, 9);
        m_w.pWindow->sltSetFrame(5);
        KeyframeManager::instance()->setUberkeyEnabled(true);
        m_w.pWindow->sltUpdateGUI(2);
        auto* perspective = pChild<QCheckBox>(QStringLiteral("chkbxMotionModelPerspective"));
        QVERIFY(!perspective->isChecked());
        const size_t steps = uiUndoSteps();
        QTest::mouseClick(perspective, Qt::LeftButton);
        QCOMPARE(model->uiGetKeyCount(), 4u);
        QCOMPARE(model->valueAt(2.0f), int(CW_MOTION_PERSPECTIVE));
        QCOMPARE(model->valueAt(5.0f), int(CW_MOTION_PERSPECTIVE));
        QCOMPARE(model->valueAt(8.0f), int(CW_MOTION_PERSPECTIVE));
        QCOMPARE(model->valueAt(11.0f), int(CW_MOTION_TRANSLATION_SCALE_ROTATION));
        QCOMPARE(uiUndoSteps(), steps + 1);
        vUndo();
        QCOMPARE(model->valueAt(2.0f), int(CW_MOTION_AFFINE));
        QCOMPARE(model->valueAt(8.0f), int(CW_MOTION_TRANSLATION_SCALE_ROTATION));
    }

    // The input clip chosen in the list is set at the current frame at once, outside the undo
    // history.
    void inputClipIsSetDirectly()
    {
        vOpenWithLayer(7);
        vAddClip(2, 320, 240);
        m_w.pWindow->sltUpdateGUI(2);
        auto* combo = pChild<CWKClipComboBox>(QStringLiteral("iccboxInputClip"));
        QVERIFY(combo->isEnabled());
        const auto ids = combo->vecGetClipIDs();
        const int index = int(std::find(ids.begin(), ids.end(), 2) - ids.begin());
        QVERIFY(index < int(ids.size()));
        const size_t steps = uiUndoSteps();
        QTest::mouseClick(combo, Qt::LeftButton);
        QTRY_VERIFY(combo->view()->isVisible());
        for (int i = combo->currentIndex(); i < index; ++i)
            QTest::keyClick(combo->view(), Qt::Key_Down);
        QTest::keyClick(combo->view(), Qt::Key_Return);
        QTRY_COMPARE(p()->pInputClip->valueAt(7.0f), 2u);
        QCOMPARE(uiUndoSteps(), steps);
    }

    void individualFields_data()
    {
        QTest::addColumn<int>("fieldMode");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("progressive") << int(CW_PROGRESSIVE) << false;
        QTest::newRow("upper field first") << int(CW_UPPER_FIELD_FIRST) << true;
        QTest::newRow("lower field first") << int(CW_LOWER_FIELD_FIRST) << true;
    }

    // Interlaced clips offer "Track Individual Fields"; a click sets the engine's switch,
    // which is no undo step.
    void individualFields()
    {
        QFETCH(int, fieldMode);
        QFETCH(bool, enabled);
        vOpenWithLayer(2, fieldMode);
        auto* box = pChild<QCheckBox>(QStringLiteral("chkbxTrackIndividualFields"));
        QCOMPARE(box->isEnabled(), enabled);
        if (!enabled)
            return;
        const size_t steps = uiUndoSteps();
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(bGetTrackIndividualFields(m_w.pProject));
        QCOMPARE(uiUndoSteps(), steps);
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(!bGetTrackIndividualFields(m_w.pProject));
    }

    void frameJumpText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<unsigned int>("jump");
        QTest::newRow("a number") << "3" << 3u;
        QTest::newRow("spaces around") << " 12 " << 12u;
        QTest::newRow("not a number") << "abc" << 4u;
        QTest::newRow("empty") << "" << 4u;
        QTest::newRow("zero") << "0" << 4u;
        QTest::newRow("negative") << "-2" << 4u;
    }

    // The hidden frame-jump field sets the engine's jump from its text; text that is no
    // whole number from 1 leaves the jump as it was.
    void frameJumpText()
    {
        QFETCH(QString, text);
        QFETCH(unsigned int, jump);
        vOpenWithLayer(0);
        setTrackFrameJump(m_w.pProject, 4);
        auto* field = pChild<QLineEdit>(QStringLiteral("iedtFrameJump"));
        QVERIFY(field->isHidden());
        field->setText(text);
        QVERIFY(QMetaObject::invokeMethod(m_w.pPage, "iedtFrameJump_changed"));
        QCOMPARE(getTrackFrameJump(m_w.pProject), jump);
    }

    // An engine failure inside an edit ends in the warning box and leaves the parameters as
    // they were.
    void anEngineFailureIsReported()
    {
        vOpenWithLayer(3);
        p()->pLargeMotion->setStaticValue(false);
        m_w.pWindow->sltUpdateGUI(2);
        standin::testing::vSetStepFault("bMakeParameterChange", 3, standin::testing::StepFault::Throw);
        testenv::ModalAnswerer answerer;
        QTest::mouseClick(pChild<QRadioButton>(QStringLiteral("rbtnLargeMotion")), Qt::LeftButton);
        QCOMPARE(answerer.boxes().size(), 1);
        QCOMPARE(answerer.boxes().first().qstrText, QStringLiteral("The operation failed at frame 3."));
        QCOMPARE(p()->pLargeMotion->valueAt(3.0f), false);
    }
};

PLINTRA_TEST_MAIN(TstTrackParameters)
#include "tst_trackparameters.moc"
