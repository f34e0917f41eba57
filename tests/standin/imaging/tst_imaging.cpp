#include "TestEnvironment.h"

#include "standin/imaging/Align.h"
#include "standin/imaging/Composite.h"
#include "standin/imaging/Filters.h"
#include "standin/imaging/FrameMemory.h"
#include "standin/imaging/Geometry.h"
#include "standin/imaging/GreyMix.h"
#include "standin/imaging/Image.h"
#include "standin/media/FrameFile.h"
#include "standin/media/ImageFile.h"
#include "standin/imaging/Lens.h"
#include "standin/imaging/Linearise.h"
#include "standin/imaging/Parallel.h"
#include "standin/imaging/Pyramid.h"
#include "standin/imaging/Warp.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <malloc.h>
#include <sys/resource.h>
#include <thread>
#include <random>
#include <stdexcept>

Q_DECLARE_METATYPE(standin::imaging::Rect)
Q_DECLARE_METATYPE(standin::imaging::Homography)
Q_DECLARE_METATYPE(std::vector<standin::imaging::Point2>)

using namespace standin::imaging;

namespace {

// A picture defined everywhere: waves of 16 to 60 pixels and soft blobs, values about
// 0.2 .. 0.8. Frames are this function sampled through a known homography, so the answer
// is exact and no resampling stands between it and the aligner.
class Texture {
public:
    explicit Texture(unsigned seed)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (int i = 0; i < 24; ++i) {
            const double angle = unit(random) * M_PI;
            const double wavelength = 16.0 + 44.0 * unit(random);
            m_waves.push_back({std::cos(angle) * 2 * M_PI / wavelength, std::sin(angle) * 2 * M_PI / wavelength,
                unit(random) * 2 * M_PI, 0.04 + 0.04 * unit(random)});
        }
        for (int i = 0; i < 30; ++i)
            m_blobs.push_back(
                {unit(random) * 400, unit(random) * 300, 4.0 + 8.0 * unit(random), (unit(random) - 0.5) * 0.5});
    }
    double value(double x, double y) const
    {
        double v = 0.5;
        for (const Wave& w : m_waves)
            v += w.dAmplitude * std::sin(w.dKx * x + w.dKy * y + w.dPhase);
        for (const Blob& b : m_blobs) {
            // Past 8 sigma a blob adds less than 1e-14 (and exp's underflow path is slow).
            const double q = ((x - b.dX) * (x - b.dX) + (y - b.dY) * (y - b.dY)) / (b.dSigma * b.dSigma);
            if (q < 64.0)
                v += b.dLevel * std::exp(-0.5 * q);
        }
        return v;
    }

private:
    struct Wave {
        double dKx, dKy, dPhase, dAmplitude;
    };
    struct Blob {
        double dX, dY, dSigma, dLevel;
    };
    std::vector<Wave> m_waves;
    std::vector<Blob> m_blobs;
};

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// The texture seen through `motion` (reference to frame), times gain plus bias.
ImageF imgFrame(const Texture& texture, const Homography& motion, double gain = 1.0, double bias = 0.0)
{
    const Homography back = *homInverse(motion);
    ImageF frame(kWidth, kHeight, 1);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Point2 p = back.apply({double(x), double(y)});
            frame.at(x, y) = float(gain * texture.value(p.x, p.y) + bias);
        }
    return frame;
}

// A motion about the image centre: rotation (degrees), scale, shear, perspective, then a move.
Homography homMotion(double degrees, double scale, double shear, double px, double py, double tx, double ty)
{
    const double a = degrees * M_PI / 180.0;
    const Homography linear({scale * std::cos(a), scale * (shear - std::sin(a)), 0, scale * std::sin(a),
        scale * std::cos(a), 0, px, py, 1});
    return Homography::translation(160 + tx, 120 + ty) * linear * Homography::translation(-160, -120);
}

const std::vector<Point2> kQuad {{90, 65}, {235, 70}, {230, 175}, {95, 170}};
// A region drawn inside the card's outline: kQuad shrunk to 0.85 about its centre.
const std::vector<Point2> kInside = [] {
    std::vector<Point2> inside;
    for (const Point2& p : kQuad)
        inside.push_back({162.5 + 0.85 * (p.x - 162.5), 120 + 0.85 * (p.y - 120)});
    return inside;
}();

// The k-th frame of a card turning by 0.3 degrees, growing 0.4% and moving (0.8, -0.5) px a frame.
Homography homTurningCard(int k)
{
    return homMotion(0.3 * k, 1.0 + 0.004 * k, 0.0, 0.0, 0.0, 0.8 * k, -0.5 * k);
}

// The texture at `pose` exposed over a shutter (a share of the frame's interval) while it
// moves by `degrees` and (vx, vy) a frame about its pose: the mean of renders along the path.
ImageF imgExposed(const Texture& texture, const Homography& pose, double degrees, double vx, double vy, double shutter)
{
    constexpr int kRenders = 24;
    ImageF sum(kWidth, kHeight, 1);
    for (int j = 0; j < kRenders; ++j) {
        const double t = shutter * ((j + 0.5) / kRenders - 0.5);
        const ImageF at = imgFrame(texture, homMotion(t * degrees, 1.0, 0.0, 0.0, 0.0, t * vx, t * vy) * pose);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                sum.at(x, y) += at.at(x, y) / float(kRenders);
    }
    return sum;
}

double dQuadError(const Homography& found, const Homography& truth, const std::vector<Point2>& quad = kQuad)
{
    return dMaxDistance(vecApply(found, quad), vecApply(truth, quad));
}

// A plain card with a few marks: a gradient with five soft dots and two thin lines, about
// a pixel and a half across; flipped puts the marks upside down over the same gradient.
double dPlainCard(double x, double y, bool flipped)
{
    const double shading = 0.3 + 0.3 * (x - 90) / 145 + 0.15 * (y - 65) / 110;
    if (flipped)
        y = 240 - y;
    double marks = 0.0;
    const double dots[5][3] = {{115, 85, 0.3}, {200, 95, -0.25}, {130, 150, -0.3}, {210, 150, 0.25}, {165, 120, 0.2}};
    for (const auto& d : dots)
        marks += d[2] * std::exp(-((x - d[0]) * (x - d[0]) + (y - d[1]) * (y - d[1])) / 3.0);
    const double lines[2][5] = {{120, 110, 180, 125, 0.2}, {175, 80, 160, 140, -0.2}};
    for (const auto& l : lines) {
        const double dx = l[2] - l[0];
        const double dy = l[3] - l[1];
        const double t = std::clamp(((x - l[0]) * dx + (y - l[1]) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        const double ex = x - l[0] - t * dx;
        const double ey = y - l[1] - t * dy;
        marks += l[4] * std::exp(-(ex * ex + ey * ey) / 1.5);
    }
    return shading + marks;
}

bool bInsideQuad(const Point2& p)
{
    for (std::size_t i = 0; i < kQuad.size(); ++i) {
        const Point2& a = kQuad[i];
        const Point2& b = kQuad[(i + 1) % kQuad.size()];
        if ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x) < 0.0)
            return false;
    }
    return true;
}

// A card on kQuad (its value at a point of the card's own plane) seen through `motion`, over a
// textured background that moves by `backgroundMotion` (four samples a pixel, so the card's
// edge is smooth).
template <typename Card>
ImageF imgCardFrame(const Homography& motion, const Homography& backgroundMotion, const Card& card)
{
    auto background = [](const Point2& p) {
        return 0.45 + 0.15 * std::sin(0.21 * p.x) * std::cos(0.17 * p.y) + 0.1 * std::sin(0.05 * p.x + 0.13 * p.y);
    };
    const Homography toCard = *homInverse(motion);
    const Homography toBackground = *homInverse(backgroundMotion);
    ImageF frame(kWidth, kHeight, 1);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            double sum = 0.0;
            for (int s = 0; s < 4; ++s) {
                const Point2 at {x + (s % 2 ? 0.25 : -0.25), y + (s / 2 ? 0.25 : -0.25)};
                const Point2 c = toCard.apply(at);
                sum += bInsideQuad(c) ? card(c) : background(toBackground.apply(at));
            }
            frame.at(x, y) = float(sum / 4.0);
        }
    return frame;
}

// Smooth shading with four faint round marks of height `faint` (a card's value at a point of
// its own plane, for imgCardFrame): little but the marks fixes the card's place.
double dFaintMarksCard(const Point2& c, double faint)
{
    double value = 0.35 + 0.25 * (c.x - 90) / 145 + 0.12 * (c.y - 65) / 110;
    const double dots[4][3] = {{115, 85, 1}, {205, 95, -1}, {125, 150, -1}, {200, 148, 1}};
    for (const auto& d : dots)
        value += faint * d[2] * std::exp(-((c.x - d[0]) * (c.x - d[0]) + (c.y - d[1]) * (c.y - d[1])) / 4.0);
    return value;
}

// Grain drawn from `noise` added to every pixel, row by row.
void vAddGrain(ImageF& image, std::mt19937& random, std::normal_distribution<float>& noise)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.at(x, y) += noise(random);
}

// A textured card whose every frame carries grain of its own.
struct GrainyCard {
    Texture texture;
    std::mt19937 random;
    std::normal_distribution<float> noise;
    GrainyCard(unsigned textureSeed, unsigned grainSeed, double grain)
        : texture(textureSeed)
        , random(grainSeed)
        , noise(0.0f, float(grain))
    {
    }
    ImageF imgAt(const Homography& motion)
    {
        ImageF image = imgFrame(texture, motion);
        vAddGrain(image, random, noise);
        return image;
    }
};

// The plain card seen so.
ImageF imgPlainCardFrame(const Homography& motion, const Homography& backgroundMotion, bool flipped = false)
{
    return imgCardFrame(motion, backgroundMotion, [&](const Point2& c) { return dPlainCard(c.x, c.y, flipped); });
}

// Paints a pale disc with a soft edge over the frame, a hand's palm seen closely; gives the
// share of the region (its matte) under it.
double dPaintDisc(ImageF& frame, const Point2& centre, double radius, const ImageF& region)
{
    double area = 0.0;
    double under = 0.0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const double cover = std::clamp(radius - std::hypot(x - centre.x, y - centre.y), 0.0, 1.0);
            frame.at(x, y) = float((1.0 - cover) * frame.at(x, y) + cover * (0.82 + 0.0004 * (x - centre.x)));
            area += region.at(x, y);
            under += region.at(x, y) * cover;
        }
    return area > 0.0 ? under / area : 0.0;
}

double dHomographyError(const Homography& a, const Homography& b, const std::vector<Point2>& points)
{
    return dMaxDistance(vecApply(a, points), vecApply(b, points));
}

} // namespace

class TstImaging : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Views share pixels and clip to the image; clones do not share; bad layouts are empty.
    void buffersShareViewsAndRejectBadLayouts()
    {
        ImageF image(8, 6, 3);
        QCOMPARE(image.stride(), std::ptrdiff_t(24));
        const ImageF part = image.view({6, 4, 5, 5});
        QCOMPARE(part.width(), 2);
        QCOMPARE(part.height(), 2);
        part.at(1, 1, 2) = 0.75f;
        QCOMPARE(image.at(7, 5, 2), 0.75f);
        const ImageF copy = image.clone();
        copy.at(7, 5, 2) = 0.25f;
        QCOMPARE(image.at(7, 5, 2), 0.75f);
        QVERIFY(image.view({20, 20, 4, 4}).empty());

        float outside[4 * 10] = {};
        QVERIFY(ImageF::wrap(outside, 4, 2, 2, 7).empty()); // stride shorter than a row
        const ImageF wrapped = ImageF::wrap(outside, 4, 2, 2, 10);
        wrapped.at(3, 1, 1) = 1.0f;
        QCOMPARE(outside[10 + 7], 1.0f);
        QVERIFY(ImageF(0, 5, 1).empty());
        QVERIFY(ImageF(5, 5, 5).empty());
        QVERIFY(ImageF(1 << 16, 1 << 16, 4).empty()); // too large

        Image8 bytes(2, 1, 1);
        bytes.at(0, 0) = 51;
        bytes.at(1, 0) = 255;
        const ImageF floats = imgToFloat(bytes);
        QCOMPARE(floats.at(0, 0), 0.2f);
        floats.at(0, 0) = -1.0f;
        floats.at(1, 0) = std::nanf("");
        const Image8 back = imgToByte(floats);
        QCOMPARE(int(back.at(0, 0)), 0);
        QCOMPARE(int(back.at(1, 0)), 0);
    }

    void dltRecoversKnownHomography_data()
    {
        QTest::addColumn<Homography>("truth");
        QTest::addColumn<int>("points");
        QTest::addColumn<double>("offset");
        QTest::newRow("four corners, perspective") << homMotion(7, 1.1, 0.05, 4e-4, -3e-4, 12.5, -7.25) << 4 << 0.0;
        QTest::newRow("many points, strong perspective") << homMotion(-25, 0.8, 0.2, 1.5e-3, 1e-3, -40, 3) << 30 << 0.0;
        QTest::newRow("far from the origin (HD frame corner)")
            << homMotion(2, 1.02, 0.0, 2e-5, -1e-5, 1.5, 0.5) << 12 << 1700.0;
    }
    // The normalised DLT gives back the homography that made the pairs, to 1e-6 pixels.
    void dltRecoversKnownHomography()
    {
        QFETCH(Homography, truth);
        QFETCH(int, points);
        QFETCH(double, offset);
        std::mt19937 random(3);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::vector<Point2> from {{offset + 50, offset + 40}, {offset + 270, offset + 35}, {offset + 260, offset + 200},
            {offset + 60, offset + 210}};
        while (int(from.size()) < points)
            from.push_back({offset + 40 + 240 * unit(random), offset + 30 + 180 * unit(random)});
        const Homography moved
            = Homography::translation(offset, offset) * truth * Homography::translation(-offset, -offset);
        const Result<Homography> fitted = homFitDlt(from, vecApply(moved, from));
        QVERIFY2(fitted.ok(), fitted.error().c_str());
        std::vector<Point2> grid;
        for (int y = 0; y <= 4; ++y)
            for (int x = 0; x <= 4; ++x)
                grid.push_back({offset + 30 + 65 * x, offset + 25 + 50 * y});
        QVERIFY(dHomographyError(*fitted, moved, grid) < 1e-6);
        QCOMPARE((*fitted)(2, 2), 1.0);
    }

    void dltRefusesDegeneratePoints_data()
    {
        QTest::addColumn<std::vector<Point2>>("from");
        QTest::addColumn<std::vector<Point2>>("to");
        QTest::addColumn<QString>("reason");
        const std::vector<Point2> square {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
        QTest::newRow("three pairs") << std::vector<Point2>(square.begin(), square.begin() + 3)
                                     << std::vector<Point2>(square.begin(), square.begin() + 3) << "too few";
        QTest::newRow("lengths differ") << square << std::vector<Point2>(square.begin(), square.begin() + 3)
                                        << "differ";
        QTest::newRow("three on a line") << std::vector<Point2> {{0, 0}, {5, 0}, {10, 0}, {0, 10}} << square
                                         << "degenerate";
        QTest::newRow("not finite") << std::vector<Point2> {{0, 0}, {10, 0}, {10, std::nan("")}, {0, 10}} << square
                                    << "finite";
    }
    void dltRefusesDegeneratePoints()
    {
        QFETCH(std::vector<Point2>, from);
        QFETCH(std::vector<Point2>, to);
        QFETCH(QString, reason);
        const Result<Homography> fitted = homFitDlt(from, to);
        QVERIFY(!fitted.ok());
        QVERIFY2(QString::fromStdString(fitted.error()).contains(reason), fitted.error().c_str());
        QVERIFY_THROWS_EXCEPTION(std::logic_error, fitted.value());
    }

    // Composition applies right to left; the inverse undoes; a singular matrix has no inverse;
    // the prediction continues a constant step.
    void homographyAlgebra()
    {
        const Homography a = homMotion(10, 1.2, 0.1, 1e-3, 5e-4, 3, -4);
        const Homography b = homMotion(-4, 0.9, 0.0, -2e-4, 1e-3, -8, 2);
        const Point2 p {37.5, 81.25};
        const Point2 direct = (a * b).apply(p);
        const Point2 chained = a.apply(b.apply(p));
        QVERIFY(std::hypot(direct.x - chained.x, direct.y - chained.y) < 1e-9);
        const Point2 back = homInverse(a)->apply(a.apply(p));
        QVERIFY(std::hypot(back.x - p.x, back.y - p.y) < 1e-9);
        QVERIFY(!homInverse(Homography({1, 2, 3, 2, 4, 6, 0, 0, 1})).ok());

        const Homography step = Homography::translation(3, -1) * homMotion(1, 1.01, 0, 0, 0, 0, 0);
        const Homography previous = step * step;
        const Homography next = homPredictNext(previous, step);
        QVERIFY(dHomographyError(next, step * step * step, kQuad) < 1e-9);
    }

    // Stored values to linear light on known points of each encoding: reference black and white
    // of a log scan, the Panalog curve's black and white, a video gamma, and the soft clip's
    // roll-off above white.
    void linearisation_data()
    {
        using standin::imaging::ColourEncoding;
        QTest::addColumn<int>("encoding");
        QTest::addColumn<double>("gamma");
        QTest::addColumn<double>("softclip");
        QTest::addColumn<double>("stored");
        QTest::addColumn<double>("linear");
        QTest::newRow("log black") << int(ColourEncoding::Log) << 0.6 << 0.0 << 95.0 / 1023.0 << 0.0;
        QTest::newRow("log white") << int(ColourEncoding::Log) << 0.6 << 0.0 << 685.0 / 1023.0 << 1.0;
        // Density 0.002 a code value over the negative gamma, scaled so that black is 0.
        const double floor = std::pow(10.0, (95.0 - 685.0) * 0.002 / 0.6);
        const auto log
            = [floor](double code) { return (std::pow(10.0, (code - 685.0) * 0.002 / 0.6) - floor) / (1.0 - floor); };
        QTest::newRow("log middle") << int(ColourEncoding::Log) << 0.6 << 0.0 << 390.0 / 1023.0 << log(390.0);
        QTest::newRow("log above white, no soft clip") << int(ColourEncoding::Log) << 0.6 << 0.0 << 1.0 << log(1023.0);
        QTest::newRow("log above white, soft clip 20") << int(ColourEncoding::Log) << 0.6 << 20.0 << 1.0
                                                       << 1.0 + 0.2 * (1.0 - std::exp(-(log(1023.0) - 1.0) / 0.2));
        QTest::newRow("panalog black") << int(ColourEncoding::Panalog) << 0.6 << 0.0 << 64.0 / 1023.0 << 0.0;
        QTest::newRow("panalog white") << int(ColourEncoding::Panalog) << 0.6 << 0.0 << 681.0 / 1023.0 << 1.0;
        QTest::newRow("video gamma 2.2") << int(ColourEncoding::Video) << 2.2 << 0.0 << 0.5 << std::pow(0.5, 2.2);
        QTest::newRow("video gamma 1") << int(ColourEncoding::Video) << 1.0 << 0.0 << 0.25 << 0.25;
    }
    void linearisation()
    {
        QFETCH(int, encoding);
        QFETCH(double, gamma);
        QFETCH(double, softclip);
        QFETCH(double, stored);
        QFETCH(double, linear);
        standin::imaging::LineariseParameters p;
        p.eEncoding = standin::imaging::ColourEncoding(encoding);
        p.dGamma = gamma;
        p.dSoftclip = softclip;
        const double got = standin::imaging::dLinearise(stored, p);
        QVERIFY2(std::fabs(got - linear) < 1e-5, qPrintable(QStringLiteral("%1, not %2").arg(got).arg(linear)));
        // Alpha is no colour: it stays.
        float pixel[4] = {float(stored), float(stored), float(stored), 0.5f};
        standin::imaging::vLinearise(pixel, 1, 4, p);
        QVERIFY(std::fabs(pixel[1] - linear) < 1e-4);
        QCOMPARE(pixel[3], 0.5f);
        // Files stored as linear are encoded back to a stored value of the same light (the
        // value they came from, except where the soft clip has flattened the curve).
        const double back = standin::imaging::dEncode(got, p);
        QVERIFY2(std::fabs(standin::imaging::dLinearise(back, p) - got) < 1e-6,
            qPrintable(QStringLiteral("%1 gives %2, not %3").arg(back).arg(standin::imaging::dLinearise(back, p)).arg(got)));
        if (softclip == 0.0)
            QVERIFY2(std::fabs(back - stored) < 1e-6, qPrintable(QStringLiteral("%1, not %2").arg(back).arg(stored)));
        standin::imaging::vEncode(pixel, 1, 4, p);
        QVERIFY(std::fabs(standin::imaging::dLinearise(pixel[0], p) - got) < 1e-4);
        QCOMPARE(pixel[3], 0.5f);
    }

    void polygonClippedToRectangle_data()
    {
        QTest::addColumn<QList<double>>("polygon");
        QTest::addColumn<double>("area");
        // The rectangle 0..10 by 0..10; polygons as x, y pairs, counter-clockwise on screen.
        QTest::newRow("inside whole") << QList<double> {2, 2, 2, 6, 6, 6, 6, 2} << 16.0;
        QTest::newRow("a corner's quarter") << QList<double> {-5, -5, -5, 5, 5, 5, 5, -5} << 25.0;
        QTest::newRow("over every edge") << QList<double> {-5, -5, -5, 15, 15, 15, 15, -5} << 100.0;
        QTest::newRow("the corner cut off") << QList<double> {0, 0, 0, 15, 15, 0} << 87.5;
        QTest::newRow("outside") << QList<double> {20, 20, 20, 30, 30, 30} << 0.0;
    }

    // The part of a polygon inside a rectangle, measured by its area, which runs the same
    // way round as the polygon.
    void polygonClippedToRectangle()
    {
        QFETCH(QList<double>, polygon);
        QFETCH(double, area);
        std::vector<Point2> points;
        for (int i = 0; i < polygon.size(); i += 2)
            points.push_back({polygon[i], polygon[i + 1]});
        const std::vector<Point2> clipped = vecClipToRectangle(points, 0, 0, 10, 10);
        QCOMPARE(clipped.empty(), area == 0.0);
        QVERIFY(std::fabs(dSignedArea(clipped) + area) < 1e-9 || std::fabs(dSignedArea(clipped) - area) < 1e-9);
        QCOMPARE(dSignedArea(clipped) > 0, dSignedArea(points) > 0 && area > 0);
        for (const Point2& p : clipped)
            QVERIFY(p.x >= -1e-12 && p.x <= 10 + 1e-12 && p.y >= -1e-12 && p.y <= 10 + 1e-12);
    }

    void polygonBounds_data()
    {
        QTest::addColumn<QList<double>>("polygon");
        QTest::addColumn<int>("margin");
        QTest::addColumn<Rect>("bounds");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("whole pixels") << QList<double> {2, 3, 6, 3, 6, 8} << 0 << Rect {2, 3, 5, 6};
        QTest::newRow("between pixels") << QList<double> {2.5, 3.25, 6.75, 3.5, 6.1, 7.9} << 0 << Rect {2, 3, 6, 6};
        QTest::newRow("left of and above the image") << QList<double> {-4.5, -1.5, 1, -1.5, 1, 2} << 0 << Rect {-5, -2, 7, 5};
        QTest::newRow("grown") << QList<double> {2, 3, 6, 3, 6, 8} << 3 << Rect {-1, 0, 11, 12};
        QTest::newRow("a corner far away held") << QList<double> {0, 0, 1e12, 0, 0, 1} << 0 << Rect {0, 0, 10000001, 2};
        QTest::newRow("no corners") << QList<double> {} << 2 << Rect {};
        QTest::newRow("a corner not a number") << QList<double> {0, 0, nan, 4, 4, 4} << 0 << Rect {};
        QTest::newRow("a corner at infinity") << QList<double> {0, 0, 4, -inf, 4, 4} << 1 << Rect {};
    }
    // The pixels a shape touches, which the matte and the tracker's grey mix read: every corner
    // inside, and nothing made of a corner that is not a number.
    void polygonBounds()
    {
        QFETCH(QList<double>, polygon);
        QFETCH(int, margin);
        QFETCH(Rect, bounds);
        std::vector<Point2> points;
        for (int i = 0; i + 1 < polygon.size(); i += 2)
            points.push_back({polygon[i], polygon[i + 1]});
        const Rect got = rectPolygonBounds(points, margin);
        QVERIFY2(got == bounds,
            qPrintable(QStringLiteral("%1 %2 %3 %4").arg(got.x).arg(got.y).arg(got.width).arg(got.height)));
        // The tracker's grey mix of such a shape keeps the weights it was given.
        if (bounds.empty() && !points.empty()) {
            const Image8 image(16, 16, 3);
            const GreyWeights luminance;
            const GreyMix mix = stctGreyMixForRegion(image, points, luminance);
            QVERIFY(!mix.bOwnMix);
            QCOMPARE(mix.weights.fGreen, luminance.fGreen);
        }
    }

    void motionModels_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<Homography>("inside");
        QTest::addColumn<Homography>("outside");
        QTest::newRow("translation") << int(MotionModel::Translation) << Homography::translation(2.5, -1)
                                     << homMotion(1, 1, 0, 0, 0, 2, 0);
        QTest::newRow("similarity") << int(MotionModel::Similarity) << homMotion(12, 1.3, 0, 0, 0, 4, 5)
                                    << homMotion(12, 1.3, 0.1, 0, 0, 4, 5);
        QTest::newRow("affine") << int(MotionModel::Affine) << homMotion(12, 1.3, 0.1, 0, 0, 4, 5)
                                << homMotion(12, 1.3, 0.1, 1e-3, 0, 4, 5);
        QTest::newRow("perspective") << int(MotionModel::Perspective) << homMotion(12, 1.3, 0.1, 1e-3, -2e-3, 4, 5)
                                     << Homography();
    }
    // Each model's parameters give its motions back; motions it cannot express are told
    // apart; a least-squares fit of the model finds its motion from point pairs.
    void motionModels()
    {
        QFETCH(int, model);
        QFETCH(Homography, inside);
        QFETCH(Homography, outside);
        const MotionModel m = MotionModel(model);
        double p[8] = {};
        QVERIFY(bToParameters(m, inside, p));
        QVERIFY(dHomographyError(homFromParameters(m, p), inside, kQuad) < 1e-9);
        if (m != MotionModel::Perspective)
            QVERIFY(!bIsInModel(m, outside));
        const Result<Homography> fitted = homFitMotion(m, kQuad, vecApply(inside, kQuad));
        QVERIFY2(fitted.ok(), fitted.error().c_str());
        QVERIFY(dHomographyError(*fitted, inside, kQuad) < 1e-9);
        QVERIFY(bIsInModel(m, *fitted));
        // A perspective motion restricted to the model stays in the model and close by.
        const Homography tilted = inside * homMotion(0, 1, 0, 2e-4, 1e-4, 0, 0);
        const Result<Homography> restricted = homRestrictToModel(m, tilted, kQuad);
        QVERIFY(restricted.ok());
        QVERIFY(bIsInModel(m, *restricted, 1e-9));
        QVERIFY(dHomographyError(*restricted, tilted, kQuad) < 10.0);
        // Too few or degenerate pairs for the model.
        const std::vector<Point2> line {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
        if (m != MotionModel::Translation && m != MotionModel::Similarity)
            QVERIFY(!homFitMotion(m, line, line).ok());
        QVERIFY(!homFitMotion(m, {}, {}).ok());
    }

    // A reduction keeps pixel (i, j) at (2i, 2j): on a linear ramp the levels hold the ramp's
    // values there exactly (away from the border); the gradients are its slopes.
    void pyramidKeepsCoordinates()
    {
        ImageF ramp(37, 29, 2);
        for (int y = 0; y < ramp.height(); ++y)
            for (int x = 0; x < ramp.width(); ++x) {
                ramp.at(x, y, 0) = float(0.25 * x + 0.5 * y + 1.0);
                ramp.at(x, y, 1) = float(2.0 - 0.125 * x);
            }
        const std::vector<ImageF> pyramid = vecBuildPyramid(ramp, 3);
        QCOMPARE(int(pyramid.size()), 3);
        QCOMPARE(pyramid[0].data(), ramp.data());
        QCOMPARE(pyramid[1].width(), 19);
        QCOMPARE(pyramid[1].height(), 15);
        QCOMPARE(pyramid[2].width(), 10);
        for (int l = 1; l < 3; ++l) {
            const int s = 1 << l;
            for (int y = 2; y < pyramid[l].height() - 2; ++y)
                for (int x = 2; x < pyramid[l].width() - 2; ++x) {
                    QCOMPARE(pyramid[l].at(x, y, 0), float(0.25 * s * x + 0.5 * s * y + 1.0));
                    QCOMPARE(pyramid[l].at(x, y, 1), float(2.0 - 0.125 * s * x));
                }
        }
        ImageF grey(9, 7, 1);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
                grey.at(x, y) = float(3 * x - 2 * y);
        ImageF gx;
        ImageF gy;
        vGradients(grey, gx, gy);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x) {
                QCOMPARE(gx.at(x, y), 3.0f);
                QCOMPARE(gy.at(x, y), -2.0f);
            }
        QVERIFY(vecBuildPyramid(ImageF(), 3).empty());
    }

    // Filters on pixels with known answers.
    void filtersOnKnownPixels()
    {
        ImageF impulse(15, 15, 1);
        impulse.at(7, 7) = 1.0f;
        const ImageF box = imgBoxBlur(impulse, 2);
        for (int y = 0; y < 15; ++y)
            for (int x = 0; x < 15; ++x)
                QVERIFY(std::fabs(box.at(x, y) - ((std::abs(x - 7) <= 2 && std::abs(y - 7) <= 2) ? 1.0f / 25 : 0.0f))
                    < 1e-7f);

        const ImageF gauss = imgGaussianBlur(impulse, 1.5);
        double total = 0.0;
        for (int y = 0; y < 15; ++y)
            for (int x = 0; x < 15; ++x) {
                total += gauss.at(x, y);
                QCOMPARE(gauss.at(x, y), gauss.at(14 - x, y));
                QCOMPARE(gauss.at(x, y), gauss.at(y, x));
            }
        QVERIFY(std::fabs(total - 1.0) < 1e-5);
        // The centre of a sampled Gaussian of sigma 1.5: (1 / sum over the taps)^2.
        double taps = 0.0;
        for (int k = -5; k <= 5; ++k)
            taps += std::exp(-0.5 * k * k / 2.25);
        QVERIFY(std::fabs(gauss.at(7, 7) - 1.0 / (taps * taps)) < 1e-6);

        // Edges repeat the border: a constant stays constant, also in a corner.
        ImageF flat(6, 5, 3);
        flat.fill(0.4f);
        const ImageF blurred = imgGaussianBlur(imgBoxBlur(flat, 3), 2.0);
        QVERIFY(std::fabs(blurred.at(0, 0, 2) - 0.4f) < 1e-6f);

        // Unsharp masking steepens a step and leaves details below the threshold alone.
        ImageF step(12, 1, 1);
        for (int x = 0; x < 12; ++x)
            step.at(x, 0) = x < 6 ? 0.2f : 0.6f;
        const ImageF sharp = imgUnsharpMask(step, 1.0, 1.0);
        QVERIFY(sharp.at(5, 0) < 0.2f);
        QVERIFY(sharp.at(6, 0) > 0.6f);
        QCOMPARE(sharp.at(0, 0), 0.2f);
        const ImageF kept = imgUnsharpMask(step, 1.0, 1.0, 0.5);
        QCOMPARE(kept.at(5, 0), 0.2f);

        // Grey: Rec. 709 weights of RGB(A), the grey channel of grey-alpha.
        Image8 rgba(1, 1, 4);
        rgba.at(0, 0, 0) = 255;
        rgba.at(0, 0, 1) = 0;
        rgba.at(0, 0, 2) = 255;
        rgba.at(0, 0, 3) = 10;
        QVERIFY(std::fabs(imgToGrey(rgba).at(0, 0) - (0.2126f + 0.0722f)) < 1e-6f);
        ImageF greyAlpha(1, 1, 2);
        greyAlpha.at(0, 0, 0) = 0.3f;
        greyAlpha.at(0, 0, 1) = 0.9f;
        QCOMPARE(imgToGrey(greyAlpha).at(0, 0), 0.3f);
        QCOMPARE(imgToGrey(greyAlpha, GreyWeights {1, 0, 0}).at(0, 0), 0.3f);
        ImageF rgb(1, 1, 3);
        rgb.at(0, 0, 1) = 1.0f;
        QCOMPARE(imgToGrey(rgb, GreyWeights {0, 0.5f, 0}).at(0, 0), 0.5f);
    }

    // Warping by a homography and back gives the picture again; whole-pixel moves copy
    // pixels; coverage tells where the source was; the general mapping and its map agree.
    void warpRoundTrips()
    {
        const Texture texture(11);
        const ImageF source = imgFrame(texture, Homography());
        const Homography there = homMotion(9, 1.15, 0.05, 3e-4, -2e-4, 6.5, -3.25);
        const Result<ImageF> moved = imgWarpHomography(source, there, kWidth, kHeight);
        QVERIFY(moved.ok());
        // Bilinear resampling of a picture with 16-pixel waves against its exact values.
        const ImageF exact = imgFrame(texture, there);
        ImageF coverage;
        const Result<ImageF> back
            = imgWarpHomography(*moved, *homInverse(there), kWidth, kHeight, Border::Zero, &coverage);
        QVERIFY(back.ok());
        double worstMoved = 0.0;
        double worstBack = 0.0;
        for (int y = 100; y < 140; ++y)
            for (int x = 130; x < 190; ++x) {
                worstMoved = std::max(worstMoved, double(std::fabs(moved->at(x, y) - exact.at(x, y))));
                worstBack = std::max(worstBack, double(std::fabs(back->at(x, y) - source.at(x, y))));
                QCOMPARE(coverage.at(x, y), 1.0f);
            }
        QVERIFY2(worstMoved < 0.01, qPrintable(QString::number(worstMoved)));
        QVERIFY2(worstBack < 0.02, qPrintable(QString::number(worstBack)));

        // Whole-pixel and half-pixel moves, and the coverage at the edge.
        const Result<ImageF> shifted
            = imgWarpHomography(source, Homography::translation(3, -2), kWidth, kHeight, Border::Zero, &coverage);
        QCOMPARE(shifted->at(50, 50), source.at(47, 52));
        QCOMPARE(shifted->at(2, 50), 0.0f);
        QCOMPARE(coverage.at(2, 50), 0.0f);
        const Result<ImageF> half
            = imgWarpHomography(source, Homography::translation(0.5, 0), kWidth, kHeight, Border::Zero, &coverage);
        QVERIFY(std::fabs(half->at(40, 9) - 0.5f * (source.at(39, 9) + source.at(40, 9))) < 1e-6f);
        QCOMPARE(coverage.at(0, 9), 0.5f);
        const Result<ImageF> clamped
            = imgWarpHomography(source, Homography::translation(3, 0), kWidth, kHeight, Border::Clamp);
        QCOMPARE(clamped->at(1, 20), source.at(0, 20));

        // The mapping evaluated on the fly and through a map give the same picture.
        const Homography inverse = *homInverse(there);
        const PixelMapping mapping = [&](double x, double y, double& sx, double& sy) {
            const Point2 p = inverse.apply({x, y});
            sx = p.x;
            sy = p.y;
            return true;
        };
        const Result<ImageF> direct = imgWarp(source, mapping, kWidth, kHeight);
        const Result<ImageF> mapped = imgRemap(source, imgBuildMap(kWidth, kHeight, mapping));
        QVERIFY(direct.ok() && mapped.ok());
        QVERIFY(std::fabs(direct->at(160, 120) - moved->at(160, 120)) < 1e-6f);
        QVERIFY(std::fabs(mapped->at(160, 120) - moved->at(160, 120)) < 1e-4f);
        // 8-bit frames warp alike.
        const Result<Image8> bytes
            = imgWarpHomography(imgToByte(source), Homography::translation(3, -2), kWidth, kHeight);
        QCOMPARE(int(bytes->at(50, 50)), int(imgToByte(source).at(47, 52)));

        // The source's line x = 200 goes to infinity: its part beyond (such as (300, 100), which
        // lands at (240, 100) through infinity) is behind the view and not drawn; the part in
        // front (such as (100, 20) at (160, 60)) is.
        const Homography horizon({-1, 0, 180, 0, -1, 50, -0.005, 0, 1});
        QVERIFY(dMaxDistance(vecApply(horizon, {{300, 100}, {100, 20}}), {{240, 100}, {160, 60}}) < 1e-9);
        const Result<ImageF> tilted = imgWarpHomography(source, horizon, kWidth, kHeight, Border::Zero, &coverage);
        QVERIFY2(tilted.ok(), tilted.error().c_str());
        QCOMPARE(coverage.at(240, 100), 0.0f);
        QCOMPARE(tilted->at(240, 100), 0.0f);
        QCOMPARE(coverage.at(160, 60), 1.0f);
        QVERIFY(std::fabs(tilted->at(160, 60) - source.at(100, 20)) < 1e-5f);

        QVERIFY(!imgWarpHomography(source, Homography({1, 2, 3, 2, 4, 6, 0, 0, 1}), 10, 10).ok());
        QVERIFY(!imgWarpHomography(source, Homography(), 0, 10).ok());
        QVERIFY(!imgRemap(source, ImageF(4, 4, 1)).ok());
    }

    // The homography warp's fast path (fixed-point weights, only the span a row can reach)
    // gives what the exact sampler gives: 8-bit values within one level, floats within
    // rounding, the same coverage, for every channel count, both borders, a horizon in view
    // and destinations larger and smaller than the source.
    void fastWarpMatchesExactSampler_data()
    {
        QTest::addColumn<Homography>("warp");
        QTest::addColumn<int>("channels");
        QTest::addColumn<bool>("clamp");
        QTest::addColumn<int>("threads");
        QTest::newRow("perspective, RGBA") << homMotion(9, 1.15, 0.05, 3e-4, -2e-4, 6.5, -3.25) << 4 << false << 0;
        QTest::newRow("shrunk and turned, RGB, one thread")
            << homMotion(-33, 0.45, 0.1, 1e-3, 5e-4, 40, 25) << 3 << false << 1;
        QTest::newRow("enlarged, grey, clamped border") << homMotion(4, 2.6, 0.0, 0, 0, -80, -60) << 1 << true << 3;
        QTest::newRow("grey and alpha, half-pixel move") << Homography::translation(0.5, -0.25) << 2 << false << 2;
        QTest::newRow("horizon in view, RGBA") << Homography({-1, 0, 180, 0, -1, 50, -0.005, 0, 1}) << 4 << false << 0;
        QTest::newRow("horizon in view, clamped")
            << Homography({-1, 0, 180, 0, -1, 50, -0.005, 0, 1}) << 3 << true << 0;
    }

    void fastWarpMatchesExactSampler()
    {
        QFETCH(Homography, warp);
        QFETCH(int, channels);
        QFETCH(bool, clamp);
        QFETCH(int, threads);
        const Border border = clamp ? Border::Clamp : Border::Zero;
        // Noise: neighbours up to a full level apart, where a weight's rounding shows most.
        std::mt19937 random(5);
        Image8 bytes(301, 223, channels);
        for (int y = 0; y < bytes.height(); ++y)
            for (int x = 0; x < bytes.width() * channels; ++x)
                bytes.row(y)[x] = std::uint8_t(random() % 256);
        const ImageF floats = imgToFloat(bytes);
        const Homography back = *homInverse(warp);
        // Exactly the condition the warp keeps: a point on the source's side of the horizon.
        const Point2 centre = warp.apply({150, 111});
        const double side = back(2, 0) * centre.x + back(2, 1) * centre.y + back(2, 2) < 0.0 ? -1.0 : 1.0;
        const PixelMapping mapping = [&](double x, double y, double& sx, double& sy) {
            const double w = back(2, 0) * x + back(2, 1) * y + back(2, 2);
            if (!(w * side > 0.0))
                return false;
            sx = (back(0, 0) * x + back(0, 1) * y + back(0, 2)) / w;
            sy = (back(1, 0) * x + back(1, 1) * y + back(1, 2)) / w;
            return true;
        };
        const int width = kWidth;
        const int height = kHeight;
        ImageF fastCoverage;
        ImageF exactCoverage;
        const Result<Image8> fast8 = imgWarpHomography(bytes, warp, width, height, border, &fastCoverage, threads);
        const Result<Image8> exact8 = imgWarp(bytes, mapping, width, height, border, &exactCoverage, threads);
        QVERIFY(fast8.ok() && exact8.ok());
        int worst8 = 0;
        float worstCoverage = 0.0f;
        int covered = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                for (int c = 0; c < channels; ++c)
                    worst8 = std::max(worst8, std::abs(int(fast8->at(x, y, c)) - int(exact8->at(x, y, c))));
                worstCoverage = std::max(worstCoverage, std::fabs(fastCoverage.at(x, y) - exactCoverage.at(x, y)));
                covered += exactCoverage.at(x, y) > 0.0f;
            }
        QVERIFY2(covered > 1000, qPrintable(QString::number(covered)));
        QVERIFY2(worst8 <= 1, qPrintable(QString::number(worst8)));
        QVERIFY2(worstCoverage < 1e-6f, qPrintable(QString::number(worstCoverage)));

        const Result<ImageF> fastF = imgWarpHomography(floats, warp, width, height, border, nullptr, threads);
        const Result<ImageF> exactF = imgWarp(floats, mapping, width, height, border, nullptr, threads);
        QVERIFY(fastF.ok() && exactF.ok());
        float worstF = 0.0f;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width * channels; ++x)
                worstF = std::max(worstF, std::fabs(fastF->row(y)[x] - exactF->row(y)[x]));
        // The same weights and sums as the exact sampler: only the positions' rounding (the
        // row's terms summed apart) may part them, far below a float's step.
        QVERIFY2(worstF < 1e-12f, qPrintable(QString::number(worstF)));

        // A destination area (as the insert render warps) is that part of the whole warp.
        if (border == Border::Zero) {
            const Rect area {37, 11, 201, 150};
            const Result<ImageF> part = imgWarpHomographyArea(floats, warp, area, 1, border, threads);
            QVERIFY(part.ok());
            float worstArea = 0.0f;
            for (int y = 0; y < area.height; ++y)
                for (int x = 0; x < area.width; ++x)
                    for (int c = 0; c < channels; ++c)
                        worstArea
                            = std::max(worstArea, std::fabs(part->at(x, y, c) - exactF->at(area.x + x, area.y + y, c)));
            QVERIFY2(worstArea < 1e-12f, qPrintable(QString::number(worstArea)));

            // Row by row (as a writer takes a deep frame): the very values of the whole warp,
            // zero where nothing reaches, whatever the row's buffer held before.
            const Result<HomographyRows> rows = HomographyRows::make(floats, warp, width, height);
            QVERIFY(rows.ok());
            std::vector<float> row(std::size_t(width * channels));
            for (int y = 0; y < height; ++y) {
                std::fill(row.begin(), row.end(), std::numeric_limits<float>::quiet_NaN());
                rows->row(y, row.data());
                QVERIFY2(std::memcmp(row.data(), fastF->row(y), row.size() * sizeof(float)) == 0,
                    qPrintable(QStringLiteral("row %1").arg(y)));
            }
        }
    }

    void blendModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<float>("blended");
        // Background 0.6, foreground 0.5.
        QTest::newRow("normal") << int(BlendMode::Normal) << 0.5f;
        QTest::newRow("add") << int(BlendMode::Add) << 1.1f;
        QTest::newRow("subtract") << int(BlendMode::Subtract) << 0.1f;
        QTest::newRow("multiply") << int(BlendMode::Multiply) << 0.3f;
        QTest::newRow("screen") << int(BlendMode::Screen) << 0.8f;
    }
    // Each mode on known pixels, through a matte, with opacity, and through the
    // foreground's own alpha; the background's alpha gains coverage.
    void blendModes()
    {
        QFETCH(int, mode);
        QFETCH(float, blended);
        const BlendMode m = BlendMode(mode);
        ImageF background(3, 1, 4);
        ImageF foreground(3, 1, 3);
        ImageF matte(3, 1, 1);
        background.fill(0.6f);
        for (int x = 0; x < 3; ++x)
            background.at(x, 0, 3) = 0.5f;
        foreground.fill(0.5f);
        matte.at(0, 0) = 1.0f;
        matte.at(1, 0) = 0.5f;
        QVERIFY(stComposite(background, foreground, matte, m, 0.8f).ok());
        for (int c = 0; c < 3; ++c) {
            QVERIFY(std::fabs(background.at(0, 0, c) - (0.6f + 0.8f * (blended - 0.6f))) < 1e-6f);
            QVERIFY(std::fabs(background.at(1, 0, c) - (0.6f + 0.4f * (blended - 0.6f))) < 1e-6f);
            QCOMPARE(background.at(2, 0, c), 0.6f);
        }
        QVERIFY(std::fabs(background.at(0, 0, 3) - (0.5f + 0.8f * 0.5f)) < 1e-6f);
        QCOMPARE(background.at(2, 0, 3), 0.5f);

        // Without a matte, the foreground's alpha decides.
        ImageF grey(2, 1, 1);
        grey.fill(0.6f);
        ImageF greyAlpha(2, 1, 2);
        greyAlpha.at(0, 0, 0) = 0.5f;
        greyAlpha.at(0, 0, 1) = 0.25f;
        greyAlpha.at(1, 0, 0) = 0.5f;
        QVERIFY(stComposite(grey, greyAlpha, ImageF(), m).ok());
        QVERIFY(std::fabs(grey.at(0, 0) - (0.6f + 0.25f * (blended - 0.6f))) < 1e-6f);
        QCOMPARE(grey.at(1, 0), 0.6f);
        QCOMPARE(fBlend(m, 0.6f, 0.5f), blended);

        QVERIFY(!stComposite(background, ImageF(2, 1, 3), ImageF(), m).ok());
        QVERIFY(!stComposite(background, grey.view({0, 0, 1, 1}), ImageF(), m).ok());
        QVERIFY(!stComposite(background, foreground, ImageF(3, 1, 2), m).ok());
    }

    // A polygon's matte covers the pixel centres inside it (its area when supersampled), and
    // feathering ramps its edge from 0 to 1 around the outline.
    void mattesAndFeathering()
    {
        const ImageF hard = imgRasterisePolygon({{2.5, 1.5}, {7.5, 1.5}, {7.5, 5.5}, {2.5, 5.5}}, 10, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x)
                QCOMPARE(hard.at(x, y), (x >= 3 && x <= 7 && y >= 2 && y <= 5) ? 1.0f : 0.0f);
        const std::vector<Point2> triangle {{5.2, 3.1}, {60.7, 10.4}, {20.3, 44.9}};
        const ImageF soft = imgRasterisePolygon(triangle, 64, 48, 8);
        double area = 0.0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                area += soft.at(x, y);
        const double exact = 0.5 * std::fabs((60.7 - 5.2) * (44.9 - 3.1) - (20.3 - 5.2) * (10.4 - 3.1));
        QVERIFY2(std::fabs(area - exact) < 0.01 * exact, qPrintable(QString("%1 %2").arg(area).arg(exact)));

        ImageF edge(40, 3, 1);
        for (int y = 0; y < 3; ++y)
            for (int x = 20; x < 40; ++x)
                edge.at(x, y) = 1.0f;
        const ImageF feathered = imgFeatherMatte(edge, 6.0);
        for (int x = 1; x < 40; ++x)
            QVERIFY(feathered.at(x, 1) >= feathered.at(x - 1, 1));
        QVERIFY(feathered.at(13, 1) < 0.03f);
        QVERIFY(feathered.at(26, 1) > 0.97f);
        QVERIFY(std::fabs(0.5f * (feathered.at(19, 1) + feathered.at(20, 1)) - 0.5f) < 1e-3f);
        QVERIFY(feathered.at(17, 1) > 0.1f);
    }

    void lensRoundTrip_data()
    {
        QTest::addColumn<double>("k1");
        QTest::addColumn<double>("k2");
        QTest::newRow("barrel") << -0.18 << 0.0;
        QTest::newRow("pincushion") << 0.12 << 0.0;
        QTest::newRow("two terms, mixed") << -0.25 << 0.06;
        QTest::newRow("two terms, strong") << 0.3 << 0.15;
    }
    // Distorting and undistorting every point of an HD frame comes back to 1e-6 pixels;
    // points beyond the model's reach fail instead of folding back.
    void lensRoundTrip()
    {
        QFETCH(double, k1);
        QFETCH(double, k2);
        RadialLens lens;
        lens.dK1 = k1;
        lens.dK2 = k2;
        lens.ptCentre = {963.5, 538.25};
        lens.dFocal = 1400.0;
        double worst = 0.0;
        for (int y = 0; y <= 1080; y += 60)
            for (int x = 0; x <= 1920; x += 80) {
                const Point2 p {double(x), double(y)};
                const Result<Point2> u = ptUndistort(lens, ptDistort(lens, p));
                QVERIFY2(u.ok(), u.error().c_str());
                worst = std::max(worst, std::hypot(u->x - p.x, u->y - p.y));
                const Result<Point2> d = ptUndistort(lens, p);
                QVERIFY(d.ok());
                const Point2 again = ptDistort(lens, *d);
                worst = std::max(worst, std::hypot(again.x - p.x, again.y - p.y));
            }
        QVERIFY2(worst < 1e-6, qPrintable(QString::number(worst)));
        QCOMPARE(ptUndistort(lens, lens.ptCentre)->x, lens.ptCentre.x);
        if (k1 < 0 && k2 == 0) {
            // g(r) = r (1 + k1 r^2) peaks at r = 1 / sqrt(-3 k1); nothing maps beyond it.
            const double peak = 1.0 / std::sqrt(-3.0 * k1);
            const double reach = peak * (1.0 + k1 * peak * peak) * lens.dFocal;
            QVERIFY(!ptUndistort(lens, {lens.ptCentre.x + reach * 1.01, lens.ptCentre.y}).ok());
            QVERIFY(ptUndistort(lens, {lens.ptCentre.x + reach * 0.99, lens.ptCentre.y}).ok());
        }
        RadialLens broken = lens;
        broken.dFocal = 0.0;
        QVERIFY(!ptUndistort(broken, {1, 1}).ok());
    }

    // Every point on the growing part of the model, for strong and weak, barrel and pincushion
    // lenses (and a k2 that is only rounding away from 0), comes back from the inverse.
    void lensInverseOnWholeGrowingBranch()
    {
        std::vector<double> k2s {1e-17, -1e-17};
        for (int j = -6; j <= 6; ++j)
            k2s.push_back(0.05 * j);
        int checked = 0;
        for (int i = -10; i <= 10; ++i)
            for (const double k2 : k2s) {
                RadialLens lens;
                lens.dK1 = 0.05 * i;
                lens.dK2 = k2;
                for (double r = 0.01; r < 3.0; r += 0.01) {
                    const double s = r * r;
                    if (1.0 + 3.0 * lens.dK1 * s + 5.0 * k2 * s * s <= 0.0)
                        break;
                    const Result<Point2> back = ptUndistort(lens, ptDistort(lens, {r * 0.6, r * 0.8}));
                    QVERIFY2(back.ok() && std::hypot(back->x - r * 0.6, back->y - r * 0.8) < 1e-9,
                        qPrintable(QString("k1 %1 k2 %2 r %3").arg(lens.dK1).arg(k2).arg(r)));
                    ++checked;
                }
            }
        QVERIFY(checked > 10000);
    }

    // Total least squares finds a line however it runs; the residual is the noise's.
    void lineFit()
    {
        for (const double degrees : {0.0, 33.0, 90.0, 141.0}) {
            std::mt19937 random(int(degrees) + 1);
            std::normal_distribution<double> noise(0.0, 0.5);
            const double a = degrees * M_PI / 180.0;
            std::vector<Point2> points;
            for (int i = 0; i < 400; ++i) {
                const double t = -200.0 + i;
                const double off = noise(random);
                points.push_back({100 + t * std::cos(a) - off * std::sin(a), 50 + t * std::sin(a) + off * std::cos(a)});
            }
            const Result<Line2> line = lnFitLine(points);
            QVERIFY(line.ok());
            // The direction up to its sign, within what 400 points with 0.5 px noise fix.
            const double cross = line->ptDirection.x * std::sin(a) - line->ptDirection.y * std::cos(a);
            QVERIFY2(std::fabs(cross) < 5e-4, qPrintable(QString::number(cross)));
            QVERIFY(std::fabs(line->dDistance({100, 50})) < 0.1);
            QVERIFY2(std::fabs(line->dRms - 0.5) < 0.05, qPrintable(QString::number(line->dRms)));
        }
        QVERIFY(!lnFitLine({{1, 1}}).ok());
        QVERIFY(!lnFitLine({{1, 1}, {1, 1}, {1, 1}}).ok());
    }

    void lensCalibration_data()
    {
        QTest::addColumn<double>("k1");
        QTest::addColumn<double>("k2");
        QTest::addColumn<double>("startK1");
        QTest::addColumn<bool>("fitK2");
        QTest::addColumn<bool>("fitCentre");
        QTest::addColumn<bool>("fits");
        QTest::newRow("k1") << -0.12 << 0.0 << 0.0 << false << false << true;
        QTest::newRow("k1 and k2") << -0.2 << 0.05 << 0.0 << true << false << true;
        QTest::newRow("k1 and centre") << 0.09 << 0.0 << 0.0 << false << true << true;
        QTest::newRow("k1 and centre, from far off") << -0.2 << 0.0 << 3.0 << false << true << true;
        QTest::newRow("centre of a lens without distortion") << 0.0 << 0.0 << 0.0 << false << true << false;
    }
    // Straight lines seen through a known lens give that lens back; lines that cannot fix
    // what is asked give a failure, not a centre somewhere.
    void lensCalibration()
    {
        QFETCH(double, k1);
        QFETCH(double, k2);
        QFETCH(double, startK1);
        QFETCH(bool, fitK2);
        QFETCH(bool, fitCentre);
        QFETCH(bool, fits);
        RadialLens truth;
        truth.dK1 = k1;
        truth.dK2 = k2;
        truth.ptCentre = {fitCentre ? 990.0 : 960.0, fitCentre ? 520.0 : 540.0};
        truth.dFocal = 1200.0;
        // A grid of straight lines across the frame, each seen through the lens.
        std::vector<std::vector<Point2>> lines;
        for (int i = 0; i < 7; ++i) {
            std::vector<Point2> across;
            std::vector<Point2> down;
            for (int k = 0; k <= 20; ++k) {
                across.push_back(ptDistort(truth, {100.0 + 86.0 * k, 80.0 + 150.0 * i}));
                down.push_back(ptDistort(truth, {150.0 + 270.0 * i, 60.0 + 48.0 * k}));
            }
            lines.push_back(across);
            lines.push_back(down);
        }
        RadialLens start;
        start.dK1 = startK1;
        start.ptCentre = {960.0, 540.0};
        start.dFocal = 1200.0;
        LensFitOptions options;
        options.bFitK2 = fitK2;
        options.bFitCentre = fitCentre;
        const Result<RadialLens> fitted = lensFitToLines(lines, start, options);
        if (!fits) {
            QVERIFY(!fitted.ok());
            QVERIFY2(fitted.error().find("no distortion") != std::string::npos, fitted.error().c_str());
            return;
        }
        QVERIFY2(fitted.ok(), fitted.error().c_str());
        QVERIFY2(std::fabs(fitted->dK1 - k1) < 1e-4, qPrintable(QString::number(fitted->dK1)));
        QVERIFY(std::fabs(fitted->dK2 - k2) < 1e-4);
        QVERIFY(std::fabs(fitted->ptCentre.x - truth.ptCentre.x) < 0.5);
        QVERIFY(std::fabs(fitted->ptCentre.y - truth.ptCentre.y) < 0.5);
        QCOMPARE(fitted->dFocal, 1200.0);

        QVERIFY(!lensFitToLines({{{1, 1}, {2, 2}}}, start).ok());
        QVERIFY(!lensFitToLines({}, start).ok());
    }

    void imageFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("channels");
        QTest::addColumn<bool>("deep");
        QTest::addColumn<double>("tolerance");
        QTest::newRow("PNG grey 8-bit") << "a.png" << 1 << false << 0.0;
        QTest::newRow("PNG RGB 8-bit") << "b.png" << 3 << false << 0.0;
        QTest::newRow("PNG RGBA 8-bit") << "c.png" << 4 << false << 0.0;
        QTest::newRow("PNG grey 16-bit") << "d.png" << 1 << true << 1.0 / 65535;
        QTest::newRow("PNG RGBA 16-bit") << "e.png" << 4 << true << 1.0 / 65535;
        QTest::newRow("PNG RGB 16-bit") << "h.png" << 3 << true << 1.0 / 65535;
        QTest::newRow("TIFF RGB 16-bit") << "f.tif" << 3 << true << 1.0 / 65535;
        QTest::newRow("JPEG RGB") << "g.jpg" << 3 << false << 0.1;
    }
    // What is written is read back with its channels and depth.
    void imageFiles()
    {
        QFETCH(QString, name);
        QFETCH(int, channels);
        QFETCH(bool, deep);
        QFETCH(double, tolerance);
        QTemporaryDir folder;
        const std::string path = folder.filePath(name).toStdString();
        ImageF picture(23, 17, channels);
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 23; ++x)
                for (int c = 0; c < channels; ++c)
                    picture.at(x, y, c) = float(0.3 + 0.2 * std::sin(0.3 * x + 0.2 * y + c) + (c == 3 ? 0.4 : 0.0));
        if (!deep)
            picture = imgToFloat(imgToByte(picture));
        FrameWriteOptions best;
        best.iQuality = 100;
        const Status written = deep ? stWriteFrame(path, Frame(picture, SampleDepth::u16()), best)
                                    : stWriteFrame(path, Frame(imgToByte(picture)), best);
        QVERIFY2(written.ok(), written.error().c_str());
        const Result<ImageF> read = imgReadImageF(path);
        QVERIFY2(read.ok(), read.error().c_str());
        QCOMPARE(read->width(), 23);
        QCOMPARE(read->height(), 17);
        QCOMPARE(read->channels(), channels);
        double worst = 0.0;
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 23; ++x)
                for (int c = 0; c < channels; ++c)
                    worst = std::max(worst, double(std::fabs(read->at(x, y, c) - picture.at(x, y, c))));
        QVERIFY2(worst <= tolerance + 1e-7, qPrintable(QString::number(worst)));
        const Result<Image8> bytes = imgReadImage8(path);
        QVERIFY(bytes.ok());
        QCOMPARE(bytes->channels(), channels);
    }

    // Frames written as PNG read back through the toolkit's reader as they were, whatever the
    // frame's layout: premultiplied and indexed images, 16-bit grey, and a noisy frame whose
    // data spans several chunks.
    void pngFramesReadBackAsWritten_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("expected");
        QTest::newRow("RGB") << int(QImage::Format_RGB888) << QSize(37, 21) << int(QImage::Format_RGB32);
        QTest::newRow("32-bit without alpha")
            << int(QImage::Format_RGB32) << QSize(37, 21) << int(QImage::Format_RGB32);
        QTest::newRow("premultiplied alpha")
            << int(QImage::Format_ARGB32_Premultiplied) << QSize(37, 21) << int(QImage::Format_ARGB32);
        QTest::newRow("RGBA") << int(QImage::Format_RGBA8888) << QSize(1, 1) << int(QImage::Format_ARGB32);
        QTest::newRow("indexed") << int(QImage::Format_Indexed8) << QSize(19, 7) << int(QImage::Format_RGB32);
        QTest::newRow("grey 8-bit") << int(QImage::Format_Grayscale8) << QSize(37, 21)
                                    << int(QImage::Format_Grayscale8);
        QTest::newRow("grey 16-bit") << int(QImage::Format_Grayscale16) << QSize(37, 21)
                                     << int(QImage::Format_Grayscale16);
        QTest::newRow("RGBA 16-bit") << int(QImage::Format_RGBA64) << QSize(37, 21) << int(QImage::Format_RGBA64);
        QTest::newRow("noisy 1080p frame")
            << int(QImage::Format_RGB888) << QSize(1920, 1080) << int(QImage::Format_RGB32);
    }

    void pngFramesReadBackAsWritten()
    {
        QFETCH(int, format);
        QFETCH(QSize, size);
        QFETCH(int, expected);
        std::mt19937 random(17);
        QImage made(size, QImage::Format_RGBA64);
        for (int y = 0; y < size.height(); ++y) {
            auto* row = reinterpret_cast<quint16*>(made.scanLine(y));
            for (int i = 0; i < size.width() * 4; ++i)
                row[i] = quint16(random());
        }
        QImage image = made.convertToFormat(QImage::Format(format));
        if (image.format() == QImage::Format_Indexed8) {
            image.setColorCount(3);
            image.setColor(0, qRgb(10, 20, 30));
            image.setColor(1, qRgb(200, 100, 0));
            image.setColor(2, qRgb(0, 255, 7));
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x)
                    image.setPixel(x, y, uint((x + y) % 3));
        }
        QTemporaryDir folder;
        const QString path = folder.filePath("frame.0001.png");
        const Status written = stWriteFrame(path.toStdString(), image);
        QVERIFY2(written.ok(), written.error().c_str());
        QImageReader reader(path);
        const QImage read = reader.read();
        QVERIFY2(!read.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(read.size(), size);
        const QImage want = image.convertToFormat(QImage::Format(expected));
        QCOMPARE(read.convertToFormat(QImage::Format(expected)), want);
    }

    // Frames written as TIFF are the very bytes the toolkit's writer makes of them, for the
    // layouts our own writer takes (one strip and several, rows padded in memory, resolutions
    // off the default, 32-bit pixel words converted on the way) and for those it leaves to the
    // toolkit; each reads back as it was.
    void tiffFramesAsTheToolkitWritesThem_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("dotsPerMeter");
        QTest::addColumn<bool>("ours");
        QTest::newRow("RGB one pixel") << int(QImage::Format_RGB888) << QSize(1, 1) << 3780 << true;
        QTest::newRow("RGB odd rows") << int(QImage::Format_RGB888) << QSize(37, 21) << 3780 << true;
        QTest::newRow("RGB 1080p in strips") << int(QImage::Format_RGB888) << QSize(1920, 1080) << 3780 << true;
        QTest::newRow("RGBA 1080p in strips") << int(QImage::Format_RGBA8888) << QSize(1920, 1080) << 3780 << true;
        QTest::newRow("RGBA odd") << int(QImage::Format_RGBA8888) << QSize(7, 5) << 3937 << true;
        QTest::newRow("grey odd") << int(QImage::Format_Grayscale8) << QSize(37, 21) << 2500 << true;
        QTest::newRow("grey 1080p") << int(QImage::Format_Grayscale8) << QSize(1920, 1080) << 1 << true;
        QTest::newRow("RGB at the widest") << int(QImage::Format_RGB888) << QSize(65535, 3) << 3780 << true;
        QTest::newRow("RGB32 odd") << int(QImage::Format_RGB32) << QSize(37, 21) << 3780 << true;
        QTest::newRow("RGB32 1080p in strips") << int(QImage::Format_RGB32) << QSize(1920, 1080) << 3780 << true;
        QTest::newRow("ARGB32 odd") << int(QImage::Format_ARGB32) << QSize(7, 5) << 3937 << true;
        QTest::newRow("ARGB32 1080p in strips") << int(QImage::Format_ARGB32) << QSize(1920, 1080) << 3780 << true;
        QTest::newRow("32-bit premultiplied, the toolkit's")
            << int(QImage::Format_ARGB32_Premultiplied) << QSize(37, 21) << 3780 << false;
        QTest::newRow("RGBA 16-bit, the toolkit's") << int(QImage::Format_RGBA64) << QSize(37, 21) << 3780 << false;
    }

    void tiffFramesAsTheToolkitWritesThem()
    {
        QFETCH(int, format);
        QFETCH(QSize, size);
        QFETCH(int, dotsPerMeter);
        QFETCH(bool, ours);
        std::mt19937 random(23);
        QImage made(size, QImage::Format_RGBA8888);
        for (int y = 0; y < size.height(); ++y) {
            uchar* row = made.scanLine(y);
            for (int i = 0; i < size.width() * 4; ++i)
                row[i] = uchar(random());
        }
        QImage image = made.convertToFormat(QImage::Format(format));
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter + 40);
        const std::uint64_t toolkitBefore = uiToolkitEncodes();
        const Result<std::string> encoded = strEncodeFrame("frame.0001.tif", image);
        QVERIFY2(encoded.ok(), encoded.error().c_str());
        QCOMPARE(uiToolkitEncodes() - toolkitBefore, std::uint64_t(ours ? 0 : 1));
        QByteArray theirs;
        QBuffer buffer(&theirs);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QVERIFY(QImageWriter(&buffer, "tif").write(image));
        QCOMPARE(encoded->size(), std::size_t(theirs.size()));
        QVERIFY(*encoded == theirs.toStdString());
        QImage read;
        QVERIFY(read.loadFromData(reinterpret_cast<const uchar*>(encoded->data()), int(encoded->size()), "tif"));
        QCOMPARE(read.size(), size);
        // The reader premultiplies alpha, which loses what the bytes above keep.
        if (!image.hasAlphaChannel())
            QCOMPARE(read.convertToFormat(image.format()), image);
    }

    void filesWrittenWholeAtAnySize_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<qint64>("size");
        QTest::newRow("small") << QString() << qint64(5000);
        QTest::newRow("whole blocks past the cache") << QString() << qint64(3 << 20);
        QTest::newRow("blocks in chunks and a tail") << QString() << qint64((5 << 20) + 4096 * 3 + 77);
        QTest::newRow("a memory file system") << QStringLiteral("/dev/shm") << qint64((3 << 20) + 1);
    }

    // Files of every size read back as their bytes, however they went to the disk; nothing
    // but the file is left in the folder.
    void filesWrittenWholeAtAnySize()
    {
        QFETCH(QString, base);
        QFETCH(qint64, size);
        QTemporaryDir folder(base.isEmpty() ? QDir::tempPath() + QStringLiteral("/files-XXXXXX")
                                            : base + QStringLiteral("/files-XXXXXX"));
        QVERIFY(folder.isValid());
        std::string bytes(std::size_t(size), '\0');
        std::mt19937 random(5);
        for (char& b : bytes)
            b = char(random());
        const std::string path = folder.filePath(QStringLiteral("frame.0001.tif")).toStdString();
        const Status written = stWriteFileWhole(path, bytes.data(), bytes.size());
        QVERIFY2(written.ok(), written.error().c_str());
        QFile file(QString::fromStdString(path));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().toStdString() == bytes);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("frame.0001.tif")});
    }

    // A write's temporary waits, its bytes written, until it may take its name (a render's
    // frames take theirs in order): a sweep of the folder meanwhile leaves it, however long
    // it has waited, and the file is put in place whole.
    void aWaitingTemporaryOutlastsASweep()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const std::string path = folder.filePath(QStringLiteral("shot.1001.png")).toStdString();
        QStringList waiting;
        const Status written = stWriteFileWhole(path, "frame", 5, [&] {
            waiting = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
            // Last written an hour ago, as after a long wait.
            const timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
            for (const QString& name : waiting)
                ::utimensat(AT_FDCWD, QFile::encodeName(folder.filePath(name)).constData(), hourAgo, 0);
            vRemoveStaleTemporaries(folder.path().toStdString(), false);
            return true;
        });
        QVERIFY2(written.ok(), written.error().c_str());
        QCOMPARE(waiting.size(), 1);
        QVERIFY2(waiting[0].startsWith(QStringLiteral(".shot.1001.png.plintra-tmp-"))
                && bIsWriterTemporaryName(waiting[0].toStdString()),
            qPrintable(waiting[0]));
        QFile file(QString::fromStdString(path));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("frame"));
        QCOMPARE(
            QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("shot.1001.png")});
    }

    void imageFilesFailWithReason()
    {
        QTemporaryDir folder;
        const Result<ImageF> missing = imgReadImageF(folder.filePath("none.png").toStdString());
        QVERIFY(!missing.ok());
        QVERIFY(missing.error().find("none.png") != std::string::npos);
        QFile junk(folder.filePath("junk.png"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a picture");
        junk.close();
        QVERIFY(!imgReadImage8(junk.fileName().toStdString()).ok());
        QVERIFY(!stWriteFrame(folder.filePath("no/such/folder/x.png").toStdString(), Frame(Image8(4, 4, 3))).ok());
        QVERIFY(!stWriteFrame(folder.filePath("empty.png").toStdString(), Frame(Image8())).ok());
    }

    // A frame's buffer comes from the heap, not a mapping of its own, and its pages stay with
    // the process once freed, for the next frame to take without touching fresh ones.
    void freedFrameMemoryStaysWithTheProcess()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the address sanitizer's allocator replaces the C library's, whose settings this checks");
#endif
        vKeepFreedFrameMemory();
        const std::size_t bytes = std::size_t(24) << 20;
        const std::size_t mappedBefore = mallinfo2().hblkhd;
        char* volatile block = static_cast<char*>(std::malloc(bytes));
        QVERIFY(block);
        std::memset(block, 1, bytes);
        QCOMPARE(mallinfo2().hblkhd, mappedBefore);
        std::free(block);
        QVERIFY2(mallinfo2().fordblks >= bytes, "the freed pages went back to the system");
    }

    // Frames made by two threads side by side and freed by a third are there for the next
    // thread that makes two frames: it touches almost no fresh pages (counted as its own page
    // faults).
    void framesFreedOnOneThreadServeTheNext()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the address sanitizer's allocator replaces the C library's, whose settings this checks");
#endif
        vKeepFreedFrameMemory();
        const std::size_t bytes = std::size_t(16) << 20;
        const auto make = [bytes] {
            char* block = static_cast<char*>(std::malloc(bytes));
            if (block)
                std::memset(block, 1, bytes);
            return block;
        };
        char* made[2] = {nullptr, nullptr};
        std::atomic<int> ready {0};
        std::atomic<bool> go {false};
        std::vector<std::thread> makers;
        for (int i = 0; i < 2; ++i)
            makers.emplace_back([&, i] {
                // Both threads alive at once, as a render's frames ahead are.
                ++ready;
                while (!go)
                    std::this_thread::yield();
                made[i] = make();
            });
        while (ready < 2)
            std::this_thread::yield();
        go = true;
        for (std::thread& maker : makers)
            maker.join();
        QVERIFY(made[0] && made[1]);
        std::free(made[0]);
        std::free(made[1]);
        long faults = -1;
        char* again[2] = {nullptr, nullptr};
        std::thread([&] {
            rusage before {};
            rusage after {};
            getrusage(RUSAGE_THREAD, &before);
            again[0] = make();
            again[1] = make();
            getrusage(RUSAGE_THREAD, &after);
            faults = after.ru_minflt - before.ru_minflt;
        }).join();
        std::free(again[0]);
        std::free(again[1]);
        QVERIFY(again[0] && again[1]);
        const long pages = long(2 * bytes / 4096);
        QVERIFY2(faults >= 0 && faults < pages / 10, qPrintable(QStringLiteral("%1 of %2 pages fresh").arg(faults).arg(pages)));
    }

    // Frame memory: blocks of 4 MB and more are mapped in 2 MB pages and, freed, kept a while
    // for the next block of the same length (not under the address sanitizer, whose heap is
    // then used so that it sees blocks freed).

    // A kept block handed out again is cleared for an image that promises zeros, and is the
    // same block (so the clearing is what the test sees).
    void frameMemoryReusedIsClearedWhenAsked()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("blocks come from the sanitizer's heap, not kept");
#endif
        const std::uint8_t* first = nullptr;
        {
            const Image8 used = Image8::uninitialised(1500, 1000, 4);
            QVERIFY(!used.empty());
            used.fill(7);
            first = used.data();
        }
        const Image8 zeroed(1500, 1000, 4);
        QCOMPARE(zeroed.data(), first);
        for (int y = 0; y < zeroed.height(); ++y) {
            const std::uint8_t* row = zeroed.row(y);
            QVERIFY2(std::all_of(row, row + 1500 * 4, [](std::uint8_t v) { return v == 0; }),
                qPrintable(QStringLiteral("row %1 not cleared").arg(y)));
        }
    }

    // A kept block serves only a block of its own length: a smaller or larger frame is not
    // given it (nor part of it), and it stays kept for its own.
    void frameMemoryKeptByLength()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("blocks come from the sanitizer's heap, not kept");
#endif
        const struct {
            int width;
            int height;
        } others[] = {{1920, 1080}, {2048, 1556}, {1280, 1080}};
        const float* kept = nullptr;
        {
            const ImageF big = ImageF::uninitialised(1920, 1080, 4);
            kept = big.data();
        }
        for (const auto& other : others) {
            const ImageF image = ImageF::uninitialised(other.width, other.height, 3);
            QVERIFY(!image.empty());
            QVERIFY2(image.data() != kept, qPrintable(QStringLiteral("%1x%2").arg(other.width).arg(other.height)));
        }
        const ImageF same = ImageF::uninitialised(1920, 1080, 4);
        QCOMPARE(same.data(), kept);
    }

    // No more than eight blocks and 256 MB are kept, and what is kept goes back to the system
    // after a second with no taker.
    void frameMemoryKeptWithinBound()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("blocks come from the sanitizer's heap, not kept");
#endif
        {
            std::vector<Image8> images;
            for (int i = 0; i < 12; ++i)
                images.push_back(Image8::uninitialised(2000, 1000 + 10 * i, 4));
        }
        QVERIFY(standin::testing::uiGetKeptFrameMemoryBlocks() <= 8);
        QVERIFY(standin::testing::uiGetKeptFrameMemoryBytes() <= std::size_t(256) << 20);
        {
            std::vector<ImageF> images;
            for (int i = 0; i < 10; ++i)
                images.push_back(ImageF::uninitialised(2048, 2048 + 64 * i, 4));
        }
        QVERIFY(standin::testing::uiGetKeptFrameMemoryBlocks() <= 8);
        QVERIFY(standin::testing::uiGetKeptFrameMemoryBytes() <= std::size_t(256) << 20);
        QVERIFY(standin::testing::uiGetKeptFrameMemoryBlocks() > 0);
        QTRY_COMPARE_WITH_TIMEOUT(standin::testing::uiGetKeptFrameMemoryBlocks(), std::size_t(0), 5000);
        QCOMPARE(standin::testing::uiGetKeptFrameMemoryBytes(), std::size_t(0));
    }

    // Threads taking and freeing blocks of a few lengths at once each get a block no other
    // holds: every thread's pattern is intact when it lets its block go.
    void frameMemoryFromManyThreads()
    {
        std::atomic<int> failures {0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([t, &failures] {
                for (int i = 0; i < 60; ++i) {
                    const Image8 image = (i + t) % 3 == 0 ? Image8(1024, 1024 + 512 * ((i + t) % 2), 4)
                                                          : Image8::uninitialised(1024, 1024 + 512 * (i % 2), 4);
                    if (image.empty()) {
                        ++failures;
                        continue;
                    }
                    const std::uint8_t mark = std::uint8_t(1 + t);
                    image.fill(mark);
                    std::this_thread::yield();
                    for (int y = 0; y < image.height(); y += 97)
                        if (image.row(y)[y % image.width()] != mark)
                            ++failures;
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        QCOMPARE(failures.load(), 0);
    }

    // A fresh frame-sized block is touched in large pages: a 62 MB image written whole costs
    // a few dozen page faults, not 16,000.
    void frameMemoryInLargePages()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("blocks come from the sanitizer's heap");
#endif
        QFile setting(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
        if (!setting.open(QIODevice::ReadOnly) || setting.readAll().contains("[never]"))
            QSKIP("the system gives no large pages");
        rusage before {};
        rusage after {};
        getrusage(RUSAGE_THREAD, &before);
        {
            const Image8 image = Image8::uninitialised(4000, 4000, 4);
            QVERIFY(!image.empty());
            image.fill(3);
        }
        getrusage(RUSAGE_THREAD, &after);
        const long faults = after.ru_minflt - before.ru_minflt;
        QVERIFY2(faults < 500, qPrintable(QStringLiteral("%1 page faults").arg(faults)));
    }

    // Every task runs once, on any number of threads, back to back; a throwing task reaches
    // the caller and the pool stays usable.
    void workerPool()
    {
        for (const int threads : {1, 2, 3, 8}) {
            WorkerPool pool(threads);
            for (int round = 0; round < 200; ++round) {
                std::vector<std::atomic<int>> runs(37);
                pool.vRun(37, [&](int task) { runs[std::size_t(task)]++; });
                for (const std::atomic<int>& r : runs)
                    QCOMPARE(r.load(), 1);
            }
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, pool.vRun(10, [](int task) {
                if (task == 7)
                    throw std::runtime_error("task 7");
            }));
            std::atomic<int> after {0};
            pool.vRun(5, [&](int) { after++; });
            QCOMPARE(after.load(), 5);
            std::vector<int> covered(1000, 0);
            vParallelFor(
                1000, threads, 10,
                [&](int begin, int end) {
                    for (int i = begin; i < end; ++i)
                        covered[std::size_t(i)]++;
                },
                &pool);
            QVERIFY(std::all_of(covered.begin(), covered.end(), [](int c) { return c == 1; }));
        }
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, vParallelFor(100, 4, 1, [](int begin, int) {
            if (begin > 0)
                throw std::runtime_error("part");
        }));
    }

    // Threads the system cannot give leave their share to the caller: every part runs once
    // and the pool serves with the threads it has.
    void workWithoutThreadsRunsOnTheCaller()
    {
        const auto restore = qScopeGuard([] { vRefuseThreadStarts(0); });
        // The threads the system gives before it has none left.
        for (const int given : {0, 1, 2}) {
            vRefuseThreadStarts(1, given);
            std::vector<std::atomic<int>> covered(1000);
            vParallelFor(1000, 4, 10, [&](int begin, int end) {
                for (int i = begin; i < end; ++i)
                    covered[std::size_t(i)]++;
            });
            for (const std::atomic<int>& c : covered)
                QCOMPARE(c.load(), 1);
            vRefuseThreadStarts(1, given);
            WorkerPool pool(4);
            QCOMPARE(pool.threads(), 1 + given);
            std::vector<std::atomic<int>> runs(37);
            pool.vRun(37, [&](int task) { runs[std::size_t(task)]++; });
            for (const std::atomic<int>& r : runs)
                QCOMPARE(r.load(), 1);
        }
        vRefuseThreadStarts(1, 1);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, vParallelFor(100, 4, 1, [](int begin, int) {
            if (begin > 50)
                throw std::runtime_error("part");
        }));
    }

    void alignerRecoversKnownMotion_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("solver");
        QTest::addColumn<Homography>("truth");
        QTest::addColumn<Homography>("seed");
        const struct {
            const char* name;
            MotionModel model;
            Homography truth;
        } motions[] = {
            {"translation", MotionModel::Translation, Homography::translation(4.37, -3.61)},
            {"similarity", MotionModel::Similarity, homMotion(4, 1.06, 0, 0, 0, -3.3, 2.2)},
            {"affine", MotionModel::Affine, homMotion(-3, 0.95, 0.06, 0, 0, 2.7, 1.9)},
            {"perspective", MotionModel::Perspective, homMotion(3, 1.04, 0.03, 2.5e-4, -2e-4, -2.2, 3.1)},
        };
        for (const auto& m : motions)
            for (const AlignSolver solver : {AlignSolver::SecondOrder, AlignSolver::InverseCompositional}) {
                const char* solverName = solver == AlignSolver::SecondOrder ? "second order" : "inverse compositional";
                QTest::addRow("%s, %s, from rest", m.name, solverName)
                    << int(m.model) << int(solver) << m.truth << Homography();
                // A seed off by a pixel and a half: how a track's prediction may miss.
                QTest::addRow("%s, %s, from a seed nearby", m.name, solverName)
                    << int(m.model) << int(solver) << m.truth << Homography::translation(1.5, -1.0) * m.truth;
                // A seed the model cannot express is brought into it first.
                if (m.model != MotionModel::Perspective && solver == AlignSolver::SecondOrder)
                    QTest::addRow("%s, %s, from a seed outside the model", m.name, solverName) << int(
                        m.model) << int(solver) << m.truth << homMotion(0, 1, 0.02, 2e-4, -1e-4, 0.5, 0.5) * m.truth;
            }
    }
    // Each model finds a motion it can express to 1e-3 pixels at the region's corners, with
    // either solver, on a frame that is the same picture seen through the motion.
    void alignerRecoversKnownMotion()
    {
        QFETCH(int, model);
        QFETCH(int, solver);
        QFETCH(Homography, truth);
        QFETCH(Homography, seed);
        const Texture texture(7);
        AlignParameters params;
        params.eModel = MotionModel(model);
        params.eSolver = AlignSolver(solver);
        PlanarAligner aligner(2);
        const Status set = aligner.stSetReference(imgFrame(texture, Homography()), kQuad, params);
        QVERIFY2(set.ok(), set.error().c_str());
        QVERIFY(aligner.levels() >= 2);
        const AlignResult result = aligner.align(imgFrame(texture, truth), seed);
        QVERIFY2(result.bOk, result.strReason.c_str());
        QCOMPARE(int(result.eFailure), int(AlignFailure::None));
        const double error = dQuadError(result.hom, truth);
        QVERIFY2(error < 1e-3, qPrintable(QString::number(error)));
        QVERIFY(bIsInModel(params.eModel, result.hom, 1e-9));
        QVERIFY(result.dCorrelation > 0.999);
        QVERIFY(result.dInlierFraction > 0.5);
        QVERIFY(result.dUncertainty < 0.01);
    }

    // A small patch (the size a reference point nudges) is found again after a sub-pixel
    // shift, on 8-bit frames in colour.
    void alignerFindsShiftedPatch()
    {
        const Texture texture(21);
        const Homography shift = Homography::translation(0.37, -0.61);
        auto colour = [](const ImageF& grey) {
            Image8 out(grey.width(), grey.height(), 3);
            for (int y = 0; y < grey.height(); ++y)
                for (int x = 0; x < grey.width(); ++x)
                    for (int c = 0; c < 3; ++c)
                        out.at(x, y, c) = std::uint8_t(std::lround(std::clamp(grey.at(x, y) * 255.0f, 0.0f, 255.0f)));
            return out;
        };
        const std::vector<Point2> patch {{150, 110}, {170, 110}, {170, 130}, {150, 130}};
        AlignParameters params;
        params.eModel = MotionModel::Translation;
        PlanarAligner aligner(1);
        QVERIFY(aligner.stSetReference(colour(imgFrame(texture, Homography())), patch, params).ok());
        QCOMPARE(aligner.levels(), 1);
        const AlignResult result = aligner.align(colour(imgFrame(texture, shift)), Homography());
        QVERIFY2(result.bOk, result.strReason.c_str());
        // 8-bit rounding of a 21-pixel patch: within a hundredth of a pixel.
        const double error = dQuadError(result.hom, shift, patch);
        QVERIFY2(error < 0.01, qPrintable(QString::number(error)));
    }

    void alignerToleratesLighting_data()
    {
        QTest::addColumn<double>("gain");
        QTest::addColumn<double>("bias");
        QTest::newRow("brighter") << 1.3 << 0.1;
        QTest::newRow("darker") << 0.6 << -0.05;
    }
    // A change of gain and bias between reference and frame does not move the answer, and
    // the aligner reports the change.
    void alignerToleratesLighting()
    {
        QFETCH(double, gain);
        QFETCH(double, bias);
        const Texture texture(5);
        const Homography truth = homMotion(2, 1.03, 0.02, 1.5e-4, 1e-4, 2.5, -1.5);
        PlanarAligner aligner(2);
        QVERIFY(aligner.stSetReference(imgFrame(texture, Homography()), kQuad, AlignParameters {}).ok());
        const AlignResult result = aligner.align(imgFrame(texture, truth, gain, bias), Homography());
        QVERIFY2(result.bOk, result.strReason.c_str());
        const double error = dQuadError(result.hom, truth);
        QVERIFY2(error < 1e-3, qPrintable(QString::number(error)));
        QVERIFY(std::fabs(result.dGain - gain) < 1e-3);
        QVERIFY(std::fabs(result.dBias - bias) < 1e-3);
    }

    void alignerSurvivesPartialOcclusion_data()
    {
        QTest::addColumn<double>("grain");
        QTest::addColumn<double>("tolerance");
        QTest::newRow("clean") << 0.0 << 0.01;
        QTest::newRow("grainy") << 0.03 << 0.2;
    }
    // With a quarter of the region covered by something else the match still holds, and its
    // figures show the cover, also on grainy frames (where the cover's pixels that happen to
    // match must stay out with their neighbours); with most of it covered the aligner fails
    // and says why.
    void alignerSurvivesPartialOcclusion()
    {
        QFETCH(double, grain);
        QFETCH(double, tolerance);
        const Texture texture(9);
        const Texture other(99);
        const Homography truth = homMotion(-2, 0.98, 0.0, -1e-4, 2e-4, -1.5, 2.0);
        ImageF frame = imgFrame(texture, truth);
        std::mt19937 random(43);
        std::normal_distribution<float> noise(0.0f, float(grain));
        ImageF covered = frame.clone();
        // A strip over the left quarter of the region, and one over three quarters.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                if (x >= 80 && x < 125)
                    frame.at(x, y) = float(other.value(x, y));
                if (x >= 80 && x < 205)
                    covered.at(x, y) = float(other.value(x, y));
                if (grain > 0.0) {
                    frame.at(x, y) += noise(random);
                    covered.at(x, y) += noise(random);
                }
            }
        PlanarAligner aligner(2);
        QVERIFY(aligner.stSetReference(imgFrame(texture, Homography()), kQuad, AlignParameters {}).ok());
        const AlignResult result = aligner.align(frame, Homography());
        QVERIFY2(result.bOk, result.strReason.c_str());
        const double error = dQuadError(result.hom, truth);
        QVERIFY2(error < tolerance, qPrintable(QString("%1 (uncertainty %2)").arg(error).arg(result.dUncertainty)));
        // The share of the region's pixels under the strip, from its matte.
        const ImageF region = imgRasterisePolygon(vecApply(truth, kQuad), kWidth, kHeight);
        double inside = 0.0;
        double under = 0.0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                inside += region.at(x, y);
                under += (x >= 80 && x < 125) ? region.at(x, y) : 0.0f;
            }
        QVERIFY2(std::fabs(result.dInlierFraction - (1.0 - under / inside)) < 0.05,
            qPrintable(QString("%1 %2").arg(result.dInlierFraction).arg(1.0 - under / inside)));
        QVERIFY(result.dCorrelation > (grain > 0.0 ? 0.9 : 0.999));
        QVERIFY(result.dPlainCorrelation < result.dCorrelation - 0.05);

        const AlignResult lost = aligner.align(covered, Homography());
        QVERIFY(!lost.bOk);
        QVERIFY(lost.eFailure == AlignFailure::WeakMatch || lost.eFailure == AlignFailure::Occluded);
        QVERIFY(!lost.strReason.empty());
    }

    void alignerKeepsACoverOutOfTheFit_data()
    {
        QTest::addColumn<double>("mix");
        QTest::addColumn<double>("shift");
        QTest::addColumn<double>("grain");
        // Covers little unlike the surface under grain: each of the cover's pixels alone fits
        // within the grain's scatter, only the patch as a whole does not.
        QTest::newRow("half-transparent cover") << 0.5 << 0.0 << 0.03;
        QTest::newRow("the surface's own picture moved") << 1.0 << 6.0 << 0.03;
    }
    // A patch covering the region's left quarter, too like the surface for its pixels to stand
    // out one by one, leaves the fit: the match stays where the grain alone allows.
    void alignerKeepsACoverOutOfTheFit()
    {
        QFETCH(double, mix);
        QFETCH(double, shift);
        QFETCH(double, grain);
        const Texture texture(9);
        const Texture other(99);
        const Homography truth = homMotion(-2, 0.98, 0.0, -1e-4, 2e-4, -1.5, 2.0);
        const ImageF clean = imgFrame(texture, truth);
        const ImageF moved = imgFrame(texture, Homography::translation(shift, 0.0) * truth);
        ImageF frame = clean.clone();
        ImageF plain = clean.clone();
        std::mt19937 random(43);
        std::normal_distribution<float> noise(0.0f, float(grain));
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                if (x >= 80 && x < 125) {
                    const float behind = shift > 0.0 ? moved.at(x, y) : float(other.value(x, y));
                    frame.at(x, y) = float((1.0 - mix) * clean.at(x, y) + mix * behind);
                }
                if (grain > 0.0) {
                    const float n = noise(random);
                    frame.at(x, y) += n;
                    plain.at(x, y) += n;
                }
            }
        PlanarAligner aligner(2);
        QVERIFY(aligner.stSetReference(imgFrame(texture, Homography()), kQuad, AlignParameters {}).ok());
        const AlignResult result = aligner.align(frame, Homography());
        QVERIFY2(result.bOk, result.strReason.c_str());
        const double error = dQuadError(result.hom, truth);
        // Against what the grain alone leaves on the uncovered frame.
        const AlignResult bare = aligner.align(plain, Homography());
        QVERIFY2(bare.bOk, bare.strReason.c_str());
        const double floor = dQuadError(bare.hom, truth);
        QVERIFY2(error < 2.0 * floor + 0.01, qPrintable(QString("%1 (the grain alone %2)").arg(error).arg(floor)));
    }

    void greyMixAgainstGrain_data()
    {
        QTest::addColumn<double>("grain0");
        QTest::addColumn<double>("grain1");
        QTest::addColumn<double>("grain2");
        QTest::addColumn<bool>("own");
        // Luminance weighs channel 1 most; the card's channels share two pictures.
        QTest::newRow("no grain") << 0.0 << 0.0 << 0.0 << false;
        QTest::newRow("half a level of grain") << 0.5 << 0.5 << 0.5 << false;
        QTest::newRow("three levels in each channel") << 3.0 << 3.0 << 3.0 << true;
        QTest::newRow("most grain in the channel luminance weighs most") << 1.5 << 6.0 << 1.5 << true;
        QTest::newRow("grain in the channel luminance weighs least") << 0.5 << 0.5 << 8.0 << false;
    }
    // The grey a tracker matches: the channels' grain is measured where the region's detail
    // leaves it; luminance stays until its grey shows a level of grain and another mix
    // shows the detail better against it, and then the grainiest channel weighs least.
    void greyMixAgainstGrain()
    {
        QFETCH(double, grain0);
        QFETCH(double, grain1);
        QFETCH(double, grain2);
        QFETCH(bool, own);
        const Texture a(5);
        const Texture b(6);
        const double grain[3] = {grain0, grain1, grain2};
        const double share[3] = {0.7, 0.5, 0.2};
        Image8 image(kWidth, kHeight, 3);
        std::mt19937 random(17);
        std::normal_distribution<double> noise(0.0, 1.0);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c) {
                    const double v = 255.0 * (share[c] * a.value(x, y) + (1.0 - share[c]) * b.value(x, y))
                        + grain[c] * noise(random);
                    image.row(y)[3 * x + c] = std::uint8_t(std::clamp(std::lround(v), 0L, 255L));
                }
        const GreyWeights luminance;
        const GreyMix mix = stctGreyMixForRegion(image, kQuad, luminance);
        QCOMPARE(mix.bOwnMix, own);
        for (int c = 0; c < 3; ++c)
            QVERIFY2(std::fabs(mix.dGrain[c] - grain[c]) < 0.15 * grain[c] + 0.35,
                qPrintable(QStringLiteral("channel %1: %2 levels, %3 put in").arg(c).arg(mix.dGrain[c]).arg(grain[c])));
        const double w[3] = {mix.weights.fRed, mix.weights.fGreen, mix.weights.fBlue};
        if (!own) {
            QCOMPARE(w[0], double(luminance.fRed));
            QCOMPARE(w[1], double(luminance.fGreen));
            QCOMPARE(w[2], double(luminance.fBlue));
            return;
        }
        QVERIFY(std::fabs(w[0] + w[1] + w[2] - 1.0) < 1e-5);
        const int grainiest = int(std::max_element(grain, grain + 3) - grain);
        for (int c = 0; c < 3; ++c) {
            QVERIFY(w[c] >= 0.0);
            if (grain[c] < grain[grainiest])
                QVERIFY2(w[grainiest] < w[c], qPrintable(QStringLiteral("%1 %2 %3").arg(w[0]).arg(w[1]).arg(w[2])));
        }
    }

    void alignerMatchesBlurredFramesAlike_data()
    {
        QTest::addColumn<double>("shutter");
        QTest::addColumn<bool>("blurred");
        // The reference smeared along x, the frame along y while it turns: half-frame shutter.
        QTest::newRow("blurred frames") << 0.5 << true;
        // The same motions with the shutter closed: sharp frames, which a blur would only spoil.
        QTest::newRow("sharp frames") << 0.0 << false;
    }
    // Frames smeared along different motions are matched with each side blurred by the
    // other's motion once they show their blur: closer than the plain match gets. Sharp frames
    // are matched plainly although the shutter is given.
    void alignerMatchesBlurredFramesAlike()
    {
        QFETCH(double, shutter);
        QFETCH(bool, blurred);
        const Texture texture(11);
        const Homography truth = homMotion(2, 1.01, 0.0, 0, 0, 3.2, -2.1);
        // A frame's motion: the reference moves 10 px a frame along x, the frame 10 px along y
        // and 3 degrees; the frame before lies a frame back along that path.
        const Homography referenceMotion = homMotion(0, 1, 0, 0, 0, 10, 0);
        const Homography frameBefore = homMotion(-3, 1, 0, 0, 0, 0, -10) * truth;
        const ImageF reference = imgExposed(texture, Homography(), 0, 10, 0, shutter);
        const ImageF frame = imgExposed(texture, truth, 3, 0, 10, shutter);
        PlanarAligner aligner(2);
        QVERIFY(aligner.stSetReference(reference, kQuad, AlignParameters {}).ok());
        const AlignResult plain = aligner.align(frame, Homography(), {}, &frameBefore);
        QVERIFY2(plain.bOk, plain.strReason.c_str());
        aligner.setMotionBlur(0.5, referenceMotion);
        const AlignResult result = aligner.align(frame, Homography(), {}, &frameBefore);
        QVERIFY2(result.bOk, result.strReason.c_str());
        const double error = dQuadError(result.hom, truth);
        const double plainError = dQuadError(plain.hom, truth);
        QCOMPARE(result.bBlurMatched, blurred);
        if (blurred) {
            QVERIFY2(error < 0.02 && plainError > 0.05,
                qPrintable(QString("%1 px, plainly %2 px").arg(error).arg(plainError)));
        } else {
            QVERIFY2(error < 1e-4 && std::fabs(error - plainError) < 1e-6, qPrintable(QString::number(error)));
        }
    }

    void alignerFollowsATurnWithinTheExposure_data()
    {
        QTest::addColumn<bool>("turning");
        QTest::addColumn<bool>("around");
        // The card moves 12 px a frame along y up to the frame's time, then back: the
        // exposure is a streak on one side of the frame's place.
        QTest::newRow("turn, frames around known") << true << true;
        QTest::newRow("turn, only the frame before known") << true << false;
        // The same speed on a straight path: the frames around change nothing.
        QTest::newRow("straight, frames around known") << false << true;
    }
    // A blurred frame whose motion turns at its own time is matched along the turning path the
    // answers around it show; along the straight path from the frame before its place is off
    // by half the streak.
    void alignerFollowsATurnWithinTheExposure()
    {
        QFETCH(bool, turning);
        QFETCH(bool, around);
        const Texture texture(11);
        const Homography truth = homMotion(2, 1.01, 0.0, 0, 0, 3.2, -2.1);
        auto along = [&](double dy) { return homMotion(0, 1, 0, 0, 0, 0, dy) * truth; };
        constexpr int kRenders = 24;
        ImageF frame(kWidth, kHeight, 1);
        for (int j = 0; j < kRenders; ++j) {
            const double t = 0.5 * ((j + 0.5) / kRenders - 0.5);
            const ImageF at = imgFrame(texture, along(turning ? -12.0 * std::fabs(t) : 12.0 * t));
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    frame.at(x, y) += at.at(x, y) / float(kRenders);
        }
        const Homography before = along(-12);
        const Homography secondBefore = along(-24);
        const Homography after = along(turning ? -12 : 12);
        const Homography secondAfter = along(turning ? -24 : 24);
        PlanarAligner aligner(2);
        QVERIFY(aligner.stSetReference(imgExposed(texture, Homography(), 0, 10, 0, 0.5), kQuad, AlignParameters {}).ok());
        aligner.setMotionBlur(0.5, homMotion(0, 1, 0, 0, 0, 10, 0));
        // A frame on a straight path first shows the frames blurred.
        const AlignResult shown = aligner.align(imgExposed(texture, truth, 0, 0, 12, 0.5), truth, {}, &before);
        QVERIFY(shown.bOk && shown.bBlurMatched);
        AlignNeighbours neighbours;
        neighbours.pSecondBefore = &secondBefore;
        neighbours.pAfter = &after;
        neighbours.pSecondAfter = &secondAfter;
        const AlignResult result = aligner.align(frame, truth, {}, &before, around ? &neighbours : nullptr);
        QVERIFY2(result.bOk && result.bBlurMatched, result.strReason.c_str());
        const AlignResult straight = aligner.align(frame, truth, {}, &before);
        const double error = dQuadError(result.hom, truth);
        const double straightError = dQuadError(straight.hom, truth);
        if (turning && around) {
            QVERIFY2(error < 0.05 && straightError > 0.5,
                qPrintable(QString("%1 px, along the straight path %2 px").arg(error).arg(straightError)));
        } else {
            QVERIFY2(std::fabs(error - straightError) < 1e-9, qPrintable(QString("%1, %2").arg(error).arg(straightError)));
            QVERIFY2(turning ? error > 0.5 : error < 0.05, qPrintable(QString::number(error)));
        }
    }

    void alignerFollowsPartsTurningApart_data()
    {
        // Per part of the motion: its rate a frame and when it turns back (frames from the
        // frame's time; beyond 2 it does not turn near the frame).
        QTest::addColumn<double>("moveRate");
        QTest::addColumn<double>("moveTurn");
        QTest::addColumn<double>("spinRate");
        QTest::addColumn<double>("spinTurn");
        QTest::addColumn<double>("zoomRate");
        QTest::addColumn<double>("zoomTurn");
        // Each part turns within the interval before or after the frame, at a time of its
        // own: the corners' paths bend at both.
        QTest::newRow("move before, zoom after") << 12.0 << -0.6 << 0.0 << 9.0 << 0.04 << 0.4;
        QTest::newRow("spin before, zoom after") << 0.0 << 9.0 << 4.0 << -0.6 << 0.04 << 0.4;
        QTest::newRow("move before, spin after") << 12.0 << -0.6 << 4.0 << 0.4 << 0.0 << 9.0;
        QTest::newRow("zoom before, move after") << 12.0 << 0.5 << 0.0 << 9.0 << 0.04 << -0.5;
    }
    // A blurred frame near turns of several parts of the motion (move, spin, zoom), each at a
    // time of its own, is matched along the path of each part the answers around it show.
    void alignerFollowsPartsTurningApart()
    {
        QFETCH(double, moveRate);
        QFETCH(double, moveTurn);
        QFETCH(double, spinRate);
        QFETCH(double, spinTurn);
        QFETCH(double, zoomRate);
        QFETCH(double, zoomTurn);
        const Texture texture(11);
        const Homography base = homMotion(2, 1.01, 0.0, 0, 0, 3.2, -2.1);
        // A part going at rate up to its turn, then back.
        auto tent = [](double rate, double turn, double t) { return rate * (turn - std::fabs(t - turn)); };
        auto pose = [&](double t) {
            return homMotion(tent(spinRate, spinTurn, t), 1.0 + tent(zoomRate, zoomTurn, t), 0.0, 0, 0,
                       tent(moveRate, moveTurn, t), 0.3 * tent(moveRate, moveTurn, t))
                * base;
        };
        constexpr int kRenders = 24;
        ImageF frame(kWidth, kHeight, 1);
        for (int j = 0; j < kRenders; ++j) {
            const ImageF at = imgFrame(texture, pose(0.5 * ((j + 0.5) / kRenders - 0.5)));
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    frame.at(x, y) += at.at(x, y) / float(kRenders);
        }
        const Homography truth = pose(0.0);
        const Homography before = pose(-1.0);
        AlignNeighbours neighbours;
        const Homography secondBefore = pose(-2.0);
        const Homography after = pose(1.0);
        const Homography secondAfter = pose(2.0);
        neighbours.pSecondBefore = &secondBefore;
        neighbours.pAfter = &after;
        neighbours.pSecondAfter = &secondAfter;
        PlanarAligner aligner(2);
        QVERIFY(aligner.stSetReference(imgExposed(texture, Homography(), 0, 10, 0, 0.5), kQuad, AlignParameters {}).ok());
        aligner.setMotionBlur(0.5, homMotion(0, 1, 0, 0, 0, 10, 0));
        // A frame on a straight path first shows the frames blurred.
        const Homography straightBefore = homMotion(0, 1, 0, 0, 0, 0, -12) * base;
        const AlignResult shown = aligner.align(imgExposed(texture, base, 0, 0, 12, 0.5), base, {}, &straightBefore);
        QVERIFY(shown.bOk && shown.bBlurMatched);
        QVERIFY(aligner.turnsAround(before, truth, neighbours));
        const AlignResult result = aligner.align(frame, truth, {}, &before, &neighbours);
        QVERIFY2(result.bOk && result.bBlurMatched, result.strReason.c_str());
        const AlignResult straight = aligner.align(frame, truth, {}, &before);
        const double error = dQuadError(result.hom, truth);
        const double straightError = dQuadError(straight.hom, truth);
        QVERIFY2(error < 0.01 && error < straightError,
            qPrintable(QString("%1 px, along the straight path %2 px").arg(error).arg(straightError)));
    }

    void alignerFollowsAPlainCard_data()
    {
        QTest::addColumn<std::vector<Point2>>("region");
        QTest::addColumn<double>("gain");
        const std::vector<Point2>& inside = kInside;
        QTest::newRow("region inside the card") << inside << 1.0;
        // The background moves otherwise right beside the region's edge.
        QTest::newRow("region on the card's edge") << kQuad << 1.0;
        QTest::newRow("region on the card's edge, lighting changed") << kQuad << 1.25;
    }

    // A card with little texture (a gradient with a few small dots and lines) is found from
    // the rest position, some pixels away: its marks keep their weight while they are still
    // off, and the background beyond the card's edge does not pull.
    void alignerFollowsAPlainCard()
    {
        QFETCH(std::vector<Point2>, region);
        QFETCH(double, gain);
        const Homography truth = homMotion(2, 1.04, 0.02, 1e-4, -1e-4, 9, 6);
        const Homography backgroundMotion = Homography::translation(-6, 4);
        ImageF frame = imgPlainCardFrame(truth, backgroundMotion);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                frame.at(x, y) = float(gain * frame.at(x, y) - 0.1 * (gain - 1.0));
        PlanarAligner aligner(2);
        const Status set
            = aligner.stSetReference(imgPlainCardFrame(Homography(), Homography()), region, AlignParameters {});
        QVERIFY2(set.ok(), set.error().c_str());
        const AlignResult result = aligner.align(frame, Homography());
        QVERIFY2(result.bOk, result.strReason.c_str());
        const double error = dQuadError(result.hom, truth, region);
        // It reaches 0.005 pixels.
        QVERIFY2(error < 0.01, qPrintable(QString::number(error)));
        QVERIFY(result.dDetailFraction > 0.95);
    }

    void alignerJudgesAPlainCardOverWhatACoverLeaves_data()
    {
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("smear");
        QTest::addColumn<QString>("outcome");
        // A hand-like patch over a quarter of the card, hiding a dot and a line's end: about
        // a third of the card's detail.
        QTest::newRow("a quarter covered") << 30.0 << 0.0 << QStringLiteral("matched");
        // Over most of the card: too little shows to be matched.
        QTest::newRow("most covered") << 70.0 << 0.0 << QStringLiteral("refused");
        // No cover, the card smeared along 5 px: its marks misfit, the plain parts between
        // them fit, and nothing is taken for a cover.
        QTest::newRow("smeared, not covered") << 0.0 << 5.0 << QStringLiteral("no cover");
    }
    // A plain card's detail lies in a few marks, and a cover hides far more of it than of the
    // card. A patch that misfits over the plain parts as well while the rest fits is taken
    // for a cover, and the frame judged over the rest; marks that misfit alone are not.
    void alignerJudgesAPlainCardOverWhatACoverLeaves()
    {
        QFETCH(double, radius);
        QFETCH(double, smear);
        QFETCH(QString, outcome);
        const Homography truth = homMotion(1, 1.02, 0.0, 1e-4, 0.0, 3.0, -2.0);
        const std::vector<Point2>& inside = kInside;
        ImageF frame = imgPlainCardFrame(truth, Homography());
        if (smear > 0.0) {
            constexpr int kRenders = 8;
            frame.fill(0.0f);
            for (int j = 0; j < kRenders; ++j) {
                const double t = smear * ((j + 0.5) / kRenders - 0.5);
                const ImageF at = imgPlainCardFrame(Homography::translation(t, 0.0) * truth, Homography());
                for (int y = 0; y < kHeight; ++y)
                    for (int x = 0; x < kWidth; ++x)
                        frame.at(x, y) += at.at(x, y) / float(kRenders);
            }
        }
        // A pale disc over the card's upper left.
        const double share = radius > 0.0 ? dPaintDisc(frame, truth.apply({120.0, 92.0}), radius,
                                 imgRasterisePolygon(vecApply(truth, inside), kWidth, kHeight))
                                          : 0.0;
        PlanarAligner aligner(2);
        QVERIFY(aligner.stSetReference(imgPlainCardFrame(Homography(), Homography()), inside, AlignParameters {}).ok());
        const AlignResult result = aligner.align(frame, truth);
        if (outcome == QLatin1String("no cover")) {
            QCOMPARE(result.dCoveredFraction, 0.0);
            QVERIFY2(!result.bOk || result.dOpenDetailFraction < 0.9,
                qPrintable(QString::number(result.dOpenDetailFraction)));
            return;
        }
        if (outcome == QLatin1String("refused")) {
            QVERIFY2(share > 0.55, qPrintable(QString::number(share)));
            QVERIFY(!result.bOk);
            QVERIFY(!result.strReason.empty());
            return;
        }
        QVERIFY2(result.bOk, result.strReason.c_str());
        // What the dots and lines left in view allow: 0.039 px.
        const double error = dQuadError(result.hom, truth, inside);
        QVERIFY2(error < 0.05, qPrintable(QString::number(error)));
        // The cover's edge band counts as covered too.
        QVERIFY2(std::fabs(result.dCoveredFraction - share) < 0.05 + 0.25 * share,
            qPrintable(QString("%1 taken as covered, %2 under the disc").arg(result.dCoveredFraction).arg(share)));
        QVERIFY2(result.dOpenDetailFraction > 0.95, qPrintable(QString::number(result.dOpenDetailFraction)));
        // The hidden detail is left out of the figures, not just missing from them.
        QVERIFY2(result.dDetailFraction < result.dOpenDetailFraction - 0.1,
            qPrintable(QString::number(result.dDetailFraction)));
    }

    // A caption or matte burnt in over a grainy surface: one flat grey, as dark as the
    // shading under it, so that its pixels fit within the grain one by one while it pulls the
    // match by the shading it hides. It lacks the grain the rest of the frame shows, is left
    // out of the fit and taken as a cover; the match stays where the grain allows.
    void alignerLeavesAFlatOverlayOut()
    {
        // Over the left 60 of the region's 205 columns.
        const int left = 50;
        const int width = 70;
        const Homography truth = homMotion(1, 1.02, 0.0, 1e-4, 0.0, 3.0, -2.0);
        const std::vector<Point2>& inside = kInside;
        std::mt19937 random(47);
        std::normal_distribution<float> noise(0.0f, 0.008f);
        auto grainy = [&](ImageF image) {
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    image.at(x, y) += noise(random);
            return image;
        };
        const ImageF reference = grainy(imgPlainCardFrame(Homography(), Homography()));
        const ImageF plain = grainy(imgPlainCardFrame(truth, Homography()));
        ImageF frame = plain.clone();
        double level = 0.0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = left; x < left + width; ++x)
                level += plain.at(x, y) / (double(width) * kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = left; x < left + width; ++x)
                frame.at(x, y) = float(level);
        PlanarAligner aligner(2);
        QVERIFY(aligner.stSetReference(reference, inside, AlignParameters {}).ok());
        const AlignResult bare = aligner.align(plain, truth);
        QVERIFY2(bare.bOk, bare.strReason.c_str());
        const double floor = dQuadError(bare.hom, truth, inside);
        const AlignResult result = aligner.align(frame, truth);
        QVERIFY2(result.bOk, result.strReason.c_str());
        const double error = dQuadError(result.hom, truth, inside);
        // 0.14 px against 0.13; 0.30 with the overlay in the fit.
        QVERIFY2(error < 2.0 * floor + 0.02, qPrintable(QString("%1 (the grain alone %2)").arg(error).arg(floor)));
        QVERIFY2(result.dCoveredFraction > 0.1, qPrintable(QString::number(result.dCoveredFraction)));
    }

    void alignerTracksIntoADarkCover_data()
    {
        QTest::addColumn<double>("level");
        QTest::addColumn<bool>("grainy");
        QTest::newRow("black, flat") << 0.05 << false;
        QTest::newRow("dark, with the frame's grain") << 0.3 << true;
        QTest::newRow("mid grey, flat") << 0.6 << false;
    }
    // A cover much darker than the surface, entering over a third of a grainy card: every
    // sample's plain moments then give a gain far from the frame's, and a level's first step
    // taken in that light ran the match away. Each frame is followed through the cover.
    void alignerTracksIntoADarkCover()
    {
        QFETCH(double, level);
        QFETCH(bool, grainy);
        const std::vector<Point2>& inside = kInside;
        std::mt19937 random(47);
        std::normal_distribution<float> noise(0.0f, 0.008f);
        auto frameAt = [&](const Homography& motion, bool covered) {
            ImageF image = imgPlainCardFrame(motion, Homography());
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    if (covered && x >= 40 && x < 140)
                        image.at(x, y) = float(level);
                    if (grainy || !(covered && x >= 40 && x < 140))
                        image.at(x, y) += noise(random);
                }
            return image;
        };
        PlanarAligner aligner(2);
        QVERIFY(aligner.stSetReference(frameAt(Homography(), false), inside, AlignParameters {}).ok());
        Homography last;
        for (int k = 1; k <= 8; ++k) {
            const Homography truth = homTurningCard(k);
            const AlignResult result = aligner.align(frameAt(truth, k >= 4), last);
            QVERIFY2(result.bOk, qPrintable(QString("frame %1: %2").arg(k).arg(result.strReason.c_str())));
            // What the uncovered two thirds place: 0.80 px at worst (frame 6), 0.1 before the cover.
            const double error = dQuadError(result.hom, truth, inside);
            QVERIFY2(error < 0.9, qPrintable(QString("frame %1: %2 px").arg(k).arg(error)));
            if (k >= 4)
                QVERIFY2(result.dCoveredFraction > 0.2, qPrintable(QString::number(result.dCoveredFraction)));
            last = result.hom;
        }
    }

    void alignerFollowsAFlash_data()
    {
        QTest::addColumn<double>("gain");
        QTest::newRow("half the light") << 0.5;
        QTest::newRow("60% more") << 1.6;
    }
    // One frame's light jumps (a flash, an exposure change) and the next comes back. The plain
    // moments then jump from the last frame's light as under a cover; the light that leaves
    // the smaller misfit is taken, and each frame is matched.
    void alignerFollowsAFlash()
    {
        QFETCH(double, gain);
        const std::vector<Point2>& inside = kInside;
        std::mt19937 random(47);
        std::normal_distribution<float> noise(0.0f, 0.008f);
        auto frameAt = [&](const Homography& motion, double light) {
            ImageF image = imgPlainCardFrame(motion, Homography());
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    image.at(x, y) = float(light * image.at(x, y) + 0.05 * (1.0 - light)) + noise(random);
            return image;
        };
        PlanarAligner aligner(2);
        QVERIFY(aligner.stSetReference(frameAt(Homography(), 1.0), inside, AlignParameters {}).ok());
        Homography last;
        for (int k = 1; k <= 6; ++k) {
            const Homography truth = homTurningCard(k);
            const AlignResult result = aligner.align(frameAt(truth, k == 4 ? gain : 1.0), last);
            QVERIFY2(result.bOk, qPrintable(QString("frame %1: %2").arg(k).arg(result.strReason.c_str())));
            // 0.27 px at worst (the dimmed frame), 0.15 on the others.
            const double error = dQuadError(result.hom, truth, inside);
            QVERIFY2(error < 0.3, qPrintable(QString("frame %1: %2 px").arg(k).arg(error)));
            if (k == 4)
                QVERIFY2(std::fabs(result.dGain - gain) < 0.02, qPrintable(QString::number(result.dGain)));
            last = result.hom;
        }
    }

    void alignerTellsTheSpreadUnderGrain_data()
    {
        QTest::addColumn<bool>("faint");
        QTest::addColumn<double>("grain");
        // The corners' scatter against the spread with the grain taken out: 1.7 to 2.3 times
        // it. Against the plain spread up to 2.8 times (textured, 0.1) and 3.0 (faint, 0.016).
        QTest::newRow("textured, grain of 0.03") << false << 0.03;
        QTest::newRow("textured, grain of 0.07") << false << 0.07;
        QTest::newRow("textured, grain of 0.1") << false << 0.1;
        QTest::newRow("faint marks, grain of 0.004") << true << 0.004;
        QTest::newRow("faint marks, grain of 0.008") << true << 0.008;
        QTest::newRow("faint marks, grain of 0.016") << true << 0.016;
    }
    // The fit's spread with the grain in the gradients taken out of its information follows
    // how far grainy frames scatter, on a textured card and on smooth shading with a few faint
    // marks, where the plain spread takes the grain for detail.
    void alignerTellsTheSpreadUnderGrain()
    {
        QFETCH(bool, faint);
        QFETCH(double, grain);
        const Texture texture(53);
        std::mt19937 random(59);
        std::normal_distribution<float> noise(0.0f, float(grain));
        auto card = [](const Point2& c) { return dFaintMarksCard(c, 0.15); };
        auto frameAt = [&](const Homography& motion) {
            ImageF image = faint ? imgCardFrame(motion, Homography(), card) : imgFrame(texture, motion);
            vAddGrain(image, random, noise);
            return image;
        };
        AlignParameters parameters;
        parameters.bGrainUncertainty = true;
        PlanarAligner aligner(2);
        QVERIFY(aligner.stSetReference(frameAt(Homography()), kInside, parameters).ok());
        Homography last;
        double errors = 0.0;
        double spreads = 0.0;
        const int frames = 16;
        for (int k = 1; k <= frames; ++k) {
            const Homography truth = homMotion(0.8 * k, 1.0 + 0.01 * k, 0.0, 1e-4 * k, 0.0, 2.0 * k, -1.0 * k);
            const AlignResult result = aligner.align(frameAt(truth), last);
            QVERIFY2(result.bOk, qPrintable(QString("frame %1: %2").arg(k).arg(result.strReason.c_str())));
            QVERIFY(result.dGrainUncertainty >= result.dUncertainty);
            const double error = dQuadError(result.hom, truth, kInside);
            errors += error * error / frames;
            spreads += result.dGrainUncertainty * result.dGrainUncertainty / frames;
            last = result.hom;
        }
        const double ratio = std::sqrt(errors / spreads);
        QVERIFY2(ratio > 1.0 && ratio < 2.5, qPrintable(QString("%1 times").arg(ratio)));
    }

    void alignerPlacesAGrainyCardAsItsGrainAllows_data()
    {
        QTest::addColumn<double>("grain");
        QTest::addColumn<double>("bound");
        // Unsmoothed: 0.0089, 0.24 and 0.40 px; smoothed 0.0089, 0.20 and 0.31.
        QTest::newRow("no grain") << 0.0 << 0.02;
        QTest::newRow("grain of 0.07") << 0.07 << 0.22;
        QTest::newRow("grain of 0.1") << 0.1 << 0.35;
    }
    // Grain in both the reference and the frame: the gradients a step's equations are weighed
    // with carry it too, and unsmoothed they place a smooth card well off what its grain
    // allows. The corners' root mean square error over eight frames of a card turning by 3
    // degrees and growing by 3% a frame.
    void alignerPlacesAGrainyCardAsItsGrainAllows()
    {
        QFETCH(double, grain);
        QFETCH(double, bound);
        GrainyCard card(53, 59, grain);
        PlanarAligner aligner(2);
        QVERIFY(aligner.stSetReference(card.imgAt(Homography()), kInside, AlignParameters {}).ok());
        Homography last;
        double squares = 0.0;
        const int frames = 8;
        for (int k = 1; k <= frames; ++k) {
            const Homography truth = homMotion(3.0 * k, 1.0 + 0.03 * k, 0.0, 1e-4 * k, 0.0, 2.0 * k, -1.0 * k);
            const AlignResult result = aligner.align(card.imgAt(truth), last);
            QVERIFY2(result.bOk, qPrintable(QString("frame %1: %2").arg(k).arg(result.strReason.c_str())));
            const double rms = dRmsDistance(vecApply(result.hom, kInside), vecApply(truth, kInside));
            squares += rms * rms / frames;
            last = result.hom;
        }
        QVERIFY2(std::sqrt(squares) < bound, qPrintable(QString("%1 px").arg(std::sqrt(squares))));
    }

    // A grainy card growing to half as large again: read at the reference's samples, the
    // larger frames hold finer detail and finer grain than the reference, which the steps
    // take for motion. The corners' root mean square error over the frames that show the card
    // over 1.2 times larger: 0.306 px matched as they are, 0.281 with their last steps taken
    // on the frame blurred to the reference's detail.
    void alignerPlacesAGrowingGrainyCard()
    {
        GrainyCard card(61, 67, 0.07);
        PlanarAligner aligner(2);
        QVERIFY(aligner.stSetReference(card.imgAt(Homography()), kInside, AlignParameters {}).ok());
        Homography last;
        double squares = 0.0;
        int counted = 0;
        for (int k = 1; k <= 8; ++k) {
            const double scale = 1.0 + 0.06 * k;
            const Homography truth = homMotion(1.0 * k, scale, 0.0, 0.0, 0.0, 1.0 * k, -1.0 * k);
            const AlignResult result = aligner.align(card.imgAt(truth), last);
            QVERIFY2(result.bOk, qPrintable(QString("frame %1: %2").arg(k).arg(result.strReason.c_str())));
            const double rms = dRmsDistance(vecApply(result.hom, kInside), vecApply(truth, kInside));
            if (scale > 1.2) {
                squares += rms * rms;
                ++counted;
            }
            last = result.hom;
        }
        const double error = std::sqrt(squares / counted);
        QVERIFY2(error < 0.29, qPrintable(QString("%1 px").arg(error)));
    }

    // A plain card's smooth shading places it only while the match keeps the reference's light:
    // a gain and bias fitted on every frame take up a shift along the shading, and on a grainy
    // card with few marks that leaves frames off by more than the grain allows. The light is
    // kept while keeping it fits as well, and fitted once a frame shows it changed.
    void alignerKeepsTheLightUntilAFrameShowsItChanged()
    {
        const std::vector<Point2>& inside = kInside;
        std::mt19937 random(11);
        std::normal_distribution<float> noise(0.0f, 0.008f);
        // Smooth shading with a few faint dots, under grain.
        auto card = [](const Point2& c) { return dFaintMarksCard(c, 0.15); };
        auto grainy = [&](const Homography& motion, double gain) {
            ImageF image = imgCardFrame(motion, Homography(), card);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    image.at(x, y) = float(gain * image.at(x, y) - 0.1 * (gain - 1.0)) + noise(random);
            return image;
        };
        PlanarAligner aligner(2);
        QVERIFY(aligner.stSetReference(grainy(Homography(), 1.0), inside, AlignParameters {}).ok());
        Homography last;
        Homography before;
        QStringList seen;
        double steady = 0.0;
        double worstChanged = 0.0;
        for (int k = 1; k <= 10; ++k) {
            // The light changes from the seventh frame on.
            const double gain = k < 7 ? 1.0 : 1.0 + 0.06 * (k - 6);
            const Homography truth = homMotion(0.4 * k, 1.0 + 0.006 * k, 0.0, 1e-4 * k, -5e-5 * k, 2.5 * k, -1.5 * k);
            const AlignResult result
                = aligner.align(grainy(truth, gain), homPredictNext(last, before));
            QVERIFY2(result.bOk,
                qPrintable(seen.join(QLatin1Char('\n')) + QString("\nframe %1: ").arg(k) + result.strReason.c_str()));
            const double error = dQuadError(result.hom, truth, inside);
            seen << QString("frame %1: light x%2, %3 px, gain %4, bias %5")
                        .arg(k)
                        .arg(gain)
                        .arg(error, 0, 'f', 3)
                        .arg(result.dGain, 0, 'f', 3)
                        .arg(result.dBias, 0, 'f', 4);
            if (k < 7)
                steady += error / 6.0;
            else
                worstChanged = std::max(worstChanged, error);
            if (k >= 7)
                QVERIFY2(std::fabs(result.dGain - gain) < 0.03, qPrintable(seen.join(QLatin1Char('\n'))));
            before = last;
            last = result.hom;
        }
        qInfo("%s", qPrintable(seen.join(QLatin1Char('\n'))));
        // 0.13 px on average (0.14 with the light fitted), 0.31 at worst once it changed; kept
        // through the change, the light ran frame 7 7.5 px off.
        QVERIFY2(steady < 0.15, qPrintable(seen.join(QLatin1Char('\n'))));
        QVERIFY2(worstChanged < 0.4, qPrintable(seen.join(QLatin1Char('\n'))));
    }

    // A cover growing over the plain card frame by frame, as a hand sweeps in: each frame is
    // matched from the one before, the cover found on each and the frame judged over what
    // shows; once too little shows, the frame is refused, never matched off.
    void alignerFollowsAPlainCardUnderAGrowingCover()
    {
        const std::vector<Point2>& inside = kInside;
        PlanarAligner aligner(2);
        QVERIFY(aligner.stSetReference(imgPlainCardFrame(Homography(), Homography()), inside, AlignParameters {}).ok());
        Homography last;
        Homography before;
        bool refused = false;
        QStringList seen;
        for (int k = 1; k <= 12 && !refused; ++k) {
            const Homography truth = homMotion(0.3 * k, 1.0 + 0.004 * k, 0.0, 0.0, 0.0, 2.0 * k, -1.2 * k);
            ImageF frame = imgPlainCardFrame(truth, Homography());
            const double share = dPaintDisc(frame, truth.apply({100.0 + 5.0 * k, 150.0 - 3.0 * k}), 6.0 + 5.0 * k,
                imgRasterisePolygon(vecApply(truth, inside), kWidth, kHeight));
            const AlignResult result = aligner.align(frame, homPredictNext(last, before), {}, k > 1 ? &last : nullptr);
            const double error = dQuadError(result.hom, truth, inside);
            seen << QString(
                "frame %1: %2% under the cover, %3 (%4 px, %5% taken as covered, %6% of the rest's detail fits)")
                        .arg(k)
                        .arg(100.0 * share, 0, 'f', 0)
                        .arg(result.bOk ? QString("matched") : QString::fromStdString(result.strReason))
                        .arg(error, 0, 'f', 3)
                        .arg(100.0 * result.dCoveredFraction, 0, 'f', 0)
                        .arg(100.0 * result.dOpenDetailFraction, 0, 'f', 0);
            if (!result.bOk) {
                refused = true;
                // Refused for the cover, and said so (once "the match ran away" at 42%).
                QVERIFY2(share > 0.4 && result.eFailure == AlignFailure::Occluded
                        && result.strReason.find("covered") != std::string::npos,
                    qPrintable(seen.join(QLatin1Char('\n'))));
                continue;
            }
            QVERIFY2(error < 0.1, qPrintable(seen.join(QLatin1Char('\n'))));
            if (share > 0.05)
                QVERIFY2(result.dOpenDetailFraction > 0.9
                        && std::fabs(result.dCoveredFraction - share) < 0.05 + 0.25 * share,
                    qPrintable(seen.join(QLatin1Char('\n'))));
            before = last;
            last = result.hom;
        }
        qInfo("%s", qPrintable(seen.join(QLatin1Char('\n'))));
        QVERIFY2(refused, qPrintable(seen.join(QLatin1Char('\n'))));
    }

    // The same card with its marks upside down (another card of the same shading): the pixels
    // kept still correlate almost perfectly, but the marks do not fit, so the match fails and
    // says why.
    void alignerRefusesAMatchWhoseDetailDoesNotFit()
    {
        const Homography truth = homMotion(1, 1.01, 0.0, 0.0, 0.0, 2.0, -1.0);
        const std::vector<Point2>& inside = kInside;
        PlanarAligner aligner(2);
        QVERIFY(aligner.stSetReference(imgPlainCardFrame(Homography(), Homography()), inside, AlignParameters {}).ok());
        const AlignResult same = aligner.align(imgPlainCardFrame(truth, Homography()), truth);
        QVERIFY2(same.bOk, same.strReason.c_str());
        const AlignResult other = aligner.align(imgPlainCardFrame(truth, Homography(), true), truth);
        QVERIFY(!other.bOk);
        QCOMPARE(int(other.eFailure), int(AlignFailure::WeakMatch));
        QVERIFY2(QString::fromStdString(other.strReason).contains(QStringLiteral("detail")), other.strReason.c_str());
        QVERIFY(other.dCorrelation > 0.9);
        QVERIFY(other.dDetailFraction < 0.5);
    }

    // An unrelated picture is a failure with a low confidence, never a success.
    void alignerFailsOnUnrelatedImage()
    {
        const Texture texture(13);
        PlanarAligner aligner(2);
        QVERIFY(aligner.stSetReference(imgFrame(texture, Homography()), kQuad, AlignParameters {}).ok());
        for (const unsigned seed : {14u, 15u, 16u}) {
            const AlignResult result = aligner.align(imgFrame(Texture(seed), Homography()), Homography());
            QVERIFY(!result.bOk);
            QVERIFY2(result.eFailure == AlignFailure::WeakMatch || result.eFailure == AlignFailure::Occluded
                    || result.eFailure == AlignFailure::Diverged,
                result.strReason.c_str());
            QVERIFY(result.dCorrelation < aligner.parameters().dMinCorrelation);
            QVERIFY(!result.strReason.empty());
        }
        // A flat frame where the region should be.
        ImageF flat(kWidth, kHeight, 1);
        flat.fill(0.5f);
        const AlignResult blank = aligner.align(flat, Homography());
        QVERIFY(!blank.bOk);
        QCOMPARE(int(blank.eFailure), int(AlignFailure::WeakMatch));
    }

    // A motion that carries the region out of the frame is told as such.
    void alignerReportsRegionLeavingFrame()
    {
        const Texture texture(17);
        PlanarAligner aligner(1);
        QVERIFY(aligner.stSetReference(imgFrame(texture, Homography()), kQuad, AlignParameters {}).ok());
        const Homography away = Homography::translation(200, 0);
        const AlignResult result = aligner.align(imgFrame(texture, away), away);
        QVERIFY(!result.bOk);
        QCOMPARE(int(result.eFailure), int(AlignFailure::LeftImage));
        const AlignResult gone = aligner.align(imgFrame(texture, away), Homography::translation(900, 0));
        QCOMPARE(int(gone.eFailure), int(AlignFailure::LeftImage));
    }

    // A move the seed does not predict, beyond the pyramid's reach, is found by the search.
    void alignerSearchFindsLargeMove()
    {
        const Texture texture(19);
        const Homography truth = Homography::translation(41.0, -23.5);
        AlignParameters params;
        params.iLevels = 2;
        PlanarAligner aligner(2);
        QVERIFY(aligner.stSetReference(imgFrame(texture, Homography()), kQuad, params).ok());
        const AlignResult blind = aligner.align(imgFrame(texture, truth), Homography());
        QVERIFY(!blind.bOk || dQuadError(blind.hom, truth) > 1.0);
        params.dSearchRadius = 60.0;
        QVERIFY(aligner.stSetReference(imgFrame(texture, Homography()), kQuad, params).ok());
        const AlignResult searched = aligner.align(imgFrame(texture, truth), Homography());
        QVERIFY2(searched.bOk, searched.strReason.c_str());
        QVERIFY(dQuadError(searched.hom, truth) < 1e-3);
    }

    // A homography is the same motion at any scale, a negative one included; and a region seen
    // in strong perspective is judged by its own outline, not by its bounding box (whose
    // corners this motion sends beyond the horizon).
    void alignerTakesAnySeedScaleAndStrongPerspective()
    {
        const Texture texture(31);
        const std::vector<Point2> diamond {{160, 40}, {240, 120}, {160, 200}, {80, 120}};
        const Homography tilt = Homography::translation(160, 120) * Homography({1, 0, 0, 0, 1, 0, 0.0075, 0.0075, 1})
            * Homography::translation(-160, -120);
        const Homography truth = Homography::translation(-40, -35) * tilt;
        // The region's bounding-box corner (80, 40) lies beyond the horizon; its own corners do not.
        QVERIFY(tilt(2, 0) * 80 + tilt(2, 1) * 40 + tilt(2, 2) < 0.0);
        for (const Point2& p : diamond)
            QVERIFY(tilt(2, 0) * p.x + tilt(2, 1) * p.y + tilt(2, 2) > 0.0);
        PlanarAligner aligner(2);
        QVERIFY(aligner.stSetReference(imgFrame(texture, Homography()), diamond, AlignParameters {}).ok());
        const ImageF frame = imgFrame(texture, truth);
        for (const double scale : {1.0, -1.0, 1e-3, -250.0}) {
            std::array<double, 9> values = (Homography::translation(0.8, -0.6) * truth).values();
            for (double& v : values)
                v *= scale;
            const AlignResult result = aligner.align(frame, Homography(values));
            QVERIFY2(result.bOk, result.strReason.c_str());
            QVERIFY2(dQuadError(result.hom, truth, diamond) < 1e-3,
                qPrintable(QString::number(dQuadError(result.hom, truth, diamond))));
        }
        // A seed that folds the region, or cannot be inverted, is refused as such.
        const AlignResult folded = aligner.align(frame, Homography::scaling(-1, 1));
        QCOMPARE(int(folded.eFailure), int(AlignFailure::BadInput));
        const AlignResult singular = aligner.align(frame, Homography({1, 2, 3, 2, 4, 6, 0, 0, 1}));
        QCOMPARE(int(singular.eFailure), int(AlignFailure::BadInput));
    }

    // The uncertainty the aligner reports follows the error that noise causes.
    void alignerUncertaintyFollowsNoise()
    {
        const Texture texture(37);
        const Homography truth = homMotion(1, 1.01, 0.01, 5e-5, 5e-5, 0.6, -0.4);
        PlanarAligner aligner(2);
        QVERIFY(aligner.stSetReference(imgFrame(texture, Homography()), kQuad, AlignParameters {}).ok());
        std::mt19937 random(41);
        std::normal_distribution<float> noise(0.0f, 0.03f);
        double squaredError = 0.0;
        double squaredSpread = 0.0;
        const int trials = 8;
        for (int trial = 0; trial < trials; ++trial) {
            ImageF frame = imgFrame(texture, truth);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    frame.at(x, y) += noise(random);
            const AlignResult result = aligner.align(frame, Homography());
            QVERIFY2(result.bOk, result.strReason.c_str());
            // The uncertainty is a corner's; compare with the corners' root mean square error.
            const double rms = dRmsDistance(vecApply(result.hom, kQuad), vecApply(truth, kQuad));
            squaredError += rms * rms / trials;
            squaredSpread += result.dUncertainty * result.dUncertainty / trials;
        }
        const double ratio = std::sqrt(squaredError / squaredSpread);
        QVERIFY2(ratio > 0.3 && ratio < 3.0,
            qPrintable(QString("%1 %2").arg(std::sqrt(squaredError)).arg(std::sqrt(squaredSpread))));
        QVERIFY(std::sqrt(squaredSpread) > 1e-3);
    }

    // A point beyond a small region, where its motion is extrapolated, is less certain than
    // the region's outline; the spread reported for it follows the error noise causes there.
    void alignerUncertaintyOfAPointBeyondTheRegion()
    {
        const Texture texture(37);
        const Homography truth = homMotion(1, 1.01, 0.01, 5e-5, 5e-5, 0.6, -0.4);
        const std::vector<Point2> patch {{140, 100}, {180, 100}, {180, 140}, {140, 140}};
        const Point2 beyond {110, 70};
        PlanarAligner aligner(2);
        QVERIFY(aligner.stSetReference(imgFrame(texture, Homography()), patch, AlignParameters {}).ok());
        aligner.setCheckPoints({beyond});
        std::mt19937 random(43);
        std::normal_distribution<float> noise(0.0f, 0.03f);
        double squaredError = 0.0;
        double squaredSpread = 0.0;
        const int trials = 12;
        for (int trial = 0; trial < trials; ++trial) {
            ImageF frame = imgFrame(texture, truth);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    frame.at(x, y) += noise(random);
            const AlignResult result = aligner.align(frame, Homography());
            QVERIFY2(result.bOk, result.strReason.c_str());
            QVERIFY2(result.dCheckUncertainty > 1.5 * result.dUncertainty,
                qPrintable(QString("%1 %2").arg(result.dCheckUncertainty).arg(result.dUncertainty)));
            const Point2 found = result.hom.apply(beyond);
            const Point2 right = truth.apply(beyond);
            squaredError += (std::pow(found.x - right.x, 2) + std::pow(found.y - right.y, 2)) / trials;
            squaredSpread += result.dCheckUncertainty * result.dCheckUncertainty / trials;
        }
        const double ratio = std::sqrt(squaredError / squaredSpread);
        qInfo("point beyond the region: error %.3f px, reported %.3f", std::sqrt(squaredError), std::sqrt(squaredSpread));
        QVERIFY2(ratio > 0.3 && ratio < 3.0,
            qPrintable(QString("%1 %2").arg(std::sqrt(squaredError)).arg(std::sqrt(squaredSpread))));
    }

    // Smooth shading with a few small marks that do not fit exactly: the frame's misfit lies
    // on the marks' pixels only (as where sharp marks are resampled), the shading fits. The
    // marks also carry the fit, so the point's spread must be taken from each pixel's own
    // misfit: the residuals' mean size over the patch, mostly plain, leaves a point at the
    // patch's corner several times too certain. The spread reported follows the error there.
    void alignerUncertaintyWhereTheMarksMisfit()
    {
        const std::vector<Point2> patch {{130, 90}, {190, 90}, {190, 150}, {130, 150}};
        const Point2 corner {130, 90};
        std::mt19937 random(53);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::vector<Point2> marks;
        std::vector<double> levels;
        for (int i = 0; i < 10; ++i) {
            marks.push_back({135.0 + 50.0 * unit(random), 95.0 + 50.0 * unit(random)});
            levels.push_back((unit(random) < 0.5 ? -1.0 : 1.0) * (0.15 + 0.15 * unit(random)));
        }
        // The shading and the marks (sigma 1.5 px) seen through the motion; the misfit's grain
        // on the marks' pixels, when given.
        std::normal_distribution<double> noise(0.0, 0.02);
        const auto render = [&](const Homography& motion, std::normal_distribution<double>* misfit) {
            const Homography back = *homInverse(motion);
            ImageF image(kWidth, kHeight, 1);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const Point2 p = back.apply({double(x), double(y)});
                    double v = 0.3 + 0.0015 * p.x + 0.001 * p.y + 0.03 * std::cos(p.x / 40.0) * std::cos(p.y / 50.0);
                    bool onMark = false;
                    for (std::size_t i = 0; i < marks.size(); ++i) {
                        const double r = std::hypot(p.x - marks[i].x, p.y - marks[i].y);
                        v += levels[i] * std::exp(-0.5 * r * r / 2.25);
                        onMark = onMark || r < 3.0;
                    }
                    image.at(x, y) = float(v + (misfit && onMark ? (*misfit)(random) : 0.0));
                }
            return image;
        };
        PlanarAligner aligner(2);
        AlignParameters parameters;
        parameters.bPixelMisfitSpread = true;
        QVERIFY(aligner.stSetReference(render(Homography(), nullptr), patch, parameters).ok());
        aligner.setCheckPoints({corner});
        double squaredError = 0.0;
        double squaredSpread = 0.0;
        const int trials = 12;
        for (int trial = 0; trial < trials; ++trial) {
            const Homography truth = homMotion(0.5 * unit(random), 1.0 + 0.01 * unit(random), 0.0, 0.0, 0.0,
                unit(random) - 0.5, unit(random) - 0.5);
            const AlignResult result = aligner.align(render(truth, &noise), Homography());
            QVERIFY2(result.bOk, result.strReason.c_str());
            const Point2 found = result.hom.apply(corner);
            const Point2 right = truth.apply(corner);
            squaredError += (std::pow(found.x - right.x, 2) + std::pow(found.y - right.y, 2)) / trials;
            squaredSpread += result.dCheckUncertainty * result.dCheckUncertainty / trials;
        }
        const double ratio = std::sqrt(squaredError / squaredSpread);
        qInfo("marks that misfit: error %.3f px, reported %.3f", std::sqrt(squaredError), std::sqrt(squaredSpread));
        QVERIFY2(ratio > 0.3 && ratio < 3.0,
            qPrintable(QString("%1 %2").arg(std::sqrt(squaredError)).arg(std::sqrt(squaredSpread))));
    }

    void circlingStepsAreSkippedByWholeRounds_data()
    {
        // Each step a shift of the fit's motion (pixels) and its slack; `within` 1e-5 px.
        QTest::addColumn<QVector<QPointF>>("shifts");
        QTest::addColumn<QVector<double>>("slacks");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("skipped");
        const QPointF a(0.2, 0.0);
        const QPointF b(-0.1, 0.3);
        const QPointF c(0.0, -0.25);
        const QPointF d(0.4, 0.1);
        const QPointF tiny(2e-6, -3e-6);
        // A round of three came back exactly: the whole rounds of the steps left, so that the
        // fit ends on the step of the round it would have ended on.
        QTest::newRow("three, 24 left") << QVector<QPointF> {a, b, c, a, b, c} << QVector<double>(6, 0.5) << 24 << 24;
        QTest::newRow("three, 23 left") << QVector<QPointF> {a, b, c, a, b, c} << QVector<double>(6, 0.5) << 23 << 21;
        QTest::newRow("three, 2 left") << QVector<QPointF> {a, b, c, a, b, c} << QVector<double>(6, 0.5) << 2 << 0;
        QTest::newRow("two, closing inside the bound")
            << QVector<QPointF> {d, a, b, a + tiny, b - tiny} << QVector<double>(5, 0.1) << 25 << 24;
        QTest::newRow("four") << QVector<QPointF> {a, b, c, d, a, b, c, d} << QVector<double>(8, 0.3) << 27 << 24;
        // Not (yet) a circle: a round that came back only in part, one still 0.1 px off, the
        // same motions at another slack (the weights differ), steps that settle.
        QTest::newRow("one step of three back")
            << QVector<QPointF> {d, a, b, c, a} << QVector<double>(5, 0.5) << 25 << 0;
        QTest::newRow("a round 0.1 px off")
            << QVector<QPointF> {a, b, a + QPointF(0.1, 0.0), b} << QVector<double>(4, 0.5) << 26 << 0;
        QTest::newRow("another slack")
            << QVector<QPointF> {a, b, a, b} << QVector<double> {0.1, 0.5, 0.3, 0.5} << 26 << 0;
        QTest::newRow("settling")
            << QVector<QPointF> {QPointF(0.4, 0), QPointF(0.2, 0), QPointF(0.1, 0), QPointF(0.05, 0),
                   QPointF(0.025, 0), QPointF(0.0125, 0)}
            << QVector<double>(6, 0.1) << 24 << 0;
    }
    // A fit whose steps circle through the same few motions skips the rest of its whole rounds,
    // and only once the last round came back entirely, within the bound and at the same slack.
    void circlingStepsAreSkippedByWholeRounds()
    {
        QFETCH(QVector<QPointF>, shifts);
        QFETCH(QVector<double>, slacks);
        QFETCH(int, left);
        QFETCH(int, skipped);
        // A region's normalised square put at (300, 200), 80 px wide, then shifted.
        std::vector<std::pair<Homography, double>> visited;
        for (int i = 0; i < shifts.size(); ++i)
            visited.emplace_back(Homography::translation(300 + shifts[i].x(), 200 + shifts[i].y())
                    * Homography({40, 0, 0, 0, 40, 0, 0, 0, 1}),
                slacks[i]);
        QCOMPARE(iCircledSteps(visited, 1e-5, left), skipped);
    }

    // One, two or four threads give the same answer (on a grainy frame, where every sample's
    // share counts: on a clean one any weighting finds the same exact answer).
    void alignerAgreesAcrossThreads()
    {
        const Texture texture(23);
        const Homography truth = homMotion(1.5, 1.02, 0.01, 1e-4, 1e-4, 1.25, -0.75);
        const ImageF reference = imgFrame(texture, Homography());
        ImageF frame = imgFrame(texture, truth);
        std::mt19937 random(47);
        std::normal_distribution<float> noise(0.0f, 0.02f);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                frame.at(x, y) += noise(random);
        std::vector<Homography> answers;
        for (const int threads : {1, 2, 4}) {
            PlanarAligner aligner(threads);
            QVERIFY(aligner.stSetReference(reference, kQuad, AlignParameters {}).ok());
            for (int repeat = 0; repeat < 3; ++repeat) {
                const AlignResult result = aligner.align(frame, Homography());
                QVERIFY(result.bOk);
                answers.push_back(result.hom);
            }
        }
        for (const Homography& answer : answers)
            QVERIFY(dQuadError(answer, answers.front()) < 1e-6);
    }

    void alignerRefusesUnusableReference_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("model");
        QTest::addColumn<QString>("reason");
        QTest::newRow("flat region") << 0 << int(MotionModel::Perspective) << "flat";
        QTest::newRow("stripes, translation") << 1 << int(MotionModel::Translation) << "texture";
        QTest::newRow("empty region") << 2 << int(MotionModel::Perspective) << "empty";
        QTest::newRow("tiny region") << 3 << int(MotionModel::Perspective) << "too small";
        QTest::newRow("matte of another size") << 4 << int(MotionModel::Perspective) << "matte";
        QTest::newRow("bad parameters") << 5 << int(MotionModel::Perspective) << "parameters";
    }
    // A reference the aligner cannot use is refused with its reason, and nothing is aligned
    // with it afterwards.
    void alignerRefusesUnusableReference()
    {
        QFETCH(int, kind);
        QFETCH(int, model);
        QFETCH(QString, reason);
        ImageF reference(kWidth, kHeight, 1);
        reference.fill(0.5f);
        if (kind == 1)
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    reference.at(x, y) = float(0.5 + 0.3 * std::sin(0.4 * x));
        else if (kind >= 2)
            reference = imgFrame(Texture(3), Homography());
        ImageF matte = imgRasterisePolygon(kQuad, kWidth, kHeight);
        if (kind == 2)
            matte.fill(0.0f);
        if (kind == 3)
            matte = imgRasterisePolygon({{100, 100}, {103, 100}, {103, 103}, {100, 103}}, kWidth, kHeight);
        if (kind == 4)
            matte = ImageF(kWidth / 2, kHeight, 1);
        AlignParameters params;
        params.eModel = MotionModel(model);
        if (kind == 5)
            params.dTolerance = -1.0;
        PlanarAligner aligner(1);
        QVERIFY(aligner.stSetReference(imgFrame(Texture(3), Homography()), kQuad, AlignParameters {}).ok());
        const Status set = aligner.stSetReference(reference, matte, params);
        QVERIFY(!set.ok());
        QVERIFY2(QString::fromStdString(set.error()).contains(reason), set.error().c_str());
        QVERIFY(!aligner.hasReference());
        const AlignResult result = aligner.align(reference, Homography());
        QVERIFY(!result.bOk);
        QCOMPARE(int(result.eFailure), int(AlignFailure::BadInput));
    }

    // A track through a sequence, each frame against the reference and seeded by the motion
    // before: the error does not grow with the frames.
    void trackingAgainstReferenceDoesNotDrift()
    {
        const Texture texture(29);
        PlanarAligner aligner(2);
        QVERIFY(aligner.stSetReference(imgFrame(texture, Homography()), kQuad, AlignParameters {}).ok());
        Homography current;
        Homography before;
        double worst = 0.0;
        for (int k = 1; k <= 8; ++k) {
            const double t = k / 8.0;
            const Homography truth
                = homMotion(6 * t, 1 + 0.08 * t * t, 0.03 * t, 3e-4 * t, -2e-4 * t * t, 12 * t, -7 * t * t);
            const Homography seed = k >= 2 ? homPredictNext(current, before) : current;
            const AlignResult result = aligner.align(imgFrame(texture, truth), seed);
            QVERIFY2(result.bOk, result.strReason.c_str());
            before = current;
            current = result.hom;
            worst = std::max(worst, dQuadError(current, truth));
        }
        QVERIFY2(worst < 1e-3, qPrintable(QString::number(worst)));
    }
};

PLINTRA_TEST_MAIN(TstImaging)
#include "tst_imaging.moc"
