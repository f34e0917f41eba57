// The warp mesh: 17 x 17 control points spread evenly over a frame, each carrying a
// displacement (its weight) in mesh cells, and the image warp that the mesh makes. Points are
// indexed k = row * 17 + column, rows counted upwards from the bottom edge, columns from the
// left; a weight's y is upwards. The twelve global controls are coefficients over six smooth
// basis fields per component (see arrMeshCoefficients).
#pragma once

#include "Image.h"
#include "Result.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace standin::imaging {

constexpr int kiMeshSide = 17;
constexpr int kiMeshPoints = kiMeshSide * kiMeshSide;

struct MeshWeights {
    std::array<float, kiMeshPoints> afX {};
    std::array<float, kiMeshPoints> afY {};
    bool operator==(const MeshWeights& o) const { return afX == o.afX && afY == o.afY; }
};

// The two basis tables, entry [a][b]: the bottom edge's field (largest along row 0, gone at the
// top row and at the side columns) and the twist field (odd across the columns, gone at the
// top and bottom rows).
double dMeshBottomTable(int a, int b);
double dMeshTwistTable(int a, int b);

// The twelve global controls: each moves one component of every point by its field times
// its coefficient.
enum class MeshTerm { XLA, XLP, XHA, XHP, YLA, YLP, YHA, YHP, AXX, AXY, AYX, AYY };
constexpr int kiMeshTerms = 12;
// The component a term moves: 0 x, 1 y.
int iMeshTermComponent(MeshTerm term);
// The term's field at point (row, column).
double dMeshTermField(MeshTerm term, int row, int column);
// Each term's coefficient: the mesh's components projected onto the span of their six fields
// (least squares over the 289 points), so that adding c times a term's field to a mesh
// changes that term's coefficient by c and leaves the other eleven as they were.
std::array<double, kiMeshTerms> arrMeshCoefficients(const MeshWeights& mesh);

// The rest position of a point in a width x height frame (pixel centres at integers).
void vMeshRestPosition(int width, int height, int row, int column, double& x, double& y);
// The displacement in pixels that the mesh gives a frame point (bilinear between the points,
// held at the mesh's edge beyond it).
void vMeshDisplacement(const MeshWeights& mesh, int width, int height, double x, double y, double& dx, double& dy);

// For each pixel of a width x height destination, the point of a sourceWidth x sourceHeight
// source whose content the mesh carries there (the inverse of p -> p + d(p), solved per
// pixel), as a two-channel map for imgRemap. The source is scaled onto the frame first.
// Fails for sizes that are not positive or a mesh that folds the image over itself.
Result<ImageF> imgMeshWarpMap(
    const MeshWeights& mesh, int width, int height, int sourceWidth, int sourceHeight, int threads = 0);

// A mesh's map (as imgMeshWarpMap makes) in tiles, with each pixel's source pixel and bilinear
// weights for 8-bit four-channel frames, so that a frame is resampled without evaluating the map
// again. A keyed mesh moves some points from one frame to the next: the map of the next mesh
// (updated) shares every tile the change leaves alone with this one and solves again only the
// pixels whose solve read a mesh cell with a changed corner, which gives the map imgMeshWarpMap
// makes afresh bit for bit (the solve of any other pixel reads the same weights in the same
// order). Maps are never changed once made, so frames may read one while the next is made.
class MeshMap {
public:
    static Result<MeshMap> make(
        const MeshWeights& mesh, int width, int height, int sourceWidth, int sourceHeight, int threads = 0);
    // The map of mesh at the same sizes; pSolved, when given, receives the pixels solved again.
    Result<MeshMap> updated(const MeshWeights& mesh, int threads = 0, std::size_t* pSolved = nullptr) const;
    // Fails when the images are not four-channel 8-bit of the map's and the source's sizes.
    // Where the map gives nothing the destination is zero; beyond the source's edge its
    // border pixels are read.
    Status resample(const Image8& source, const Image8& destination, int threads = 0) const;
    // The same warp written over the frame itself (of the map's size, the source's size too):
    // the moved tiles are resampled aside, then written over it; pixels the mesh leaves still
    // are not touched.
    Status resampleInPlace(const Image8& frame, int threads = 0) const;
    // The whole map as imgMeshWarpMap gives it, for imgRemap.
    ImageF image(int threads = 0) const;
    const MeshWeights& mesh() const { return m_mesh; }
    int width() const { return m_iWidth; }
    int height() const { return m_iHeight; }
    int sourceWidth() const { return m_iSourceWidth; }
    int sourceHeight() const { return m_iSourceHeight; }
    bool empty() const { return m_vecTiles.empty(); }

private:
    struct Tile;

    MeshWeights m_mesh;
    int m_iWidth = 0;
    int m_iHeight = 0;
    int m_iSourceWidth = 0;
    int m_iSourceHeight = 0;
    int m_iTilesAcross = 0;
    std::vector<std::shared_ptr<const Tile>> m_vecTiles;
};

} // namespace standin::imaging
