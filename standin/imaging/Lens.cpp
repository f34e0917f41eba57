#include "Lens.h"

#include "LinearAlgebra.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace standin::imaging {

namespace {

bool bValidLens(const RadialLens& lens)
{
    return std::isfinite(lens.dK1) && std::isfinite(lens.dK2) && std::isfinite(lens.ptCentre.x)
        && std::isfinite(lens.ptCentre.y) && std::isfinite(lens.dFocal) && lens.dFocal > 0.0;
}

// g(r) = r (1 + k1 r^2 + k2 r^4) and its slope.
double dRadial(const RadialLens& lens, double r)
{
    const double s = r * r;
    return r * (1.0 + s * (lens.dK1 + s * lens.dK2));
}
double dRadialSlope(const RadialLens& lens, double r)
{
    const double s = r * r;
    return 1.0 + s * (3.0 * lens.dK1 + 5.0 * s * lens.dK2);
}

// The radius where g stops growing (the first positive zero of its slope), or infinity.
double dMonotonicLimit(const RadialLens& lens)
{
    // 1 + 3 k1 s + 5 k2 s^2 = 0 in s = r^2, solved without cancellation (k2 may be tiny).
    const double a = 5.0 * lens.dK2;
    const double b = 3.0 * lens.dK1;
    double smallest = std::numeric_limits<double>::infinity();
    if (a == 0.0) {
        if (b < 0.0)
            smallest = -1.0 / b;
    } else {
        const double disc = b * b - 4.0 * a;
        if (disc >= 0.0) {
            const double q = -0.5 * (b + (b < 0.0 ? -1.0 : 1.0) * std::sqrt(disc));
            for (double s : {q / a, q != 0.0 ? 1.0 / q : -1.0})
                if (s > 0.0)
                    smallest = std::min(smallest, s);
        }
    }
    return std::sqrt(smallest);
}

} // namespace

Point2 ptDistort(const RadialLens& lens, const Point2& p)
{
    const double qx = (p.x - lens.ptCentre.x) / lens.dFocal;
    const double qy = (p.y - lens.ptCentre.y) / lens.dFocal;
    const double s = qx * qx + qy * qy;
    const double factor = 1.0 + s * (lens.dK1 + s * lens.dK2);
    return {lens.ptCentre.x + lens.dFocal * qx * factor, lens.ptCentre.y + lens.dFocal * qy * factor};
}

Result<Point2> ptUndistort(const RadialLens& lens, const Point2& p)
{
    if (!bValidLens(lens))
        return Failure {"the lens is not valid"};
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return Failure {"the point is not finite"};
    const double qx = (p.x - lens.ptCentre.x) / lens.dFocal;
    const double qy = (p.y - lens.ptCentre.y) / lens.dFocal;
    const double rd = std::hypot(qx, qy);
    if (rd == 0.0)
        return lens.ptCentre;
    // Bracket the root of g(r) = rd on the growing part of g.
    double lo = 0.0;
    double hi = dMonotonicLimit(lens);
    if (std::isinf(hi)) {
        hi = std::max(rd, 1e-3);
        for (int i = 0; i < 200 && dRadial(lens, hi) < rd; ++i)
            hi *= 2.0;
    }
    if (!(dRadial(lens, hi) >= rd))
        return Failure {"the point lies beyond the lens model's reach"};
    double r = std::clamp(rd, lo, hi);
    for (int i = 0; i < 200; ++i) {
        const double f = dRadial(lens, r) - rd;
        if (f > 0.0)
            hi = r;
        else
            lo = r;
        const double slope = dRadialSlope(lens, r);
        double next = slope > 0.0 ? r - f / slope : 0.5 * (lo + hi);
        if (!(next > lo && next < hi))
            next = 0.5 * (lo + hi);
        if (std::fabs(next - r) <= 1e-15 * std::max(1.0, r) || hi - lo <= 1e-15 * std::max(1.0, r)) {
            r = next;
            const double scale = r / rd;
            return Point2 {lens.ptCentre.x + lens.dFocal * qx * scale, lens.ptCentre.y + lens.dFocal * qy * scale};
        }
        r = next;
    }
    return Failure {"the inverse lens mapping did not converge"};
}

PixelMapping mapUndistortImage(const RadialLens& lens)
{
    return [lens](double x, double y, double& sx, double& sy) {
        const Point2 d = ptDistort(lens, {x, y});
        sx = d.x;
        sy = d.y;
        return std::isfinite(sx) && std::isfinite(sy);
    };
}

PixelMapping mapDistortImage(const RadialLens& lens)
{
    return [lens](double x, double y, double& sx, double& sy) {
        const Result<Point2> u = ptUndistort(lens, {x, y});
        if (!u)
            return false;
        sx = u->x;
        sy = u->y;
        return true;
    };
}

namespace {

bool bValidModel(const LensModel& model)
{
    for (double v : {model.dK1, model.dK2, model.dCxx, model.dCxy, model.dCyx, model.dCyy, model.ptCentre.x,
             model.ptCentre.y, model.dFocalX, model.dFocalY})
        if (!std::isfinite(v))
            return false;
    return model.dFocalX > 0.0 && model.dFocalY > 0.0;
}

RadialLens lensUnit(double k1, double k2)
{
    RadialLens lens;
    lens.dK1 = k1;
    lens.dK2 = k2;
    return lens;
}

bool bFinite(const Point2& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// The anamorphic map from plane to image and its Jacobian's determinant.
Point2 ptAnamorphic(const LensModel& m, const Point2& q)
{
    const double xx = q.x * q.x;
    const double yy = q.y * q.y;
    return {q.x * (1.0 + m.dCxx * xx + m.dCxy * yy), q.y * (1.0 + m.dCyx * xx + m.dCyy * yy)};
}

void vAnamorphicJacobian(const LensModel& m, const Point2& q, double j[4])
{
    const double xx = q.x * q.x;
    const double yy = q.y * q.y;
    j[0] = 1.0 + 3.0 * m.dCxx * xx + m.dCxy * yy;
    j[1] = 2.0 * m.dCxy * q.x * q.y;
    j[2] = 2.0 * m.dCyx * q.x * q.y;
    j[3] = 1.0 + m.dCyx * xx + 3.0 * m.dCyy * yy;
}

// Where the map still unfolds: each axis grows along itself, and the area does not flip.
bool bAnamorphicUnfolds(const double j[4])
{
    return j[0] > 0.0 && j[3] > 0.0 && j[0] * j[3] - j[1] * j[2] > 0.0;
}

// Newton's method from the distorted point itself, halving a step that does not bring the
// point closer; the answer must lie where the map still unfolds (positive determinant).
Result<Point2> ptAnamorphicInverse(const LensModel& m, const Point2& d)
{
    Point2 q = d;
    auto miss = [&](const Point2& at) {
        const Point2 f = ptAnamorphic(m, at);
        return std::hypot(f.x - d.x, f.y - d.y);
    };
    const double tolerance = 1e-13 * std::max(1.0, std::hypot(d.x, d.y));
    double error = miss(q);
    for (int i = 0; i < 100; ++i) {
        double j[4];
        vAnamorphicJacobian(m, q, j);
        const double det = j[0] * j[3] - j[1] * j[2];
        if (error <= tolerance) {
            if (!bAnamorphicUnfolds(j))
                break;
            return q;
        }
        if (!(std::fabs(det) > 1e-300))
            break;
        const Point2 f = ptAnamorphic(m, q);
        const double rx = f.x - d.x;
        const double ry = f.y - d.y;
        Point2 step {(j[3] * rx - j[1] * ry) / det, (-j[2] * rx + j[0] * ry) / det};
        bool better = false;
        for (int halving = 0; halving < 30; ++halving) {
            const Point2 trial {q.x - step.x, q.y - step.y};
            const double e = miss(trial);
            if (std::isfinite(e) && e < error) {
                q = trial;
                error = e;
                better = true;
                break;
            }
            step.x *= 0.5;
            step.y *= 0.5;
        }
        if (!better)
            break;
    }
    return Failure {"the inverse lens mapping did not converge"};
}

} // namespace

Result<Point2> ptPlaneToNormalised(const LensModel& model, const Point2& q)
{
    if (!bValidModel(model))
        return Failure {"the lens is not valid"};
    if (!bFinite(q))
        return Failure {"the point is not finite"};
    switch (model.eKind) {
    case LensKind::None:
        return q;
    case LensKind::Radial: {
        const RadialLens lens = lensUnit(model.dK1, model.dK2);
        // Past the radius where the model turns back, two plane points would share a place.
        if (std::hypot(q.x, q.y) > dMonotonicLimit(lens))
            return Failure {"the point lies beyond the lens model's reach"};
        const Point2 d = ptDistort(lens, q);
        if (!bFinite(d))
            return Failure {"the point lies beyond the lens model's reach"};
        return d;
    }
    case LensKind::RadialInverse:
        return ptUndistort(lensUnit(model.dK1, 0.0), q);
    case LensKind::Anamorphic: {
        double j[4];
        vAnamorphicJacobian(model, q, j);
        const Point2 d = ptAnamorphic(model, q);
        if (!bAnamorphicUnfolds(j) || !bFinite(d))
            return Failure {"the point lies beyond the lens model's reach"};
        return d;
    }
    }
    return Failure {"unknown lens model"};
}

Result<Point2> ptNormalisedToPlane(const LensModel& model, const Point2& d)
{
    if (!bValidModel(model))
        return Failure {"the lens is not valid"};
    if (!bFinite(d))
        return Failure {"the point is not finite"};
    switch (model.eKind) {
    case LensKind::None:
        return d;
    case LensKind::Radial:
        return ptUndistort(lensUnit(model.dK1, model.dK2), d);
    case LensKind::RadialInverse: {
        const RadialLens lens = lensUnit(model.dK1, 0.0);
        if (std::hypot(d.x, d.y) > dMonotonicLimit(lens))
            return Failure {"the point lies beyond the lens model's reach"};
        const Point2 q = ptDistort(lens, d);
        if (!bFinite(q))
            return Failure {"the point lies beyond the lens model's reach"};
        return q;
    }
    case LensKind::Anamorphic:
        return ptAnamorphicInverse(model, d);
    }
    return Failure {"unknown lens model"};
}

Result<Point2> ptImageToPlane(const LensModel& model, const Point2& image)
{
    if (!bValidModel(model))
        return Failure {"the lens is not valid"};
    return ptNormalisedToPlane(
        model, {(image.x - model.ptCentre.x) / model.dFocalX, (image.y - model.ptCentre.y) / model.dFocalY});
}

Result<Point2> ptPlaneToImage(const LensModel& model, const Point2& plane)
{
    const Result<Point2> d = ptPlaneToNormalised(model, plane);
    if (!d)
        return d;
    return Point2 {model.ptCentre.x + model.dFocalX * d->x, model.ptCentre.y + model.dFocalY * d->y};
}

PixelMapping mapUndistortImage(const LensModel& model)
{
    return [model](double x, double y, double& sx, double& sy) {
        const Result<Point2> p = ptPlaneToImage(
            model, {(x - model.ptCentre.x) / model.dFocalX, (y - model.ptCentre.y) / model.dFocalY});
        if (!p)
            return false;
        sx = p->x;
        sy = p->y;
        return true;
    };
}

PixelMapping mapDistortImage(const LensModel& model)
{
    return [model](double x, double y, double& sx, double& sy) {
        const Result<Point2> q = ptImageToPlane(model, {x, y});
        if (!q)
            return false;
        sx = model.ptCentre.x + model.dFocalX * q->x;
        sy = model.ptCentre.y + model.dFocalY * q->y;
        return true;
    };
}

Result<Line2> lnFitLine(const std::vector<Point2>& points)
{
    if (points.size() < 2)
        return Failure {"a line needs at least 2 points"};
    double cx = 0.0;
    double cy = 0.0;
    for (const Point2& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return Failure {"a point is not finite"};
        cx += p.x;
        cy += p.y;
    }
    const double n = double(points.size());
    cx /= n;
    cy /= n;
    double sxx = 0.0;
    double sxy = 0.0;
    double syy = 0.0;
    for (const Point2& p : points) {
        sxx += (p.x - cx) * (p.x - cx);
        sxy += (p.x - cx) * (p.y - cy);
        syy += (p.y - cy) * (p.y - cy);
    }
    sxx /= n;
    sxy /= n;
    syy /= n;
    // Eigen-decomposition of the 2 x 2 covariance in closed form.
    const double half = 0.5 * (sxx - syy);
    const double root = std::hypot(half, sxy);
    const double large = 0.5 * (sxx + syy) + root;
    const double small = std::max(0.0, 0.5 * (sxx + syy) - root);
    if (!(large > 0.0))
        return Failure {"the points are all in one place"};
    // Direction of the larger eigenvalue: the angle of the principal axis.
    const double angle = 0.5 * std::atan2(2.0 * sxy, sxx - syy);
    Line2 line;
    line.ptPoint = {cx, cy};
    line.ptDirection = {std::cos(angle), std::sin(angle)};
    // Oriented from the first point towards the last, so the sign of a distance is stable.
    const Point2& first = points.front();
    const Point2& last = points.back();
    if ((last.x - first.x) * line.ptDirection.x + (last.y - first.y) * line.ptDirection.y < 0.0)
        line.ptDirection = {-line.ptDirection.x, -line.ptDirection.y};
    line.dRms = std::sqrt(small);
    return line;
}

namespace {

using Residuals = std::function<bool(const std::vector<double>&, std::vector<double>&)>;

double dSquares(const std::vector<double>& r)
{
    double s = 0.0;
    for (double v : r)
        s += v * v;
    return s;
}

// Whether the lines fix every value: no value leaves the residuals (nearly) unmoved, and no
// value's effect is (nearly) that of the others together. jtj is J^T J at the answer.
bool bValuesFixed(int n, const std::vector<double>& jtj)
{
    double largest = 0.0;
    for (int a = 0; a < n; ++a)
        largest = std::max(largest, jtj[std::size_t(a * n + a)]);
    if (!(largest > 0.0) || !std::isfinite(largest))
        return false;
    std::vector<double> correlation(jtj.size());
    for (int a = 0; a < n; ++a) {
        const double da = jtj[std::size_t(a * n + a)];
        // A value that moves the residuals by less than a ten-thousandth of what the
        // strongest one does is left to the rounding of the mapping.
        if (!(da > 1e-8 * largest))
            return false;
        for (int b = 0; b < n; ++b)
            correlation[std::size_t(a * n + b)]
                = jtj[std::size_t(a * n + b)] / std::sqrt(da * jtj[std::size_t(b * n + b)]);
    }
    std::vector<double> values;
    std::vector<double> vectors;
    linalg::vSymmetricEigen(n, correlation.data(), values, vectors);
    return values.front() > 1e-10;
}

// Levenberg-Marquardt from p over the residuals' squares. The damping also carries the
// start, where a centre has no effect yet (without distortion it does not matter where the
// centre is). Fails when a probe leaves the model's valid range or the residuals do not fix
// every value at the answer.
Result<std::vector<double>> vecMinimise(const Residuals& residualsAt, std::vector<double> p, int maxIterations)
{
    const int n = int(p.size());
    std::vector<double> residuals;
    if (!residualsAt(p, residuals))
        return Failure {"the starting lens cannot undistort the points"};
    double cost = dSquares(residuals);
    double lambda = 1e-3;
    std::vector<double> jacobian;
    std::vector<double> shifted;
    std::vector<double> jtj(std::size_t(n * n));
    std::vector<double> jtr(static_cast<std::size_t>(n));
    // The normal equations at p (numerical Jacobian by central differences); false when a
    // probe leaves the model's valid range.
    auto normal = [&]() {
        jacobian.assign(residuals.size() * std::size_t(n), 0.0);
        for (int k = 0; k < n; ++k) {
            const double step = 1e-6 * std::max(1e-3, std::fabs(p[std::size_t(k)]));
            std::vector<double> plus = p;
            std::vector<double> minus = p;
            plus[std::size_t(k)] += step;
            minus[std::size_t(k)] -= step;
            std::vector<double> rp;
            std::vector<double> rm;
            if (!residualsAt(plus, rp) || !residualsAt(minus, rm) || rp.size() != residuals.size()
                || rm.size() != residuals.size())
                return false;
            for (std::size_t i = 0; i < residuals.size(); ++i)
                jacobian[i * std::size_t(n) + std::size_t(k)] = (rp[i] - rm[i]) / (2.0 * step);
        }
        std::fill(jtj.begin(), jtj.end(), 0.0);
        std::fill(jtr.begin(), jtr.end(), 0.0);
        for (std::size_t i = 0; i < residuals.size(); ++i) {
            const double* row = &jacobian[i * std::size_t(n)];
            for (int a = 0; a < n; ++a) {
                jtr[std::size_t(a)] += row[a] * residuals[i];
                for (int b = 0; b < n; ++b)
                    jtj[std::size_t(a * n + b)] += row[a] * row[b];
            }
        }
        return true;
    };
    for (int iteration = 0; iteration < std::max(1, maxIterations); ++iteration) {
        if (!normal())
            return Failure {"the lens fit left the model's valid range"};
        double largest = 0.0;
        for (int a = 0; a < n; ++a)
            largest = std::max(largest, jtj[std::size_t(a * n + a)]);
        if (!(largest > 0.0))
            return Failure {"the lines do not constrain the lens (they may all pass through the centre)"};
        bool improved = false;
        bool settled = false;
        for (int attempt = 0; attempt < 40 && !improved; ++attempt) {
            std::vector<double> damped = jtj;
            for (int a = 0; a < n; ++a)
                damped[std::size_t(a * n + a)] = jtj[std::size_t(a * n + a)] * (1.0 + lambda) + lambda * 1e-9 * largest;
            std::vector<double> delta(static_cast<std::size_t>(n));
            if (!linalg::bSolveSpd(n, damped.data(), jtr.data(), delta.data())) {
                lambda *= 10.0;
                continue;
            }
            std::vector<double> trial = p;
            for (int a = 0; a < n; ++a)
                trial[std::size_t(a)] -= delta[std::size_t(a)];
            if (residualsAt(trial, shifted) && shifted.size() == residuals.size() && dSquares(shifted) < cost) {
                const double gain = cost - dSquares(shifted);
                p = trial;
                residuals = shifted;
                cost = dSquares(residuals);
                lambda = std::max(lambda * 0.1, 1e-12);
                improved = true;
                settled = gain <= 1e-14 * cost + 1e-30;
            } else {
                lambda *= 10.0;
            }
        }
        if (!improved || settled)
            break;
    }
    // The values found must be fixed by the lines, not left where the damping held them.
    if (!normal())
        return Failure {"the lens fit left the model's valid range"};
    std::vector<double> probe(static_cast<std::size_t>(n));
    if (!linalg::bSolveSpd(n, jtj.data(), jtr.data(), probe.data()) || !bValuesFixed(n, jtj))
        return Failure {"the lines do not fix the values to fit"};
    return p;
}

// Orthogonal distances (in focal units) of every line's undistorted points from the line
// fitted through them; false when a point cannot be undistorted.
bool bLineResiduals(const std::vector<std::vector<Point2>>& lines, const RadialLens& lens, std::vector<double>& out)
{
    out.clear();
    std::vector<Point2> straight;
    for (const std::vector<Point2>& line : lines) {
        straight.clear();
        for (const Point2& p : line) {
            const Result<Point2> u = ptUndistort(lens, p);
            if (!u)
                return false;
            straight.push_back(*u);
        }
        const Result<Line2> fit = lnFitLine(straight);
        if (!fit)
            return false;
        for (const Point2& p : straight)
            out.push_back(fit->dDistance(p) / lens.dFocal);
    }
    return true;
}

RadialLens lensWith(const RadialLens& start, const std::vector<double>& p, const LensFitOptions& options)
{
    RadialLens lens = start;
    std::size_t i = 0;
    lens.dK1 = p[i++];
    if (options.bFitK2)
        lens.dK2 = p[i++];
    if (options.bFitCentre) {
        lens.ptCentre.x = start.ptCentre.x + p[i++] * start.dFocal;
        lens.ptCentre.y = start.ptCentre.y + p[i++] * start.dFocal;
    }
    return lens;
}

// Enough lines and points for the values: each line loses 2 degrees of freedom to its own
// position and angle.
const char* pszTooFew(const std::vector<std::vector<Point2>>& lines, std::size_t values)
{
    std::size_t points = 0;
    for (const std::vector<Point2>& line : lines) {
        if (line.size() < 3)
            return "every line needs at least 3 points";
        points += line.size();
    }
    if (lines.empty() || points < lines.size() * 2 + values + 1)
        return "too few lines or points for the values to fit";
    return nullptr;
}

Result<RadialLens> lensFitFrom(
    const std::vector<std::vector<Point2>>& lines, const RadialLens& start, const LensFitOptions& options)
{
    // Parameters: k1 [, k2] [, centre offset in focal units].
    std::vector<double> p {start.dK1};
    if (options.bFitK2)
        p.push_back(start.dK2);
    if (options.bFitCentre) {
        p.push_back(0.0);
        p.push_back(0.0);
    }
    if (const char* fault = pszTooFew(lines, p.size()))
        return Failure {fault};
    const Result<std::vector<double>> found = vecMinimise(
        [&](const std::vector<double>& values, std::vector<double>& out) {
            return bLineResiduals(lines, lensWith(start, values, options), out);
        },
        p, options.iMaxIterations);
    if (!found)
        return Failure {found.error()};
    return lensWith(start, *found, options);
}

} // namespace

Result<RadialLens> lensFitToLines(
    const std::vector<std::vector<Point2>>& lines, const RadialLens& start, const LensFitOptions& options)
{
    if (!bValidLens(start))
        return Failure {"the starting lens is not valid"};
    if (!options.bFitCentre)
        return lensFitFrom(lines, start, options);
    // Where the centre is matters only through the distortion, and from coefficients far off
    // it runs away: the coefficients come first, then everything together from there.
    LensFitOptions coefficients = options;
    coefficients.bFitCentre = false;
    const Result<RadialLens> first = lensFitFrom(lines, start, coefficients);
    if (!first)
        return first;
    if (first->dK1 == 0.0 && first->dK2 == 0.0)
        return Failure {"the lines show no distortion to place the centre by"};
    return lensFitFrom(lines, *first, options);
}

namespace {

// The values a model's fit varies: its coefficients (k1 and, as asked, k2; or the four
// anamorphic terms), then as asked the centre's offset from the start in focal lengths.
std::vector<double> vecModelValues(const LensModel& model, const LensFitOptions& options)
{
    std::vector<double> p;
    if (model.eKind == LensKind::Anamorphic) {
        p = {model.dCxx, model.dCxy, model.dCyx, model.dCyy};
    } else {
        p = {model.dK1};
        if (options.bFitK2)
            p.push_back(model.dK2);
    }
    if (options.bFitCentre) {
        p.push_back(0.0);
        p.push_back(0.0);
    }
    return p;
}

LensModel lensModelWith(const LensModel& start, const std::vector<double>& p, const LensFitOptions& options)
{
    LensModel model = start;
    std::size_t i = 0;
    if (model.eKind == LensKind::Anamorphic) {
        model.dCxx = p[i++];
        model.dCxy = p[i++];
        model.dCyx = p[i++];
        model.dCyy = p[i++];
    } else {
        model.dK1 = p[i++];
        if (options.bFitK2)
            model.dK2 = p[i++];
    }
    if (options.bFitCentre) {
        model.ptCentre.x = start.ptCentre.x + p[i++] * start.dFocalX;
        model.ptCentre.y = start.ptCentre.y + p[i++] * start.dFocalY;
    }
    return model;
}

// Every line's points in the model's undistorted plane; false when one cannot be mapped.
bool bPlaneLines(
    const std::vector<std::vector<Point2>>& lines, const LensModel& model, std::vector<std::vector<Point2>>& plane)
{
    plane.resize(lines.size());
    for (std::size_t l = 0; l < lines.size(); ++l) {
        plane[l].clear();
        for (const Point2& p : lines[l]) {
            const Result<Point2> q = ptImageToPlane(model, p);
            if (!q)
                return false;
            plane[l].push_back(*q);
        }
    }
    return true;
}

// Lines that are parallel and equally spaced in the scene: their order across the family
// and the side their common normal points to, fixed once so that the residuals keep their
// signs while the fit moves.
struct LineFamily {
    std::vector<std::size_t> vecLines;
    Point2 ptNormal;
};

// The lines split into the nearly horizontal and the nearly vertical ones (as the plane of
// the starting lens shows them), each family in order across itself.
Result<std::vector<LineFamily>> vecLineFamilies(const std::vector<std::vector<Point2>>& plane)
{
    std::vector<Line2> fits;
    for (const std::vector<Point2>& line : plane) {
        const Result<Line2> fit = lnFitLine(line);
        if (!fit)
            return Failure {fit.error()};
        fits.push_back(*fit);
    }
    std::vector<LineFamily> families;
    for (const bool horizontal : {true, false}) {
        LineFamily family;
        Point2 direction;
        for (std::size_t l = 0; l < fits.size(); ++l) {
            Point2 d = fits[l].ptDirection;
            if ((std::fabs(d.x) >= std::fabs(d.y)) != horizontal)
                continue;
            // Directions of one sense, so that they add up to the family's.
            if ((horizontal ? d.x : d.y) < 0.0)
                d = {-d.x, -d.y};
            direction.x += d.x;
            direction.y += d.y;
            family.vecLines.push_back(l);
        }
        if (family.vecLines.empty())
            continue;
        const double length = std::hypot(direction.x, direction.y);
        family.ptNormal = {-direction.y / length, direction.x / length};
        const Point2 normal = family.ptNormal;
        std::sort(family.vecLines.begin(), family.vecLines.end(), [&](std::size_t a, std::size_t b) {
            const Point2& pa = fits[a].ptPoint;
            const Point2& pb = fits[b].ptPoint;
            return pa.x * normal.x + pa.y * normal.y < pb.x * normal.x + pb.y * normal.y;
        });
        families.push_back(std::move(family));
    }
    return families;
}

// Distances of the points from the lines of their family: one common direction, and each
// line's offset o + i d for the i-th line across the family. The offsets are the linear
// least-squares fit of every point's coordinates against i; what is left of the points
// then gives the common normal as the smaller axis of its scatter.
bool bFamilyResiduals(
    const std::vector<std::vector<Point2>>& plane, const std::vector<LineFamily>& families, std::vector<double>& out)
{
    out.clear();
    for (const LineFamily& family : families) {
        double n = 0.0, si = 0.0, sii = 0.0, sx = 0.0, sy = 0.0, six = 0.0, siy = 0.0;
        for (std::size_t i = 0; i < family.vecLines.size(); ++i)
            for (const Point2& p : plane[family.vecLines[i]]) {
                const double index = double(i);
                n += 1.0;
                si += index;
                sii += index * index;
                sx += p.x;
                sy += p.y;
                six += index * p.x;
                siy += index * p.y;
            }
        if (n < 2.0)
            return false;
        const double spread = sii - si * si / n;
        // One line: only its own place.
        const double bx = spread > 0.0 ? (six - si * sx / n) / spread : 0.0;
        const double by = spread > 0.0 ? (siy - si * sy / n) / spread : 0.0;
        const double ax = (sx - bx * si) / n;
        const double ay = (sy - by * si) / n;
        double mxx = 0.0, mxy = 0.0, myy = 0.0;
        std::vector<Point2> left;
        for (std::size_t i = 0; i < family.vecLines.size(); ++i)
            for (const Point2& p : plane[family.vecLines[i]]) {
                const Point2 r {p.x - (ax + bx * double(i)), p.y - (ay + by * double(i))};
                mxx += r.x * r.x;
                mxy += r.x * r.y;
                myy += r.y * r.y;
                left.push_back(r);
            }
        // The eigenvector of the smaller eigenvalue of [[mxx, mxy], [mxy, myy]].
        const double half = 0.5 * (mxx - myy);
        const double smaller = 0.5 * (mxx + myy) - std::hypot(half, mxy);
        Point2 normal {mxy, smaller - mxx};
        if (std::hypot(normal.x, normal.y) < std::hypot(smaller - myy, mxy))
            normal = {smaller - myy, mxy};
        double length = std::hypot(normal.x, normal.y);
        if (!(length > 0.0)) {
            normal = family.ptNormal;
            length = 1.0;
        }
        if (normal.x * family.ptNormal.x + normal.y * family.ptNormal.y < 0.0)
            length = -length;
        for (const Point2& r : left)
            out.push_back((r.x * normal.x + r.y * normal.y) / length);
    }
    return true;
}

// Distances of every line's points from the straight line fitted through them.
bool bStraightResiduals(const std::vector<std::vector<Point2>>& plane, std::vector<double>& out)
{
    out.clear();
    for (const std::vector<Point2>& line : plane) {
        const Result<Line2> fit = lnFitLine(line);
        if (!fit)
            return false;
        for (const Point2& p : line)
            out.push_back(fit->dDistance(p));
    }
    return true;
}

Result<LensModel> lensModelFitFrom(const std::vector<std::vector<Point2>>& lines, const LensModel& start,
    const LensFitOptions& options, const std::vector<LineFamily>* families)
{
    const std::vector<double> p = vecModelValues(start, options);
    if (const char* fault = pszTooFew(lines, p.size()))
        return Failure {fault};
    std::vector<std::vector<Point2>> plane;
    const Result<std::vector<double>> found = vecMinimise(
        [&](const std::vector<double>& values, std::vector<double>& out) {
            if (!bPlaneLines(lines, lensModelWith(start, values, options), plane))
                return false;
            return families ? bFamilyResiduals(plane, *families, out) : bStraightResiduals(plane, out);
        },
        p, options.iMaxIterations);
    if (!found)
        return Failure {found.error()};
    return lensModelWith(start, *found, options);
}

} // namespace

bool bLensWithoutDistortion(const LensModel& model)
{
    return model.dK1 == 0.0 && model.dK2 == 0.0 && model.dCxx == 0.0 && model.dCxy == 0.0 && model.dCyx == 0.0
        && model.dCyy == 0.0;
}

Result<LensModel> lensFitModelToLines(
    const std::vector<std::vector<Point2>>& lines, const LensModel& start, const LensFitOptions& options)
{
    if (start.eKind != LensKind::Radial && start.eKind != LensKind::Anamorphic)
        return Failure {"only the radial and the anamorphic models can be calibrated from lines"};
    if (!bValidModel(start))
        return Failure {"the starting lens is not valid"};
    std::vector<LineFamily> families;
    if (options.bEquidistant) {
        if (const char* fault = pszTooFew(lines, 0))
            return Failure {fault};
        std::vector<std::vector<Point2>> plane;
        if (!bPlaneLines(lines, start, plane))
            return Failure {"the starting lens cannot undistort the points"};
        Result<std::vector<LineFamily>> found = vecLineFamilies(plane);
        if (!found)
            return Failure {found.error()};
        families = std::move(found).value();
    }
    const std::vector<LineFamily>* spacing = options.bEquidistant ? &families : nullptr;
    if (!options.bFitCentre)
        return lensModelFitFrom(lines, start, options, spacing);
    // As for the radial lens alone: the coefficients first, then the centre with them.
    LensFitOptions coefficients = options;
    coefficients.bFitCentre = false;
    const Result<LensModel> first = lensModelFitFrom(lines, start, coefficients, spacing);
    if (!first)
        return first;
    if (bLensWithoutDistortion(*first))
        return Failure {"the lines show no distortion to place the centre by"};
    return lensModelFitFrom(lines, *first, options, spacing);
}

} // namespace standin::imaging
