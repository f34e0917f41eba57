/*
 * Draws pixmap cells itself, on a plain or highlighted background, and leaves other cells to
 * QItemDelegate.
 */
#include "CurveTreeItemDelegate.h"

#include <QPainter>
#include <QPixmap>

void CurveTreeItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant value = index.data(Qt::DisplayRole);
    if (value.typeId() != QMetaType::QPixmap) {
        QItemDelegate::paint(painter, option, index);
        return;
    }
    const bool selected = option.state & QStyle::State_Selected;
    // The base class isn't called for pixmaps, so the selection highlight has to be filled in
    // here.
    painter->fillRect(option.rect, selected ? option.palette.highlight() : option.palette.base());
    const QPixmap pixmap = value.value<QPixmap>();
    painter->drawPixmap(option.rect.topLeft() + QPoint(2, 2), pixmap);
}

QSize CurveTreeItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Just column 1 takes its size from the pixmap; other cells use the base class's hint.
    if (index.column() == 1) {
        const QVariant value = index.data(Qt::DisplayRole);
        if (value.typeId() == QMetaType::QPixmap)
            return value.value<QPixmap>().size();
    }
    return QItemDelegate::sizeHint(option, index);
}
