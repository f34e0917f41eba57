// The drawn span of a curve between two neighbouring keys, or its extrapolated part before
// the first key or after the last, or the whole line of a curve without keys. It builds the
// path its curve paints and answers hit tests; a Bezier span owns the tangent handles.
#pragma once

#include <QColor>
#include <QObject>
#include <QPainterPath>
#include <QPointer>

#include "Murn.h"

class Curve;
class CurveModel;
class CurveNode;
class CurveSegmentTangentHandle;
class QPainter;
struct Mor_BezierCurve;

class CurveSegment : public QObject {
    Q_OBJECT
public:
    CurveSegment(Curve* curve, CurveNode* left, CurveNode* right);
    ~CurveSegment() override;

    Curve* curve() const { return m_pCurve; }
    CurveModel* curveModel() const;
    CurveNode* leftNode() const { return m_pLeftNode; }
    CurveNode* rightNode() const { return m_pRightNode; }
    int kind() const { return m_iKind; }
    CurveSegmentTangentHandle* leftHandle() const { return m_pLeftHandle; }
    CurveSegmentTangentHandle* rightHandle() const { return m_pRightHandle; }
    Mor_BezierCurve* bezier() const { return m_pBezier; }
    const QPainterPath& path() const { return m_path; }

    void paint(QPainter* painter);
    QRectF boundingRect() const { return m_path.boundingRect(); }
    bool intersects(const QRectF& rect) const { return m_path.intersects(rect); }
    // Within 6 view pixels of the path.
    bool contains(const QPointF& point) const;
    void setLeftNode(CurveNode* node);
    void setRightNode(CurveNode* node);
    // The kind the parameter reports (no command).
    void setInterpolation(int kind);
    void setInterpolationAt(int kind, Vosk::CompositeCommand& command);
    void setExtrapolation(int kind, Vosk::CompositeCommand& command);
    void setLocked(bool on);
    void setActive(bool on);
    // The kind and both control offsets in parameter units.
    Murn::KeyTangents tangentRecord() const;
    // Places the handles where the parameter has the span's tangents.
    void vReadTangents();
    // The control offsets' times of a Bezier span that long as the parameter evaluates them:
    // when the span would run backwards in time, each is kept within the span. True when
    // they were changed. Any unit of time.
    static bool bKeepTimeForwards(double width, double& outTime, double& inTime);
    QColor colour() const;

public slots:
    void update();

private:
    void vBuildPath();
    void vAddEvaluatedSpan(QPainterPath& path, const QPointF& p0, const QPointF& p1, const QRectF& view) const;
    void vShowHandlesAsEvaluated(double width);
    void vMakeHandles();
    void vDropHandles();
    QPointF ptExtrapolationStart(const QPointF& end, const QPointF& reference, const QRectF& view, bool before) const;

    Curve* m_pCurve;
    CurveNode* m_pLeftNode = nullptr;
    CurveNode* m_pRightNode = nullptr;
    int m_iKind = 2;
    QPointer<CurveSegmentTangentHandle> m_pLeftHandle;
    QPointer<CurveSegmentTangentHandle> m_pRightHandle;
    Mor_BezierCurve* m_pBezier = nullptr;
    bool m_bLocked = false;
    QPainterPath m_path;
};
