// Straight-edge segments of an image: the gradient's edges grown into regions of one
// direction, each region's centre line followed along the edge and cut where it bends, so
// a curved edge (a straight line seen through a lens) comes out as a chain of short
// straight pieces whose end points lie on the curve.
#pragma once

#include "Geometry.h"
#include "Image.h"

#include <vector>

namespace standin::imaging {

struct LineSegment {
    Point2 ptStart;
    Point2 ptEnd;
    // a x + b y + c is the signed distance of (x, y) from the segment's line (a^2 + b^2 = 1).
    double dA = 0.0;
    double dB = 0.0;
    double dC = 0.0;

    double dLength() const;
};

// The segment through two points; a and b are 0 when the points coincide.
LineSegment segThrough(const Point2& start, const Point2& end);

struct SegmentOptions {
    // Gaussian smoothing (pixels) before the gradient.
    double dSmoothing = 1.0;
    // The least gradient (value change per pixel, values 0..1) an edge pixel has.
    double dMinGradient = 0.04;
    // How far the edge's direction may turn within one region (degrees).
    double dAngleTolerance = 22.5;
    // The farthest the edge's centre line may lie from a piece's chord (pixels).
    double dMaxDeviation = 0.35;
    // Pieces shorter than this (pixels) are dropped.
    double dMinLength = 6.0;
};

// The segments of a one-channel image, longest first. Dark-to-light and light-to-dark
// edges are told apart, so the two sides of a thin line give two segments.
std::vector<LineSegment> vecDetectLineSegments(const ImageF& grey, const SegmentOptions& options = {});

} // namespace standin::imaging
