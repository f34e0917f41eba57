#include "model/LayerMattes.h"

#include "model/LayerGeometry.h"
#include "imaging/EdgeMatte.h"
#include "imaging/Geometry.h"
#include "velmor.h"
#include "velmor/layerproperties.h"

#include <QMutexLocker>
#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

template <typename T> const Murn::NumericParameter<T>* pLmFind(const standin::LayerRecord& layer, const QString& name)
{
    return layer.pParameters ? dynamic_cast<const Murn::NumericParameter<T>*>(layer.pParameters->pFind(name)) : nullptr;
}

QString qstrLmPointWidthName(std::size_t point)
{
    return QStringLiteral("Point Edge Width %1").arg(point);
}

} // namespace

namespace standin {

bool bLayerActiveAt(const LayerRecord& layer, unsigned int frame)
{
    const auto* in = pLmFind<int>(layer, QStringLiteral("In Point"));
    const auto* out = pLmFind<int>(layer, QStringLiteral("Out Point"));
    const int first = in ? in->valueAt(float(frame)) : -1;
    const int last = out ? out->valueAt(float(frame)) : -1;
    return (first < 0 || int(frame) >= first) && (last < 0 || int(frame) <= last);
}

std::optional<std::vector<ShapePoint>> optLinkedShapeAt(
    const CW_ProjectRecord& record, const LayerRecord& layer, unsigned int frame)
{
    const auto* linked = pLmFind<bool>(layer, QStringLiteral("Linked To Track"));
    const auto* target = pLmFind<int>(layer, QStringLiteral("Linked Layer"));
    if (!linked || !target || !linked->valueAt(float(frame)) || layer.geometry.mapShapeKeys.empty())
        return optShapeAt(layer.geometry, frame);
    const int id = target->valueAt(float(frame));
    const LayerRecord* leader = nullptr;
    for (const LayerRecord& other : record.vecLayers)
        if (other.iID == id && other.iID != layer.iID)
            leader = &other;
    if (!leader)
        return optShapeAt(layer.geometry, frame);
    // The shape key nearest the frame, carried by the leader's surface from there.
    auto key = layer.geometry.mapShapeKeys.lower_bound(frame);
    if (key == layer.geometry.mapShapeKeys.end() || (key != layer.geometry.mapShapeKeys.begin() && key->first != frame))
        key = std::prev(key);
    // A key of single points holds the others' values only as they were when it was set.
    const std::vector<ShapePoint> shape = optShapeAt(layer.geometry, key->first).value_or(key->second);
    const auto from = optSurfaceAt(leader->geometry, key->first);
    const auto to = optSurfaceAt(leader->geometry, frame);
    if (!from || !to)
        return shape;
    std::vector<imaging::Point2> a;
    std::vector<imaging::Point2> b;
    for (std::size_t i = 0; i < 4; ++i) {
        a.push_back({(*from)[i].x(), (*from)[i].y()});
        b.push_back({(*to)[i].x(), (*to)[i].y()});
    }
    const auto motion = imaging::homFitDlt(a, b);
    if (!motion)
        return shape;
    std::vector<ShapePoint> moved = shape;
    for (ShapePoint& point : moved) {
        const imaging::Point2 p = motion->apply({point.dX, point.dY});
        const imaging::Point2 in = motion->apply({point.dX + point.dInX, point.dY + point.dInY});
        const imaging::Point2 out = motion->apply({point.dX + point.dOutX, point.dY + point.dOutY});
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return shape;
        point.dX = p.x;
        point.dY = p.y;
        point.dInX = in.x - p.x;
        point.dInY = in.y - p.y;
        point.dOutX = out.x - p.x;
        point.dOutY = out.y - p.y;
    }
    return moved;
}

std::vector<double> vecPointEdgeWidths(const LayerRecord& layer, unsigned int frame, std::size_t count)
{
    std::vector<double> widths(count, 0.0);
    for (std::size_t i = 0; i < count; ++i)
        if (const auto* width = pLmFind<float>(layer, qstrLmPointWidthName(i)))
            widths[i] = width->valueAt(float(frame));
    return widths;
}

std::optional<LayerMatteShape> optLayerMatteShape(
    const CW_ProjectRecord& record, const LayerRecord& layer, unsigned int frame)
{
    if (!bLayerActiveAt(layer, frame))
        return std::nullopt;
    auto shape = optLinkedShapeAt(record, layer, frame);
    if (!shape)
        return std::nullopt;
    std::vector<double> widths = vecPointEdgeWidths(layer, frame, shape->size());
    return LayerMatteShape {layer.geometry.iShapeKind, std::move(*shape), std::move(widths)};
}

imaging::ImageF imgLayerMattes(const std::vector<LayerMatteShape>& shapes, int width, int height)
{
    imaging::ImageF coverage(width, height, 1);
    for (const LayerMatteShape& layer : shapes) {
        std::vector<imaging::Point2> polygon;
        for (const QPointF& p : vecShapeOutline(layer.iShapeKind, layer.vecShape))
            polygon.push_back({p.x(), p.y()});
        if (polygon.size() < 3)
            continue;
        std::vector<double> widths(polygon.size(), 0.0);
        if (!layer.vecShape.empty() && layer.vecEdgeWidths.size() == layer.vecShape.size()) {
            for (std::size_t v = 0; v < polygon.size(); ++v) {
                double nearest = 1e300;
                for (std::size_t p = 0; p < layer.vecShape.size(); ++p) {
                    const double dx = layer.vecShape[p].dX - polygon[v].x;
                    const double dy = layer.vecShape[p].dY - polygon[v].y;
                    if (dx * dx + dy * dy < nearest) {
                        nearest = dx * dx + dy * dy;
                        widths[v] = layer.vecEdgeWidths[p];
                    }
                }
            }
        }
        const imaging::ImageF one = imaging::imgRasteriseWithEdge(polygon, widths, width, height, 4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                coverage.at(x, y) = std::max(coverage.at(x, y), one.at(x, y));
    }
    return coverage;
}

} // namespace standin

void vApplyEdgeWidthToSelectedControlPoints(CW_Instance project, float width, bool add, bool autoKey, int linkMode)
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    if (!registry.bIsLive(project))
        throw CW_Exception("There is no open project.", "vApplyEdgeWidthToSelectedControlPoints: invalid handle");
    CW_ProjectRecord& record = *project;
    record.vecEdgeWidthCalls.push_back({width, add, autoKey, linkMode});
    standin::LayerRecord* layer = standin::pCurrentLayer(record);
    if (!layer || !layer->pParameters)
        return;
    const unsigned int frame = record.uiCurrentFrame;
    const auto shape = standin::optShapeAt(layer->geometry, frame);
    if (!shape || shape->empty())
        return;
    std::vector<std::size_t> points;
    if (record.iSelectedShapePoint >= 0 && std::size_t(record.iSelectedShapePoint) < shape->size())
        points.push_back(std::size_t(record.iSelectedShapePoint));
    else
        for (std::size_t i = 0; i < shape->size(); ++i)
            points.push_back(i);
    Vosk::CompositeCommand command;
    for (std::size_t point : points) {
        auto* parameter = dynamic_cast<Murn::NumericParameter<float>*>(layer->pParameters->pFind(qstrLmPointWidthName(point)));
        if (!parameter)
            parameter = layer->pParameters->pAddNumeric<float>(qstrLmPointWidthName(point), 0.0f, -1000.0f, 1000.0f);
        const float before = parameter->valueAt(float(frame));
        const float value = add ? before + width : width;
        if (linkMode == 2 && parameter->isAnimated()) {
            // Every key moves by the same change.
            for (const auto& key : parameter->vecGetKeys())
                parameter->setValueAt(key.value + (value - before), key.fTime, &command);
        } else if (autoKey || parameter->isAnimated()) {
            parameter->setValueAt(value, float(frame), &command);
        } else {
            parameter->setStaticValue(value, &command);
        }
    }
    command.do_it(nullptr);
    standin::vPushUndoStep(record, {std::make_shared<Vosk::CompositeCommand>(command), frame,
                                      "vApplyEdgeWidthToSelectedControlPoints"});
}
