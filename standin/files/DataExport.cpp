// Tracking and shape data for other compositing programs, and the writer of their files.
//
// Inside, image points have the centre of the top-left pixel at (0, 0), y down; each
// format is written in its reader's convention (docs/design.md gives the formulas).
// Frame numbers are as the user sees them: frame index + frame offset.
// Tracking formats:
// - Corner pin keyframe text: tab-separated blocks of one corner each, as layer-based
//   compositors paste keyframes; layer pixels from the image's top-left edge, y down, the
//   pixel aspect stated.
// - Corner pin node script: one corner-pin node, each destination corner keyed per frame;
//   pixels from the image's bottom-left edge, y up, as node-based compositors place them.
// - Per-corner track files: one "frame x y" file per corner; square pixels (x times the
//   pixel aspect) from the bottom-left edge, y up.
// - Tracking XML: the product's own, read back by the tracking-data import; the internal
//   convention, numbers that read back to the same values.
// Shape formats, both from the image's top-left edge, y down: a mask-path keyframe text of
// one layer (Bezier vertices and tangents), and one SVG file per frame with a path per layer.
#include "files/DataExport.h"
#include "model/InsertSurfaceOffset.h"

#include "model/LayerGeometry.h"
#include "model/LayerSwitches.h"
#include "Vosk.h"
#include "imaging/Geometry.h"
#include "files/TestHooks.h"
#include "media/ImageFile.h"
#include "velmor.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

using standin::SurfaceCorners;

enum DxTrackKind { kDxCornerPinText = 1, kDxNodeScript = 2, kDxCornerFiles = 3, kDxTrackingXml = 4 };
enum DxShapeKind { kDxMaskPathText = 1, kDxSvgFrames = 2 };

const char* const kDxCornerNames[4] = {"Upper Left", "Upper Right", "Lower Right", "Lower Left"};
const char* const kDxCornerTags[4] = {"ul", "ur", "lr", "ll"};
// Bounds on what the XML reader takes in.
constexpr int kDxMaxXmlFrames = standin::kiMaximumTrackingXmlFrames;
constexpr double kDxMaxCoordinate = 1.0e7;

QString qstrDxNumber(double value)
{
    // No "-0.0000" for a value that rounds to zero.
    return QString::number(std::fabs(value) < 0.00005 ? 0.0 : value, 'f', 4);
}

// The shortest text that reads back as the same double, for the files we read back.
QString qstrDxExactNumber(double value)
{
    return QString::number(value == 0.0 ? 0.0 : value, 'g', QLocale::FloatingPointShortest);
}

// A point counted from the image's top-left edge, y down: the top-left pixel spans 0..1.
QPointF ptDxFromTopEdge(const QPointF& p)
{
    return QPointF(p.x() + 0.5, p.y() + 0.5);
}

// A point counted from the image's bottom-left edge, y up.
QPointF ptDxFromBottomEdge(const QPointF& p, double height)
{
    return QPointF(p.x() + 0.5, height - (p.y() + 0.5));
}

struct DxFrame {
    int iNumber = 0;
    SurfaceCorners corners;
};

struct DxTrack {
    QString qstrLayer;
    CW_BaseClipInfo base;
    std::vector<DxFrame> vecFrames;
    unsigned int uiErrors = 0;
};

// The corners to export at each frame: the surface, or with invert the image frame carried
// back by the motion from the reference frame (the identity at the reference frame).
// The surface's corners at a frame moved by the layer's surface offset there; none when the
// offset makes no quad of them.
std::optional<SurfaceCorners> optDxOffset(const SurfaceCorners& corners, const CW_InsertParameterSet& p, unsigned int f)
{
    standin::imaging::Quad surface;
    for (std::size_t i = 0; i < 4; ++i)
        surface[i] = {corners[i].x(), corners[i].y()};
    const auto moved = standin::imaging::quadOffsetSurface(surface, standin::stctSurfaceOffsetAt(p, float(f)));
    if (!moved)
        return std::nullopt;
    SurfaceCorners out;
    for (std::size_t i = 0; i < 4; ++i)
        out[i] = QPointF((*moved)[i].x, (*moved)[i].y);
    return out;
}

// With offsets, each frame's surface is the offset surface the Insert render places the insert on.
DxTrack trkDxCollect(const standin::LayerRecord& layer, const CW_BaseClipInfo& base, unsigned int reference,
    bool invert, const CW_InsertParameterSet* offsets)
{
    using standin::imaging::Point2;
    DxTrack track;
    track.qstrLayer = layer.qstrName;
    track.base = base;
    std::map<unsigned int, SurfaceCorners> keys = layer.geometry.mapSurfaceKeys;
    if (offsets) {
        for (auto it = keys.begin(); it != keys.end();) {
            const auto moved = optDxOffset(it->second, *offsets, it->first);
            if (moved)
                (it++)->second = *moved;
            else
                it = keys.erase(it);
        }
    }
    auto referenceCorners = standin::optSurfaceAt(layer.geometry, reference);
    if (referenceCorners && offsets)
        referenceCorners = optDxOffset(*referenceCorners, *offsets, reference);
    std::vector<Point2> from;
    if (referenceCorners)
        for (const QPointF& c : *referenceCorners)
            from.push_back({c.x(), c.y()});
    // The image's outer corners: half a pixel beyond the corner pixels' centres.
    const double w = base.uiWidth;
    const double h = base.uiHeight;
    const std::vector<Point2> frameCorners = {{-0.5, -0.5}, {w - 0.5, -0.5}, {w - 0.5, h - 0.5}, {-0.5, h - 0.5}};
    for (unsigned int f = 0; f < base.uiCount; ++f) {
        const auto key = keys.find(f);
        if (key == keys.end()) {
            ++track.uiErrors;
            continue;
        }
        DxFrame frame {int(f) + base.iFrameOffset, key->second};
        if (invert) {
            std::vector<Point2> to;
            for (const QPointF& c : key->second)
                to.push_back({c.x(), c.y()});
            if (from.size() != 4) {
                ++track.uiErrors;
                continue;
            }
            const auto motion = standin::imaging::homFitDlt(from, to);
            const auto back = motion ? standin::imaging::homInverse(*motion) : motion;
            if (!back) {
                ++track.uiErrors;
                continue;
            }
            for (std::size_t i = 0; i < 4; ++i) {
                const Point2 p = back->apply(frameCorners[i]);
                frame.corners[i] = QPointF(p.x, p.y);
            }
        }
        track.vecFrames.push_back(frame);
    }
    return track;
}

QString qstrDxCornerPinText(const DxTrack& track)
{
    QString text;
    text += QStringLiteral("Corner Pin Keyframes\n");
    text += QStringLiteral("\tFrames Per Second\t%1\n").arg(double(track.base.fFrameRate));
    text += QStringLiteral("\tSource Width\t%1\n").arg(track.base.uiWidth);
    text += QStringLiteral("\tSource Height\t%1\n").arg(track.base.uiHeight);
    text += QStringLiteral("\tSource Pixel Aspect Ratio\t%1\n").arg(track.base.dPixelAspectRatio);
    text += QStringLiteral("\tLayer\t%1\n\n").arg(track.qstrLayer);
    for (int corner : {0, 1, 3, 2}) {
        text += QStringLiteral("Corner Pin\t%1\n").arg(QLatin1String(kDxCornerNames[corner]));
        text += QStringLiteral("\tFrame\tX pixels\tY pixels\n");
        for (const DxFrame& f : track.vecFrames) {
            const QPointF p = ptDxFromTopEdge(f.corners[std::size_t(corner)]);
            text += QStringLiteral("\t%1\t%2\t%3\n").arg(f.iNumber).arg(qstrDxNumber(p.x()), qstrDxNumber(p.y()));
        }
        text += QLatin1Char('\n');
    }
    text += QStringLiteral("End of Corner Pin Keyframes\n");
    return text;
}

QString qstrDxNodeName(const QString& name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1Char('\''));
    // One line per setting: a line break in a name would end it.
    quoted.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return quoted;
}

// A corner-pin node; with input, the node it takes its image from.
QString qstrDxCornerPinNode(const DxTrack& track, const QString& input)
{
    const double h = track.base.uiHeight;
    QString text;
    text += QStringLiteral("node CornerPin {\n");
    text += QStringLiteral("  name \"%1\"\n").arg(qstrDxNodeName(track.qstrLayer));
    if (!input.isEmpty())
        text += QStringLiteral("  input \"%1\"\n").arg(qstrDxNodeName(input));
    // to1 .. to4 run anticlockwise from the bottom left, as from1 .. from4 do; from1 .. from4
    // are the image's outer corners, in the same convention as the tracked corners.
    const int order[4] = {3, 2, 1, 0};
    for (int n = 0; n < 4; ++n) {
        QString xs;
        QString ys;
        for (const DxFrame& f : track.vecFrames) {
            const QPointF p = ptDxFromBottomEdge(f.corners[std::size_t(order[n])], h);
            xs += QStringLiteral(" %1 %2").arg(f.iNumber).arg(qstrDxNumber(p.x()));
            ys += QStringLiteral(" %1 %2").arg(f.iNumber).arg(qstrDxNumber(p.y()));
        }
        text += QStringLiteral("  to%1 {x {%2 } y {%3 }}\n").arg(n + 1).arg(xs, ys);
    }
    text += QStringLiteral("  from1 {0 0}\n  from2 {%1 0}\n  from3 {%1 %2}\n  from4 {0 %2}\n")
                .arg(track.base.uiWidth)
                .arg(track.base.uiHeight);
    text += QStringLiteral("}\n");
    return text;
}

QString qstrDxNodeScriptHeader(const CW_BaseClipInfo& base)
{
    QString text;
    text += QStringLiteral("# corner-pin node script: pixels from the bottom-left edge, y up\n");
    text += QStringLiteral("set fps %1\n").arg(double(base.fFrameRate));
    text += QStringLiteral("set format {%1 %2 %3}\n").arg(base.uiWidth).arg(base.uiHeight).arg(base.dPixelAspectRatio);
    return text;
}

QString qstrDxNodeScript(const DxTrack& track)
{
    return qstrDxNodeScriptHeader(track.base) + qstrDxCornerPinNode(track, QString());
}

QString qstrDxCornerFile(const DxTrack& track, int corner)
{
    const double h = track.base.uiHeight;
    const double aspect = track.base.dPixelAspectRatio > 0 ? track.base.dPixelAspectRatio : 1.0;
    QString text = QStringLiteral("# corner track: %1 of \"%2\"; square pixels from the bottom-left edge, y up\n"
                                  "# frame x y\n")
                       .arg(QLatin1String(kDxCornerNames[corner]), track.qstrLayer);
    for (const DxFrame& f : track.vecFrames) {
        const QPointF p = ptDxFromBottomEdge(f.corners[std::size_t(corner)], h);
        text += QStringLiteral("%1 %2 %3\n").arg(f.iNumber).arg(qstrDxNumber(p.x() * aspect), qstrDxNumber(p.y()));
    }
    return text;
}

QString qstrDxTrackingXml(const DxTrack& track, bool inverted, unsigned int reference)
{
    QString text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("trackingdata"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1"));
    xml.writeAttribute(QStringLiteral("layer"), track.qstrLayer);
    xml.writeAttribute(QStringLiteral("width"), QString::number(track.base.uiWidth));
    xml.writeAttribute(QStringLiteral("height"), QString::number(track.base.uiHeight));
    xml.writeAttribute(QStringLiteral("pixelaspect"), QString::number(track.base.dPixelAspectRatio));
    xml.writeAttribute(QStringLiteral("inverted"), inverted ? QStringLiteral("1") : QStringLiteral("0"));
    if (inverted)
        xml.writeAttribute(QStringLiteral("reference"), QString::number(int(reference) + track.base.iFrameOffset));
    for (const DxFrame& f : track.vecFrames) {
        xml.writeStartElement(QStringLiteral("frame"));
        xml.writeAttribute(QStringLiteral("number"), QString::number(f.iNumber));
        for (int c = 0; c < 4; ++c) {
            xml.writeAttribute(QStringLiteral("x%1").arg(c + 1), qstrDxExactNumber(f.corners[std::size_t(c)].x()));
            xml.writeAttribute(QStringLiteral("y%1").arg(c + 1), qstrDxExactNumber(f.corners[std::size_t(c)].y()));
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return text;
}

// The file name without the format's extension at its end.
QString qstrDxStem(const QString& fileName, const QString& extension)
{
    return fileName.endsWith(extension) ? fileName.left(fileName.size() - extension.size()) : fileName;
}

QString qstrDxMaskPathText(const standin::LayerRecord& layer, const CW_BaseClipInfo& base, bool& approximated)
{
    QString text = QStringLiteral("Mask Path Keyframes\n");
    text += QStringLiteral("\tFrames Per Second\t%1\n").arg(double(base.fFrameRate));
    text += QStringLiteral("\tSource Width\t%1\n\tSource Height\t%2\n").arg(base.uiWidth).arg(base.uiHeight);
    text += QStringLiteral("\tSource Pixel Aspect Ratio\t%1\n").arg(base.dPixelAspectRatio);
    text += QStringLiteral("\tLayer\t%1\n\tClosed\tyes\n\n").arg(layer.qstrName);
    text += QStringLiteral("Mask Path\n\tFrame\tVertices (x y in-x in-y out-x out-y; ...)\n");
    const bool bezier = layer.geometry.iShapeKind == CW_TOOL_ADD_BEZIER_LAYER;
    for (unsigned int f = 0; f < base.uiCount; ++f) {
        const auto shape = standin::optShapeAt(layer.geometry, f);
        if (!shape)
            continue;
        QStringList vertices;
        // Tangents are offsets from their vertex: only the vertices move to the edge count.
        if (bezier) {
            for (const standin::ShapePoint& p : *shape) {
                const QPointF at = ptDxFromTopEdge(QPointF(p.dX, p.dY));
                vertices << QStringLiteral("%1 %2 %3 %4 %5 %6")
                                .arg(qstrDxNumber(at.x()), qstrDxNumber(at.y()), qstrDxNumber(p.dInX),
                                    qstrDxNumber(p.dInY), qstrDxNumber(p.dOutX), qstrDxNumber(p.dOutY));
            }
        } else {
            // A mask path has only Bezier segments: the curve's outline stands in for it.
            approximated = true;
            for (const QPointF& p : standin::vecShapeOutline(layer.geometry.iShapeKind, *shape)) {
                const QPointF at = ptDxFromTopEdge(p);
                vertices << QStringLiteral("%1 %2 0 0 0 0").arg(qstrDxNumber(at.x()), qstrDxNumber(at.y()));
            }
        }
        text += QStringLiteral("\t%1\t%2\n").arg(int(f) + base.iFrameOffset).arg(vertices.join(QStringLiteral("; ")));
    }
    text += QStringLiteral("\nEnd of Mask Path Keyframes\n");
    return text;
}

QString qstrDxSvgPath(const standin::LayerRecord& layer, const std::vector<standin::ShapePoint>& shape)
{
    // SVG user units are the image's pixels with the top-left pixel spanning 0..1.
    auto point = [](double x, double y) {
        const QPointF p = ptDxFromTopEdge(QPointF(x, y));
        return QStringLiteral("%1 %2").arg(qstrDxNumber(p.x()), qstrDxNumber(p.y()));
    };
    QString d;
    if (layer.geometry.iShapeKind == CW_TOOL_ADD_BEZIER_LAYER && !shape.empty()) {
        d = QStringLiteral("M ") + point(shape[0].dX, shape[0].dY);
        for (std::size_t i = 0; i < shape.size(); ++i) {
            const standin::ShapePoint& a = shape[i];
            const standin::ShapePoint& b = shape[(i + 1) % shape.size()];
            d += QStringLiteral(" C %1 %2 %3")
                     .arg(
                         point(a.dX + a.dOutX, a.dY + a.dOutY), point(b.dX + b.dInX, b.dY + b.dInY), point(b.dX, b.dY));
        }
    } else {
        // The outline the engine itself draws for the curve.
        const auto outline = standin::vecShapeOutline(layer.geometry.iShapeKind, shape);
        for (std::size_t i = 0; i < outline.size(); ++i)
            d += QStringLiteral("%1 %2 ").arg(
                i == 0 ? QStringLiteral("M") : QStringLiteral("L"), point(outline[i].x(), outline[i].y()));
    }
    return d + QStringLiteral(" Z");
}

} // namespace

const QMap<QString, CW_TrackingDataFormat>& CW_TrackingDataFormat::MAP_ALL()
{
    static const QMap<QString, CW_TrackingDataFormat> formats = [] {
        QMap<QString, CW_TrackingDataFormat> map;
        const CW_TrackingDataFormat all[] = {
            {QStringLiteral("Corner Pin Keyframe Text"), QStringLiteral("CORNERPINTEXT"), QStringLiteral(".txt"), 1,
                kDxCornerPinText},
            {QStringLiteral("Corner Pin Node Script"), QStringLiteral("NODESCRIPT"), QStringLiteral(".cpnode"), 1,
                kDxNodeScript},
            {QStringLiteral("Per-Corner Track Files"), QStringLiteral("CORNERFILES"), QStringLiteral(".trk"), 0,
                kDxCornerFiles},
            {QStringLiteral("Tracking XML"), QStringLiteral("TRACKINGXML"), QStringLiteral(".xml"), 1, kDxTrackingXml},
        };
        for (const CW_TrackingDataFormat& f : all)
            map.insert(f.qstrName, f);
        return map;
    }();
    return formats;
}

CW_TrackingDataFormat CW_TrackingDataFormat::byName(const QString& name)
{
    return MAP_ALL().value(name);
}

CW_TrackingDataFormat CW_TrackingDataFormat::CORNER_PIN_TEXT()
{
    return byName(QStringLiteral("Corner Pin Keyframe Text"));
}

const QMap<QString, CW_ShapeDataFormat>& CW_ShapeDataFormat::MAP_ALL()
{
    static const QMap<QString, CW_ShapeDataFormat> formats = [] {
        QMap<QString, CW_ShapeDataFormat> map;
        const CW_ShapeDataFormat all[] = {
            {QStringLiteral("Mask Path Keyframe Text"), QStringLiteral("MASKPATHTEXT"), QStringLiteral(".txt"), false,
                kDxMaskPathText},
            {QStringLiteral("SVG Paths per Frame"), QStringLiteral("SVGFRAMES"), QStringLiteral(".svg"), true,
                kDxSvgFrames},
        };
        for (const CW_ShapeDataFormat& f : all)
            map.insert(f.qstrName, f);
        return map;
    }();
    return formats;
}

CW_ShapeDataFormat CW_ShapeDataFormat::byName(const QString& name)
{
    return MAP_ALL().value(name);
}

CW_ShapeDataFormat CW_ShapeDataFormat::MASK_PATH_TEXT()
{
    return byName(QStringLiteral("Mask Path Keyframe Text"));
}

QString qstrGetTrackExportOptions(const QString& product)
{
    // The compositor plug-in edition offers only what its host and the product read.
    if (product == QLatin1String("plintra4ae"))
        return QStringLiteral("CORNERPINTEXT TRACKINGXML");
    if (qstrGetProductName(product).isEmpty())
        return QString();
    return QStringLiteral("CORNERPINTEXT NODESCRIPT CORNERFILES TRACKINGXML");
}

QString qstrGetShapeExportOptions(const QString& product)
{
    if (product == QLatin1String("plintra4ae"))
        return QStringLiteral("MASKPATHTEXT");
    if (qstrGetProductName(product).isEmpty())
        return QString();
    return QStringLiteral("MASKPATHTEXT SVGFRAMES");
}

TOLV_TrackingExportResult velmor::exportTrackingInfo(CW_Instance project, CW_TrackingDataFormat& format,
    const QString& fileName, unsigned int referenceFrame, _CW_TRACKING_EXPORT invert, CW_TRACKING_OPTION option)
{
    TOLV_TrackingExportResult result;
    if (format.iKind < kDxCornerPinText || format.iKind > kDxTrackingXml || option < CW_TRACKING_DATA
        || option > CW_STABILIZE_DATA)
        return result;
    DxTrack track;
    {
        auto& registry = standin::ProjectRegistry::instance();
        QMutexLocker lock(&registry.mutex());
        if (!registry.bIsLive(project))
            return result;
        const standin::LayerRecord* layer = standin::pCurrentLayer(*project);
        const auto clip = project->mapClips.find(1);
        if (!layer || clip == project->mapClips.end())
            return result;
        // Offset data is the surface moved by the layer's Insert offset; a layer without Insert
        // parameters has no offset.
        const CW_InsertParameterSet* offsets
            = option == CW_OFFSET_TRACKING_DATA ? layer->pInsertParameters.get() : nullptr;
        track = trkDxCollect(*layer, clip->second, referenceFrame, invert == CW_TRACKING_EXPORT_INVERTED, offsets);
    }
    result.uiErrors = track.uiErrors;
    result.pMap = std::make_shared<QMap<QString, QString>>();
    switch (format.iKind) {
    case kDxCornerPinText:
        result.pMap->insert(fileName, qstrDxCornerPinText(track));
        break;
    case kDxNodeScript:
        result.pMap->insert(fileName, qstrDxNodeScript(track));
        break;
    case kDxCornerFiles: {
        const QString stem = qstrDxStem(fileName, format.qstrExtension);
        for (int c = 0; c < 4; ++c)
            result.pMap->insert(stem + (stem.isEmpty() ? QString() : QStringLiteral("_"))
                    + QLatin1String(kDxCornerTags[c]) + format.qstrExtension,
                qstrDxCornerFile(track, c));
        break;
    }
    default:
        result.pMap->insert(fileName, qstrDxTrackingXml(track, invert == CW_TRACKING_EXPORT_INVERTED, referenceFrame));
        break;
    }
    return result;
}

CW_FileMap velmor::exportShapeInfo(
    CW_Instance project, CW_ShapeDataFormat& format, const QString& fileName, CW_ShapeExportMode mode)
{
    if (format.iKind != kDxMaskPathText && format.iKind != kDxSvgFrames)
        return nullptr;
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    if (!registry.bIsLive(project))
        return nullptr;
    const auto clip = project->mapClips.find(1);
    if (clip == project->mapClips.end())
        return nullptr;
    const CW_BaseClipInfo& base = clip->second;

    std::vector<const standin::LayerRecord*> layers;
    if (mode == CW_SHAPE_EXPORT_SELECTED) {
        if (const standin::LayerRecord* current = standin::pCurrentLayer(*project))
            layers.push_back(current);
    } else {
        for (const standin::LayerRecord& layer : project->vecLayers)
            if (mode == CW_SHAPE_EXPORT_ALL || !standin::bLayerHiddenAt(layer, project->uiCurrentFrame))
                layers.push_back(&layer);
    }
    if (!format.bMultiLayer && layers.size() > 1)
        layers.resize(1);
    if (layers.empty())
        return nullptr;

    auto map = std::make_shared<QMap<QString, QString>>();
    if (format.iKind == kDxMaskPathText) {
        bool approximated = false;
        map->insert(fileName, qstrDxMaskPathText(*layers.front(), base, approximated));
        if (approximated)
            map->insert(QStringLiteral("__ERROR__"),
                QStringLiteral("X-spline shapes cannot be held by this format: their outlines are written "
                               "as straight segments."));
        return map;
    }
    // One file per frame: without a file name there is nothing to name them by.
    if (fileName.isEmpty())
        return map;
    const QString stem = qstrDxStem(fileName, format.qstrExtension);
    // Padded as the rendered frames are, so that the files sort in frame order.
    const long long lastShown = (long long)base.iFrameOffset + std::max(1u, base.uiCount) - 1;
    const int digits = std::max(4, int(QString::number(std::llabs(lastShown)).size()));
    const auto qstrShown = [digits](long long shown) {
        return (shown < 0 ? QStringLiteral("-") : QString())
            + QStringLiteral("%1").arg(std::llabs(shown), digits, 10, QLatin1Char('0'));
    };
    for (unsigned int f = 0; f < base.uiCount; ++f) {
        QString body;
        for (const standin::LayerRecord* layer : layers) {
            const auto shape = standin::optShapeAt(layer->geometry, f);
            if (!shape)
                continue;
            body += QStringLiteral("  <path id=\"%1\" d=\"%2\" fill=\"white\"/>\n")
                        .arg(layer->qstrName.toHtmlEscaped(), qstrDxSvgPath(*layer, *shape));
        }
        map->insert(stem + QLatin1Char('_') + qstrShown((long long)f + base.iFrameOffset) + format.qstrExtension,
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" "
                           "viewBox=\"0 0 %1 %2\">\n%3</svg>\n")
                .arg(base.uiWidth)
                .arg(base.uiHeight)
                .arg(body));
    }
    return map;
}

bool velmor::writeFileMap(const CW_FileMap& map, const std::function<bool(const QString&)>& confirm)
{
    if (!map)
        return false;
    // The files of a map belong together: every existing one is put to confirm before anything
    // is written, and one kept keeps the whole set as it was, so that no mix of old and new
    // files is left.
    for (auto entry = map->constBegin(); entry != map->constEnd(); ++entry) {
        const QString& path = entry.key();
        if (path.isEmpty() || path == QLatin1String("__ERROR__"))
            continue;
        if (QFileInfo::exists(path) && confirm && !confirm(path))
            return false;
    }
    bool written = false;
    bool failed = false;
    for (auto entry = map->constBegin(); entry != map->constEnd(); ++entry) {
        if (entry.key() == QLatin1String("__ERROR__"))
            continue;
        // The clipboard's text has no file to go to.
        if (entry.key().isEmpty()) {
            failed = true;
            continue;
        }
        const QString path = entry.key();
        const QByteArray bytes = entry.value().toUtf8();
        // Whole or not at all, and a full disk is seen: a small file's failed write shows
        // only when it is flushed. The first file that fails ends the set, as a render stops
        // at its first frame that fails: the files before it stay, none after it is written.
        if (standin::testing::bIsReadOnlyFolder(QFileInfo(path).absolutePath())
            || !standin::imaging::stWriteFileWhole(path.toStdString(), bytes.constData(), std::size_t(bytes.size())))
            return false;
        written = true;
    }
    return written && !failed;
}

CW_BOOL bIsLayerHidden(CW_Instance project, int layer)
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    if (!registry.bIsLive(project))
        return true;
    // As the layer's eye shows it at the current frame.
    for (const standin::LayerRecord& record : project->vecLayers)
        if (record.iID == layer)
            return standin::bLayerHiddenAt(record, project->uiCurrentFrame);
    return true;
}

namespace {

// Whether every tag of the text is one the export could have written: at most as many
// attributes as a frame has, at most as long as a root with the longest layer name or, past
// the root, a frame at the widest numbers; no document type. The XML reader's cost grows
// with the square of a tag's attributes, so no larger tag reaches it. Comments, processing
// instructions and character data sections are skipped as the reader skips them; at a
// character no tag may hold the reader is left to refuse the text, as it stops there.
bool bDxTagsBounded(QStringView text, standin::XmlProblem& problem)
{
    const qsizetype size = text.size();
    qint64 line = 1;
    bool root = true;
    auto lines = [&](qsizetype from, qsizetype to) { line += text.sliced(from, to - from).count(u'\n'); };
    auto refuse = [&](const QString& what, qint64 at) {
        problem = {what, at, 0};
        return false;
    };
    for (qsizetype i = 0; i < size;) {
        const char16_t c = text[i].unicode();
        if (c != u'<') {
            line += c == u'\n' ? 1 : 0;
            ++i;
            continue;
        }
        const QStringView rest = text.sliced(i);
        const std::pair<const char16_t*, const char16_t*> skipped[]
            = {{u"<!--", u"-->"}, {u"<![CDATA[", u"]]>"}, {u"<?", u"?>"}};
        bool skip = false;
        for (const auto& [open, close] : skipped) {
            if (!rest.startsWith(QStringView(open)))
                continue;
            const qsizetype end = text.indexOf(QStringView(close), i);
            // Unclosed: the XML reader says the text is not well-formed.
            if (end < 0)
                return true;
            lines(i, end);
            i = end + QStringView(close).size();
            skip = true;
            break;
        }
        if (skip)
            continue;
        if (rest.startsWith(u"<!DOCTYPE"))
            return refuse(QStringLiteral("it holds a document type declaration, which tracking data never has"), line);
        if (rest.startsWith(u"<!"))
            return true;
        const qint64 at = line;
        const qsizetype longest
            = root ? standin::kiMaximumTrackingXmlRootBytes : standin::kiMaximumTrackingXmlFrameBytes;
        int attributes = 0;
        char16_t quote = 0;
        qsizetype end = i + 1;
        for (; end < size; ++end) {
            const char16_t d = text[end].unicode();
            if (attributes > standin::kiMaximumTrackingXmlAttributes)
                return refuse(QStringLiteral("an element has more attributes than tracking data ever has"), at);
            if (end - i >= longest)
                return refuse(QStringLiteral("an element is longer than any in tracking data"), at);
            // Not XML: the reader stops there with its own message, before anything larger.
            if (d == u'<' || (d < 0x20 && d != u'\t' && d != u'\n' && d != u'\r'))
                return true;
            line += d == u'\n' ? 1 : 0;
            if (quote) {
                quote = d == quote ? 0 : quote;
                continue;
            }
            if (d == u'"' || d == u'\'')
                quote = d;
            else if (d == u'=')
                ++attributes;
            else if (d == u'>')
                break;
        }
        if (attributes > standin::kiMaximumTrackingXmlAttributes)
            return refuse(QStringLiteral("an element has more attributes than tracking data ever has"), at);
        if (rest.size() > 1 && rest[1] != u'/')
            root = false;
        i = end + 1;
    }
    return true;
}

} // namespace

std::optional<standin::TrackingXml> standin::optReadTrackingXml(const QString& text, XmlProblem* problem)
{
    XmlProblem bounds;
    if (!bDxTagsBounded(text, bounds)) {
        if (problem)
            *problem = bounds;
        return std::nullopt;
    }
    QXmlStreamReader xml(text);
    TrackingXml out;
    bool root = false;
    auto refuse = [&](const QString& what) -> std::optional<TrackingXml> {
        if (problem)
            *problem = {what, xml.lineNumber(), xml.columnNumber()};
        return std::nullopt;
    };
    // A number within bounds; the first attribute that is not one is named.
    QString bad;
    auto number = [&bad](const QXmlStreamAttributes& a, const QString& name, bool& ok) {
        bool good = false;
        const double value = a.value(name).toDouble(&good);
        if (!(good && std::isfinite(value) && std::fabs(value) <= kDxMaxCoordinate) && ok)
            bad = name;
        ok = ok && good && std::isfinite(value) && std::fabs(value) <= kDxMaxCoordinate;
        return value;
    };
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        bool ok = true;
        if (!root) {
            if (xml.name() != QLatin1String("trackingdata"))
                return refuse(QStringLiteral("its root element is <%1>, not <trackingdata>").arg(xml.name()));
            if (a.value(QStringLiteral("version")) != QLatin1String("1"))
                return refuse(QStringLiteral("it is tracking data of version \"%1\", which cannot be read")
                                  .arg(a.value(QStringLiteral("version"))));
            root = true;
            out.qstrLayer = a.value(QStringLiteral("layer")).toString();
            const double width = number(a, QStringLiteral("width"), ok);
            const double height = number(a, QStringLiteral("height"), ok);
            out.dPixelAspect = number(a, QStringLiteral("pixelaspect"), ok);
            out.bInverted = a.value(QStringLiteral("inverted")) == QLatin1String("1");
            if (!ok)
                return refuse(QStringLiteral("its \"%1\" is not a number within bounds").arg(bad));
            // Image sides are whole pixels, as many as an image can have.
            for (const double side : {width, height})
                if (side < 1.0 || side > double(1 << 16) || side != std::floor(side))
                    return refuse(QStringLiteral("its image size is not a size an image can have"));
            out.uiWidth = unsigned(width);
            out.uiHeight = unsigned(height);
            if (out.dPixelAspect <= 0)
                return refuse(QStringLiteral("its pixel aspect ratio is not above zero"));
            continue;
        }
        if (xml.name() != QLatin1String("frame"))
            return refuse(QStringLiteral("it holds an element <%1> where a <frame> belongs").arg(xml.name()));
        if (out.mapCorners.size() >= std::size_t(kDxMaxXmlFrames))
            return refuse(QStringLiteral("it holds more than %1 frames").arg(kDxMaxXmlFrames));
        const double numberValue = number(a, QStringLiteral("number"), ok);
        SurfaceCorners corners;
        for (int c = 0; c < 4; ++c)
            corners[std::size_t(c)] = QPointF(
                number(a, QStringLiteral("x%1").arg(c + 1), ok), number(a, QStringLiteral("y%1").arg(c + 1), ok));
        if (!ok)
            return refuse(QStringLiteral("the \"%1\" of a frame is not a number within bounds").arg(bad));
        const int frame = int(numberValue);
        if (double(frame) != numberValue)
            return refuse(QStringLiteral("a frame number is not a whole number"));
        if (!out.mapCorners.emplace(frame, corners).second)
            return refuse(QStringLiteral("frame %1 is given twice").arg(frame));
        xml.skipCurrentElement();
    }
    if (xml.hasError())
        return refuse(QStringLiteral("it is not well-formed XML (%1)").arg(xml.errorString()));
    if (!root)
        return refuse(QStringLiteral("it holds no tracking data"));
    return out;
}

void standin::testing::vSetLayerGeometry(CW_Instance project, int layer, const LayerGeometry& geometry)
{
    auto& registry = ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    if (!registry.bIsLive(project))
        return;
    for (LayerRecord& record : project->vecLayers)
        if (record.iID == layer)
            record.geometry = geometry;
}

void standin::testing::vSetRenderLayer(CW_Instance project, CW_MODULE module, int layer, bool render)
{
    auto& registry = ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    if (!registry.bIsLive(project))
        return;
    for (LayerRecord& record : project->vecLayers)
        if (record.iID == layer) {
            if (render)
                record.setRenderModules.insert(int(module));
            else
                record.setRenderModules.erase(int(module));
        }
}

CW_BOOL bGetRenderLayer(CW_Instance project, CW_MODULE module, int layer)
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    if (!registry.bIsLive(project))
        return false;
    for (const standin::LayerRecord& record : project->vecLayers)
        if (record.iID == layer)
            return record.setRenderModules.count(int(module)) > 0;
    return false;
}

QString standin::qstrLayerTrackingXml(const LayerRecord& layer, const CW_BaseClipInfo& base)
{
    return qstrDxTrackingXml(trkDxCollect(layer, base, 0, false, nullptr), false, 0);
}

QString standin::qstrLayerCornerPinText(const LayerRecord& layer, const CW_BaseClipInfo& base)
{
    return qstrDxCornerPinText(trkDxCollect(layer, base, 0, false, nullptr));
}

QString standin::qstrLayerMaskPathText(const LayerRecord& layer, const CW_BaseClipInfo& base)
{
    bool approximated = false;
    return qstrDxMaskPathText(layer, base, approximated);
}

QString standin::qstrNodeScriptHeader(const CW_BaseClipInfo& base)
{
    return qstrDxNodeScriptHeader(base);
}

QString standin::qstrLayerCornerPinNode(const LayerRecord& layer, const CW_BaseClipInfo& base, const QString& input)
{
    return qstrDxCornerPinNode(trkDxCollect(layer, base, 0, false, nullptr), input);
}
