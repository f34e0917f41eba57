// Lens distortion and the line fitting that calibrates it.
//
// The radial model: with normalised coordinates q = (p - centre) / focal of an undistorted
// point p, the distorted point is centre + focal x q (1 + k1 r^2 + k2 r^4), r = |q|. The focal
// length only sets the unit of r, so k1 scales with focal^2 and k2 with focal^4.
#pragma once

#include "Geometry.h"
#include "Result.h"
#include "Warp.h"

#include <vector>

namespace standin::imaging {

struct RadialLens {
    double dK1 = 0.0;
    double dK2 = 0.0;
    Point2 ptCentre;
    double dFocal = 1.0;
};

// Undistorted to distorted image point.
Point2 ptDistort(const RadialLens& lens, const Point2& undistorted);
// Distorted to undistorted, by a safeguarded Newton iteration on the radius. Fails when the
// lens is not valid (focal not positive, a value not finite) or the point lies beyond the
// radius where the model stops growing (no undistorted point maps there).
Result<Point2> ptUndistort(const RadialLens& lens, const Point2& distorted);

// Mappings for imgWarp / imgBuildMap: the undistorted image of a distorted frame (each
// undistorted pixel reads its distorted place), and the distorted image of an undistorted one.
PixelMapping mapUndistortImage(const RadialLens& lens);
PixelMapping mapDistortImage(const RadialLens& lens);

// A straight line: a point on it (the centroid of the fitted points), its unit direction
// (pointing from the first fitted point's end towards the last's) and the root mean square
// orthogonal distance of the points from it.
struct Line2 {
    Point2 ptPoint;
    Point2 ptDirection;
    double dRms = 0.0;
    // Signed orthogonal distance of a point from the line.
    double dDistance(const Point2& p) const
    {
        return (p.x - ptPoint.x) * -ptDirection.y + (p.y - ptPoint.y) * ptDirection.x;
    }
};

// Total least squares: the line that minimises the orthogonal distances. Fails with fewer
// than 2 points, a point not finite, or all points in one place.
Result<Line2> lnFitLine(const std::vector<Point2>& points);

struct LensFitOptions {
    bool bFitK2 = false;
    bool bFitCentre = false;
    // The lines are the nearly horizontal and the nearly vertical lines of a grid seen
    // square on: each family parallel and equally spaced in the scene, its lines one
    // spacing apart in their order across it (lensFitModelToLines only).
    bool bEquidistant = false;
    int iMaxIterations = 100;
};

// Calibrates the lens from points along lines that are straight in the scene, seen through
// it (distorted image points, at least 3 per line, in order along the line): the k1 (and k2,
// and centre, as asked) that make the undistorted points of every line most nearly collinear
// (orthogonal distances, in the least-squares sense), starting from
// `start` (whose focal length is kept). Fails when the lines do not fix the asked values
// (it returns the best values it reached when it runs out of iterations).
Result<RadialLens> lensFitToLines(
    const std::vector<std::vector<Point2>>& lines, const RadialLens& start, const LensFitOptions& options = {});

// The camera models of a clip, over a normalised plane in which the scene's straight lines
// are straight: an image point p and its plane point q are related through the centre and
// the focal lengths in pixels, q = (u - centre) / focal, where u is p without distortion.
//   Radial:        image = plane x (1 + k1 r^2 + k2 r^4), r = |plane|
//   RadialInverse: plane = image x (1 + k1 r^2), r = |image| (both normalised)
//   Anamorphic:    image.x = x (1 + cxx x^2 + cxy y^2), image.y = y (1 + cyx x^2 + cyy y^2)
// The direction without a closed form is found by iteration and can fail for a point.
enum class LensKind { None, Radial, RadialInverse, Anamorphic };

struct LensModel {
    LensKind eKind = LensKind::None;
    double dK1 = 0.0;
    double dK2 = 0.0;
    double dCxx = 0.0;
    double dCxy = 0.0;
    double dCyx = 0.0;
    double dCyy = 0.0;
    Point2 ptCentre;
    double dFocalX = 1.0;
    double dFocalY = 1.0;
};

// Image pixel to plane point and back. Both fail for a model that is not valid (a focal
// length not positive, a value not finite) and where the model does not reach: beyond the
// radius where a radial model stops growing, or where the iteration does not settle.
Result<Point2> ptImageToPlane(const LensModel& model, const Point2& image);
Result<Point2> ptPlaneToImage(const LensModel& model, const Point2& plane);
// The same between normalised coordinates: distorted (image) and undistorted (plane).
Result<Point2> ptNormalisedToPlane(const LensModel& model, const Point2& distorted);
Result<Point2> ptPlaneToNormalised(const LensModel& model, const Point2& plane);

// Mappings for imgWarp: the undistorted image of a distorted frame, and the distorted image
// of an undistorted one, with the same centre and focal lengths.
PixelMapping mapUndistortImage(const LensModel& model);
PixelMapping mapDistortImage(const LensModel& model);

// Whether every coefficient of the model is 0.
bool bLensWithoutDistortion(const LensModel& model);

// Calibrates a radial model (its k1, and k2 as asked) or an anamorphic one (its four terms),
// and the centre as asked, from image points along lines straight in the scene, starting
// from `start` (its focal lengths, and so the squeeze, are kept; k2 stays as it is unless
// fitted): the values that make the lines straight in the plane, and with bEquidistant also
// parallel and equally spaced in each family. On a grid of horizontal and vertical lines,
// straightness alone leaves cxx and cyy nearly free (they move the lines and stretch them
// along themselves without bending them); the spacing fixes them. Fails when the lines do not fix every value,
// and for the other kinds of model.
Result<LensModel> lensFitModelToLines(
    const std::vector<std::vector<Point2>>& lines, const LensModel& start, const LensFitOptions& options);

} // namespace standin::imaging
