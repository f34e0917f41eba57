// One keyframed numeric parameter as an item of the curve editor's scene: a node per key and
// the segments between and beyond them. The parameter is the only store of key data; every
// change it reports brings the nodes and segments in line.
#pragma once

#include <QGraphicsObject>
#include <QList>
#include <QPointer>
#include <memory>
#include <set>
#include <vector>

class CurveModel;
class CurveNode;
class CurveSegment;

namespace Murn {
class NumericParameterWithoutType;
}
namespace Vosk {
class Change;
class CompositeCommand;
} // namespace Vosk

class Curve : public QGraphicsObject {
    Q_OBJECT
public:
    enum { Type = UserType + 1 };

    Curve(CurveModel* scene, Murn::NumericParameterWithoutType* parameter);
    // Lets go of the parameter, so that no change reaches a curve that is gone.
    ~Curve() override;

    int type() const override { return Type; }
    Murn::NumericParameterWithoutType* parameter() const { return m_pParameter; }
    CurveModel* curveModel() const;

    void addKeyAt(float time);
    void removeKeyAt(unsigned int index);
    void toggleKeyAtPlayPosition();
    CurveNode* nodeAtTime(double time) const;
    CurveNode* nodeAt(unsigned int index) const;
    unsigned int nodeCount() const { return unsigned(m_nodes.size()); }
    const QList<QPointer<CurveSegment>>& segments() const { return m_segments; }
    // The before-segment (no left node) and after-segment (no right node).
    CurveSegment* beforeSegment() const;
    CurveSegment* afterSegment() const;
    double valueAt(float time) const;
    bool isActive() const { return m_bActive; }
    bool isLocked() const { return m_bLocked; }
    void setActive(bool on);
    void selectAllNodes(bool on);
    void setLocked(bool on);
    void setShown(bool on);
    void armMove() { m_bMoveArmed = true; }
    void setApplyMoves(bool on) { m_bApplyMoves = on; }
    QRectF itemBounds(double from, double to, bool selectedOnly) const;
    void saveSelection();
    void restoreSelection();
    void storePressState();
    void commitMove(Vosk::CompositeCommand& command);
    bool moveSelectedNodes(const QPointF& delta);
    void insertNode(unsigned int index);
    void removeNode(CurveNode* node);
    void swapNodes(CurveNode* a, CurveNode* b);
    void setInterpolationOfSelected(int kind, Vosk::CompositeCommand& command);
    int commonInterpolation(std::set<int>* kinds = nullptr) const;
    void updateAllSegments();
    void vPrepareGeometryChange() { prepareGeometryChange(); }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    QRectF boundingRect() const override;
    bool contains(const QPointF& point) const override;
    bool intersects(const QRectF& rect) const;

signals:
    void curveChanged();

public slots:
    void parameterChanged(Vosk::Change& change);

protected:
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void vDropParameter();
    CurveSegment* pAddSegment(CurveNode* left, CurveNode* right);

    std::vector<QPointer<CurveNode>> m_nodes;
    std::vector<bool> m_savedSelection;
    QList<QPointer<CurveSegment>> m_segments;
    bool m_bActive = false;
    Murn::NumericParameterWithoutType* m_pParameter;
    bool m_bLocked = false;
    bool m_bMoveArmed = false;
    bool m_bApplyMoves = true;
};
