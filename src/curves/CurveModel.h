// The curve editor's scene: every curve with its nodes, segments and tangent handles, the
// mapping between parameter time and value and the scene, the play position and its range,
// framing, tool tips and the mouse hooks of the editor scene.
#pragma once

#include "widgets/CWKScene.h"

#include <QList>

class Curve;
class CurveNode;
class CurveTreeModel;

namespace Murn {
class ParameterWithoutType;
}
namespace Vosk {
class Change;
class CompositeCommand;
} // namespace Vosk

class CurveModel : public CWKScene {
    Q_OBJECT
public:
    explicit CurveModel(QObject* parent = nullptr);
    ~CurveModel() override;

    // Time is in parameter units: frames, or fields on an interlaced scene (time spacing 2).
    // Scene x is xScale times the time everywhere (nodes, drags, frames); values grow upwards.
    double timeToSceneX(double time) const { return m_dXScale * time; }
    double sceneXToTime(double x) const { return x / m_dXScale; }
    double valueToSceneY(double value) const { return -(m_dYScale * value); }
    double sceneYToValue(double y) const { return -(y / m_dYScale); }
    double frameToSceneX(double frame) const { return (frame - m_iFrameOffset) * pixelsPerFrame(); }
    double sceneXToFrame(double x) const { return x / pixelsPerFrame() + m_iFrameOffset; }
    double timeToFrames(double time) const { return time / m_dTimeSpacing; }
    double pixelsPerFrame() const { return m_dTimeSpacing * m_dXScale; }
    // The time of the whole frame nearest to time (halves toward zero); -1 for an unknown
    // time spacing.
    double snapTime(double time) const;
    double visibleFirstFrame() const;
    double visibleLastFrame() const;

    void setScale(float scale);
    float scale() const { return m_fScale; }
    void setInterlaced(bool interlaced, bool lowerFieldFirst = false);
    bool isInterlaced() const { return m_bInterlaced; }
    double timeSpacing() const { return m_dTimeSpacing; }
    void setRangeStart(double start) { m_dRangeStart = start; }
    void setRangeEnd(double end) { m_dRangeEnd = end; }
    void setFrameOffset(int offset) { m_iFrameOffset = offset; }
    double rangeStart() const { return m_dRangeStart; }
    double rangeEnd() const { return m_dRangeEnd; }
    int frameOffset() const { return m_iFrameOffset; }
    void setTreeModel(CurveTreeModel* model) { m_pTreeModel = model; }
    CurveTreeModel* treeModel() const { return m_pTreeModel; }
    double playPosition() const { return m_dPlayPosition; }
    double xScale() const { return m_dXScale; }
    double yScale() const { return m_dYScale; }

    // Every undoable edit of the editor goes into the parameter's project history here.
    void registerCommand(Murn::ParameterWithoutType* parameter, Vosk::CompositeCommand& command);
    // Arms every curve once per mouse-move event, so a curve moves its nodes once per event.
    void armCurvesForMove();
    void updateAllPaths();
    bool isOnPlayhead(const QPointF& point) const;
    QList<Curve*> curves() const;
    // What the tool tip at the scene point says (empty: none).
    QString toolTipTextAt(const QPointF& point) const;

    // Editing of the selected keys of every curve; each user action is one undo step, but a
    // time nudge, which drags each curve's keys as the user would: one step per curve.
    void deleteSelectedKeys();
    void toggleKeyOnSelection();
    void copySelectedKeys();
    void pasteKeys();
    void nudgeTime(double frames);
    void nudgeValue(double delta);
    void smoothSelected(double strength);
    bool hasClipboard() const { return !m_clipboard.isEmpty(); }
    int clipboardSize() const { return int(m_clipboard.size()); }
    // Forgets the copied keys (a project change).
    void clearClipboard();
    // How many passes the last smoothing made.
    int lastSmoothingPasses() const { return m_iLastSmoothingPasses; }
    void keyPressEvent(QKeyEvent* event) override;

signals:
    void nodeWasSelected(CurveNode* node);
    void nodeHasChanged(CurveNode* node);
    void playPositionChanged(qreal position);
    void forceUpdateAllSignal();
    void updateUndoRedoGUI();

public slots:
    void setPlayPosition(qreal position);
    void nodeSelected(CurveNode* node);
    void nodeChanged(CurveNode* node);
    void frameSelected();
    void frameVisible();
    void forceUpdateAll();

protected:
    bool bHitTest(const QPointF& point) override;
    void vRubberBandSelect(const QList<QGraphicsItem*>& items, const QRectF& band) override;
    void vLeftPress(QGraphicsItem* item, const QPointF& point, Qt::KeyboardModifiers modifiers) override;
    void vRightPress(QGraphicsItem* item, const QPointF& point) override;
    void vClickRelease() override;
    void vHandlePress(const QPointF& point) override;
    void vHandleDrag(const QPointF& point) override;
    void vPanMiddlePress(Qt::KeyboardModifiers modifiers) override;
    void vPanRightPress(Qt::KeyboardModifiers modifiers) override;

    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void helpEvent(QGraphicsSceneHelpEvent* event) override;

private:
    struct ClipboardRecord {
        Murn::ParameterWithoutType* parameter;
        double time;
        double value;
    };
    QList<CurveNode*> selectedNodes() const;
    void vClipboardParameterChanged(const Murn::ParameterWithoutType* parameter, Vosk::Change& change);
    QString qstrCurveTip(const Curve* curve, const QPointF& point) const;
    void vFitView(const QRectF& rect);

    double m_dPlayPosition = 0.0;
    double m_dRangeStart = 0.0;
    double m_dRangeEnd = 0.0;
    double m_dXScale = 40.0;
    double m_dYScale = 40.0;
    bool m_bPlayheadDragging = false;
    CurveTreeModel* m_pTreeModel = nullptr;
    // Frame numbers shown are times in frames plus this; the editor runs from 0.
    int m_iFrameOffset = 0;
    bool m_bCurvePicking = false;
    double m_dTimeSpacing = 1.0;
    bool m_bInterlaced = false;
    float m_fScale = 2.0f;
    bool m_bMovesArmed = false;
    double m_dClipboardEarliest = 0.0;
    // The model watches every parameter it holds keys of, so no record outlives its parameter.
    QList<ClipboardRecord> m_clipboard;
    int m_iLastSmoothingPasses = 0;
};
