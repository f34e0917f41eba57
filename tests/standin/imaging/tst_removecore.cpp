// The imaging core's object removal on images whose answer is known: a textured plane moving
// by known translations, crossed by a disc that moves otherwise, filled from other frames and
// from a clean plate; the random pick, the illumination models, the dissolve and the flood
// fill. And its grain reduction: noise on a flat patch and the place of an edge.
#include "TestEnvironment.h"

#include "standin/imaging/Composite.h"
#include "standin/imaging/Grain.h"
#include "standin/imaging/Remove.h"

#include <algorithm>
#include <cmath>

using namespace standin::imaging;

namespace {

constexpr int kiW = 160;
constexpr int kiH = 120;

// The plane's texture at plane point (u, v): smooth waves of several lengths, 0..255.
double dTexture(double u, double v, int channel)
{
    return 128.0 + 50.0 * std::sin(0.21 * u + 0.7 * channel) * std::cos(0.17 * v) + 30.0 * std::sin(0.05 * (u + 2 * v))
        + 20.0 * std::cos(0.33 * u - 0.29 * v + channel);
}

// Where the plane is moved at frame k, and where the disc is (centre, radius 12).
Point2 ptPlaneShift(int k)
{
    return {2.0 * k, 0.5 * k};
}

Point2 ptDisc(int k)
{
    return {40.0 + 9.0 * k, 60.0 - 2.0 * k};
}

constexpr double kdDiscRadius = 12.0;

// Frame k as 8-bit BGRA: the plane, and the disc unless clean. gain and offset change the
// plane's brightness.
Image8 imgFrame(int k, bool clean, double gain = 1.0, double offset = 0.0)
{
    Image8 image(kiW, kiH, 4);
    const Point2 s = ptPlaneShift(k);
    const Point2 d = ptDisc(k);
    for (int y = 0; y < kiH; ++y)
        for (int x = 0; x < kiW; ++x) {
            const bool disc = !clean && std::hypot(x - d.x, y - d.y) <= kdDiscRadius;
            for (int c = 0; c < 3; ++c) {
                const double v = disc ? 20.0 + 100.0 * c : gain * dTexture(x - s.x, y - s.y, c) + offset;
                image.at(x, y, c) = std::uint8_t(std::clamp(std::lround(v), 0L, 255L));
            }
            image.at(x, y, 3) = 255;
        }
    return image;
}

std::vector<Point2> vecCircle(const Point2& centre, double radius)
{
    std::vector<Point2> polygon;
    for (int i = 0; i < 32; ++i) {
        const double a = 2.0 * M_PI * i / 32.0;
        polygon.push_back({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)});
    }
    return polygon;
}

// The region around the disc at frame k (a little larger than it).
std::vector<Point2> vecRegion(int k)
{
    return vecCircle(ptDisc(k), kdDiscRadius + 3.0);
}

// Frame s's plane to frame t's.
Homography homPlane(int s, int t)
{
    const Point2 a = ptPlaneShift(s);
    const Point2 b = ptPlaneShift(t);
    return Homography::translation(b.x - a.x, b.y - a.y);
}

RemovalSource srcFrame(int s, int t, bool clean = false)
{
    RemovalSource source;
    source.image = clean ? imgFrame(s, true) : imgFrame(s, false);
    source.toTarget = homPlane(s, t);
    if (!clean)
        source.vecCovered = vecApply(source.toTarget, vecRegion(s));
    return source;
}

// Mean absolute error (of 255) over the colour channels inside the polygon.
double dInsideError(const Image8& image, const Image8& truth, const std::vector<Point2>& polygon)
{
    const ImageF inside = imgRasterisePolygon(polygon, image.width(), image.height(), 1);
    double sum = 0.0;
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (inside.at(x, y) > 0.5f) {
                for (int c = 0; c < 3; ++c)
                    sum += std::abs(int(image.at(x, y, c)) - int(truth.at(x, y, c)));
                n += 3;
            }
    return n ? sum / n : 1e9;
}

} // namespace

class TstRemoveCore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The region of frame 6 filled from neighbouring frames, or from a clean plate of
    // another frame: the plane's texture as it would be without the disc.
    void fillsFromAlignedSources_data()
    {
        QTest::addColumn<QList<int>>("frames");
        QTest::addColumn<int>("cleanPlate");
        QTest::addColumn<bool>("blend");
        QTest::addColumn<double>("bound");
        QTest::newRow("search range, blend") << QList<int> {3, 4, 5, 7, 8, 9} << -1 << true << 3.0;
        QTest::newRow("search range, randomize") << QList<int> {3, 4, 5, 7, 8, 9} << -1 << false << 3.0;
        QTest::newRow("one frame after") << QList<int> {11} << -1 << true << 2.0;
        QTest::newRow("clean plate alone") << QList<int> {} << 0 << true << 1.5;
        QTest::newRow("clean plate first, frames after it") << QList<int> {5, 7} << 11 << true << 1.5;
    }
    void fillsFromAlignedSources()
    {
        QFETCH(QList<int>, frames);
        QFETCH(int, cleanPlate);
        QFETCH(bool, blend);
        QFETCH(double, bound);
        const int t = 6;
        std::vector<RemovalSource> sources;
        for (int s : frames) {
            sources.push_back(srcFrame(s, t));
            sources.back().iTier = cleanPlate >= 0 ? 1 : 0;
        }
        if (cleanPlate >= 0)
            sources.push_back(srcFrame(cleanPlate, t, true));
        RemovalOptions options;
        options.bBlend = blend;
        options.bFloodFill = false;
        const Image8 frame = imgFrame(t, false);
        Result<RemovalResult> result = resRemoveRegion(frame, vecRegion(t), sources, options, 1);
        QVERIFY2(result.ok(), result.error().c_str());
        QCOMPARE(result->iUncovered, 0);
        const double error = dInsideError(result->image, imgFrame(t, true), vecRegion(t));
        QVERIFY2(error < bound, qPrintable(QString::number(error)));
        // Untouched outside the region: the frame's own pixels.
        QCOMPARE(int(result->image.at(2, 2, 1)), int(frame.at(2, 2, 1)));
        QCOMPARE(int(result->image.at(kiW - 3, kiH - 3, 0)), int(frame.at(kiW - 3, kiH - 3, 0)));
        // Against the frame as it was: the disc was there.
        QVERIFY(dInsideError(frame, imgFrame(t, true), vecRegion(t)) > 30.0);
    }

    // A source whose own object covers the region everywhere gives nothing: without flood
    // fill the frame keeps its pixels there; with it, the hole is inpainted from around (a
    // smooth ramp continued as it was).
    void uncoveredPixels()
    {
        const int t = 6;
        auto ramp = [](bool clean) {
            Image8 image(kiW, kiH, 4);
            const Point2 d = ptDisc(6);
            for (int y = 0; y < kiH; ++y)
                for (int x = 0; x < kiW; ++x) {
                    const bool disc = !clean && std::hypot(x - d.x, y - d.y) <= kdDiscRadius;
                    for (int c = 0; c < 3; ++c)
                        image.at(x, y, c) = std::uint8_t(disc ? 250 : 20 + x + y / 2 + 10 * c);
                    image.at(x, y, 3) = 255;
                }
            return image;
        };
        RemovalSource blocked;
        blocked.image = ramp(false);
        blocked.vecCovered = vecRegion(t);
        RemovalOptions options;
        options.bFloodFill = false;
        const Image8 frame = ramp(false);
        Result<RemovalResult> kept = resRemoveRegion(frame, vecRegion(t), {blocked}, options, 1);
        QVERIFY(kept.ok());
        QVERIFY(kept->iUncovered > 400);
        QCOMPARE(dInsideError(kept->image, frame, vecRegion(t)), 0.0);
        options.bFloodFill = true;
        options.dFloodSmoothing = 1.0;
        Result<RemovalResult> flooded = resRemoveRegion(frame, vecRegion(t), {blocked}, options, 1);
        QVERIFY(flooded.ok());
        const double error = dInsideError(flooded->image, ramp(true), vecRegion(t));
        QVERIFY2(error < 1.0, qPrintable(QString::number(error)));
    }

    // A plate lit differently is matched to the frame by the illumination models.
    void illumination_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<double>("gain");
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("bound");
        QTest::newRow("none") << int(IlluminationModel::None) << 0.8 << 20.0 << -1.0;
        QTest::newRow("global, gain and offset") << int(IlluminationModel::Global) << 0.8 << 20.0 << 2.0;
        QTest::newRow("local, gain") << int(IlluminationModel::Local) << 1.25 << 0.0 << 2.0;
    }
    void illumination()
    {
        QFETCH(int, model);
        QFETCH(double, gain);
        QFETCH(double, offset);
        QFETCH(double, bound);
        const int t = 6;
        RemovalSource plate;
        plate.image = imgFrame(0, true, gain, offset);
        plate.toTarget = homPlane(0, t);
        RemovalOptions options;
        options.eIllumination = IlluminationModel(model);
        Result<RemovalResult> result = resRemoveRegion(imgFrame(t, false), vecRegion(t), {plate}, options, 1);
        QVERIFY(result.ok());
        const double error = dInsideError(result->image, imgFrame(t, true), vecRegion(t));
        if (bound < 0)
            QVERIFY2(error > 6.0, qPrintable(QString::number(error)));
        else
            QVERIFY2(error < bound, qPrintable(QString::number(error)));
    }

    // The dissolve reaches past the region by its width and no further.
    void dissolveWidth()
    {
        const int t = 6;
        RemovalSource plate;
        plate.image = imgFrame(t, true, 1.0, 40.0);
        plate.toTarget = Homography();
        const Image8 frame = imgFrame(t, false);
        RemovalOptions options;
        options.iDissolveWidth = 6;
        Result<RemovalResult> result = resRemoveRegion(frame, vecRegion(t), {plate}, options, 1);
        QVERIFY(result.ok());
        const Point2 d = ptDisc(t);
        const double r = kdDiscRadius + 3.0;
        const int near = int(std::lround(d.x + r + 2.0));
        const int far = int(std::lround(d.x + r + 9.0));
        const int y = int(std::lround(d.y));
        QVERIFY(result->image.at(near, y, 1) != frame.at(near, y, 1));
        QCOMPARE(int(result->image.at(far, y, 1)), int(frame.at(far, y, 1)));
    }

    // Grain: five frames of a flat patch beside a vertical edge, moved by known shifts, each
    // with its own noise; the median of the aligned frames at least halves the noise on the
    // patch, and without neighbours the edge-preserving filter does too, while the edge stays
    // within a pixel of where it was.
    void grainReduction_data()
    {
        QTest::addColumn<bool>("neighbours");
        QTest::newRow("aligned neighbours") << true;
        QTest::newRow("the frame alone") << false;
    }
    void grainReduction()
    {
        QFETCH(bool, neighbours);
        const double edgeAt = 60.3;
        auto frame = [&](int k) {
            Image8 image(kiW, kiH, 4);
            std::uint32_t seed = 12345u + 977u * std::uint32_t(k);
            auto noise = [&seed] {
                double sum = 0.0;
                for (int i = 0; i < 12; ++i) {
                    seed = seed * 1664525u + 1013904223u;
                    sum += (seed >> 8) / double(1 << 24);
                }
                return (sum - 6.0) * 6.0;
            };
            for (int y = 0; y < kiH; ++y)
                for (int x = 0; x < kiW; ++x) {
                    const double edge = x - (edgeAt + 0.7 * k);
                    const double v = edge < -0.5 ? 60.0 : edge > 0.5 ? 190.0 : 60.0 + 130.0 * (edge + 0.5);
                    for (int c = 0; c < 3; ++c)
                        image.at(x, y, c) = std::uint8_t(std::clamp(std::lround(v + noise()), 0L, 255L));
                    image.at(x, y, 3) = 255;
                }
            return image;
        };
        const int t = 2;
        std::vector<GrainNeighbour> others;
        if (neighbours)
            for (int k : {0, 1, 3, 4}) {
                GrainNeighbour n;
                n.image = frame(k);
                n.toTarget = Homography::translation(0.7 * (t - k), 0.0);
                others.push_back(n);
            }
        const Image8 before = frame(t);
        Result<Image8> after = imgReduceGrain(before, others, 1);
        QVERIFY(after.ok());
        auto deviation = [](const Image8& image) {
            double sum = 0.0, squares = 0.0;
            int n = 0;
            for (int y = 10; y < 100; ++y)
                for (int x = 10; x < 40; ++x) {
                    sum += image.at(x, y, 1);
                    squares += double(image.at(x, y, 1)) * image.at(x, y, 1);
                    ++n;
                }
            const double mean = sum / n;
            return std::sqrt(squares / n - mean * mean);
        };
        // Where each row crosses half way between the two levels, averaged over the rows.
        auto edge = [](const Image8& image) {
            double sum = 0.0;
            for (int y = 10; y < 100; ++y) {
                double place = 0.0;
                for (int x = 45; x < 80; ++x) {
                    const double a = image.at(x, y, 1);
                    const double b = image.at(x + 1, y, 1);
                    if (a < 125.0 && b >= 125.0) {
                        place = x + (125.0 - a) / (b - a);
                        break;
                    }
                }
                sum += place;
            }
            return sum / 90.0;
        };
        const double noiseBefore = deviation(before);
        const double noiseAfter = deviation(*after);
        QVERIFY2(
            noiseAfter <= 0.5 * noiseBefore, qPrintable(QStringLiteral("%1 -> %2").arg(noiseBefore).arg(noiseAfter)));
        const double shift = std::abs(edge(*after) - edge(before));
        QVERIFY2(shift < 1.0, qPrintable(QString::number(shift)));
    }

    void refusesMismatchedSources()
    {
        RemovalSource wrong;
        wrong.image = Image8(10, 10, 4);
        QVERIFY(!resRemoveRegion(imgFrame(0, false), vecRegion(0), {wrong}, {}, 1).ok());
    }
};

PLINTRA_TEST_MAIN(TstRemoveCore)
#include "tst_removecore.moc"
