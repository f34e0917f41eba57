// The imaging core's stabilisation against known answers: motions split into parts and put
// back together, references from fixed frames and from smoothing, the framing that hides the
// uncovered border, and the steadied frame with its holes filled.
#include "TestEnvironment.h"

#include "standin/imaging/Stabilise.h"
#include "standin/imaging/Warp.h"

#include <array>
#include <cmath>
#include <cstring>
#include <random>

// Checks camera steadying step by step on made-up data: corner tracks become motion parts, parts
// become a reference path, the gap between the two becomes a warp, and the warp is framed and
// rendered. The helpers build every picture from one formula, so the right value of a moved pixel
// can be computed instead of stored. Tests share only constants and helpers, keep no state between
// them and can run alone. Functions ending in _data supply the rows for the test of the same name.
// Homography needs the metatype declaration because those rows carry it inside a QVariant.
Q_DECLARE_METATYPE(standin::imaging::Homography)

using namespace standin::imaging;

namespace {

// The middle of the 120 x 80 rectangle in vecProbe(). Parts depend on the centre they are taken
// about, so a test has to split and compose with the same one.
const Point2 kCentre {60.0, 40.0};

// Reads right to left: c is moved to the origin, h is applied, and c is moved back. If h leaves
// the origin alone, c stays put: scaling by 1.3 about (60, 40) takes (70, 40) to (73, 40).
Homography homAbout(const Point2& c, const Homography& h)
{
    return Homography::translation(c.x, c.y) * h * Homography::translation(-c.x, -c.y);
}

Homography homRotation(double angle)
{
    return Homography({std::cos(angle), -std::sin(angle), 0, std::sin(angle), std::cos(angle), 0, 0, 0, 1});
}

// Compares where points land and not the matrix entries, because a homography is defined only up
// to a common factor: a matrix and its double are the same motion.
double dLargestDifference(const Homography& a, const Homography& b, const std::vector<Point2>& points)
{
    return dMaxDistance(vecApply(a, points), vecApply(b, points));
}

// The first four points are corners with no three on a line, which is enough to pin down a
// homography completely. The others add the centre and a point outside the rectangle.
std::vector<Point2> vecProbe()
{
    return {{0, 0}, {120, 0}, {120, 80}, {0, 80}, {60, 40}, {-30, 100}};
}

// A smooth picture defined everywhere (values 0.2 .. 0.8), so frames moved by a known amount
// can be made exactly.
double dScene(double x, double y)
{
    return 0.5 + 0.15 * std::sin(0.21 * x + 0.05 * y) + 0.1 * std::cos(0.13 * y - 0.07 * x) + 0.05 * std::sin(0.4 * x);
}

// A grey-and-colour 4-channel frame (blue, green, red, alpha as decoded frames are) of the
// scene seen through sceneToFrame, times a brightness.
Image8 imgFrame(int width, int height, const Homography& sceneToFrame, double brightness = 1.0)
{
    Image8 image(width, height, 4);
    // Each pixel looks up its scene point through the inverse, so no pixel is left unset and
    // nothing is resampled. With translation(8, 0), pixel 8 shows scene x = 0. The inverse is
    // dereferenced unchecked, so sceneToFrame must be invertible.
    const Homography frameToScene = *homInverse(sceneToFrame);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Point2 s = frameToScene.apply({double(x), double(y)});
            // At brightness 1 the scene spans 51 to 204 in blue. Even red at the 0.5 used below
            // stays near 20 or higher, so a scene pixel is never black and bBlack() can stand for
            // "uncovered".
            const double v = dScene(s.x, s.y) * brightness;
            image.at(x, y, 0) = std::uint8_t(std::lround(std::clamp(v * 255.0, 0.0, 255.0)));
            image.at(x, y, 1) = std::uint8_t(std::lround(std::clamp(v * 0.9 * 255.0, 0.0, 255.0)));
            image.at(x, y, 2) = std::uint8_t(std::lround(std::clamp(v * 0.8 * 255.0, 0.0, 255.0)));
            image.at(x, y, 3) = 255;
        }
    return image;
}

// Alpha is left out, so a hole counts as black whether it is opaque or transparent.
bool bBlack(const Image8& image, int x, int y)
{
    return image.at(x, y, 0) == 0 && image.at(x, y, 1) == 0 && image.at(x, y, 2) == 0;
}

int iBlackPixels(const Image8& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += bBlack(image, x, y) ? 1 : 0;
    return count;
}

// The empty braces clear every entry first, so parts not listed are off and an empty list selects
// nothing.
ComponentMask maskOf(std::initializer_list<MotionComponent> parts)
{
    ComponentMask mask {};
    for (MotionComponent c : parts)
        mask[std::size_t(c)] = true;
    return mask;
}

// Builds the track by hand instead of through trkFromCorners(), so a test can choose the parts
// exactly. Entry i of parts belongs to entry i of frames; the caller keeps the two equally long
// and the frames ascending.
PlaneTrack trkOf(const std::vector<int>& frames, const std::vector<MotionParts>& parts)
{
    PlaneTrack track;
    track.centre = kCentre;
    track.vecFrames = frames;
    track.vecParts = parts;
    return track;
}

// The parts left at zero mean no motion of that kind. That holds for zoom too, since it is kept as
// a logarithm and 0 is a factor of 1.
MotionParts mpTranslation(double x, double y)
{
    MotionParts p {};
    partOf(p, MotionComponent::TranslationX) = x;
    partOf(p, MotionComponent::TranslationY) = y;
    return p;
}

} // namespace

// Qt Test runs each private slot as a test, except the _data ones, which it calls first to fill
// the table for their partner.
class TstStabiliseCore : public QObject {
    Q_OBJECT

private slots:
    // Every motion comes back exactly from its parts, and a motion of one kind shows only in
    // its own parts.
    void partsRoundTrip_data()
    {
        QTest::addColumn<Homography>("motion");
        QTest::addColumn<QList<int>>("nonZero");
        // Parts are passed as plain ints because the test compares them with its loop index k,
        // which is also the index into MotionParts.
        const auto t = int(MotionComponent::TranslationX);
        const auto ty = int(MotionComponent::TranslationY);
        const auto r = int(MotionComponent::Rotation);
        const auto z = int(MotionComponent::Zoom);
        const auto sx = int(MotionComponent::ShearX);
        const auto sy = int(MotionComponent::ShearY);
        const auto px = int(MotionComponent::PerspectiveX);
        const auto py = int(MotionComponent::PerspectiveY);
        QTest::newRow("identity") << Homography() << QList<int> {};
        QTest::newRow("translation") << Homography::translation(7.5, -3.25) << QList<int> {t, ty};
        QTest::newRow("rotation about the centre") << homAbout(kCentre, homRotation(0.2)) << QList<int> {r};
        QTest::newRow("zoom about the centre")
            << homAbout(kCentre, Homography::scaling(1.3, 1.3)) << QList<int> {z};
        // The factors 1.2 and 1 / 1.2 multiply to 1, so the area is unchanged and zoom must stay
        // zero; the whole motion falls to one shear part.
        QTest::newRow("x stretched against y about the centre")
            << homAbout(kCentre, Homography::scaling(1.2, 1.0 / 1.2)) << QList<int> {sy};
        // The determinant is 1.02 * 1.02 - 0.2 * 0.2 = 1.0004, so the area grows very slightly.
        // That is why zoom is expected beside the shear.
        QTest::newRow("diagonal strain about the centre")
            << homAbout(kCentre, Homography({1.02, 0.2, 0, 0.2, 1.02, 0, 0, 0, 1})) << QList<int> {z, sx};
        QTest::newRow("perspective about the centre")
            << homAbout(kCentre, Homography({1, 0, 0, 0, 1, 0, 0.001, -0.002, 1})) << QList<int> {px, py};
        QTest::newRow("everything at once")
            << Homography({1.1, 0.15, 12.0, -0.08, 0.95, -4.0, 0.0004, 0.0007, 1.0})
            << QList<int> {t, ty, r, z, sx, sy, px, py};
    }
    void partsRoundTrip()
    {
        QFETCH(Homography, motion);
        QFETCH(QList<int>, nonZero);
        const Result<MotionParts> parts = mpDecomposeMotion(motion, kCentre);
        QVERIFY2(parts.ok(), parts.error().c_str());
        for (int k = 0; k < kiMotionComponentCount; ++k) {
            // The two limits lie far apart on purpose: a listed part must exceed 1e-6 and the
            // others stay under 1e-9, so rounding noise cannot pass for a real part, nor a real
            // part for noise.
            const double value = (*parts)[std::size_t(k)];
            if (nonZero.contains(k))
                QVERIFY2(std::fabs(value) > 1e-6, qPrintable(QString("part %1 is %2").arg(k).arg(value)));
            else
                QVERIFY2(std::fabs(value) < 1e-9, qPrintable(QString("part %1 is %2").arg(k).arg(value)));
        }
        QVERIFY(dLargestDifference(homComposeMotion(*parts, kCentre), motion, vecProbe()) < 1e-9);
    }

    void partsOfKnownValues()
    {
        // The rightmost factor acts first: zoom, then turn, then shift. Zoom and turn both hold
        // kCentre still, so the centre moves by exactly (5, -2) and the translation parts can be
        // read off directly.
        const Homography motion = Homography::translation(5.0, -2.0) * homAbout(kCentre, homRotation(0.3))
            * homAbout(kCentre, Homography::scaling(2.0, 2.0));
        const Result<MotionParts> parts = mpDecomposeMotion(motion, kCentre);
        QVERIFY(parts.ok());
        QCOMPARE(partOf(*parts, MotionComponent::TranslationX), 5.0);
        QCOMPARE(partOf(*parts, MotionComponent::TranslationY), -2.0);
        QVERIFY(std::fabs(partOf(*parts, MotionComponent::Rotation) - 0.3) < 1e-12);
        // Zoom comes back as the natural logarithm of the factor: doubling gives about 0.693.
        QVERIFY(std::fabs(partOf(*parts, MotionComponent::Zoom) - std::log(2.0)) < 1e-12);
    }

    // Three motions that have no parts: a mirror image, whose determinant is negative, so no turn
    // and zoom can produce it; one whose divisor at (60, 40) is 0.01 * 60 - 0.6 = 0; and one
    // holding a NaN. Each must give an error and not numbers.
    void partsRefuseFoldedAndInfiniteMotions()
    {
        QVERIFY(!mpDecomposeMotion(homAbout(kCentre, Homography::scaling(-1.0, 1.0)), kCentre).ok());
        // The centre goes to infinity: the bottom row vanishes there.
        QVERIFY(!mpDecomposeMotion(Homography({1, 0, 0, 0, 1, 0, 0.01, 0, -0.6}), kCentre).ok());
        QVERIFY(!mpDecomposeMotion(Homography({1, 0, NAN, 0, 1, 0, 0, 0, 1}), kCentre).ok());
    }

    void trackUnwrapsRotation()
    {
        // The plane turns 40 degrees a frame, past half a turn.
        std::vector<int> frames;
        std::vector<std::array<Point2, 4>> corners;
        const std::vector<Point2> square {{-20, -20}, {20, -20}, {20, 20}, {-20, 20}};
        for (int k = 0; k < 8; ++k) {
            // The turn is applied before the shift, so the square spins on the spot and its middle
            // is (100, 100) in each frame.
            const Homography h = Homography::translation(100, 100) * homRotation(k * 40.0 * M_PI / 180.0);
            const std::vector<Point2> q = vecApply(h, square);
            frames.push_back(1001 + k);
            corners.push_back({q[0], q[1], q[2], q[3]});
        }
        const Result<PlaneTrack> track = trkFromCorners(frames, corners);
        QVERIFY2(track.ok(), track.error().c_str());
        QCOMPARE(track->centre.x, 100.0);
        QCOMPARE(track->centre.y, 100.0);
        // An angle taken from a matrix alone is known only up to whole turns. Frame 5 stands at
        // 200 degrees, which would read as -160; the track must carry on from the frame before and
        // report 200, and 280 at the last frame.
        for (int k = 0; k < 8; ++k)
            QVERIFY(std::fabs(partOf(track->vecParts[std::size_t(k)], MotionComponent::Rotation)
                        - k * 40.0 * M_PI / 180.0)
                < 1e-9);
        // iIndexOf() takes a frame number and returns its position: the track starts at 1001, so
        // 1004 is at 3. A frame that is not on the track gives -1.
        QCOMPARE(track->iIndexOf(1004), 3);
        QCOMPARE(track->iIndexOf(999), -1);
    }

    // Frame numbers must strictly increase, so a repeated 5 is refused, and so is an empty track.
    void trackRefusesFramesOutOfOrder()
    {
        const std::array<Point2, 4> quad {Point2 {0, 0}, Point2 {10, 0}, Point2 {10, 10}, Point2 {0, 10}};
        QVERIFY(!trkFromCorners({5, 5}, {quad, quad}).ok());
        QVERIFY(!trkFromCorners({}, {}).ok());
    }

    // Fixed frames keep their motion, the frames between move linearly from one to the next,
    // before the first and after the last they hold; frames off the track do not count.
    void fixedFrameReference()
    {
        std::vector<int> frames;
        std::vector<MotionParts> parts;
        for (int f = 10; f <= 50; ++f) {
            frames.push_back(f);
            // x follows a curve, so a straight line between fixed frames differs from the track
            // itself. At frame 30 the track is at 9, but half way between 4 (frame 20) and 16
            // (frame 40) is 10.
            parts.push_back(mpTranslation(f * f * 0.01, -f));
        }
        const PlaneTrack track = trkOf(frames, parts);
        // The fixed frames are given out of order, and 99 lies off the track; neither may change
        // the result. There is still one entry per tracked frame, hence the index frame - 10.
        const std::vector<MotionParts> reference = vecFixedFrameReference(track, {40, 20, 99});
        QCOMPARE(reference.size(), frames.size());
        auto x = [&](int frame) { return partOf(reference[std::size_t(frame - 10)], MotionComponent::TranslationX); };
        // The track is at 1 on frame 10 and at 25 on frame 50, so 4 and 16 show that the nearest
        // fixed frame's motion is held outside the fixed range.
        QCOMPARE(x(10), 4.0);
        QCOMPARE(x(20), 4.0);
        QCOMPARE(x(40), 16.0);
        QCOMPARE(x(50), 16.0);
        QVERIFY(std::fabs(x(30) - 10.0) < 1e-12);
        // With no fixed frame on the track there is nothing to hold to, and the result is empty.
        // Callers have to check for that before indexing.
        QVERIFY(vecFixedFrameReference(track, {5, 60}).empty());
    }

    // Smoothing keeps a steady pan exactly (at the ends too) and takes out most of a shake.
    void smoothingKeepsPanAndRemovesShake()
    {
        // The fixed seed repeats the same shake on each run. Only the generator's sequence is set
        // by the C++ standard, not the distribution's, so another standard library may give other
        // values; the limits below therefore leave room.
        std::mt19937 random(7);
        std::normal_distribution<double> shake(0.0, 2.0);
        std::vector<int> frames;
        std::vector<MotionParts> noisy;
        std::vector<MotionParts> pan;
        for (int f = 0; f < 120; ++f) {
            frames.push_back(1001 + f);
            pan.push_back(mpTranslation(1.5 * f, -0.5 * f));
            noisy.push_back(mpTranslation(1.5 * f + shake(random), -0.5 * f + shake(random)));
        }
        // A plain average over a window cut off at the ends would fail here: at frame 0 it would
        // average frames 0 to 10 and give 7.5 instead of 0.
        const std::vector<MotionParts> steady = vecSmoothedReference(trkOf(frames, pan), 10);
        for (std::size_t i = 0; i < steady.size(); ++i)
            QVERIFY(std::fabs(partOf(steady[i], MotionComponent::TranslationX) - 1.5 * double(i)) < 1e-9);
        const std::vector<MotionParts> smoothed = vecSmoothedReference(trkOf(frames, noisy), 12);
        double before = 0.0;
        double after = 0.0;
        for (std::size_t i = 1; i + 1 < smoothed.size(); ++i) {
            // The squared distance of a frame from the midpoint of its two neighbours. A steady
            // pan scores 0, so only the shake is measured. Both neighbours are needed, which is
            // why the loop leaves out the first and last frames.
            auto jitter = [&](const std::vector<MotionParts>& p) {
                const double a = partOf(p[i - 1], MotionComponent::TranslationX);
                const double b = partOf(p[i], MotionComponent::TranslationX);
                const double c = partOf(p[i + 1], MotionComponent::TranslationX);
                return (b - (a + c) / 2.0) * (b - (a + c) / 2.0);
            };
            before += jitter(noisy);
            after += jitter(smoothed);
        }
        // Shake must fall to under a tenth in size, which is under a hundredth in these sums of
        // squares. The message prints the sums, not their roots.
        QVERIFY2(std::sqrt(after) < 0.1 * std::sqrt(before), qPrintable(QString("%1 of %2").arg(after).arg(before)));
        // Radius 0 is the track itself; below 0 one line through the whole track.
        QCOMPARE(partOf(vecSmoothedReference(trkOf(frames, noisy), 0)[5], MotionComponent::TranslationX),
            partOf(noisy[5], MotionComponent::TranslationX));
        // A single line has the same step everywhere, so the step from 99 to 100 must equal the
        // one from 50 to 51, and both must be close to the pan's 1.5 a frame.
        const std::vector<MotionParts> line = vecSmoothedReference(trkOf(frames, noisy), -1);
        const double slope = partOf(line[100], MotionComponent::TranslationX) - partOf(line[99], MotionComponent::TranslationX);
        QVERIFY(std::fabs(slope - (partOf(line[51], MotionComponent::TranslationX) - partOf(line[50], MotionComponent::TranslationX)))
            < 1e-9);
        QVERIFY(std::fabs(slope - 1.5) < 0.05);
    }

    // The warp carries the frame onto the reference in the chosen parts and leaves the rest.
    void stabilisingWarpTakesOutChosenParts()
    {
        MotionParts actual = mpTranslation(6.0, -4.0);
        partOf(actual, MotionComponent::Rotation) = 0.1;
        const MotionParts reference = mpTranslation(1.0, 2.0);
        // A rectangle with its middle at kCentre, so the parts describe the motion of this plane.
        const std::vector<Point2> plane {{20, 10}, {100, 10}, {100, 70}, {20, 70}};
        const Homography frameMotion = homComposeMotion(actual, kCentre);

        const Homography all = homStabilisingWarp(actual, reference, maskOf({MotionComponent::TranslationX,
            MotionComponent::TranslationY, MotionComponent::Rotation, MotionComponent::Zoom, MotionComponent::ShearX,
            MotionComponent::ShearY, MotionComponent::PerspectiveX, MotionComponent::PerspectiveY}), kCentre);
        // The warp multiplies from the left: the frame's own motion acts first and the warp then
        // carries the result onto the reference.
        QVERIFY(dMaxDistance(vecApply(all * frameMotion, plane), vecApply(homComposeMotion(reference, kCentre), plane))
            < 1e-9);

        // Translation is taken from the reference, (1, 2), while the turn of 0.1 stays as the
        // camera made it. An empty mask, checked last, must give the identity.
        const Homography shiftOnly = homStabilisingWarp(
            actual, reference, maskOf({MotionComponent::TranslationX, MotionComponent::TranslationY}), kCentre);
        const Result<MotionParts> left = mpDecomposeMotion(shiftOnly * frameMotion, kCentre);
        QVERIFY(left.ok());
        QVERIFY(std::fabs(partOf(*left, MotionComponent::TranslationX) - 1.0) < 1e-9);
        QVERIFY(std::fabs(partOf(*left, MotionComponent::TranslationY) - 2.0) < 1e-9);
        QVERIFY(std::fabs(partOf(*left, MotionComponent::Rotation) - 0.1) < 1e-9);
        QVERIFY(dLargestDifference(homStabilisingWarp(actual, reference, ComponentMask {}, kCentre), Homography(),
                    vecProbe())
            < 1e-9);
    }

    // The frame is shifted by (5, 5) and does leave a border uncovered, yet framing must not act
    // unless an option asks for it.
    void framingWithoutOptionsChangesNothing()
    {
        const Result<Framing> framing = frmPlanFraming({Homography::translation(5, 5)}, 100, 80, FramingOptions {});
        QVERIFY(framing.ok());
        QVERIFY(dLargestDifference(framing->adjust, Homography(), vecProbe()) < 1e-12);
        QCOMPARE(framing->dZoom, 1.0);
    }

    // Auto zoom enlarges until every frame covers the whole output; the crop rectangle is
    // covered by every frame; auto centre moves the covered area's middle to the centre.
    void framingHidesTheBorder_data()
    {
        QTest::addColumn<bool>("autoZoom");
        QTest::addColumn<bool>("autoCentre");
        QTest::addColumn<bool>("crop");
        QTest::newRow("auto zoom") << true << false << false;
        QTest::newRow("auto zoom and centre") << true << true << false;
        QTest::newRow("crop") << false << false << true;
        QTest::newRow("centre and crop") << false << true << true;
    }
    void framingHidesTheBorder()
    {
        QFETCH(bool, autoZoom);
        QFETCH(bool, autoCentre);
        QFETCH(bool, crop);
        // Coordinates are pixel centres from 0 to 159 and 0 to 89. The last valid position is
        // therefore width - 1, and the middle is 79.5 and not 80.
        const int width = 160;
        const int height = 90;
        // Shifts to one side, and a turn: the covered area is off centre.
        const std::vector<Homography> warps {Homography::translation(12.0, 3.0), Homography::translation(4.0, -2.0),
            homAbout({80, 45}, homRotation(0.03)) * Homography::translation(8.0, 0.0)};
        FramingOptions options;
        options.bAutoZoom = autoZoom;
        options.bAutoCentre = autoCentre;
        options.bCrop = crop;
        const Result<Framing> framing = frmPlanFraming(warps, width, height, options);
        QVERIFY2(framing.ok(), framing.error().c_str());
        const double left = framing->dLeft;
        const double right = framing->dRight;
        const double top = framing->dTop;
        const double bottom = framing->dBottom;
        if (autoZoom) {
            // The shift by 12 alone leaves columns 12 to 159 covered. Stretching those 147 over
            // the full 159 already takes a zoom of about 1.08, so 1.05 is a floor that any correct
            // answer passes.
            QVERIFY(framing->dZoom > 1.05);
            QCOMPARE(left, 0.0);
            QCOMPARE(right, double(width - 1));
        } else {
            QCOMPARE(framing->dZoom, 1.0);
            QVERIFY(right - left > 100.0 && right - left < width - 1);
        }
        // Each corner of the kept rectangle reads inside every source frame.
        for (const Homography& warp : warps) {
            // Goes backwards, from an output position through the framing and then the warp to the
            // place read in the source. These warps keep straight lines straight, so four corners
            // inside mean that the whole rectangle is. The limits have no tolerance: even rounding
            // must not push a corner outside.
            const Homography back = *homInverse(framing->adjust * warp);
            for (const Point2& corner : std::vector<Point2> {{left, top}, {right, top}, {right, bottom}, {left, bottom}}) {
                const Point2 s = back.apply(corner);
                QVERIFY2(s.x >= 0.0 && s.y >= 0.0 && s.x <= width - 1 && s.y <= height - 1,
                    qPrintable(QString("(%1, %2) reads (%3, %4)").arg(corner.x).arg(corner.y).arg(s.x).arg(s.y)));
            }
        }
        if (autoCentre) {
            QVERIFY(std::fabs((left + right) / 2.0 - (width - 1) / 2.0) < 1e-6);
            QVERIFY(std::fabs((top + bottom) / 2.0 - (height - 1) / 2.0) < 1e-6);
        }
    }

    void framingRefusesWhatItCannotDo()
    {
        // Shifts of -150 and 150 put two frames 100 wide at -150 to -51 and 150 to 249, so no zoom
        // can find an area that both cover.
        FramingOptions zoom;
        zoom.bAutoZoom = true;
        // Frames that share no area.
        QVERIFY(!frmPlanFraming({Homography::translation(-150, 0), Homography::translation(150, 0)}, 100, 80, zoom).ok());
        // Far off to one side: only a sliver about the centre stays covered.
        QVERIFY(!frmPlanFraming({Homography::translation(47, 0)}, 100, 80, zoom).ok());
        // Shifted by 47, the frame covers 47 to 99, only 2.5 pixels left of the middle at 49.5.
        // Zooming about that middle would take a factor of about 20. Centring first makes use of
        // all 52 covered pixels, and a factor of about 1.9 is enough.
        zoom.bAutoCentre = true;
        QVERIFY(frmPlanFraming({Homography::translation(47, 0)}, 100, 80, zoom).ok());
    }

    // The warped frame is the scene where the warp puts it; uncovered pixels are black.
    void renderWarpsAndLeavesHolesBlack()
    {
        const Image8 source = imgFrame(80, 60, Homography());
        StabiliseFrameOptions options;
        // Output (x, y) reads source (x - 10, y + 5). Columns 0 to 9 and rows 55 to 59 have
        // nothing to read, while (12, 2) reads (2, 7) and is covered.
        options.warp = Homography::translation(10.0, -5.0);
        const Result<Image8> out = imgRenderStabilisedFrame(source, options, 2);
        QVERIFY(out.ok());
        const Image8 truth = imgFrame(80, 60, options.warp);
        QVERIFY(std::abs(int(out->at(40, 30, 1)) - int(truth.at(40, 30, 1))) <= 1);
        QVERIFY(bBlack(*out, 3, 30));
        QVERIFY(bBlack(*out, 40, 57));
        QVERIFY(!bBlack(*out, 12, 2));
    }

    // Holes are filled from neighbours where the neighbour's warp puts the scene, nearest
    // first, with the brightness matched when asked; what is left comes from the background.
    void renderFillsHoles_data()
    {
        QTest::addColumn<double>("neighbourBrightness");
        QTest::addColumn<bool>("illumination");
        QTest::addColumn<int>("tolerance");
        QTest::newRow("same brightness") << 1.0 << false << 2;
        QTest::newRow("darker neighbour matched") << 0.8 << true << 4;
    }
    void renderFillsHoles()
    {
        QFETCH(double, neighbourBrightness);
        QFETCH(bool, illumination);
        QFETCH(int, tolerance);
        const int width = 90;
        const int height = 60;
        // The frame shows the scene moved by 8 px; steadied it leaves an 8-pixel hole at the
        // right. The neighbour shows it moved by -6 and covers that hole.
        const Image8 frame = imgFrame(width, height, Homography::translation(8.0, 0.0));
        const Image8 neighbour = imgFrame(width, height, Homography::translation(-6.0, 0.0), neighbourBrightness);
        StabiliseFrameOptions options;
        // Output x now reads frame x + 8, which shows scene x. Columns 82 to 89 would read 90 and
        // beyond, and these form the hole. The neighbour shows scene x + 6 and is warped by +6, so
        // it agrees with the scene and supplies those columns from its own 76 to 83.
        options.warp = Homography::translation(-8.0, 0.0);
        options.bModelIllumination = illumination;
        int asked = 0;
        // The callback is asked with rising indices; it fills in an image and its warp and returns
        // true, or returns false when there are no more.
        options.fnNeighbours = [&](int index, Image8& image, Homography& warp) {
            ++asked;
            if (index > 0)
                return false;
            image = neighbour;
            warp = Homography::translation(6.0, 0.0);
            return true;
        };
        const Result<Image8> out = imgRenderStabilisedFrame(frame, options, 2);
        QVERIFY2(out.ok(), out.error().c_str());
        QCOMPARE(iBlackPixels(*out), 0);
        // The first neighbour closes the hole completely, so a second must not be asked for.
        // Fetching one may be costly for a real caller.
        QCOMPARE(asked, 1);
        const Image8 truth = imgFrame(width, height, Homography());
        for (int x = width - 8; x < width; ++x)
            for (int y = 5; y < height; y += 11)
                QVERIFY2(std::abs(int(out->at(x, y, 0)) - int(truth.at(x, y, 0))) <= tolerance,
                    qPrintable(QString("(%1, %2): %3 for %4").arg(x).arg(y).arg(out->at(x, y, 0)).arg(truth.at(x, y, 0))));

        // Without neighbours that cover it, the background fills the hole.
        StabiliseFrameOptions fromBackground;
        fromBackground.warp = options.warp;
        // The background is made at half brightness so that it can be told from the frame. It lies
        // in output coordinates and is not moved by the warp: the same position is compared in
        // both, and it must arrive unchanged.
        fromBackground.fillBackground = imgFrame(width, height, Homography(), 0.5);
        const Result<Image8> filled = imgRenderStabilisedFrame(frame, fromBackground, 2);
        QVERIFY(filled.ok());
        QCOMPARE(iBlackPixels(*filled), 0);
        QCOMPARE(filled->at(width - 1, 30, 0), fromBackground.fillBackground.at(width - 1, 30, 0));
    }

    void renderDissolvesTheSeam()
    {
        const int width = 90;
        const int height = 40;
        const Image8 frame = imgFrame(width, height, Homography::translation(8.0, 0.0));
        // The neighbour is much darker and its brightness is not matched, so any of it mixed into
        // the frame shows up as a drop in level.
        const Image8 neighbour = imgFrame(width, height, Homography::translation(-6.0, 0.0), 0.6);
        StabiliseFrameOptions options;
        options.warp = Homography::translation(-8.0, 0.0);
        options.fnNeighbours = [&](int index, Image8& image, Homography& warp) {
            image = neighbour;
            warp = Homography::translation(6.0, 0.0);
            return index == 0;
        };
        const Image8 hard = *imgRenderStabilisedFrame(frame, options, 1);
        options.bDissolve = true;
        const Image8 soft = *imgRenderStabilisedFrame(frame, options, 1);
        // Next to the hole the dissolve takes some of the darker neighbour; far away nothing.
        const int x = width - 10;
        // The hole starts at column 82, so column 80 is covered by the frame itself and only a
        // dissolve can darken it. At least 4 levels are required, more than rounding could give.
        // Column 20, far from the seam, must be untouched.
        QVERIFY2(soft.at(x, 20, 0) + 3 < hard.at(x, 20, 0),
            qPrintable(QString("%1 against %2").arg(soft.at(x, 20, 0)).arg(hard.at(x, 20, 0))));
        QCOMPARE(soft.at(20, 20, 0), hard.at(20, 20, 0));
    }

    // A deep frame with nothing mixed into it is given row by row as a writer takes it: the
    // whole frame's values bit for bit, cropped or not, for a turned and tilted warp with
    // parts uncovered; options that mix need the whole frame and give no rows.
    void deepRowsAreTheWholeFrame()
    {
        std::mt19937 random(11);
        ImageF frame(97, 61, 3);
        // Values run from -0.25 to 1.25, so a path that clamps to 0..1 where the other does not
        // would be caught.
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width() * 3; ++x)
                frame.row(y)[x] = float(random() % 65536) / 65535.0f * 1.5f - 0.25f;
        StabiliseFrameOptions options;
        options.warp = Homography({0.97, 0.12, 4.5, -0.1, 1.02, -3.25, 2e-4, -1e-4, 1.0});
        for (const bool crop : {false, true}) {
            options.bCrop = crop;
            // Two of the crop edges fall between pixels, so both paths must also round such edges
            // alike.
            options.dCropLeft = 6.5;
            options.dCropRight = 80;
            options.dCropTop = 3;
            options.dCropBottom = 50.5;
            const Result<ImageF> whole = imgRenderStabilisedFrame(frame, options, 2);
            const Result<StabilisedRow> rows = fnStabilisedRows(frame, options);
            QVERIFY(whole.ok() && rows.ok() && *rows);
            std::vector<float> row(std::size_t(frame.width() * 3));
            for (int y = 0; y < frame.height(); ++y) {
                // 7 lies outside the range of the source, so a pixel that the row function leaves
                // unwritten, such as an uncovered one, cannot match by chance.
                std::fill(row.begin(), row.end(), 7.0f);
                (*rows)(y, row.data());
                QVERIFY2(std::memcmp(row.data(), whole->row(y), row.size() * sizeof(float)) == 0,
                    qPrintable(QStringLiteral("crop %1, row %2").arg(crop).arg(y)));
            }
        }
        // The copies keep the crop from the loop's last pass, so each differs from a case that did
        // give rows by just one option.
        StabiliseFrameOptions sharpen = options;
        sharpen.dSharpen = 1.0;
        StabiliseFrameOptions background = options;
        background.fillBackgroundF = frame;
        StabiliseFrameOptions composite = options;
        composite.compositeOntoF = frame;
        StabiliseFrameOptions neighbours = options;
        // This callback never delivers an image, but its being set is enough to rule out rows.
        neighbours.fnNeighboursF = [](int, ImageF&, Homography&) { return false; };
        for (const StabiliseFrameOptions* mixing : {&sharpen, &background, &composite, &neighbours}) {
            const Result<StabilisedRow> rows = fnStabilisedRows(frame, *mixing);
            // Success with an empty function means "render the whole frame instead". It is not an
            // error, so callers must test both the result and the function.
            QVERIFY(rows.ok() && !*rows);
        }
        StabiliseFrameOptions flat = options;
        // The second row is zero, so the picture collapses onto a line and the warp has no
        // inverse. This is a real failure, unlike the empty function above.
        flat.warp = Homography({1, 0, 0, 0, 0, 0, 0, 0, 1});
        QVERIFY(!fnStabilisedRows(frame, flat).ok());
    }

    void renderCropsCompositesAndSharpens()
    {
        const Image8 frame = imgFrame(60, 40, Homography());
        StabiliseFrameOptions crop;
        crop.bCrop = true;
        crop.dCropLeft = 10;
        crop.dCropRight = 49;
        crop.dCropTop = 5;
        crop.dCropBottom = 34;
        const Image8 cropped = *imgRenderStabilisedFrame(frame, crop, 1);
        // The crop edges are inclusive: column 10 and row 5 are kept, while column 9 and row 35
        // are black.
        QVERIFY(bBlack(cropped, 9, 20));
        QVERIFY(bBlack(cropped, 30, 35));
        QVERIFY(!bBlack(cropped, 10, 5));
        QCOMPARE(cropped.at(30, 20, 0), frame.at(30, 20, 0));

        // Through a matte of the left half onto a flat grey frame.
        StabiliseFrameOptions composite;
        composite.compositeOnto = Image8(60, 40, 4);
        composite.compositeOnto.fill(100);
        composite.matte = ImageF(60, 40, 1);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 30; ++x)
                composite.matte.at(x, y) = 1.0f;
        // Column 20 now reads frame column 17, and columns 0 to 2 are uncovered. Column 1 is thus
        // inside the matte but has no picture, and must show the grey beneath instead of black.
        composite.warp = Homography::translation(3.0, 0.0);
        const Image8 onto = *imgRenderStabilisedFrame(frame, composite, 1);
        QCOMPARE(onto.at(45, 20, 0), std::uint8_t(100));
        QVERIFY(std::abs(int(onto.at(20, 20, 0)) - int(frame.at(17, 20, 0))) <= 1);
        // Uncovered pixels inside the matte show what is beneath.
        QCOMPARE(onto.at(1, 20, 0), std::uint8_t(100));

        // Bars four pixels wide: the mask raises their contrast by about half.
        Image8 bars(60, 40, 4);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x)
                for (int c = 0; c < 4; ++c)
                    bars.at(x, y, c) = c == 3 ? 255 : ((x / 4) % 2 ? 170 : 80);
        // The levels 80 and 170 leave room on both sides for the sharpening to overshoot without
        // being cut off at 0 or 255.
        StabiliseFrameOptions sharpen;
        sharpen.dSharpen = 2.0;
        const Image8 sharp = *imgRenderStabilisedFrame(bars, sharpen, 1);
        // Adds up the steps between horizontal neighbours. In the untouched bars only the edges
        // count: 12 a row at 90 each, over 30 rows. The border is left out so that edge handling
        // does not matter.
        auto contrast = [](const Image8& image) {
            double sum = 0.0;
            for (int y = 5; y < 35; ++y)
                for (int x = 5; x < 55; ++x)
                    sum += std::abs(int(image.at(x + 1, y, 1)) - int(image.at(x, y, 1)));
            return sum;
        };
        QVERIFY(contrast(sharp) > 1.3 * contrast(bars));
        // Sharpening must leave alpha alone.
        QCOMPARE(sharp.at(30, 20, 3), std::uint8_t(255));
    }

    // Bad input must come back as an error: a background of another width, a composite without a
    // matte, a warp that sends everything to one point, and an empty frame.
    void renderRefusesMismatchedImages()
    {
        const Image8 frame = imgFrame(60, 40, Homography());
        StabiliseFrameOptions options;
        options.fillBackground = Image8(50, 40, 4);
        QVERIFY(!imgRenderStabilisedFrame(frame, options, 1).ok());
        StabiliseFrameOptions composite;
        composite.compositeOnto = Image8(60, 40, 4);
        QVERIFY(!imgRenderStabilisedFrame(frame, composite, 1).ok());
        StabiliseFrameOptions singular;
        singular.warp = Homography({0, 0, 0, 0, 0, 0, 0, 0, 1});
        QVERIFY(!imgRenderStabilisedFrame(frame, singular, 1).ok());
        QVERIFY(!imgRenderStabilisedFrame(Image8(), StabiliseFrameOptions {}, 1).ok());
    }
};

// The test class is declared in a .cpp file, so the moc output has to be included here, after the
// class; without it the functions that Q_OBJECT declares would have no definition.
PLINTRA_TEST_MAIN(TstStabiliseCore)
#include "tst_stabilisecore.moc"
