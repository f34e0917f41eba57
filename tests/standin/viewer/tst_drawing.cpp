// Layers drawn through the viewer's input: the layer tools add points and close the shape
// on its first point into a new layer with the quad around it as its surface; the pointer
// drags points and surface corners, keyed at the current frame; each edit is one undo step;
// the project file keeps it all; the overlay draws outline, surface, grid and trace.
#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "brandor.h"
#include "standin/model/LayerGeometry.h"
#include "standin/testing/testing.h"
#include "velmor.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QOpenGLWidget>
#include <QPainter>
#include <QTemporaryDir>
#include <climits>
#include <cmath>

namespace {

// The clip's images and the DrView widget share this size, so one image pixel falls on one widget
// pixel and a point of the shape can be looked up in the grabbed picture without scaling.
constexpr int kiDrWidth = 240;
constexpr int kiDrHeight = 180;

// Numbers the frames from 1001, so 8 frames give shot.1001.png to shot.1008.png. The first one's
// path stands for the whole clip when a project is created; an empty string means that a frame
// could not be saved.
QString qstrDrWriteClip(const QString& folder, int frames)
{
    QDir().mkpath(folder);
    for (int k = 0; k < frames; ++k) {
        QImage image(kiDrWidth, kiDrHeight, QImage::Format_RGB32);
        image.fill(QColor(60, 60, 60));
        if (!image.save(QDir(folder).filePath(QStringLiteral("shot.%1.png").arg(1001 + k))))
            return QString();
    }
    return QDir(folder).filePath(QStringLiteral("shot.1001.png"));
}

// The three pointer helpers pass the same switches and let position and auto-key vary, so a press,
// its moves and its release read as one gesture. A drag has to give all three the same autoKey.
// What comes back in changed is dropped: the tests judge by the project's own state.
void vDrPress(CW_Instance project, const QPointF& at, bool autoKey = true)
{
    bool changed = false;
    vButtonDown(project, 0x20, changed, nullptr, autoKey, float(at.x()), float(at.y()), true, true, true, true, true,
        true, false, false, false, false, false, 0u, false, false, 0, false, false, false, false, false);
}

void vDrMove(CW_Instance project, const QPointF& to, bool autoKey = true)
{
    eMove(project, 0x20, autoKey, float(to.x()), float(to.y()), true, true, true, true, true, true, false, false,
        false, false, false, 0u, false, false, 0, false, false, false, false, false);
}

// Asks the project for the tool at the moment of release instead of taking it from the caller,
// because a closing click ends with the pointer tool current, whatever layer tool began the shape.
void vDrRelease(CW_Instance project, const QPointF& at, bool autoKey = true)
{
    vButtonUp(project, 0x20, autoKey, float(at.x()), float(at.y()), eGetCurrentToolType(project), INT_MAX, true, true,
        true, true, true, true, false, false, false, false, false, 0u, false, false, 0, false, false, false, false,
        false);
}

// Press and release at one spot with no move between them, auto-key on.
void vDrClick(CW_Instance project, const QPointF& at)
{
    vDrPress(project, at);
    vDrRelease(project, at);
}

// A rectangle 120 wide and 80 high, clockwise from the top left with y running down. The tests
// rely on the order: index 1 is the top right point and index 2 the bottom right, and the new
// layer's points must come back in the same sequence.
const std::vector<QPointF> kDrPoints {{60, 50}, {180, 50}, {180, 130}, {60, 130}};

// Presses the four points with a layer tool and closes on the first (a little off it, as
// a hand would).
int iDrDraw(CW_Instance project, CW_TOOL tool)
{
    // The tool is chosen anew for each shape, since closing one leaves the pointer current and
    // further clicks would then select instead of adding points.
    vSelectTool(project, tool, INT_MAX);
    for (const QPointF& p : kDrPoints)
        vDrClick(project, p);
    // The closing press lands on (62, 48.5), 2.5 pixels from the first point. It has to be taken
    // as that point and not added as a fifth.
    vDrClick(project, kDrPoints.front() + QPointF(2.0, -1.5));
    // A closed shape becomes the current layer, so the current selection is the new layer's ID; 0
    // means that nothing is selected.
    return iGetCurrentSelectionID(project);
}

// The viewer's drawing in a widget of the clip's size at zoom 1: the frame, then the
// selections with the switches given.
class DrView : public QOpenGLWidget {
public:
    // Not owned. Set it before the widget is shown, because the first paint already draws from it.
    CW_Instance m_project = nullptr;
    bool m_bGrid = false;
    bool m_bSurface = true;
    int m_iTrace = 0;
    bool m_bResult = false;
    // Together with m_bResult this holds the outcome of the latest paint, so read both right after
    // the grab they belong to.
    std::string m_strError;

protected:
    // Qt makes the widget's context current before calling this, so the viewer can draw at once.
    // grabFramebuffer() paints again before it reads the picture, which is why a test can change a
    // switch, grab, and find the change in the image.
    void paintGL() override
    {
        vResizeWindow(m_project, width(), height());
        std::string error;
        bRenderCurrentFrame(m_project, false, true, error);
        // Emptied for each paint, so a message from an earlier failure cannot be taken for this
        // one's. The frame's own message stays in the local string; m_strError speaks for the
        // selections.
        m_strError.clear();
        // The 4 and 2 after m_bGrid are the grid's cells across and down. selectionsAreDrawn works
        // out from them where a grid line must run, so the two change together.
        m_bResult = bRenderSelections(m_project, CW_MODULE_TRACK, false, false, 0.0f, CW_Color {}, m_strError, false,
            0.0f, 0.0f, 0.0f, true, true, true, true, false, false, false, m_bSurface, false, false, false, m_bGrid, 4,
            2, false, false, false, true, true, 4294967295u, false, m_iTrace, false, false, false, false, false);
    }
};

// Each channel may be off by up to 29, which leaves room for edges blended with what lies behind
// them. The colours looked for stay well apart from the clip's grey of 60: yellow differs from it
// by 195 in red, the surface's purple by 105.
bool bDrNear(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) < 30 && std::abs(a.green() - b.green()) < 30 && std::abs(a.blue() - b.blue()) < 30;
}

// Whether a pixel of the colour lies within a pixel of the image point.
bool bDrColourNear(const QImage& image, const QPointF& at, const QColor& colour)
{
    // Looks at the nine pixels around the rounded point, since a line may be rasterised one pixel
    // to either side of its exact place.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint p(int(std::lround(at.x())) + dx, int(std::lround(at.y())) + dy);
            // The bounds test comes first because a point near the border has neighbours outside
            // the image, where pixelColor() has nothing to read.
            if (image.rect().contains(p) && bDrNear(image.pixelColor(p), colour))
                return true;
        }
    return false;
}

} // namespace

// Every test creates its own project from the one shared clip and draws its layers through the
// helpers above, so the tests do not depend on their order. Functions ending in _data supply the
// rows for the test of the same name.
class TstDrawing : public QObject {
    Q_OBJECT

private:
    // Holds the clip and the saved project files, and is deleted with its contents when the test
    // object goes.
    QTemporaryDir m_dir;
    // Set once before the first test and read by all of them; no project can be created without
    // it.
    QString m_qstrFirst;

    QString qstrPath(const QString& name) const { return QDir(m_dir.path()).filePath(name); }

private slots:
    // Eight frames make 0 to 7 usable as current frames; the tests go up to 6.
    void initTestCase() { m_qstrFirst = qstrDrWriteClip(qstrPath(QStringLiteral("media")), 8); }

    // Runs after every test and every data row, also when a failed check has returned early, so a
    // planted drawing fault or an open project need not be tidied up in each test.
    void cleanup() { standin::testing::vReset(); }

    void pressesMakeALayer_data()
    {
        QTest::addColumn<int>("tool");
        QTest::newRow("Bezier") << int(CW_TOOL_ADD_BEZIER_LAYER);
        QTest::newRow("X-spline") << int(CW_TOOL_ADD_XSPLINE_LAYER);
    }

    // Four presses and one on the first point: one new layer, current, keyed at the current
    // frame with the quad around the curve as its surface; one undo step that takes it away
    // and a redo that brings it back.
    void pressesMakeALayer()
    {
        QFETCH(int, tool);
        CW_Instance project = standin::testing::pCreateProjectFromClip(m_qstrFirst, QStringLiteral("shot"));
        // Frame 3 and not 0, so that a key put on the first frame by default would be noticed:
        // at(3) throws when no key is there.
        QVERIFY(bMakeFrameCurrent(project, 3));
        // Counted beforehand so that the check is on the difference, whatever steps creating the
        // project left behind.
        const std::size_t stepsBefore = standin::testing::vecGetUndoSteps(project).size();
        const int layer = iDrDraw(project, CW_TOOL(tool));
        QVERIFY(layer != 0);
        QCOMPARE(pglGetLayerIDList(project), std::vector<int> {layer});
        QVERIFY(pGetTrackingParameters(project, layer) != nullptr);
        QCOMPARE(eGetCurrentToolType(project), CW_TOOL_POINTER);
        QCOMPARE(uiGetCurrentSelectionFrameNumber(project), 3u);

        const standin::LayerGeometry g = standin::testing::stctGetLayerGeometry(project, layer);
        // The geometry keeps the number of the tool that drew it as its shape kind, and
        // vecShapeOutline takes that same number to choose the curve.
        QCOMPARE(g.iShapeKind, tool);
        QCOMPARE(g.mapShapeKeys.size(), std::size_t(1));
        const std::vector<standin::ShapePoint>& shape = g.mapShapeKeys.at(3);
        // Still four points after five clicks: the closing press added none.
        QCOMPARE(shape.size(), kDrPoints.size());
        for (std::size_t i = 0; i < shape.size(); ++i)
            QCOMPARE(QPointF(shape[i].dX, shape[i].dY), kDrPoints[i]);
        // The surface is the box around the curve the points make.
        const std::vector<QPointF> outline = standin::vecShapeOutline(tool, shape);
        // The corners run as the points do: 0 top left, 1 top right, 2 bottom right, 3 bottom
        // left. The 1e-9 below allows for rounding where the curve touches the box.
        const standin::SurfaceCorners& surface = g.mapSurfaceKeys.at(3);
        for (const QPointF& p : outline) {
            QVERIFY(p.x() >= surface[0].x() - 1e-9 && p.x() <= surface[1].x() + 1e-9);
            QVERIFY(p.y() >= surface[0].y() - 1e-9 && p.y() <= surface[2].y() + 1e-9);
        }
        // Corners 0 and 3 must share their x, and so must 1 and 2, which makes the left and right
        // sides upright.
        QCOMPARE(surface[0], QPointF(surface[3].x(), surface[0].y()));
        QCOMPARE(surface[1], QPointF(surface[2].x(), surface[1].y()));

        // Five clicks count as one step, so a single undo must take the layer away whole and leave
        // nothing selected.
        QCOMPARE(standin::testing::vecGetUndoSteps(project).size(), stepsBefore + 1);
        bool reRender = false;
        QVERIFY(bUndo(project, reRender));
        QVERIFY(pglGetLayerIDList(project).empty());
        QCOMPARE(iGetCurrentSelectionID(project), 0);
        QVERIFY(bRedo(project, reRender));
        // Redo has to restore the layer under its old ID, since IDs taken before the undo are used
        // again afterwards.
        QCOMPARE(pglGetLayerIDList(project), std::vector<int> {layer});
        QCOMPARE(standin::testing::stctGetLayerGeometry(project, layer).mapShapeKeys.at(3).size(), kDrPoints.size());
    }

    // A press near the first point closes only a shape of three points or more.
    void twoPointsDoNotClose()
    {
        CW_Instance project = standin::testing::pCreateProjectFromClip(m_qstrFirst, QStringLiteral("shot"));
        vSelectTool(project, CW_TOOL_ADD_BEZIER_LAYER, INT_MAX);
        vDrClick(project, kDrPoints[0]);
        vDrClick(project, kDrPoints[1]);
        // Exactly on the first point, but with two points placed there is nothing to close, so the
        // press counts as a third point.
        vDrClick(project, kDrPoints[0]);
        QVERIFY(pglGetLayerIDList(project).empty());
        // Now three points exist, and a press about 1.4 pixels from the first one closes them into
        // a layer.
        vDrClick(project, kDrPoints[0] + QPointF(1, 1));
        QCOMPARE(pglGetLayerIDList(project).size(), std::size_t(1));
    }

    void pointerDragsAreKeyed_data()
    {
        QTest::addColumn<bool>("corner");
        QTest::newRow("surface corner") << true;
        QTest::newRow("shape point") << false;
    }

    // A drag at another frame keys that frame alone, as one undo step; undoing it leaves the
    // first frame's key as it was.
    void pointerDragsAreKeyed()
    {
        QFETCH(bool, corner);
        CW_Instance project = standin::testing::pCreateProjectFromClip(m_qstrFirst, QStringLiteral("shot"));
        // A new project stands at frame 0, so the drawn layer has its first keys there and a drag
        // at frame 5 has to create new ones.
        const int layer = iDrDraw(project, CW_TOOL_ADD_BEZIER_LAYER);
        // A copy taken before the drag, against which both the moved and the undone geometry are
        // compared.
        const standin::LayerGeometry drawn = standin::testing::stctGetLayerGeometry(project, layer);
        QVERIFY(bMakeFrameCurrent(project, 5));
        // Either the surface's bottom right corner or the shape's top right point. The latter goes
        // from (180, 50) to (187, 59).
        const QPointF from = corner ? drawn.mapSurfaceKeys.at(0)[2] : kDrPoints[1];
        const QPointF to = from + QPointF(7.0, 9.0);
        const std::size_t stepsBefore = standin::testing::vecGetUndoSteps(project).size();
        vDrPress(project, from);
        // Confirms that the press took hold of a point or corner; without that the moves would
        // drag nothing and the later failures would be hard to read.
        QVERIFY(bGetControlPointSelected(project));
        // Two moves in one drag, so that a step made per move and not per gesture would raise the
        // count by more than one.
        vDrMove(project, from + QPointF(3.0, 3.0));
        vDrMove(project, to);
        vDrRelease(project, to);
        QCOMPARE(standin::testing::vecGetUndoSteps(project).size(), stepsBefore + 1);

        const standin::LayerGeometry moved = standin::testing::stctGetLayerGeometry(project, layer);
        QCOMPARE(moved.mapSurfaceKeys.at(0), drawn.mapSurfaceKeys.at(0));
        QCOMPARE(moved.mapShapeKeys.at(0), drawn.mapShapeKeys.at(0));
        // Both maps have a key at frame 5 after either drag. The part that was not dragged is
        // keyed there too, with the values it had at frame 0.
        if (corner) {
            QCOMPARE(moved.mapSurfaceKeys.at(5)[2], to);
            QCOMPARE(moved.mapShapeKeys.at(5), drawn.mapShapeKeys.at(0));
        } else {
            QCOMPARE(QPointF(moved.mapShapeKeys.at(5)[1].dX, moved.mapShapeKeys.at(5)[1].dY), to);
            QCOMPARE(moved.mapSurfaceKeys.at(5), drawn.mapSurfaceKeys.at(0));
        }
        bool reRender = false;
        QVERIFY(bUndo(project, reRender));
        const standin::LayerGeometry undone = standin::testing::stctGetLayerGeometry(project, layer);
        // Both keys must be gone altogether, not merely set back to the old values, or the frame
        // would still count as keyed.
        QVERIFY(!undone.mapSurfaceKeys.count(5));
        QVERIFY(!undone.mapShapeKeys.count(5));
        QCOMPARE(undone.mapSurfaceKeys.at(0), drawn.mapSurfaceKeys.at(0));
    }

    // Without auto-key a frame without a key of its own is left alone, and no step is made.
    void dragWithoutAutoKeyLeavesUnkeyedFrame()
    {
        CW_Instance project = standin::testing::pCreateProjectFromClip(m_qstrFirst, QStringLiteral("shot"));
        const int layer = iDrDraw(project, CW_TOOL_ADD_BEZIER_LAYER);
        // A frame without keys, reached after drawing at frame 0; the same drag with auto-key on
        // would key it.
        QVERIFY(bMakeFrameCurrent(project, 4));
        const std::size_t stepsBefore = standin::testing::vecGetUndoSteps(project).size();
        // Auto-key is off in the press, the moves and the release alike, so no part of the gesture
        // can create the key.
        vDrPress(project, kDrPoints[2], false);
        vDrMove(project, kDrPoints[2] + QPointF(10, 10), false);
        vDrRelease(project, kDrPoints[2] + QPointF(10, 10), false);
        QCOMPARE(standin::testing::vecGetUndoSteps(project).size(), stepsBefore);
        QVERIFY(!standin::testing::stctGetLayerGeometry(project, layer).mapShapeKeys.count(4));
    }

    // The pointer makes the layer under it current.
    void pointerSelectsLayer()
    {
        CW_Instance project = standin::testing::pCreateProjectFromClip(m_qstrFirst, QStringLiteral("shot"));
        const int first = iDrDraw(project, CW_TOOL_ADD_XSPLINE_LAYER);
        vSelectTool(project, CW_TOOL_ADD_XSPLINE_LAYER, INT_MAX);
        // A small square in the upper left corner, clear of the first layer. The fifth point
        // repeats the first and closes it, which makes this layer the current one.
        for (const QPointF& p : std::vector<QPointF> {{10, 10}, {40, 10}, {40, 40}, {10, 40}, {10, 10}})
            vDrClick(project, p);
        const int second = iGetCurrentSelectionID(project);
        QVERIFY(second != first && second != 0);
        // The centre of the first layer, which spans 60 to 180 across and 50 to 130 down. It lies
        // well away from every point and corner, so the click picks the layer without taking hold
        // of a control point.
        vDrClick(project, QPointF(120, 90));
        QCOMPARE(iGetCurrentSelectionID(project), first);
        QVERIFY(!bGetControlPointSelected(project));
    }

    // Saved and opened again: shapes, surfaces and their keys to the last bit, the reference
    // frame and the tracking parameters.
    void saveAndReopenKeepsGeometry()
    {
        CW_Instance project = standin::testing::pCreateProjectFromClip(m_qstrFirst, QStringLiteral("shot"));
        const int bezier = iDrDraw(project, CW_TOOL_ADD_BEZIER_LAYER);
        QVERIFY(bMakeFrameCurrent(project, 6));
        vDrPress(project, kDrPoints[1]);
        // One third has no exact decimal form, so a file that wrote coordinates with too few
        // digits would bring back a different value.
        vDrMove(project, QPointF(183.1 + 1.0 / 3.0, 47.7));
        vDrRelease(project, QPointF(183.1 + 1.0 / 3.0, 47.7));
        // Moves the layer's reference frame from 0 to 6, the value looked for after the file is
        // opened again.
        QVERIFY(bUpdateLayerFrameToCurrentFrame(project));
        CW_TrackingParameterSet* tracking = pGetTrackingParameters(project, bezier);
        // One parameter gets a key at frame 6 and the other a static value, so both forms have to
        // survive the file.
        tracking->pMotionModel->setValueAt(CW_MOTION_AFFINE, 6.0f);
        tracking->pSmoothingLevel->setStaticValue(1.25f);
        // Drawn while frame 6 is current, so this layer is keyed there alone, whereas the first
        // one has shape keys at 0 and 6.
        const int xspline = iDrDraw(project, CW_TOOL_ADD_XSPLINE_LAYER);
        const QString path = qstrPath(QStringLiteral("drawn.pln"));
        standin::testing::vWriteProjectFile(project, path, kuiProjectFileVersion);
        // Both geometries are copied before the project is closed, because its handle cannot be
        // used after that.
        const standin::LayerGeometry a = standin::testing::stctGetLayerGeometry(project, bezier);
        const standin::LayerGeometry b = standin::testing::stctGetLayerGeometry(project, xspline);
        vCloseProject(project);

        CW_Instance reopened = testenv::pOpenProjectFile(path);
        QVERIFY(reopened);
        // The layers are found under the IDs they had before saving, so the file has to preserve
        // those as well.
        const standin::LayerGeometry ra = standin::testing::stctGetLayerGeometry(reopened, bezier);
        const standin::LayerGeometry rb = standin::testing::stctGetLayerGeometry(reopened, xspline);
        QCOMPARE(ra.iShapeKind, int(CW_TOOL_ADD_BEZIER_LAYER));
        QCOMPARE(rb.iShapeKind, int(CW_TOOL_ADD_XSPLINE_LAYER));
        QVERIFY(ra.mapShapeKeys == a.mapShapeKeys);
        QVERIFY(ra.mapSurfaceKeys == a.mapSurfaceKeys);
        QVERIFY(rb.mapShapeKeys == b.mapShapeKeys);
        QVERIFY(rb.mapSurfaceKeys == b.mapSurfaceKeys);
        QCOMPARE(ra.mapShapeKeys.size(), std::size_t(2));
        CW_TrackingParameterSet* again = pGetTrackingParameters(reopened, bezier);
        QVERIFY(again);
        QCOMPARE(again->pMotionModel->valueAt(6.0f), int(CW_MOTION_AFFINE));
        QCOMPARE(again->pMotionModel->uiGetKeyCount(), 1u);
        QCOMPARE(again->pSmoothingLevel->valueAt(0.0f), 1.25f);
        // Makes the first layer current, since the frame number asked for below is that of the
        // current selection.
        standin::testing::vEditViewerState(reopened, [bezier](standin::ViewerState& v) { v.iCurrentLayer = bezier; });
        // With frame 0 current, an answer of 6 can come from the layer's stored reference frame
        // but not from the viewer's position.
        QVERIFY(bMakeFrameCurrent(reopened, 0));
        QCOMPARE(uiGetCurrentSelectionFrameNumber(reopened), 6u);
    }

    void keysOfSinglePointsComeBack_data()
    {
        QTest::addColumn<QByteArray>("replacement");
        QTest::addColumn<bool>("opens");
        // A record holds the frame and then one flag per point, so this shape needs four flags.
        // The first row opens the file untouched; the others swap in a record that breaks one rule
        // each, such as three flags for four points.
        QTest::newRow("as written") << QByteArray() << true;
        QTest::newRow("a flag too few") << QByteArray("shape_keyed=3 0 1 0\n") << false;
        QTest::newRow("a flag neither 0 nor 1") << QByteArray("shape_keyed=3 0 2 0 0\n") << false;
        QTest::newRow("no point keyed") << QByteArray("shape_keyed=3 0 0 0 0\n") << false;
        // The shape has keys at frames 0 and 3, so flags for frame 4 refer to nothing.
        QTest::newRow("a frame without a shape") << QByteArray("shape_keyed=4 0 1 0 0\n") << false;
        QTest::newRow("twice") << QByteArray("shape_keyed=3 0 1 0 0\nshape_keyed=3 0 1 0 0\n") << false;
    }

    // A shape key that keys single points keeps which ones through a save and an open; a
    // damaged record of them refuses the file.
    void keysOfSinglePointsComeBack()
    {
        QFETCH(QByteArray, replacement);
        QFETCH(bool, opens);
        CW_Instance project = standin::testing::pCreateProjectFromClip(m_qstrFirst, QStringLiteral("shot"));
        const int layer = iDrDraw(project, CW_TOOL_ADD_XSPLINE_LAYER);
        standin::LayerGeometry g = standin::testing::stctGetLayerGeometry(project, layer);
        // Starts from the points of frame 0, then leaves point 1 as the sole keyed one and moves
        // it down by 7.25, from y 50 to 57.25.
        std::vector<standin::ShapePoint> single = g.mapShapeKeys.at(0);
        for (standin::ShapePoint& p : single)
            p.bKeyed = false;
        single[1].bKeyed = true;
        single[1].dY += 7.25;
        g.mapShapeKeys[3] = single;
        standin::testing::vSetLayerGeometry(project, layer, g);
        const QString path = qstrPath(QStringLiteral("single.pln"));
        standin::testing::vWriteProjectFile(project, path, kuiProjectFileVersion);
        vCloseProject(project);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        const QByteArray written("shape_keyed=3 0 1 0 0\n");
        // Two shape keys but one record: the key at frame 0 is saved without flags. The file's
        // text is printed on failure, because the rows below depend on this exact line.
        QVERIFY2(bytes.count("shape_keyed=") == 1 && bytes.contains(written), bytes.constData());
        if (!replacement.isEmpty()) {
            bytes.replace(written, replacement);
            // The seal is made again over the changed bytes, so that the refusal under test comes
            // from the damaged record and not from a seal that no longer fits.
            bytes = testenv::baSealProjectFile(bytes);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
            file.close();
        }
        CW_Instance reopened = nullptr;
        QString message;
        // A refusal arrives as CW_BadFile and leaves reopened null. Another kind of exception is
        // not caught here and fails the test.
        try {
            reopened = testenv::pOpenProjectFile(path);
        } catch (const CW_BadFile& error) {
            message = QString::fromStdString(error.strUserMessage());
        }
        QCOMPARE(reopened != nullptr, opens);
        if (!opens) {
            QVERIFY2(message.startsWith(QStringLiteral("The project file is damaged and cannot be opened: ")),
                qPrintable(message));
            // Nothing was opened, so there is no geometry to compare.
            return;
        }
        QVERIFY(standin::testing::stctGetLayerGeometry(reopened, layer).mapShapeKeys == g.mapShapeKeys);
    }

    void damagedGeometryIsRefused_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("replacement");
        // The line still holds four points while its count says five, so reading by the count
        // would run past the end.
        QTest::newRow("point count above the line") << QByteArray("shape=0 4 ") << QByteArray("shape=0 5 ");
        // The largest 32-bit int: the count has to be checked against the line before memory is
        // set aside for it.
        QTest::newRow("huge point count") << QByteArray("shape=0 4 ") << QByteArray("shape=0 2147483647 ");
        // Put in ahead of the real coordinates, so nan is the first number read after the frame.
        QTest::newRow("coordinate not finite") << QByteArray("surface=0 ") << QByteArray("surface=0 nan ");
        // 99999999999 does not even fit a 32-bit int, so it must not wrap round to a frame that
        // looks valid.
        QTest::newRow("frame out of range") << QByteArray("surface=0 ") << QByteArray("surface=99999999999 ");
        QTest::newRow("unknown shape kind") << QByteArray("shape_kind=3") << QByteArray("shape_kind=1");
        QTest::newRow("reference frame below -1") << QByteArray("reference_frame=0") << QByteArray("reference_frame=-2");
        QTest::newRow("tracking value outside its limits") << QByteArray("name=Motion Model\ntype=int\nstatic=0")
                                                          << QByteArray("name=Motion Model\ntype=int\nstatic=9");
        QTest::newRow("tracking parameter unknown") << QByteArray("name=Motion Model\n")
                                                   << QByteArray("name=Motion Mode\n");
    }

    // Each value of the sections is bounded; a damaged one refuses the file, naming the damage.
    void damagedGeometryIsRefused()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, replacement);
        CW_Instance project = standin::testing::pCreateProjectFromClip(m_qstrFirst, QStringLiteral("shot"));
        const int layer = iDrDraw(project, CW_TOOL_ADD_BEZIER_LAYER);
        // The tracking rows look for Motion Model lines with given values, so the parameter is set
        // here and does not depend on its default.
        pGetTrackingParameters(project, layer)->pMotionModel->setStaticValue(CW_MOTION_AFFINE);
        const QString path = qstrPath(QStringLiteral("damaged.pln"));
        standin::testing::vWriteProjectFile(project, path, kuiProjectFileVersion);
        vCloseProject(project);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        // Each row names text the saved file must contain. If the format changes, the test stops
        // here instead of opening an undamaged file.
        QVERIFY2(bytes.contains(line), bytes.constData());
        // Changes the first occurrence alone, so the rest of the file stays as it was saved.
        bytes.replace(bytes.indexOf(line), line.size(), replacement);
        bytes = testenv::baSealProjectFile(bytes);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        QString message;
        // If the file opens after all, the message stays empty and the check on its beginning
        // fails.
        try {
            testenv::pOpenProjectFile(path);
        } catch (const CW_BadFile& error) {
            message = QString::fromStdString(error.strUserMessage());
        }
        QVERIFY2(message.startsWith(QStringLiteral("The project file is damaged and cannot be opened: ")),
            qPrintable(message));
    }

    // What the overlay draws: the outline in the selected layer's colour, the surface and,
    // when asked, its grid; a failure planted for the call draws nothing and reports itself.
    void selectionsAreDrawn()
    {
        CW_Instance project = standin::testing::pCreateProjectFromClip(m_qstrFirst, QStringLiteral("shot"));
        const int layer = iDrDraw(project, CW_TOOL_ADD_BEZIER_LAYER);
        const standin::LayerGeometry g = standin::testing::stctGetLayerGeometry(project, layer);
        DrView view;
        view.m_project = project;
        // Fixed to the clip's size so that image points serve as pixel positions. This also needs
        // a display with one device pixel per widget pixel, because the grabbed picture is in
        // device pixels.
        view.setFixedSize(kiDrWidth, kiDrHeight);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        const QColor selected(255, 255, 0);
        const QColor surfaceColour(165, 82, 255);
        // The outline alone first: the surface's edges touch the curve where it is widest.
        view.m_bSurface = false;
        const QImage curve = view.grabFramebuffer();
        QVERIFY2(view.m_bResult, view.m_strError.c_str());
        const std::vector<QPointF> outline = standin::vecShapeOutline(g.iShapeKind, g.mapShapeKeys.at(0));
        // Away from the points, whose markers and tangents are drawn over the curve.
        int onOutline = 0;
        int samples = 0;
        for (std::size_t i = 0; i < outline.size(); ++i) {
            // Counts the outline in groups of sixteen, one per stretch between two points, and
            // keeps positions 4 to 12 of each; 3 and 13 are already too near a point.
            if (i % 16 < 4 || i % 16 > 12)
                continue;
            ++samples;
            onOutline += bDrColourNear(curve, outline[i], selected) ? 1 : 0;
        }
        // Every sample has to be found, so a gap anywhere in the tested stretches fails.
        QCOMPARE(onOutline, samples);
        // The middle of the shape must not be yellow, which shows that the outline is drawn as a
        // line and not as a filled area.
        QVERIFY(!bDrColourNear(curve, (g.mapSurfaceKeys.at(0)[0] + g.mapSurfaceKeys.at(0)[2]) / 2.0, selected));
        view.m_bSurface = true;
        const QImage plain = view.grabFramebuffer();
        const standin::SurfaceCorners& s = g.mapSurfaceKeys.at(0);
        const QPointF topMiddle = (s[0] + s[1]) / 2.0;
        QVERIFY(bDrColourNear(plain, topMiddle, surfaceColour));
        // The grid's middle vertical line (4 by 2 cells) crosses the surface's centre.
        const QPointF centre = (s[0] + s[2]) / 2.0 + QPointF(0.0, 7.0);
        // Checked without the grid first, so the same colour found later can be put down to the
        // grid.
        QVERIFY(!bDrColourNear(plain, centre, surfaceColour));
        view.m_bGrid = true;
        const QImage grid = view.grabFramebuffer();
        QVERIFY(bDrColourNear(grid, centre, surfaceColour));

        // The fault is planted under the name of the call that is to fail, with the message it
        // should report.
        standin::testing::vSetDrawFault(project, "bRenderSelections", "The overlay is broken.");
        const QImage failed = view.grabFramebuffer();
        QVERIFY(!view.m_bResult);
        QCOMPARE(view.m_strError, std::string("The overlay is broken."));
        // This spot had the surface's colour before, so its absence shows that the failed call
        // drew no surface.
        QVERIFY(!bDrColourNear(failed, topMiddle, surfaceColour));
    }
};

PLINTRA_TEST_MAIN(TstDrawing)
#include "tst_drawing.moc"
