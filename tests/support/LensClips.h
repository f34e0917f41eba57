// Generated calibration clips: a grid of dark straight lines on a light ground, seen through
// a lens of known distortion, for the suites that calibrate and undistort through the
// engine and for the imaging core's own tests.
#pragma once

#include "standin/imaging/Image.h"
#include "standin/imaging/Lens.h"

#include <QString>
#include <functional>
#include <tuple>

namespace lensclip {

constexpr int kiWidth = 320;
constexpr int kiHeight = 240;
// The lines of the undistorted grid: x = kdFirst + i kdSpacing (i = 0 .. kiVertical - 1),
// y = kdFirst + j kdSpacing (j = 0 .. kiHorizontal - 1), each kdLineWidth pixels wide.
constexpr double kdFirst = 20.0;
constexpr double kdSpacing = 40.0;
constexpr int kiVertical = 8;
constexpr int kiHorizontal = 6;
constexpr double kdLineWidth = 4.0;

// The lens a clip is seen through: radial, centred, the focal length the engine gives a
// clip of this width by default.
standin::imaging::LensModel lensTruth(double k1, double k2 = 0.0);
// An anamorphic lens centred on the frame: its focal length in pixel widths, its squeeze
// (the pixel aspect ratio, a pixel's width over its height) and its four terms.
standin::imaging::LensModel lensAnamorphicTruth(
    double cxx, double cxy, double cyx, double cyy, double focal, double squeeze);
// Where line i of the undistorted grid lies: its x (vertical) or y (horizontal).
double dGridLine(int index);
// The grid seen through the lens, values 0..1 in one channel (4 x 4 samples a pixel).
standin::imaging::ImageF imgDistortedGrid(const standin::imaging::LensModel& lens);
// Frames grid.1001.png ... of the distorted grid (grey, as RGB). The first file's path,
// empty when a frame could not be written.
QString qstrWriteClip(const QString& folder, const standin::imaging::LensModel& lens, int frames);

// How far the grid's vertical lines in an undistorted frame bend: the largest distance of a
// line's centre (darkness-weighted, row by row) from the straight line fitted through it,
// away from the rows where horizontal lines cross. value(x, y) gives a pixel 0..1.
double dWorstBend(const std::function<double(int x, int y)>& value, int firstLine = 0, int lastLine = kiVertical - 1);

// Which edge of the undistorted grid the segment from a to b lies on: (vertical, line,
// side -1 or 1), when both ends, undistorted through the truth, lie within the tolerance of
// one edge; worst is the farther one's distance.
using EdgeKey = std::tuple<bool, int, int>;
bool bGridEdge(const standin::imaging::LensModel& truth, const standin::imaging::Point2& a,
    const standin::imaging::Point2& b, double tolerance, EdgeKey& key, double& worst);

} // namespace lensclip
