// The aligner's reference: the region's levels and their detail, and where the finest level
// reaches the outline or keeps clear of the border.

#include "AlignPrivate.h"

namespace standin::imaging {

// The public overloads take an 8-bit or float frame, and a matte or a polygon, and hand over to
// the one template in Private. From there the region's mask becomes samples per pyramid level
// through bBuildLevel, which calls vMeasureDetail. The finest level may then be swapped by
// vReachOutline, or by vClearBorder, which vReachOutline calls.
Status PlanarAligner::stSetReference(
    const ImageF& frame, const ImageF& matte, const AlignParameters& parameters, const GreyWeights& weights)
{
    return d->stSetReference(frame, matte, parameters, weights);
}

Status PlanarAligner::stSetReference(
    const Image8& frame, const ImageF& matte, const AlignParameters& parameters, const GreyWeights& weights)
{
    return d->stSetReference(frame, matte, parameters, weights);
}

// The polygon is rasterised at the frame's own width and height, since the template refuses a
// matte of another size.
Status PlanarAligner::stSetReference(const ImageF& frame, const std::vector<Point2>& region,
    const AlignParameters& parameters, const GreyWeights& weights)
{
    return d->stSetReference(frame, imgRasterisePolygon(region, frame.width(), frame.height()), parameters, weights);
}

Status PlanarAligner::stSetReference(const Image8& frame, const std::vector<Point2>& region,
    const AlignParameters& parameters, const GreyWeights& weights)
{
    return d->stSetReference(frame, imgRasterisePolygon(region, frame.width(), frame.height()), parameters, weights);
}

// Samples of one level: mask pixels whose four neighbours are in the mask too, all at least
// `strict`; too few at a coarse level, and half-covered pixels count.
bool PlanarAligner::Private::bBuildLevel(
    Level& level, const ImageF& image, const ImageF& mask, int cropX, int cropY, int minimum)
{
    // The vectors below are filled with push_back, so the level must start without samples.
    level.vForgetFine();
    const int w = mask.width();
    const int h = mask.height();
    std::vector<int> xs;
    std::vector<int> ys;
    // Level 0 stops after the strict pass. A coarser level with fewer than `minimum` samples tries
    // again at 0.5, and both lists are emptied first so that no pixel is entered twice.
    for (const float limit : {0.999f, 0.5f}) {
        xs.clear();
        ys.clear();
        // The outermost rows and columns are left out because the mask test and the Sobel
        // gradients read one pixel to each side.
        for (int y = 1; y + 1 < h; ++y) {
            const float* up = mask.row(y - 1);
            const float* row = mask.row(y);
            const float* down = mask.row(y + 1);
            for (int x = 1; x + 1 < w; ++x)
                if (row[x] >= limit && row[x - 1] >= limit && row[x + 1] >= limit && up[x] >= limit
                    && down[x] >= limit) {
                    xs.push_back(x);
                    ys.push_back(y);
                }
        }
        if (int(xs.size()) >= minimum || level.iLevel == 0)
            break;
    }
    if (int(xs.size()) < minimum)
        return false;

    // The grid is the samples' bounding box and one cell more on each side, so a sample's 3 x 3
    // neighbours have cells too: samples at x 10 to 19 give minX 9, maxX 20 and a width of 12. The
    // scan ran row by row, so ys is sorted and its ends suffice, while xs has to be searched.
    const int minX = *std::min_element(xs.begin(), xs.end()) - 1;
    const int maxX = *std::max_element(xs.begin(), xs.end()) + 1;
    const int minY = ys.front() - 1;
    const int maxY = ys.back() + 1;
    level.iGridX = cropX + minX;
    level.iGridY = cropY + minY;
    level.iGridWidth = maxX - minX + 1;
    level.iGridHeight = maxY - minY + 1;
    // Spans are half-open column ranges per grid row. The largest int as start and 0 as end mean
    // empty, so the first widen sets both.
    level.vecSpanStart.assign(std::size_t(level.iGridHeight), std::numeric_limits<int>::max());
    level.vecSpanEnd.assign(std::size_t(level.iGridHeight), 0);
    auto widen = [&](int gy, int from, int to) {
        level.vecSpanStart[std::size_t(gy)] = std::min(level.vecSpanStart[std::size_t(gy)], from);
        level.vecSpanEnd[std::size_t(gy)] = std::max(level.vecSpanEnd[std::size_t(gy)], to);
    };
    const double toLevel = std::ldexp(1.0, -level.iLevel);
    // A unit of the normalised coordinates is dRadius pixels of the frame, or dRadius / 2^level
    // pixels of this level. Multiplying by it turns a gradient per level pixel into one per
    // normalised unit: with a radius of 40, level 1 has a scale of 20, and a slope of 3 becomes
    // 60.
    const float gradientScale = float(dRadius * toLevel);
    double sum = 0.0;
    double squares = 0.0;
    for (std::size_t k = 0; k < xs.size(); ++k) {
        const int x = xs[k];
        const int y = ys[k];
        const int cx = x - minX;
        const int cy = y - minY;
        // The sample's row and the rows above and below are widened to cx - 1 up to, but not
        // including, cx + 2, which covers its whole 3 x 3 neighbourhood. The grid's spare border
        // keeps cy - 1 and cy + 1 in range.
        widen(cy, cx - 1, cx + 2);
        widen(cy - 1, cx - 1, cx + 2);
        widen(cy + 1, cx - 1, cx + 2);
        // The row-major cell is the only record of where a sample lies on the grid; vMeasureDetail
        // and vReachOutline recover positions from it.
        level.vecIndex.push_back(cy * level.iGridWidth + cx);
        // Dividing by 2^-level brings a level's pixel back to frame coordinates: at level 2, cropX
        // 8 and x 3 give 11 / 0.25 = 44. homNorm then centres and scales it, so it has to be set
        // before any level is built.
        const Point2 u = homNorm.apply({(cropX + x) / toLevel, (cropY + y) / toLevel});
        level.vecU.push_back(float(u.x));
        level.vecV.push_back(float(u.y));
        const float t = image.at(x, y);
        level.vecT.push_back(t);
        // Sobel gradients: the cross smoothing keeps noise from inflating the normal
        // equations, which slows the steps on grainy pictures.
        auto at = [&](int dx, int dy) { return image.at(x + dx, y + dy); };
        // The weights 1, 2, 1 sum to 4 and the difference spans two pixels, so an eighth gives the
        // slope per pixel. The diagonal neighbours read here need not be in the mask.
        level.vecTx.push_back(((at(1, -1) - at(-1, -1)) + 2.0f * (at(1, 0) - at(-1, 0)) + (at(1, 1) - at(-1, 1)))
            * 0.125f * gradientScale);
        level.vecTy.push_back(((at(-1, 1) - at(-1, -1)) + 2.0f * (at(0, 1) - at(0, -1)) + (at(1, 1) - at(1, -1)))
            * 0.125f * gradientScale);
        sum += t;
        squares += double(t) * t;
    }
    // A row that no sample widened still has the largest int as its start; 0 to 0 makes it a plain
    // empty range.
    for (int r = 0; r < level.iGridHeight; ++r)
        if (level.vecSpanEnd[std::size_t(r)] == 0)
            level.vecSpanStart[std::size_t(r)] = 0;
    const double n = double(xs.size());
    // On an almost even region rounding can push the variance slightly below zero, and the square
    // root would then be NaN.
    level.dTStd = std::sqrt(std::max(0.0, squares / n - (sum / n) * (sum / n)));
    // Comes last because it reads the grid size, vecIndex and both gradient vectors.
    vMeasureDetail(level, gradientScale);
    return true;
}

// The detail around each sample and whether few samples carry it. Detail is what the
// gradient has beyond the region's mean gradient: an even shading (whose shift a bias change
// would match just as well) has none, marks and texture have it.
void PlanarAligner::Private::vMeasureDetail(Level& level, double gradientScale)
{
    const int n = level.samples();
    const int gw = level.iGridWidth;
    const int gh = level.iGridHeight;
    const std::size_t cells = std::size_t(gw) * std::size_t(gh);
    // Means over the 5 x 5 neighbourhood's samples, on the grid (0 where there is none).
    auto boxMean = [&](const std::vector<float>& values, const std::vector<float>& present) {
        // The box is summed along rows first and then along columns, which takes at most 5 + 5
        // reads a cell instead of 25. Sums and counts are carried separately and divided once at
        // the end: averaging the row averages would give a row with one sample the same weight as
        // a row with five.
        std::vector<double> rows(cells, 0.0);
        std::vector<double> counts(cells, 0.0);
        for (int y = 0; y < gh; ++y)
            for (int x = 0; x < gw; ++x) {
                double sum = 0.0;
                double c = 0.0;
                for (int dx = std::max(0, x - 2); dx <= std::min(gw - 1, x + 2); ++dx) {
                    const std::size_t i = std::size_t(y) * std::size_t(gw) + std::size_t(dx);
                    sum += values[i];
                    c += present[i];
                }
                rows[std::size_t(y) * std::size_t(gw) + std::size_t(x)] = sum;
                counts[std::size_t(y) * std::size_t(gw) + std::size_t(x)] = c;
            }
        std::vector<float> out(cells, 0.0f);
        for (int y = 0; y < gh; ++y)
            for (int x = 0; x < gw; ++x) {
                double sum = 0.0;
                double c = 0.0;
                for (int dy = std::max(0, y - 2); dy <= std::min(gh - 1, y + 2); ++dy) {
                    const std::size_t i = std::size_t(dy) * std::size_t(gw) + std::size_t(x);
                    sum += rows[i];
                    c += counts[i];
                }
                out[std::size_t(y) * std::size_t(gw) + std::size_t(x)] = c > 0.0 ? float(sum / c) : 0.0f;
            }
        return out;
    };
    // Takes gradientScale out again, so detail is measured in grey per pixel of this level and
    // does not depend on the region's size.
    const float toPixels = float(1.0 / gradientScale);
    std::vector<float> gx(cells, 0.0f);
    std::vector<float> gy(cells, 0.0f);
    std::vector<float> present(cells, 0.0f);
    for (int k = 0; k < n; ++k) {
        const std::size_t s = std::size_t(k);
        const std::size_t index = std::size_t(level.vecIndex[s]);
        gx[index] = level.vecTx[s] * toPixels;
        gy[index] = level.vecTy[s] * toPixels;
        present[index] = 1.0f;
    }
    double meanX = 0.0;
    double meanY = 0.0;
    for (int k = 0; k < n; ++k) {
        meanX += level.vecTx[std::size_t(k)] * toPixels;
        meanY += level.vecTy[std::size_t(k)] * toPixels;
    }
    meanX /= std::max(1, n);
    meanY /= std::max(1, n);
    // Squared distance of each gradient from the mean gradient. On an even ramp every gradient
    // equals the mean and the result is 0.
    std::vector<float> squared(cells, 0.0f);
    for (int k = 0; k < n; ++k) {
        const std::size_t index = std::size_t(level.vecIndex[std::size_t(k)]);
        const float dx = gx[index] - float(meanX);
        const float dy = gy[index] - float(meanY);
        squared[index] = dx * dx + dy * dy;
    }
    const std::vector<float> local = boxMean(squared, present);
    level.vecDetail.resize(std::size_t(n));
    std::vector<float> own(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        const std::size_t index = std::size_t(level.vecIndex[std::size_t(k)]);
        level.vecDetail[std::size_t(k)] = local[index];
        own[std::size_t(k)] = squared[index];
    }
    // Works on a copy because nth_element reorders, and vecDetail must stay parallel to the other
    // sample vectors. There must be at least one sample, which bBuildLevel's minimum ensures.
    std::vector<float> sorted = level.vecDetail;
    auto middle = sorted.begin() + std::ptrdiff_t(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    // The median is taken off as a floor, so more than half of the samples end with a detail of 0
    // and only those in busier surroundings than the middle one keep any.
    const float floor = *middle;
    for (float& d : level.vecDetail)
        d = std::max(0.0f, d - floor);
    // Sparse: half of the detail lies in a small share of the samples.
    std::sort(own.begin(), own.end(), std::greater<float>());
    double total = 0.0;
    for (const float v : own)
        total += v;
    // Counts how many of the strongest samples make up half of the total, using each pixel's own
    // value and not the 5 x 5 mean. Values 6, 2, 1, 1 total 10; the first alone passes 5, so the
    // share is 1 / 4.
    double running = 0.0;
    int holding = 0;
    while (holding < n && running < 0.5 * total)
        running += own[std::size_t(holding++)];
    // With no detail at all the loop counts nothing, and a share of 0 would read as extremely
    // sparse; 1 stands for the opposite.
    level.dDetailShare = total > 0.0 ? double(holding) / n : 1.0;
}

// bHasReference drops first and is raised only as the last step, so a failure on the way leaves no
// usable reference even if vecLevels is already filled. The order matters: the mask gives the
// normalisation, the levels need the normalisation, the texture checks need the finest level, and
// only then may vReachOutline replace that level.
template <typename T>
Status PlanarAligner::Private::stSetReference(
    const Image<T>& frame, const ImageF& matte, const AlignParameters& parameters, const GreyWeights& weights)
{
    bHasReference = false;
    vecLevels.clear();
    levelCleared = Level {};
    bBorderCleared = false;
    params = parameters;
    // The model is compared as an int to catch values outside the enum. The negated comparisons
    // also turn down NaN, for which a plain `<= 0` would be false.
    const int model = int(parameters.eModel);
    if (model < 0 || model > int(MotionModel::Perspective) || parameters.iMaxIterations < 1
        || !(parameters.dTolerance > 0.0) || !std::isfinite(parameters.dTolerance) || !(parameters.dSearchRadius >= 0.0)
        || parameters.dSearchRadius > 1e4 || !std::isfinite(parameters.dMinCorrelation)
        || !std::isfinite(parameters.dMinInlierFraction) || !std::isfinite(parameters.dMinVisibleFraction)
        || parameters.iLevels < 0)
        return Failure {"the alignment parameters are not valid"};
    if (frame.empty())
        return Failure {"the reference frame is empty"};
    if (matte.channels() != 1 || matte.width() != frame.width() || matte.height() != frame.height())
        return Failure {"the region matte is not one channel of the frame's size"};

    // Bounding box of the matte pixels of at least 0.5, inclusive at both ends. right stays -1 if
    // there are none.
    int left = frame.width();
    int top = frame.height();
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < matte.height(); ++y) {
        const float* row = matte.row(y);
        for (int x = 0; x < matte.width(); ++x)
            if (row[x] >= 0.5f) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    if (right < 0)
        return Failure {"the region is empty"};
    rectRegion = {left, top, right - left + 1, bottom - top + 1};

    int levelCount = 1;
    if (parameters.iLevels > 0) {
        levelCount = std::min(parameters.iLevels, kMaxLevels);
    } else {
        // Adds levels while the region's shorter side stays at 16 pixels or more, up to five. A
        // side of 100 gives 50, then 25, then 12, so it stops at three levels. A count set by the
        // caller is capped by kMaxLevels only.
        while (levelCount < 5 && (std::min(rectRegion.width, rectRegion.height) >> levelCount) >= 16)
            ++levelCount;
    }
    // One pixel of the coarsest level covers `unit` pixels of the frame. The crop is aligned to it
    // so that crop.x >> l gives the crop's origin on each level without a remainder. The margin is
    // four coarsest pixels and eight more: 24 with three levels.
    const int unit = 1 << (levelCount - 1);
    const Rect crop = rectAligned(rectRegion.adjusted(4 * unit + 8), unit, frame.rect());
    ImageF buffer;
    const ImageF grey = imgGreyView(frame, crop, weights, buffer, nullptr);
    const std::vector<ImageF> pyramid = vecBuildPyramid(grey, levelCount, 1, &pool);
    // The member holds its own pixels, independent of the caller's frame and the local buffer.
    imgReference = grey.clone();
    vSplineCoefficients(imgReference, imgReferenceSpline, pool);
    iReferenceX = crop.x;
    iReferenceY = crop.y;
    // Whatever was concluded about an earlier reference starts over with the new one.
    iBlurVerdict = 0;
    dNextVerdict = kVerdictDifference;
    bLightSettled = false;
    iLightIdle = 0;
    bLightKnown = false;
    ImageF mask(crop.width, crop.height, 1);
    for (int y = 0; y < crop.height; ++y) {
        const float* src = matte.row(crop.y + y) + crop.x;
        float* dst = mask.row(y);
        for (int x = 0; x < crop.width; ++x)
            dst[x] = src[x] >= 0.5f ? 1.0f : 0.0f;
    }
    // Kept before the edge is taken off: vReachOutline needs the full region beside the cleared
    // mask.
    const ImageF region = mask.clone();
    bool cleared = false;
    // Samples keep clear of the region's edge by what the finest level's gradients and
    // interpolation reach (two pixels): the pixels beyond the edge of a surface belong to
    // something else, and their slightest change, read through a sample's large gradient there,
    // would pull the whole match. A region too small to spare its edge keeps it.
    {
        ImageF inner = imgErode(mask, kEdgeClearance, 1);
        double before = 0.0;
        double after = 0.0;
        for (int y = 0; y < crop.height; ++y)
            for (int x = 0; x < crop.width; ++x) {
                before += mask.at(x, y);
                after += inner.at(x, y);
            }
        // `after` counts what the erosion left. If that is too small a share, the mask keeps its
        // edge, `cleared` stays false and the outline step further down is skipped.
        if (after >= kMinClearedShare * before) {
            mask = std::move(inner);
            cleared = true;
        }
    }
    // Built from the mask as it now stands, to as many levels as the grey pyramid has, so that one
    // index serves both.
    const std::vector<ImageF> masks = vecBuildPyramid(mask, int(pyramid.size()), 1, &pool);

    // The normalisation comes from the finest level's pixels of the region.
    double cx = 0.0;
    double cy = 0.0;
    double count = 0.0;
    for (int y = 0; y < crop.height; ++y)
        for (int x = 0; x < crop.width; ++x)
            if (mask.at(x, y) > 0.0f) {
                cx += crop.x + x;
                cy += crop.y + y;
                count += 1.0;
            }
    cx /= count;
    cy /= count;
    double spread = 0.0;
    for (int y = 0; y < crop.height; ++y)
        for (int x = 0; x < crop.width; ++x)
            if (mask.at(x, y) > 0.0f)
                spread += (crop.x + x - cx) * (crop.x + x - cx) + (crop.y + y - cy) * (crop.y + y - cy);
    // The root mean square distance from the centroid, at least 1 so the divisions hold. A filled
    // square of side 60 gives about 24.5. homNorm puts the centroid at 0 and the samples at about
    // unit distance, and homNormInverse undoes it.
    dRadius = std::max(1.0, std::sqrt(spread / count));
    homNorm = Homography({1.0 / dRadius, 0, -cx / dRadius, 0, 1.0 / dRadius, -cy / dRadius, 0, 0, 1});
    homNormInverse = Homography({dRadius, 0, cx, 0, dRadius, cy, 0, 0, 1});

    const int parameterCount = iMotionParameterCount(parameters.eModel);
    // Six samples for each parameter, and never fewer than 24: a model with 8 parameters needs 48.
    const int minimum = std::max(24, 6 * parameterCount);
    // Levels are stored finest first, without gaps, so an entry's position is its level. A coarse
    // level with too few samples ends the pyramid there; only a failure at level 0 makes the whole
    // call fail.
    for (int l = 0; l < int(pyramid.size()); ++l) {
        Level level;
        level.iLevel = l;
        if (!bBuildLevel(level, pyramid[std::size_t(l)], masks[std::size_t(l)], crop.x >> l, crop.y >> l, minimum)) {
            if (l == 0)
                return Failure {"the region is too small to align"};
            break;
        }
        vecLevels.push_back(std::move(level));
    }
    // Judged at half resolution where there is one: grain and the sharpest edges, which
    // crowd the finest level's detail into few pixels on any picture, weigh less there.
    bSparse = vecLevels[std::min<std::size_t>(1, vecLevels.size() - 1)].dDetailShare < kSparseShare;

    const Level& finest = vecLevels.front();
    // Written as a negation so that a NaN deviation fails as well.
    if (!(finest.dTStd > 1e-4))
        return Failure {"the region is flat: it has no texture to align"};
    // The motion must be fixed by the region's gradients: a well-conditioned Gauss-Newton matrix.
    double h[kMaxParameters * kMaxParameters] = {};
    // Sums the products of the Jacobian's entries over the samples. The matrix is packed by
    // parameterCount and not by kMaxParameters, which is the layout handed to the eigen solver.
    for (int k = 0; k < finest.samples(); ++k) {
        float j[kMaxParameters];
        const std::size_t s = std::size_t(k);
        vJacobianOf(parameters.eModel, finest.vecTx[s], finest.vecTy[s], finest.vecU[s], finest.vecV[s], j);
        for (int a = 0; a < parameterCount; ++a)
            for (int b = 0; b < parameterCount; ++b)
                h[a * parameterCount + b] += double(j[a]) * j[b];
    }
    std::vector<double> values;
    std::vector<double> vectors;
    linalg::vSymmetricEigen(parameterCount, h, values, vectors);
    // Compares the smallest eigenvalue with the largest. If all edges are vertical, the vertical
    // gradients are 0, a vertical shift changes nothing and the smallest eigenvalue is 0, so the
    // motion cannot be fixed. The normalised coordinates keep the parameters on similar scales,
    // without which this ratio would mean little.
    if (!(values.front() > 1e-7 * values.back()))
        return Failure {"the region has too little texture to fix its motion (its edges may all run one way)"};
    if (cleared && parameters.bReachOutline)
        vReachOutline(grey, region, mask, crop.x, crop.y, minimum);

    // The hull from the first and last region pixel of every row.
    std::vector<Point2> ends;
    // Reads the original matte, so the hull spans the whole region and not just the pixels kept
    // clear of its edge. Pixels between a row's two ends lie on the line joining them and cannot
    // change a convex hull.
    for (int y = rectRegion.y; y < rectRegion.y + rectRegion.height; ++y) {
        const float* row = matte.row(y);
        int first = -1;
        int last = -1;
        for (int x = rectRegion.x; x < rectRegion.x + rectRegion.width; ++x)
            if (row[x] >= 0.5f) {
                if (first < 0)
                    first = x;
                last = x;
            }
        if (first >= 0) {
            ends.push_back({double(first), double(y)});
            if (last != first)
                ends.push_back({double(last), double(y)});
        }
    }
    vecHull = vecConvexHull(ends);
    // The hull passes through pixel centres, so a block of 10 by 10 pixels has an area of 81, not
    // 100. The result is held at 0.25 or more.
    dHullArea = std::max(0.25, dSignedArea(vecHull));
    bHasReference = true;
    return {};
}

// On a region whose outline is its sharpest detail (kOutlineDetail, kOutlineSharp), the
// finest level's samples reach the outline (region: the region's pixels; cleared: those kept
// clear of its edge). The match's figures are still taken over the cleared samples: the ones
// on the outline read what lies beyond it as well, and a frame's blur or a cover's edge there
// would count against a match that the surface itself does not.
void PlanarAligner::Private::vReachOutline(
    const ImageF& grey, const ImageF& region, const ImageF& cleared, int cropX, int cropY, int minimum)
{
    // One pixel is taken off so that the differences of the band's pixels do not read across the
    // outline.
    const ImageF inside = imgErode(region, 1, 1);
    double band = 0.0;
    double bandCount = 0.0;
    double within = 0.0;
    double withinCount = 0.0;
    for (int y = 1; y + 1 < grey.height(); ++y)
        for (int x = 1; x + 1 < grey.width(); ++x) {
            const double gx = 0.5 * (grey.at(x + 1, y) - grey.at(x - 1, y));
            const double gy = 0.5 * (grey.at(x, y + 1) - grey.at(x, y - 1));
            if (cleared.at(x, y) > 0.0f) {
                within += gx * gx + gy * gy;
                withinCount += 1.0;
            } else if (inside.at(x, y) > 0.0f) {
                band += gx * gx + gy * gy;
                bandCount += 1.0;
            }
        }
    // Compares the mean squared gradient per pixel of the band along the edge with that of the
    // cleared pixels. If either group is empty or the band is not clearly stronger, the levels
    // stay as they are.
    if (!(bandCount > 0.0 && withinCount > 0.0 && band / bandCount > kOutlineDetail * (within / withinCount)))
        return;
    const Level& finest = vecLevels.front();
    // The 2 x 2 sums of gradient products over the cleared samples; their eigenvalues tell how
    // strongly the surface's own detail runs in its strongest and weakest direction.
    double tensor[4] = {};
    for (int k = 0; k < finest.samples(); ++k) {
        const double gx = finest.vecTx[std::size_t(k)];
        const double gy = finest.vecTy[std::size_t(k)];
        tensor[0] += gx * gx;
        tensor[1] += gx * gy;
        tensor[3] += gy * gy;
    }
    tensor[2] = tensor[1];
    std::vector<double> values;
    std::vector<double> vectors;
    linalg::vSymmetricEigen(2, tensor, values, vectors);
    // If the surface's detail runs mostly one way, the smaller eigenvalue is a small part of the
    // larger, and vClearBorder is tried instead of reaching the outline. Purely horizontal
    // gradients give 0 for the smaller one.
    if (!(values.back() > 0.0 && values.front() >= kOutlineSharp * values.back())) {
        vClearBorder(grey, region, cropX, cropY, minimum);
        return;
    }
    Level outline;
    outline.iLevel = 0;
    if (!bBuildLevel(outline, grey, region, cropX, cropY, minimum))
        return;
    // Parallel to the samples: 1 marks those that only the wider region brought in, 0 those that
    // also lie in the cleared mask.
    outline.vecOnOutline.assign(std::size_t(outline.samples()), 0);
    for (int k = 0; k < outline.samples(); ++k) {
        const int index = outline.vecIndex[std::size_t(k)];
        // Turns the grid cell back into a pixel of the crop, the coordinates of `cleared`. With a
        // grid width of 12, index 27 is column 3 of row 2, to which the grid's origin within the
        // crop is added.
        const int x = outline.iGridX - cropX + index % outline.iGridWidth;
        const int y = outline.iGridY - cropY + index / outline.iGridWidth;
        outline.vecOnOutline[std::size_t(k)] = cleared.at(x, y) > 0.0f ? 0 : 1;
    }
    // The old finest level has to move out before the front is overwritten, or the cleared samples
    // would be lost.
    levelCleared = std::move(vecLevels.front());
    vecLevels.front() = std::move(outline);
}

// Moves the finest level's samples further inward when strong gradients lie along the border
// beyond the usual clearance. It measures the mean squared gradient ring by ring, picks a
// clearance and rebuilds the level. Each early return leaves vecLevels, levelCleared and
// bBorderCleared untouched.
void PlanarAligner::Private::vClearBorder(const ImageF& grey, const ImageF& region, int cropX, int cropY, int minimum)
{
    // Ring d holds the region's pixels d from its edge (1: on it); the pixels beyond the
    // deepest ring looked at, and two more, are the interior.
    const int rings = kBorderDepth + 2;
    // A pixel's ring is its square distance to the nearest pixel outside the region (as an
    // erosion by a square of that radius reaches it), found in two passes.
    const int w = region.width();
    const int h = region.height();
    std::vector<int> depths(std::size_t(w) * std::size_t(h));
    // Depths are capped here, so all pixels this deep or deeper share one value and form the
    // interior.
    const int far = rings + 1;
    auto depthAt = [&](int x, int y) -> int& { return depths[std::size_t(y) * std::size_t(w) + std::size_t(x)]; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The first pass carries distances from above and from the left. Neighbours beyond the
            // crop are skipped, not counted as outside, so a region that runs up to the crop's
            // border has no edge there.
            int d = 0;
            if (region.at(x, y) > 0.0f) {
                d = far;
                if (x > 0)
                    d = std::min(d, depthAt(x - 1, y) + 1);
                if (y > 0) {
                    d = std::min(d, depthAt(x, y - 1) + 1);
                    if (x > 0)
                        d = std::min(d, depthAt(x - 1, y - 1) + 1);
                    if (x + 1 < w)
                        d = std::min(d, depthAt(x + 1, y - 1) + 1);
                }
            }
            depthAt(x, y) = d;
        }
    // The second pass runs backwards and brings in the outside pixels below and to the right. A
    // single row of five region pixels between outside ones reads 1 2 3 4 5 after the first pass,
    // if the cap allows, and 1 2 3 2 1 after this one.
    for (int y = h; y-- > 0;)
        for (int x = w; x-- > 0;) {
            int& d = depthAt(x, y);
            if (d == 0)
                continue;
            if (x + 1 < w)
                d = std::min(d, depthAt(x + 1, y) + 1);
            if (y + 1 < h) {
                d = std::min(d, depthAt(x, y + 1) + 1);
                if (x + 1 < w)
                    d = std::min(d, depthAt(x + 1, y + 1) + 1);
                if (x > 0)
                    d = std::min(d, depthAt(x - 1, y + 1) + 1);
            }
        }
    // Slot depth - 1 belongs to ring `depth`, and the last slot to the interior.
    std::vector<double> energy(std::size_t(rings + 1), 0.0);
    std::vector<double> count(std::size_t(rings + 1), 0.0);
    for (int y = 1; y + 1 < grey.height(); ++y)
        for (int x = 1; x + 1 < grey.width(); ++x) {
            const int depth = depthAt(x, y);
            if (depth == 0)
                continue;
            const double gx = 0.5 * (grey.at(x + 1, y) - grey.at(x - 1, y));
            const double gy = 0.5 * (grey.at(x, y + 1) - grey.at(x, y - 1));
            energy[std::size_t(depth - 1)] += gx * gx + gy * gy;
            count[std::size_t(depth - 1)] += 1.0;
        }
    auto mean = [&](int depth) {
        const std::size_t d = std::size_t(depth - 1);
        return count[d] > 0.0 ? energy[d] / count[d] : 0.0;
    };
    // It is 0 when no pixel lies that deep or the interior is perfectly even; there is then
    // nothing to measure the rings against.
    const double interior = mean(rings + 1);
    if (!(interior > 0.0))
        return;
    // Ends as the deepest ring that clearly exceeds the interior. Rings up to kEdgeClearance are
    // not looked at, as the samples already keep clear of them.
    int strong = 0;
    for (int d = kEdgeClearance + 1; d <= kBorderDepth; ++d)
        if (mean(d) > kOutlineDetail * interior)
            strong = d;
    if (strong == 0)
        return;
    // Moves on past the strong ring until the next one is no stronger than the interior. With
    // strong 4, an interior of 1.0 and means of 1.6 and 0.9 in rings 5 and 6, the clearance
    // becomes 5. The furthest ring read is kBorderDepth + 1, which still has a slot of its own.
    int clearance = strong;
    while (clearance <= kBorderDepth && mean(clearance + 1) > interior)
        ++clearance;
    // The gradients do not calm down within the depth looked at, so they are not treated as a
    // border and the samples stay.
    if (clearance > kBorderDepth)
        return;
    ImageF kept(w, h, 1);
    // Keeps the pixels deeper than the clearance. As bBuildLevel also wants the four neighbours in
    // the mask, samples along a straight edge begin one ring further in.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            kept.at(x, y) = depthAt(x, y) > clearance ? 1.0f : 0.0f;
    Level inner;
    inner.iLevel = 0;
    if (!bBuildLevel(inner, grey, kept, cropX, cropY, minimum))
        return;
    // Here levelCleared receives the earlier, wider set of samples and the front the narrower one,
    // the reverse of the swap in vReachOutline; bBorderCleared records which case holds.
    levelCleared = std::move(vecLevels.front());
    vecLevels.front() = std::move(inner);
    bBorderCleared = true;
}

} // namespace standin::imaging
