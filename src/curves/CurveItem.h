// The common base of curve nodes and tangent handles: an icon that keeps its size in pixels
// at every zoom of the curve window.
#pragma once

#include <QGraphicsObject>

class Curve;
class CurveModel;

class CurveItem : public QGraphicsObject {
    Q_OBJECT
public:
    explicit CurveItem(QGraphicsItem* parent = nullptr);

    // 11 pixels square, centred on the item, in item units at the view's present zoom.
    QRectF boundingRect() const override;
    // Draws the pixmap into the 10-pixel square at the centre.
    virtual void paintPixmap(QPainter* painter, const QPixmap* pixmap);
    virtual void setLocked(bool on);
    bool isLocked() const { return m_bLocked; }
    virtual Curve* curve() const = 0;
    virtual CurveModel* curveScene() const = 0;

    // Movable and selectable, or neither; position changes always reach itemChange.
    void setEditable(bool on);
    // The view's zoom changed: the item's size in scene units with it.
    void vViewChanged() { prepareGeometryChange(); }

protected:
    QRectF rectInItemUnits(double size) const;

private:
    bool m_bLocked = false;
};
