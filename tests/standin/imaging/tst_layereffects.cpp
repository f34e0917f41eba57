// The imaging core's layer effects on images whose answer is known: soft edges moved inwards
// by negative widths, layer mattes combined with inversion, subtraction and motion blur, the
// 3D depth effect's homography, an insert motion blurred over shutter samples, and the
// luminance effects.
#include "TestEnvironment.h"

#include "standin/imaging/EdgeMatte.h"
#include "standin/imaging/Insert.h"
#include "standin/imaging/Luminance.h"

#include <cmath>

using namespace standin::imaging;

Q_DECLARE_METATYPE(std::vector<float>)

namespace {

std::vector<Point2> vecSquare(double left, double top, double size)
{
    return {{left, top}, {left + size, top}, {left + size, top + size}, {left, top + size}};
}

std::vector<double> vecWidths(double width)
{
    return std::vector<double>(4, width);
}

LayerMatte stctLayer(const std::vector<Point2>& outline, bool invert = false, bool subtract = false)
{
    LayerMatte layer;
    layer.vecOutlines = {outline};
    layer.vecWidths = {vecWidths(0.0)};
    layer.bInvert = invert;
    layer.bSubtract = subtract;
    return layer;
}

} // namespace

class TstLayerEffects : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void edgeWidths_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("y");
        QTest::addColumn<double>("expected");
        // The square's top edge lies on y = 10; pixel centres sit on whole coordinates.
        QTest::newRow("positive, half way out") << 8.0 << 6 << 0.5;
        QTest::newRow("positive, inside stays whole") << 8.0 << 14 << 1.0;
        QTest::newRow("negative, half way in") << -8.0 << 14 << 0.5;
        QTest::newRow("negative, a quarter in") << -8.0 << 12 << 0.25;
        QTest::newRow("negative, past the width") << -8.0 << 20 << 1.0;
        QTest::newRow("negative, nothing outside") << -8.0 << 6 << 0.0;
        QTest::newRow("zero, hard edge inside") << 0.0 << 12 << 1.0;
    }

    // A positive width ramps outside the outline; a negative one moves the full matte in by
    // its size, the outline at 0.
    void edgeWidths()
    {
        QFETCH(double, width);
        QFETCH(int, y);
        QFETCH(double, expected);
        const ImageF matte = imgRasteriseWithEdge(vecSquare(10, 10, 40), vecWidths(width), 60, 60, 4);
        QVERIFY(std::abs(matte.at(30, y) - expected) < 1e-5);
        // Symmetric on the other sides.
        QVERIFY(std::abs(matte.at(60 - y, 30) - expected) < 1e-5);
    }

    void combinedMattes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<std::vector<float>>("expected"); // at x = 5, 15, 30 on row 30
        QTest::newRow("one layer") << 0 << std::vector<float> {0.0f, 1.0f, 1.0f};
        QTest::newRow("inverted") << 1 << std::vector<float> {1.0f, 0.0f, 0.0f};
        QTest::newRow("subtracting layer in front") << 2 << std::vector<float> {0.0f, 1.0f, 0.0f};
        QTest::newRow("subtracting layer behind") << 3 << std::vector<float> {0.0f, 1.0f, 1.0f};
        QTest::newRow("inverted subtracting layer") << 4 << std::vector<float> {0.0f, 0.0f, 1.0f};
        QTest::newRow("two adding layers") << 5 << std::vector<float> {1.0f, 1.0f, 1.0f};
    }

    // Layers combine back to front: adding takes the larger, subtracting cuts what lies
    // behind, inversion turns a layer's own matte over first.
    void combinedMattes()
    {
        QFETCH(int, kind);
        QFETCH(std::vector<float>, expected);
        const auto big = vecSquare(10, 10, 40);
        const auto small = vecSquare(25, 25, 10);
        const auto left = vecSquare(0, 25, 8);
        std::vector<LayerMatte> layers;
        switch (kind) {
        case 0:
            layers = {stctLayer(big)};
            break;
        case 1:
            layers = {stctLayer(big, true)};
            break;
        case 2:
            layers = {stctLayer(big), stctLayer(small, false, true)};
            break;
        case 3:
            layers = {stctLayer(small, false, true), stctLayer(big)};
            break;
        case 4:
            layers = {stctLayer(big), stctLayer(small, true, true)};
            break;
        case 5:
            layers = {stctLayer(big), stctLayer(left)};
            break;
        }
        const ImageF matte = imgCombineLayerMattes(layers, 60, 60, 4);
        const int xs[3] = {5, 15, 30};
        for (int i = 0; i < 3; ++i)
            QVERIFY2(std::abs(matte.at(xs[i], 30) - expected[std::size_t(i)]) < 1e-6,
                qPrintable(QStringLiteral("x %1: %2").arg(xs[i]).arg(matte.at(xs[i], 30))));
    }

    // A layer's outlines at the shutter's samples average: a square stepping right one pixel
    // per sample leaves a ramp whose value at a pixel is the share of samples covering it.
    void motionBlurredMatte()
    {
        constexpr int kSamples = 4;
        LayerMatte layer;
        for (int i = 0; i < kSamples; ++i) {
            layer.vecOutlines.push_back(vecSquare(10.5 + i, 10.5, 20));
            layer.vecWidths.push_back(vecWidths(0.0));
        }
        const ImageF matte = imgCombineLayerMattes({layer}, 60, 40, 4);
        for (int x = 5; x < 40; ++x) {
            int covering = 0;
            for (int i = 0; i < kSamples; ++i)
                covering += (x > 10.5 + i && x < 30.5 + i) ? 1 : 0;
            QVERIFY2(std::abs(matte.at(x, 20) - float(covering) / kSamples) < 1e-6,
                qPrintable(QStringLiteral("x %1: %2").arg(x).arg(matte.at(x, 20))));
        }
    }

    void depthEffect_data()
    {
        QTest::addColumn<double>("depth");
        QTest::addColumn<double>("axis");
        QTest::addColumn<double>("tilt");
        QTest::newRow("off") << 0.0 << 0.0 << 0.0;
        QTest::newRow("pushed away") << 2.5 << 0.0 << 0.0;
        QTest::newRow("brought near") << -4.0 << 30.0 << 0.0;
        QTest::newRow("tilted about the horizontal") << 0.0 << 0.0 << 40.0;
        QTest::newRow("tilted about a slanted axis") << 1.0 << 60.0 << -25.0;
        QTest::newRow("tilted past edge-on") << 0.5 << 135.0 << 120.0;
    }

    // The square's corners against a turn about the axis computed apart: each point split into
    // its share along the axis and across it (to the axis's right), the part across
    // shortened by cos(tilt) and brought nearer by its sin(tilt), then seen in perspective.
    void depthEffect()
    {
        QFETCH(double, depth);
        QFETCH(double, axis);
        QFETCH(double, tilt);
        const Homography h = homDepthEffect(depth, axis, tilt);
        const double a = axis * M_PI / 180.0;
        const double t = tilt * M_PI / 180.0;
        const Point2 along {std::cos(a), std::sin(a)};
        const Point2 right {-std::sin(a), std::cos(a)};
        const double e = kdDepthViewingDistance;
        for (const Point2& p :
            {Point2 {-0.5, -0.5}, Point2 {0.5, -0.5}, Point2 {0.5, 0.5}, Point2 {-0.5, 0.5}, Point2 {0.2, -0.1}}) {
            const double u = p.x * along.x + p.y * along.y;
            const double w = p.x * right.x + p.y * right.y;
            const double z = depth - w * std::sin(t);
            const double x = (u * along.x + w * std::cos(t) * right.x) * e / (e + z);
            const double y = (u * along.y + w * std::cos(t) * right.y) * e / (e + z);
            const Point2 got = h.apply(p);
            QVERIFY2(std::abs(got.x - x) < 1e-9 && std::abs(got.y - y) < 1e-9,
                qPrintable(QStringLiteral("(%1, %2) against (%3, %4)").arg(got.x).arg(got.y).arg(x).arg(y)));
        }
    }

    // The depth effect moves the inserted quad about the surface's centre: pushed away by
    // depth d it shrinks by e / (e + d).
    void depthEffectOnTheSurface()
    {
        const Quad surface {{{100, 50}, {300, 50}, {300, 150}, {100, 150}}};
        const Result<Quad> quad = quadOffsetSurface(surface, SurfaceOffset(), homDepthEffect(5.0, 0.0, 0.0));
        QVERIFY(quad);
        const double scale = kdDepthViewingDistance / (kdDepthViewingDistance + 5.0);
        for (std::size_t i = 0; i < 4; ++i) {
            QVERIFY(std::abs((*quad)[i].x - (200 + (surface[i].x - 200) * scale)) < 1e-9);
            QVERIFY(std::abs((*quad)[i].y - (100 + (surface[i].y - 100) * scale)) < 1e-9);
        }
    }

    // A white insert over black at samples stepping one pixel right: each pixel's grey is
    // the share of samples whose quad covers it. One sample gives the plain composite.
    void motionBlurredInsert()
    {
        constexpr int kSamples = 4;
        ImageF insert(10, 10, 3);
        insert.fill(1.0f);
        std::vector<InsertSample> samples;
        for (int i = 0; i < kSamples; ++i)
            samples.push_back({Quad {{{9.5 + i, 4.5}, {19.5 + i, 4.5}, {19.5 + i, 14.5}, {9.5 + i, 14.5}}}, ImageF()});
        ImageF background(40, 20, 3);
        InsertOptions options;
        const Result<ImageF> layer = imgCompositeInsertBlurred(background, insert, samples, options);
        QVERIFY(layer);
        for (int x = 0; x < 40; ++x) {
            int covering = 0;
            for (int i = 0; i < kSamples; ++i)
                covering += (x >= 10 + i && x <= 19 + i) ? 1 : 0;
            const float expected = float(covering) / kSamples;
            QVERIFY2(std::abs(background.at(x, 9, 0) - expected) < 1e-4,
                qPrintable(QStringLiteral("x %1: %2").arg(x).arg(background.at(x, 9, 0))));
            QVERIFY(std::abs(layer->at(x, 9, 3) - expected) < 1e-4);
            // The layer's colour stays the insert's wherever it shows.
            if (covering > 0)
                QVERIFY(std::abs(layer->at(x, 9, 0) - 1.0f) < 1e-4);
        }

        // One sample: what the plain composite gives, through the sample's matte.
        ImageF matte(40, 20, 1);
        matte.view(Rect {0, 0, 14, 20}).fill(1.0f);
        ImageF one(40, 20, 3);
        ImageF plain(40, 20, 3);
        options.quad = samples[1].quad;
        QVERIFY(imgCompositeInsertBlurred(one, insert, {{samples[1].quad, matte}}, options));
        QVERIFY(imgCompositeInsert(plain, insert, matte, options));
        for (int x = 0; x < 40; ++x)
            QCOMPARE(one.at(x, 9, 0), plain.at(x, 9, 0));
        QCOMPARE(one.at(12, 9, 0), 1.0f);
        QCOMPARE(one.at(16, 9, 0), 0.0f);
    }

    void luminance_data()
    {
        QTest::addColumn<std::vector<float>>("background"); // r, g, b
        QTest::addColumn<float>("reference"); // < 0: the level 0.5, else a reference image's grey
        QTest::addColumn<bool>("colour");
        QTest::addColumn<float>("offset");
        QTest::addColumn<float>("shadowGain");
        QTest::addColumn<float>("highlightRedGain");
        QTest::addColumn<std::vector<float>>("expected"); // the layer's 0.8 grey after
        const std::vector<float> quarter {0.25f, 0.25f, 0.25f};
        const std::vector<float> bright {0.75f, 0.75f, 0.75f};
        QTest::newRow("shadow halves") << quarter << -1.0f << false << 0.0f << 1.0f << 1.0f
                                       << std::vector<float> {0.4f, 0.4f, 0.4f};
        QTest::newRow("shadow gain half")
            << quarter << -1.0f << false << 0.0f << 0.5f << 1.0f << std::vector<float> {0.6f, 0.6f, 0.6f};
        QTest::newRow("highlight") << bright << -1.0f << false << 0.0f << 1.0f << 1.0f
                                   << std::vector<float> {1.2f, 1.2f, 1.2f};
        QTest::newRow("highlight, red gain 2")
            << bright << -1.0f << false << 0.0f << 1.0f << 2.0f << std::vector<float> {1.6f, 1.2f, 1.2f};
        QTest::newRow("offset") << quarter << -1.0f << false << 0.1f << 1.0f << 1.0f
                                << std::vector<float> {0.56f, 0.56f, 0.56f};
        QTest::newRow("reference image as bright")
            << quarter << 0.25f << false << 0.0f << 1.0f << 1.0f << std::vector<float> {0.8f, 0.8f, 0.8f};
        QTest::newRow("reference image brighter")
            << quarter << 1.0f << false << 0.0f << 1.0f << 1.0f << std::vector<float> {0.2f, 0.2f, 0.2f};
        // Grey: 0.299 x 0.2 + 0.587 x 0.5 + 0.114 x 1.0 = 0.4673, against 0.5.
        QTest::newRow("grey map of a colour") << std::vector<float> {0.2f, 0.5f, 1.0f} << -1.0f << false << 0.0f << 1.0f
                                              << 1.0f << std::vector<float> {0.74768f, 0.74768f, 0.74768f};
        QTest::newRow("colour map") << std::vector<float> {0.2f, 0.5f, 1.0f} << -1.0f << true << 0.0f << 1.0f << 1.0f
                                    << std::vector<float> {0.32f, 0.8f, 1.6f};
    }

    // The layer's colour follows the background's light against the reference; a speck in
    // the background is taken out by the median, and nothing changes outside the layer.
    void luminance()
    {
        QFETCH(std::vector<float>, background);
        QFETCH(float, reference);
        QFETCH(bool, colour);
        QFETCH(float, offset);
        QFETCH(float, shadowGain);
        QFETCH(float, highlightRedGain);
        QFETCH(std::vector<float>, expected);
        ImageF image(30, 20, 3);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x)
                for (int c = 0; c < 3; ++c)
                    image.at(x, y, c) = background[std::size_t(c)];
        // A speck the median removes.
        for (int c = 0; c < 3; ++c)
            image.at(12, 10, c) = 0.0f;
        ImageF referenceImage;
        if (reference >= 0.0f) {
            referenceImage = ImageF(30, 20, 3);
            referenceImage.fill(reference);
        }
        ImageF layer(30, 20, 4);
        ImageF mask(30, 20, 1);
        for (int y = 5; y < 15; ++y)
            for (int x = 5; x < 20; ++x) {
                for (int c = 0; c < 3; ++c)
                    layer.at(x, y, c) = 0.8f;
                layer.at(x, y, 3) = 1.0f;
                mask.at(x, y) = 1.0f;
            }
        LuminanceOptions options;
        options.bColour = colour;
        options.fOffset = offset;
        options.iMedianSize = 3;
        options.afShadowGain[0] = shadowGain;
        options.afHighlightGain[1] = highlightRedGain;
        const Result<ImageF> map = imgLuminanceMap(image, referenceImage, mask, options);
        QVERIFY(map);
        QCOMPARE(map->channels(), colour ? 3 : 1);
        QCOMPARE(map->at(25, 10, 0), 1.0f);
        QVERIFY(stApplyLuminance(layer, *map, options));
        for (const QPoint& at : {QPoint(8, 8), QPoint(12, 10), QPoint(19, 14)})
            for (int c = 0; c < 3; ++c)
                QVERIFY2(std::abs(layer.at(at.x(), at.y(), c) - expected[std::size_t(c)]) < 1e-5,
                    qPrintable(QStringLiteral("(%1, %2) channel %3: %4")
                                   .arg(at.x())
                                   .arg(at.y())
                                   .arg(c)
                                   .arg(layer.at(at.x(), at.y(), c))));
        QCOMPARE(layer.at(25, 10, 0), 0.0f);
    }

    // A filtered image keeps what stays: each pixel's middle value over the frames takes out
    // a dark patch passing over the surface, the median over space a line one pixel wide that
    // every frame shows; an even count takes the upper middle value.
    void filteredImage_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("side");
        QTest::addColumn<float>("onTheLine");
        QTest::newRow("five frames, median 3") << 5 << 3 << 0.6f;
        QTest::newRow("five frames, no median") << 5 << 1 << 0.1f;
        // Levels 0.6, 0.6, 0.2, 0.2 at the patch's pixel: the upper middle is 0.6.
        QTest::newRow("four frames, median 3") << 4 << 3 << 0.6f;
    }

    void filteredImage()
    {
        QFETCH(int, frames);
        QFETCH(int, side);
        QFETCH(float, onTheLine);
        std::vector<ImageF> images;
        for (int k = 0; k < frames; ++k) {
            ImageF image(12, 9, 3);
            image.fill(0.6f);
            for (int y = 0; y < 9; ++y)
                for (int c = 0; c < 3; ++c)
                    image.at(7, y, c) = 0.1f;
            // The patch moves two pixels a frame; at (2, 4) it stays two frames.
            for (int y = 3; y < 6; ++y)
                for (int x = 2 * k - 2; x < 2 * k + 1; ++x)
                    if (x >= 0 && x < 12 && x != 7)
                        for (int c = 0; c < 3; ++c)
                            image.at(x, y, c) = 0.2f;
            images.push_back(image);
        }
        const Result<ImageF> filtered = imgFilteredImage(images, side);
        QVERIFY(filtered);
        QCOMPARE(filtered->channels(), 3);
        for (int x : {0, 2, 4, 10})
            QCOMPARE(filtered->at(x, 4, 1), 0.6f);
        QCOMPARE(filtered->at(7, 4, 2), onTheLine);
        // Frames of different sizes are refused.
        images.push_back(ImageF(6, 9, 3));
        QVERIFY(!imgFilteredImage(images, side));
        QVERIFY(!imgFilteredImage({}, side));
    }

    void luminanceRefusesMisfits()
    {
        const ImageF image(30, 20, 3);
        QVERIFY(!imgLuminanceMap(image, ImageF(), ImageF(10, 10, 1), LuminanceOptions()));
        QVERIFY(!imgLuminanceMap(image, ImageF(10, 10, 3), ImageF(30, 20, 1), LuminanceOptions()));
        QVERIFY(!stApplyLuminance(ImageF(30, 20, 3), ImageF(30, 20, 1), LuminanceOptions()));
    }
};

PLINTRA_TEST_MAIN(TstLayerEffects)
#include "tst_layereffects.moc"
