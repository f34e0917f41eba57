/*
 * Renders a straight line grid as a lens would show it, saves it as PNG frames, and measures how
 * well a result fits that grid. Rendering works backwards: each sample of the distorted picture is
 * taken through the lens to the undistorted grid and coloured by what lies there. bGridEdge takes
 * points the same way, so a segment found in a clip can be matched to its line. dWorstBend works
 * on an already undistorted picture and looks for the lines near their dGridLine places.
 */
#include "LensClips.h"

#include <QDir>
#include <QImage>
#include <algorithm>
#include <cmath>

using standin::imaging::ImageF;
using standin::imaging::LensKind;
using standin::imaging::LensModel;
using standin::imaging::Point2;

// The centre falls at (159.5, 119.5) for the 320 x 240 frame. Both focal lengths are the frame's
// width, which makes the pixels square.
standin::imaging::LensModel lensclip::lensTruth(double k1, double k2)
{
    LensModel lens;
    lens.eKind = LensKind::Radial;
    lens.dK1 = k1;
    lens.dK2 = k2;
    // The image's centre, in image points (the top-left pixel's centre at 0, 0).
    lens.ptCentre = {(kiWidth - 1) / 2.0, (kiHeight - 1) / 2.0};
    lens.dFocalX = kiWidth;
    lens.dFocalY = kiWidth;
    return lens;
}

// Takes the centre from lensTruth and replaces its kind and focal lengths. The vertical focal
// length counts pixel heights, hence the factor: a focal of 400 with a squeeze of 2 gives 800.
standin::imaging::LensModel lensclip::lensAnamorphicTruth(
    double cxx, double cxy, double cyx, double cyy, double focal, double squeeze)
{
    LensModel lens = lensTruth(0.0);
    lens.eKind = LensKind::Anamorphic;
    lens.dCxx = cxx;
    lens.dCxy = cxy;
    lens.dCyx = cyx;
    lens.dCyy = cyy;
    lens.dFocalX = focal;
    lens.dFocalY = focal * squeeze;
    return lens;
}

double lensclip::dGridLine(int index)
{
    return kdFirst + index * kdSpacing;
}

standin::imaging::ImageF lensclip::imgDistortedGrid(const LensModel& lens)
{
    ImageF image(kiWidth, kiHeight, 1);
    // The comparison is strict: the line at 20, 4 wide, is dark for 18 < v < 22.
    auto dark = [](double v, double first, int count) {
        for (int i = 0; i < count; ++i)
            if (std::fabs(v - (first + i * kdSpacing)) < kdLineWidth / 2.0)
                return true;
        return false;
    };
    for (int y = 0; y < kiHeight; ++y)
        for (int x = 0; x < kiWidth; ++x) {
            double sum = 0.0;
            for (int s = 0; s < 16; ++s) {
                // Pixel centres lie on whole coordinates, so the 16 samples sit at offsets -0.375,
                // -0.125, 0.125 and 0.375 in each direction.
                const Point2 at {x + ((s % 4) - 1.5) / 4.0, y + ((s / 4) - 1.5) / 4.0};
                const auto q = standin::imaging::ptImageToPlane(lens, at);
                // A point the lens model cannot invert counts as mid grey, halfway between line
                // and ground.
                if (!q) {
                    sum += 0.5;
                    continue;
                }
                // Back to pixels with the lens's own centre and focal lengths, the scale in which
                // the grid is defined.
                const double ux = lens.ptCentre.x + lens.dFocalX * q->x;
                const double uy = lens.ptCentre.y + lens.dFocalY * q->y;
                // The || binds before the ?:, so a sample on either kind of line is dark. A pixel
                // with 8 of its 16 samples dark comes out at 0.5.
                sum += dark(ux, kdFirst, kiVertical) || dark(uy, kdFirst, kiHorizontal) ? 0.15 : 0.85;
            }
            image.at(x, y) = float(sum / 16.0);
        }
    return image;
}

// The grid is rendered once and the same picture is saved for each frame, numbered from 1001.
QString lensclip::qstrWriteClip(const QString& folder, const LensModel& lens, int frames)
{
    QDir().mkpath(folder);
    const ImageF grid = imgDistortedGrid(lens);
    QImage image(kiWidth, kiHeight, QImage::Format_RGB32);
    for (int y = 0; y < kiHeight; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kiWidth; ++x) {
            // Line and ground become grey 38 and 217.
            const int v = std::clamp(int(std::lround(grid.at(x, y) * 255.0)), 0, 255);
            row[x] = qRgb(v, v, v);
        }
    }
    for (int k = 0; k < frames; ++k) {
        const QString path = QDir(folder).filePath(QStringLiteral("grid.%1.png").arg(1001 + k));
        if (!image.save(path))
            return QString();
    }
    return QDir(folder).filePath(QStringLiteral("grid.1001.png"));
}

// Sets key and worst only when it returns true.
bool lensclip::bGridEdge(const LensModel& truth, const Point2& a, const Point2& b, double tolerance, EdgeKey& key,
    double& worst)
{
    const auto qa = standin::imaging::ptImageToPlane(truth, a);
    const auto qb = standin::imaging::ptImageToPlane(truth, b);
    if (!qa || !qb)
        return false;
    const Point2 ua {truth.ptCentre.x + truth.dFocalX * qa->x, truth.ptCentre.y + truth.dFocalY * qa->y};
    const Point2 ub {truth.ptCentre.x + truth.dFocalX * qb->x, truth.ptCentre.y + truth.dFocalY * qb->y};
    // The direction is judged after undistorting, since the lens may tilt a segment of a straight
    // line.
    const bool vertical = std::fabs(ub.x - ua.x) < std::fabs(ub.y - ua.y);
    const int lines = vertical ? kiVertical : kiHorizontal;
    for (int i = 0; i < lines; ++i)
        for (int side : {-1, 1}) {
            const double at = dGridLine(i) + side * kdLineWidth / 2.0;
            // Only the distance across the line is tested, not the position along it.
            const double da = std::fabs((vertical ? ua.x : ua.y) - at);
            const double db = std::fabs((vertical ? ub.x : ub.y) - at);
            if (da < tolerance && db < tolerance) {
                key = {vertical, i, side};
                worst = std::max(da, db);
                return true;
            }
        }
    return false;
}

double lensclip::dWorstBend(const std::function<double(int, int)>& value, int firstLine, int lastLine)
{
    double worst = 0.0;
    for (int i = firstLine; i <= lastLine; ++i) {
        const double x0 = dGridLine(i);
        std::vector<Point2> centres;
        for (int y = 10; y < kiHeight - 10; ++y) {
            // Where a horizontal line crosses, its own edges weigh on the centre.
            const double nearest = std::fmod(std::fabs(y - kdFirst), kdSpacing);
            // Rows nearer than 7 to a horizontal line are left out: around the line at 60, rows 54
            // to 66.
            if (std::min(nearest, kdSpacing - nearest) < kdLineWidth + 3.0)
                continue;
            double sw = 0.0;
            double sx = 0.0;
            // The window reaches 6 pixels to each side, room for the half width of 2 and a bend of
            // about 4.
            for (int x = int(x0) - 6; x <= int(x0) + 6; ++x) {
                // Darkness is measured from the ground level 0.85, so clean ground weighs nothing
                // and brighter pixels are clamped to zero.
                const double w = std::max(0.0, 0.85 - value(x, y));
                sw += w;
                sx += w * x;
            }
            if (sw > 0.0)
                centres.push_back({sx / sw, double(y)});
        }
        const auto line = standin::imaging::lnFitLine(centres);
        // A line that cannot be fitted, or was seen in fewer than 20 rows, returns a huge bend at
        // once, so a missing line does not pass as a straight one.
        if (!line || centres.size() < 20)
            return 1e9;
        for (const Point2& p : centres)
            worst = std::max(worst, std::fabs(line->dDistance(p)));
    }
    return worst;
}
