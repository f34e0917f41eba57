// The imaging core's matte on images whose answer is known: a coloured object over a textured
// plate, compared with the plate without it: alpha inside and away from the object, the
// thresholds (given and automatic), the filters, the matte kinds, spill suppression, the
// composite, clean plates that cover only part of the frame, and a frame without any plate.
#include "TestEnvironment.h"

#include "standin/imaging/Matte.h"
#include "tools/common/SoftObjectScene.h"

#include <algorithm>
#include <cmath>

using namespace standin::imaging;

namespace {

constexpr int kiW = 160;
constexpr int kiH = 120;
constexpr double kdRadius = 20.0;
const Point2 kCentre {80.0, 60.0};

double dTexture(double u, double v, int channel)
{
    return 128.0 + 45.0 * std::sin(0.23 * u + 0.9 * channel) * std::cos(0.19 * v) + 30.0 * std::sin(0.07 * (u + 2 * v))
        + 15.0 * std::cos(0.31 * u - 0.27 * v + channel);
}

bool bInObject(int x, int y)
{
    return std::hypot(x - kCentre.x, y - kCentre.y) <= kdRadius;
}

// The plate, with the object (a flat colour) unless clean.
Image8 imgFrame(bool clean)
{
    Image8 image(kiW, kiH, 4);
    for (int y = 0; y < kiH; ++y)
        for (int x = 0; x < kiW; ++x) {
            const bool on = !clean && bInObject(x, y);
            const std::uint8_t objectColour[3] = {200, 20, 230};
            for (int c = 0; c < 3; ++c)
                image.at(x, y, c) = on ? objectColour[c]
                                       : std::uint8_t(std::clamp(std::lround(dTexture(x, y, c)), 0L, 255L));
            image.at(x, y, 3) = 255;
        }
    return image;
}

// A square around the object with some room.
std::vector<Point2> vecShape(double half = kdRadius + 8.0)
{
    return {{kCentre.x - half, kCentre.y - half}, {kCentre.x + half, kCentre.y - half},
        {kCentre.x + half, kCentre.y + half}, {kCentre.x - half, kCentre.y + half}};
}

// Mean alpha over the object's pixels at least `inset` inside its edge, and over the pixels
// at least `away` from it.
void vMeans(const ImageF& alpha, double& inside, double& outside, double inset = 1.5, double away = 3.0)
{
    double in = 0.0;
    double out = 0.0;
    int nIn = 0;
    int nOut = 0;
    for (int y = 0; y < kiH; ++y)
        for (int x = 0; x < kiW; ++x) {
            const double r = std::hypot(x - kCentre.x, y - kCentre.y);
            if (r <= kdRadius - inset) {
                in += alpha.at(x, y);
                ++nIn;
            } else if (r >= kdRadius + away) {
                out += alpha.at(x, y);
                ++nOut;
            }
        }
    inside = nIn ? in / nIn : 0.0;
    outside = nOut ? out / nOut : 1.0;
}

// Frame k of a square (half-size 15) that moves 3 pixels right and 1 down a frame over the
// plate, with noise of its own in every frame (about 12 levels, the same for a given k).
constexpr int kiHalf = 15;
Point2 ptSquareCentre(int k)
{
    return {80.0 + 3 * k, 60.0 + k};
}

bool bInSquare(int k, int x, int y)
{
    const Point2 c = ptSquareCentre(k);
    return std::abs(x - c.x) <= kiHalf && std::abs(y - c.y) <= kiHalf;
}

Image8 imgNoisySquare(int k)
{
    Image8 image = imgFrame(true);
    std::uint32_t seed = 2654435761u * std::uint32_t(k + 100);
    auto uniform = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24);
    };
    for (int y = 0; y < kiH; ++y)
        for (int x = 0; x < kiW; ++x)
            for (int c = 0; c < 3; ++c) {
                const double noise = 12.0 * (uniform() + uniform() + uniform() + uniform() - 2.0) * std::sqrt(3.0);
                const double base = bInSquare(k, x, y) ? (c == 1 ? 30.0 : 210.0) : double(image.at(x, y, c));
                image.at(x, y, c) = std::uint8_t(std::clamp(std::lround(base + noise), 0L, 255L));
            }
    return image;
}

} // namespace

class TstMatteCore : public QObject {
    Q_OBJECT

private slots:
    // The object is opaque and the plate clear, with the thresholds given or found.
    void insideAndOutside_data()
    {
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<double>("softness");
        QTest::newRow("given thresholds") << false << 1.0;
        QTest::newRow("automatic thresholds") << true << 1.0;
        QTest::newRow("hard edge") << false << 0.01;
    }
    void insideAndOutside()
    {
        QFETCH(bool, automatic);
        QFETCH(double, softness);
        MatteOptions o;
        o.bAutoThresholds = automatic;
        o.dSoftnessRGB = softness;
        Result<ImageF> alpha = resMatteAlpha(imgFrame(false), {{imgFrame(true), {}}}, vecShape(), o);
        QVERIFY2(alpha.ok(), alpha.error().c_str());
        double inside = 0.0;
        double outside = 0.0;
        vMeans(*alpha, inside, outside);
        QVERIFY2(inside >= 0.99, qPrintable(QString::number(inside)));
        QVERIFY2(outside <= 0.01, qPrintable(QString::number(outside)));
        // Beyond the shape's band nothing is looked at, even where the frames differ.
        Image8 far = imgFrame(false);
        for (int c = 0; c < 3; ++c)
            far.at(2, 2, c) = std::uint8_t(255 - far.at(2, 2, c));
        QCOMPARE(resMatteAlpha(far, {{imgFrame(true), {}}}, vecShape(), o)->at(2, 2), 0.0f);
    }

    void defaultsKeyAnObjectNearTheBackgroundsColour_data()
    {
        QTest::addColumn<unsigned int>("seed");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("automatic");
        // Scenes other than those the defaults and the automatic rule were chosen on (the
        // benchmark's seeds 1 to 3).
        for (const bool automatic : {false, true}) {
            const char* how = automatic ? "Auto" : "defaults";
            QTest::addRow("seed 7, %s", how) << 7u << 320 << 180 << automatic;
            QTest::addRow("seed 11, %s", how) << 11u << 480 << 270 << automatic;
            QTest::addRow("seed 23, %s", how) << 23u << 320 << 180 << automatic;
        }
    }

    // Without touching a control (or with only "Auto" checked), a soft-edged object whose
    // colour is near the background's, over a panning textured background with grain, is
    // opaque inside (1.5 pixels within its soft edge) and clear outside (3 pixels beyond it).
    void defaultsKeyAnObjectNearTheBackgroundsColour()
    {
        QFETCH(unsigned int, seed);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, automatic);
        MatteOptions options;
        options.bAutoThresholds = automatic;
        const softscene::Scene scene(width, height, 8, seed);
        for (const int k : {0, 4, 7}) {
            const double cx = scene.centreX(k);
            const double cy = scene.centreY(k);
            const double hx = scene.dRadiusX + scene.dSoftness + 8.0;
            const double hy = scene.dRadiusY + scene.dSoftness + 8.0;
            const std::vector<Point2> shape {{cx - hx, cy - hy}, {cx + hx, cy - hy}, {cx + hx, cy + hy}, {cx - hx, cy + hy}};
            const Result<ImageF> alpha
                = resMatteAlpha(scene.frame(k, false), {{scene.frame(k, true), {}}}, shape, options);
            QVERIFY2(alpha.ok(), alpha.error().c_str());
            double in = 0.0;
            double out = 0.0;
            int nIn = 0;
            int nOut = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const double d = scene.edgeDistance(k, x, y);
                    if (d <= -scene.dSoftness / 2 - 1.5) {
                        in += alpha->at(x, y);
                        ++nIn;
                    } else if (d >= scene.dSoftness / 2 + 3.0) {
                        out += alpha->at(x, y);
                        ++nOut;
                    }
                }
            in /= std::max(1, nIn);
            out /= std::max(1, nOut);
            qInfo("frame %d: inside %.4f outside %.4f", k, in, out);
            QVERIFY2(in >= 0.95, qPrintable(QStringLiteral("frame %1: inside %2").arg(k).arg(in)));
            QVERIFY2(out <= 0.05, qPrintable(QStringLiteral("frame %1: outside %2").arg(k).arg(out)));
        }
    }

    // Thresholds: a difference between them gives partial alpha, the ramp's place follows
    // them; the automatic ones lie above the plate's noise and below the object's difference.
    void thresholds()
    {
        // The object differs from the plate by a known amount in one channel.
        Image8 background = imgFrame(true);
        Image8 foreground = background.clone();
        for (int y = 0; y < kiH; ++y)
            for (int x = 0; x < kiW; ++x)
                if (bInObject(x, y))
                    foreground.at(x, y, 0) = std::uint8_t(std::min(255, background.at(x, y, 0) + 51));
        const double d = 51.0 / 255.0;
        MatteOptions o;
        o.dSoftnessHueSat = 0.0;
        o.dOuter = 0.1;
        o.dInner = 0.3;
        const int cx = int(kCentre.x);
        const int cy = int(kCentre.y);
        QCOMPARE(resMatteAlpha(foreground, {{background, {}}}, vecShape(), o)->at(cx, cy), float((d - 0.1) / 0.2));
        o.dInner = 0.2;
        QCOMPARE(resMatteAlpha(foreground, {{background, {}}}, vecShape(), o)->at(cx, cy), 1.0f);
        o.dOuter = 0.25;
        o.dInner = 0.5;
        QCOMPARE(resMatteAlpha(foreground, {{background, {}}}, vecShape(), o)->at(cx, cy), 0.0f);
        o.bAutoThresholds = true;
        double inner = 0.0;
        double outer = 0.0;
        QVERIFY(resMatteAlpha(foreground, {{background, {}}}, vecShape(), o, &inner, &outer).ok());
        QVERIFY2(outer > 0.0 && outer < d && inner > outer && inner <= d, qPrintable(QStringLiteral("%1 %2").arg(outer).arg(inner)));
    }

    // A hole inside the object is filled, a speck near it removed, each only up to its size.
    void holesAndSpecks_data()
    {
        QTest::addColumn<int>("hole");
        QTest::addColumn<int>("snow");
        QTest::addColumn<float>("holeAlpha");
        QTest::addColumn<float>("speckAlpha");
        QTest::newRow("no filter") << 0 << 0 << 0.0f << 1.0f;
        QTest::newRow("filters big enough") << 16 << 16 << 1.0f << 0.0f;
        QTest::newRow("filters too small") << 8 << 8 << 0.0f << 1.0f;
    }
    void holesAndSpecks()
    {
        QFETCH(int, hole);
        QFETCH(int, snow);
        QFETCH(float, holeAlpha);
        QFETCH(float, speckAlpha);
        const Image8 background = imgFrame(true);
        Image8 foreground = imgFrame(false);
        // A 3 x 3 hole of plate in the object, and a 3 x 3 speck in the band outside it.
        for (int y = 59; y < 62; ++y)
            for (int x = 79; x < 82; ++x)
                for (int c = 0; c < 3; ++c) {
                    foreground.at(x, y, c) = background.at(x, y, c);
                    foreground.at(x + 24, y, c) = std::uint8_t(c == 1 ? 20 : 215);
                }
        MatteOptions o;
        o.iFilterHole = hole;
        o.iFilterSnow = snow;
        const ImageF alpha = *resMatteAlpha(foreground, {{background, {}}}, vecShape(), o);
        QCOMPARE(alpha.at(80, 60), holeAlpha);
        QCOMPARE(alpha.at(104, 60), speckAlpha);
    }

    // Inner keeps the opaque core, edge a band of the edge width along the outline; shrink
    // moves the edge in; blur softens it.
    void kindsAndEdges()
    {
        const Image8 background = imgFrame(true);
        const Image8 foreground = imgFrame(false);
        MatteOptions o;
        o.dSoftnessRGB = 0.01;
        const ImageF normal = *resMatteAlpha(foreground, {{background, {}}}, vecShape(), o);
        o.eKind = MatteKind::Edge;
        o.dEdgeWidth = 6.0;
        const ImageF edge = *resMatteAlpha(foreground, {{background, {}}}, vecShape(), o);
        QCOMPARE(edge.at(80, 60), 0.0f);
        QCOMPARE(edge.at(80 + int(kdRadius), 60), 1.0f);
        QCOMPARE(edge.at(80 + int(kdRadius) + 2, 60), 1.0f);
        QCOMPARE(edge.at(80 + int(kdRadius) + 5, 60), 0.0f);
        o.eKind = MatteKind::Normal;
        o.iShrink = 4;
        const ImageF shrunk = *resMatteAlpha(foreground, {{background, {}}}, vecShape(), o);
        QCOMPARE(normal.at(80 + int(kdRadius) - 2, 60), 1.0f);
        QCOMPARE(shrunk.at(80 + int(kdRadius) - 2, 60), 0.0f);
        QCOMPARE(shrunk.at(80, 60), 1.0f);
        o.iShrink = 0;
        o.iBlur = 3;
        const ImageF blurred = *resMatteAlpha(foreground, {{background, {}}}, vecShape(), o);
        const float at = blurred.at(80 + int(kdRadius), 60);
        QVERIFY2(at > 0.2f && at < 0.8f, qPrintable(QString::number(at)));
        QCOMPARE(blurred.at(80, 60), 1.0f);
    }

    // Written frames: the colour of the foreground with its alpha, none where alpha is 0; over
    // a composite plate the plate shows there; the background's colour cast is taken out
    // inside.
    void pulledFrame()
    {
        const Image8 background = imgFrame(true);
        const Image8 foreground = imgFrame(false);
        Image8 plate(kiW, kiH, 4);
        plate.fill(7);
        MatteOptions o;
        Result<MatteResult> plain = resPullMatte(foreground, {{background, {}}}, vecShape(), Image8(), o);
        QVERIFY(plain.ok());
        QCOMPARE(int(plain->image.channels()), 4);
        QCOMPARE(int(plain->image.at(80, 60, 3)), 255);
        QCOMPARE(int(plain->image.at(80, 60, 1)), 20);
        QCOMPARE(int(plain->image.at(5, 5, 3)), 0);
        QCOMPARE(int(plain->image.at(5, 5, 0)), 0);
        Result<MatteResult> over = resPullMatte(foreground, {{background, {}}}, vecShape(), plate, o);
        QCOMPARE(int(over->image.at(5, 5, 0)), 7);
        QCOMPARE(int(over->image.at(80, 60, 1)), 20);
        QCOMPARE(int(over->image.at(80, 60, 3)), 255);
        o.dSubtractInside = 1.0;
        Result<MatteResult> taken = resPullMatte(foreground, {{background, {}}}, vecShape(), Image8(), o);
        const double grey = (background.at(80, 60, 0) + background.at(80, 60, 1) + background.at(80, 60, 2)) / 3.0;
        QCOMPARE(int(taken->image.at(80, 60, 1)), int(std::lround(std::clamp(20.0 - (background.at(80, 60, 1) - grey), 0.0, 255.0))));
    }

    // Where no plate covers a pixel alpha is the shape's; a plate that covers it decides.
    void platesAndCoverage()
    {
        const Image8 background = imgFrame(true);
        const Image8 foreground = imgFrame(false);
        MatteOptions o;
        const ImageF none = *resMatteAlpha(foreground, {}, vecShape(), o);
        QCOMPARE(none.at(80 + int(kdRadius) + 4, 60), 1.0f);
        QCOMPARE(none.at(80 + int(kdRadius) + 12, 60), 0.0f);
        ImageF left(kiW, kiH, 1);
        for (int y = 0; y < kiH; ++y)
            for (int x = 0; x < kiW; ++x)
                left.at(x, y) = x < 80 ? 1.0f : 0.0f;
        const ImageF half = *resMatteAlpha(foreground, {{background, left}}, vecShape(), o);
        QCOMPARE(half.at(80 - int(kdRadius) - 4, 60), 0.0f);
        QCOMPARE(half.at(80 + int(kdRadius) + 4, 60), 1.0f);
        // A second plate covering the rest matches there.
        const ImageF both = *resMatteAlpha(foreground, {{background, left}, {background, {}}}, vecShape(), o);
        QCOMPARE(both.at(80 + int(kdRadius) + 4, 60), 0.0f);
        QCOMPARE(both.at(80, 60), 1.0f);
    }

    // Motion compensation: the frames either side, moved onto the pulled one by the object's
    // motion, average the noise down, so the matte's error against the truth falls with each
    // frame added; the object stays where it is in the pulled frame.
    void neighbourFrames()
    {
        const Image8 plate = imgFrame(true);
        const std::vector<Point2> shape {{55, 35}, {105, 35}, {105, 85}, {55, 85}};
        MatteOptions o;
        o.dSoftnessHueSat = 0.0;
        // Thresholds above the frames' heavy noise, as a user sets them for such a clip.
        o.dInner = 0.25;
        o.dOuter = 0.08;
        double previous = 1.0;
        double first = 0.0;
        for (int n = 0; n <= 3; ++n) {
            std::vector<MatteNeighbour> neighbours;
            for (int k = -n; k <= n; ++k)
                if (k != 0)
                    neighbours.push_back({imgNoisySquare(k), {{plate, {}}}, Homography::translation(-3.0 * k, -k)});
            Result<ImageF> alpha
                = resMatteAlpha(imgNoisySquare(0), {{plate, {}}}, shape, o, nullptr, nullptr, neighbours);
            QVERIFY2(alpha.ok(), alpha.error().c_str());
            double error = 0.0;
            for (int y = 0; y < kiH; ++y)
                for (int x = 0; x < kiW; ++x)
                    error += std::abs(alpha->at(x, y) - (bInSquare(0, x, y) ? 1.0 : 0.0));
            error /= double(kiW * kiH);
            if (n == 0)
                first = error;
            QVERIFY2(error < previous,
                qPrintable(
                    QStringLiteral("%1 frames either side: error %2, before %3").arg(n).arg(error).arg(previous)));
            previous = error;
        }
        QVERIFY2(first > 0.005, qPrintable(QString::number(first)));
        QVERIFY2(previous < 0.06 * first, qPrintable(QStringLiteral("%1 against %2").arg(previous).arg(first)));
    }

    // A neighbour that sees none of the shape's area (moved off its image) adds nothing: the
    // matte is the pulled frame's alone; one whose motion cannot be inverted is refused.
    void neighbourOffImage()
    {
        const Image8 plate = imgFrame(true);
        MatteOptions o;
        const ImageF alone = *resMatteAlpha(imgNoisySquare(0), {{plate, {}}}, vecShape(), o);
        const std::vector<MatteNeighbour> away {{imgNoisySquare(1), {{plate, {}}}, Homography::translation(500, 0)}};
        const ImageF joined = *resMatteAlpha(imgNoisySquare(0), {{plate, {}}}, vecShape(), o, nullptr, nullptr, away);
        for (int y = 0; y < kiH; ++y)
            for (int x = 0; x < kiW; ++x)
                QCOMPARE(joined.at(x, y), alone.at(x, y));
        const std::vector<MatteNeighbour> flat {
            {imgNoisySquare(1), {{plate, {}}}, Homography(std::array<double, 9> {1, 0, 0, 0, 0, 0, 0, 0, 1})}};
        QVERIFY(!resMatteAlpha(imgNoisySquare(0), {{plate, {}}}, vecShape(), o, nullptr, nullptr, flat).ok());
        QVERIFY(!resPullMatte(imgNoisySquare(0), {{plate, {}}}, vecShape(), Image8(), o, flat).ok());
    }

    void refusals()
    {
        MatteOptions o;
        QVERIFY(!resMatteAlpha(imgFrame(false), {{Image8(10, 10, 4), {}}}, vecShape(), o).ok());
        QVERIFY(!resMatteAlpha(imgFrame(false), {}, {{0, 0}, {1, 1}}, o).ok());
        QVERIFY(!resPullMatte(imgFrame(false), {}, vecShape(), Image8(10, 10, 4), o).ok());
        // A shape wholly off the frame gives an empty matte.
        const std::vector<Point2> off {{-500, -500}, {-400, -500}, {-400, -400}};
        const ImageF empty = *resMatteAlpha(imgFrame(false), {}, off, o);
        QCOMPARE(empty.at(0, 0), 0.0f);
    }
};

PLINTRA_TEST_MAIN(TstMatteCore)
#include "tst_mattecore.moc"
