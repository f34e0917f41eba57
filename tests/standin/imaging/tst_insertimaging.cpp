// The imaging core's insert work on images whose answer is known: the supersampled warp of
// an area, the surface offset, the soft edges of an insert, erosion and dilation, the fill
// filters, and an insert warped onto a quad and composited through a matte and its own soft
// edges.
#include "TestEnvironment.h"

#include "standin/imaging/Composite.h"
#include "standin/imaging/Fill.h"
#include "standin/imaging/Filters.h"
#include "standin/imaging/Insert.h"
#include "standin/imaging/Warp.h"

#include <QRect>
#include <QSize>
#include <algorithm>
#include <cmath>
#include <random>

using namespace standin::imaging;

namespace {

ImageF imgConstant(int width, int height, int channels, float value)
{
    ImageF image(width, height, channels);
    image.fill(value);
    return image;
}

double dSum(const ImageF& image, int channel = 0)
{
    double sum = 0.0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += image.at(x, y, channel);
    return sum;
}

// A checkerboard of squares of the given size: white where (column + row) is even.
ImageF imgChecker(int width, int height, int square)
{
    ImageF image(width, height, 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                image.at(x, y, c) = ((x / square + y / square) % 2 == 0) ? 1.0f : 0.0f;
    return image;
}

double dDistance(const Point2& a, const Point2& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

} // namespace

class TstInsertImaging : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void warpedAreaKeepsEveryValue_data()
    {
        QTest::addColumn<int>("samples");
        QTest::newRow("one sample a pixel") << 1;
        QTest::newRow("2 x 2") << 2;
        QTest::newRow("4 x 4") << 4;
    }

    // Moved by a fraction of a pixel, a constant image keeps its value inside and its total
    // (the bilinear footprint moves, it never gains or loses), whatever the supersampling;
    // the area is placed by its own top-left pixel.
    void warpedAreaKeepsEveryValue()
    {
        QFETCH(int, samples);
        const ImageF source = imgConstant(12, 9, 1, 1.0f);
        const Rect area {-3, -2, 20, 16};
        const Result<ImageF> warped
            = imgWarpHomographyArea(source, Homography::translation(0.3, 0.7), area, samples);
        QVERIFY(warped.ok());
        QCOMPARE(warped->width(), 20);
        QVERIFY(std::fabs(dSum(*warped) - 12.0 * 9.0) < 1e-3);
        // Source pixel (5, 4) lands at (5.3, 4.7): destination pixel (5, 5) is inside.
        QVERIFY(std::fabs(warped->at(5 + 3, 5 + 2) - 1.0f) < 1e-5f);
        QCOMPARE(warped->at(0, 0), 0.0f);
    }

    // The pixel straddling the source's edge: with 2 x 2 samples its samples lie a quarter
    // pixel either side, giving the known share of the edge pixel.
    void supersampledEdgeHasItsShare()
    {
        const ImageF source = imgConstant(4, 4, 1, 1.0f);
        const Result<ImageF> one = imgWarpHomographyArea(source, Homography(), Rect {0, 1, 6, 1}, 1);
        const Result<ImageF> two = imgWarpHomographyArea(source, Homography(), Rect {0, 1, 6, 1}, 2);
        QVERIFY(one.ok() && two.ok());
        QCOMPARE(one->at(3, 0), 1.0f);
        QCOMPARE(one->at(4, 0), 0.0f);
        QVERIFY(std::fabs(two->at(3, 0) - 0.875f) < 1e-5f);
        QVERIFY(std::fabs(two->at(4, 0) - 0.125f) < 1e-5f);
        QVERIFY(!imgWarpHomographyArea(source, Homography({0, 0, 0, 0, 0, 0, 0, 0, 1}), Rect {0, 0, 2, 2}).ok());
        QVERIFY(!imgWarpHomographyArea(ImageF(), Homography(), Rect {0, 0, 2, 2}).ok());
    }

    void surfaceOffset_data()
    {
        QTest::addColumn<double>("tx");
        QTest::addColumn<double>("rotation");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("shearX");
        QTest::addColumn<double>("elationX");
        // Where the offset takes the square's top-right corner (0.5, -0.5).
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::newRow("defaults: no move") << 0.0 << 0.0 << 1.0 << 0.0 << 0.0 << 0.5 << -0.5;
        QTest::newRow("a tenth across") << 0.1 << 0.0 << 1.0 << 0.0 << 0.0 << 0.6 << -0.5;
        QTest::newRow("quarter turn clockwise on the screen") << 0.0 << 90.0 << 1.0 << 0.0 << 0.0 << 0.5 << 0.5;
        QTest::newRow("full turn") << 0.0 << 360.0 << 1.0 << 0.0 << 0.0 << 0.5 << -0.5;
        QTest::newRow("twice the size") << 0.0 << 0.0 << 2.0 << 0.0 << 0.0 << 1.0 << -1.0;
        QTest::newRow("shear") << 0.0 << 0.0 << 1.0 << 1.0 << 0.0 << 0.0 << -0.5;
        QTest::newRow("elation") << 0.0 << 0.0 << 1.0 << 0.0 << 1.0 << 0.5 / 1.5 << -0.5 / 1.5;
    }

    // Each offset moves the square's corner where its meaning puts it.
    void surfaceOffset()
    {
        QFETCH(double, tx);
        QFETCH(double, rotation);
        QFETCH(double, scale);
        QFETCH(double, shearX);
        QFETCH(double, elationX);
        QFETCH(double, x);
        QFETCH(double, y);
        SurfaceOffset offset;
        offset.dTranslationX = tx;
        offset.dRotationZ = rotation;
        offset.dScale = scale;
        offset.dShearX = shearX;
        offset.dElationX = elationX;
        const Point2 moved = homSurfaceOffset(offset).apply({0.5, -0.5});
        QVERIFY2(dDistance(moved, {x, y}) < 1e-9, qPrintable(QString("%1 %2").arg(moved.x).arg(moved.y)));
    }

    // On a surface in perspective the default offset leaves the corners where they are, and
    // half a width across moves the quad along its own top and bottom edges.
    void offsetSurfaceFollowsTheSurface()
    {
        const Quad surface {{{40, 30}, {180, 42}, {170, 140}, {50, 125}}};
        const Result<Quad> same = quadOffsetSurface(surface, SurfaceOffset {});
        QVERIFY(same.ok());
        for (std::size_t i = 0; i < 4; ++i)
            QVERIFY(dDistance((*same)[i], surface[i]) < 1e-9);
        const Quad rectangle {{{10, 20}, {110, 20}, {110, 70}, {10, 70}}};
        SurfaceOffset across;
        across.dTranslationX = 0.5;
        const Result<Quad> moved = quadOffsetSurface(rectangle, across);
        QVERIFY(moved.ok());
        QVERIFY(dDistance((*moved)[0], {60, 20}) < 1e-9);
        QVERIFY(dDistance((*moved)[2], {160, 70}) < 1e-9);
        const Quad line {{{0, 0}, {10, 0}, {20, 0}, {30, 0}}};
        QVERIFY(!quadOffsetSurface(line, SurfaceOffset {}).ok());
    }

    // Soft edges rise over their share of the size from the border, pixel centres half a
    // pixel in; a border without a share stays hard.
    void edgeAlphaRamps()
    {
        const ImageF alpha = imgEdgeAlpha(10, 8, 0.2, 0.0, 0.0, 0.5);
        QVERIFY(std::fabs(alpha.at(0, 0) - 0.25f) < 1e-6f);
        QVERIFY(std::fabs(alpha.at(1, 0) - 0.75f) < 1e-6f);
        QCOMPARE(alpha.at(2, 0), 1.0f);
        QCOMPARE(alpha.at(9, 0), 1.0f);
        // The bottom ramp spans 4 rows: the last row's centre is half a row from the border.
        QVERIFY(std::fabs(alpha.at(5, 7) - 0.125f) < 1e-6f);
        QVERIFY(std::fabs(alpha.at(5, 4) - 0.875f) < 1e-6f);
        QVERIFY(std::fabs(alpha.at(0, 7) - 0.125f) < 1e-6f);
    }

    void erodeAndDilate()
    {
        ImageF block(9, 9, 1);
        for (int y = 2; y <= 6; ++y)
            for (int x = 2; x <= 6; ++x)
                block.at(x, y) = 1.0f;
        const ImageF eroded = imgErode(block, 1);
        const ImageF dilated = imgDilate(block, 2);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x) {
                QCOMPARE(eroded.at(x, y), (x >= 3 && x <= 5 && y >= 3 && y <= 5) ? 1.0f : 0.0f);
                QCOMPARE(dilated.at(x, y), 1.0f);
            }
        QCOMPARE(dSum(imgErode(block, 0)), dSum(block));
    }

    void thresholds_data()
    {
        QTest::addColumn<int>("filter"); // 0 black, 1 white, 2 red, 3 green, 4 blue
        QTest::addColumn<int>("found");  // the column of the one pixel found
        QTest::newRow("black") << 0 << 0;
        QTest::newRow("white") << 1 << 1;
        QTest::newRow("red") << 2 << 2;
        QTest::newRow("green") << 3 << 3;
        QTest::newRow("blue") << 4 << 4;
    }

    // A row of a dark, a bright and three coloured pixels beside mid grey: each threshold
    // finds its own pixel and no other.
    void thresholds()
    {
        QFETCH(int, filter);
        QFETCH(int, found);
        ImageF row = imgConstant(6, 1, 3, 0.5f);
        const float colours[5][3] = {{0.02f, 0.02f, 0.02f}, {0.98f, 0.98f, 0.98f}, {0.95f, 0.2f, 0.25f},
            {0.2f, 0.95f, 0.25f}, {0.25f, 0.2f, 0.95f}};
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 3; ++c)
                row.at(x, 0, c) = colours[x][c];
        FillThresholds t;
        t.bBlack = filter == 0;
        t.bWhite = filter == 1;
        t.bRed = filter == 2;
        t.bGreen = filter == 3;
        t.bBlue = filter == 4;
        const ImageF mask = imgThresholdMask(row, t);
        for (int x = 0; x < 6; ++x)
            QCOMPARE(mask.at(x, 0), x == found ? 1.0f : 0.0f);
    }

    void smoothFillMeetsItsSurroundings_data()
    {
        QTest::addColumn<double>("slopeX");
        QTest::addColumn<double>("slopeY");
        QTest::addColumn<double>("saddle");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("hole");
        const QSize small(40, 30);
        const QRect smallHole(10, 8, 14, 12);
        QTest::newRow("constant") << 0.0 << 0.0 << 0.0 << small << smallHole;
        QTest::newRow("ramp across") << 0.01 << 0.0 << 0.0 << small << smallHole;
        QTest::newRow("ramp both ways") << 0.006 << -0.004 << 0.0 << small << smallHole;
        // x^2 - y^2 is its own four-neighbour mean too; a hole this large is filled from a
        // first guess at coarser sizes.
        QTest::newRow("saddle") << 0.0 << 0.0 << 2e-4 << small << smallHole;
        QTest::newRow("large hole, ramp") << 0.002 << 0.001 << 0.0 << QSize(240, 130) << QRect(12, 6, 210, 115);
        QTest::newRow("large hole, saddle") << 0.0 << 0.0 << 1e-5 << QSize(240, 130) << QRect(12, 6, 210, 115);
        // Beyond the image's edge nothing pulls: a ramp along the edge is filled exactly.
        QTest::newRow("hole at the edge") << 0.0 << 0.002 << 0.0 << QSize(120, 90) << QRect(0, 15, 70, 60);
    }

    // A hole in a plane of values (or another surface that is its own four-neighbour mean)
    // is filled with the surface itself.
    void smoothFillMeetsItsSurroundings()
    {
        QFETCH(double, slopeX);
        QFETCH(double, slopeY);
        QFETCH(double, saddle);
        QFETCH(QSize, size);
        QFETCH(QRect, hole);
        const int w = size.width();
        const int h = size.height();
        ImageF image(w, h, 3);
        ImageF mask(w, h, 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double cx = x - w / 2.0;
                const double cy = y - h / 2.0;
                for (int c = 0; c < 3; ++c)
                    image.at(x, y, c) = float(0.4 + c * 0.1 + slopeX * x + slopeY * y + saddle * (cx * cx - cy * cy));
            }
        const ImageF truth = image.clone();
        for (int y = hole.top(); y <= hole.bottom(); ++y)
            for (int x = hole.left(); x <= hole.right(); ++x) {
                mask.at(x, y) = 1.0f;
                for (int c = 0; c < 3; ++c)
                    image.at(x, y, c) = 0.0f;
            }
        const Result<ImageF> filled = imgFill(image, mask, FillMethod::Smooth);
        QVERIFY(filled.ok());
        double worst = 0.0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, double(std::fabs(filled->at(x, y, c) - truth.at(x, y, c))));
        QVERIFY2(worst < 1e-4, qPrintable(QString::number(worst)));
    }

    // Grain kept: on rows of noise that runs across the image unchanged, a hole is cloned
    // from beside it exactly, also at the left border (from the right) and for two holes.
    void cloneFillKeepsTheGrain()
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        ImageF image(50, 20, 1);
        for (int y = 0; y < 20; ++y) {
            const float level = unit(random);
            for (int x = 0; x < 50; ++x)
                image.at(x, y) = level;
        }
        const ImageF truth = image.clone();
        ImageF mask(50, 20, 1);
        for (int y = 4; y < 9; ++y)
            for (int x = 0; x < 6; ++x)
                mask.at(x, y) = 1.0f;
        for (int y = 10; y < 16; ++y)
            for (int x = 20; x < 27; ++x)
                mask.at(x, y) = 1.0f;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 50; ++x)
                if (mask.at(x, y) > 0.5f)
                    image.at(x, y) = 9.0f;
        const Result<ImageF> cloned = imgFill(image, mask, FillMethod::Clone);
        QVERIFY(cloned.ok());
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 50; ++x)
                QCOMPARE(cloned->at(x, y), truth.at(x, y));
        // Nowhere clean to clone from: filled smoothly from what there is.
        ImageF wide = imgConstant(10, 10, 1, 0.3f);
        ImageF most(10, 10, 1);
        for (int y = 1; y < 9; ++y)
            for (int x = 1; x < 9; ++x)
                most.at(x, y) = 1.0f;
        const Result<ImageF> fallback = imgFill(wide, most, FillMethod::Clone);
        QVERIFY(fallback.ok());
        QVERIFY(std::fabs(fallback->at(5, 5) - 0.3f) < 1e-4f);
        QVERIFY(!imgFill(wide, ImageF(3, 3, 1), FillMethod::Smooth).ok());
    }

    // A checkerboard warped onto a quad in perspective: its alpha covers exactly the quad
    // (area and centre of the polygon), its squares' corners land where the homography puts
    // them, and every pixel outside stays the background's.
    void insertLandsOnItsQuad()
    {
        const ImageF insert = imgChecker(64, 48, 8);
        ImageF background = imgConstant(200, 150, 3, 0.25f);
        const ImageF before = background.clone();
        InsertOptions options;
        options.quad = {{{40.3, 30.6}, {160.2, 42.1}, {150.7, 120.4}, {52.9, 110.8}}};
        const Result<ImageF> layer = imgCompositeInsert(background, insert, ImageF(), options);
        QVERIFY(layer.ok());
        const std::vector<Point2> polygon(options.quad.begin(), options.quad.end());
        const ImageF exact = imgRasterisePolygon(polygon, 200, 150, 8);
        double area = 0.0;
        double cx = 0.0;
        double cy = 0.0;
        double exactArea = 0.0;
        double ex = 0.0;
        double ey = 0.0;
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 200; ++x) {
                const double a = layer->at(x, y, 3);
                area += a;
                cx += a * x;
                cy += a * y;
                exactArea += exact.at(x, y);
                ex += exact.at(x, y) * x;
                ey += exact.at(x, y) * y;
                if (exact.at(x, y) == 0.0f && a == 0.0)
                    for (int c = 0; c < 3; ++c)
                        QCOMPARE(background.at(x, y, c), before.at(x, y, c));
            }
        QVERIFY2(std::fabs(area - exactArea) < 0.005 * exactArea, qPrintable(QString("%1 %2").arg(area).arg(exactArea)));
        QVERIFY(dDistance({cx / area, cy / area}, {ex / exactArea, ey / exactArea}) < 0.1);
        // Around each inner corner of the squares, the four squares meeting there.
        const Homography h = *homFitDlt({{-0.5, -0.5}, {63.5, -0.5}, {63.5, 47.5}, {-0.5, 47.5}}, polygon);
        for (int j = 1; j < 6; ++j)
            for (int i = 1; i < 8; ++i) {
                const Point2 corner {8.0 * i - 0.5, 8.0 * j - 0.5};
                for (int q = 0; q < 4; ++q) {
                    const double dx = q % 2 ? 2.5 : -2.5;
                    const double dy = q / 2 ? 2.5 : -2.5;
                    const Point2 at = h.apply({corner.x + dx, corner.y + dy});
                    const int square = (i - (dx < 0)) + (j - (dy < 0));
                    const float expected = square % 2 == 0 ? 1.0f : 0.0f;
                    const float seen = fSampleBilinear(*layer, at.x, at.y, 0);
                    QVERIFY2(std::fabs(seen - expected) < 0.2f,
                        qPrintable(QString("corner %1,%2 side %3: %4").arg(i).arg(j).arg(q).arg(seen)));
                }
            }
    }

    void compositeOptions_data()
    {
        QTest::addColumn<float>("gain");
        QTest::addColumn<float>("opacity");
        QTest::addColumn<bool>("halfMatte");
        // The composite at a pixel well inside the quad, on the matte's open side.
        QTest::addColumn<float>("inside");
        QTest::newRow("opaque") << 1.0f << 1.0f << false << 0.6f;
        QTest::newRow("half opacity") << 1.0f << 0.5f << false << 0.4f;
        QTest::newRow("gain") << 1.5f << 1.0f << false << 0.9f;
        QTest::newRow("matte closes the left half") << 1.0f << 1.0f << true << 0.6f;
    }

    // Gain multiplies the insert, opacity mixes it, the matte holds it back where it is 0.
    void compositeOptions()
    {
        QFETCH(float, gain);
        QFETCH(float, opacity);
        QFETCH(bool, halfMatte);
        QFETCH(float, inside);
        ImageF background = imgConstant(40, 30, 3, 0.2f);
        ImageF matte;
        if (halfMatte) {
            matte = ImageF(40, 30, 1);
            for (int y = 0; y < 30; ++y)
                for (int x = 20; x < 40; ++x)
                    matte.at(x, y) = 1.0f;
        }
        InsertOptions options;
        options.quad = {{{5, 5}, {35, 5}, {35, 25}, {5, 25}}};
        options.fGain = gain;
        options.fOpacity = opacity;
        QVERIFY(imgCompositeInsert(background, imgConstant(10, 10, 3, 0.6f), matte, options).ok());
        QVERIFY(std::fabs(background.at(28, 15, 1) - inside) < 1e-5f);
        QCOMPARE(background.at(10, 15, 1), halfMatte ? 0.2f : background.at(28, 15, 1));
        QCOMPARE(background.at(2, 2, 1), 0.2f);
    }

    void softEdgeComposite_data()
    {
        QTest::addColumn<float>("gain");
        QTest::addColumn<float>("opacity");
        QTest::newRow("as it is") << 1.0f << 1.0f;
        QTest::newRow("gain and half opacity") << 1.25f << 0.5f;
    }

    // An insert whose alpha ramps up over its left and top edges, laid pixel for pixel onto a
    // background: every pixel, in the ramps too, is the background mixed with the insert's
    // colour by the insert's alpha, as computed here; the layer holds that colour and alpha.
    void softEdgeComposite()
    {
        QFETCH(float, gain);
        QFETCH(float, opacity);
        const int w = 20;
        const int h = 12;
        const ImageF edge = imgEdgeAlpha(w, h, 0.4, 0.0, 0.5, 0.0);
        ImageF insert(w, h, 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                insert.at(x, y, 0) = 0.2f + 0.02f * float(x);
                insert.at(x, y, 1) = 0.6f - 0.03f * float(y);
                insert.at(x, y, 2) = 0.35f;
                insert.at(x, y, 3) = edge.at(x, y);
            }
        ImageF background(40, 30, 3);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                for (int c = 0; c < 3; ++c)
                    background.at(x, y, c) = 0.1f + 0.015f * float(x + y) + 0.1f * float(c);
        const ImageF before = background.clone();
        // Insert pixel (x, y) lands on background pixel (10 + x, 8 + y).
        InsertOptions options;
        options.quad = {{{9.5, 7.5}, {9.5 + w, 7.5}, {9.5 + w, 7.5 + h}, {9.5, 7.5 + h}}};
        options.fGain = gain;
        options.fOpacity = opacity;
        const Result<ImageF> layer = imgCompositeInsert(background, insert, ImageF(), options);
        QVERIFY(layer.ok());
        int ramp = 0;
        double worst = 0.0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float a = edge.at(x, y) * opacity;
                ramp += a > 0.05f && a < 0.95f * opacity;
                for (int c = 0; c < 3; ++c) {
                    const float colour = insert.at(x, y, c) * gain;
                    const float b = before.at(10 + x, 8 + y, c);
                    worst
                        = std::max(worst, double(std::fabs(background.at(10 + x, 8 + y, c) - (b + a * (colour - b)))));
                    if (a > 0.05f)
                        worst = std::max(worst, double(std::fabs(layer->at(10 + x, 8 + y, c) - colour)));
                }
                worst = std::max(worst, double(std::fabs(layer->at(10 + x, 8 + y, 3) - a)));
            }
        QVERIFY(ramp > 40);
        QVERIFY2(worst < 5e-7, qPrintable(QString::number(worst)));
    }

    // Focus blur and edge enhancement act on the warped insert: a flat insert stays flat
    // inside, its edge softens under the blur, and eroding its alpha pulls the edge in.
    void blurEnhanceAndErode()
    {
        const auto layerOf = [](double blur, double enhance, int erode, int samples) {
            ImageF background = imgConstant(60, 40, 3, 0.2f);
            InsertOptions options;
            options.quad = {{{10.5, 10.5}, {50.5, 10.5}, {50.5, 30.5}, {10.5, 30.5}}};
            options.dFocusBlur = blur;
            options.dEdgeEnhancement = enhance;
            options.iErode = erode;
            options.iSupersampling = samples;
            return *imgCompositeInsert(background, imgConstant(8, 4, 3, 0.7f), ImageF(), options);
        };
        const ImageF plain = layerOf(0, 0, 0, 1);
        const ImageF blurred = layerOf(6, 0, 0, 1);
        const ImageF sharpened = layerOf(0, 2, 0, 1);
        const ImageF eroded = layerOf(0, 0, 3, 1);
        const ImageF smooth = layerOf(0, 0, 0, 4);
        // Magnified five times, the edge ramps over one insert pixel; a source pixel in it is
        // whole.
        QCOMPARE(plain.at(18, 20, 3), 1.0f);
        const auto ramp = [](const ImageF& layer) {
            int width = 0;
            for (int x = 0; x < layer.width(); ++x)
                width += layer.at(x, 20, 3) > 0.05f && layer.at(x, 20, 3) < 0.95f;
            return width;
        };
        QVERIFY2(ramp(blurred) > ramp(plain) + 4, qPrintable(QString("%1 %2").arg(ramp(blurred)).arg(ramp(plain))));
        // 9.5 pixels from the top and bottom edges, a blur of sigma 3 leaves their tails there.
        QVERIFY(std::fabs(blurred.at(30, 20, 3) - 1.0f) < 3e-3f);
        QVERIFY(std::fabs(blurred.at(30, 20, 0) - 0.7f) < 1e-4f);
        QVERIFY(std::fabs(sharpened.at(30, 20, 0) - 0.7f) < 1e-4f);
        QVERIFY(plain.at(11, 20, 3) > 0.5f);
        QCOMPARE(eroded.at(11, 20, 3), 0.0f);
        QCOMPARE(eroded.at(30, 20, 3), 1.0f);
        QVERIFY(std::fabs(dSum(smooth, 3) - dSum(plain, 3)) < 0.5);
    }
};

PLINTRA_TEST_MAIN(TstInsertImaging)
#include "tst_insertimaging.moc"
