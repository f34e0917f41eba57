// The warp mesh of the imaging core on meshes whose answer is known: each global
// coefficient reads back what was added of its field and leaves the other eleven alone, the
// warp's map carries every point's content to where the mesh moves it, pixels beyond the
// moved cells stay where they were, and meshes that cannot warp fail or leave holes.
#include "TestEnvironment.h"

#include "standin/imaging/MeshWarp.h"
#include "standin/imaging/Warp.h"

#include <cmath>
#include <random>

using namespace standin::imaging;

namespace {

MeshWeights meshRandom(unsigned seed, float amplitude)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> weight(-amplitude, amplitude);
    MeshWeights mesh;
    for (int k = 0; k < kiMeshPoints; ++k) {
        mesh.afX[std::size_t(k)] = weight(random);
        mesh.afY[std::size_t(k)] = weight(random);
    }
    return mesh;
}

// Whether two maps hold the same values bit for bit (the same holes too); the first
// difference is printed.
bool bSameMap(const ImageF& got, const ImageF& want)
{
    if (!got.sameSize(want) || got.channels() != want.channels())
        return false;
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            for (int c = 0; c < want.channels(); ++c) {
                const float a = got.at(x, y, c);
                const float b = want.at(x, y, c);
                if (std::isnan(a) ? !std::isnan(b) : a != b) {
                    qWarning("(%d, %d, %d): %.9g against %.9g", x, y, c, double(a), double(b));
                    return false;
                }
            }
    return true;
}

} // namespace

class TstMeshWarp : public QObject {
    Q_OBJECT

private slots:
    void coefficientReadsBackItsField_data()
    {
        QTest::addColumn<int>("term");
        const char* names[] = {"XLA", "XLP", "XHA", "XHP", "YLA", "YLP", "YHA", "YHP", "AXX", "AXY", "AYX", "AYY"};
        for (int t = 0; t < kiMeshTerms; ++t)
            QTest::newRow(names[t]) << t;
    }

    // On a mesh shaped by hand, adding 0.37 of a term's field raises that coefficient by
    // 0.37 and leaves every other where it was.
    void coefficientReadsBackItsField()
    {
        QFETCH(int, term);
        const MeshWeights before = meshRandom(7u, 0.4f);
        const auto old = arrMeshCoefficients(before);
        MeshWeights after = before;
        const MeshTerm moved = MeshTerm(term);
        for (int k = 0; k < kiMeshPoints; ++k) {
            const double field = dMeshTermField(moved, k / kiMeshSide, k % kiMeshSide);
            auto& component = iMeshTermComponent(moved) == 0 ? after.afX : after.afY;
            component[std::size_t(k)] += float(0.37 * field);
        }
        const auto now = arrMeshCoefficients(after);
        for (int t = 0; t < kiMeshTerms; ++t)
            QVERIFY2(std::fabs(now[std::size_t(t)] - old[std::size_t(t)] - (t == term ? 0.37 : 0.0)) < 2e-6,
                qPrintable(QStringLiteral("term %1: %2 -> %3").arg(t).arg(old[std::size_t(t)]).arg(now[std::size_t(t)])));
    }

    // The map sends each destination pixel to the source point the mesh carries there: for
    // source points p across the frame, the map read at p + d(p) gives p back.
    void mapInvertsTheMesh()
    {
        const int w = 192;
        const int h = 144;
        const MeshWeights mesh = meshRandom(11u, 0.3f);
        Result<ImageF> map = imgMeshWarpMap(mesh, w, h, w, h, 2);
        QVERIFY(map);
        std::mt19937 random(3u);
        std::uniform_real_distribution<double> x(8.0, w - 9.0);
        std::uniform_real_distribution<double> y(8.0, h - 9.0);
        double worst = 0.0;
        for (int n = 0; n < 400; ++n) {
            const double px = x(random);
            const double py = y(random);
            double dx = 0.0;
            double dy = 0.0;
            vMeshDisplacement(mesh, w, h, px, py, dx, dy);
            // Whole destination pixels only: the map is exact there.
            const int qx = int(std::lround(px + dx));
            const int qy = int(std::lround(py + dy));
            if (qx < 0 || qy < 0 || qx >= w || qy >= h)
                continue;
            const double sx = map->at(qx, qy, 0);
            const double sy = map->at(qx, qy, 1);
            double ex = 0.0;
            double ey = 0.0;
            vMeshDisplacement(mesh, w, h, sx, sy, ex, ey);
            worst = std::max(worst, std::hypot(sx + ex - qx, sy + ey - qy));
        }
        QVERIFY2(worst < 1e-3, qPrintable(QString::number(worst)));
    }

    // A mesh that twists inside every cell (neighbouring points moved opposite ways): between
    // the points the displacement is the bilinear blend of the four around, by the points'
    // rest positions and weights in cells, and the warp's map carries the content there too.
    void betweenPointsTheDisplacementIsBilinear()
    {
        const int w = 192;
        const int h = 144;
        MeshWeights mesh;
        for (int row = 0; row < kiMeshSide; ++row)
            for (int column = 0; column < kiMeshSide; ++column) {
                const float sign = (row + column) % 2 ? -1.0f : 1.0f;
                mesh.afX[std::size_t(row * kiMeshSide + column)] = 0.35f * sign;
                mesh.afY[std::size_t(row * kiMeshSide + column)] = 0.1f * sign + 0.02f * float(column);
            }
        Result<ImageF> map = imgMeshWarpMap(mesh, w, h, w, h, 2);
        QVERIFY(map);
        const double cellX = double(w) / (kiMeshSide - 1);
        const double cellY = double(h) / (kiMeshSide - 1);
        double worstDisplacement = 0.0;
        double worstMap = 0.0;
        int mapped = 0;
        for (int row = 2; row < kiMeshSide - 2; row += 3)
            for (int column = 1; column < kiMeshSide - 2; column += 2)
                for (const double a : {0.25, 0.5, 0.7})
                    for (const double b : {0.3, 0.5, 0.75}) {
                        double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
                        vMeshRestPosition(w, h, row, column, x0, y0);
                        vMeshRestPosition(w, h, row + 1, column + 1, x1, y1);
                        const double px = x0 + a * (x1 - x0);
                        const double py = y0 + b * (y1 - y0);
                        const auto blend = [&](const std::array<float, kiMeshPoints>& weights) {
                            const int k = row * kiMeshSide + column;
                            return (1 - a) * (1 - b) * weights[std::size_t(k)] + a * (1 - b) * weights[std::size_t(k + 1)]
                                + (1 - a) * b * weights[std::size_t(k + kiMeshSide)]
                                + a * b * weights[std::size_t(k + kiMeshSide + 1)];
                        };
                        // Weights count upwards, pixels downwards.
                        const double ex = blend(mesh.afX) * cellX;
                        const double ey = -blend(mesh.afY) * cellY;
                        double dx = 0.0;
                        double dy = 0.0;
                        vMeshDisplacement(mesh, w, h, px, py, dx, dy);
                        worstDisplacement = std::max(worstDisplacement, std::hypot(dx - ex, dy - ey));
                        // The destination pixel nearest the moved point reads a source point
                        // that the same blend carries onto it.
                        const int qx = int(std::lround(px + ex));
                        const int qy = int(std::lround(py + ey));
                        const double sx = map->at(qx, qy, 0);
                        const double sy = map->at(qx, qy, 1);
                        const double c = (sx - x0) / (x1 - x0);
                        const double r = (sy - y0) / (y1 - y0);
                        if (c < 0 || c > 1 || r < 0 || r > 1)
                            continue;
                        ++mapped;
                        const auto blendAt = [&](const std::array<float, kiMeshPoints>& weights) {
                            const int k = row * kiMeshSide + column;
                            return (1 - c) * (1 - r) * weights[std::size_t(k)] + c * (1 - r) * weights[std::size_t(k + 1)]
                                + (1 - c) * r * weights[std::size_t(k + kiMeshSide)]
                                + c * r * weights[std::size_t(k + kiMeshSide + 1)];
                        };
                        worstMap = std::max(worstMap,
                            std::hypot(sx + blendAt(mesh.afX) * cellX - qx, sy - blendAt(mesh.afY) * cellY - qy));
                    }
        QVERIFY2(worstDisplacement < 1e-4, qPrintable(QStringLiteral("displacement off by %1 px").arg(worstDisplacement)));
        QVERIFY2(mapped > 100, qPrintable(QStringLiteral("only %1 pixels read inside their cell").arg(mapped)));
        QVERIFY2(worstMap < 1e-3, qPrintable(QStringLiteral("map off by %1 px").arg(worstMap)));
    }

    // One point moved by (0.3, -0.2) cells: its own content lands 0.3 cell widths right and
    // 0.2 cell heights down, and pixels beyond the four cells around it read themselves.
    void onePointMovesItsContentOnly()
    {
        const int w = 160;
        const int h = 128;
        MeshWeights mesh;
        const int k = 5 * kiMeshSide + 9;
        mesh.afX[std::size_t(k)] = 0.3f;
        mesh.afY[std::size_t(k)] = -0.2f;
        Result<ImageF> map = imgMeshWarpMap(mesh, w, h, w, h, 1);
        QVERIFY(map);
        double rx = 0.0;
        double ry = 0.0;
        vMeshRestPosition(w, h, 5, 9, rx, ry);
        const double cellX = double(w) / 16;
        const double cellY = double(h) / 16;
        // The rest point is carried to rest + (3, 1.6) px; its destination pixel reads near it.
        double dx = 0.0;
        double dy = 0.0;
        vMeshDisplacement(mesh, w, h, rx, ry, dx, dy);
        QCOMPARE(dx, double(0.3f) * cellX);
        QCOMPARE(dy, double(0.2f) * cellY);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (std::fabs(x - rx) < cellX + 1 && std::fabs(y - ry) < cellY + 1)
                    continue;
                QCOMPARE(map->at(x, y, 0), float(x));
                QCOMPARE(map->at(x, y, 1), float(y));
            }
    }

    // The tiled map is the map imgMeshWarpMap makes, and resamples as the bilinear remap does
    // within 8-bit rounding, copying a frame the mesh leaves alone exactly; images of other
    // sizes are refused.
    void resamplerMatchesTheRemap()
    {
        const int w = 150;
        const int h = 72;
        Image8 source(w, h, 4);
        std::mt19937 random(5u);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c)
                    source.at(x, y, c) = std::uint8_t(random() % 256u);
        for (const MeshWeights& mesh : {meshRandom(13u, 0.3f), MeshWeights()}) {
            Result<ImageF> map = imgMeshWarpMap(mesh, w, h, w, h, 1);
            QVERIFY(map);
            Result<MeshMap> tiled = MeshMap::make(mesh, w, h, w, h);
            QVERIFY(tiled);
            QVERIFY(bSameMap(tiled->image(), *map));
            Image8 out(w, h, 4);
            QVERIFY(tiled->resample(source, out, 1));
            Result<Image8> expected = imgRemap(source, *map, Border::Clamp);
            QVERIFY(expected);
            int worst = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < 4; ++c)
                        worst = std::max(worst, std::abs(int(out.at(x, y, c)) - int(expected->at(x, y, c))));
            QVERIFY2(worst <= (mesh == MeshWeights() ? 0 : 1), qPrintable(QString::number(worst)));
        }
        Result<MeshMap> tiled = MeshMap::make(MeshWeights(), w, h, w, h);
        QVERIFY(!tiled->resample(Image8(w + 1, h, 4), Image8(w, h, 4)));
        QVERIFY(!tiled->resample(source, Image8(w, h, 3)));
        QVERIFY(!tiled->resampleInPlace(Image8(w, h + 1, 4)));
        QVERIFY(!tiled->resampleInPlace(Image8(w, h, 3)));
        // In place only where the source is of the frame's size.
        Result<MeshMap> scaled = MeshMap::make(MeshWeights(), w, h, w / 2, h);
        QVERIFY(scaled);
        QVERIFY(!scaled->resampleInPlace(Image8(w, h, 4)));
        QVERIFY(!MeshMap::make(MeshWeights(), w, 0, w, h));
    }

    // Meshes that move part of the frame, on sizes whose tiles and cells do not line up: the
    // tiled map is the map imgMeshWarpMap makes bit for bit, and so is the map updated to the
    // mesh from the mesh at rest; a frame resamples to the same bytes from rows packed or
    // padded, within 8-bit rounding of the bilinear remap, and the pixels of cells no moved
    // point touches are the source's own.
    void partlyMovedMeshes_data()
    {
        QTest::addColumn<QList<int>>("points");
        QTest::addColumn<QSize>("size");
        QList<int> block;
        for (int i = 8; i <= 10; ++i)
            for (int j = 5; j <= 7; ++j)
                block << i * kiMeshSide + j;
        QList<int> top;
        for (int j = 1; j < kiMeshSide - 1; ++j)
            top << (kiMeshSide - 1) * kiMeshSide + j;
        QTest::newRow("one inner point") << QList<int> {8 * kiMeshSide + 8} << QSize(300, 200);
        QTest::newRow("a block") << block << QSize(430, 250);
        QTest::newRow("the top edge") << top << QSize(300, 200);
        QTest::newRow("a corner point") << QList<int> {0} << QSize(333, 190);
        QTest::newRow("a block and the top edge, HD") << block + top << QSize(1920, 1080);
    }
    void partlyMovedMeshes()
    {
        QFETCH(QList<int>, points);
        QFETCH(QSize, size);
        const int w = size.width();
        const int h = size.height();
        MeshWeights mesh;
        for (int k : points) {
            mesh.afX[std::size_t(k)] = 0.35f;
            mesh.afY[std::size_t(k)] = -0.25f;
        }
        Result<ImageF> fresh = imgMeshWarpMap(mesh, w, h, w, h);
        QVERIFY(fresh);
        Result<MeshMap> made = MeshMap::make(mesh, w, h, w, h);
        QVERIFY(made);
        QVERIFY(bSameMap(made->image(), *fresh));
        Result<MeshMap> rest = MeshMap::make(MeshWeights(), w, h, w, h);
        QVERIFY(rest);
        Result<MeshMap> updated = rest->updated(mesh);
        QVERIFY(updated);
        QVERIFY(bSameMap(updated->image(), *fresh));

        // The same frame in packed rows and in rows with a gap after each.
        const int stride = 4 * w + 12;
        std::vector<std::uint8_t> padded(std::size_t(stride) * std::size_t(h));
        std::mt19937 random(9u);
        for (std::uint8_t& value : padded)
            value = std::uint8_t(random() % 256u);
        const Image8 gapped = Image8::wrap(padded.data(), w, h, 4, stride);
        QVERIFY(!gapped.empty());
        const Image8 packed = gapped.clone();
        QCOMPARE(packed.stride(), std::ptrdiff_t(4 * w));
        Image8 fromPacked(w, h, 4);
        Image8 fromGapped(w, h, 4);
        Image8 fromUpdated(w, h, 4);
        QVERIFY(made->resample(packed, fromPacked));
        QVERIFY(made->resample(gapped, fromGapped));
        QVERIFY(updated->resample(packed, fromUpdated));
        // Warped over the frame itself, from rows packed or padded: the same bytes.
        const Image8 inPlace = packed.clone();
        QVERIFY(made->resampleInPlace(inPlace));
        std::vector<std::uint8_t> paddedCopy = padded;
        const Image8 gappedInPlace = Image8::wrap(paddedCopy.data(), w, h, 4, stride);
        QVERIFY(made->resampleInPlace(gappedInPlace));
        Result<Image8> expected = imgRemap(packed, *fresh, Border::Clamp);
        QVERIFY(expected);
        const double cellX = double(w) / (kiMeshSide - 1);
        const double cellY = double(h) / (kiMeshSide - 1);
        int worst = 0;
        for (int y = 0; y < h; ++y) {
            QVERIFY(std::equal(fromPacked.row(y), fromPacked.row(y) + 4 * w, fromGapped.row(y)));
            QVERIFY(std::equal(fromPacked.row(y), fromPacked.row(y) + 4 * w, fromUpdated.row(y)));
            QVERIFY(std::equal(fromPacked.row(y), fromPacked.row(y) + 4 * w, inPlace.row(y)));
            QVERIFY(std::equal(fromPacked.row(y), fromPacked.row(y) + 4 * w, gappedInPlace.row(y)));
            for (int x = 0; x < w; ++x) {
                for (int c = 0; c < 4; ++c)
                    worst = std::max(worst, std::abs(int(fromPacked.at(x, y, c)) - int(expected->at(x, y, c))));
                // More than a cell from every moved point: the source's own pixel.
                bool far = true;
                for (int k : points) {
                    double px = 0.0;
                    double py = 0.0;
                    vMeshRestPosition(w, h, k / kiMeshSide, k % kiMeshSide, px, py);
                    far = far && (std::fabs(x - px) > cellX + 1 || std::fabs(y - py) > cellY + 1);
                }
                if (far)
                    QVERIFY(std::equal(fromPacked.row(y) + 4 * x, fromPacked.row(y) + 4 * x + 4, packed.row(y) + 4 * x));
            }
        }
        QVERIFY2(worst <= 1, qPrintable(QString::number(worst)));
    }

    // The bytes of a frame resampled through a mesh that moves a block and bends the top edge
    // are those the renders have written so far (their digest, taken before the map was
    // tiled by what moves).
    void resampledBytesAsWrittenBefore()
    {
        const int w = 640;
        const int h = 360;
        MeshWeights mesh;
        for (int i = 8; i <= 10; ++i)
            for (int j = 5; j <= 7; ++j) {
                mesh.afX[std::size_t(i * kiMeshSide + j)] = 0.35f;
                mesh.afY[std::size_t(i * kiMeshSide + j)] = -0.2f;
            }
        for (int j = 0; j < kiMeshSide; ++j)
            mesh.afY[std::size_t((kiMeshSide - 1) * kiMeshSide + j)] += float(0.3 * dMeshBottomTable(0, j));
        Result<MeshMap> map = MeshMap::make(mesh, w, h, w, h);
        QVERIFY(map);
        Image8 source(w, h, 4);
        std::mt19937 random(21u);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 4 * w; ++x)
                source.row(y)[x] = std::uint8_t(random() % 256u);
        Image8 out(w, h, 4);
        QVERIFY(map->resample(source, out));
        quint64 digest = 1469598103934665603ull;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 4 * w; ++x) {
                digest ^= out.row(y)[x];
                digest *= 1099511628211ull;
            }
        QCOMPARE(QString::number(digest, 16), QStringLiteral("8bb6b0ac31cf0245"));
    }

    // A keyed mesh's next map, made from the last one by solving again only the pixels whose
    // solve read a changed cell, is the map made afresh bit for bit, and resamples a frame to
    // the same bytes; the last map is left as it was, a few moved points cost a small part of
    // the frame and an unchanged mesh nothing. Each case moves its points twice, the second
    // time from the updated map.
    void keyedMeshUpdatesWhatChanged_data()
    {
        QTest::addColumn<QList<int>>("points");
        QTest::addColumn<float>("move");
        QTest::addColumn<QSize>("source");
        QTest::addColumn<double>("mostSolved");
        QTest::newRow("one inner point, far") << QList<int> {8 * kiMeshSide + 8} << 0.9f << QSize(200, 130) << 0.15;
        QTest::newRow("one inner point, scaled source")
            << QList<int> {5 * kiMeshSide + 11} << 0.6f << QSize(130, 70) << 0.15;
        QTest::newRow("a block") << QList<int> {3 * kiMeshSide + 3, 3 * kiMeshSide + 4, 4 * kiMeshSide + 3,
            4 * kiMeshSide + 4} << -0.7f << QSize(200, 130) << 0.2;
        QTest::newRow("a corner point") << QList<int> {0} << 0.8f << QSize(200, 130) << 0.05;
        QTest::newRow("an edge point") << QList<int> {16 * kiMeshSide + 9} << -0.8f << QSize(200, 130) << 0.1;
        QTest::newRow("points far apart") << QList<int> {2 * kiMeshSide + 2, 14 * kiMeshSide + 14} << 0.5f
                                          << QSize(200, 130) << 0.3;
        QTest::newRow("every point") << QList<int> {-1} << 0.2f << QSize(200, 130) << 1.0;
        QTest::newRow("nothing") << QList<int> {} << 0.0f << QSize(200, 130) << 0.0;
    }
    void keyedMeshUpdatesWhatChanged()
    {
        QFETCH(QList<int>, points);
        QFETCH(float, move);
        QFETCH(QSize, source);
        QFETCH(double, mostSolved);
        const int w = 200;
        const int h = 130;
        // The whole frame moved too, so that the changed points' cells carry content well
        // beyond themselves.
        MeshWeights mesh = meshRandom(7u, 0.2f);
        for (int p = 0; p < kiMeshPoints; ++p) {
            mesh.afX[std::size_t(p)] += 0.6f;
            mesh.afY[std::size_t(p)] -= 0.5f;
        }
        Result<MeshMap> last = MeshMap::make(mesh, w, h, source.width(), source.height());
        QVERIFY(last);
        Image8 frame(source.width(), source.height(), 4);
        std::mt19937 random(3u);
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                for (int c = 0; c < 4; ++c)
                    frame.at(x, y, c) = std::uint8_t(random() % 256u);
        for (const float step : {move, -0.5f * move}) {
            const ImageF kept = last->image();
            for (int k : points)
                for (int p = 0; p < kiMeshPoints; ++p)
                    if (k < 0 || p == k) {
                        mesh.afX[std::size_t(p)] += step;
                        mesh.afY[std::size_t(p)] -= step * 0.7f;
                    }
            std::size_t solved = 0;
            Result<MeshMap> updated = last->updated(mesh, 0, &solved);
            QVERIFY(updated);
            QVERIFY2(double(solved) <= mostSolved * w * h, qPrintable(QString::number(double(solved) / (w * h))));
            Result<ImageF> fresh = imgMeshWarpMap(mesh, w, h, source.width(), source.height());
            QVERIFY(fresh);
            QVERIFY(bSameMap(updated->image(), *fresh));
            QVERIFY(bSameMap(last->image(), kept));
            Result<MeshMap> made = MeshMap::make(mesh, w, h, source.width(), source.height());
            QVERIFY(made);
            Image8 a(w, h, 4);
            Image8 b(w, h, 4);
            QVERIFY(updated->resample(frame, a));
            QVERIFY(made->resample(frame, b));
            for (int y = 0; y < h; ++y)
                QVERIFY(std::equal(a.row(y), a.row(y) + 4 * w, b.row(y)));
            last = updated;
        }
    }

    // An update keeps the record of the cells each pixel's solve reads: a point moved far
    // pulls content into the first tile from the next cell, which its pixels then read, so
    // that when a point of that cell moves next they are solved again.
    void updateRecordsTheCellsRead()
    {
        // Cells of 68 x 8.5 px: a 64-pixel tile at the left edge lies in the first column of
        // cells, whose pixels read nothing else while the mesh is at rest.
        const int w = 1088;
        const int h = 136;
        MeshWeights mesh;
        Result<MeshMap> last = MeshMap::make(mesh, w, h, w, h);
        QVERIFY(last);
        for (const int column : {1, 2}) {
            mesh.afX[std::size_t(8 * kiMeshSide + column)] = -0.9f;
            Result<MeshMap> updated = last->updated(mesh);
            QVERIFY(updated);
            Result<ImageF> fresh = imgMeshWarpMap(mesh, w, h, w, h);
            QVERIFY(fresh);
            QVERIFY2(bSameMap(updated->image(), *fresh), qPrintable(QStringLiteral("column %1").arg(column)));
            last = updated;
        }
    }

    void unusableMeshes()
    {
        MeshWeights mesh;
        QVERIFY(!imgMeshWarpMap(mesh, 0, 10, 10, 10));
        QVERIFY(!imgMeshWarpMap(mesh, 10, 10, 10, -1));
        mesh.afX[3] = std::nanf("");
        QVERIFY(!imgMeshWarpMap(mesh, 10, 10, 10, 10));
        // Points moved past their neighbours fold the frame over: what no source reaches is a hole,
        // not a crash or a wrong pixel.
        MeshWeights folded;
        for (int k = 0; k < kiMeshPoints; ++k)
            folded.afX[std::size_t(k)] = (k % 2) ? 1.8f : -1.8f;
        Result<ImageF> map = imgMeshWarpMap(folded, 64, 48, 64, 48, 1);
        QVERIFY(map);
    }
};

PLINTRA_TEST_MAIN(TstMeshWarp)
#include "tst_meshwarp.moc"
