// The insert's place on a layer's surface through the engine calls the Insert page makes: the
// offset surface's corners, the homography from the insert's square onto it, and corners
// keyed as one step of a macro.
#include "TestEnvironment.h"

#include "Vosk.h"
#include "standin/model/LayerGeometry.h"
#include "standin/testing/testing.h"
#include "tamsin.h"
#include "velmor.h"
#include "velmor/layers.h"

#include <cmath>

namespace {

namespace sit = standin::testing;

// A 160 x 100 rectangle: top-left, top-right, bottom-right, bottom-left.
const standin::SurfaceCorners kIsSurface {QPointF(40, 40), QPointF(200, 40), QPointF(200, 140), QPointF(40, 140)};

} // namespace

class TstInsertSurface : public QObject {
    Q_OBJECT

private:
    CW_Instance m_pProject = nullptr;
    int m_iLayer = 0;

    CW_InsertParameterSet* p() const { return pGetInsertParameters(m_pProject, m_iLayer); }

private slots:
    void init()
    {
        m_pProject = sit::pCreateProject();
        CW_BaseClipInfo info;
        info.uiWidth = 320;
        info.uiHeight = 240;
        info.uiCount = 5;
        sit::vRegisterClip(m_pProject, 1, info);
        m_iLayer = sit::iAddLayer(m_pProject, QStringLiteral("plane"));
        standin::LayerGeometry g;
        g.iShapeKind = CW_TOOL_ADD_XSPLINE_LAYER;
        g.mapSurfaceKeys[2] = kIsSurface;
        sit::vSetLayerGeometry(m_pProject, m_iLayer, g);
        QVERIFY(bSetCurrentSelection(m_pProject, m_iLayer, false));
        QVERIFY(bMakeFrameCurrent(m_pProject, 2));
        QVERIFY(p());
        p()->pBackgroundClip->setStaticValue(1u);
    }

    void cleanup() { sit::vReset(); }

    void squareLandsOnTheOffsetSurface_data()
    {
        QTest::addColumn<double>("translationX");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("rotation");
        // Where the square's top-left, top-right, bottom-right and bottom-left corners land.
        QTest::addColumn<QList<QPointF>>("expected");
        QTest::newRow("no offset") << 0.0 << 1.0 << 0.0 << QList<QPointF> {{40, 40}, {200, 40}, {200, 140}, {40, 140}};
        QTest::newRow("a quarter to the right")
            << 0.25 << 1.0 << 0.0 << QList<QPointF> {{80, 40}, {240, 40}, {240, 140}, {80, 140}};
        QTest::newRow("half the size") << 0.0 << 0.5 << 0.0
                                       << QList<QPointF> {{80, 65}, {160, 65}, {160, 115}, {80, 115}};
        // A quarter turn clockwise on the screen within the square: its top-left corner goes
        // to the top-right, the surface's 160 x 100 stretching the square.
        QTest::newRow("a quarter turn") << 0.0 << 1.0 << 90.0
                                        << QList<QPointF> {{200, 40}, {200, 140}, {40, 140}, {40, 40}};
    }

    // The homography carries the square's corners (y down, top-left first) onto the offset
    // surface, in the camera's plane: back through the camera they are the image corners the
    // offset gives, which vGetOffsetSurfacePosition also reports, corner 0 the bottom-left.
    void squareLandsOnTheOffsetSurface()
    {
        QFETCH(double, translationX);
        QFETCH(double, scale);
        QFETCH(double, rotation);
        QFETCH(QList<QPointF>, expected);
        p()->pOffsetTranslationX->setStaticValue(translationX);
        p()->pOffsetScale->setStaticValue(scale);
        p()->pOffsetRotationZ->setStaticValue(rotation);
        Tam_Mat33 h;
        Tam_Camera camera;
        QVERIFY(bGetSurfaceHomographyAndWarpCamera(m_pProject, h, camera));
        const double square[4][2] = {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}};
        for (int i = 0; i < 4; ++i) {
            const double in[3] = {square[i][0], square[i][1], 1.0};
            double plane[3] = {0.0, 0.0, 0.0};
            tam_mat33_multv3_s(&h, in, plane);
            QVERIFY(plane[2] > 0.0);
            double image[3] = {0.0, 0.0, 0.0};
            QVERIFY(tam_camera_plane_to_image(&camera, plane, image));
            QVERIFY2(std::hypot(image[0] / image[2] - expected[i].x(), image[1] / image[2] - expected[i].y()) < 1e-6,
                qPrintable(QStringLiteral("corner %1 at %2,%3").arg(i).arg(image[0]).arg(image[1])));
        }
        // The engine's corner numbers: 0 bottom-left, 1 bottom-right, 2 top-left, 3 top-right.
        const int index[4] = {3, 2, 0, 1};
        for (int corner = 0; corner < 4; ++corner) {
            float x = 0.0f;
            float y = 0.0f;
            bool failed = true;
            vGetOffsetSurfacePosition(m_pProject, corner, x, y, failed);
            QVERIFY(!failed);
            QVERIFY(std::hypot(x - expected[index[corner]].x(), y - expected[index[corner]].y()) < 1e-3);
        }
    }

    // Without a surface at the frame there is no homography and no offset corner.
    void noSurfaceNoHomography()
    {
        standin::LayerGeometry g;
        sit::vSetLayerGeometry(m_pProject, m_iLayer, g);
        Tam_Mat33 h;
        Tam_Camera camera;
        QVERIFY(!bGetSurfaceHomographyAndWarpCamera(m_pProject, h, camera));
        float x = 0.0f;
        float y = 0.0f;
        bool failed = true;
        vGetOffsetSurfacePosition(m_pProject, 0, x, y, failed);
        QVERIFY(!failed);
        QCOMPARE(x, CW_NO_POSITION);
    }

    // Corners keyed through a macro join it as one undo step; undo puts the surface back.
    void surfaceSetInAMacroIsOneStep()
    {
        const float corners[4][2] = {{30, 150}, {210, 150}, {30, 30}, {210, 30}};
        const bool keep[4] = {false, false, false, true};
        const std::size_t steps = sit::vecGetUndoSteps(m_pProject).size();
        vStorePreEventTooState(m_pProject);
        CW_MacroCommand macro(QStringLiteral("SetParameter"));
        vSetSurfacePosition(m_pProject, corners, keep, &macro);
        vLogCommand(m_pProject, &macro);
        vStorePostEventTooState(m_pProject);
        const standin::SurfaceCorners after = sit::stctGetLayerGeometry(m_pProject, m_iLayer).mapSurfaceKeys.at(2);
        QCOMPARE(after[3], QPointF(30, 150));
        QCOMPARE(after[2], QPointF(210, 150));
        QCOMPARE(after[0], QPointF(30, 30));
        QCOMPARE(after[1], kIsSurface[1]);
        QCOMPARE(sit::vecGetUndoSteps(m_pProject).size(), steps + 1);
        bool reRender = false;
        QVERIFY(bUndo(m_pProject, reRender));
        QCOMPARE(sit::stctGetLayerGeometry(m_pProject, m_iLayer).mapSurfaceKeys.at(2), kIsSurface);
    }
};

PLINTRA_TEST_MAIN(TstInsertSurface)
#include "tst_insertsurface.moc"
