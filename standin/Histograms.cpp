// Histograms of the drawn frame, and the proxy and quick-stabilise choices of the drawing.
#include "velmor/histograms.h"
#include "LayerGeometry.h"
#include "ViewerAdjust.h"
#include "imaging/Geometry.h"
#include "morvel.h"

#include <QMutex>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Guards the two slot arrays below and the bins of the histograms in them, for the whole length of
// a fill.
QMutex g_mtxHistograms;
// Slots borrow their histograms; an empty slot is null. The input set counts the frame as it is,
// the shown set counts it after the channel multipliers.
Mor_Histogram* g_apInput[5] = {};
Mor_Histogram* g_apShown[5] = {};

// Values beyond either end go into the end bins: with 256 bins of width 1/256, 1.0 gives 256 and
// is clamped to 255. NaN, infinity or a width that is not positive gives -1. The histogram must
// have at least one bin.
int iHgBin(double value, const Mor_Histogram& h)
{
    if (h.dBinWidth <= 0.0 || !std::isfinite(value))
        return -1;
    const double bin = std::floor(value / h.dBinWidth);
    return int(std::clamp(bin, 0.0, double(h.uiBinCount - 1)));
}

// Also allocates the bins if there are none yet, so it must run before vHgAdd, which skips a
// histogram without bins.
void vHgClear(Mor_Histogram* h)
{
    if (!h || h->uiBinCount == 0)
        return;
    if (!h->pfBins)
        h->pfBins = new float[h->uiBinCount];
    std::fill(h->pfBins, h->pfBins + h->uiBinCount, 0.0f);
}

void vHgAdd(Mor_Histogram* h, double value)
{
    if (!h || !h->pfBins)
        return;
    const int bin = iHgBin(value, *h);
    if (bin >= 0)
        h->pfBins[bin] += 1.0f;
}

// One pixel (components 0 to 1) into a set, each histogram by its own channel.
void vHgPixel(Mor_Histogram* const set[5], double r, double g, double b)
{
    for (int i = 0; i < 5; ++i) {
        Mor_Histogram* h = set[i];
        if (!h)
            continue;
        switch (h->iChannel) {
        // Channel 0 counts a pixel three times, once for each component, so its total is three
        // times the pixel count.
        case 0:
            vHgAdd(h, r);
            vHgAdd(h, g);
            vHgAdd(h, b);
            break;
        case 1:
            vHgAdd(h, r);
            break;
        case 2:
            vHgAdd(h, g);
            break;
        case 3:
            vHgAdd(h, b);
            break;
        // The remaining channel, 4, is luma with the Rec. 601 weights. Pure red gives 0.299, which
        // is bin 29 at a width of 0.01.
        default:
            vHgAdd(h, 0.299 * r + 0.587 * g + 0.114 * b);
            break;
        }
    }
}

} // namespace

// The negated comparison also refuses a NaN width, which a plain test for zero or less would let
// through.
Mor_Histogram* pHistogramAlloc(unsigned int bins, double binWidth, int channel)
{
    if (bins == 0 || bins > 65536 || !(binWidth > 0.0) || channel < 0 || channel > 4)
        return nullptr;
    auto* histogram = new Mor_Histogram;
    histogram->uiBinCount = bins;
    histogram->dBinWidth = binWidth;
    histogram->iChannel = channel;
    return histogram;
}

void vHistogramFree(Mor_Histogram* histogram)
{
    if (!histogram)
        return;
    {
        // A freed histogram is never filled again.
        QMutexLocker lock(&g_mtxHistograms);
        // The loop does not stop at the first match, because the same histogram may sit in several
        // slots. Deletion follows only after the slots are cleared, and taking the lock waits out
        // a fill in progress.
        for (int i = 0; i < 5; ++i) {
            if (g_apInput[i] == histogram)
                g_apInput[i] = nullptr;
            if (g_apShown[i] == histogram)
                g_apShown[i] = nullptr;
        }
    }
    delete[] histogram->pfBins;
    delete histogram;
}

// Passing null for a set empties all its slots. The pointers are copied, so the arrays need not
// outlive the call, but each histogram must stay alive until it is replaced or freed through
// vHistogramFree.
void vSetDisplayHistograms(Mor_Histogram* const input[5], Mor_Histogram* const shown[5])
{
    QMutexLocker lock(&g_mtxHistograms);
    for (int i = 0; i < 5; ++i) {
        g_apInput[i] = input ? input[i] : nullptr;
        g_apShown[i] = shown ? shown[i] : nullptr;
    }
}

namespace standin {

void vFillDisplayHistograms(const QImage& frame, const float multipliers[4], bool showRGB, bool showAlpha)
{
    QMutexLocker lock(&g_mtxHistograms);
    bool any = false;
    // Clearing comes before the check for a null frame, so without a picture the histograms read
    // zero and do not keep the last frame's counts.
    for (int i = 0; i < 5; ++i) {
        any = any || g_apInput[i] || g_apShown[i];
        vHgClear(g_apInput[i]);
        vHgClear(g_apShown[i]);
    }
    if (!any || frame.isNull())
        return;
    // RGBA8888 fixes the byte order in memory as R, G, B, A on every machine, which the indexing
    // below depends on.
    const QImage pixels = frame.convertToFormat(QImage::Format_RGBA8888);
    // Alpha is counted only when RGB is off. With both off, the shown set stays at zero while the
    // input set is still filled.
    const bool alphaOnly = !showRGB && showAlpha;
    const bool shown = showRGB || alphaOnly;
    // A negative multiplier counts as zero and the result is capped at 1: 0.8 times 1.5 counts as
    // 1.
    auto scaled = [](double v, float m) { return std::min(1.0, v * double(std::max(0.0f, m))); };
    for (int y = 0; y < pixels.height(); ++y) {
        const uchar* row = pixels.constScanLine(y);
        for (int x = 0; x < pixels.width(); ++x) {
            const uchar* p = row + 4 * x;
            const double r = p[0] / 255.0;
            const double g = p[1] / 255.0;
            const double b = p[2] / 255.0;
            vHgPixel(g_apInput, r, g, b);
            if (!shown)
                continue;
            if (alphaOnly) {
                const double a = scaled(p[3] / 255.0, multipliers[3]);
                vHgPixel(g_apShown, a, a, a);
            } else {
                vHgPixel(g_apShown, scaled(r, multipliers[0]), scaled(g, multipliers[1]), scaled(b, multipliers[2]));
            }
        }
    }
}

// Falls back to the clip's own files when the scale is neither 1 nor 2 or no proxy is registered
// for that clip and scale.
CW_ClipInfo stctDrawnClipFiles(const CW_ProjectRecord& record, CW_CLIP_ID clip, const CW_ClipInfo& files)
{
    if (record.iProxyScale != 1 && record.iProxyScale != 2)
        return files;
    auto proxy = record.viewer.mapProxyFiles.find({clip, record.iProxyScale});
    return proxy == record.viewer.mapProxyFiles.end() ? files : proxy->second;
}

std::optional<std::array<double, 9>> optQuickStabiliseMotion(CW_ProjectRecord& record, unsigned int frame)
{
    if (!record.viewer.bQuickStabilise)
        return std::nullopt;
    const LayerRecord* layer = pCurrentLayer(record);
    if (!layer || layer->geometry.mapSurfaceKeys.empty())
        return std::nullopt;
    // A reference frame without a surface key is replaced by the first key in the map: with keys
    // at 12 and 40 and reference 0, frame 12 is used.
    unsigned int reference = layer->uiReferenceFrame;
    if (!layer->geometry.mapSurfaceKeys.count(reference))
        reference = layer->geometry.mapSurfaceKeys.begin()->first;
    const auto here = optSurfaceAt(layer->geometry, frame);
    const auto there = optSurfaceAt(layer->geometry, reference);
    if (!here || !there)
        return std::nullopt;
    // Corners are paired by index, from their place in this frame to their place in the reference
    // frame.
    std::vector<imaging::Point2> from;
    std::vector<imaging::Point2> to;
    for (std::size_t i = 0; i < 4; ++i) {
        from.push_back({(*here)[i].x(), (*here)[i].y()});
        to.push_back({(*there)[i].x(), (*there)[i].y()});
    }
    const auto motion = imaging::homFitDlt(from, to);
    if (!motion)
        return std::nullopt;
    const std::array<double, 9> m = motion->values();
    // One non-finite value discards the whole motion, so callers get nine usable numbers or none.
    for (double v : m)
        if (!std::isfinite(v))
            return std::nullopt;
    return m;
}

} // namespace standin
