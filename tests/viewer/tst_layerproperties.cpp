// The Layer Properties panel in the real main window: in and out points as frame numbers
// (from 1001) and as time code with their marks on the frame slider, the point rules, the
// slider's mark drags, the track link and what a linked layer does in the drawn frame, the
// frames a matte export covers, the matte clip's vetting and grey conversion, the buttons'
// icons, and engine failures shown rather than thrown.
#include "../pages/TrackPageFixture.h"
#include "ComboDriving.h"
#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "app/ProjectCloseDown.h"
#include "app/ResourceLoading.h"
#include "app/ShellAccessors.h"
#include "clips/NewProjectDialog.h"
#include "standin/files/ClipFrames.h"
#include "velmor/layerproperties.h"
#include "velmor/layers.h"
#include "viewer/ViewOptionsManager.h"
#include "viewer/frmLayerProperties.h"
#include "widgets/CWKSlider.h"

#include <QTemporaryDir>

namespace {

// Frames are counted from 0 in the engine, so the clip has frames 0 to 5 and the last one is
// written as kiFrames - 1.
constexpr int kiFrames = 6;
// Added to an engine frame to get the number shown in the panel and used in file names: frame 2 is
// 1003, frame 5 is 1006.
constexpr int kiOffset = 1001;

// Builds a four-point X-spline square with a single shape key at frame 0, so the shape stays put
// on later frames unless a link moves it. stctSquare(60, 50, 40) covers x 60 to 100 and y 50 to
// 90; the pixel positions the tests sample depend on that.
standin::LayerGeometry stctSquare(double left, double top, double size)
{
    standin::LayerGeometry geometry;
    geometry.iShapeKind = CW_TOOL_ADD_XSPLINE_LAYER;
    std::vector<standin::ShapePoint> shape(4);
    const QPointF corners[4]
        = {QPointF(left, top), QPointF(left + size, top), QPointF(left + size, top + size), QPointF(left, top + size)};
    for (int i = 0; i < 4; ++i) {
        shape[std::size_t(i)].dX = corners[i].x();
        shape[std::size_t(i)].dY = corners[i].y();
    }
    geometry.mapShapeKeys[0] = shape;
    return geometry;
}

// Compares the colour channels one by one and ignores alpha. The tolerance is per channel, so 40
// still accepts a line pixel blended a little with its background.
bool bNear(QRgb a, QRgb b, int tolerance)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
        && qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

} // namespace

// One main window serves the whole run, while each test gets a project, a folder and a selected
// layer of its own. The tests drive the widgets and then read the engine, or change the engine and
// then read the widgets after vRefresh().
class TstLayerProperties : public QObject {
    Q_OBJECT

private:
    // Made in initTestCase() and destroyed in cleanupTestCase(); only its project changes from
    // test to test.
    TrackPageWindow m_w;
    // Holds the clips and exports of one test. It has to outlive the open project, which reads its
    // frames from here.
    std::unique_ptr<QTemporaryDir> m_pDir;
    // The "Roto" layer made by init() and left selected, which the panel therefore edits.
    int m_iLayer = 0;

    frmLayerProperties* pPanel() const { return m_w.pWindow->findChild<frmLayerProperties*>(); }
    // Layer 0 stands for the test's own layer, so most calls need no argument.
    CW_LayerParameterSet* pParameters(int layer = 0) const
    {
        return pGetLayerParameters(m_w.pProject, layer ? layer : m_iLayer);
    }
    // Brings the panel, its combo boxes and the slider up to date after a test has changed the
    // project by calling the engine directly.
    void vRefresh() { m_w.pWindow->sltUpdateGUI(); }
    // Types into an edit as a user does and confirms with Return.
    static void vType(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        edit->selectAll();
        // With the whole text selected, one Backspace empties the edit, so the typed text replaces
        // the old value instead of being added to it.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
        // Return commits the value; the events are then processed so that updates posted by the
        // commit have run before the caller reads anything.
        QTest::keyClick(edit, Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    // Reads the stored point from the engine and not from the edit, at the project's current
    // frame. The result is a frame counted from 0, without the 1001 offset.
    int iIn() const { return pGetLayerInPoint(pParameters())->valueAt(float(uiGetFrameNumber(m_w.pProject))); }
    int iOut() const { return pGetLayerOutPoint(pParameters())->valueAt(float(uiGetFrameNumber(m_w.pProject))); }
    // The conversion to RGB32 gives pixels that can be compared directly with qRgb() values,
    // whatever format the framebuffer grab comes in.
    QImage imgViewer() { return m_w.pViewer->grabFramebuffer().convertToFormat(QImage::Format_RGB32); }
    // Turns an image position into a viewer pixel: scale by the zoom, then add the origin offset.
    // With a zoom of 2 and an offset of (10, 5), image point (60, 70) lands on (130, 145).
    QPoint ptDisplay(const QPointF& image)
    {
        const float zoom = fGetZoom(m_w.pProject);
        return QPoint(qRound(image.x() * zoom + fGetOriginOffsetX(m_w.pProject)),
            qRound(image.y() * zoom + fGetOriginOffsetY(m_w.pProject)));
    }

    // A derived clip of the main clip from files of one colour, as an import would leave it.
    CW_CLIP_ID eAddClip(const QString& name, QRgb colour, bool colourspaceConversion = false)
    {
        const QString folder = m_pDir->filePath(name);
        QDir().mkpath(folder);
        for (int n = 1001; n < 1001 + kiFrames; ++n) {
            // The frames have the size of the main clip's frames, since the clip is registered as
            // derived from it.
            QImage image(testenv::kiTrackingClipWidth, testenv::kiTrackingClipHeight, QImage::Format_RGB32);
            image.fill(colour);
            image.save(QDir(folder).filePath(QStringLiteral("%1.%2.png").arg(name).arg(n)));
        }
        CW_ClipInfo info;
        info.qstrFolder = folder;
        // A frame's path is put together from folder, name, number and third part, so the name has
        // to carry the dot before the number: "garbage." + 1001 + ".png".
        info.qstrFileName = name + QLatin1Char('.');
        info.qstrThirdPart = QStringLiteral(".png");
        info.iFirstFileNumber = 1001;
        // Both ends are inclusive: six frames from 1001 end at 1006.
        info.iLastFileNumber = 1000 + kiFrames;
        info.iThirdNumber = 4;
        // Format 2 with type 1 is the RGB 8-bit pair, the one the vetting tests expect to be asked
        // about; a grey 8-bit clip has format 0 and type 1.
        info.iImageFormat = 2;
        info.iImageType = 1;
        // A clip with an input colour space set is refused as a matte clip, which one row of
        // matteClipVetting needs.
        if (colourspaceConversion)
            info.colourspace.iInputColourspace = 1;
        // The 1 is the main clip, the parent of the new clip. The combo boxes list the new clip
        // only after the next vRefresh().
        return eRegisterDerivedClip(m_w.pProject, 1, &info, name, true);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_w.bMake());
    }
    void cleanupTestCase()
    {
        m_w.vDestroy();
    }
    // The order matters: the frame offset is set and the layer is made and selected before the
    // refresh, because that first refresh shows the layer and gives its unset points the project
    // range. Every test therefore starts with in point 0 and out point 5.
    void init()
    {
        m_pDir = std::make_unique<QTemporaryDir>();
        const QString first = testenv::qstrWriteTrackingClip(
            m_pDir->filePath(QStringLiteral("plate")), CW_MOTION_TRANSLATION, kiFrames);
        QVERIFY(!first.isEmpty());
        QVERIFY(m_w.pOpen(first));
        // Works on a copy and writes the whole record back, so the other fields of the main clip
        // stay as the project opening left them.
        CW_BaseClipInfo base = *pcstctGetBaseClipInfo(m_w.pProject, 1);
        base.iFrameOffset = kiOffset;
        vSetBaseClipInfo(m_w.pProject, 1, base);
        m_iLayer = standin::testing::iAddLayer(m_w.pProject, QStringLiteral("Roto"));
        standin::testing::vSetLayerGeometry(m_w.pProject, m_iLayer, stctSquare(60, 50, 40));
        QVERIFY(bSetCurrentSelection(m_w.pProject, m_iLayer, false));
        vRefresh();
    }
    // The project is closed before the folder is deleted, because its clips refer to files in that
    // folder.
    void cleanup()
    {
        m_w.vClose();
        m_pDir.reset();
    }

    // Both rows look at the same two frames, 0 and 5. Frame numbers add the offset and give 1001
    // and 1006; time code starts from zero without it, so frame 5 reads 00:00:00:05.
    void unsetPointsTakeTheProjectRangeAtTheFirstRefresh_data()
    {
        QTest::addColumn<bool>("timecode");
        QTest::addColumn<QString>("inText");
        QTest::addColumn<QString>("outText");
        QTest::newRow("frame numbers") << false << QStringLiteral("1001") << QStringLiteral("1006");
        QTest::newRow("time code") << true << QStringLiteral("00:00:00:00") << QStringLiteral("00:00:00:05");
    }
    void unsetPointsTakeTheProjectRangeAtTheFirstRefresh()
    {
        QFETCH(bool, timecode);
        QFETCH(QString, inText);
        QFETCH(QString, outText);
        // A layer made now has neither point until the panel first sees it.
        const int layer = standin::testing::iAddLayer(m_w.pProject, QStringLiteral("Fresh"));
        standin::testing::vSetLayerGeometry(m_w.pProject, layer, stctSquare(20, 20, 30));
        // -1 is the stored value of a point that was never set. Checking it first proves that the
        // refresh below fills the points in, not the making of the layer.
        QCOMPARE(pGetLayerInPoint(pParameters(layer))->valueAt(0), -1);
        standin::testing::vSetUseTimeCode(m_w.pProject, timecode);
        QVERIFY(bSetCurrentSelection(m_w.pProject, layer, false));
        vRefresh();
        // The range is written into the layer's parameters and not just displayed, so it is read
        // back from the engine here and from the edits below.
        QCOMPARE(pGetLayerInPoint(pParameters(layer))->valueAt(0), 0);
        QCOMPARE(pGetLayerOutPoint(pParameters(layer))->valueAt(0), kiFrames - 1);
        QCOMPARE(pPanel()->tcedtLayerInpoint->text(), inText);
        QCOMPARE(pPanel()->tcedtLayerOutpoint->text(), outText);
        QVERIFY(pPanel()->tcedtLayerInpoint->isEnabled());
        // The marks span the layer's frames.
        CWKSlider* slider = m_w.pWindow->sldrFrameNumber;
        QVERIFY(slider->secondaryShown());
        QCOMPARE(slider->secondaryStart(), 0);
        QCOMPARE(slider->secondaryEnd(), kiFrames - 1);
    }

    // "edit" names the edits to type into, joined by "+", and "typed" holds one text for each name
    // in the same order. "in" and "out" are stored frames from 0; the last two columns are the
    // texts shown, 1001 higher.
    void pointRules_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<int>("in");
        QTest::addColumn<int>("out");
        QTest::addColumn<QString>("inShown");
        QTest::addColumn<QString>("outShown");
        QTest::newRow("in point") << "in" << QStringList {"1003"} << 2 << 5 << "1003" << "1006";
        // 1004 stores in point 3. 1002 would be frame 1, which lies before it, so the out point
        // becomes 3 and its edit shows 1004 instead of the typed text.
        QTest::newRow("out before in stores the in point")
            << "in+out" << QStringList {"1004", "1002"} << 3 << 3 << "1004" << "1004";
        // The mirror case: 1003 stores out point 2, then 1005 would be frame 4, so the in point
        // stops at 2.
        QTest::newRow("in after out stores the out point")
            << "out+in" << QStringList {"1003", "1005"} << 2 << 2 << "1003" << "1003";
        // 1099 would be frame 98 and is brought back to the last frame, 5. The in point keeps the
        // 0 it got in init().
        QTest::newRow("beyond the clip is clamped") << "out" << QStringList {"1099"} << 0 << 5 << "1001" << "1006";
    }
    void pointRules()
    {
        QFETCH(QString, edit);
        QFETCH(QStringList, typed);
        QFETCH(int, in);
        QFETCH(int, out);
        QFETCH(QString, inShown);
        QFETCH(QString, outShown);
        // Taken before typing, since making the layer may have left steps of its own. Even the
        // clamped row must add one step, although its out point was 5 already.
        const std::vector<std::string> before = standin::testing::vecGetUndoSteps(m_w.pProject);
        // Splits "out+in" into the typing order; the list has to be as long as "typed", because
        // both are read with the same index.
        const QStringList order = edit.split(QLatin1Char('+'));
        for (int i = 0; i < typed.size(); ++i)
            vType(order[i] == QLatin1String("in") ? pPanel()->tcedtLayerInpoint : pPanel()->tcedtLayerOutpoint,
                typed[i]);
        QCOMPARE(iIn(), in);
        QCOMPARE(iOut(), out);
        QCOMPARE(pPanel()->tcedtLayerInpoint->text(), inShown);
        QCOMPARE(pPanel()->tcedtLayerOutpoint->text(), outShown);
        // One undo step per typed point.
        QCOMPARE(standin::testing::vecGetUndoSteps(m_w.pProject).size(), before.size() + size_t(typed.size()));
        // The slider's marks must show the corrected points, not the typed ones.
        QCOMPARE(m_w.pWindow->sldrFrameNumber->secondaryStart(), in);
        QCOMPARE(m_w.pWindow->sldrFrameNumber->secondaryEnd(), out);
    }

    // The buttons take the current frame but obey the same rules as the edits. The steps build on
    // each other: the out point set to 3 is what stops the in point when frame 4 is current.
    void setAndResetButtons()
    {
        // Moving the slider changes the current frame; the events are processed so that the
        // project has the new frame before the button reads it.
        m_w.pWindow->sldrFrameNumber->setValue(3);
        QCoreApplication::processEvents();
        QTest::mouseClick(pPanel()->btnSetOutPoint, Qt::LeftButton);
        QCOMPARE(iOut(), 3);
        // The current frame after the out point: the in point lands on the out point.
        m_w.pWindow->sldrFrameNumber->setValue(4);
        QCoreApplication::processEvents();
        QTest::mouseClick(pPanel()->btnSetInPoint, Qt::LeftButton);
        QCOMPARE(iIn(), 3);
        QCOMPARE(pPanel()->tcedtLayerInpoint->text(), QStringLiteral("1004"));
        // Reset goes back to the end of the project range, frame 5 for the out point and frame 0
        // for the in point. The out point is reset first, while the in point is still 3.
        QTest::mouseClick(pPanel()->btnResetOutPoint, Qt::LeftButton);
        QCOMPARE(iOut(), kiFrames - 1);
        QTest::mouseClick(pPanel()->btnResetInPoint, Qt::LeftButton);
        QCOMPARE(iIn(), 0);
    }

    // Each row pairs a button's object name, used to find the widget, with the resource image its
    // icon must come from.
    void buttonsShowTheirOwnIcons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("image");
        QTest::newRow("set in") << "btnSetInPoint" << "SetInPoint.png";
        QTest::newRow("reset in") << "btnResetInPoint" << "ResetInPoint.png";
        QTest::newRow("set out") << "btnSetOutPoint" << "SetOutPoint.png";
        QTest::newRow("reset out") << "btnResetOutPoint" << "ResetOutPoint.png";
    }
    void buttonsShowTheirOwnIcons()
    {
        QFETCH(QString, button);
        QFETCH(QString, image);
        // Renders each icon at the same size and in the same pixel format, so that comparing two
        // images compares their pixels and not how they were loaded.
        auto picture = [](const QIcon& icon) {
            return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        };
        auto* shown = pPanel()->findChild<QPushButton*>(button);
        QVERIFY(shown);
        const QImage drawn = picture(shown->icon());
        // Two missing pictures would compare as equal, so an empty one has to fail before the
        // comparisons.
        QVERIFY(!drawn.isNull());
        QCOMPARE(drawn, picture(qicnGetResourceIconSet(image)));
        // The main window's button of the same name shows the same picture.
        auto* mainButton = m_w.pWindow->findChild<QPushButton*>(button);
        QVERIFY(mainButton);
        QCOMPARE(drawn, picture(mainButton->icon()));
        // Not the other set button's picture.
        if (image.startsWith(QLatin1String("Set"))) {
            // Guards against both names giving the same picture, in which case the comparisons
            // above would pass with the icons mixed up.
            const QString other = image == QLatin1String("SetInPoint.png") ? QStringLiteral("SetOutPoint.png")
                                                                             : QStringLiteral("SetInPoint.png");
            QVERIFY(drawn != picture(qicnGetResourceIconSet(other)));
        }
    }

    void marksFollowAndTheirDragsStoreThePoints()
    {
        CWKSlider* slider = m_w.pWindow->sldrFrameNumber;
        // 1003 and 1005 store frames 2 and 4, which leaves frame 3 between the marks as a place
        // where no mark is drawn.
        vType(pPanel()->tcedtLayerInpoint, QStringLiteral("1003"));
        vType(pPanel()->tcedtLayerOutpoint, QStringLiteral("1005"));
        QCOMPARE(slider->secondaryStart(), 2);
        QCOMPARE(slider->secondaryEnd(), 4);
        // The in mark's foot is drawn at its frame and follows it.
        const QImage marks = slider->grab().toImage();
        // Samples row 7, one pixel left of the frame's column. The same colour must appear at
        // frame 4, where the out mark stands, and must not appear at frame 3, so the colour really
        // belongs to the marks.
        const QRgb foot = marks.pixel(slider->iFrameColumn(2) - 1, 7);
        QCOMPARE(marks.pixel(slider->iFrameColumn(4) - 1, 7), foot);
        QVERIFY(marks.pixel(slider->iFrameColumn(3) - 1, 7) != foot);

        // Drag the in mark from frame 2 to frame 1 with the mouse.
        const int y = 7;
        // The press has to hit the mark itself, so it uses the column of frame 2 and the row where
        // the foot was just found.
        const QPoint from(slider->iFrameColumn(2), y);
        const QPoint to(slider->iFrameColumn(1), y);
        QTest::mousePress(slider, Qt::LeftButton, {}, from);
        // A move to the halfway point comes first, so the slider sees a drag under way and not
        // just a single jump to the target.
        QTest::mouseMove(slider, (from + to) / 2);
        QTest::mouseMove(slider, to);
        QTest::mouseRelease(slider, Qt::LeftButton, {}, to);
        QCoreApplication::processEvents();
        // The drag has to reach the engine, the edit and the slider alike: stored frame 1, text
        // 1002, and the mark drawn in the column of frame 1.
        QCOMPARE(iIn(), 1);
        QCOMPARE(pPanel()->tcedtLayerInpoint->text(), QStringLiteral("1002"));
        QCOMPARE(slider->secondaryStart(), 1);
        QCOMPARE(slider->grab().toImage().pixel(slider->iFrameColumn(1) - 1, 7), foot);
        // Another range's drag (the play range, id 10) leaves the layer alone.
        emit slider->valueChanged(CWKSlider::kiPrimaryRangeId, true, 3);
        QCOMPARE(iIn(), 1);
    }

    // Choosing a layer in the combo sets two parameters, the link switch and the linked layer.
    // Choosing "None" clears the switch and stores the layer's own number, not 0, as the linked
    // layer.
    void linkNoneUnlinksAndPointsAtItself()
    {
        const int leader = standin::testing::iAddLayer(m_w.pProject, QStringLiteral("Plane"));
        // The combo gets its entry for the new layer at this refresh, so the search below has to
        // come after it.
        vRefresh();
        auto* combo = pPanel()->iscboxSelectionLinkedToTrack;
        // Entries are found by their text, so the test does not rely on their order; -1 means not
        // found and fails the check after the loop.
        int leaderIndex = -1;
        int noneIndex = -1;
        for (int i = 0; i < combo->count(); ++i) {
            if (combo->itemText(i) == QLatin1String("Plane"))
                leaderIndex = i;
            if (combo->itemText(i) == QLatin1String("None"))
                noneIndex = i;
        }
        QVERIFY(leaderIndex >= 0 && noneIndex >= 0);
        testenv::vChooseComboEntry(combo, leaderIndex);
        QVERIFY(pGetLayerLinkedToTrack(pParameters())->valueAt(0));
        QCOMPARE(pGetLayerLinkedLayer(pParameters())->valueAt(0), leader);
        // The adjusted-track box can be used only while the layer is linked, and is disabled again
        // after "None".
        QVERIFY(pPanel()->chkbxLinkToAdjustedTrack->isEnabled());
        testenv::vChooseComboEntry(combo, noneIndex);
        QVERIFY(!pGetLayerLinkedToTrack(pParameters())->valueAt(0));
        QCOMPARE(pGetLayerLinkedLayer(pParameters())->valueAt(0), m_iLayer);
        QVERIFY(!pPanel()->chkbxLinkToAdjustedTrack->isEnabled());
    }

    void linkedLayerMovesWithTheTrackedLayer()
    {
        // The leader's surface follows the plane's known translation; the linked layer has one
        // shape key, at frame 0.
        const int leader = standin::testing::iAddLayer(m_w.pProject, QStringLiteral("Plane"));
        standin::LayerGeometry track;
        track.iShapeKind = CW_TOOL_ADD_XSPLINE_LAYER;
        for (int k = 0; k < kiFrames; ++k) {
            // The known corners of the moving plane at frame k become the leader's surface key at
            // that frame, so its track is exact and needs no tracking run.
            const std::vector<QPointF> truth = testenv::vecTrackingTruth(CW_MOTION_TRANSLATION, k);
            track.mapSurfaceKeys[unsigned(k)] = {truth[0], truth[1], truth[2], truth[3]};
        }
        standin::testing::vSetLayerGeometry(m_w.pProject, leader, track);
        vRefresh();
        // How far the first corner travels from frame 0 to frame 5. The motion is a pure
        // translation, so every point of a linked shape must move by the same amount.
        const QPointF shift = testenv::vecTrackingTruth(CW_MOTION_TRANSLATION, kiFrames - 1)[0]
            - testenv::vecTrackingTruth(CW_MOTION_TRANSLATION, 0)[0];
        // outlineNear() accepts a hit up to two viewer pixels away in each direction, so a small
        // shift could make the old and the new position both match.
        QVERIFY2(std::hypot(shift.x(), shift.y()) > 8.0, "the plane must move far enough to tell");

        // Redraws the viewer, then looks for the yellow of a selected outline in the 5 by 5 pixels
        // around the given image point. The window absorbs rounding in the mapping, and pixels
        // outside the grab are skipped.
        auto outlineNear = [this](const QPointF& image) {
            m_w.pWindow->sltUpdateGL();
            const QImage grabbed = imgViewer();
            const QPoint at = ptDisplay(image);
            const QRgb selected = qRgb(255, 255, 0);
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    if (grabbed.rect().contains(at + QPoint(dx, dy))
                        && bNear(grabbed.pixel(at + QPoint(dx, dy)), selected, 40))
                        return true;
            return false;
        };
        // The middle of the square's left side.
        const QPointF side(60, 70);
        // The last frame is where the leader is a full shift away from frame 0, the frame of the
        // linked layer's only shape key.
        m_w.pWindow->sldrFrameNumber->setValue(kiFrames - 1);
        QCoreApplication::processEvents();
        // Without a link the outline stays where it was keyed, even though the leader has moved.
        // This is the state the link has to change.
        QVERIFY(outlineNear(side));
        QVERIFY(!outlineNear(side + shift));

        int leaderIndex = -1;
        for (int i = 0; i < pPanel()->iscboxSelectionLinkedToTrack->count(); ++i)
            if (pPanel()->iscboxSelectionLinkedToTrack->itemText(i) == QLatin1String("Plane"))
                leaderIndex = i;
        testenv::vChooseComboEntry(pPanel()->iscboxSelectionLinkedToTrack, leaderIndex);
        // The outline must appear at the shifted place and also be gone from the old one;
        // otherwise a second copy drawn there would pass.
        QVERIFY(outlineNear(side + shift));
        QVERIFY(!outlineNear(side));
    }

    void matteExportCoversOnlyTheLayersFrames()
    {
        // 1003 and 1004 are frames 2 and 3, the only ones in which the matte may have content.
        vType(pPanel()->tcedtLayerInpoint, QStringLiteral("1003"));
        vType(pPanel()->tcedtLayerOutpoint, QStringLiteral("1004"));
        const QString folder = m_pDir->filePath(QStringLiteral("mattes"));
        QVERIFY(QDir().mkpath(folder));
        CW_ExportClipInfo info;
        info.eClip = 1;
        info.bMattes = true;
        // The export asks for the whole clip, so frames outside the layer's points are still
        // written; they must come out black and not be missing.
        info.uiStartFrame = 0;
        info.uiEndFrame = kiFrames - 1;
        // Files are numbered from 1001 whatever the frame, so engine frame k ends up in
        // matte.(1001 + k).png.
        info.uiIndexStart = 1001;
        info.uiIndexWidth = 4;
        info.iImageFormat = 0;
        info.iPixelType = 1;
        // The layer list is ended by -1, so only the test's layer is exported.
        info.aiLayers[0] = m_iLayer;
        info.aiLayers[1] = -1;
        // The path needs its closing slash, since folder, prefix, number and extension are joined
        // into mattes/matte.1001.png.
        info.setClipPath(folder + QLatin1Char('/'));
        info.setClipPrefix(QStringLiteral("matte."));
        info.setClipExtension(QStringLiteral(".png"));
        vSaveClip(m_w.pProject, &info, "");
        for (int k = 0; k < kiFrames; ++k) {
            const QImage matte = QImage(QDir(folder).filePath(QStringLiteral("matte.%1.png").arg(1001 + k)))
                                     .convertToFormat(QImage::Format_Grayscale8);
            // A file that was not written loads as a null image and fails here, before its pixels
            // are read.
            QVERIFY2(!matte.isNull(), qPrintable(QString::number(k)));
            // The maximum over the whole picture matters for frames outside the layer's points,
            // where a single lit pixel is a failure. Inside them the centre of the square, (80,
            // 70), is checked for 255.
            int brightest = 0;
            for (int y = 0; y < matte.height(); ++y)
                for (int x = 0; x < matte.width(); ++x)
                    brightest = std::max(brightest, int(matte.constScanLine(y)[x]));
            // Inside the layer's frames its square is opaque; outside them nothing is.
            if (k == 2 || k == 3)
                QCOMPARE(int(matte.constScanLine(70)[80]), 255);
            else
                QVERIFY2(brightest == 0, qPrintable(QStringLiteral("frame %1 has a matte").arg(k)));
        }
    }

    // "answer" is the button the driver presses in the message box, and "message" the exact text
    // expected. The rows that must be refused outright answer OK, so their refusal cannot come
    // from a cancelled question.
    void matteClipVetting_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("message");
        // The %1 is the product name, which the test body fills in. Texts without a %1 go through
        // the same call.
        const QString convert = QStringLiteral("The format of the clip is RGB. %1 will convert the clip to grey-level 8-bit,");
        QTest::newRow("colour space conversion") << "colourspace" << int(QMessageBox::Ok) << false
            << "The specified clip has colourspace conversion defined.\nIt cannot be used as a matte clip.";
        QTest::newRow("RGB 8-bit, OK") << "rgb" << int(QMessageBox::Ok) << true << convert;
        QTest::newRow("RGB 8-bit, Cancel") << "rgb" << int(QMessageBox::Cancel) << false << convert;
        QTest::newRow("matte of another layer") << "taken" << int(QMessageBox::Ok) << false
            << "The specified clip is a matte clip for another layer.";
    }
    void matteClipVetting()
    {
        QFETCH(QString, kind);
        QFETCH(int, answer);
        QFETCH(bool, accepted);
        QFETCH(QString, message);
        message = message.arg(qstrGetProductName(qstrGetProduct()));
        // Three different channel values, so a converted pixel can be told from a copied channel:
        // qGray gives (200 * 11 + 120 * 16 + 40 * 5) / 32 = 135.
        const QRgb colour = qRgb(200, 120, 40);
        const CW_CLIP_ID clip = eAddClip(QStringLiteral("garbage"), colour, kind == QLatin1String("colourspace"));
        // The matte clip is set for the current layer, so the other layer has to be selected while
        // it takes the clip, and the test's layer selected again before the panel is used.
        if (kind == QLatin1String("taken")) {
            const int other = standin::testing::iAddLayer(m_w.pProject, QStringLiteral("Other"));
            QVERIFY(bSetCurrentSelection(m_w.pProject, other, false));
            setMatteClipIDForCurrentLayer(m_w.pProject, clip, nullptr);
            QVERIFY(bSetCurrentSelection(m_w.pProject, m_iLayer, false));
        }
        vRefresh();
        auto* combo = pPanel()->iccboxMatteClip;
        QVERIFY(combo->isEnabled());
        // "Import" and "None" take entries 0 and 1, so a clip found in the combo must have an
        // index of at least 2.
        QCOMPARE(combo->itemText(0), QStringLiteral("Import"));
        QCOMPARE(combo->itemText(1), QStringLiteral("None"));
        int index = -1;
        for (int i = 0; i < combo->count(); ++i)
            if (combo->vecGetClipIDs()[size_t(i)] == int(clip))
                index = i;
        QVERIFY(index >= 2);
        // Counted just before the choice, so that only the steps made by the choice are measured.
        const size_t steps = standin::testing::vecGetUndoSteps(m_w.pProject).size();
        // Has to exist before the combo entry is chosen: the question is modal and would otherwise
        // wait for an answer inside that call.
        testenv::DialogDriver driver;
        driver.messageButton = QMessageBox::StandardButton(answer);
        testenv::vChooseComboEntry(combo, index);
        QCOMPARE(driver.qslMessages(), QStringList {message});
        // Clip 0 means no matte, which is what the layer must still have after a refusal or a
        // cancel.
        QCOMPARE(getMatteClipIDForCurrentLayer(m_w.pProject), accepted ? clip : CW_CLIP_ID(0));
        const CW_ClipInfo* info = pcstctGetClipInfo(m_w.pProject, clip);
        if (accepted) {
            // Read back as grey 8-bit pixels, and the whole change is one step: undo restores both.
            QCOMPARE(info->iImageFormat, 0);
            QCOMPARE(info->iImageType, 1);
            // The clip now reads as grey, but its source format still says 2, the RGB of the
            // user's files.
            QCOMPARE(info->iSourceFormat, 2);
            const QImage grey = standin::imgReadClipFrame(m_w.pProject, clip, 1);
            QCOMPARE(grey.format(), QImage::Format_Grayscale8);
            QCOMPARE(qGray(grey.pixel(10, 10)), qGray(colour));
            // The viewer shows it grey too.
            pGetViewOptionsManager()->setClipToDisplay(clip, true);
            m_w.pWindow->sltUpdateGL();
            // Image point (170, 130) lies well outside the layer's square, so the outline cannot
            // colour the sampled pixel.
            const QRgb shown = imgViewer().pixel(ptDisplay(QPointF(170, 130)));
            QCOMPARE(qRed(shown), qGray(colour));
            QCOMPARE(qGreen(shown), qGray(colour));
            QCOMPARE(qBlue(shown), qGray(colour));
            // Puts the viewer back on the main clip before the undo takes the grey version away.
            pGetViewOptionsManager()->setClipToDisplay(1, true);
            // Converting the clip and assigning it to the layer count as one step together, so a
            // single undo below must bring back the format, the matte and the garbage matte flag.
            QCOMPARE(standin::testing::vecGetUndoSteps(m_w.pProject).size(), steps + 1);
            QVERIFY(bGetIsGarbageMatteClip(m_w.pProject, clip));
            bool reRender = false;
            QVERIFY(bUndo(m_w.pProject, reRender));
            QCOMPARE(getMatteClipIDForCurrentLayer(m_w.pProject), CW_CLIP_ID(0));
            QCOMPARE(pcstctGetClipInfo(m_w.pProject, clip)->iImageFormat, 2);
            QVERIFY(!bGetIsGarbageMatteClip(m_w.pProject, clip));
        } else if (kind != QLatin1String("taken")) {
            // A refused or cancelled clip must keep its RGB format. The "taken" row is left out
            // because there the clip is already another layer's matte.
            QCOMPARE(info->iImageFormat, 2);
            QVERIFY(!bGetIsGarbageMatteClip(m_w.pProject, clip));
        }
    }

    void matteClipImport_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("imported grey clip") << false;
        QTest::newRow("cancelled") << true;
    }
    void matteClipImport()
    {
        QFETCH(bool, cancel);
        // A grey 8-bit sequence is taken as it is, without a question.
        const QString folder = m_pDir->filePath(QStringLiteral("greymatte"));
        QDir().mkpath(folder);
        for (int n = 1001; n < 1001 + kiFrames; ++n) {
            QImage image(testenv::kiTrackingClipWidth, testenv::kiTrackingClipHeight, QImage::Format_Grayscale8);
            // The grey level differs from that of the earlier matte clip, and as the files are
            // already grey 8-bit no conversion question may come up.
            image.fill(180);
            QVERIFY(image.save(QDir(folder).filePath(QStringLiteral("greymatte.%1.png").arg(n))));
        }
        // The layer starts with a matte clip, so that cancelling the import has something to keep;
        // the combo must go back to it from the "Import" entry.
        const CW_CLIP_ID previous = eAddClip(QStringLiteral("before"), qRgb(90, 90, 90));
        setMatteClipIDForCurrentLayer(m_w.pProject, previous, nullptr);
        vRefresh();
        QCOMPARE(pPanel()->iccboxMatteClip->eGetCurrentClipID(), int(previous));

        testenv::DialogDriver driver;
        auto files = testenv::fnAnswerFileDialog(QDir(folder).filePath(QStringLiteral("greymatte.1001.png")));
        bool parentFixed = false;
        // Called for the dialogs that open. Returning true says the dialog is dealt with. The file
        // dialog is tried first, then the import dialog; for anything else it returns false.
        driver.handler = [&](QWidget* shown) {
            if (files(shown))
                return true;
            auto* dialog = qobject_cast<NewProjectDialog*>(shown);
            if (!dialog)
                return false;
            // The clicks are put off until the dialog's own event loop runs. Choosing a clip opens
            // a file dialog on top, which has to come back through this handler, so the handler
            // must have returned by then.
            QTimer::singleShot(0, dialog, [&, dialog] {
                // Mattes come from the main clip's family: the parent is fixed on it.
                parentFixed = dialog->parentClipCombo->eGetCurrentClipID() == 1 && !dialog->parentClipCombo->isEnabled();
                if (cancel) {
                    QTest::mouseClick(dialog->buttonBox->button(QDialogButtonBox::Cancel), Qt::LeftButton);
                    return;
                }
                // The clip is chosen first, as this click returns only after the file dialog has
                // been answered; OK then confirms the filled-in dialog.
                QTest::mouseClick(dialog->chooseClipButton, Qt::LeftButton);
                QTest::mouseClick(dialog->buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
            });
            return true;
        };
        // Entry 0 is "Import", which starts the chain of dialogs.
        testenv::vChooseComboEntry(pPanel()->iccboxMatteClip, 0);
        // Waits until no modal dialog is left, because the results are final only then and the
        // handler's timer uses this function's local variables.
        QTRY_COMPARE(QApplication::activeModalWidget(), static_cast<QWidget*>(nullptr));
        // Also fails if the import dialog never appeared, since the flag starts out false.
        QVERIFY(parentFixed);
        QVERIFY2(driver.qslMessages().isEmpty(), qPrintable(driver.qslMessages().join(QLatin1Char('|'))));
        // A finished import makes the newest clip the matte; a cancelled one leaves the earlier
        // clip in place.
        const CW_CLIP_ID expected = cancel ? previous : eGetLastClipID(m_w.pProject);
        QVERIFY(expected != 0);
        QCOMPARE(getMatteClipIDForCurrentLayer(m_w.pProject), expected);
        QCOMPARE(pPanel()->iccboxMatteClip->eGetCurrentClipID(), int(expected));
        if (!cancel) {
            // The clip's name is the file name without the dot and the number.
            QCOMPARE(qstrGetClipName(m_w.pProject, expected), QStringLiteral("greymatte"));
            QCOMPARE(pcstctGetClipInfo(m_w.pProject, expected)->iImageFormat, 0);
            // The earlier clip lost its only layer to the new one, so it no longer counts as a
            // garbage matte clip.
            QVERIFY(!bGetIsGarbageMatteClip(m_w.pProject, previous));
        }
    }

    // A colour or deep clip made a matte clip through the combo is read from grey 8-bit files
    // of its own in the output folder; the user's files stay as they were, undo points the clip
    // back at them (the grey files stay for a redo), and a saved project opens on the grey files.
    void matteClipGetsGreyFilesOfItsOwn_data()
    {
        // The suffix picks the file type, while format and type describe the pixels: format 2 is
        // RGB and 0 grey, type 1 is 8-bit and 3 is 16-bit. An RGB clip is asked about its format,
        // a grey one about its pixel type.
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("question");
        const QString rgb = QStringLiteral("The format of the clip is RGB. %1 will convert the clip to grey-level 8-bit,");
        QTest::newRow("RGB 8-bit PNG") << ".png" << 2 << 1 << rgb;
        QTest::newRow("RGB 16-bit TIFF") << ".tif" << 2 << 3 << rgb;
        QTest::newRow("grey 16-bit TIFF")
            << ".tif" << 0 << 3 << "The pixel type of the clip is UInt16. %1 will convert the clip to grey-level 8-bit,";
    }
    void matteClipGetsGreyFilesOfItsOwn()
    {
        QFETCH(QString, suffix);
        QFETCH(int, format);
        QFETCH(int, type);
        QFETCH(QString, question);
        const int w = testenv::kiTrackingClipWidth;
        const int h = testenv::kiTrackingClipHeight;
        // Each frame's own ramp, as 16-bit values (8-bit files keep the high byte), so that a
        // frame taken for another shows.
        const auto value = [](int frame, int x, int channel) {
            // Values wrap at 65536. Frame 1, column 10, channel 0 gives 3110 + 7919 = 11029, of
            // which an 8-bit file keeps the high byte, 43. The row plays no part, so every row of
            // a frame is the same.
            return quint16((x * 311 + frame * 7919 + channel * 21011) % 65536);
        };
        const QString folder = m_pDir->filePath(QStringLiteral("sources"));
        QVERIFY(QDir().mkpath(folder));
        // The exact bytes of each source file as written, to prove later that the conversion did
        // not touch them.
        QMap<QString, QByteArray> sources;
        for (int k = 0; k < kiFrames; ++k) {
            QImage image(w, h,
                format == 0 ? QImage::Format_Grayscale16 : (type == 3 ? QImage::Format_RGBA64 : QImage::Format_RGB32));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    if (format == 0)
                        reinterpret_cast<quint16*>(image.scanLine(y))[x] = value(k, x, 0);
                    else if (type == 3)
                        image.setPixelColor(
                            x, y, QColor::fromRgba64(value(k, x, 0), value(k, x, 1), value(k, x, 2), 65535));
                    else
                        image.setPixel(x, y, qRgb(value(k, x, 0) >> 8, value(k, x, 1) >> 8, value(k, x, 2) >> 8));
                }
            const QString path = QDir(folder).filePath(QStringLiteral("key.%1%2").arg(kiOffset + k).arg(suffix));
            QVERIFY(image.save(path));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            sources[path] = file.readAll();
        }
        // The grey level each pixel should get: video luma of the stored values, in 8 bits.
        const auto expected = [&](int frame, int x) {
            const auto level = [&](int channel) {
                // Dividing by 257 maps the 16-bit range onto 0 to 255, as 65535 / 257 = 255. An
                // 8-bit file holds only the high byte, so that is used as it is.
                return type == 3 ? value(frame, x, channel) / 257.0 : double(value(frame, x, channel) >> 8);
            };
            return format == 0 ? level(0) : 0.299 * level(0) + 0.587 * level(1) + 0.114 * level(2);
        };
        // Rounding the 16-bit values to 8 bits before the luma costs at most one level.
        const double tolerance = type == 3 ? 1.0 : 0.5;
        // Returns an empty string if all frames match, otherwise a text about the first mismatch.
        // It takes the project as an argument so the same check can run on the reopened one.
        const auto checkGrey = [&](CW_Instance project, CW_CLIP_ID clip) {
            for (int k = 0; k < kiFrames; ++k) {
                const QImage grey = standin::imgReadClipFrame(project, clip, unsigned(k));
                if (grey.format() != QImage::Format_Grayscale8 || grey.size() != QSize(w, h))
                    return QStringLiteral("frame %1 is not grey 8-bit").arg(kiOffset + k);
                // One row is enough because all rows are alike, and every seventh column still
                // covers the ramp across the full width.
                for (int x = 0; x < w; x += 7)
                    if (qAbs(grey.constScanLine(h / 2)[x] - expected(k, x)) > tolerance)
                        return QStringLiteral("frame %1 x %2: %3, not %4")
                            .arg(kiOffset + k)
                            .arg(x)
                            .arg(grey.constScanLine(h / 2)[x])
                            .arg(expected(k, x));
            }
            return QString();
        };

        CW_ClipInfo info;
        info.qstrFolder = folder;
        info.qstrFileName = QStringLiteral("key.");
        info.qstrThirdPart = suffix;
        info.iFirstFileNumber = kiOffset;
        info.iLastFileNumber = kiOffset + kiFrames - 1;
        info.iThirdNumber = 4;
        info.iImageFormat = format;
        info.iImageType = type;
        const CW_CLIP_ID clip = eRegisterDerivedClip(m_w.pProject, 1, &info, QStringLiteral("key"), true);
        vRefresh();
        auto* combo = pPanel()->iccboxMatteClip;
        const auto ids = combo->vecGetClipIDs();
        // If the clip is missing from the combo, the index equals the size of the list and the
        // range check below fails.
        const int index = int(std::find(ids.begin(), ids.end(), int(clip)) - ids.begin());
        QVERIFY(index >= 2 && index < combo->count());
        testenv::DialogDriver driver;
        driver.messageButton = QMessageBox::Ok;
        testenv::vChooseComboEntry(combo, index);
        QCOMPARE(driver.qslMessages(), QStringList {question.arg(qstrGetProductName(qstrGetProduct()))});
        QCOMPARE(getMatteClipIDForCurrentLayer(m_w.pProject), clip);

        // A copy and not the pointer, because the later undo and second conversion change the
        // clip's record while these values are still needed for comparison.
        const CW_ClipInfo made = *pcstctGetClipInfo(m_w.pProject, clip);
        // Compared as directories, so a trailing slash or another spelling of the same path does
        // not matter.
        QCOMPARE(QDir(made.qstrFolder), QDir(qstrGetAbsoluteOutputDirectory(m_w.pProject)));
        QCOMPARE(made.iImageFormat, 0);
        QCOMPARE(made.iImageType, 1);
        QCOMPARE(made.iSourceFormat, format);
        QStringList greyFiles;
        for (int k = 0; k < kiFrames; ++k) {
            // Loads the file on disk directly, so the test sees what was really written and not
            // what the clip reader makes of it.
            const QImage file(standin::qstrClipFramePath(m_w.pProject, clip, unsigned(k)));
            // The grey files keep the source frame numbers, so frame k must have 1001 + k in its
            // name.
            QVERIFY2(QFileInfo(standin::qstrClipFramePath(m_w.pProject, clip, unsigned(k))).fileName().contains(
                         QString::number(kiOffset + k)),
                qPrintable(standin::qstrClipFramePath(m_w.pProject, clip, unsigned(k))));
            QCOMPARE(file.format(), QImage::Format_Grayscale8);
            greyFiles << standin::qstrClipFramePath(m_w.pProject, clip, unsigned(k));
        }
        QString wrong = checkGrey(m_w.pProject, clip);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        // The user's files are untouched.
        for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
            QFile file(it.key());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(file.readAll() == it.value(), qPrintable(it.key()));
        }

        bool reRender = false;
        // One undo clears the matte and points the clip back at the user's folder and format. The
        // grey files have to stay on disk, since the redo below uses the same names again.
        QVERIFY(bUndo(m_w.pProject, reRender));
        QCOMPARE(getMatteClipIDForCurrentLayer(m_w.pProject), CW_CLIP_ID(0));
        QCOMPARE(QDir(pcstctGetClipInfo(m_w.pProject, clip)->qstrFolder), QDir(folder));
        QCOMPARE(pcstctGetClipInfo(m_w.pProject, clip)->iImageFormat, format);
        for (const QString& path : greyFiles)
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        QVERIFY(bRedo(m_w.pProject, reRender));
        QCOMPARE(getMatteClipIDForCurrentLayer(m_w.pProject), clip);
        QCOMPARE(pcstctGetClipInfo(m_w.pProject, clip)->qstrFileName, made.qstrFileName);
        // Made a matte again after an undo, the clip gets new files: a saved project may list
        // the first ones.
        QMap<QString, QByteArray> firstGrey;
        // Keeps the bytes of the first set of grey files, so that the second conversion can be
        // shown to leave them alone.
        for (const QString& grey : greyFiles) {
            QFile file(grey);
            QVERIFY(file.open(QIODevice::ReadOnly));
            firstGrey[grey] = file.readAll();
        }
        QVERIFY(bUndo(m_w.pProject, reRender));
        vRefresh();
        // The driver is still in place and answers the conversion question a second time.
        testenv::vChooseComboEntry(combo, index);
        QCOMPARE(getMatteClipIDForCurrentLayer(m_w.pProject), clip);
        const CW_ClipInfo again = *pcstctGetClipInfo(m_w.pProject, clip);
        // New names are what keeps the first set intact; writing to the same names would change
        // files an earlier saved project may still read.
        QVERIFY(again.qstrFileName != made.qstrFileName);
        for (auto it = firstGrey.cbegin(); it != firstGrey.cend(); ++it) {
            QFile file(it.key());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(file.readAll() == it.value(), qPrintable(it.key()));
        }

        const QString path = m_pDir->filePath(QStringLiteral("matte.pln"));
        // Saved while the clip reads the second set of grey files, so the reopened project must
        // refer to those.
        standin::testing::vWriteProjectFile(m_w.pProject, path, kuiProjectFileVersion);
        // Opened as a second project beside the fixture's own, so it has to be closed here at the
        // end of the test.
        CW_Instance reopened = testenv::pOpenProjectFile(path);
        QVERIFY(bIsValidInstance(reopened));
        const CW_ClipInfo* back = pcstctGetClipInfo(reopened, clip);
        QVERIFY(back);
        QCOMPARE(QDir(back->qstrFolder), QDir(made.qstrFolder));
        QCOMPARE(back->qstrFileName, again.qstrFileName);
        // The source format survives saving, so the project still knows what the user's files were
        // after it is opened again.
        QCOMPARE(back->iSourceFormat, format);
        wrong = checkGrey(reopened, clip);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        vCloseProject(reopened);
    }

    // A grey file that cannot be written leaves the clip read from the user's files, its
    // matte unset, no grey file under a final name, and says why.
    void matteClipWhoseGreyFilesCannotBeWritten()
    {
        const CW_CLIP_ID clip = eAddClip(QStringLiteral("garbage"), qRgb(200, 120, 40));
        // Copied before the attempt, to compare the clip's folder and format after the failure.
        const CW_ClipInfo before = *pcstctGetClipInfo(m_w.pProject, clip);
        vRefresh();
        auto* combo = pPanel()->iccboxMatteClip;
        const auto ids = combo->vecGetClipIDs();
        const int index = int(std::find(ids.begin(), ids.end(), int(clip)) - ids.begin());
        QVERIFY(index >= 2 && index < combo->count());
        const size_t steps = standin::testing::vecGetUndoSteps(m_w.pProject).size();
        // Makes the commit of frame 3 fail, so the conversion breaks off part way, after earlier
        // frames have been handled. The message must name that frame as 1004.
        standin::testing::vSetStepFault("bCommitFrameFile", 3, standin::testing::StepFault::ReturnFalse);
        testenv::DialogDriver driver;
        driver.messageButton = QMessageBox::Ok;
        testenv::vChooseComboEntry(combo, index);
        // The fault is lifted before any check, because a failing check leaves the function and
        // would carry the fault into the next test.
        standin::testing::vResetFrameSteps();
        const QStringList messages = driver.qslMessages();
        // The first message is the usual conversion question, the second reports the failure.
        QCOMPARE(messages.size(), 2);
        QVERIFY2(messages[1].contains(QStringLiteral("cannot be made a grey-level matte clip"))
                && messages[1].contains(QStringLiteral("Frame %1").arg(kiOffset + 3)),
            qPrintable(messages[1]));
        QCOMPARE(getMatteClipIDForCurrentLayer(m_w.pProject), CW_CLIP_ID(0));
        QCOMPARE(pcstctGetClipInfo(m_w.pProject, clip)->qstrFolder, before.qstrFolder);
        QCOMPARE(pcstctGetClipInfo(m_w.pProject, clip)->iImageFormat, before.iImageFormat);
        // A failed conversion must not leave an undo step, not even an empty one.
        QCOMPARE(standin::testing::vecGetUndoSteps(m_w.pProject).size(), steps);
        const QDir output(qstrGetAbsoluteOutputDirectory(m_w.pProject));
        // No grey file of the clip may be left in the output folder, including those for frames
        // before the one that failed.
        QCOMPARE(output.entryList({QStringLiteral("garbage_matte*")}, QDir::Files | QDir::Hidden), QStringList());
    }

    // The insert clip is stored in the parameters of one layer. The choice in the combo must reach
    // the current layer and leave a new layer at 0, which means no clip.
    void insertClipIsKeptPerLayer()
    {
        const CW_CLIP_ID clip = eAddClip(QStringLiteral("insert"), qRgb(0, 0, 255));
        vRefresh();
        auto* combo = pPanel()->iccboxInsertClip;
        int index = -1;
        for (int i = 0; i < combo->count(); ++i)
            if (combo->vecGetClipIDs()[size_t(i)] == int(clip))
                index = i;
        // As in the matte combo, the clips come after two fixed entries.
        QVERIFY(index >= 2);
        testenv::vChooseComboEntry(combo, index);
        QCOMPARE(getInsertClipIDForCurrentLayer(m_w.pProject), clip);
        CW_InsertParameterSet* insert = pGetInsertParameters(m_w.pProject, m_iLayer);
        QVERIFY(insert);
        QCOMPARE(insert->pInsertClip->valueAt(0), clip);
        // Another layer has its own.
        const int other = standin::testing::iAddLayer(m_w.pProject, QStringLiteral("Other"));
        QCOMPARE(pGetInsertParameters(m_w.pProject, other)->pInsertClip->valueAt(0), 0u);
        vRefresh();
        // After another layer was added and the panel refreshed, the combo must still show the
        // clip chosen for the test's layer.
        QCOMPARE(combo->eGetCurrentClipID(), int(clip));
    }

    // The edit commits inside a Qt event handler, and an exception must not travel through Qt's
    // event loop. The panel therefore has to catch it and show one message.
    void engineFailureIsShownNotThrown()
    {
        // The very first parameter change throws, which is the one made by the typed in point.
        standin::testing::vSetStepFault("bMakeParameterChange", 0, standin::testing::StepFault::Throw);
        testenv::DialogDriver driver;
        vType(pPanel()->tcedtLayerInpoint, QStringLiteral("1002"));
        standin::testing::vResetFrameSteps();
        QCOMPARE(driver.qslMessages().size(), 1);
        // 1002 would have stored frame 1; the point must still be 0 after the failed change.
        QCOMPARE(iIn(), 0);
    }

    // The widgets hold pointers to parameters owned by the project, so those must be cleared when
    // the project goes, or the next refresh would follow dangling pointers.
    void closingTheProjectUnbindsTheWidgets()
    {
        // Checks that the widgets were bound to begin with; otherwise the null checks after
        // closing would prove nothing.
        QVERIFY(pPanel()->tcedtLayerInpoint->pGetParameter());
        QVERIFY(pPanel()->cboxBlendMode->pGetParameter());
        frmMain* window = m_w.pWindow;
        testenv::DialogDriver driver;
        QVERIFY(bDestroyProject(true));
        // Clears the fixture's own pointer as well, so that cleanup() does not find a project that
        // is already destroyed.
        m_w.pProject = nullptr;
        QVERIFY(!pPanel()->tcedtLayerInpoint->pGetParameter());
        QVERIFY(!pPanel()->cboxBlendMode->pGetParameter());
        QVERIFY(!pPanel()->iscboxSelectionLinkedToTrack->pGetParameter());
        // A refresh with no project open has to get through without touching the old parameters.
        // Nothing is compared; reaching the end is the test.
        window->sltUpdateGUI(1);
    }
};

// The class with Q_OBJECT is declared in this .cpp file and not in a header, which is why its moc
// output is included at the end.
PLINTRA_TEST_MAIN(TstLayerProperties)
#include "tst_layerproperties.moc"
