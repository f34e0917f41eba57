// The keyframe manager with its strip and its panel in the real main window, the Track page
// current: the auto-key and uber-key switches, which buttons the focus enables, adding,
// deleting and deleting all keys of a shape, a parameter and the Track page's own keys,
// copy and paste of a parameter key, the slider's marks, and stepping between keys; and the
// keys of the AdjustTrack page's current reference point.
#include "../pages/TrackPageFixture.h"
#include "ComboDriving.h"
#include "TestEnvironment.h"
#include "ViewerGrabs.h"

#include "Murn.h"
#include "app/ResourceLoading.h"
#include "app/ShellAccessors.h"
#include "curves/KeyframeControls.h"
#include "curves/KeyframeManager.h"
#include "curves/frmKeyframeControls.h"
#include "standin/model/LayerGeometry.h"
#include "standin/model/ReferencePoints.h"
#include "widgets/CWKSlider.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>

namespace {

constexpr int kiKfFrames = 12;

// The share of a button's pixels in a colour, as drawn now.
double dKfShare(QWidget* button, const std::function<bool(QRgb)>& wanted)
{
    button->repaint();
    const QImage image = button->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += wanted(image.pixel(x, y)) ? 1 : 0;
    return double(count) / (image.width() * image.height());
}

// The style shades the button's colour: red, or royal blue (65, 105, 225), dominates.
bool bKfRed(QRgb p)
{
    return qRed(p) > qGreen(p) + 80 && qRed(p) > qBlue(p) + 80;
}

bool bKfRoyalBlue(QRgb p)
{
    return qBlue(p) > qRed(p) + 80 && qBlue(p) > qGreen(p) + 40;
}

std::vector<unsigned int> vecKfFrames(const std::map<unsigned int, std::vector<standin::ShapePoint>>& keys)
{
    std::vector<unsigned int> frames;
    for (const auto& entry : keys)
        frames.push_back(entry.first);
    return frames;
}

std::vector<unsigned int> vecKfFrames(const std::map<unsigned int, standin::SurfaceCorners>& keys)
{
    std::vector<unsigned int> frames;
    for (const auto& entry : keys)
        frames.push_back(entry.first);
    return frames;
}

std::vector<unsigned int> vecKfFrames(const Murn::ParameterWithoutType* parameter)
{
    std::vector<unsigned int> frames;
    for (unsigned int i = 0; i < parameter->uiGetKeyCount(); ++i)
        frames.push_back(unsigned(parameter->fGetKeyTime(i)));
    return frames;
}

} // namespace

class TstKeyframes : public QObject {
    Q_OBJECT

private:
    TrackPageWindow m_w;
    QTemporaryDir m_dir;
    QString m_qstrClip;

    KeyframeManager* keys() { return KeyframeManager::instance(); }
    KeyframeControls* strip() { return m_w.pWindow->keyframeControlsWidget; }
    frmKeyframeControls* panel() { return m_w.pWindow->findChild<frmKeyframeControls*>(); }
    QLineEdit* rotationField() { return m_w.pPage->findChild<QLineEdit*>(QStringLiteral("iedtMaxRotationAngle")); }

    // A project on the generated clip, frames shown from 1001, on the Track page.
    CW_Instance pOpen()
    {
        CW_Instance project = m_w.pOpen(m_qstrClip);
        CW_BaseClipInfo info = *pcstctGetBaseClipInfo(project, 1);
        info.iFrameOffset = 1001;
        standin::testing::vRegisterClip(project, 1, info);
        m_w.pWindow->sltUpdateGUI(2);
        return project;
    }

    // A layer whose shape is keyed at the shape frames and whose surface at the surface
    // frames, each key moved k pixels to the right at frame k.
    int iLayer(const std::vector<unsigned int>& shapeFrames, const std::vector<unsigned int>& surfaceFrames)
    {
        m_w.pWindow->sltSetFrame(0);
        const int layer
            = testenv::iDrawTrackingLayer(m_w.pProject, testenv::vecTrackingTruth(CW_MOTION_TRANSLATION, 0));
        standin::LayerGeometry g = standin::testing::stctGetLayerGeometry(m_w.pProject, layer);
        const std::vector<standin::ShapePoint> shape = g.mapShapeKeys.at(0);
        const standin::SurfaceCorners surface = g.mapSurfaceKeys.at(0);
        g.mapShapeKeys.clear();
        g.mapSurfaceKeys.clear();
        for (unsigned int k : shapeFrames) {
            std::vector<standin::ShapePoint> moved = shape;
            for (standin::ShapePoint& p : moved)
                p.dX += k;
            g.mapShapeKeys[k] = moved;
        }
        for (unsigned int k : surfaceFrames) {
            standin::SurfaceCorners moved = surface;
            for (QPointF& c : moved)
                c.rx() += k;
            g.mapSurfaceKeys[k] = moved;
        }
        standin::testing::vSetLayerGeometry(m_w.pProject, layer, g);
        vDeselectPoints();
        return layer;
    }

    // A press where no point is: the drawing's last surface corner is no longer selected.
    void vDeselectPoints()
    {
        trackclip::vPress(m_w.pProject, QPointF(3, 3));
        trackclip::vRelease(m_w.pProject, QPointF(3, 3));
        QVERIFY(!bGetControlPointSelected(m_w.pProject));
    }

    CW_TrackingParameterSet* pTracking()
    {
        return pGetTrackingParameters(m_w.pProject, iGetCurrentSelectionID(m_w.pProject));
    }

    void vGoTo(int frame)
    {
        m_w.pWindow->sltSetFrame(frame);
        m_w.pWindow->sltUpdateGUI(2);
    }

    // The layer's first shape point picked with the pointer at its first shape key, then the
    // frame; the refresh then gives the shape the focus.
    void vSelectShapePoint(int layer, int frame)
    {
        const auto g = standin::testing::stctGetLayerGeometry(m_w.pProject, layer);
        const auto first = g.mapShapeKeys.begin();
        vGoTo(int(first->first));
        const QPointF at(first->second.front().dX, first->second.front().dY);
        trackclip::vPress(m_w.pProject, at);
        trackclip::vRelease(m_w.pProject, at);
        QVERIFY(bGetControlPointSelected(m_w.pProject));
        vGoTo(frame);
    }

    // The bound rotation field takes the keyboard focus as a click gives it.
    void vFocusRotationField()
    {
        QLineEdit* field = rotationField();
        QVERIFY(field && field->isEnabled());
        // A message box answered before may have taken the window's activation with it.
        m_w.pWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_w.pWindow));
        QTest::mouseClick(field, Qt::LeftButton);
        QCOMPARE(keys()->eGetKeyframeFocus(), CWKGUI_KEYFRAME_FOCUS_PARAMETER);
        QVERIFY(keys()->pGetKeyframedParameter() == pTracking()->pMaxRotation);
    }

    // A diamond of the slider's keyframe row at the frame.
    bool bSliderMarksKey(int frame)
    {
        CWKSlider* slider = m_w.pWindow->sldrFrameNumber;
        slider->repaint();
        const QImage image = slider->grab().toImage();
        return image.pixelColor(slider->iFrameColumn(frame), (slider->height() + 1) / 2) == QColor(Qt::green);
    }

    void vSetFocusFor(const QString& focus, int layer, int frame)
    {
        if (focus == QLatin1String("shape")) {
            vSelectShapePoint(layer, frame);
        } else if (focus == QLatin1String("parameter")) {
            vGoTo(frame);
            vFocusRotationField();
        } else if (focus == QLatin1String("internal")) {
            pTracking()->pManualTrack->setStaticValue(true);
            vGoTo(frame);
        } else {
            vGoTo(frame);
        }
        const CWKGUI_KEYFRAME_FOCUS expected = focus == QLatin1String("shape") ? CWKGUI_KEYFRAME_FOCUS_LAYER_SHAPE
            : focus == QLatin1String("parameter")                              ? CWKGUI_KEYFRAME_FOCUS_PARAMETER
            : focus == QLatin1String("internal")                               ? CWKGUI_KEYFRAME_FOCUS_INTERNAL
                                                                               : CWKGUI_KEYFRAME_FOCUS_NONE;
        QCOMPARE(keys()->eGetKeyframeFocus(), expected);
    }

    // The keys of what the focus name stands for.
    std::vector<unsigned int> vecKeysOf(const QString& focus, int layer)
    {
        const auto g = standin::testing::stctGetLayerGeometry(m_w.pProject, layer);
        if (focus == QLatin1String("shape"))
            return vecKfFrames(g.mapShapeKeys);
        if (focus == QLatin1String("internal"))
            return vecKfFrames(g.mapSurfaceKeys);
        return vecKfFrames(pTracking()->pMaxRotation);
    }

    // Layer keys at 2, 6 and 9 for the shape and the surface, rotation keys there too.
    int iKeyedLayer()
    {
        const int layer = iLayer({2, 6, 9}, {2, 6, 9});
        for (float k : {2.0f, 6.0f, 9.0f})
            pTracking()->pMaxRotation->setValueAt(double(k), k);
        return layer;
    }

    // The AdjustTrack page entered at frame 0 makes its corner points there (one key each,
    // active from there on), the lower-left one current; then the frame. A shape point was
    // picked before: the current point has the focus all the same.
    void vEnterAdjustTrack(int frame)
    {
        const int layer = iLayer({0}, {0, 11});
        vSelectShapePoint(layer, 0);
        m_w.vShowTab(QStringLiteral("AdjustTrack"));
        QCoreApplication::processEvents();
        QCOMPARE(getCurrentReferencePointID(m_w.pProject), int(CW_CORNER_LOWER_LEFT));
        QCOMPARE(getCurrentReferencePointOffsetID(m_w.pProject), 0);
        vGoTo(frame);
        QVERIFY(bGetControlPointSelected(m_w.pProject));
        QCOMPARE(keys()->eGetKeyframeFocus(), CWKGUI_KEYFRAME_FOCUS_REFERENCE_POINT);
    }

    // The current reference point's key frames.
    std::vector<unsigned int> vecPointKeys()
    {
        const auto points
            = standin::testing::stctGetReferencePoints(m_w.pProject, iGetCurrentSelectionID(m_w.pProject));
        return standin::vecKeyTimes(points.aCorners[CW_CORNER_LOWER_LEFT][0]);
    }

    size_t uiUndoSteps() { return standin::testing::vecGetUndoSteps(m_w.pProject).size(); }

    void vClickStep(bool forwards, int expected)
    {
        QTest::mouseClick(forwards ? m_w.pWindow->btnNextKeyframe : m_w.pWindow->btnPreviousKeyframe, Qt::LeftButton);
        QCOMPARE(m_w.pWindow->sldrFrameNumber->value(), expected);
        QCOMPARE(int(uiGetFrameNumber(m_w.pProject)), expected);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_qstrClip = testenv::qstrWriteTrackingClip(m_dir.path(), CW_MOTION_TRANSLATION, kiKfFrames);
        QVERIFY(!m_qstrClip.isEmpty());
        QVERIFY(m_w.bMake());
    }

    void cleanup()
    {
        m_w.pWindow->vDetachFocusedParameterWidget();
        m_w.vShowTab(QStringLiteral("Track"));
        keys()->setUberkeyEnabled(false);
        keys()->setAutokeyEnabled(true);
        m_w.vClose();
        // The focus outlives a project (it is re-derived from the next one's selection).
        keys()->setKeyframeFocus(CWKGUI_KEYFRAME_FOCUS_NONE);
    }

    void cleanupTestCase() { m_w.vDestroy(); }

    void switchesAreNeverOnTogether_data()
    {
        QTest::addColumn<bool>("uberFirst");
        QTest::addColumn<bool>("fromStrip");
        QTest::addColumn<bool>("expectUber");
        QTest::newRow("uber-key clicked while auto-key is on") << false << true << true;
        QTest::newRow("auto-key clicked while uber-key is on") << true << true << false;
        QTest::newRow("uber-key from the manager") << false << false << true;
        QTest::newRow("auto-key from the manager") << true << false << false;
    }

    void stripButtonsShowTheirPictures_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("tip");
        QTest::newRow("add") << "addKFButton" << "AddKeyframe.png" << "Add a new keyframe at current position";
        QTest::newRow("delete") << "delKFButton" << "RemoveKeyframe.png" << "Delete keyframe at current position";
        QTest::newRow("delete all") << "delAllKFButton" << "RemoveAllKeyframes.png"
                                    << "Delete all keyframes in timeline";
        QTest::newRow("auto-key") << "autoKeyButton" << "AutoKeyframe.png" << "Enable automatic keyframe insertion";
        QTest::newRow("uber-key") << "masterKeyButton" << "Uber.png" << "Enable Uber-key";
    }

    // The five buttons carry no text, so each is known by its picture and its tip.
    void stripButtonsShowTheirPictures()
    {
        QFETCH(QString, button);
        QFETCH(QString, picture);
        QFETCH(QString, tip);
        auto* pushButton = strip()->findChild<QPushButton*>(button);
        QVERIFY(pushButton);
        QVERIFY(pushButton->text().isEmpty());
        QCOMPARE(pushButton->toolTip(), tip);
        const QImage shown = pushButton->icon().pixmap(QSize(16, 16)).toImage();
        QVERIFY(!shown.isNull());
        QVERIFY(!qpixGetResourcePixmap(QStringLiteral("/Resources/") + picture).isNull());
        QCOMPARE(shown, qicnGetResourceIconSet(picture).pixmap(QSize(16, 16)).toImage());
    }

    // Whichever is switched on, from the strip or the manager, the other goes off: in the
    // manager, in the engine and on the strip, whose checked button is drawn in its colour.
    void switchesAreNeverOnTogether()
    {
        QFETCH(bool, uberFirst);
        QFETCH(bool, fromStrip);
        QFETCH(bool, expectUber);
        CW_Instance project = pOpen();
        if (uberFirst)
            keys()->setUberkeyEnabled(true);
        QCOMPARE(keys()->bGetUberkey(), uberFirst);
        QCOMPARE(keys()->bGetAutokey(), !uberFirst);

        QPushButton* button = expectUber ? strip()->masterKeyButton : strip()->autoKeyButton;
        if (fromStrip)
            QTest::mouseClick(button, Qt::LeftButton);
        else if (expectUber)
            keys()->setUberkeyEnabled(true);
        else
            keys()->setAutokeyEnabled(true);

        QCOMPARE(keys()->bGetUberkey(), expectUber);
        QCOMPARE(keys()->bGetAutokey(), !expectUber);
        const auto engine = standin::testing::stctGetKeyingSwitches(project);
        QCOMPARE(engine.bUberKey, expectUber);
        QCOMPARE(engine.bAutoKey, !expectUber);
        QCOMPARE(strip()->masterKeyButton->isChecked(), expectUber);
        QCOMPARE(strip()->autoKeyButton->isChecked(), !expectUber);
        QCOMPARE(dKfShare(strip()->autoKeyButton, &bKfRed) > 0.3, !expectUber);
        QCOMPARE(dKfShare(strip()->masterKeyButton, &bKfRoyalBlue) > 0.3, expectUber);
    }

    // Whatever the switches were, an opened project starts with auto-key on and shows it;
    // uber-key and whole-spline keying reach the engine.
    void anOpenedProjectStartsWithAutoKey()
    {
        QTest::mouseClick(strip()->masterKeyButton, Qt::LeftButton);
        QVERIFY(keys()->bGetUberkey());
        CW_Instance project = pOpen();
        setUnifiedSplineKeyframing(project, false);
        QSignalSpy uber(keys(), &KeyframeManager::uberkeyChanged);
        m_w.pWindow->vPostProjectOpenOrCreate(true);
        QVERIFY(keys()->bGetAutokey());
        QVERIFY(!keys()->bGetUberkey());
        QVERIFY(strip()->autoKeyButton->isChecked());
        QVERIFY(!strip()->masterKeyButton->isChecked());
        QVERIFY(dKfShare(strip()->autoKeyButton, &bKfRed) > 0.3);
        QVERIFY(dKfShare(strip()->masterKeyButton, &bKfRoyalBlue) < 0.05);
        QCOMPARE(uber.count(), 1);
        QCOMPARE(uber.first().first().toBool(), false);
        const auto engine = standin::testing::stctGetKeyingSwitches(project);
        QVERIFY(engine.bAutoKey && !engine.bUberKey && engine.bUnifiedSpline);
    }

    // Without a project the buttons switch the manager alone: no engine call fails, no box
    // comes up; the switches reach the engine once a project is opened.
    void withoutAProjectTheSwitchesStayHere()
    {
        testenv::ModalAnswerer answerer;
        QTest::mouseClick(strip()->masterKeyButton, Qt::LeftButton);
        QVERIFY(keys()->bGetUberkey() && !keys()->bGetAutokey());
        QTest::mouseClick(strip()->autoKeyButton, Qt::LeftButton);
        QVERIFY(!keys()->bGetUberkey() && keys()->bGetAutokey());
        keys()->iccboxKeyframeOptions_activated(1);
        QVERIFY(!keys()->bGetUnifiedSplineKeyframing());
        QVERIFY(answerer.boxes().isEmpty());

        CW_Instance project = pOpen();
        m_w.pWindow->vPostProjectOpenOrCreate(true);
        const auto engine = standin::testing::stctGetKeyingSwitches(project);
        QVERIFY(engine.bAutoKey && !engine.bUberKey && engine.bUnifiedSpline);
        QVERIFY(answerer.boxes().isEmpty());
        std::vector<int> flags(4, 7);
        keys()->getKeyframeFlags(nullptr, flags.data());
        QCOMPARE(flags, std::vector<int>(4, 7));
    }

    void addAndDeleteFollowTheFocus_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("frame");
        QTest::addColumn<bool>("uber");
        QTest::addColumn<bool>("canAdd");
        QTest::addColumn<bool>("canDelete");
        QTest::newRow("shape between keys") << "shape" << 4 << false << true << false;
        QTest::newRow("shape on a key") << "shape" << 6 << false << false << true;
        QTest::newRow("shape, uber-key on") << "shape" << 4 << true << false << false;
        QTest::newRow("parameter between keys") << "parameter" << 4 << false << true << false;
        QTest::newRow("parameter on a key") << "parameter" << 9 << false << false << true;
        QTest::newRow("Track page's own keys between") << "internal" << 7 << false << true << false;
        QTest::newRow("Track page's own key") << "internal" << 2 << false << false << true;
        QTest::newRow("nothing in focus") << "none" << 6 << false << false << false;
    }

    // The strip enables add and delete as the focus allows at the current frame; delete-all
    // is on whatever the focus.
    void addAndDeleteFollowTheFocus()
    {
        QFETCH(QString, focus);
        QFETCH(int, frame);
        QFETCH(bool, uber);
        QFETCH(bool, canAdd);
        QFETCH(bool, canDelete);
        pOpen();
        const int layer = iKeyedLayer();
        vSetFocusFor(focus, layer, frame);
        if (uber)
            QTest::mouseClick(strip()->masterKeyButton, Qt::LeftButton);
        QCOMPARE(strip()->addKFButton->isEnabled(), canAdd);
        QCOMPARE(strip()->delKFButton->isEnabled(), canDelete);
        QVERIFY(strip()->delAllKFButton->isEnabled());
    }

    // Moving to another frame brings the buttons up to date for that frame.
    void theStripFollowsTheFrame()
    {
        pOpen();
        const int layer = iKeyedLayer();
        vSetFocusFor(QStringLiteral("shape"), layer, 4);
        QVERIFY(strip()->addKFButton->isEnabled() && !strip()->delKFButton->isEnabled());
        m_w.pWindow->sltSetFrame(6);
        QVERIFY(!strip()->addKFButton->isEnabled() && strip()->delKFButton->isEnabled());
        m_w.pWindow->sltSetFrame(7);
        QVERIFY(strip()->addKFButton->isEnabled() && !strip()->delKFButton->isEnabled());
    }

    // A parameter without keys offers neither; when the engine would both add and delete a
    // key, the two buttons stay as they were, whichever way that was.
    void unanimatedParameterAndBothAnswers()
    {
        CW_Instance project = pOpen();
        const int layer = iLayer({2, 6}, {2, 6});
        vGoTo(4);
        vFocusRotationField();
        QVERIFY(!strip()->addKFButton->isEnabled());
        QVERIFY(!strip()->delKFButton->isEnabled());
        m_w.pWindow->vDetachFocusedParameterWidget();
        standin::testing::vPlantKeyframeable(project, true, true);
        vSelectShapePoint(layer, 4);
        strip()->updateGUI();
        QVERIFY(!strip()->addKFButton->isEnabled());
        QVERIFY(!strip()->delKFButton->isEnabled());
        for (const bool adding : {true, false}) {
            standin::testing::vPlantKeyframeable(project, adding, !adding);
            strip()->updateGUI();
            QCOMPARE(strip()->addKFButton->isEnabled(), adding);
            QCOMPARE(strip()->delKFButton->isEnabled(), !adding);
            standin::testing::vPlantKeyframeable(project, true, true);
            m_w.pWindow->sltSetFrame(5);
            strip()->updateGUI();
            QCOMPARE(strip()->addKFButton->isEnabled(), adding);
            QCOMPARE(strip()->delKFButton->isEnabled(), !adding);
        }
        QVERIFY(strip()->delAllKFButton->isEnabled());
    }

    void addAndDeleteButtons_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::newRow("shape") << "shape";
        QTest::newRow("parameter") << "parameter";
        QTest::newRow("Track page's own keys") << "internal";
    }

    // Clicks of add and delete key and unkey the current frame of what is in focus, one undo
    // step each; the slider's marks follow.
    void addAndDeleteButtons()
    {
        QFETCH(QString, focus);
        pOpen();
        const int layer = iKeyedLayer();
        vSetFocusFor(focus, layer, 4);
        QVERIFY(!bSliderMarksKey(4));
        QVERIFY(bSliderMarksKey(6));
        const size_t steps = standin::testing::vecGetUndoSteps(m_w.pProject).size();
        QTest::mouseClick(strip()->addKFButton, Qt::LeftButton);
        QCOMPARE(vecKeysOf(focus, layer), std::vector<unsigned int>({2, 4, 6, 9}));
        QVERIFY(bSliderMarksKey(4));
        QCOMPARE(standin::testing::vecGetUndoSteps(m_w.pProject).size(), steps + 1);
        // On the new key delete is offered; it takes the key away again.
        QVERIFY(strip()->delKFButton->isEnabled());
        QTest::mouseClick(strip()->delKFButton, Qt::LeftButton);
        QCOMPARE(vecKeysOf(focus, layer), std::vector<unsigned int>({2, 6, 9}));
        QVERIFY(!bSliderMarksKey(4));
        m_w.pWindow->actEditUndo->trigger();
        QCOMPARE(vecKeysOf(focus, layer), std::vector<unsigned int>({2, 4, 6, 9}));
    }

    void deleteAllAsksFirst_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("question");
        QTest::addColumn<std::vector<unsigned int>>("after");
        const std::vector<unsigned int> all {2, 6, 9};
        QTest::newRow("shape, yes") << "shape" << true << "Delete all shape keyframes?"
                                    << std::vector<unsigned int> {4};
        QTest::newRow("shape, no") << "shape" << false << "Delete all shape keyframes?" << all;
        QTest::newRow("parameter, yes") << "parameter" << true << "Delete all \"Max Rotation\" keyframes?"
                                        << std::vector<unsigned int> {};
        QTest::newRow("parameter, no") << "parameter" << false << "Delete all \"Max Rotation\" keyframes?" << all;
        QTest::newRow("Track page's own, yes")
            << "internal" << true << "Delete all internal keyframes?" << std::vector<unsigned int> {4};
    }

    // Delete-all names what it deletes, and deletes only on Yes; what the user sees at the
    // current frame stays.
    void deleteAllAsksFirst()
    {
        QFETCH(QString, focus);
        QFETCH(bool, yes);
        QFETCH(QString, question);
        QFETCH(std::vector<unsigned int>, after);
        pOpen();
        const int layer = iKeyedLayer();
        vSetFocusFor(focus, layer, 4);
        const auto before = standin::testing::stctGetLayerGeometry(m_w.pProject, layer);
        const double rotation = pTracking()->pMaxRotation->valueAt(4.0f);
        {
            testenv::ModalAnswerer answerer(yes ? QMessageBox::Yes : QMessageBox::No);
            QTest::mouseClick(strip()->delAllKFButton, Qt::LeftButton);
            QCOMPARE(answerer.boxes().size(), 1);
            QCOMPARE(answerer.boxes().first().qstrText, question);
            QCOMPARE(answerer.boxes().first().qstrTitle, qstrGetProductName(qstrGetProduct()));
        }
        QCOMPARE(vecKeysOf(focus, layer), after);
        const auto now = standin::testing::stctGetLayerGeometry(m_w.pProject, layer);
        if (focus == QLatin1String("shape"))
            QVERIFY(*standin::optShapeAt(now, 4) == *standin::optShapeAt(before, 4));
        QCOMPARE(pTracking()->pMaxRotation->valueAt(4.0f), rotation);
    }

    // With nothing in focus the button still takes a click: the question has no subject,
    // and Yes deletes nothing.
    void deleteAllWithNothingInFocusDeletesNothing()
    {
        pOpen();
        const int layer = iKeyedLayer();
        vGoTo(4);
        QCOMPARE(keys()->eGetKeyframeFocus(), CWKGUI_KEYFRAME_FOCUS_NONE);
        QVERIFY(strip()->delAllKFButton->isEnabled());
        const size_t steps = standin::testing::vecGetUndoSteps(m_w.pProject).size();
        {
            testenv::ModalAnswerer answerer(QMessageBox::Yes);
            QTest::mouseClick(strip()->delAllKFButton, Qt::LeftButton);
            QCOMPARE(answerer.boxes().size(), 1);
            QCOMPARE(answerer.boxes().first().qstrText, QStringLiteral("Delete all  keyframes?"));
        }
        for (const char* focus : {"shape", "parameter", "internal"})
            QCOMPARE(vecKeysOf(QLatin1String(focus), layer), std::vector<unsigned int>({2, 6, 9}));
        QCOMPARE(standin::testing::vecGetUndoSteps(m_w.pProject).size(), steps);
    }

    // The question takes the keyboard focus from the field, and the window may release the
    // field while it is open: Yes still deletes the keys it named, and no others.
    void deleteAllDeletesWhatItAsked()
    {
        pOpen();
        const int layer = iKeyedLayer();
        vSetFocusFor(QStringLiteral("parameter"), layer, 4);
        QStringList texts;
        QTimer answer;
        answer.setInterval(10);
        connect(&answer, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            texts << box->text();
            m_w.pWindow->vDetachFocusedParameterWidget();
            box->button(QMessageBox::Yes)->click();
        });
        answer.start();
        QTest::mouseClick(strip()->delAllKFButton, Qt::LeftButton);
        answer.stop();
        QCOMPARE(texts, QStringList {QStringLiteral("Delete all \"Max Rotation\" keyframes?")});
        QCOMPARE(vecKeysOf(QStringLiteral("parameter"), layer), std::vector<unsigned int>());
        QCOMPARE(vecKeysOf(QStringLiteral("internal"), layer), std::vector<unsigned int>({2, 6, 9}));
        QCOMPARE(vecKeysOf(QStringLiteral("shape"), layer), std::vector<unsigned int>({2, 6, 9}));
    }

    // Copy at a key and paste elsewhere gives an equal key there, for a focused parameter
    // only; with the shape in focus both do nothing.
    void copyAndPasteAParameterKey()
    {
        pOpen();
        const int layer = iLayer({0}, {0});
        Murn::NumericParameter<double>* rotation = pTracking()->pMaxRotation;
        rotation->setValueAt(7.0, 5.0f);
        rotation->setValueAt(2.0, 11.0f);
        vGoTo(5);
        vFocusRotationField();
        keys()->btnCopyToClipboard_clicked();
        vGoTo(9);
        const size_t steps = standin::testing::vecGetUndoSteps(m_w.pProject).size();
        keys()->btnPasteFromClipboard_clicked();
        QVERIFY(rotation->bHasKeyAt(9.0f));
        QCOMPARE(rotation->valueAt(9.0f), 7.0);
        QCOMPARE(rotation->valueAt(9.0f), rotation->valueAt(5.0f));
        QCOMPARE(standin::testing::vecGetUndoSteps(m_w.pProject).size(), steps + 1);
        // The field shows the pasted value, and the slider marks the new key.
        QCOMPARE(rotationField()->text(), QStringLiteral("7"));
        QVERIFY(bSliderMarksKey(9));

        m_w.pWindow->vDetachFocusedParameterWidget();
        vSelectShapePoint(layer, 11);
        QCOMPARE(keys()->eGetKeyframeFocus(), CWKGUI_KEYFRAME_FOCUS_LAYER_SHAPE);
        keys()->btnCopyToClipboard_clicked();
        vGoTo(3);
        keys()->btnPasteFromClipboard_clicked();
        QCOMPARE(vecKfFrames(rotation), std::vector<unsigned int>({5, 9, 11}));
        // The clipboard still holds 7, not the value at 11.
        vDeselectPoints();
        keys()->setKeyframeFocus(CWKGUI_KEYFRAME_FOCUS_NONE);
        vFocusRotationField();
        keys()->btnPasteFromClipboard_clicked();
        QCOMPARE(rotation->valueAt(3.0f), 7.0);
    }

    void stepsBetweenKeys_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("frame");
        QTest::addColumn<int>("inPoint");
        QTest::addColumn<int>("outPoint");
        QTest::addColumn<bool>("forwards");
        QTest::addColumn<int>("expected");
        for (const char* focus : {"shape", "parameter", "internal"}) {
            QTest::addRow("%s, next", focus) << focus << 4 << 0 << 11 << true << 6;
            QTest::addRow("%s, previous", focus) << focus << 4 << 0 << 11 << false << 2;
            QTest::addRow("%s, next from a key", focus) << focus << 6 << 0 << 11 << true << 9;
            QTest::addRow("%s, previous from a key", focus) << focus << 6 << 0 << 11 << false << 2;
            QTest::addRow("%s, none after: the out point", focus) << focus << 10 << 0 << 11 << true << 11;
            QTest::addRow("%s, next beyond the out point", focus) << focus << 6 << 0 << 8 << true << 8;
            QTest::addRow("%s, previous before the in point", focus) << focus << 4 << 3 << 11 << false << 3;
            QTest::addRow("%s, none before: the in point", focus) << focus << 1 << 1 << 11 << false << 1;
        }
    }

    // The next and previous keyframe buttons land on the focus's keys, within the play range.
    void stepsBetweenKeys()
    {
        QFETCH(QString, focus);
        QFETCH(int, frame);
        QFETCH(int, inPoint);
        QFETCH(int, outPoint);
        QFETCH(bool, forwards);
        QFETCH(int, expected);
        pOpen();
        const int layer = iKeyedLayer();
        vSetPlaybackInPoint(m_w.pProject, unsigned(inPoint));
        vSetPlaybackOutPoint(m_w.pProject, unsigned(outPoint));
        vSetFocusFor(focus, layer, frame);
        QTest::mouseClick(forwards ? m_w.pWindow->btnNextKeyframe : m_w.pWindow->btnPreviousKeyframe, Qt::LeftButton);
        QCOMPARE(m_w.pWindow->sldrFrameNumber->value(), expected);
        QCOMPARE(int(uiGetFrameNumber(m_w.pProject)), expected);
    }

    void parameterNeighbours_data()
    {
        QTest::addColumn<std::vector<float>>("keyTimes");
        QTest::addColumn<int>("frame");
        QTest::addColumn<int>("previous");
        QTest::addColumn<int>("next");
        QTest::newRow("no keys") << std::vector<float> {} << 5 << -1 << -1;
        QTest::newRow("one key here") << std::vector<float> {5.0f} << 5 << -1 << -1;
        QTest::newRow("one key before") << std::vector<float> {3.0f} << 5 << 3 << -1;
        QTest::newRow("one key after") << std::vector<float> {8.0f} << 5 << -1 << 8;
        QTest::newRow("between, nearer the earlier") << std::vector<float> {4.0f, 9.0f} << 5 << 4 << 9;
        QTest::newRow("between, nearer the later") << std::vector<float> {1.0f, 6.0f, 10.0f} << 5 << 1 << 6;
    }

    // A focused parameter's keys around the current frame; -1 on a side without one, also
    // when the parameter has no keys at all.
    void parameterNeighbours()
    {
        QFETCH(std::vector<float>, keyTimes);
        QFETCH(int, frame);
        QFETCH(int, previous);
        QFETCH(int, next);
        pOpen();
        iLayer({0}, {0});
        for (float t : keyTimes)
            pTracking()->pMaxRotation->setValueAt(1.0, t);
        vGoTo(frame);
        vFocusRotationField();
        int before = 77;
        int after = 88;
        keys()->getPreviousAndNextKeyframes(m_w.pProject, before, after);
        QCOMPARE(before, previous);
        QCOMPARE(after, next);
    }

    // With the AdjustTrack page's point current, add and delete work on that point's keys,
    // one undo step each: a key added at 1005 (frame 4 of the clip shown from 1001) holds the
    // point where it was, is marked on the slider, and the keyframe buttons step between the
    // point's keys.
    void referencePointKeys()
    {
        pOpen();
        vEnterAdjustTrack(4);
        QCOMPARE(vecPointKeys(), std::vector<unsigned int>({0}));
        QVERIFY(strip()->addKFButton->isEnabled());
        QVERIFY(!strip()->delKFButton->isEnabled());
        QVERIFY(bSliderMarksKey(0));
        QVERIFY(!bSliderMarksKey(4));
        const QPointF at4 = testenv::ptReferencePoint(m_w.pProject, CW_CORNER_LOWER_LEFT, 0, 4);
        const size_t steps = uiUndoSteps();

        QTest::mouseClick(strip()->addKFButton, Qt::LeftButton);
        QCOMPARE(vecPointKeys(), std::vector<unsigned int>({0, 4}));
        QCOMPARE(uiUndoSteps(), steps + 1);
        QCOMPARE(testenv::ptReferencePoint(m_w.pProject, CW_CORNER_LOWER_LEFT, 0, 4), at4);
        QVERIFY(bSliderMarksKey(4));
        QVERIFY(!strip()->addKFButton->isEnabled());
        QVERIFY(strip()->delKFButton->isEnabled());
        vGoTo(9);
        QTest::mouseClick(strip()->addKFButton, Qt::LeftButton);
        QCOMPARE(vecPointKeys(), std::vector<unsigned int>({0, 4, 9}));

        vGoTo(6);
        vClickStep(true, 9);
        vClickStep(false, 4);
        vClickStep(false, 0);
        // Nothing before the first key: the in point.
        vClickStep(false, 0);
        vClickStep(true, 4);

        QTest::mouseClick(strip()->delKFButton, Qt::LeftButton);
        QCOMPARE(vecPointKeys(), std::vector<unsigned int>({0, 9}));
        QCOMPARE(uiUndoSteps(), steps + 3);
        QVERIFY(!bSliderMarksKey(4));
        QVERIFY(bSliderMarksKey(9));
        m_w.pWindow->actEditUndo->trigger();
        QCOMPARE(vecPointKeys(), std::vector<unsigned int>({0, 4, 9}));
    }

    void referencePointDeleteAll_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }

    // Delete-all names the reference point and, on Yes only, leaves the point one key where
    // it is at the current frame, as one undo step that Undo takes back whole.
    void referencePointDeleteAll()
    {
        QFETCH(bool, yes);
        pOpen();
        vEnterAdjustTrack(4);
        vAddLayerReferencePointKeyframe(m_w.pProject);
        vGoTo(9);
        vAddLayerReferencePointKeyframe(m_w.pProject);
        vGoTo(6);
        const QPointF at6 = testenv::ptReferencePoint(m_w.pProject, CW_CORNER_LOWER_LEFT, 0, 6);
        const size_t steps = uiUndoSteps();
        {
            testenv::ModalAnswerer answerer(yes ? QMessageBox::Yes : QMessageBox::No);
            QTest::mouseClick(strip()->delAllKFButton, Qt::LeftButton);
            QCOMPARE(answerer.boxes().size(), 1);
            QCOMPARE(answerer.boxes().first().qstrText, QStringLiteral("Delete all reference point keyframes?"));
        }
        QCOMPARE(testenv::ptReferencePoint(m_w.pProject, CW_CORNER_LOWER_LEFT, 0, 6), at6);
        if (!yes) {
            QCOMPARE(vecPointKeys(), std::vector<unsigned int>({0, 4, 9}));
            QCOMPARE(uiUndoSteps(), steps);
            return;
        }
        QCOMPARE(vecPointKeys(), std::vector<unsigned int>({6}));
        QCOMPARE(uiUndoSteps(), steps + 1);
        QVERIFY(bSliderMarksKey(6));
        QVERIFY(!bSliderMarksKey(4));
        m_w.pWindow->actEditUndo->trigger();
        QCOMPARE(vecPointKeys(), std::vector<unsigned int>({0, 4, 9}));
    }

    // The panel is off without a project; its choice goes to the engine and follows it; a
    // change of the project's clips leaves its two entries alone.
    void keyframePanelChoosesSplineOrPoints()
    {
        frmKeyframeControls* controls = panel();
        QVERIFY(controls);
        QComboBox* box = controls->iccboxKeyframeOptions;
        QCOMPARE(box->count(), 2);
        QCOMPARE(box->itemText(0), QStringLiteral("Spline"));
        QCOMPARE(box->itemText(1), QStringLiteral("Points"));
        QCOMPARE(controls->windowTitle(), QStringLiteral("Keyframe Controls"));
        controls->parentWidget()->show();
        QVERIFY(QTest::qWaitForWindowExposed(controls));
        QVERIFY(!box->isEnabled());

        CW_Instance project = pOpen();
        m_w.pWindow->vPostProjectOpenOrCreate(true);
        QVERIFY(box->isEnabled());
        QVERIFY(controls->keyframeByLabel->isEnabled());
        QCOMPARE(box->currentIndex(), 0);

        // The second entry chosen as the user does: the list opened with a click, then picked.
        QTest::mouseClick(box, Qt::LeftButton);
        QTRY_VERIFY(box->view()->isVisible());
        QTest::keyClick(box->view(), Qt::Key_Down);
        QTest::keyClick(box->view(), Qt::Key_Return);
        QTRY_COMPARE(box->currentIndex(), 1);
        QVERIFY(!standin::testing::stctGetKeyingSwitches(project).bUnifiedSpline);

        // The engine's state comes back when the project changes, and when the panel shows.
        setUnifiedSplineKeyframing(project, true);
        QCOMPARE(box->currentIndex(), 0);
        controls->parentWidget()->hide();
        {
            const QSignalBlocker quiet(pGetProjectObject(project));
            setUnifiedSplineKeyframing(project, false);
        }
        QCOMPARE(box->currentIndex(), 0);
        controls->parentWidget()->show();
        QTRY_COMPARE(box->currentIndex(), 1);

        CW_ClipInfo files = *pcstctGetClipInfo(project, 1);
        standin::testing::vSetClipListing(project, 2, QStringLiteral("other"), files);
        QCOMPARE(box->count(), 2);
        QCOMPARE(box->itemText(1), QStringLiteral("Points"));
    }

    void pointsKeysTheSelectedPointAlone_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<bool>("drag");
        QTest::newRow("Points, add key") << 1 << false;
        QTest::newRow("Points, point dragged") << 1 << true;
        QTest::newRow("Spline, add key") << 0 << false;
        QTest::newRow("Spline, point dragged") << 0 << true;
    }

    // A point of the layer's spline clicked in the viewer at a frame between two keys, then
    // keyed with the strip's add button or moved by a drag: with "Points" chosen in the
    // Keyframe Controls only that point gets a key there, every other point keeps the values it
    // had at every frame; with "Spline" all of them are keyed. One undo step, which Undo takes
    // back.
    void pointsKeysTheSelectedPointAlone()
    {
        QFETCH(int, choice);
        QFETCH(bool, drag);
        CW_Instance project = pOpen();
        m_w.pWindow->vPostProjectOpenOrCreate(true);
        const int layer = iLayer({0, 10}, {0, 10});
        // A diamond on the surface's edges, away from its corners, moving 1 pixel a frame.
        standin::LayerGeometry g = standin::testing::stctGetLayerGeometry(project, layer);
        for (auto& [frame, shape] : g.mapShapeKeys) {
            const standin::SurfaceCorners& s = g.mapSurfaceKeys.at(frame);
            shape.resize(4);
            for (std::size_t i = 0; i < 4; ++i) {
                const QPointF mid = (s[i] + s[(i + 1) % 4]) / 2.0;
                shape[i] = standin::ShapePoint {mid.x(), mid.y(), 0.0, 0.0, 0.0, 0.0, 0.5};
            }
        }
        standin::testing::vSetLayerGeometry(project, layer, g);
        vGoTo(5);
        const auto shapeAt = [&](unsigned int k) {
            return *standin::optShapeAt(standin::testing::stctGetLayerGeometry(project, layer), k);
        };
        std::vector<std::vector<standin::ShapePoint>> before;
        for (unsigned int k = 0; k <= 10; ++k)
            before.push_back(shapeAt(k));

        frmKeyframeControls* controls = panel();
        controls->parentWidget()->show();
        QVERIFY(QTest::qWaitForWindowExposed(controls));
        QTRY_VERIFY(controls->iccboxKeyframeOptions->isEnabled());
        testenv::vChooseComboEntry(controls->iccboxKeyframeOptions, choice);
        QCOMPARE(bool(unifiedSplineKeyframing(project)), choice == 0);

        // The view at zoom 2 with the image's outer corner at the widget's: image (x, y) in the
        // display pixel that covers (2x + 1, 2y + 1), which stands for its own centre.
        vResizeWindow(project, m_w.pViewer->width(), m_w.pViewer->height());
        vSetZoom(project, 2.0f);
        vSetOrigin(project, 0.0f, 0.0f);
        const QPointF point = before[5][2].dX * QPointF(1, 0) + before[5][2].dY * QPointF(0, 1);
        const QPoint at = testenv::ptViewerDisplay(project, point);
        const QPoint to = at + QPoint(12, -8);
        const size_t steps = uiUndoSteps();
        if (drag) {
            QTest::mousePress(m_w.pViewer, Qt::LeftButton, Qt::NoModifier, at);
            QMouseEvent move(QEvent::MouseMove, QPointF(to), m_w.pViewer->mapToGlobal(QPointF(to)), Qt::NoButton,
                Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(m_w.pViewer, &move);
            QTest::mouseRelease(m_w.pViewer, Qt::LeftButton, Qt::NoModifier, to);
        } else {
            QTest::mouseClick(m_w.pViewer, Qt::LeftButton, Qt::NoModifier, at);
            QCOMPARE(uiUndoSteps(), steps);
            vGoTo(5);
            QCOMPARE(keys()->eGetKeyframeFocus(), CWKGUI_KEYFRAME_FOCUS_LAYER_SHAPE);
            QTRY_VERIFY(strip()->addKFButton->isEnabled());
            QTest::mouseClick(strip()->addKFButton, Qt::LeftButton);
        }
        QCOMPARE(uiUndoSteps(), steps + 1);
        const standin::LayerGeometry after = standin::testing::stctGetLayerGeometry(project, layer);
        QCOMPARE(vecKfFrames(after.mapShapeKeys), std::vector<unsigned int>({0, 5, 10}));
        const std::vector<standin::ShapePoint>& key = after.mapShapeKeys.at(5);
        for (std::size_t i = 0; i < 4; ++i)
            QCOMPARE(key[i].bKeyed, choice == 0 || i == 2);
        for (unsigned int k = 0; k <= 10; ++k) {
            const auto shape = shapeAt(k);
            for (std::size_t i : {0, 1, 3})
                QVERIFY2(shape[i] == before[k][i], qPrintable(QStringLiteral("point %1 at %2").arg(i).arg(k)));
        }
        const QPointF moved = drag ? (QPointF(to) + QPointF(0.5, 0.5)) / 2.0 - QPointF(0.5, 0.5) : point;
        QVERIFY(testenv::dApart(QPointF(shapeAt(5)[2].dX, shapeAt(5)[2].dY), moved) < 1e-4);

        m_w.pWindow->actEditUndo->trigger();
        QVERIFY(standin::testing::stctGetLayerGeometry(project, layer).mapShapeKeys == g.mapShapeKeys);
    }

    // An engine failure inside a keyframe slot ends in the warning box, not past the slot.
    void anEngineFailureIsReported()
    {
        pOpen();
        iKeyedLayer();
        m_w.vShowTab(QStringLiteral("AdjustTrack"));
        keys()->setKeyframeFocus(CWKGUI_KEYFRAME_FOCUS_INTERNAL);
        testenv::ModalAnswerer answerer;
        keys()->addKeyframe();
        QCOMPARE(answerer.boxes().size(), 1);
        QCOMPARE(answerer.boxes().first().qstrText, QStringLiteral("This page keeps no keyframes of its own."));
        m_w.vShowTab(QStringLiteral("Track"));
    }
};

PLINTRA_TEST_MAIN(TstKeyframes)
#include "tst_keyframes.moc"
