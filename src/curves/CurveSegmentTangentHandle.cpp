/*
 * Keeps a tangent handle's position, its span's stored control offset and the drawn curve in step.
 * Position changes with a segment pass through itemChange, where three flags choose the path:
 * m_bPlacing stores the offset without drag rules, m_bShowing moves just the picture, and
 * m_bChanging stops a rebuild from moving a handle that is in the middle of its own change. During
 * a drag the stored Bezier offset is edited directly as a preview, and the key's other handle is
 * turned along. The release then writes the result to the parameter through a command.
 */
#include "CurveSegmentTangentHandle.h"

#include "Curve.h"
#include "CurveModel.h"
#include "CurveNode.h"
#include "CurveSegment.h"
#include "Vosk.h"
#include "morvel.h"

#include <QGraphicsLineItem>
#include <QGraphicsSceneMouseEvent>
#include <QScopedValueRollback>
#include <QPainter>
#include <QPen>
#include <cmath>

namespace {
// The pixmaps are allocated on first use and not deleted, so no QPixmap is destroyed during static
// destruction, when the application object may be gone.
struct ThPixmaps {
    QPixmap active {QStringLiteral(":/images/TangentHandleActive.png")};
    QPixmap selected {QStringLiteral(":/images/TangentHandleSelected.png")};
    QPixmap inactive {QStringLiteral(":/images/TangentHandleInactive.png")};
};
const ThPixmaps& thPixmaps()
{
    static const ThPixmaps* pixmaps = new ThPixmaps;
    return *pixmaps;
}
QPen penThArm(const QColor& colour)
{
    // Width 0 and the cosmetic flag keep the arm one pixel wide at any zoom of the view.
    QPen pen(colour, 0);
    pen.setCosmetic(true);
    return pen;
}
} // namespace

CurveSegmentTangentHandle::CurveSegmentTangentHandle(CurveSegment* segment, CurveNode* node)
    : CurveItem(node)
    , m_pSegment(segment)
    , m_pNode(node)
{
    Curve* owner = curve();
    // Runs while m_pArm is still null, which vSetArmColour allows for.
    setEditable(owner && owner->isActive() && !owner->isLocked());
    // The arm must exist before vPlace below, because the position change also sets the arm's
    // line.
    m_pArm = new QGraphicsLineItem(this);
    m_pArm->setPen(penThArm(QColor(0, 119, 119)));
    m_pArm->setFlag(ItemStacksBehindParent);
    thPixmaps();
    if (owner && owner->parameter() && segment && segment->leftNode() && curveScene()) {
        const CurveModel* model = curveScene();
        // A span's record is kept at its left key: the out values belong to that key, the in
        // values to the right key. Both handles therefore ask for the left node's index.
        const Murn::KeyTangents tangents = owner->parameter()->keyTangents(segment->leftNode()->index());
        const QPointF offset = isAtRightNode()
            ? QPointF(model->timeToSceneX(tangents.dInTime), model->valueToSceneY(tangents.dInValue))
            : QPointF(model->timeToSceneX(tangents.dOutTime), model->valueToSceneY(tangents.dOutValue));
        vPlace(offset);
    }
    if (scene())
        scene()->update();
}

Curve* CurveSegmentTangentHandle::curve() const
{
    return m_pSegment ? m_pSegment->curve() : nullptr;
}

CurveModel* CurveSegmentTangentHandle::curveScene() const
{
    return m_pSegment ? m_pSegment->curveModel() : nullptr;
}

void CurveSegmentTangentHandle::setNode(CurveNode* node)
{
    // The position is relative to the parent node, so the node pointer and the parent item must
    // change together.
    m_pNode = node;
    setParentItem(node);
}

bool CurveSegmentTangentHandle::isAtRightNode() const
{
    return m_pSegment && m_pNode && m_pNode == m_pSegment->rightNode();
}

// The handle on the other side of the same key. At a span's right node that is the left handle of
// the following span, at its left node the right handle of the span before. Null when that
// neighbour is missing or not of kind 3.
CurveSegmentTangentHandle* CurveSegmentTangentHandle::linkedHandle() const
{
    if (!m_pNode)
        return nullptr;
    CurveSegment* other = isAtRightNode() ? m_pNode->rightSegment() : m_pNode->leftSegment();
    if (!other || other->kind() != 3)
        return nullptr;
    return isAtRightNode() ? other->leftHandle() : other->rightHandle();
}

// Points at the x of this handle's offset. Callers read and write [0] as x and [1] as y, so in
// Mor_BezierCurve each offset's y has to follow its x directly. Null while the span has no Bezier
// data.
double* CurveSegmentTangentHandle::pStoredOffset() const
{
    Mor_BezierCurve* bezier = m_pSegment ? m_pSegment->bezier() : nullptr;
    if (!bezier)
        return nullptr;
    return isAtRightNode() ? &bezier->dEndOffsetX : &bezier->dStartOffsetX;
}

void CurveSegmentTangentHandle::setAngle(double angle)
{
    const double* stored = pStoredOffset();
    // The length comes from the stored offset, because vShowAt may have put the handle elsewhere.
    // A stored (30, 40) has length 50, so angle 0 moves the handle to (50, 0).
    const double length = stored ? std::hypot(stored[0], stored[1]) : std::hypot(pos().x(), pos().y());
    setPos(std::cos(angle) * length, std::sin(angle) * length);
}

void CurveSegmentTangentHandle::rotateBy(double delta)
{
    const double* stored = pStoredOffset();
    const QPointF offset = stored ? QPointF(stored[0], stored[1]) : pos();
    setAngle(delta + std::atan2(offset.y(), offset.x()));
}

void CurveSegmentTangentHandle::setLocked(bool on)
{
    CurveItem::setLocked(on);
    vSetArmColour();
}

void CurveSegmentTangentHandle::setEditable(bool on)
{
    // A lock wins over the request: a locked handle stays uneditable even when on is true.
    CurveItem::setEditable(on && !isLocked());
    vSetArmColour();
}

void CurveSegmentTangentHandle::vSetArmColour()
{
    if (!m_pArm)
        return;
    if (isLocked())
        m_pArm->setPen(penThArm(QColor(176, 196, 222)));
    else if ((flags() & ItemIsMovable) || isSelected())
        m_pArm->setPen(penThArm(QColor(100, 149, 237)));
    else
        m_pArm->setPen(penThArm(QColor(0, 119, 119)));
}

void CurveSegmentTangentHandle::vPlace(const QPointF& offset)
{
    // setPos calls itemChange before it returns, so the flag covers exactly this one move.
    m_bPlacing = true;
    setPos(offset);
    m_bPlacing = false;
}

void CurveSegmentTangentHandle::vShowAt(const QPointF& offset)
{
    // A handle being moved ends where its own change puts it.
    if (m_bChanging)
        return;
    m_bShowing = true;
    setPos(offset);
    m_bShowing = false;
}

void CurveSegmentTangentHandle::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const ThPixmaps& pixmaps = thPixmaps();
    paintPixmap(painter, isSelected() ? &pixmaps.selected : isLocked() ? &pixmaps.inactive : &pixmaps.active);
}

QVariant CurveSegmentTangentHandle::itemChange(GraphicsItemChange change, const QVariant& value)
{
    if (change == ItemSelectedHasChanged) {
        // This notice comes after the selection has changed, so isSelected() already gives the new
        // state.
        vSetArmColour();
        return CurveItem::itemChange(change, value);
    }
    if (change != ItemPositionChange || !m_pSegment)
        return CurveItem::itemChange(change, value);
    if (m_bShowing) {
        // Drawn by the segment's rebuild that asked for it; the stored tangent stays.
        const QPointF shown = value.toPointF();
        if (m_pArm)
            m_pArm->setLine(0, 0, -shown.x(), -shown.y());
        return shown;
    }
    // The segment update below can ask this handle to show itself elsewhere; while this is set,
    // vShowAt ignores that. The old value returns on every way out.
    const QScopedValueRollback<bool> changing(m_bChanging, true);
    double* stored = pStoredOffset();
    QPointF offset = value.toPointF();
    if (stored && !m_bPlacing) {
        // An out-tangent never points back in time, an in-tangent never forwards.
        if (!isAtRightNode() && offset.x() < 0)
            offset.setX(0);
        if (isAtRightNode() && offset.x() > 0)
            offset.setX(0);
        const QPointF old(stored[0], stored[1]);
        stored[0] = offset.x();
        stored[1] = offset.y();
        // If the new offset makes the span run backwards in time, x goes back but the new y stays.
        // With old (30, 5) and a drag to (80, 12) that fails the test, the result is (30, 12).
        if (bBezierCurveSpanComputeBackwards(m_pSegment->bezier())) {
            stored[0] = old.x();
            offset.setX(old.x());
        }
        // Just the pressed handle turns its partner. The partner's own itemChange finds m_bPressed
        // false there, so the turn doesn't come back. Both turn by the same angle and the partner
        // keeps its length: from (10, 0) to (10, 10) is 45 degrees, taking a partner at (-20, 0)
        // to about (-14.1, -14.1).
        if (m_bPressed && !m_bUnlinked) {
            if (CurveSegmentTangentHandle* linked = linkedHandle())
                linked->rotateBy(std::atan2(offset.y(), offset.x()) - std::atan2(old.y(), old.x()));
        }
    } else if (stored) {
        stored[0] = offset.x();
        stored[1] = offset.y();
    }
    m_pSegment->update();
    // A neighbour without an outer node is the extrapolated part beyond the first or last key, and
    // it is rebuilt along with the dragged tangent.
    if (!m_bPlacing) {
        CurveNode* left = m_pSegment->leftNode();
        CurveNode* right = m_pSegment->rightNode();
        if (left && left->leftSegment() && !left->leftSegment()->leftNode())
            left->leftSegment()->update();
        if (right && right->rightSegment() && !right->rightSegment()->rightNode())
            right->rightSegment()->update();
    }
    // The arm is a child of the handle, so the key lies at minus the offset: for (30, -12) the
    // line runs from (0, 0) to (-30, 12).
    if (m_pArm)
        m_pArm->setLine(0, 0, -offset.x(), -offset.y());
    if (Curve* owner = curve())
        owner->update();
    return offset;
}

void CurveSegmentTangentHandle::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_bPressed = true;
    CurveItem::mousePressEvent(event);
    update();
}

void CurveSegmentTangentHandle::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    // Read before the move is made, so the first move with Ctrl held is already unlinked.
    m_bUnlinked = event->modifiers() & Qt::ControlModifier;
    CurveItem::mouseMoveEvent(event);
    if (scene())
        scene()->update();
}

void CurveSegmentTangentHandle::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    CurveModel* model = curveScene();
    Curve* owner = curve();
    if (m_bPressed && model && owner && owner->parameter() && m_pSegment && m_pSegment->leftNode()) {
        Vosk::CompositeCommand command;
        // Starts from the span's full record and replaces just this handle's half, so the tangent
        // at the span's other end is kept. Scene offsets are converted back to parameter time and
        // value.
        auto record = [model](CurveSegmentTangentHandle* handle) {
            CurveSegment* segment = handle->segment();
            Murn::KeyTangents tangents = segment->tangentRecord();
            tangents.iKind = 3;
            const double time = model->sceneXToTime(handle->pos().x());
            const double value = model->sceneYToValue(handle->pos().y());
            if (handle->isAtRightNode()) {
                tangents.dInTime = time;
                tangents.dInValue = value;
            } else {
                tangents.dOutTime = time;
                tangents.dOutValue = value;
            }
            return tangents;
        };
        owner->parameter()->setKeyTangents(record(this), m_pSegment->leftNode()->index(), command);
        // The partner belongs to the neighbouring span, so its record goes to that span's left
        // key. Both changes share one command and are therefore done together.
        CurveSegmentTangentHandle* linked = linkedHandle();
        if (linked && linked->segment() && linked->segment()->leftNode())
            owner->parameter()->setKeyTangents(record(linked), linked->segment()->leftNode()->index(), command);
        model->registerCommand(owner->parameter(), command);
        command.do_it(nullptr);
    }
    // Cleared on every release, even when nothing could be recorded, so later position changes
    // don't turn the partner.
    m_bPressed = false;
    m_bUnlinked = false;
    CurveItem::mouseReleaseEvent(event);
}
