#include "CurveItem.h"

#include "CurveModel.h"

#include <QPainter>

CurveItem::CurveItem(QGraphicsItem* parent)
    : QGraphicsObject(parent)
{
    setEditable(false);
}

QRectF CurveItem::rectInItemUnits(double size) const
{
    const CurveModel* model = curveScene();
    if (!model)
        return QRectF();
    // The view only scales and moves, so the inverse scale gives the size in scene units.
    const double w = size * model->horizontalUnitsPerPixel();
    const double h = size * model->verticalUnitsPerPixel();
    return QRectF(-w / 2.0, -h / 2.0, w, h);
}

QRectF CurveItem::boundingRect() const
{
    return rectInItemUnits(11.0);
}

void CurveItem::paintPixmap(QPainter* painter, const QPixmap* pixmap)
{
    if (!pixmap || pixmap->isNull() || !curveScene())
        return;
    painter->drawPixmap(rectInItemUnits(10.0), *pixmap, QRectF(pixmap->rect()));
}

void CurveItem::setLocked(bool on)
{
    m_bLocked = on;
    setEditable(!on);
    setZValue(on ? 1 : 3);
    update();
}

void CurveItem::setEditable(bool on)
{
    // The drag logic lives in itemChange, which hears of moves only with this flag.
    GraphicsItemFlags flags = ItemSendsGeometryChanges;
    if (on)
        flags |= ItemIsMovable | ItemIsSelectable;
    setFlags(flags);
}
