#include "MeshWarp.h"

#include "Parallel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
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
// pCell, when given, receives the cell read: its column and its row.
inline void vMwEvaluate(const MeshWeights& mesh, const MwFrame& f, double u, double v, double& dx, double& dy,
    double* pDerivatives = nullptr, int* pCell = nullptr)
{
    const bool insideU = u > 0.0 && u < kiLast;
    const bool insideV = v > 0.0 && v < kiLast;
    u = std::clamp(u, 0.0, double(kiLast));
    v = std::clamp(v, 0.0, double(kiLast));
    const int j = std::min(int(u), kiLast - 1);
    const int i = std::min(int(v), kiLast - 1);
    if (pCell) {
        pCell[0] = j;
        pCell[1] = i;
    }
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

// The cells a pixel's solve read, as a box: the lowest and highest column in bits 0-3 and
// 4-7, the lowest and highest row in bits 8-11 and 12-15.
using MwCells = std::uint16_t;

inline MwCells uiMwCells(int columnLow, int columnHigh, int rowLow, int rowHigh)
{
    return MwCells(columnLow | (columnHigh << 4) | (rowLow << 8) | (rowHigh << 12));
}

inline MwCells uiMwCellsUnion(MwCells a, MwCells b)
{
    return uiMwCells(std::min(a & 15, b & 15), std::max((a >> 4) & 15, (b >> 4) & 15),
        std::min((a >> 8) & 15, (b >> 8) & 15), std::max(a >> 12, b >> 12));
}

// The source point of destination pixel (x, y) (NaN where the solve finds none), and the
// cells its solve read.
inline void vMwSolvePixel(const MeshWeights& mesh, const MwFrame& f, double scaleX, double scaleY, int x, int y,
    float* out, MwCells& cells)
{
    int cell[2] = {0, 0};
    int columnLow = kiLast;
    int columnHigh = 0;
    int rowLow = kiLast;
    int rowHigh = 0;
    const auto read = [&] {
        // Guards the box against a position that is not a number; the solve fails then.
        const int column = std::clamp(cell[0], 0, kiLast - 1);
        const int row = std::clamp(cell[1], 0, kiLast - 1);
        columnLow = std::min(columnLow, column);
        columnHigh = std::max(columnHigh, column);
        rowLow = std::min(rowLow, row);
        rowHigh = std::max(rowHigh, row);
    };
    // Newton's method on p + d(p) = q from p = q - d(q).
    double dx = 0.0;
    double dy = 0.0;
    double u = 0.0;
    double v = 0.0;
    vMwToMesh(f, x, y, u, v);
    vMwEvaluate(mesh, f, u, v, dx, dy, nullptr, cell);
    read();
    double px = x - dx;
    double py = y - dy;
    bool found = false;
    for (int iteration = 0; iteration < 12; ++iteration) {
        double j[4];
        vMwToMesh(f, px, py, u, v);
        vMwEvaluate(mesh, f, u, v, dx, dy, j, cell);
        read();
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
    cells = uiMwCells(columnLow, columnHigh, rowLow, rowHigh);
    if (!found) {
        out[0] = std::numeric_limits<float>::quiet_NaN();
        out[1] = out[0];
        return;
    }
    out[0] = float((px + 0.5) * scaleX - 0.5);
    out[1] = float((py + 0.5) * scaleY - 0.5);
}

// Solves every pixel of the map for the mesh, rows split over the threads.
void vMwSolve(const MeshWeights& mesh, ImageF& map, int sourceWidth, int sourceHeight, int threads)
{
    const int width = map.width();
    const int height = map.height();
    const MwFrame f {double(width) / kiLast, double(height) / kiLast, height};
    const double scaleX = double(sourceWidth) / width;
    const double scaleY = double(sourceHeight) / height;
    vParallelFor(height, threads, 16, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            float* out = map.row(y);
            MwCells cells = 0;
            for (int x = 0; x < width; ++x)
                vMwSolvePixel(mesh, f, scaleX, scaleY, x, y, out + 2 * x, cells);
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

// A map point as a bilinear sample with the source's border held: the source's top-left
// pixel (-1: none) and the fractions in 1/256, x in the low half and y in the high half.
inline void vMwWeights(float mapX, float mapY, int sourceWidth, int sourceHeight, std::int32_t& index,
    std::uint32_t& fraction)
{
    const double sx = mapX;
    const double sy = mapY;
    if (!std::isfinite(sx) || !std::isfinite(sy)) {
        index = -1;
        fraction = 0u;
        return;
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
    index = iy * sourceWidth + ix;
    fraction = fx | (fy << 16);
}

constexpr int kiMwTile = 64;

// The cell a pixel's own position lies in, as the solve reads it there.
inline int iMwCellColumn(const MwFrame& f, int x)
{
    double u = 0.0;
    double v = 0.0;
    vMwToMesh(f, x, 0, u, v);
    return std::clamp(std::min(int(std::clamp(u, 0.0, double(kiLast))), kiLast - 1), 0, kiLast - 1);
}

inline int iMwCellRow(const MwFrame& f, int y)
{
    double u = 0.0;
    double v = 0.0;
    vMwToMesh(f, 0, y, u, v);
    return std::clamp(std::min(int(std::clamp(v, 0.0, double(kiLast))), kiLast - 1), 0, kiLast - 1);
}

// Whether a cell's four corners stay where they are.
inline bool bMwCellStill(const MeshWeights& mesh, int column, int row)
{
    for (const int k : {row * kiMeshSide + column, row * kiMeshSide + column + 1, (row + 1) * kiMeshSide + column,
             (row + 1) * kiMeshSide + column + 1})
        if (mesh.afX[std::size_t(k)] != 0.0f || mesh.afY[std::size_t(k)] != 0.0f)
            return false;
    return true;
}

// Runs fn(0) .. fn(count - 1) on the threads, each taking the next as it finishes: the
// pieces' costs differ (the solve is slower where the mesh bends).
void vMwEach(int count, int threads, const std::function<void(int)>& fn)
{
    std::atomic<int> next {0};
    const int parts = std::min(count, threads <= 0 ? iDefaultThreads() : threads);
    vParallelFor(parts, parts, 1, [&](int, int) {
        for (int k = next++; k < count; k = next++)
            fn(k);
    });
}

} // namespace

// A tile of the map: its pixels' source points, resampling weights and the cells their
// solves read, rows of iWidth. A still tile (the map's sizes equal to the source's, and every
// pixel in a cell whose four corners do not move) holds none of them: each pixel's solve reads
// its own cell only and finds the pixel itself, so its point, weights and cells follow from
// where it is. Most of a frame is still under a mesh that moves a few points, and fresh memory
// is dear here (a full tile holds 18 bytes a pixel).
struct MeshMap::Tile {
    int iX0 = 0;
    int iY0 = 0;
    int iWidth = 0;
    int iHeight = 0;
    bool bStill = false;
    // The union of its pixels' cells.
    MwCells uiCells = 0;
    std::vector<float> vecMap;
    std::vector<std::int32_t> vecIndex;
    std::vector<std::uint32_t> vecFraction;
    std::vector<MwCells> vecCells;

    void vSolve(const MeshMap& owner, int pixel, const MwFrame& f, double scaleX, double scaleY)
    {
        float* point = vecMap.data() + 2 * pixel;
        vMwSolvePixel(owner.m_mesh, f, scaleX, scaleY, iX0 + pixel % iWidth, iY0 + pixel / iWidth, point,
            vecCells[std::size_t(pixel)]);
        vMwWeights(point[0], point[1], owner.m_iSourceWidth, owner.m_iSourceHeight, vecIndex[std::size_t(pixel)],
            vecFraction[std::size_t(pixel)]);
    }

    void vUnite()
    {
        uiCells = vecCells.empty() ? 0 : vecCells.front();
        for (MwCells cells : vecCells)
            uiCells = uiMwCellsUnion(uiCells, cells);
    }

    void vAllocate()
    {
        const std::size_t count = std::size_t(iWidth) * std::size_t(iHeight);
        vecMap.resize(2 * count);
        vecIndex.resize(count);
        vecFraction.resize(count);
        vecCells.resize(count);
    }

    // A still tile's pixels written out as a full tile holds them.
    void vExpand(const MeshMap& owner, const MwFrame& f)
    {
        bStill = false;
        vAllocate();
        for (int y = 0; y < iHeight; ++y) {
            const int row = iMwCellRow(f, iY0 + y);
            for (int x = 0; x < iWidth; ++x) {
                const std::size_t pixel = std::size_t(y) * std::size_t(iWidth) + std::size_t(x);
                const int column = iMwCellColumn(f, iX0 + x);
                vecMap[2 * pixel] = float(iX0 + x);
                vecMap[2 * pixel + 1] = float(iY0 + y);
                vecIndex[pixel] = (iY0 + y) * owner.m_iSourceWidth + iX0 + x;
                vecFraction[pixel] = 0u;
                vecCells[pixel] = uiMwCells(column, column, row, row);
            }
        }
    }
};

Result<ImageF> imgMeshWarpMap(
    const MeshWeights& mesh, int width, int height, int sourceWidth, int sourceHeight, int threads)
{
    const Status valid = stMwCheck(mesh, width, height, sourceWidth, sourceHeight);
    if (!valid)
        return Failure {valid.error()};
    ImageF map(width, height, 2);
    if (map.empty())
        return Failure {"The frame is too large to warp."};
    vMwSolve(mesh, map, sourceWidth, sourceHeight, threads);
    return map;
}

Result<MeshMap> MeshMap::make(
    const MeshWeights& mesh, int width, int height, int sourceWidth, int sourceHeight, int threads)
{
    const Status valid = stMwCheck(mesh, width, height, sourceWidth, sourceHeight);
    if (!valid)
        return Failure {valid.error()};
    if (std::size_t(width) * std::size_t(height) * 2 > ImageF::kMaxValues)
        return Failure {"The frame is too large to warp."};
    MeshMap made;
    made.m_mesh = mesh;
    made.m_iWidth = width;
    made.m_iHeight = height;
    made.m_iSourceWidth = sourceWidth;
    made.m_iSourceHeight = sourceHeight;
    made.m_iTilesAcross = (width + kiMwTile - 1) / kiMwTile;
    const int down = (height + kiMwTile - 1) / kiMwTile;
    made.m_vecTiles.resize(std::size_t(made.m_iTilesAcross) * std::size_t(down));
    const MwFrame f {double(width) / kiLast, double(height) / kiLast, height};
    const double scaleX = double(sourceWidth) / width;
    const double scaleY = double(sourceHeight) / height;
    vMwEach(int(made.m_vecTiles.size()), threads, [&](int k) {
        auto tile = std::make_shared<Tile>();
        tile->iX0 = (k % made.m_iTilesAcross) * kiMwTile;
        tile->iY0 = (k / made.m_iTilesAcross) * kiMwTile;
        tile->iWidth = std::min(kiMwTile, width - tile->iX0);
        tile->iHeight = std::min(kiMwTile, height - tile->iY0);
        // Columns grow with x, rows fall with y (rows count upwards).
        const int columnLow = iMwCellColumn(f, tile->iX0);
        const int columnHigh = iMwCellColumn(f, tile->iX0 + tile->iWidth - 1);
        const int rowLow = iMwCellRow(f, tile->iY0 + tile->iHeight - 1);
        const int rowHigh = iMwCellRow(f, tile->iY0);
        bool still = width == sourceWidth && height == sourceHeight;
        for (int row = rowLow; still && row <= rowHigh; ++row)
            for (int column = columnLow; still && column <= columnHigh; ++column)
                still = bMwCellStill(mesh, column, row);
        if (still) {
            tile->bStill = true;
            tile->uiCells = uiMwCells(columnLow, columnHigh, rowLow, rowHigh);
        } else {
            tile->vAllocate();
            const int count = tile->iWidth * tile->iHeight;
            for (int pixel = 0; pixel < count; ++pixel)
                tile->vSolve(made, pixel, f, scaleX, scaleY);
            tile->vUnite();
        }
        made.m_vecTiles[std::size_t(k)] = std::move(tile);
    });
    return made;
}

Result<MeshMap> MeshMap::updated(const MeshWeights& mesh, int threads, std::size_t* pSolved) const
{
    if (pSolved)
        *pSolved = 0;
    if (empty())
        return Failure {"There is no map to update."};
    const Status valid = stMwCheck(mesh, m_iWidth, m_iHeight, m_iSourceWidth, m_iSourceHeight);
    if (!valid)
        return Failure {valid.error()};
    MeshMap made = *this;
    made.m_mesh = mesh;
    if (mesh == m_mesh)
        return made;
    // The cells with a changed corner, counted over rectangles of cells, and from them
    // whether a box of cells holds one, for every box.
    int sums[kiMeshSide][kiMeshSide] = {};
    for (int i = 0; i < kiLast; ++i)
        for (int j = 0; j < kiLast; ++j) {
            bool changed = false;
            for (int k : {i * kiMeshSide + j, i * kiMeshSide + j + 1, (i + 1) * kiMeshSide + j,
                     (i + 1) * kiMeshSide + j + 1})
                changed = changed || m_mesh.afX[std::size_t(k)] != mesh.afX[std::size_t(k)]
                    || m_mesh.afY[std::size_t(k)] != mesh.afY[std::size_t(k)];
            sums[i + 1][j + 1] = (changed ? 1 : 0) + sums[i][j + 1] + sums[i + 1][j] - sums[i][j];
        }
    std::vector<std::uint8_t> reads(std::size_t(1) << 16, 0);
    for (std::size_t box = 0; box < reads.size(); ++box) {
        const int j0 = int(box & 15u);
        const int j1 = int((box >> 4) & 15u);
        const int i0 = int((box >> 8) & 15u);
        const int i1 = int(box >> 12);
        if (j1 >= j0 && i1 >= i0)
            reads[box] = sums[i1 + 1][j1 + 1] - sums[i0][j1 + 1] - sums[i1 + 1][j0] + sums[i0][j0] > 0;
    }
    std::vector<int> touched;
    for (std::size_t k = 0; k < m_vecTiles.size(); ++k)
        if (reads[m_vecTiles[k]->uiCells])
            touched.push_back(int(k));
    const MwFrame f {double(m_iWidth) / kiLast, double(m_iHeight) / kiLast, m_iHeight};
    const double scaleX = double(m_iSourceWidth) / m_iWidth;
    const double scaleY = double(m_iSourceHeight) / m_iHeight;
    std::atomic<std::size_t> solved {0};
    vMwEach(int(touched.size()), threads, [&](int t) {
        const std::size_t k = std::size_t(touched[std::size_t(t)]);
        const Tile& old = *m_vecTiles[k];
        std::shared_ptr<Tile> tile;
        if (old.bStill) {
            tile = std::make_shared<Tile>(old);
            tile->vExpand(made, f);
        }
        const std::vector<MwCells>& cells = tile ? tile->vecCells : old.vecCells;
        std::size_t count = 0;
        for (int pixel = 0; pixel < int(cells.size()); ++pixel) {
            if (!reads[cells[std::size_t(pixel)]])
                continue;
            if (!tile)
                tile = std::make_shared<Tile>(old);
            tile->vSolve(made, pixel, f, scaleX, scaleY);
            ++count;
        }
        if (!tile)
            return;
        tile->vUnite();
        made.m_vecTiles[k] = std::move(tile);
        solved += count;
    });
    if (pSolved)
        *pSolved = solved;
    return made;
}

namespace {

// Blends a row of a full tile's pixels from the source: each pixel's four neighbours by its
// weights in 1/256 (a weight of 0 reads no neighbour, so the last column and row read nothing
// beyond the source), or zero where the map gives nothing. Packed: rows follow each other with
// no gap, so that a pixel's index counts its bytes in fours.
template <bool Packed>
void vMwBlendRow(const Image8& source, const std::int32_t* indices, const std::uint32_t* fractions, int count,
    std::uint8_t* o)
{
    const std::uint8_t* base = source.row(0);
    const std::ptrdiff_t stride = source.stride();
    const int sourceWidth = source.width();
    for (int x = 0; x < count; ++x, o += 4) {
        const std::int32_t index = indices[x];
        if (index < 0) {
            o[0] = o[1] = o[2] = o[3] = 0;
            continue;
        }
        const std::uint8_t* p00;
        if (Packed) {
            p00 = base + 4 * std::ptrdiff_t(index);
        } else {
            const int sy = index / sourceWidth;
            p00 = base + std::ptrdiff_t(sy) * stride + 4 * std::ptrdiff_t(index - sy * sourceWidth);
        }
        const std::uint32_t fraction = fractions[x];
        const std::uint32_t fx = fraction & 0xffffu;
        const std::uint32_t fy = fraction >> 16;
        const std::uint8_t* p01 = p00 + (fx ? 4 : 0);
        const std::uint8_t* p10 = p00 + (fy ? stride : 0);
        const std::uint8_t* p11 = p10 + (fx ? 4 : 0);
        const std::uint32_t w00 = (256u - fx) * (256u - fy);
        const std::uint32_t w01 = fx * (256u - fy);
        const std::uint32_t w10 = (256u - fx) * fy;
        const std::uint32_t w11 = fx * fy;
        for (int c = 0; c < 4; ++c)
            o[c] = std::uint8_t((p00[c] * w00 + p01[c] * w01 + p10[c] * w10 + p11[c] * w11 + 32768u) >> 16);
    }
}

} // namespace

Status MeshMap::resample(const Image8& source, const Image8& destination, int threads) const
{
    if (source.channels() != 4 || destination.channels() != 4 || source.width() != m_iSourceWidth
        || source.height() != m_iSourceHeight || destination.width() != m_iWidth || destination.height() != m_iHeight)
        return Failure {"The resampler's images are not of its sizes or not of four channels."};
    const bool packed = source.stride() == 4 * std::ptrdiff_t(m_iSourceWidth);
    vParallelFor(m_iHeight, threads, 32, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            std::uint8_t* out = destination.row(y);
            const int tileRow = y / kiMwTile;
            for (int across = 0; across < m_iTilesAcross; ++across) {
                const Tile& tile = *m_vecTiles[std::size_t(tileRow * m_iTilesAcross + across)];
                std::uint8_t* o = out + 4 * tile.iX0;
                // A still tile's pixels are the source's own (the sizes are the same).
                if (tile.bStill) {
                    std::memcpy(o, source.row(y) + 4 * tile.iX0, 4 * std::size_t(tile.iWidth));
                    continue;
                }
                const std::size_t rowStart = std::size_t(y - tile.iY0) * std::size_t(tile.iWidth);
                const std::int32_t* indices = tile.vecIndex.data() + rowStart;
                const std::uint32_t* fractions = tile.vecFraction.data() + rowStart;
                if (packed)
                    vMwBlendRow<true>(source, indices, fractions, tile.iWidth, o);
                else
                    vMwBlendRow<false>(source, indices, fractions, tile.iWidth, o);
            }
        }
    });
    return {};
}

Status MeshMap::resampleInPlace(const Image8& frame, int threads) const
{
    if (frame.channels() != 4 || m_iWidth != m_iSourceWidth || m_iHeight != m_iSourceHeight
        || frame.width() != m_iWidth || frame.height() != m_iHeight)
        return Failure {"The frame is not of the map's size or not of four channels."};
    std::vector<int> moved;
    for (std::size_t k = 0; k < m_vecTiles.size(); ++k)
        if (!m_vecTiles[k]->bStill)
            moved.push_back(int(k));
    if (moved.empty())
        return {};
    const bool packed = frame.stride() == 4 * std::ptrdiff_t(m_iWidth);
    std::vector<std::vector<std::uint8_t>> aside(moved.size());
    vMwEach(int(moved.size()), threads, [&](int t) {
        const Tile& tile = *m_vecTiles[std::size_t(moved[std::size_t(t)])];
        std::vector<std::uint8_t>& pixels = aside[std::size_t(t)];
        pixels.resize(4 * std::size_t(tile.iWidth) * std::size_t(tile.iHeight));
        for (int y = 0; y < tile.iHeight; ++y) {
            const std::size_t rowStart = std::size_t(y) * std::size_t(tile.iWidth);
            if (packed)
                vMwBlendRow<true>(frame, tile.vecIndex.data() + rowStart, tile.vecFraction.data() + rowStart,
                    tile.iWidth, pixels.data() + 4 * rowStart);
            else
                vMwBlendRow<false>(frame, tile.vecIndex.data() + rowStart, tile.vecFraction.data() + rowStart,
                    tile.iWidth, pixels.data() + 4 * rowStart);
        }
    });
    // Only once every moved tile has read the frame as it was.
    vMwEach(int(moved.size()), threads, [&](int t) {
        const Tile& tile = *m_vecTiles[std::size_t(moved[std::size_t(t)])];
        const std::vector<std::uint8_t>& pixels = aside[std::size_t(t)];
        for (int y = 0; y < tile.iHeight; ++y)
            std::memcpy(frame.row(tile.iY0 + y) + 4 * tile.iX0, pixels.data() + 4 * std::size_t(y) * std::size_t(tile.iWidth),
                4 * std::size_t(tile.iWidth));
    });
    return {};
}

ImageF MeshMap::image(int threads) const
{
    if (empty())
        return {};
    ImageF map = ImageF::uninitialised(m_iWidth, m_iHeight, 2);
    vParallelFor(m_iHeight, threads, 64, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const int tileRow = y / kiMwTile;
            for (int across = 0; across < m_iTilesAcross; ++across) {
                const Tile& tile = *m_vecTiles[std::size_t(tileRow * m_iTilesAcross + across)];
                float* to = map.row(y) + 2 * tile.iX0;
                if (tile.bStill) {
                    for (int x = 0; x < tile.iWidth; ++x) {
                        to[2 * x] = float(tile.iX0 + x);
                        to[2 * x + 1] = float(y);
                    }
                    continue;
                }
                const float* from = tile.vecMap.data() + 2 * std::size_t(y - tile.iY0) * std::size_t(tile.iWidth);
                std::copy(from, from + 2 * tile.iWidth, to);
            }
        }
    });
    return map;
}

} // namespace standin::imaging
