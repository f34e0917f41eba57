// The imaging core's lens work against known truth: the camera models' mappings and their
// inverses, straight-edge segments found on synthetic images (a straight edge, a grid seen
// through a known lens), calibration from those segments and the undistorted image.
#include "LensClips.h"
#include "TestEnvironment.h"

#include "standin/imaging/Lens.h"
#include "standin/imaging/LineSegments.h"
#include "standin/imaging/Warp.h"

#include <QTest>
#include <cmath>
#include <map>

Q_DECLARE_METATYPE(standin::imaging::LensModel)

using namespace standin::imaging;

namespace {

LensModel lensOf(LensKind kind, double a, double b = 0.0, double c = 0.0, double d = 0.0)
{
    LensModel lens;
    lens.eKind = kind;
    if (kind == LensKind::Anamorphic) {
        lens.dCxx = a;
        lens.dCxy = b;
        lens.dCyx = c;
        lens.dCyy = d;
    } else {
        lens.dK1 = a;
        lens.dK2 = b;
    }
    lens.ptCentre = {971.5, 533.25};
    lens.dFocalX = 1150.0;
    lens.dFocalY = 1270.0;
    return lens;
}

// A half plane of value 0.8 left of the line through (x0, y0) at the angle, 0.2 right of
// it, 8 x 8 samples a pixel.
ImageF imgEdge(int width, int height, double x0, double y0, double degrees)
{
    const double a = degrees * M_PI / 180.0;
    const double nx = -std::sin(a);
    const double ny = std::cos(a);
    ImageF image(width, height, 1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int inside = 0;
            for (int s = 0; s < 64; ++s) {
                const double px = x + ((s % 8) - 3.5) / 8.0;
                const double py = y + ((s / 8) - 3.5) / 8.0;
                inside += (px - x0) * nx + (py - y0) * ny > 0.0 ? 1 : 0;
            }
            image.at(x, y) = float(0.2 + 0.6 * inside / 64.0);
        }
    return image;
}

} // namespace

class TstLensCore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<LensModel>(); }

    void modelsRoundTrip_data()
    {
        QTest::addColumn<LensModel>("lens");
        QTest::newRow("none") << lensOf(LensKind::None, 0.0);
        QTest::newRow("barrel, k1 and k2") << lensOf(LensKind::Radial, -0.21, 0.03);
        QTest::newRow("pincushion") << lensOf(LensKind::Radial, 0.14);
        QTest::newRow("inverse, barrel") << lensOf(LensKind::RadialInverse, -0.09);
        QTest::newRow("inverse, pincushion") << lensOf(LensKind::RadialInverse, 0.12);
        QTest::newRow("anamorphic") << lensOf(LensKind::Anamorphic, -0.11, -0.05, 0.03, -0.08);
    }
    // Every pixel of the frame maps into the plane and back onto itself, and plane points
    // the other way round.
    void modelsRoundTrip()
    {
        QFETCH(LensModel, lens);
        double worstImage = 0.0;
        double worstPlane = 0.0;
        for (int y = 0; y <= 1080; y += 45)
            for (int x = 0; x <= 1920; x += 60) {
                const auto q = ptImageToPlane(lens, {double(x), double(y)});
                QVERIFY2(q.ok(), q.error().c_str());
                const auto back = ptPlaneToImage(lens, *q);
                QVERIFY2(back.ok(), back.error().c_str());
                worstImage = std::max(worstImage, std::hypot(back->x - x, back->y - y));
                const Point2 plane {(x - 960.0) / 1400.0, (y - 540.0) / 1400.0};
                const auto image = ptPlaneToImage(lens, plane);
                QVERIFY2(image.ok(), image.error().c_str());
                const auto again = ptImageToPlane(lens, *image);
                QVERIFY2(again.ok(), again.error().c_str());
                worstPlane = std::max(worstPlane, std::hypot(again->x - plane.x, again->y - plane.y));
            }
        QVERIFY2(worstImage < 1e-6, qPrintable(QString::number(worstImage)));
        QVERIFY2(worstPlane < 1e-9, qPrintable(QString::number(worstPlane)));
    }

    // The closed-form directions are the models' formulas, with the focal lengths of each axis.
    void modelsFollowTheirFormulas()
    {
        const Point2 q {0.3, -0.2};
        const double r2 = q.x * q.x + q.y * q.y;
        LensModel radial = lensOf(LensKind::Radial, -0.2, 0.05);
        auto p = ptPlaneToImage(radial, q);
        const double f = 1.0 - 0.2 * r2 + 0.05 * r2 * r2;
        QVERIFY(std::fabs(p->x - (971.5 + 1150.0 * q.x * f)) < 1e-9);
        QVERIFY(std::fabs(p->y - (533.25 + 1270.0 * q.y * f)) < 1e-9);

        LensModel inverse = lensOf(LensKind::RadialInverse, 0.1);
        const Point2 image {971.5 + 1150.0 * q.x, 533.25 + 1270.0 * q.y};
        auto plane = ptImageToPlane(inverse, image);
        QVERIFY(std::fabs(plane->x - q.x * (1.0 + 0.1 * r2)) < 1e-12);
        QVERIFY(std::fabs(plane->y - q.y * (1.0 + 0.1 * r2)) < 1e-12);

        LensModel anamorphic = lensOf(LensKind::Anamorphic, -0.1, 0.04, 0.02, -0.07);
        p = ptPlaneToImage(anamorphic, q);
        QVERIFY(std::fabs(p->x - (971.5 + 1150.0 * q.x * (1.0 - 0.1 * 0.09 + 0.04 * 0.04))) < 1e-9);
        QVERIFY(std::fabs(p->y - (533.25 + 1270.0 * q.y * (1.0 + 0.02 * 0.09 - 0.07 * 0.04))) < 1e-9);
    }

    // Where a model folds back there is no answer, rather than a second point.
    void modelsFailBeyondTheirReach()
    {
        LensModel barrel = lensOf(LensKind::Radial, -0.3);
        // g(r) = r (1 - 0.3 r^2) grows up to r = 1/sqrt(0.9).
        const double limit = 1.0 / std::sqrt(0.9);
        QVERIFY(ptPlaneToImage(barrel, {limit * 0.99, 0.0}).ok());
        QVERIFY(!ptPlaneToImage(barrel, {limit * 1.01, 0.0}).ok());
        const double reach = limit * (1.0 - 0.3 * limit * limit);
        QVERIFY(ptImageToPlane(barrel, {971.5 + 1150.0 * reach * 0.99, 533.25}).ok());
        QVERIFY(!ptImageToPlane(barrel, {971.5 + 1150.0 * reach * 1.01, 533.25}).ok());

        LensModel inverse = lensOf(LensKind::RadialInverse, -0.3);
        QVERIFY(!ptImageToPlane(inverse, {971.5 + 1150.0 * limit * 1.01, 533.25}).ok());
        QVERIFY(!ptPlaneToImage(inverse, {reach * 1.01, 0.0}).ok());

        LensModel anamorphic = lensOf(LensKind::Anamorphic, -0.4, 0.0, 0.0, -0.4);
        QVERIFY(!ptPlaneToImage(anamorphic, {1.2, 0.0}).ok());
        QVERIFY(!ptImageToPlane(anamorphic, {971.5 + 1150.0 * 0.62, 533.25}).ok());

        LensModel broken = lensOf(LensKind::Radial, 0.1);
        broken.dFocalY = 0.0;
        QVERIFY(!ptImageToPlane(broken, {10, 10}).ok());
        QVERIFY(!ptPlaneToImage(broken, {0.1, 0.1}).ok());
        QVERIFY(!ptImageToPlane(lensOf(LensKind::Radial, 0.1), {std::nan(""), 1.0}).ok());
    }

    void straightEdge_data()
    {
        QTest::addColumn<double>("degrees");
        QTest::newRow("level") << 0.0;
        QTest::newRow("17 degrees") << 17.0;
        QTest::newRow("diagonal") << 45.0;
        QTest::newRow("upright") << 90.0;
        QTest::newRow("133 degrees") << 133.0;
    }
    // A straight edge comes out as long segments on the edge, in its direction.
    void straightEdge()
    {
        QFETCH(double, degrees);
        const double x0 = 101.3;
        const double y0 = 77.6;
        const ImageF image = imgEdge(200, 150, x0, y0, degrees);
        const std::vector<LineSegment> segments = vecDetectLineSegments(image);
        QVERIFY(!segments.empty());
        const double a = degrees * M_PI / 180.0;
        double longest = 0.0;
        for (const LineSegment& s : segments) {
            for (const Point2& p : {s.ptStart, s.ptEnd}) {
                const double off = (p.x - x0) * -std::sin(a) + (p.y - y0) * std::cos(a);
                QVERIFY2(std::fabs(off) < 0.15, qPrintable(QString::number(off)));
            }
            const double cross = (s.ptEnd.x - s.ptStart.x) * std::sin(a) - (s.ptEnd.y - s.ptStart.y) * std::cos(a);
            QVERIFY(std::fabs(cross / s.dLength()) < std::sin(0.5 * M_PI / 180.0));
            // The line equation gives the signed distance: 0 at the ends, 1 one pixel across.
            QVERIFY(std::fabs(s.dA * s.ptStart.x + s.dB * s.ptStart.y + s.dC) < 1e-9);
            QVERIFY(std::fabs(std::hypot(s.dA, s.dB) - 1.0) < 1e-12);
            longest = std::max(longest, s.dLength());
        }
        // The edge crosses the frame: at least 100 pixels of it lie inside.
        QVERIFY2(longest > 90.0, qPrintable(QString::number(longest)));
        QVERIFY(segments.front().dLength() == longest);
        // Nothing on a flat image, nothing on an empty one.
        ImageF flat(50, 50, 1);
        flat.fill(0.5f);
        QVERIFY(vecDetectLineSegments(flat).empty());
        QVERIFY(vecDetectLineSegments(ImageF()).empty());
    }

    // Seen through a lens, every grid line's two edges come out as chains of short pieces
    // whose ends lie on the curve: undistorted through the truth they are on the edge.
    void distortedGridSegmentsLieOnTheirCurves()
    {
        const LensModel truth = lensclip::lensTruth(-0.14);
        const std::vector<LineSegment> segments = vecDetectLineSegments(lensclip::imgDistortedGrid(truth));
        std::map<lensclip::EdgeKey, int> perEdge;
        double worst = 0.0;
        int counted = 0;
        for (const LineSegment& s : segments) {
            lensclip::EdgeKey key;
            double off = 0.0;
            QVERIFY2(lensclip::bGridEdge(truth, s.ptStart, s.ptEnd, 1.0, key, off),
                qPrintable(QString("%1,%2 - %3,%4").arg(s.ptStart.x).arg(s.ptStart.y).arg(s.ptEnd.x).arg(s.ptEnd.y)));
            worst = std::max(worst, off);
            ++perEdge[key];
            ++counted;
        }
        QVERIFY2(worst < 0.3, qPrintable(QString::number(worst)));
        // Every edge of every line is found, each in more than one piece.
        QCOMPARE(int(perEdge.size()), 2 * (lensclip::kiVertical + lensclip::kiHorizontal));
        QVERIFY(counted > 3 * int(perEdge.size()));
    }

    void distortedGridCalibrates_data()
    {
        QTest::addColumn<double>("k1");
        QTest::addColumn<double>("k2");
        QTest::addColumn<bool>("fitK2");
        QTest::addColumn<bool>("fitCentre");
        QTest::newRow("barrel, k1") << -0.14 << 0.0 << false << false;
        QTest::newRow("pincushion, k1") << 0.11 << 0.0 << false << false;
        QTest::newRow("barrel, k1 and k2") << -0.18 << 0.06 << true << false;
        QTest::newRow("barrel, k1 and the centre") << -0.16 << 0.0 << false << true;
    }
    // The segments of each edge, grouped as a user would pick them, give the lens back.
    void distortedGridCalibrates()
    {
        QFETCH(double, k1);
        QFETCH(double, k2);
        QFETCH(bool, fitK2);
        QFETCH(bool, fitCentre);
        LensModel truth = lensclip::lensTruth(k1, k2);
        if (fitCentre)
            truth.ptCentre = {lensclip::kiWidth * 0.53, lensclip::kiHeight * 0.47};
        const std::vector<LineSegment> segments = vecDetectLineSegments(lensclip::imgDistortedGrid(truth));
        std::map<lensclip::EdgeKey, std::vector<Point2>> edges;
        for (const LineSegment& s : segments) {
            lensclip::EdgeKey key;
            double off = 0.0;
            if (lensclip::bGridEdge(truth, s.ptStart, s.ptEnd, 1.0, key, off)) {
                edges[key].push_back(s.ptStart);
                edges[key].push_back(s.ptEnd);
            }
        }
        std::vector<std::vector<Point2>> lines;
        for (const auto& edge : edges)
            if (edge.second.size() >= 4)
                lines.push_back(edge.second);
        QVERIFY(lines.size() > 10);
        LensModel start = lensclip::lensTruth(0.0);
        LensFitOptions options;
        options.bFitK2 = fitK2;
        options.bFitCentre = fitCentre;
        const auto fitted = lensFitModelToLines(lines, start, options);
        QVERIFY2(fitted.ok(), fitted.error().c_str());
        // K1 and K2 trade against each other: with both, what is fixed is where the lens puts
        // the pixels.
        if (fitK2)
            QVERIFY2(std::fabs(fitted->dK1 - k1) < 0.05 * std::fabs(k1), qPrintable(QString::number(fitted->dK1)));
        else
            QVERIFY2(std::fabs(fitted->dK1 - k1) < 0.02 * std::fabs(k1), qPrintable(QString::number(fitted->dK1)));
        if (!fitK2)
            QCOMPARE(fitted->dK2, 0.0);
        double worst = 0.0;
        for (int y = 0; y <= lensclip::kiHeight; y += 10)
            for (int x = 0; x <= lensclip::kiWidth; x += 10) {
                const Point2 q {(x - truth.ptCentre.x) / truth.dFocalX, (y - truth.ptCentre.y) / truth.dFocalY};
                const auto seen = ptPlaneToImage(truth, q);
                const Point2 u {truth.ptCentre.x + truth.dFocalX * q.x, truth.ptCentre.y + truth.dFocalY * q.y};
                const auto fit = ptPlaneToImage(*fitted,
                    {(u.x - fitted->ptCentre.x) / fitted->dFocalX, (u.y - fitted->ptCentre.y) / fitted->dFocalY});
                QVERIFY(seen.ok() && fit.ok());
                worst = std::max(worst, std::hypot(seen->x - fit->x, seen->y - fit->y));
            }
        QVERIFY2(worst < 0.25, qPrintable(QString::number(worst)));
        QVERIFY2(std::fabs(fitted->ptCentre.x - truth.ptCentre.x) < 0.01 * lensclip::kiWidth,
            qPrintable(QString::number(fitted->ptCentre.x)));
        QVERIFY2(std::fabs(fitted->ptCentre.y - truth.ptCentre.y) < 0.01 * lensclip::kiWidth,
            qPrintable(QString::number(fitted->ptCentre.y)));
        QCOMPARE(fitted->dFocalX, start.dFocalX);

        // The inverse model is not calibrated this way.
        start.eKind = LensKind::RadialInverse;
        QVERIFY(!lensFitModelToLines(lines, start, options).ok());
    }

    void gridOfPointsCalibrates_data()
    {
        QTest::addColumn<LensModel>("truth");
        QTest::addColumn<bool>("equidistant");
        QTest::addColumn<bool>("centre");
        QTest::addColumn<QString>("refusal");
        const LensModel anamorphic = lensOf(LensKind::Anamorphic, -0.11, -0.05, 0.03, -0.08);
        const LensModel stretch = lensOf(LensKind::Anamorphic, -0.11, 0.0, 0.0, -0.08);
        LensModel offCentre = anamorphic;
        offCentre.ptCentre = {1010.0, 500.0};
        QTest::newRow("anamorphic, equidistant") << anamorphic << true << false << "";
        QTest::newRow("anamorphic, equidistant, the centre") << offCentre << true << true << "";
        QTest::newRow("stretching terms, equidistant") << stretch << true << false << "";
        QTest::newRow("stretching terms, straight only") << stretch << false << false << "do not fix";
        QTest::newRow("radial, equidistant") << lensOf(LensKind::Radial, -0.17, 0.04) << true << false << "";
        QTest::newRow("radial, equidistant, the centre") << [] {
            LensModel lens = lensOf(LensKind::Radial, -0.17, 0.04);
            lens.ptCentre = {1010.0, 500.0};
            return lens;
        }() << true << true << "";
    }
    // A square-on grid of lines, 7 across and 5 down, equally spaced in the scene, seen through
    // a lens whose pixels are not square: the fit from no distortion (at the frame's centre)
    // gives every term back, but the terms that only move a grid's lines without bending them
    // (cxx, cyy) are fixed by the spacing alone.
    void gridOfPointsCalibrates()
    {
        QFETCH(LensModel, truth);
        QFETCH(bool, equidistant);
        QFETCH(bool, centre);
        QFETCH(QString, refusal);
        std::vector<std::vector<Point2>> lines;
        for (int i = 0; i < 7; ++i) {
            std::vector<Point2> down;
            for (int k = 0; k <= 16; ++k) {
                const auto p = ptPlaneToImage(truth, {-0.72 + 0.24 * i, -0.36 + 0.045 * k});
                QVERIFY(p.ok());
                down.push_back(*p);
            }
            lines.push_back(down);
        }
        for (int j = 0; j < 5; ++j) {
            std::vector<Point2> across;
            for (int k = 0; k <= 16; ++k) {
                const auto p = ptPlaneToImage(truth, {-0.76 + 0.095 * k, -0.34 + 0.17 * j});
                QVERIFY(p.ok());
                across.push_back(*p);
            }
            lines.push_back(across);
        }
        LensModel start = lensOf(truth.eKind, 0.0);
        LensFitOptions options;
        options.bFitK2 = truth.eKind == LensKind::Radial;
        options.bFitCentre = centre;
        options.bEquidistant = equidistant;
        const auto fitted = lensFitModelToLines(lines, start, options);
        if (!refusal.isEmpty()) {
            QVERIFY(!fitted.ok());
            QVERIFY2(QString::fromStdString(fitted.error()).contains(refusal), fitted.error().c_str());
            return;
        }
        QVERIFY2(fitted.ok(), fitted.error().c_str());
        const double got[6] = {fitted->dK1, fitted->dK2, fitted->dCxx, fitted->dCxy, fitted->dCyx, fitted->dCyy};
        const double want[6] = {truth.dK1, truth.dK2, truth.dCxx, truth.dCxy, truth.dCyx, truth.dCyy};
        for (int i = 0; i < 6; ++i)
            QVERIFY2(std::fabs(got[i] - want[i]) < 1e-10,
                qPrintable(QStringLiteral("%1: %2").arg(i).arg(got[i], 0, 'g', 12)));
        QVERIFY(std::hypot(fitted->ptCentre.x - truth.ptCentre.x, fitted->ptCentre.y - truth.ptCentre.y) < 1e-9);
        QCOMPARE(fitted->dFocalX, truth.dFocalX);
        QCOMPARE(fitted->dFocalY, truth.dFocalY);
    }

    // Undistorted through the lens, the grid's lines are straight again; distorted back,
    // the frame is what it was.
    void undistortedGridIsStraight()
    {
        const LensModel truth = lensclip::lensTruth(-0.14);
        const ImageF distorted = lensclip::imgDistortedGrid(truth);
        const auto straight = imgWarp(distorted, mapUndistortImage(truth), distorted.width(), distorted.height());
        QVERIFY(straight.ok());
        const double worst = lensclip::dWorstBend([&](int x, int y) { return double(straight->at(x, y)); });
        QVERIFY2(worst < 0.15, qPrintable(QString::number(worst)));

        const auto again = imgWarp(*straight, mapDistortImage(truth), distorted.width(), distorted.height());
        QVERIFY(again.ok());
        double difference = 0.0;
        int counted = 0;
        for (int y = 20; y < 220; ++y)
            for (int x = 20; x < 300; ++x) {
                difference += std::fabs(again->at(x, y) - distorted.at(x, y));
                ++counted;
            }
        QVERIFY2(difference / counted < 0.02, qPrintable(QString::number(difference / counted)));
    }
};

PLINTRA_TEST_MAIN(TstLensCore)
#include "tst_lenscore.moc"
