// The engine's lens calls on a generated grid seen through a known lens: the camera set and
// the camera it describes, lines found, picked and drawn by hand, calibration, rendering
// into an output clip, the reset of a model's coefficients, the lens text and the outputs
// that may not be taken over.
#include "LensClips.h"
#include "TestEnvironment.h"

#include "Vosk.h"
#include "brandor.h"
#include "standin/imaging/Lens.h"
#include "standin/testing/testing.h"
#include "velmor.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <cmath>
#include <map>

namespace st = standin::testing;
using standin::imaging::Point2;

namespace {

QStringList g_messages;

void vLeWarning(void*, const char*, const char* text)
{
    g_messages << QString::fromUtf8(text);
}

constexpr double kdLeK1 = -0.14;

void vLeSet(Murn::NumericParameter<float>* parameter, float value)
{
    parameter->setStaticValue(value);
}

// The frame's segments grouped by the edge of the grid they lie on (through the truth), as
// a user picks them: the lines given get the numbers 0, 1, ...
std::map<lensclip::EdgeKey, std::vector<int>> mapLeEdges(
    const std::vector<CW_LineSegment>& segments, const standin::imaging::LensModel& truth)
{
    std::map<lensclip::EdgeKey, std::vector<int>> edges;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const CW_LineSegment& s = segments[i];
        lensclip::EdgeKey key;
        double off = 0.0;
        if (lensclip::bGridEdge(truth, {s.fStartX, s.fStartY}, {s.fEndX, s.fEndY}, 1.0, key, off))
            edges[key].push_back(int(i));
    }
    return edges;
}

} // namespace

class TstLensEngine : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_qstrClip;
    CW_Instance m_pProject = nullptr;

    CW_CameraParameterSet* pSet() { return pGetClipCameraParameters(m_pProject, 1); }

    CW_LineParameters* pLines() { return pSet()->getLineParameters(float(uiGetFrameNumber(m_pProject)), true); }

    std::vector<CW_LineSegment> vecSegments()
    {
        auto segments = pLines()->pGetSegments();
        return segments ? *segments : std::vector<CW_LineSegment>();
    }

    // Lines found, then the given number of the grid's edges, outer ones of both directions
    // first, made lines 0, 1, ... as picking would.
    int iPickEdges(int wanted, const standin::imaging::LensModel& truth)
    {
        static const lensclip::EdgeKey kOrder[] = {{true, 0, 1}, {false, 0, 1}, {true, 7, -1}, {false, 5, -1},
            {true, 1, 1}, {false, 1, 1}, {true, 6, -1}, {false, 4, -1}};
        if (!bDetectCalibrationLinesCurrentFrame(m_pProject))
            return 0;
        std::vector<CW_LineSegment> segments = vecSegments();
        const auto edges = mapLeEdges(segments, truth);
        int line = 0;
        for (const lensclip::EdgeKey& edge : kOrder) {
            if (line == wanted)
                break;
            auto found = edges.find(edge);
            if (found == edges.end())
                continue;
            for (int i : found->second)
                segments[std::size_t(i)].iLine = line;
            ++line;
        }
        pLines()->vSetSegments(segments);
        pLines()->vSetCurrentLine(line - 1);
        return line;
    }

    // One edge of every grid line, the side after it, as a user picks a grid of equally
    // spaced lines; each edge a line of its own. The number of lines picked.
    int iPickEquidistantEdges(const standin::imaging::LensModel& truth)
    {
        if (!bDetectCalibrationLinesCurrentFrame(m_pProject))
            return 0;
        std::vector<CW_LineSegment> segments = vecSegments();
        int line = 0;
        for (const auto& [edge, members] : mapLeEdges(segments, truth)) {
            if (std::get<2>(edge) != 1 || members.size() < 2)
                continue;
            for (int i : members)
                segments[std::size_t(i)].iLine = line;
            ++line;
        }
        pLines()->vSetSegments(segments);
        pLines()->vSetCurrentLine(line - 1);
        return line;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        pstctBRD_GetCallbackStruct()->pfnWarningMessage = &vLeWarning;
        m_qstrClip = lensclip::qstrWriteClip(m_dir.filePath(QStringLiteral("grid")), lensclip::lensTruth(kdLeK1), 3);
        QVERIFY(!m_qstrClip.isEmpty());
    }

    void init()
    {
        g_messages.clear();
        m_pProject = st::pCreateProjectFromClip(m_qstrClip, QStringLiteral("grid"));
        QVERIFY(m_pProject);
        QDir(m_dir.filePath(QStringLiteral("renders"))).removeRecursively();
        vSetOutputDirectory(m_pProject, true, m_dir.filePath(QStringLiteral("renders")));
        bMakeFrameCurrent(m_pProject, 1);
    }

    void cleanup()
    {
        st::vResetFrameSteps();
        st::vReset();
    }

    // A clip's camera starts centred, with the clip's width as focal distance and no
    // distortion; the camera follows the parameters, fractions of the image counted from its
    // left and bottom edges, while the camera's principal point is an image point (the
    // top-left pixel's centre at 0, 0).
    void cameraFollowsItsParameters()
    {
        QVERIFY(!pGetClipCameraParameters(m_pProject, 7));
        CW_CameraParameterSet* set = pSet();
        QVERIFY(set);
        QCOMPARE(pGetClipParameterSet<CW_CameraParameterSet>(m_pProject, 1), set);
        Tam_Camera camera;
        QVERIFY(getCamera(m_pProject, 1, 1, camera));
        QCOMPARE(camera.iType, 0);
        QCOMPARE(camera.dFocalDistance, double(lensclip::kiWidth));
        QCOMPARE(camera.dPrincipalX, (lensclip::kiWidth - 1) / 2.0);
        QCOMPARE(camera.dPrincipalY, (lensclip::kiHeight - 1) / 2.0);

        set->pCameraModel->setStaticValue(2);
        vLeSet(set->pK1, -0.2f);
        vLeSet(set->pK2, 0.05f);
        vLeSet(set->pCentreX, 0.25f);
        vLeSet(set->pCentreY, 0.75f);
        vLeSet(set->pFocalLength, 500.0f);
        CW_BaseClipInfo wide = *pcstctGetBaseClipInfo(m_pProject, 1);
        wide.dPixelAspectRatio = 2.0;
        st::vRegisterClip(m_pProject, 1, wide);
        QVERIFY(getCamera(m_pProject, 1, 1, camera));
        QCOMPARE(camera.iType, 2);
        QCOMPARE(camera.dFocalX, 500.0);
        QCOMPARE(camera.dFocalY, 1000.0);
        QCOMPARE(camera.dPrincipalX, 79.5);
        QCOMPARE(camera.dPrincipalY, 59.5);
        QCOMPARE(float(camera.adCoefficients[0]), -0.2f);
        QCOMPARE(float(camera.adCoefficients[1]), 0.05f);

        // A model the engine does not know gives no camera.
        set->pCameraModel->setStaticValue(3);
        QVERIFY(!getCamera(m_pProject, 1, 1, camera));
    }

    void mappingsRoundTrip_data()
    {
        QTest::addColumn<int>("model");
        QTest::newRow("1-Parameter") << 1;
        QTest::newRow("2-Parameter") << 2;
        QTest::newRow("1-Parameter Inv") << 4;
        QTest::newRow("Anamorphic") << 9;
    }
    // The numerical library's camera maps every pixel into its plane and back, and fails
    // for a point at infinity and beyond the model's reach.
    void mappingsRoundTrip()
    {
        QFETCH(int, model);
        CW_CameraParameterSet* set = pSet();
        set->pCameraModel->setStaticValue(unsigned(model));
        for (auto* parameter : {set->pK1, set->pCxx, set->pCyy})
            vLeSet(parameter, -0.15f);
        vLeSet(set->pK2, -0.02f);
        vLeSet(set->pCxy, 0.05f);
        vLeSet(set->pCyx, -0.03f);
        Tam_Camera camera;
        QVERIFY(getCamera(m_pProject, 1, 1, camera));
        double worst = 0.0;
        for (int y = 0; y < lensclip::kiHeight; y += 7)
            for (int x = 0; x < lensclip::kiWidth; x += 9) {
                const double image[3] = {x * 2.0, y * 2.0, 2.0};
                double plane[3];
                double back[3];
                QVERIFY(tam_camera_image_to_plane(&camera, image, plane));
                QVERIFY(tam_camera_plane_to_image(&camera, plane, back));
                worst = std::max(worst, std::hypot(back[0] / back[2] - x, back[1] / back[2] - y));
            }
        QVERIFY2(worst < 1e-6, qPrintable(QString::number(worst)));
        const double infinite[3] = {1.0, 1.0, 0.0};
        double out[3];
        QVERIFY(!tam_camera_image_to_plane(&camera, infinite, out));
        QVERIFY(!tam_camera_plane_to_image(&camera, infinite, out));
        const double far[3] = {40.0, 0.0, 1.0};
        QVERIFY(!tam_camera_plane_to_image(&camera, far, out));
    }

    // Lines found in the shown frame are straight pieces of the grid's edges, in no line,
    // each with its line equation as a signed distance.
    void locateLinesFindsTheGridsEdges()
    {
        QVERIFY(bDetectCalibrationLinesCurrentFrame(m_pProject));
        const std::vector<CW_LineSegment> segments = vecSegments();
        QVERIFY(segments.size() > 60);
        QCOMPARE(pLines()->iGetCurrentLine(), -1);
        for (const CW_LineSegment& s : segments) {
            QCOMPARE(s.iLine, INT_MAX);
            QVERIFY(std::fabs(std::hypot(s.fA, s.fB) - 1.0) < 1e-5);
            QVERIFY(std::fabs(s.fA * s.fStartX + s.fB * s.fStartY + s.fC) < 1e-3);
            QVERIFY(std::fabs(s.fA * s.fEndX + s.fB * s.fEndY + s.fC) < 1e-3);
        }
        const auto edges = mapLeEdges(segments, lensclip::lensTruth(kdLeK1));
        QCOMPARE(int(edges.size()), 2 * (lensclip::kiVertical + lensclip::kiHorizontal));
        // Only this frame has them.
        QVERIFY(!pSet()->getLineParameters(0.0f, false));

        QVERIFY(bMakeFrameCurrent(m_pProject, 2));
        st::vSetStepFault("bDetectCalibrationLinesCurrentFrame", 2, st::StepFault::Throw);
        QVERIFY_THROWS_EXCEPTION(CW_Exception, bDetectCalibrationLinesCurrentFrame(m_pProject));
    }

    // A pick within reach puts the nearest segment on the current line; out of reach, the
    // next press there draws a segment of the current line up to the release.
    void pickAndDrawSegments()
    {
        QVERIFY(bDetectCalibrationLinesCurrentFrame(m_pProject));
        pLines()->vSetCurrentLine(2);
        vSetZoom(m_pProject, 2.0f);
        std::vector<CW_LineSegment> segments = vecSegments();
        const CW_LineSegment target = segments[5];
        const float mx = (target.fStartX + target.fEndX) / 2.0f;
        const float my = (target.fStartY + target.fEndY) / 2.0f;
        // Within pick size / zoom (4 pixels) of the segment's line.
        QVERIFY(selectLineForCalibration(m_pProject, 1, mx + 2.0f * target.fA, my + 2.0f * target.fB));
        segments = vecSegments();
        QCOMPARE(segments[5].iLine, 2);
        QCOMPARE(std::count_if(segments.begin(), segments.end(), [](const CW_LineSegment& s) { return s.iLine == 2; }),
            1);

        // The middle of a square of the grid is out of every segment's reach.
        const float ox = float(lensclip::kiWidth / 2);
        const float oy = float(lensclip::kiHeight / 2);
        QVERIFY(!selectLineForCalibration(m_pProject, 1, ox, oy));
        bool changed = false;
        vButtonDown(m_pProject, 0x20, changed, nullptr, false, ox, oy, false, false, false, false, false, false, false,
            false, false, false, false, 0u, false, false, 0, false, false, false, false, false);
        QVERIFY(changed);
        vButtonUp(m_pProject, 0x20, false, ox + 12.0f, oy + 5.0f, CW_TOOL_POINTER, 0, false, false, false, false, false,
            false, false, false, false, false, false, 0u, false, false, 0, false, false, false, false, false);
        segments = vecSegments();
        const CW_LineSegment& drawn = segments.back();
        QCOMPARE(drawn.iLine, 2);
        QCOMPARE(drawn.fStartX, ox);
        QCOMPARE(drawn.fEndY, oy + 5.0f);
        QVERIFY(std::fabs(drawn.fA * (ox + 6.0f) + drawn.fB * (oy + 2.5f) + drawn.fC) < 1e-4);

        // A click without a drag draws nothing; a press somewhere else after a miss is the
        // tools', not a segment.
        const std::size_t count = segments.size();
        const float mx2 = ox - 10.0f;
        const float my2 = oy - 10.0f;
        QVERIFY(!selectLineForCalibration(m_pProject, 1, mx2, my2));
        vButtonDown(m_pProject, 0x20, changed, nullptr, false, mx2, my2, false, false, false, false, false, false,
            false, false, false, false, false, 0u, false, false, 0, false, false, false, false, false);
        vButtonUp(m_pProject, 0x20, mx2, my2);
        QVERIFY(!selectLineForCalibration(m_pProject, 1, mx2, my2));
        vButtonDown(m_pProject, 0x20, changed, nullptr, false, mx2 - 5.0f, my2, false, false, false, false, false,
            false, false, false, false, false, false, 0u, false, false, 0, false, false, false, false, false);
        vButtonUp(m_pProject, 0x20, mx2 + 10.0f, my2);
        QCOMPARE(vecSegments().size(), count);
    }

    void calibrationRecoversTheLens_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<bool>("centre");
        QTest::newRow("1-Parameter") << 1 << false;
        QTest::newRow("2-Parameter") << 2 << false;
        QTest::newRow("1-Parameter with the centre") << 1 << true;
    }
    // The picked lines straightened give the grid's lens: K1 (and K2 near 0 for the
    // 2-parameter model, exactly 0 for the other), the centre when asked; one undo step.
    void calibrationRecoversTheLens()
    {
        QFETCH(int, model);
        QFETCH(bool, centre);
        CW_CameraParameterSet* set = pSet();
        set->pCameraModel->setStaticValue(unsigned(model));
        set->pCalibrateCentre->setStaticValue(centre);
        vLeSet(set->pK2, 0.3f);
        if (centre) {
            vLeSet(set->pCentreX, 0.52f);
            vLeSet(set->pCentreY, 0.47f);
        }
        QCOMPARE(iPickEdges(8, lensclip::lensTruth(kdLeK1)), 8);
        QVERIFY2(bCalibrateLensCurrentFrame(m_pProject), qPrintable(g_messages.join(';')));
        const float k1 = set->pK1->valueAt(1.0f);
        if (model == 1) {
            QVERIFY2(std::fabs(k1 - kdLeK1) < 0.02 * std::fabs(kdLeK1), qPrintable(QString::number(k1)));
            QCOMPARE(set->pK2->valueAt(1.0f), 0.0f);
        }
        // Either model puts the pixels where the grid's lens does.
        Tam_Camera camera;
        QVERIFY(getCamera(m_pProject, 1, 1, camera));
        const standin::imaging::LensModel truth = lensclip::lensTruth(kdLeK1);
        double worst = 0.0;
        for (int y = 0; y <= lensclip::kiHeight; y += 10)
            for (int x = 0; x <= lensclip::kiWidth; x += 10) {
                const auto q = standin::imaging::ptImageToPlane(truth, {double(x), double(y)});
                const double plane[3] = {(truth.ptCentre.x + truth.dFocalX * q->x - camera.dPrincipalX) / camera.dFocalX,
                    (truth.ptCentre.y + truth.dFocalY * q->y - camera.dPrincipalY) / camera.dFocalY, 1.0};
                double image[3];
                QVERIFY(tam_camera_plane_to_image(&camera, plane, image));
                worst = std::max(worst, std::hypot(image[0] - x, image[1] - y));
            }
        QVERIFY2(worst < 0.5, qPrintable(QString::number(worst)));
        const QString where = QStringLiteral("%1, %2").arg(set->pCentreX->valueAt(1.0f)).arg(set->pCentreY->valueAt(1.0f));
        QVERIFY2(std::fabs(set->pCentreX->valueAt(1.0f) - 0.5f) < (centre ? 0.01f : 1e-6f), qPrintable(where));
        QVERIFY2(std::fabs(set->pCentreY->valueAt(1.0f) - 0.5f) < (centre ? 0.01f * 320.0f / 240.0f : 1e-6f),
            qPrintable(where));
        bool reRender = false;
        QVERIFY(bUndo(m_pProject, reRender));
        QCOMPARE(set->pK1->valueAt(1.0f), 0.0f);
        QCOMPARE(set->pK2->valueAt(1.0f), 0.3f);
    }

    void calibrationRefusals_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("message");
        QTest::newRow("anamorphic, one line") << 9 << 1 << "two lines";
        QTest::newRow("inverse model") << 4 << 4 << "Choose";
        QTest::newRow("no distortion") << 0 << 4 << "Choose";
        QTest::newRow("one line") << 1 << 1 << "two lines";
    }
    // What cannot be calibrated fails with the reason and leaves the coefficients.
    void calibrationRefusals()
    {
        QFETCH(int, model);
        QFETCH(int, lines);
        QFETCH(QString, message);
        pSet()->pCameraModel->setStaticValue(unsigned(model));
        vLeSet(pSet()->pK1, 0.5f);
        vLeSet(pSet()->pCxx, 0.5f);
        QCOMPARE(iPickEdges(lines, lensclip::lensTruth(kdLeK1)), lines);
        QVERIFY(!bCalibrateLensCurrentFrame(m_pProject));
        QCOMPARE(g_messages.size(), 1);
        QVERIFY2(g_messages.first().contains(message), qPrintable(g_messages.first()));
        QCOMPARE(pSet()->pK1->valueAt(1.0f), 0.5f);
        QCOMPARE(pSet()->pCxx->valueAt(1.0f), 0.5f);
    }

    void anamorphicCalibrationWithItsSqueeze_data()
    {
        QTest::addColumn<bool>("bending");
        QTest::addColumn<bool>("equidistant");
        QTest::newRow("four terms, equidistant lines") << true << true;
        QTest::newRow("stretching terms, equidistant lines") << false << true;
        QTest::newRow("stretching terms, straight lines only") << false << false;
    }
    // A clip seen through an anamorphic lens of 4:3 squeeze (its pixel aspect ratio), frames
    // numbered from 1001: with "Equidistant Lines" one picked edge of every grid line gives
    // the four terms back. Without it, a grid whose lines the lens only moves and stretches
    // (no Cxy, Cyx) cannot tell Cxx and Cyy: the calibration says so and changes nothing.
    void anamorphicCalibrationWithItsSqueeze()
    {
        QFETCH(bool, bending);
        QFETCH(bool, equidistant);
        const double squeeze = 4.0 / 3.0;
        const standin::imaging::LensModel truth
            = lensclip::lensAnamorphicTruth(-0.1, bending ? -0.06 : 0.0, bending ? -0.04 : 0.0, -0.08, 200.0, squeeze);
        const QString clip
            = lensclip::qstrWriteClip(m_dir.filePath(QStringLiteral("anamorphic%1").arg(bending)), truth, 1);
        QVERIFY(!clip.isEmpty());
        m_pProject = st::pCreateProjectFromClip(clip, QStringLiteral("anamorphic"));
        QVERIFY(m_pProject);
        CW_BaseClipInfo base = *pcstctGetBaseClipInfo(m_pProject, 1);
        base.dPixelAspectRatio = squeeze;
        base.iFrameOffset = 1001;
        st::vRegisterClip(m_pProject, 1, base);
        CW_CameraParameterSet* set = pSet();
        set->pCameraModel->setStaticValue(9);
        vLeSet(set->pFocalLength, 200.0f);
        set->pEquidistantLines->setStaticValue(equidistant);
        vLeSet(set->pCxx, 0.02f);
        QCOMPARE(iPickEquidistantEdges(truth), lensclip::kiVertical + lensclip::kiHorizontal);

        const bool calibrated = bCalibrateLensCurrentFrame(m_pProject);
        if (!equidistant) {
            QVERIFY(!calibrated);
            QCOMPARE(g_messages.size(), 1);
            QVERIFY2(
                g_messages.first().contains(QStringLiteral("\"Equidistant Lines\"")), qPrintable(g_messages.first()));
            QCOMPARE(set->pCxx->valueAt(0.0f), 0.02f);
            QCOMPARE(set->pCyy->valueAt(0.0f), 0.0f);
            return;
        }
        QVERIFY2(calibrated, qPrintable(g_messages.join(';')));
        const double got[4]
            = {set->pCxx->valueAt(0.0f), set->pCxy->valueAt(0.0f), set->pCyx->valueAt(0.0f), set->pCyy->valueAt(0.0f)};
        const double want[4] = {truth.dCxx, truth.dCxy, truth.dCyx, truth.dCyy};
        QString report;
        for (int i = 0; i < 4; ++i)
            report += QStringLiteral(" %1").arg(got[i], 0, 'g', 6);
        for (int i = 0; i < 4; ++i)
            QVERIFY2(std::fabs(got[i] - want[i]) < 0.004, qPrintable(report));
        // The camera puts every pixel where the clip's lens does.
        Tam_Camera camera;
        QVERIFY(getCamera(m_pProject, 1, 0, camera));
        QCOMPARE(camera.dFocalY, 200.0 * squeeze);
        double worst = 0.0;
        for (int y = 0; y <= lensclip::kiHeight; y += 10)
            for (int x = 0; x <= lensclip::kiWidth; x += 10) {
                const auto q = standin::imaging::ptImageToPlane(truth, {double(x), double(y)});
                QVERIFY(q.ok());
                double image[3];
                const double plane[3] = {q->x, q->y, 1.0};
                QVERIFY(tam_camera_plane_to_image(&camera, plane, image));
                worst = std::max(worst, std::hypot(image[0] - x, image[1] - y));
            }
        QVERIFY2(worst < 0.2, qPrintable(QString::number(worst) + report));
    }

    // Undistorted into the output clip, the grid's lines are straight; the output has files
    // of its own numbered as the clip's frames; the next frame is the one after.
    void undistortRendersStraightLines()
    {
        CW_CameraParameterSet* set = pSet();
        set->pCameraModel->setStaticValue(1);
        vLeSet(set->pK1, float(kdLeK1));
        CW_ClipInfo info;
        info.bSourceClip = false;
        const CW_CLIP_ID output = eRegisterBaseClip(m_pProject, QStringLiteral("Undistort_grid"),
            *pcstctGetBaseClipInfo(m_pProject, 1), info);
        set->pInputClip->setStaticValue(1);
        set->pUndistortedClip->setStaticValue(output);
        QCOMPARE(eGetCameraUndistortedClipID(m_pProject, 1), output);
        QVERIFY2(bUndistortCurrentFrame(m_pProject), qPrintable(g_messages.join(';')));
        QVERIFY2(bUndistortNextFrame(m_pProject), qPrintable(g_messages.join(';')));
        const CW_ClipInfo* files = pcstctGetClipInfo(m_pProject, output);
        QVERIFY(!files->bSourceClip);
        const QString folder = m_dir.filePath(QStringLiteral("renders"));
        QCOMPARE(files->qstrFolder, folder);
        QVERIFY(QFile::exists(folder + QStringLiteral("/Undistort_grid.1002.png")));
        QVERIFY(QFile::exists(folder + QStringLiteral("/Undistort_grid.1003.png")));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/Undistort_grid.1001.png")));
        const QImage image(folder + QStringLiteral("/Undistort_grid.1002.png"));
        QCOMPARE(image.size(), QSize(lensclip::kiWidth, lensclip::kiHeight));
        const double worst
            = lensclip::dWorstBend([&](int x, int y) { return qGray(image.pixel(x, y)) / 255.0; });
        QVERIFY2(worst < 0.5, qPrintable(QString::number(worst)));
        // Distorted again through the same lens, the frame is the one it came from.
        const CW_CLIP_ID again = eRegisterBaseClip(m_pProject, QStringLiteral("Distort_Undistort_grid"),
            *pcstctGetBaseClipInfo(m_pProject, 1), info);
        set->pInputClip->setStaticValue(output);
        set->pDistortedClip->setStaticValue(again);
        vSetClipIDToDisplay(m_pProject, output);
        QVERIFY2(bDistortCurrentFrame(m_pProject), qPrintable(g_messages.join(';')));
        const QImage original(m_qstrClip.left(m_qstrClip.size() - 8) + QStringLiteral("1002.png"));
        const QImage back(folder + QStringLiteral("/Distort_Undistort_grid.1002.png"));
        QCOMPARE(back.size(), original.size());
        double difference = 0.0;
        int counted = 0;
        for (int y = 20; y < 220; ++y)
            for (int x = 20; x < 300; ++x) {
                difference += std::abs(qGray(back.pixel(x, y)) - qGray(original.pixel(x, y))) / 255.0;
                ++counted;
            }
        QVERIFY2(difference / counted < 0.05, qPrintable(QString::number(difference / counted)));
    }

    // The input clip's left and top margins are masked off and hold a red block that the
    // lens bends into the frame. The render takes nothing from them: it is the render of the
    // same clip with that border black and no mask.
    void renderLeavesOutTheMaskedBorder()
    {
        const QRect left(0, 0, 40, lensclip::kiHeight);
        const QRect top(0, 0, lensclip::kiWidth, 30);
        const auto render = [&](const QString& name, const QColor& border, bool masked) {
            const QString first
                = lensclip::qstrWriteClip(m_dir.filePath(name), lensclip::lensTruth(kdLeK1), 3);
            const QString file = first.left(first.size() - 8) + QStringLiteral("1002.png");
            QImage frame(file);
            {
                QPainter painter(&frame);
                painter.fillRect(left, border);
                painter.fillRect(top, border);
            }
            if (!frame.save(file))
                return QImage();
            st::vReset();
            m_pProject = st::pCreateProjectFromClip(first, name);
            vSetOutputDirectory(m_pProject, true, m_dir.filePath(QStringLiteral("renders")));
            bMakeFrameCurrent(m_pProject, 1);
            CW_BaseClipInfo base = *pcstctGetBaseClipInfo(m_pProject, 1);
            if (masked) {
                base.uiBorderLeft = unsigned(left.width());
                base.uiBorderTop = unsigned(top.height());
                vSetBaseClipInfo(m_pProject, 1, base);
            }
            CW_CameraParameterSet* set = pSet();
            set->pCameraModel->setStaticValue(1);
            vLeSet(set->pK1, float(kdLeK1));
            CW_ClipInfo info;
            info.bSourceClip = false;
            const CW_CLIP_ID output = eRegisterBaseClip(m_pProject, QStringLiteral("Undistort_") + name, base, info);
            set->pInputClip->setStaticValue(1);
            set->pUndistortedClip->setStaticValue(output);
            if (!bUndistortCurrentFrame(m_pProject))
                return QImage();
            return QImage(m_dir.filePath(QStringLiteral("renders/Undistort_%1.1002.png").arg(name)));
        };
        const QImage blacked = render(QStringLiteral("blacked"), Qt::black, false);
        const QImage masked = render(QStringLiteral("masked"), Qt::red, true);
        QVERIFY2(!blacked.isNull() && !masked.isNull(), qPrintable(g_messages.join(';')));
        QCOMPARE(masked.size(), blacked.size());
        int differing = 0;
        for (int y = 0; y < masked.height(); ++y)
            for (int x = 0; x < masked.width(); ++x)
                differing += (masked.pixel(x, y) & 0xffffff) != (blacked.pixel(x, y) & 0xffffff);
        QCOMPARE(differing, 0);
        // The picture inside the mask is still rendered.
        QVERIFY(qGray(masked.pixel(lensclip::kiWidth / 2 + 10, lensclip::kiHeight / 2 + 10)) > 100);
    }

    void renderRefusals_data()
    {
        QTest::addColumn<int>("reason");
        QTest::newRow("no camera renders the shown clip") << 0;
        QTest::newRow("outside the clip") << 1;
        QTest::newRow("output folder cannot be written") << 2;
        QTest::newRow("before the first frame") << 3;
    }
    // A render that cannot be done says why and writes nothing.
    void renderRefusals()
    {
        QFETCH(int, reason);
        CW_CameraParameterSet* set = pSet();
        set->pCameraModel->setStaticValue(1);
        CW_ClipInfo info;
        info.bSourceClip = false;
        const CW_CLIP_ID output = eRegisterBaseClip(
            m_pProject, QStringLiteral("Out"), *pcstctGetBaseClipInfo(m_pProject, 1), info);
        set->pInputClip->setStaticValue(reason == 0 ? output : 1);
        set->pUndistortedClip->setStaticValue(output);
        CW_BOOL (*render)(CW_Instance) = &bUndistortCurrentFrame;
        if (reason == 1) {
            CW_BaseClipInfo shorter = *pcstctGetBaseClipInfo(m_pProject, 1);
            shorter.uiCount = 1;
            st::vRegisterClip(m_pProject, 1, shorter);
        } else if (reason == 2) {
            st::vSetReadOnlyFolder(m_dir.filePath(QStringLiteral("renders")));
        } else if (reason == 3) {
            bMakeFrameCurrent(m_pProject, 0);
            render = &bUndistortPreviousFrame;
        }
        QVERIFY(!render(m_pProject));
        st::vSetReadOnlyFolder(QString());
        QCOMPARE(g_messages.size(), 1);
        QVERIFY(QDir(m_dir.filePath(QStringLiteral("renders"))).entryList(QDir::Files).isEmpty());
    }

    void resetZeroesTheModelsCoefficients_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<QStringList>("zeroed");
        QTest::newRow("1-Parameter") << 1 << QStringList {"K1"};
        QTest::newRow("2-Parameter") << 2 << QStringList {"K1", "K2"};
        QTest::newRow("1-Parameter Inv") << 4 << QStringList {"K1"};
        QTest::newRow("Anamorphic") << 9 << QStringList {"Cxx", "Cxy", "Cyx", "Cyy"};
        QTest::newRow("No Distortion") << 0 << QStringList {};
    }
    // The new model's coefficients go to 0 as steps of the command, and come back with its undo.
    void resetZeroesTheModelsCoefficients()
    {
        QFETCH(int, model);
        QFETCH(QStringList, zeroed);
        CW_CameraParameterSet* set = pSet();
        const std::map<QString, Murn::NumericParameter<float>*> all {{"K1", set->pK1}, {"K2", set->pK2},
            {"Cxx", set->pCxx}, {"Cxy", set->pCxy}, {"Cyx", set->pCyx}, {"Cyy", set->pCyy}};
        for (const auto& [name, parameter] : all)
            vLeSet(parameter, 0.25f);
        Vosk::CompositeCommand command;
        vResetDistortionParameters(m_pProject, 1, unsigned(model), &command);
        for (const auto& [name, parameter] : all)
            QCOMPARE(parameter->valueAt(1.0f), 0.25f);
        command.do_it(nullptr);
        for (const auto& [name, parameter] : all)
            QCOMPARE(parameter->valueAt(1.0f), zeroed.contains(name) ? 0.0f : 0.25f);
        command.undo_it();
        for (const auto& [name, parameter] : all)
            QCOMPARE(parameter->valueAt(1.0f), 0.25f);
    }

    // The lens text is XML elements that hold the clip's camera at the current frame.
    void lensTextHoldsTheCamera()
    {
        CW_CameraParameterSet* set = pSet();
        set->pCameraModel->setStaticValue(2);
        vLeSet(set->pK1, -0.125f);
        vLeSet(set->pK2, 0.0625f);
        set->pK1->setValueAt(-0.25f, 0.0f);
        set->pK1->setValueAt(-0.5f, 2.0f);
        vLeSet(set->pCentreX, 0.4f);
        QXmlStreamReader xml(QStringLiteral("<r>") + QString::fromUtf8(acchGetLensInfo(m_pProject, 1))
            + QStringLiteral("</r>"));
        std::map<QString, QString> values;
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() != QLatin1String("r")
                && xml.name() != QLatin1String("Camera"))
                values[xml.name().toString()] = xml.readElementText();
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(values["CameraModel"], QStringLiteral("2"));
        QCOMPARE(values["CameraModelName"], QStringLiteral("2-Parameter"));
        // At the current frame, halfway between the keys at 0 and 2.
        QCOMPARE(values["K1"].toFloat(), -0.375f);
        QCOMPARE(values["K2"], QStringLiteral("0.0625"));
        QCOMPARE(values["CentreX"].toFloat(), 0.4f);
        QCOMPARE(values["FocalLength"], QStringLiteral("320"));
        QCOMPARE(values["ImageWidth"], QStringLiteral("320"));
        QCOMPARE(QString::fromUtf8(acchGetLensInfo(m_pProject, 9)), QString());
    }

    // Lines drawn exactly along straight lines seen through a lens whose centre lies off the
    // image's centre: calibrated with the centre, the camera puts the centre where the lens
    // has it, and the lens text gives it as fractions from the image's left and bottom edges.
    void calibratedCentreIsExportedFromTheEdges()
    {
        standin::imaging::LensModel truth = lensclip::lensTruth(kdLeK1);
        truth.ptCentre = {171.25, 104.75};
        CW_CameraParameterSet* set = pSet();
        set->pCameraModel->setStaticValue(1u);
        set->pCalibrateCentre->setStaticValue(true);
        // Four lines each way, straight in the scene, drawn as four segments each.
        std::vector<CW_LineSegment> segments;
        int line = 0;
        for (const bool vertical : {true, false})
            for (const double at :
                vertical ? std::vector<double> {30, 100, 230, 295} : std::vector<double> {25, 80, 165, 220}) {
                std::vector<Point2> points;
                for (int i = 0; i <= 4; ++i) {
                    const double along = (vertical ? 20.0 : 25.0) + i * (vertical ? 50.0 : 67.5);
                    const Point2 scene = vertical ? Point2 {at, along} : Point2 {along, at};
                    const auto image = standin::imaging::ptPlaneToImage(truth,
                        {(scene.x - truth.ptCentre.x) / truth.dFocalX, (scene.y - truth.ptCentre.y) / truth.dFocalY});
                    QVERIFY(image);
                    points.push_back(*image);
                }
                for (std::size_t i = 0; i + 1 < points.size(); ++i) {
                    CW_LineSegment s;
                    s.fStartX = float(points[i].x);
                    s.fStartY = float(points[i].y);
                    s.fEndX = float(points[i + 1].x);
                    s.fEndY = float(points[i + 1].y);
                    s.iLine = line;
                    segments.push_back(s);
                }
                ++line;
            }
        pLines()->vSetSegments(segments);
        QVERIFY2(bCalibrateLensCurrentFrame(m_pProject), qPrintable(g_messages.join(';')));

        Tam_Camera camera;
        QVERIFY(getCamera(m_pProject, 1, 1, camera));
        const double apart = std::hypot(camera.dPrincipalX - truth.ptCentre.x, camera.dPrincipalY - truth.ptCentre.y);
        QVERIFY2(apart < 0.002, qPrintable(QString::number(apart)));
        QXmlStreamReader xml(
            QStringLiteral("<r>") + QString::fromUtf8(acchGetLensInfo(m_pProject, 1)) + QStringLiteral("</r>"));
        std::map<QString, double> values;
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() != QLatin1String("r")
                && xml.name() != QLatin1String("Camera"))
                values[xml.name().toString()] = xml.readElementText().toDouble();
        const double x = (truth.ptCentre.x + 0.5) / lensclip::kiWidth;
        const double y = 1.0 - (truth.ptCentre.y + 0.5) / lensclip::kiHeight;
        QVERIFY2(std::fabs(values["CentreX"] - x) < 0.002 / lensclip::kiWidth,
            qPrintable(QStringLiteral("%1 for %2").arg(values["CentreX"], 0, 'g', 9).arg(x, 0, 'g', 9)));
        QVERIFY2(std::fabs(values["CentreY"] - y) < 0.002 / lensclip::kiHeight,
            qPrintable(QStringLiteral("%1 for %2").arg(values["CentreY"], 0, 'g', 9).arg(y, 0, 'g', 9)));
    }

    // Outputs are those a camera or a layer's "... Output Clip" parameter names, by its value
    // or any of its keys.
    void outputsNamedByCamerasAndLayers()
    {
        CW_ClipInfo info;
        info.bSourceClip = false;
        const CW_BaseClipInfo base = *pcstctGetBaseClipInfo(m_pProject, 1);
        const CW_CLIP_ID a = eRegisterBaseClip(m_pProject, QStringLiteral("a"), base, info);
        const CW_CLIP_ID b = eRegisterBaseClip(m_pProject, QStringLiteral("b"), base, info);
        const CW_CLIP_ID c = eRegisterBaseClip(m_pProject, QStringLiteral("c"), base, info);
        QVERIFY(!bIsClipNamedAsOutput(m_pProject, a));
        pGetClipCameraParameters(m_pProject, c)->pDistortedClip->setValueAt(a, 5.0f);
        QVERIFY(bIsClipNamedAsOutput(m_pProject, a));
        const int layer = st::iAddLayer(m_pProject, QStringLiteral("Card"));
        pGetLayerParameters(m_pProject, layer)->pAddNumeric<unsigned int>(QStringLiteral("Input Clip"), b, 0u, 99u);
        QVERIFY(!bIsClipNamedAsOutput(m_pProject, b));
        pGetLayerParameters(m_pProject, layer)->pAddNumeric<unsigned int>(QStringLiteral("Output Clip"), b, 0u, 99u);
        QVERIFY(bIsClipNamedAsOutput(m_pProject, b));
        QVERIFY(!bIsClipNamedAsOutput(m_pProject, c));
    }
};

PLINTRA_TEST_MAIN(TstLensEngine)
#include "tst_lensengine.moc"
