/*
 * Models plane motions as 3x3 homographies held row by row in nine doubles, and fits them to
 * paired points. A fit checks its input, then either solves the eight-parameter case through
 * normalised linear equations or uses closed-form least squares for the simpler models. Parameter
 * vectors convert to and from matrices, with zeros standing for the identity, and other helpers
 * invert, predict and restrict motions. The polygon functions at the end clip, bound and compare
 * the points such motions move. Failures come back as a Result with a reason, and nothing here
 * keeps state between calls.
 */
#include "Geometry.h"

#include "LinearAlgebra.h"

#include <algorithm>
#include <cmath>

namespace standin::imaging {

Homography::Homography()
    : m_values {1, 0, 0, 0, 1, 0, 0, 0, 1}
{
}

Homography Homography::translation(double dx, double dy)
{
    return Homography({1, 0, dx, 0, 1, dy, 0, 0, 1});
}

Homography Homography::scaling(double sx, double sy)
{
    return Homography({sx, 0, 0, 0, sy, 0, 0, 0, 1});
}

// Divides by the third homogeneous coordinate. A point on the line where w is 0 comes out infinite
// or not a number, so callers that cannot accept this test the result, as homRestrictToModel does.
Point2 Homography::apply(const Point2& p) const
{
    const auto& m = m_values;
    const double w = m[6] * p.x + m[7] * p.y + m[8];
    return {(m[0] * p.x + m[1] * p.y + m[2]) / w, (m[3] * p.x + m[4] * p.y + m[5]) / w};
}

// The product applies rhs first and then this one, so a chain of motions reads from right to left.
Homography Homography::operator*(const Homography& rhs) const
{
    std::array<double, 9> out {};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[std::size_t(r * 3 + c)]
                = (*this)(r, 0) * rhs(0, c) + (*this)(r, 1) * rhs(1, c) + (*this)(r, 2) * rhs(2, c);
    return Homography(out);
}

// A homography is fixed only up to a factor; this picks the factor that makes the last element 1.
// The matrix {2,0,4, 0,2,6, 0,0,2} becomes a translation by (2, 3).
Homography Homography::normalised() const
{
    std::array<double, 9> out = m_values;
    double scale = m_values[8];
    // With a last element of practically zero, dividing by it would blow up the rest, so the root
    // of the summed squares serves as the scale and the last element does not become 1.
    if (std::fabs(scale) < 1e-300) {
        scale = 0.0;
        for (double v : m_values)
            scale += v * v;
        scale = std::sqrt(scale);
    }
    // An all-zero or non-finite matrix comes back unchanged; callers find out through isFinite or
    // a failed inverse.
    if (scale == 0.0 || !std::isfinite(scale))
        return *this;
    for (double& v : out)
        v /= scale;
    return Homography(out);
}

bool Homography::isFinite() const
{
    return std::all_of(m_values.begin(), m_values.end(), [](double v) { return std::isfinite(v); });
}

std::vector<Point2> vecApply(const Homography& h, const std::vector<Point2>& points)
{
    std::vector<Point2> out;
    out.reserve(points.size());
    for (const Point2& p : points)
        out.push_back(h.apply(p));
    return out;
}

// Inverts as adjugate over determinant, then rescales, so the product with h is the identity only
// up to a factor, which apply divides out.
Result<Homography> homInverse(const Homography& h)
{
    const auto& m = h.values();
    // The cofactors are already transposed here: adj[1] is the one for row 1, column 0. That is
    // why the determinant below takes adj[0], adj[3] and adj[6] against the first row.
    std::array<double, 9> adj {m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
        m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5], m[3] * m[7] - m[4] * m[6],
        m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
    const double det = m[0] * adj[0] + m[1] * adj[3] + m[2] * adj[6];
    double norm = 0.0;
    for (double v : m)
        norm = std::max(norm, std::fabs(v));
    // The determinant grows with the cube of the entries, so the bound does too and the verdict
    // does not depend on the matrix's overall factor. The negated comparison also refuses a
    // determinant that is not a number.
    if (!h.isFinite() || !(std::fabs(det) > 1e-12 * norm * norm * norm))
        return Failure {"the homography cannot be inverted"};
    for (double& v : adj)
        v /= det;
    return Homography(adj).normalised();
}

namespace {

bool bAllFinite(const std::vector<Point2>& points)
{
    return std::all_of(
        points.begin(), points.end(), [](const Point2& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

// Moves the centroid to the origin and scales the mean distance from it to sqrt(2).
Homography homNormaliser(const std::vector<Point2>& points)
{
    double cx = 0.0;
    double cy = 0.0;
    for (const Point2& p : points) {
        cx += p.x;
        cy += p.y;
    }
    cx /= double(points.size());
    cy /= double(points.size());
    double mean = 0.0;
    for (const Point2& p : points)
        mean += std::hypot(p.x - cx, p.y - cy);
    mean /= double(points.size());
    // Points all in one place have a mean distance of 0; a scale of 1 avoids the division, and the
    // fit's own degeneracy test deals with them later.
    const double s = mean > 0.0 ? std::sqrt(2.0) / mean : 1.0;
    return Homography({s, 0, -s * cx, 0, s, -s * cy, 0, 0, 1});
}

// The identity returned on success only signals that the input passed. Since least is 1 or more,
// the callers may divide by the number of points afterwards.
Result<Homography> homFitCheckInput(const std::vector<Point2>& from, const std::vector<Point2>& to, std::size_t least)
{
    if (from.size() != to.size())
        return Failure {"the point lists differ in length"};
    if (from.size() < least)
        return Failure {
            "too few point pairs (" + std::to_string(from.size()) + ", at least " + std::to_string(least) + " needed)"};
    if (!bAllFinite(from) || !bAllFinite(to))
        return Failure {"a point is not finite"};
    return Homography();
}

} // namespace

// Direct linear transform: finds the nine elements, up to a factor, that minimise the squared
// residual of two linear equations per pair. Four pairs give eight equations, enough for the eight
// free parameters.
Result<Homography> homFitDlt(const std::vector<Point2>& from, const std::vector<Point2>& to)
{
    const Result<Homography> checked = homFitCheckInput(from, to, 4);
    if (!checked)
        return checked;
    // Pixel coordinates in the thousands would put products in the millions beside ones in the
    // same matrix and ruin its conditioning; centring and scaling both sides first keeps the
    // entries comparable.
    const Homography nFrom = homNormaliser(from);
    const Homography nTo = homNormaliser(to);
    double ata[81] = {};
    for (std::size_t i = 0; i < from.size(); ++i) {
        const Point2 p = nFrom.apply(from[i]);
        const Point2 q = nTo.apply(to[i]);
        // Each row is the projection equation multiplied out by its denominator, one for q.y and
        // one for q.x, so that it is linear in the elements and equals 0 for an exact match.
        const double rows[2][9] = {
            {0, 0, 0, -p.x, -p.y, -1, q.y * p.x, q.y * p.y, q.y}, {p.x, p.y, 1, 0, 0, 0, -q.x * p.x, -q.x * p.y, -q.x}};
        for (const auto& row : rows)
            for (int r = 0; r < 9; ++r)
                for (int c = r; c < 9; ++c)
                    ata[r * 9 + c] += row[r] * row[c];
    }
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < r; ++c)
            ata[r * 9 + c] = ata[c * 9 + r];
    std::vector<double> values;
    std::vector<double> vectors;
    // The code below relies on ascending eigenvalues, with the eigenvectors as columns: values[8]
    // is the largest, and column 0, read at steps of 9, belongs to the smallest and is the best
    // fit.
    linalg::vSymmetricEigen(9, ata, values, vectors);
    // A second (near) null direction means the pairs do not fix one homography.
    if (!(values[1] > 1e-12 * values[8]))
        return Failure {"the points are degenerate (too many on one line)"};
    std::array<double, 9> h {};
    for (int k = 0; k < 9; ++k)
        h[std::size_t(k)] = vectors[std::size_t(k * 9)];
    const Result<Homography> nToInverse = homInverse(nTo);
    if (!nToInverse)
        return nToInverse;
    // The solution maps normalised points to normalised points. Read from the right: normalise the
    // source, apply the fit, undo the target's normalisation.
    const Homography fitted = (*nToInverse * Homography(h) * nFrom).normalised();
    if (!fitted.isFinite() || !homInverse(fitted))
        return Failure {"the points are degenerate (the fit cannot be inverted)"};
    return fitted;
}

int iMotionParameterCount(MotionModel model)
{
    switch (model) {
    case MotionModel::Translation:
        return 2;
    case MotionModel::Similarity:
        return 4;
    case MotionModel::Affine:
        return 6;
    case MotionModel::Perspective:
        return 8;
    }
    return 8;
}

// Parameters are offsets from the identity, so all zeros mean no motion in each model. For a
// similarity, p = {-1, 1, 0, 0} gives rows (0, -1, 0) and (1, 0, 0), a quarter turn that sends (1,
// 0) to (0, 1).
Homography homFromParameters(MotionModel model, const double* p)
{
    switch (model) {
    case MotionModel::Translation:
        return Homography::translation(p[0], p[1]);
    case MotionModel::Similarity:
        return Homography({1 + p[0], -p[1], p[2], p[1], 1 + p[0], p[3], 0, 0, 1});
    case MotionModel::Affine:
        return Homography({1 + p[0], p[1], p[2], p[3], 1 + p[4], p[5], 0, 0, 1});
    case MotionModel::Perspective:
        return Homography({1 + p[0], p[1], p[2], p[3], 1 + p[4], p[5], p[6], p[7], 1});
    }
    return {};
}

// The reverse of homFromParameters, refusing a matrix outside the model. p needs room for
// iMotionParameterCount values and is left untouched when the answer is false.
bool bToParameters(MotionModel model, const Homography& h, double* p, double tolerance)
{
    if (!h.isFinite() || h(2, 2) == 0.0)
        return false;
    const Homography n = h.normalised();
    // The tolerance is relative to the largest element, but at least to 1: with a shift of 500 and
    // a tolerance of 1e-6, elements may differ by 5e-4.
    double scale = 1.0;
    for (double v : n.values())
        scale = std::max(scale, std::fabs(v));
    auto near = [&](double a, double b) { return std::fabs(a - b) <= tolerance * scale; };
    const bool affine = near(n(2, 0), 0.0) && near(n(2, 1), 0.0);
    switch (model) {
    case MotionModel::Translation:
        if (!affine || !near(n(0, 0), 1.0) || !near(n(1, 1), 1.0) || !near(n(0, 1), 0.0) || !near(n(1, 0), 0.0))
            return false;
        p[0] = n(0, 2);
        p[1] = n(1, 2);
        return true;
    case MotionModel::Similarity:
        if (!affine || !near(n(0, 0), n(1, 1)) || !near(n(0, 1), -n(1, 0)))
            return false;
        // The two diagonal elements may differ within the tolerance, as may the off-diagonal pair,
        // so each parameter is the mean of its two readings.
        p[0] = 0.5 * (n(0, 0) + n(1, 1)) - 1.0;
        p[1] = 0.5 * (n(1, 0) - n(0, 1));
        p[2] = n(0, 2);
        p[3] = n(1, 2);
        return true;
    case MotionModel::Affine:
    case MotionModel::Perspective:
        if (model == MotionModel::Affine && !affine)
            return false;
        p[0] = n(0, 0) - 1.0;
        p[1] = n(0, 1);
        p[2] = n(0, 2);
        p[3] = n(1, 0);
        p[4] = n(1, 1) - 1.0;
        p[5] = n(1, 2);
        if (model == MotionModel::Perspective) {
            p[6] = n(2, 0);
            p[7] = n(2, 1);
        }
        return true;
    }
    return false;
}

bool bIsInModel(MotionModel model, const Homography& h, double tolerance)
{
    double p[8];
    return bToParameters(model, h, p, tolerance);
}

Result<Homography> homFitMotion(MotionModel model, const std::vector<Point2>& from, const std::vector<Point2>& to)
{
    if (model == MotionModel::Perspective)
        return homFitDlt(from, to);
    // Each pair gives two equations, so 2, 4 and 6 parameters need 1, 2 and 3 pairs.
    const std::size_t least = model == MotionModel::Translation ? 1 : (model == MotionModel::Similarity ? 2 : 3);
    const Result<Homography> checked = homFitCheckInput(from, to, least);
    if (!checked)
        return checked;
    const double n = double(from.size());
    Point2 cf;
    Point2 ct;
    for (std::size_t i = 0; i < from.size(); ++i) {
        cf.x += from[i].x / n;
        cf.y += from[i].y / n;
        ct.x += to[i].x / n;
        ct.y += to[i].y / n;
    }
    // The shift between the centroids is the least-squares translation.
    if (model == MotionModel::Translation)
        return Homography::translation(ct.x - cf.x, ct.y - cf.y);

    // Centred coordinates; the linear part maps centred from to centred to.
    double sxx = 0, sxy = 0, syy = 0, sxu = 0, syu = 0, sxv = 0, syv = 0;
    for (std::size_t i = 0; i < from.size(); ++i) {
        const double x = from[i].x - cf.x;
        const double y = from[i].y - cf.y;
        const double u = to[i].x - ct.x;
        const double v = to[i].y - ct.y;
        sxx += x * x;
        sxy += x * y;
        syy += y * y;
        sxu += x * u;
        syu += y * u;
        sxv += x * v;
        syv += y * v;
    }
    double a00, a01, a10, a11;
    if (model == MotionModel::Similarity) {
        const double spread = sxx + syy;
        // The bound follows the centroid's squared distance from the origin, because subtracting
        // large coordinates leaves rounding noise that must not pass for real spread.
        if (!(spread > 1e-24 * (1.0 + cf.x * cf.x + cf.y * cf.y)))
            return Failure {"the points are degenerate (all in one place)"};
        // For (1, 0) to (0, 1) and (-1, 0) to (0, -1), sxx and sxv are 2 and the other sums 0, so
        // a = 0 and b = 1: a quarter turn.
        const double a = (sxu + syv) / spread;
        const double b = (sxv - syu) / spread;
        a00 = a;
        a01 = -b;
        a10 = b;
        a11 = a;
    } else {
        // This determinant is 0 when the points lie on one line, and comparing it with the squared
        // total spread makes the test independent of the points' scale.
        const double det = sxx * syy - sxy * sxy;
        if (!(det > 1e-12 * (sxx + syy) * (sxx + syy)))
            return Failure {"the points are degenerate (all on one line)"};
        // Cramer's rule on the 2x2 normal equations, solved once for u and once for v, which share
        // the same determinant.
        a00 = (syy * sxu - sxy * syu) / det;
        a01 = (sxx * syu - sxy * sxu) / det;
        a10 = (syy * sxv - sxy * syv) / det;
        a11 = (sxx * syv - sxy * sxv) / det;
    }
    // The last column is chosen so that the source centroid lands exactly on the target centroid.
    return Homography({a00, a01, ct.x - a00 * cf.x - a01 * cf.y, a10, a11, ct.y - a10 * cf.x - a11 * cf.y, 0, 0, 1});
}

// Moves the support points by h and fits the model to the result, so the answer is close to h
// where the support lies, not element by element. The support must hold enough points for the
// model.
Result<Homography> homRestrictToModel(MotionModel model, const Homography& h, const std::vector<Point2>& support)
{
    const std::vector<Point2> moved = vecApply(h, support);
    if (!bAllFinite(moved))
        return Failure {"the motion sends a point to infinity"};
    return homFitMotion(model, support, moved);
}

Homography homPredictNext(const Homography& previous, const Homography& beforePrevious)
{
    const Result<Homography> back = homInverse(beforePrevious);
    if (!back)
        return previous;
    // Repeats the last step: previous times the inverse of beforePrevious is the change between
    // them, applied again to previous. Shifts of 3 and then 5 predict 7.
    const Homography next = (previous * *back * previous).normalised();
    return next.isFinite() ? next : previous;
}

// Shoelace sum over the closed polygon. The order (0, 0), (1, 0), (1, 1) gives +0.5 and the
// reverse order -0.5; an empty list gives 0.
double dSignedArea(const std::vector<Point2>& polygon)
{
    double area = 0.0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Point2& a = polygon[i];
        const Point2& b = polygon[(i + 1) % polygon.size()];
        area += a.x * b.y - b.x * a.y;
    }
    return 0.5 * area;
}

std::vector<Point2> vecClipToRectangle(std::vector<Point2> polygon, double left, double top, double right, double bottom)
{
    // One pass keeps what lies on one side of a line, walking each edge including the closing one.
    // cross is called only for an edge whose ends lie on different sides, so its divisor is not 0
    // for finite points.
    auto clip = [&polygon](auto inside, auto cross) {
        std::vector<Point2> out;
        for (std::size_t i = 0; i < polygon.size(); ++i) {
            const Point2& a = polygon[i];
            const Point2& b = polygon[(i + 1) % polygon.size()];
            if (inside(b)) {
                if (!inside(a))
                    out.push_back(cross(a, b));
                out.push_back(b);
            } else if (inside(a)) {
                out.push_back(cross(a, b));
            }
        }
        // Replaced only after the walk, since a and b refer into the old list; the next pass then
        // clips what this one left. An empty polygon simply stays empty.
        polygon = std::move(out);
    };
    auto atX = [](double x) {
        return [x](const Point2& a, const Point2& b) { return Point2 {x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)}; };
    };
    auto atY = [](double y) {
        return [y](const Point2& a, const Point2& b) { return Point2 {a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y}; };
    };
    clip([left](const Point2& p) { return p.x >= left; }, atX(left));
    clip([right](const Point2& p) { return p.x <= right; }, atX(right));
    clip([top](const Point2& p) { return p.y >= top; }, atY(top));
    clip([bottom](const Point2& p) { return p.y <= bottom; }, atY(bottom));
    return polygon;
}

Rect rectPolygonBounds(const std::vector<Point2>& polygon, int margin)
{
    if (polygon.empty())
        return {};
    double x0 = polygon.front().x;
    double x1 = x0;
    double y0 = polygon.front().y;
    double y1 = y0;
    for (const Point2& p : polygon) {
        // Each corner, since min and max pass over a value that is not a number.
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return {};
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    // Clamped before the conversion, since turning a double beyond int's range into an int is
    // undefined.
    const double lo = -1e7;
    const double hi = 1e7;
    const int left = int(std::floor(std::clamp(x0, lo, hi))) - margin;
    const int top = int(std::floor(std::clamp(y0, lo, hi))) - margin;
    const int right = int(std::ceil(std::clamp(x1, lo, hi))) + margin;
    const int bottom = int(std::ceil(std::clamp(y1, lo, hi))) + margin;
    // Right and bottom are the last pixels covered, hence the + 1. For x from 1.2 to 3.5 and a
    // margin of 1, left is 0, right is 5 and the width 6.
    return {left, top, right - left + 1, bottom - top + 1};
}

double dRmsDistance(const std::vector<Point2>& a, const std::vector<Point2>& b)
{
    // Points are paired by index and the longer list's surplus is ignored; with no pairs the
    // distance is 0.
    const std::size_t n = std::min(a.size(), b.size());
    if (n == 0)
        return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        sum += (a[i].x - b[i].x) * (a[i].x - b[i].x) + (a[i].y - b[i].y) * (a[i].y - b[i].y);
    return std::sqrt(sum / double(n));
}

double dMaxDistance(const std::vector<Point2>& a, const std::vector<Point2>& b)
{
    double worst = 0.0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::hypot(a[i].x - b[i].x, a[i].y - b[i].y));
    return worst;
}


} // namespace standin::imaging
