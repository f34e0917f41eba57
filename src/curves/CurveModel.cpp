/*
 * Keeps the curve scene's time scale, play position and framing, and turns mouse hooks into
 * activating curves, selecting nodes, adding or removing keys and dragging the play head. Curves
 * are found by scanning the scene's items, not from a separate list. A press on empty space notes
 * whether a curve is active, and the rubber band then selects nodes or activates curves
 * accordingly. setScale and vFitView both finish with updateAllPaths, because nodes and handles
 * are sized in pixels and must follow the new scale. Edits reach the undo history through
 * registerCommand.
 */
#include "CurveModel.h"

#include "Curve.h"
#include "CurveNode.h"
#include "CurveSegmentTangentHandle.h"
#include "Murn.h"
#include "Vosk.h"

#include <QDebug>
#include <QGraphicsSceneHelpEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QToolTip>
#include <cmath>

CurveModel::CurveModel(QObject* parent)
    : CWKScene(parent)
{
    // A fixed rectangle, 1e8 units each way from the origin, stops Qt from deriving the scene
    // rectangle from the items as they come and go.
    setSceneRect(-1e8, -1e8, 2e8, 2e8);
}

CurveModel::~CurveModel()
{
    // The observer callbacks made by copySelectedKeys capture this scene, so they are detached
    // before it goes.
    clearClipboard();
    // Curves let go of their parameters before the scene's items go.
    const QList<Curve*> all = curves();
    for (Curve* curve : all)
        delete curve;
}

double CurveModel::snapTime(double time) const
{
    if (m_dTimeSpacing != 1.0 && m_dTimeSpacing != 2.0)
        return -1.0;
    // Works in frames, then scales back. With spacing 2, time 7 is 3.5 frames and drops to frame
    // 3, time 6; time 7.2 is 3.6 frames and rises to frame 4, time 8.
    const double frames = time / m_dTimeSpacing;
    const double f = std::fmod(frames, 1.0);
    double snapped = frames - f;
    if (frames >= 0 ? f > 0.5 : f < -0.5)
        snapped = frames >= 0 ? frames + (1.0 - f) : frames - (f + 1.0);
    return snapped * m_dTimeSpacing;
}

double CurveModel::visibleFirstFrame() const
{
    return visibleSceneRect().left() / pixelsPerFrame() + m_iFrameOffset;
}

double CurveModel::visibleLastFrame() const
{
    return visibleSceneRect().right() / pixelsPerFrame() + m_iFrameOffset;
}

void CurveModel::setScale(float scale)
{
    m_fScale = scale;
    // A frame keeps the same width in both modes: at scale 2, 40 units per time unit with spacing
    // 1, or 20 with spacing 2, both give 40 units per frame.
    m_dXScale = m_bInterlaced ? scale * 10.0 : scale * 20.0;
    m_dTimeSpacing = m_bInterlaced ? 2.0 : 1.0;
    // Nodes sit at their key times in the new scale before the paths between them are drawn.
    for (Curve* curve : curves()) {
        for (unsigned int i = 0; i < curve->nodeCount(); ++i) {
            if (CurveNode* node = curve->nodeAt(i))
                node->updatePosition();
        }
    }
    updateAllPaths();
}

void CurveModel::setInterlaced(bool interlaced, bool)
{
    m_bInterlaced = interlaced;
    setScale(m_fScale);
}

void CurveModel::setPlayPosition(qreal position)
{
    // The lower limit is applied last, so it wins if the range is reversed. Until a range is set
    // both ends are 0 and every position becomes 0.
    double clamped = std::min(double(position), m_dRangeEnd);
    clamped = std::max(clamped, m_dRangeStart);
    if (clamped == m_dPlayPosition)
        return;
    m_dPlayPosition = clamped;
    emit playPositionChanged(m_dPlayPosition);
    if (QGraphicsView* shown = view())
        shown->viewport()->update();
}

void CurveModel::nodeSelected(CurveNode* node)
{
    emit nodeWasSelected(node);
}

void CurveModel::nodeChanged(CurveNode* node)
{
    emit nodeHasChanged(node);
}

void CurveModel::forceUpdateAll()
{
    emit forceUpdateAllSignal();
}

void CurveModel::registerCommand(Murn::ParameterWithoutType* parameter, Vosk::CompositeCommand& command)
{
    if (!parameter)
        return;
    // do_it is not called here; deleteSelectedKeys, pasteKeys, nudgeValue and smoothSelected call
    // it themselves afterwards.
    parameter->registerCompositeCommand(command, float(m_dPlayPosition));
    emit updateUndoRedoGUI();
}

void CurveModel::armCurvesForMove()
{
    // mouseMoveEvent and nudgeTime clear the flag, so the first call after either arms every curve
    // and further calls return at once.
    if (m_bMovesArmed)
        return;
    for (Curve* curve : curves())
        curve->armMove();
    m_bMovesArmed = true;
}

void CurveModel::updateAllPaths()
{
    // The bounding rectangles of nodes and handles are computed from the zoom, so Qt has to be
    // told that they changed.
    for (QGraphicsItem* item : items()) {
        if (auto* curveItem = dynamic_cast<CurveItem*>(item))
            curveItem->vViewChanged();
    }
    for (Curve* curve : curves()) {
        if (curve->isVisible())
            curve->updateAllSegments();
    }
}

QList<Curve*> CurveModel::curves() const
{
    QList<Curve*> all;
    for (QGraphicsItem* item : items()) {
        if (item->type() == Curve::Type)
            all.append(static_cast<Curve*>(item));
    }
    return all;
}

bool CurveModel::isOnPlayhead(const QPointF& point) const
{
    // The band reaches 10 pixels to each side: with the head at time 5, 40 units per time unit and
    // 0.5 units per pixel, x from 195 to 205 counts.
    if (std::fabs(point.x() - m_dXScale * m_dPlayPosition) > 10.0 * horizontalUnitsPerPixel())
        return false;
    // A node or handle on the play head is taken before it.
    for (QGraphicsItem* item : items(point)) {
        if (item->type() == CurveNode::Type || item->type() == CurveSegmentTangentHandle::Type)
            return false;
    }
    return true;
}

void CurveModel::frameSelected()
{
    // Points have no area, so the bounds are taken by hand rather than by united().
    double left = 0, right = 0, top = 0, bottom = 0;
    bool any = false;
    for (QGraphicsItem* item : selectedItems()) {
        if (item->type() != CurveNode::Type)
            continue;
        const QPointF at = item->scenePos();
        left = any ? std::min(left, at.x()) : at.x();
        right = any ? std::max(right, at.x()) : at.x();
        top = any ? std::min(top, at.y()) : at.y();
        bottom = any ? std::max(bottom, at.y()) : at.y();
        any = true;
    }
    // A single node, or several at one point, gives nothing to zoom to. Two nodes of equal value
    // do pass, and the margins of half an 11-pixel icon then give the rectangle its height.
    if (!any || (left == right && top == bottom))
        return;
    const double mx = 5.5 * horizontalUnitsPerPixel();
    const double my = 5.5 * verticalUnitsPerPixel();
    vFitView(QRectF(QPointF(left - mx, top - my), QPointF(right + mx, bottom + my)));
}

void CurveModel::frameVisible()
{
    const double ppf = pixelsPerFrame();
    QRectF bounds;
    for (Curve* curve : curves()) {
        if (!curve->isVisible())
            continue;
        const QRectF rect = curve->itemBounds(ppf * m_dRangeStart, ppf * m_dRangeEnd, false);
        if (!rect.isEmpty())
            bounds = bounds.isEmpty() ? rect : bounds.united(rect);
    }
    QGraphicsView* shown = view();
    if (bounds.isEmpty() || !shown)
        return;
    vFitView(bounds);
    shown->ensureVisible(bounds, 50, 50);
    shown->centerOn(bounds.center());
}

void CurveModel::vFitView(const QRectF& rect)
{
    if (QGraphicsView* shown = view()) {
        shown->fitInView(rect, Qt::IgnoreAspectRatio);
        updateAllPaths();
    }
}

bool CurveModel::bHitTest(const QPointF& point)
{
    // Stays true during a drag even when the pointer runs ahead of the head or passes over a node.
    return isOnPlayhead(point) || m_bPlayheadDragging;
}

void CurveModel::vRubberBandSelect(const QList<QGraphicsItem*>& items, const QRectF& band)
{
    // Set when the last press on empty space found an active curve: the band then picks nodes
    // across all curves and leaves curve activity alone.
    if (m_bCurvePicking) {
        for (QGraphicsItem* item : this->items()) {
            if (item->type() == CurveNode::Type)
                item->setSelected(items.contains(item));
        }
        return;
    }
    for (Curve* curve : curves())
        curve->setActive(items.contains(curve) && curve->intersects(band));
}

void CurveModel::vLeftPress(QGraphicsItem* item, const QPointF& point, Qt::KeyboardModifiers modifiers)
{
    if (!item) {
        if (QGraphicsView* shown = view())
            shown->viewport()->update();
        m_bCurvePicking = false;
        for (Curve* curve : curves()) {
            if (curve->isActive())
                m_bCurvePicking = true;
        }
        return;
    }
    if (item->type() == Curve::Type) {
        auto* curve = static_cast<Curve*>(item);
        if (!curve->contains(point))
            return;
        if (!curve->isActive()) {
            curve->setActive(true);
        } else if (modifiers & Qt::AltModifier) {
            const double time = sceneXToTime(point.x());
            if (!curve->nodeAtTime(time))
                curve->addKeyAt(float(snapTime(time)));
        }
    } else if (item->type() == CurveNode::Type && (modifiers & Qt::AltModifier)) {
        auto* node = static_cast<CurveNode*>(item);
        if (Curve* curve = node->curve())
            curve->removeKeyAt(node->index());
    }
}

void CurveModel::vRightPress(QGraphicsItem* item, const QPointF& point)
{
    if (item && item->type() == Curve::Type) {
        auto* curve = static_cast<Curve*>(item);
        if (curve->contains(point)) {
            curve->setActive(true);
            curve->selectAllNodes(true);
        }
    }
}

void CurveModel::vClickRelease()
{
    for (Curve* curve : curves())
        curve->setActive(false);
    m_bCurvePicking = false;
}

void CurveModel::vHandlePress(const QPointF&)
{
    m_bPlayheadDragging = true;
}

void CurveModel::vHandleDrag(const QPointF& point)
{
    setPlayPosition(point.x() / m_dXScale);
}

void CurveModel::vPanMiddlePress(Qt::KeyboardModifiers)
{
}

void CurveModel::vPanRightPress(Qt::KeyboardModifiers modifiers)
{
    QRectF bounds;
    for (QGraphicsItem* item : items()) {
        if (item->type() != CurveNode::Type || !item->isVisible())
            continue;
        const QRectF square(item->scenePos() - QPointF(5.5, 5.5), QSizeF(11, 11));
        bounds = bounds.isNull() ? square : bounds.united(square);
    }
    if (bounds.isNull())
        return;
    // With Shift the top edge stays at the highest node and the height becomes what the view shows
    // now, so mainly the time axis is fitted.
    if (modifiers & Qt::ShiftModifier)
        bounds.setHeight(visibleSceneRect().height());
    vFitView(bounds);
}

void CurveModel::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    // Must come before the base class moves the dragged items, so that the curves are armed afresh
    // for this event.
    if (event->buttons() == Qt::LeftButton)
        m_bMovesArmed = false;
    CWKScene::mouseMoveEvent(event);
}

void CurveModel::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    // The drag flag falls only after the base class has finished, so bHitTest still returns true
    // during its release handling.
    CWKScene::mouseReleaseEvent(event);
    m_bPlayheadDragging = false;
}

void CurveModel::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    for (QGraphicsItem* item : items(event->scenePos())) {
        if (item->type() != Curve::Type)
            continue;
        auto* curve = static_cast<Curve*>(item);
        if (curve->isActive() && curve->contains(event->scenePos()))
            curve->selectAllNodes(true);
    }
}

QString CurveModel::qstrCurveTip(const Curve* curve, const QPointF& point) const
{
    if (curve->toolTip().isEmpty() || !curve->contains(point))
        return QString();
    // The frame shown is the whole frame under the pointer and the value the curve's there.
    const double time = snapTime(sceneXToTime(point.x()));
    // The numbers are filled in before the tool tip is joined on, so a percent sign in a curve's
    // tip is left alone. On an interlaced scene with offset 1001, time 6 shows as frame 1004.
    return curve->toolTip()
        + QStringLiteral("\nFrame: %1\nValue: %2")
              .arg(QString::number(timeToFrames(time) + m_iFrameOffset))
              .arg(QString::number(curve->valueAt(float(time))));
}

QString CurveModel::toolTipTextAt(const QPointF& point) const
{
    QString text;
    for (QGraphicsItem* item : items(point)) {
        if (item->type() != Curve::Type)
            continue;
        const QString tip = qstrCurveTip(static_cast<const Curve*>(item), point);
        if (!tip.isEmpty())
            text = tip;
    }
    if (!text.isEmpty())
        return text;
    // Within 6 pixels of a path but outside its bounding rectangle.
    for (Curve* curve : curves()) {
        if (!curve->isVisible())
            continue;
        const QString tip = qstrCurveTip(curve, point);
        if (!tip.isEmpty())
            text = tip;
    }
    return text;
}

void CurveModel::helpEvent(QGraphicsSceneHelpEvent* event)
{
    const QString text = toolTipTextAt(event->scenePos());
    // An empty text hides a tip that is still showing.
    QToolTip::showText(event->screenPos(), text, event->widget());
    event->setAccepted(!text.isEmpty());
}
