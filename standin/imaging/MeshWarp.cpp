#include "MeshWarp.h"

#include "Parallel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace standin::imaging {

namespace {

constexpr double kdMwPi = 3.14159265358979323846;
constexpr int kiLast = kiMeshSide - 1;

// The six fields shared by both components, by term: F0 top edge, F1 bottom edge, F2 right
// edge, F3 left edge, F4 twist, F5 twist transposed.
int iMwField(MeshTerm term)
{
    switch (term) {
    case MeshTerm::YHA:
    case MeshTerm::YHP:
        return 0;
    case MeshTerm::YLA:
    case MeshTerm::YLP:
        return 1;
    case MeshTerm::XHP:
    case MeshTerm::XHA:
        return 2;
    case MeshTerm::XLP:
    case MeshTerm::XLA:
        return 3;
    case MeshTerm::AXX:
    case MeshTerm::AXY:
        return 4;
    case MeshTerm::AYY:
    case MeshTerm::AYX:
        return 5;
    }
    return 0;
}

double dMwField(int field, int i, int j)
{
    switch (field) {
    case 0:
        return dMeshBottomTable(kiLast - i, j);
    case 1:
        return dMeshBottomTable(i, j);
    case 2:
        return dMeshBottomTable(kiLast - j, i);
    case 3:
        return dMeshBottomTable(j, i);
    case 4:
        return dMeshTwistTable(i, j);
    default:
        return dMeshTwistTable(j, i);
    }
}

// The inverse of the six fields' Gram matrix, made once.
struct MwGram {
    double inverse[6][6];
    MwGram()
    {
        double a[6][12] = {};
        for (int p = 0; p < 6; ++p) {
            for (int q = 0; q < 6; ++q)
                for (int i = 0; i < kiMeshSide; ++i)
                    for (int j = 0; j < kiMeshSide; ++j)
                        a[p][q] += dMwField(p, i, j) * dMwField(q, i, j);
            a[p][6 + p] = 1.0;
        }
        // Gauss-Jordan with partial pivoting; the fields are independent, so no pivot is 0.
        for (int c = 0; c < 6; ++c) {
            int pivot = c;
            for (int r = c + 1; r < 6; ++r)
                if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                    pivot = r;
            for (int k = 0; k < 12; ++k)
                std::swap(a[c][k], a[pivot][k]);
            const double d = a[c][c];
            for (int k = 0; k < 12; ++k)
                a[c][k] /= d;
            for (int r = 0; r < 6; ++r) {
                if (r == c)
                    continue;
                const double f = a[r][c];
                for (int k = 0; k < 12; ++k)
                    a[r][k] -= f * a[c][k];
            }
        }
        for (int p = 0; p < 6; ++p)
            for (int q = 0; q < 6; ++q)
                inverse[p][q] = a[p][6 + q];
    }
};

const MwGram& stctMwGram()
{
    static const MwGram gram;
    return gram;
}

// The mesh as cells of the frame: cell sizes in pixels.
struct MwFrame {
    double dCellX;
    double dCellY;
    int iHeight;
};

// The mesh's displacement in pixels at the mesh position (u columns from the left, v rows
// from the bottom), with its derivatives by u and v, held at the edge beyond the mesh.
inline void vMwEvaluate(const MeshWeights& mesh, const MwFrame& f, double u, double v, double& dx, double& dy,
    double* pDerivatives = nullptr)
{
    const bool insideU = u > 0.0 && u < kiLast;
    const bool insideV = v > 0.0 && v < kiLast;
    u = std::clamp(u, 0.0, double(kiLast));
    v = std::clamp(v, 0.0, double(kiLast));
    const int j = std::min(int(u), kiLast - 1);
    const int i = std::min(int(v), kiLast - 1);
    const double a = u - j;
    const double b = v - i;
    const int k00 = i * kiMeshSide + j;
    const int k01 = k00 + 1;
    const int k10 = k00 + kiMeshSide;
    const int k11 = k10 + 1;
    const double x00 = mesh.afX[k00], x01 = mesh.afX[k01], x10 = mesh.afX[k10], x11 = mesh.afX[k11];
    const double y00 = mesh.afY[k00], y01 = mesh.afY[k01], y10 = mesh.afY[k10], y11 = mesh.afY[k11];
    const double mx = (1 - b) * ((1 - a) * x00 + a * x01) + b * ((1 - a) * x10 + a * x11);
    const double my = (1 - b) * ((1 - a) * y00 + a * y01) + b * ((1 - a) * y10 + a * y11);
    dx = mx * f.dCellX;
    // Weights count upwards, pixels downwards.
    dy = -my * f.dCellY;
    if (pDerivatives) {
        const double dmxdu = insideU ? (1 - b) * (x01 - x00) + b * (x11 - x10) : 0.0;
        const double dmxdv = insideV ? (1 - a) * (x10 - x00) + a * (x11 - x01) : 0.0;
        const double dmydu = insideU ? (1 - b) * (y01 - y00) + b * (y11 - y10) : 0.0;
        const double dmydv = insideV ? (1 - a) * (y10 - y00) + a * (y11 - y01) : 0.0;
        pDerivatives[0] = dmxdu * f.dCellX;
        pDerivatives[1] = dmxdv * f.dCellX;
        pDerivatives[2] = -dmydu * f.dCellY;
        pDerivatives[3] = -dmydv * f.dCellY;
    }
}

inline void vMwToMesh(const MwFrame& f, double x, double y, double& u, double& v)
{
    u = (x + 0.5) / f.dCellX;
    v = kiLast - (y + 0.5) / f.dCellY;
}

} // namespace

double dMeshBottomTable(int a, int b)
{
    const double s = double(a) / kiLast;
    return (1.0 - s) * (1.0 - s) * std::sin(kdMwPi * double(b) / kiLast);
}

double dMeshTwistTable(int a, int b)
{
    return -std::cos(kdMwPi * double(b) / kiLast) * std::sin(kdMwPi * double(a) / kiLast);
}

int iMeshTermComponent(MeshTerm term)
{
    switch (term) {
    case MeshTerm::YHA:
    case MeshTerm::YLA:
    case MeshTerm::XHP:
    case MeshTerm::XLP:
    case MeshTerm::AXX:
    case MeshTerm::AYX:
        return 0;
    default:
        return 1;
    }
}

double dMeshTermField(MeshTerm term, int row, int column)
{
    return dMwField(iMwField(term), row, column);
}

std::array<double, kiMeshTerms> arrMeshCoefficients(const MeshWeights& mesh)
{
    double projections[2][6] = {};
    for (int i = 0; i < kiMeshSide; ++i)
        for (int j = 0; j < kiMeshSide; ++j) {
            const int k = i * kiMeshSide + j;
            for (int p = 0; p < 6; ++p) {
                const double field = dMwField(p, i, j);
                projections[0][p] += field * mesh.afX[std::size_t(k)];
                projections[1][p] += field * mesh.afY[std::size_t(k)];
            }
        }
    const MwGram& gram = stctMwGram();
    std::array<double, kiMeshTerms> out {};
    for (int t = 0; t < kiMeshTerms; ++t) {
        const MeshTerm term = MeshTerm(t);
        const int c = iMeshTermComponent(term);
        const int p = iMwField(term);
        double value = 0.0;
        for (int q = 0; q < 6; ++q)
            value += gram.inverse[p][q] * projections[c][q];
        out[std::size_t(t)] = value;
    }
    return out;
}

void vMeshRestPosition(int width, int height, int row, int column, double& x, double& y)
{
    x = double(column) * width / kiLast - 0.5;
    y = double(kiLast - row) * height / kiLast - 0.5;
}

void vMeshDisplacement(const MeshWeights& mesh, int width, int height, double x, double y, double& dx, double& dy)
{
    const MwFrame f {double(width) / kiLast, double(height) / kiLast, height};
    double u = 0.0;
    double v = 0.0;
    vMwToMesh(f, x, y, u, v);
    vMwEvaluate(mesh, f, u, v, dx, dy);
}

namespace {

// Solves the map's pixels in [x0, x1) x [y0, y1) for the mesh, rows split over the threads.
void vMwSolve(const MeshWeights& mesh, ImageF& map, int sourceWidth, int sourceHeight, const MeshRegion& region,
    int threads)
{
    const int width = map.width();
    const int height = map.height();
    const MwFrame f {double(width) / kiLast, double(height) / kiLast, height};
    const double scaleX = double(sourceWidth) / width;
    const double scaleY = double(sourceHeight) / height;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    vParallelFor(region.iY1 - region.iY0, threads, 16, [&](int begin, int end) {
        for (int y = region.iY0 + begin; y < region.iY0 + end; ++y) {
            float* out = map.row(y);
            for (int x = region.iX0; x < region.iX1; ++x) {
                // Newton's method on p + d(p) = q from p = q - d(q).
                double dx = 0.0;
                double dy = 0.0;
                double u = 0.0;
                double v = 0.0;
                vMwToMesh(f, x, y, u, v);
                vMwEvaluate(mesh, f, u, v, dx, dy);
                double px = x - dx;
                double py = y - dy;
                bool found = false;
                for (int iteration = 0; iteration < 12; ++iteration) {
                    double j[4];
                    vMwToMesh(f, px, py, u, v);
                    vMwEvaluate(mesh, f, u, v, dx, dy, j);
                    const double rx = px + dx - x;
                    const double ry = py + dy - y;
                    if (rx * rx + ry * ry < 1e-8) {
                        found = true;
                        break;
                    }
                    // d(p + dp) - d(p) = J dp with J by pixels: du/dx = 1/cellX, dv/dy = -1/cellY.
                    const double a = 1.0 + j[0] / f.dCellX;
                    const double b = -j[1] / f.dCellY;
                    const double c = j[2] / f.dCellX;
                    const double d = 1.0 - j[3] / f.dCellY;
                    const double det = a * d - b * c;
                    if (std::fabs(det) < 1e-9)
                        break;
                    px -= (d * rx - b * ry) / det;
                    py -= (-c * rx + a * ry) / det;
                }
                if (!found) {
                    out[2 * x] = nan;
                    out[2 * x + 1] = nan;
                    continue;
                }
                out[2 * x] = float((px + 0.5) * scaleX - 0.5);
                out[2 * x + 1] = float((py + 0.5) * scaleY - 0.5);
            }
        }
    });
}

Status stMwCheck(const MeshWeights& mesh, int width, int height, int sourceWidth, int sourceHeight)
{
    if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0)
        return Failure {"The mesh warp needs frames of a positive size."};
    for (int k = 0; k < kiMeshPoints; ++k)
        if (!std::isfinite(mesh.afX[std::size_t(k)]) || !std::isfinite(mesh.afY[std::size_t(k)]))
            return Failure {"The warp mesh holds a weight that is not a number."};
    return {};
}

} // namespace

Result<ImageF> imgMeshWarpMap(
    const MeshWeights& mesh, int width, int height, int sourceWidth, int sourceHeight, int threads)
{
    const Status valid = stMwCheck(mesh, width, height, sourceWidth, sourceHeight);
    if (!valid)
        return Failure {valid.error()};
    ImageF map(width, height, 2);
    if (map.empty())
        return Failure {"The frame is too large to warp."};
    vMwSolve(mesh, map, sourceWidth, sourceHeight, MeshRegion {0, 0, width, height}, threads);
    return map;
}

MeshRegion rgnMeshChange(const MeshWeights& before, const MeshWeights& after, int width, int height)
{
    // The cells with a changed corner, and one ring of cells around them: the solver's first
    // guesses and steps reach a little beyond the cell where a pixel's source lies.
    int rowLow = kiLast;
    int rowHigh = -1;
    int columnLow = kiLast;
    int columnHigh = -1;
    for (int i = 0; i < kiMeshSide; ++i)
        for (int j = 0; j < kiMeshSide; ++j) {
            const std::size_t k = std::size_t(i * kiMeshSide + j);
            if (before.afX[k] == after.afX[k] && before.afY[k] == after.afY[k])
                continue;
            rowLow = std::min(rowLow, std::max(0, i - 2));
            rowHigh = std::max(rowHigh, std::min(kiLast - 1, i + 1));
            columnLow = std::min(columnLow, std::max(0, j - 2));
            columnHigh = std::max(columnHigh, std::min(kiLast - 1, j + 1));
        }
    if (rowHigh < 0 || width <= 0 || height <= 0)
        return {};
    // How far either mesh carries content out of those cells, in pixels.
    const double cellX = double(width) / kiLast;
    const double cellY = double(height) / kiLast;
    double reachX = 0.0;
    double reachY = 0.0;
    for (int i = rowLow; i <= rowHigh + 1; ++i)
        for (int j = columnLow; j <= columnHigh + 1; ++j) {
            const std::size_t k = std::size_t(i * kiMeshSide + j);
            reachX = std::max({reachX, double(std::fabs(before.afX[k])), double(std::fabs(after.afX[k]))});
            reachY = std::max({reachY, double(std::fabs(before.afY[k])), double(std::fabs(after.afY[k]))});
        }
    reachX = reachX * cellX + 2.0;
    reachY = reachY * cellY + 2.0;
    // Rows count upwards, pixels downwards.
    const double x0 = columnLow * cellX - 0.5 - reachX;
    const double x1 = (columnHigh + 1) * cellX - 0.5 + reachX;
    const double y0 = (kiLast - (rowHigh + 1)) * cellY - 0.5 - reachY;
    const double y1 = (kiLast - rowLow) * cellY - 0.5 + reachY;
    MeshRegion region;
    region.iX0 = int(std::clamp(std::floor(x0), 0.0, double(width)));
    region.iX1 = int(std::clamp(std::ceil(x1) + 1.0, 0.0, double(width)));
    region.iY0 = int(std::clamp(std::floor(y0), 0.0, double(height)));
    region.iY1 = int(std::clamp(std::ceil(y1) + 1.0, 0.0, double(height)));
    return region;
}

Result<ImageF> imgMeshWarpMapUpdate(const ImageF& previous, const MeshWeights& previousMesh, const MeshWeights& mesh,
    int width, int height, int sourceWidth, int sourceHeight, int threads, MeshRegion* pSolved)
{
    if (pSolved)
        *pSolved = MeshRegion {0, 0, width, height};
    if (previous.width() != width || previous.height() != height || previous.channels() != 2)
        return imgMeshWarpMap(mesh, width, height, sourceWidth, sourceHeight, threads);
    const Status valid = stMwCheck(mesh, width, height, sourceWidth, sourceHeight);
    if (!valid)
        return Failure {valid.error()};
    const MeshRegion region = rgnMeshChange(previousMesh, mesh, width, height);
    if (pSolved)
        *pSolved = region;
    // A new map: the previous one may still be read by the frames it serves.
    ImageF map = previous.clone();
    if (map.empty())
        return Failure {"The frame is too large to warp."};
    if (!region.empty())
        vMwSolve(mesh, map, sourceWidth, sourceHeight, region, threads);
    return map;
}

Result<MeshResampler> MeshResampler::make(const ImageF& map, int sourceWidth, int sourceHeight, int threads)
{
    if (map.empty() || map.channels() != 2 || sourceWidth <= 0 || sourceHeight <= 0)
        return Failure {"The resampler needs a two-channel map and a source of a positive size."};
    MeshResampler r;
    r.m_iWidth = map.width();
    r.m_iHeight = map.height();
    r.m_iSourceWidth = sourceWidth;
    r.m_iSourceHeight = sourceHeight;
    const std::size_t count = std::size_t(r.m_iWidth) * std::size_t(r.m_iHeight);
    r.m_vecIndex.assign(count, -1);
    r.m_vecFraction.assign(count, 0u);
    r.vFill(map, MeshRegion {0, 0, r.m_iWidth, r.m_iHeight}, threads);
    return r;
}

Result<MeshResampler> MeshResampler::updated(const ImageF& map, const MeshRegion& region, int threads) const
{
    if (map.width() != m_iWidth || map.height() != m_iHeight || map.channels() != 2)
        return make(map, m_iSourceWidth, m_iSourceHeight, threads);
    MeshResampler r = *this;
    MeshRegion within = region;
    within.iX0 = std::clamp(within.iX0, 0, m_iWidth);
    within.iX1 = std::clamp(within.iX1, within.iX0, m_iWidth);
    within.iY0 = std::clamp(within.iY0, 0, m_iHeight);
    within.iY1 = std::clamp(within.iY1, within.iY0, m_iHeight);
    if (!within.empty())
        r.vFill(map, within, threads);
    return r;
}

void MeshResampler::vFill(const ImageF& map, const MeshRegion& region, int threads)
{
    const int sourceWidth = m_iSourceWidth;
    const int sourceHeight = m_iSourceHeight;
    vParallelFor(region.iY1 - region.iY0, threads, 32, [&](int begin, int end) {
        for (int y = region.iY0 + begin; y < region.iY0 + end; ++y) {
            const float* m = map.row(y);
            for (int x = region.iX0; x < region.iX1; ++x) {
                const std::size_t at = std::size_t(y) * std::size_t(m_iWidth) + std::size_t(x);
                const double sx = m[2 * x];
                const double sy = m[2 * x + 1];
                // As a bilinear sample with the border held.
                if (!std::isfinite(sx) || !std::isfinite(sy)) {
                    m_vecIndex[at] = -1;
                    m_vecFraction[at] = 0u;
                    continue;
                }
                const double cx = std::clamp(sx, 0.0, double(sourceWidth - 1));
                const double cy = std::clamp(sy, 0.0, double(sourceHeight - 1));
                int ix = std::min(int(cx), sourceWidth - 1);
                int iy = std::min(int(cy), sourceHeight - 1);
                std::uint32_t fx = std::uint32_t(std::lround((cx - ix) * 256.0));
                std::uint32_t fy = std::uint32_t(std::lround((cy - iy) * 256.0));
                // A whole step to the next pixel, or none past the last one.
                if (fx == 256u && ix + 1 < sourceWidth) {
                    ++ix;
                    fx = 0u;
                }
                if (fy == 256u && iy + 1 < sourceHeight) {
                    ++iy;
                    fy = 0u;
                }
                if (ix + 1 >= sourceWidth)
                    fx = 0u;
                if (iy + 1 >= sourceHeight)
                    fy = 0u;
                m_vecIndex[at] = iy * sourceWidth + ix;
                m_vecFraction[at] = fx | (fy << 16);
            }
        }
    });
}

Status MeshResampler::resample(const Image8& source, const Image8& destination, int threads) const
{
    if (source.channels() != 4 || destination.channels() != 4 || source.width() != m_iSourceWidth
        || source.height() != m_iSourceHeight || destination.width() != m_iWidth || destination.height() != m_iHeight)
        return Failure {"The resampler's images are not of its sizes or not of four channels."};
    vParallelFor(m_iHeight, threads, 32, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            std::uint8_t* out = destination.row(y);
            const std::size_t rowStart = std::size_t(y) * std::size_t(m_iWidth);
            for (int x = 0; x < m_iWidth; ++x) {
                const std::int32_t index = m_vecIndex[rowStart + std::size_t(x)];
                std::uint8_t* o = out + 4 * x;
                if (index < 0) {
                    o[0] = o[1] = o[2] = o[3] = 0;
                    continue;
                }
                const int sx = index % m_iSourceWidth;
                const int sy = index / m_iSourceWidth;
                const std::uint32_t fraction = m_vecFraction[rowStart + std::size_t(x)];
                const std::uint32_t fx = fraction & 0xffffu;
                const std::uint32_t fy = fraction >> 16;
                const std::uint8_t* p00 = source.row(sy) + 4 * sx;
                if (fraction == 0u) {
                    o[0] = p00[0];
                    o[1] = p00[1];
                    o[2] = p00[2];
                    o[3] = p00[3];
                    continue;
                }
                const std::uint8_t* p01 = fx ? p00 + 4 : p00;
                const std::uint8_t* p10 = fy ? source.row(sy + 1) + 4 * sx : p00;
                const std::uint8_t* p11 = fx ? p10 + 4 : p10;
                const std::uint32_t w00 = (256u - fx) * (256u - fy);
                const std::uint32_t w01 = fx * (256u - fy);
                const std::uint32_t w10 = (256u - fx) * fy;
                const std::uint32_t w11 = fx * fy;
                for (int c = 0; c < 4; ++c)
                    o[c] = std::uint8_t((p00[c] * w00 + p01[c] * w01 + p10[c] * w10 + p11[c] * w11 + 32768u) >> 16);
            }
        }
    });
    return {};
}

} // namespace standin::imaging
