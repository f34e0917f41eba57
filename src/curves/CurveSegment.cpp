/*
 * Builds, draws and hit-tests one piece of a curve: the span between two keys, the extrapolation
 * beyond an end key, or the whole line of a curve without keys. Which of these it is follows from
 * which node pointers are null. Changes go through update(), which rebuilds m_path from the node
 * positions, the parameter and the visible rectangle; paint() and contains() then use just that
 * stored path. Nodes and segments point at each other, and the setters here keep both sides in
 * step. A Bezier span also owns a Mor_BezierCurve and two tangent handles, which need both nodes.
 */
#include "CurveSegment.h"

#include "Curve.h"
#include "CurveModel.h"
#include "CurveNode.h"
#include "CurveSegmentTangentHandle.h"
#include "CurveWindow.h"
#include "morvel.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
// Keeps a flat path from having no height, which its bounds and hit tests need.
constexpr double kdCsFlatStep = 1e-8;
// Changes of a whole-number value found within one view pixel; more are drawn as one.
constexpr int kiCsMostStepsAPixel = 8;
// Halvings of a view pixel where a span is steep: down to a 65536th.
constexpr int kiCsMostHalvings = 16;
} // namespace

CurveSegment::CurveSegment(Curve* curve, CurveNode* left, CurveNode* right)
    : QObject(curve)
    , m_pCurve(curve)
    , m_pLeftNode(left)
    , m_pRightNode(right)
{
    // The node's setter just stores the pointer and does not call back, so the two classes do not
    // recurse.
    if (left)
        left->setRightSegment(this);
    if (right)
        right->setLeftSegment(this);
    // Extrapolations reach to the edge of the view, so their paths depend on more than the keys.
    // No connection is made if the curve has no model yet.
    if (CurveModel* model = curveModel())
        connect(model, &QGraphicsScene::sceneRectChanged, this, &CurveSegment::update);
}

CurveSegment::~CurveSegment()
{
    vDropHandles();
}

CurveModel* CurveSegment::curveModel() const
{
    return m_pCurve ? m_pCurve->curveModel() : nullptr;
}

void CurveSegment::vDropHandles()
{
    delete m_pLeftHandle.data();
    delete m_pRightHandle.data();
    vBezierCurveFree(m_pBezier);
    // Reset by hand, because vMakeHandles() and tangentRecord() take a null pointer to mean that
    // there is no Bezier data.
    m_pBezier = nullptr;
}

// Creates just what is missing, so it can be called again after a node was replaced. With either
// node absent it does nothing, and if the allocation fails the segment stays without handles.
void CurveSegment::vMakeHandles()
{
    if (!m_pLeftNode || !m_pRightNode)
        return;
    if (!m_pBezier) {
        m_pBezier = pBezierCurveAlloc(1);
        if (!m_pBezier)
            return;
        m_pBezier->dStartX = m_pLeftNode->pos().x();
        m_pBezier->dStartY = m_pLeftNode->pos().y();
        m_pBezier->dEndX = m_pRightNode->pos().x();
        m_pBezier->dEndY = m_pRightNode->pos().y();
    }
    if (!m_pLeftHandle)
        m_pLeftHandle = new CurveSegmentTangentHandle(this, m_pLeftNode);
    if (!m_pRightHandle)
        m_pRightHandle = new CurveSegmentTangentHandle(this, m_pRightNode);
}

void CurveSegment::setLeftNode(CurveNode* node)
{
    m_pLeftNode = node;
    if (node)
        node->setRightSegment(this);
    // Other kinds have no handles to look after. A null node drops them, and the two calls below
    // then return early because an end is missing; a new node takes over the existing handle,
    // which would otherwise stay with the old one.
    if (m_iKind == 3) {
        if (!node) {
            vDropHandles();
        } else if (m_pLeftHandle) {
            m_pLeftHandle->setNode(node);
        }
        vMakeHandles();
        vReadTangents();
    }
    update();
}

void CurveSegment::setRightNode(CurveNode* node)
{
    m_pRightNode = node;
    if (node)
        node->setLeftSegment(this);
    // Mirrors setLeftNode(), with the right handle changing its node.
    if (m_iKind == 3) {
        if (!node) {
            vDropHandles();
        } else if (m_pRightHandle) {
            m_pRightHandle->setNode(node);
        }
        vMakeHandles();
        vReadTangents();
    }
    update();
}

void CurveSegment::setInterpolation(int kind)
{
    // CurveNode::updatePosition() calls this on each placement, so an unchanged kind returns
    // before anything is rebuilt. This changes what is shown; setInterpolationAt() is the one that
    // edits the parameter.
    if (kind == m_iKind)
        return;
    m_iKind = kind;
    if (kind == 3)
        vMakeHandles();
    else
        vDropHandles();
    update();
}

void CurveSegment::setInterpolationAt(int kind, Vosk::CompositeCommand& command)
{
    if (!m_pCurve || !m_pCurve->parameter() || !m_pLeftNode)
        return;
    // The span is addressed by the time of its left key, which holds the interpolation.
    m_pCurve->parameter()->vSetInterpolationAt(kind, m_pLeftNode->time(), command);
}

void CurveSegment::setExtrapolation(int kind, Vosk::CompositeCommand& command)
{
    // A span with both keys has no extrapolation. A segment without any node counts as the one
    // before the first key.
    if (!m_pCurve || !m_pCurve->parameter() || (m_pLeftNode && m_pRightNode))
        return;
    if (!m_pLeftNode)
        m_pCurve->parameter()->setExtrapolationBefore(kind, command);
    else
        m_pCurve->parameter()->setExtrapolationAfter(kind, command);
}

void CurveSegment::setLocked(bool on)
{
    m_bLocked = on;
    if (m_pLeftHandle)
        m_pLeftHandle->setLocked(on);
    if (m_pRightHandle)
        m_pRightHandle->setLocked(on);
}

// Concerns the handles alone; colour() asks the curve itself whether it is active.
void CurveSegment::setActive(bool on)
{
    if (m_pLeftHandle)
        m_pLeftHandle->setEditable(on);
    if (m_pRightHandle)
        m_pRightHandle->setEditable(on);
}

Murn::KeyTangents CurveSegment::tangentRecord() const
{
    Murn::KeyTangents record;
    record.iKind = m_iKind;
    const CurveModel* model = curveModel();
    if (!m_pBezier || !model)
        return record;
    // These are offsets from the keys, not positions, yet they go through the position
    // conversions. That works as long as scene 0 stands for time 0 and value 0; vReadTangents()
    // relies on the same in the other direction.
    record.dOutTime = model->sceneXToTime(m_pBezier->dStartOffsetX);
    record.dOutValue = model->sceneYToValue(m_pBezier->dStartOffsetY);
    record.dInTime = model->sceneXToTime(m_pBezier->dEndOffsetX);
    record.dInValue = model->sceneYToValue(m_pBezier->dEndOffsetY);
    return record;
}

void CurveSegment::vReadTangents()
{
    const CurveModel* model = curveModel();
    if (!model || !m_pCurve || !m_pCurve->parameter() || !m_pLeftNode || !m_pRightNode)
        return;
    // Both tangents of the span are looked up under its left key's index.
    const Murn::KeyTangents tangents = m_pCurve->parameter()->keyTangents(m_pLeftNode->index());
    if (m_pLeftHandle)
        m_pLeftHandle->vPlace(
            QPointF(model->timeToSceneX(tangents.dOutTime), model->valueToSceneY(tangents.dOutValue)));
    if (m_pRightHandle)
        m_pRightHandle->vPlace(QPointF(model->timeToSceneX(tangents.dInTime), model->valueToSceneY(tangents.dInValue)));
    update();
}

// Tests the span on a temporary curve and, if time would run backwards in it, limits both offsets
// to the span's width. With a width of 10, offsets of 14 and -12 become 10 and -10. Returns true
// when it applied the limits and otherwise leaves the arguments alone.
bool CurveSegment::bKeepTimeForwards(double width, double& outTime, double& inTime)
{
    Mor_BezierCurve* span = pBezierCurveAlloc(1);
    if (!span)
        return false;
    span->dEndX = width;
    span->dStartOffsetX = outTime;
    span->dEndOffsetX = inTime;
    const bool backwards = bBezierCurveSpanComputeBackwards(span);
    vBezierCurveFree(span);
    // std::clamp needs its lower bound not above the upper one, so a negative width must not get
    // past here.
    if (!backwards || !(width > 0.0))
        return false;
    outTime = std::clamp(outTime, 0.0, width);
    inTime = std::clamp(inTime, -width, 0.0);
    return true;
}

void CurveSegment::vShowHandlesAsEvaluated(double width)
{
    if (!m_pBezier)
        return;
    // Works on copies: the handles are shown at the limited offsets while m_pBezier keeps the ones
    // that were set, which tangentRecord() returns. The result can be ignored, since the copies
    // are unchanged when no limit applied.
    double out = m_pBezier->dStartOffsetX;
    double in = m_pBezier->dEndOffsetX;
    bKeepTimeForwards(width, out, in);
    if (m_pLeftHandle)
        m_pLeftHandle->vShowAt(QPointF(out, m_pBezier->dStartOffsetY));
    if (m_pRightHandle)
        m_pRightHandle->vShowAt(QPointF(in, m_pBezier->dEndOffsetY));
}

// Appends to a path that already stands at p0 and ends it at p1. The caller has checked the model
// and the parameter.
void CurveSegment::vAddEvaluatedSpan(QPainterPath& path, const QPointF& p0, const QPointF& p1, const QRectF& view) const
{
    // The values the parameter gives over the visible part, so that the curve shows what is
    // evaluated: a sample a view pixel, halved until neighbours lie within a quarter pixel of
    // each other (a steep part of a Bezier span); a whole-number parameter's in steps, each
    // where its value changes.
    const CurveModel* model = curveModel();
    const Murn::NumericParameterWithoutType* parameter = m_pCurve->parameter();
    // Sizes in scene units: a horizontal scale of 4 makes a view pixel 0.25 wide, and a vertical
    // scale of 2 makes the tolerance 0.125. The lower bounds prevent a division by zero.
    const double pixel = 1.0 / std::max(model->horizontalScale(), 1e-6);
    const double near = 0.25 / std::max(std::fabs(model->verticalScale()), 1e-6);
    const auto sceneY = [&](double x) {
        return model->valueToSceneY(parameter->dGetValueAt(float(model->sceneXToTime(x))));
    };
    // Takes itself as an argument because a lambda cannot name itself. The left half comes first,
    // so points are added in time order. At a sudden jump only the half that contains it is split
    // again, so the full 16 halvings add 17 points rather than 65536.
    const auto refine = [&](auto& self, double x0, double y0, double x1, double y1, int depth) -> void {
        if (depth < kiCsMostHalvings && std::fabs(y1 - y0) > near) {
            const double xm = 0.5 * (x0 + x1);
            const double ym = sceneY(xm);
            self(self, x0, y0, xm, ym, depth + 1);
            self(self, xm, ym, x1, y1, depth + 1);
            return;
        }
        path.lineTo(x1, y1);
    };
    // Without a view the whole span.
    const double from = view.isEmpty() ? p0.x() : std::max(p0.x(), view.left() - pixel);
    const double to = view.isEmpty() ? p1.x() : std::min(p1.x(), view.right() + pixel);
    if (from < to) {
        const bool steps = parameter->isInteger();
        double x = from;
        double y = sceneY(x);
        path.lineTo(x, y);
        while (x < to) {
            // Cut off at the end, so that x reaches it exactly and the loop stops.
            const double next = std::min(x + pixel, to);
            const double nextY = sceneY(next);
            if (!steps) {
                refine(refine, x, y, next, nextY, 0);
            } else {
                double at = x;
                // Each round finds the next change of value. Going from 3 to 5 in one pixel, the
                // first round draws the step to 4 and the second the step to 5; then y equals
                // nextY and the search ends.
                for (int found = 0; y != nextY && found < kiCsMostStepsAPixel; ++found) {
                    double lo = at;
                    double hi = next;
                    // lo stays where the value is still y and hi where it is not, so hi closes in
                    // on the change from the right.
                    for (int i = 0; i < 40; ++i) {
                        const double mid = 0.5 * (lo + hi);
                        (sceneY(mid) == y ? lo : hi) = mid;
                    }
                    path.lineTo(hi, y);
                    y = sceneY(hi);
                    path.lineTo(hi, y);
                    at = hi;
                }
                // Draws the flat rest after the last step, or one slanted line when the step limit
                // was reached first.
                path.lineTo(next, nextY);
            }
            x = next;
            y = nextY;
        }
    }
    path.lineTo(p1);
}

// The lock takes precedence over the active state. Extrapolations get a darker shade than spans
// between two keys.
QColor CurveSegment::colour() const
{
    const bool both = m_pLeftNode && m_pRightNode;
    if (m_bLocked)
        return QColor(176, 196, 222);
    if (m_pCurve && m_pCurve->isActive())
        return both ? QColor(100, 149, 237) : QColor(62, 78, 101);
    return both ? QColor(0, 119, 119) : QColor(45, 82, 82);
}

void CurveSegment::paint(QPainter* painter)
{
    // Cosmetic: one pixel wide at every zoom.
    QPen pen(colour(), 0);
    pen.setCosmetic(true);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(m_path);
}

bool CurveSegment::contains(const QPointF& point) const
{
    const CurveModel* model = curveModel();
    if (!model || m_path.elementCount() == 0)
        return false;
    const QPointF scale(model->horizontalScale(), model->verticalScale());
    // Consecutive equal points can leave a path with a single element, for which the loop below
    // would test nothing.
    if (m_path.elementCount() == 1)
        return dPointToSegmentDistance(point, m_path.elementAt(0), m_path.elementAt(0), scale) < 6.0;
    // Elements can be taken in pairs as straight pieces because vBuildPath() uses one moveTo() and
    // otherwise lineTo().
    for (int i = m_path.elementCount() - 1; i > 0; --i) {
        if (dPointToSegmentDistance(point, m_path.elementAt(i), m_path.elementAt(i - 1), scale) < 6.0)
            return true;
    }
    return false;
}

void CurveSegment::update()
{
    // Qt must hear of a geometry change while the old bounds still hold, so this comes before the
    // path is replaced.
    if (m_pCurve)
        m_pCurve->vPrepareGeometryChange();
    vBuildPath();
    if (m_pCurve)
        m_pCurve->update();
}

QPointF CurveSegment::ptExtrapolationStart(
    const QPointF& end, const QPointF& reference, const QRectF& view, bool before) const
{
    // A key that lies beyond the view's edge is used as the edge itself, so the line cannot turn
    // back towards the inside.
    const double edgeX = before ? std::min(view.left(), end.x()) : std::max(view.right(), end.x());
    const double dx = reference.x() - end.x();
    const double dy = reference.y() - end.y();
    if (dx == 0.0) {
        // Straight up or down: on to the view's edge in the direction away from the reference.
        const bool up = before ? dy > 0 : dy < 0;
        return QPointF(end.x(), up ? std::min(view.top(), end.y()) : std::max(view.bottom(), end.y()));
    }
    const double slope = dy / dx;
    // Continues the line from reference through end. With end (10, 20), reference (20, 30) and a
    // view starting at x 0, the slope is 1 and the start is (0, 10). If the view's top is at 15,
    // that point is too high and the line is cut at (5, 15) below.
    QPointF start(edgeX, end.y() + slope * (edgeX - end.x()));
    // A steep line leaves the view through its top or bottom first; it ends there.
    if (slope != 0.0 && (start.y() < view.top() || start.y() > view.bottom())) {
        // With the end itself beyond the same edge, edgeY is its own y and the start falls on the
        // end.
        const double edgeY = start.y() < view.top() ? std::min(view.top(), end.y()) : std::max(view.bottom(), end.y());
        start = QPointF(end.x() + (edgeY - end.y()) / slope, edgeY);
    }
    return start;
}

void CurveSegment::vBuildPath()
{
    QPainterPath path;
    CurveModel* model = curveModel();
    Murn::NumericParameterWithoutType* parameter = m_pCurve ? m_pCurve->parameter() : nullptr;
    // The empty path makes contains() return false and leaves nothing to draw.
    if (!model || !parameter) {
        m_path = path;
        return;
    }
    const QRectF view = model->visibleSceneRect();

    if (!m_pLeftNode && !m_pRightNode) {
        // Without keys a varying parameter is sampled every 0.5 in time. With an xScale() of 100
        // and a view from 200 to 400, that is at 2, 2.5, 3, 3.5 and 4.
        if (parameter->variesOverTime()) {
            const double t0 = view.left() / model->xScale();
            const double t1 = t0 + view.width() / model->xScale();
            path.moveTo(model->timeToSceneX(t0), model->valueToSceneY(parameter->dGetValueAt(float(t0))));
            for (double t = t0 + 0.5; t <= t1; t += 0.5)
                path.lineTo(model->timeToSceneX(t), model->valueToSceneY(parameter->dGetValueAt(float(t))));
        } else {
            const double y = model->valueToSceneY(parameter->dGetValueAt(0.0f));
            path.moveTo(view.left(), y);
            path.lineTo(view.center().x(), y);
            path.lineTo(view.right(), y);
        }
        m_path = path;
        return;
    }

    if (!m_pLeftNode || !m_pRightNode) {
        const bool before = !m_pLeftNode;
        CurveNode* end = before ? m_pRightNode : m_pLeftNode;
        const QPointF p = end->pos();
        const int kind = before ? parameter->extrapolationBefore() : parameter->extrapolationAfter();
        // Linear extrapolation needs a second key to give a direction; with one key the line stays
        // flat.
        if (kind == 2 && m_pCurve->nodeCount() >= 2 && parameter->isInteger()) {
            // A whole-number parameter's extrapolated values are rounded too: drawn as they are.
            const double x = before ? std::min(view.left(), p.x()) : std::max(view.right(), p.x());
            const QPointF edge(x, model->valueToSceneY(parameter->dGetValueAt(float(model->sceneXToTime(x)))));
            path.moveTo(before ? edge : p);
            vAddEvaluatedSpan(path, before ? edge : p, before ? p : edge, view);
            m_path = path;
            return;
        }
        // Starts out level with the key, which is the result for constant extrapolation and
        // wherever no direction is found below.
        QPointF start(before ? std::min(view.left(), p.x()) : std::max(view.right(), p.x()), p.y());
        if (kind == 2 && m_pCurve->nodeCount() >= 2) {
            // The span next to the end gives the direction: its other key, or the end key's
            // handle on a Bezier span; a constant span holds the value.
            CurveSegment* inner = before ? end->rightSegment() : end->leftSegment();
            if (inner && inner->kind() == 2) {
                if (CurveNode* other = before ? inner->rightNode() : inner->leftNode())
                    start = ptExtrapolationStart(p, other->pos(), view, before);
            } else if (inner && inner->kind() == 3) {
                CurveSegmentTangentHandle* handle = before ? inner->leftHandle() : inner->rightHandle();
                // A handle at (0, 0) lies on its key and gives no direction.
                if (handle && handle->pos() != QPointF(0, 0))
                    start = ptExtrapolationStart(p, handle->scenePos(), view, before);
            }
        }
        QPointF near = p;
        if (start.y() == near.y())
            near.setY(near.y() + kdCsFlatStep);
        // Drawn in time order: from the view's edge to the first key, from the last key on.
        path.moveTo(before ? start : near);
        path.lineTo(before ? near : start);
        m_path = path;
        return;
    }

    // The offset goes into a copy of the right end, so the node itself does not move.
    const QPointF p0 = m_pLeftNode->pos();
    QPointF p1 = m_pRightNode->pos();
    if (p0.y() == p1.y())
        p1.setY(p1.y() + kdCsFlatStep);
    path.moveTo(p0);
    // Holds the left key's value up to the right key's time and jumps there.
    if (m_iKind == 1) {
        path.lineTo(p1.x(), p0.y());
        path.lineTo(p1);
    } else if (m_iKind == 3 || (m_iKind == 2 && parameter->isInteger())) {
        // Drawn from the values: a line would not be them on a Bezier span whose tangents
        // were kept within it, nor on a whole-number parameter, whose values are rounded.
        if (m_iKind == 3 && m_pBezier) {
            // vMakeHandles() fills in the end points just when it creates the curve, so they are
            // brought up to date with the nodes here.
            m_pBezier->dStartX = p0.x();
            m_pBezier->dStartY = p0.y();
            m_pBezier->dEndX = p1.x();
            m_pBezier->dEndY = p1.y();
            vShowHandlesAsEvaluated(p1.x() - p0.x());
        }
        vAddEvaluatedSpan(path, p0, p1, view);
    } else if (m_iKind == 2) {
        path.lineTo(p1);
    } else {
        // An unknown kind is neither drawn nor hit, so the moveTo() is discarded too.
        path = QPainterPath();
    }
    m_path = path;
}
