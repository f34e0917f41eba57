// One key of a curve's parameter in the curve editor: an icon at the key's time and value
// that is selected, dragged and right-clicked for the interpolation and extrapolation menu.
#pragma once

#include "CurveItem.h"

#include <QIcon>
#include <QMetaType>

#include "Murn.h"

class CurveSegment;

// The menu's choices as typed data.
enum ExtrapolationBeforeT : int {};
enum ExtrapolationAfterT : int {};
Q_DECLARE_METATYPE(Murn::Interpolation)
Q_DECLARE_METATYPE(ExtrapolationBeforeT)
Q_DECLARE_METATYPE(ExtrapolationAfterT)

class CurveNode : public CurveItem {
    Q_OBJECT
public:
    enum { Type = UserType + 3 };

    CurveNode(Curve* curve, unsigned int index, CurveSegment* left = nullptr, CurveSegment* right = nullptr);

    int type() const override { return Type; }
    Curve* curve() const override { return m_pCurve; }
    CurveModel* curveScene() const override;
    unsigned int index() const { return m_uiIndex; }
    void setIndex(unsigned int index) { m_uiIndex = index; }
    CurveSegment* leftSegment() const { return m_pLeftSegment; }
    CurveSegment* rightSegment() const { return m_pRightSegment; }
    void setLeftSegment(CurveSegment* segment) { m_pLeftSegment = segment; }
    void setRightSegment(CurveSegment* segment) { m_pRightSegment = segment; }
    float pressTime() const { return m_fPressTime; }
    void setPressTime(float time) { m_fPressTime = time; }
    double pressValue() const { return m_dPressValue; }
    void setPressValue(double value) { m_dPressValue = value; }

    float time() const;
    double value() const;
    // The key's time in frames.
    double frameTime() const;
    // Moves to where the parameter has the key and rebuilds both segments.
    void updatePosition();

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // The curve tree's icons, loaded with the node pixmaps.
    static QIcon iconHasKeyframes();
    static QIcon iconHasNoKeyframes();
    // The menu's entries: the choice's data when its submenu exists.
    static void vRegisterMetaTypes();

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void vShowMenu(const QPoint& screenPos);
    void vApplyChoice(const QVariant& data);

    Curve* m_pCurve;
    CurveSegment* m_pLeftSegment = nullptr;
    CurveSegment* m_pRightSegment = nullptr;
    unsigned int m_uiIndex;
    bool m_bPressed = false;
    float m_fPressTime = 0.0f;
    double m_dPressValue = 0.0;
    // Set while the node is placed from its key: that move is not a drag.
    bool m_bPlacing = false;
};
