// A Bezier span's handle at one of its keys: dragging it turns the key's tangent, and the
// key's other tangent with it unless Ctrl is held.
#pragma once

#include "CurveItem.h"

class CurveNode;
class CurveSegment;
class QGraphicsLineItem;

class CurveSegmentTangentHandle : public CurveItem {
    Q_OBJECT
public:
    enum { Type = UserType + 4 };

    CurveSegmentTangentHandle(CurveSegment* segment, CurveNode* node);

    int type() const override { return Type; }
    Curve* curve() const override;
    CurveModel* curveScene() const override;
    CurveSegment* segment() const { return m_pSegment; }
    CurveNode* node() const { return m_pNode; }
    void setNode(CurveNode* node);
    // At the segment's right node: the in-tangent of that key; else the left key's out-tangent.
    bool isAtRightNode() const;
    CurveSegmentTangentHandle* linkedHandle() const;
    void setAngle(double angle);
    void rotateBy(double delta);
    void setLocked(bool on) override;
    void setEditable(bool on);
    // Moves to the offset (scene units) without the drag rules.
    void vPlace(const QPointF& offset);
    // Shows the handle at the offset without storing it: where the evaluation puts a control
    // point that the stored tangent would take backwards in time.
    void vShowAt(const QPointF& offset);
    QGraphicsLineItem* arm() const { return m_pArm; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    double* pStoredOffset() const;
    void vSetArmColour();

    CurveSegment* m_pSegment;
    CurveNode* m_pNode;
    bool m_bUnlinked = false;
    bool m_bPressed = false;
    QGraphicsLineItem* m_pArm = nullptr;
    bool m_bPlacing = false;
    bool m_bShowing = false;
    bool m_bChanging = false;
};
