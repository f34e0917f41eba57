// The warp mesh: 17 x 17 control points spread evenly over a frame, each carrying a
// displacement (its weight) in mesh cells, and the image warp that the mesh makes. Points are
// indexed k = row * 17 + column, rows counted upwards from the bottom edge, columns from the
// left; a weight's y is upwards. The twelve global controls are coefficients over six smooth
// basis fields per component (see arrMeshCoefficients).
#pragma once

#include "Image.h"
#include "Result.h"

#include <array>
#include <cstdint>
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

// Pixels [iX0, iX1) x [iY0, iY1) of a frame.
struct MeshRegion {
    int iX0 = 0;
    int iY0 = 0;
    int iX1 = 0;
    int iY1 = 0;
    bool empty() const { return iX1 <= iX0 || iY1 <= iY0; }
};

// The pixels of a width x height frame whose map can differ between the two meshes: the
// cells around the points that changed, widened by the farthest either mesh moves their
// content. Empty when no point changed.
MeshRegion rgnMeshChange(const MeshWeights& before, const MeshWeights& after, int width, int height);

// The map of mesh made from previous, the map of previousMesh at the same sizes, by solving
// again only the pixels of rgnMeshChange (all of them when previous is not of those sizes):
// a keyed mesh that moves a few points a frame costs those points' cells. previous is left
// as it was; pSolved, when given, receives the pixels solved again.
Result<ImageF> imgMeshWarpMapUpdate(const ImageF& previous, const MeshWeights& previousMesh, const MeshWeights& mesh,
    int width, int height, int sourceWidth, int sourceHeight, int threads = 0, MeshRegion* pSolved = nullptr);

// A map (as imgMeshWarpMap makes) made ready for 8-bit images of four channels: for each
// destination pixel the source's pixel and bilinear weights, held at the source's border,
// so that a frame is resampled without evaluating the map again. Where the map gives nothing
// the destination is zero; beyond the source's edge its border pixels are read.
class MeshResampler {
public:
    static Result<MeshResampler> make(const ImageF& map, int sourceWidth, int sourceHeight, int threads = 0);
    // A copy made ready for a map that differs from this one's only in the region.
    Result<MeshResampler> updated(const ImageF& map, const MeshRegion& region, int threads = 0) const;
    // Fails when the images are not four-channel 8-bit of the map's and the source's sizes.
    Status resample(const Image8& source, const Image8& destination, int threads = 0) const;
    int width() const { return m_iWidth; }
    int height() const { return m_iHeight; }

private:
    void vFill(const ImageF& map, const MeshRegion& region, int threads);

    int m_iWidth = 0;
    int m_iHeight = 0;
    int m_iSourceWidth = 0;
    int m_iSourceHeight = 0;
    // The source's top-left pixel of each destination pixel (-1: none), and its fractions
    // in 1/256, x in the low half and y in the high half.
    std::vector<std::int32_t> m_vecIndex;
    std::vector<std::uint32_t> m_vecFraction;
};

} // namespace standin::imaging
