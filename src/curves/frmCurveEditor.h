// The curve-editor page (the main window's second tab): the engine's parameter sets as a
// tree of curves, with a play head kept in step with the main window's frame.
#pragma once

#include "ui_frmCurveEditor.h"
#include "widgets/CWKControlForm.h"

namespace Murn {
class ParameterSet;
class ParameterWithoutType;
} // namespace Murn

class CurveModel;

class frmCurveEditor : public CWKControlForm, public Ui_frmCurveEditor {
    Q_OBJECT
public:
    explicit frmCurveEditor(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~frmCurveEditor() override;

    CW_MODULE eGetModule() const override { return CW_MODULE_CURVEEDITOR; }
    bool bSupportsLayerDisplay() override { return true; }
    bool bSupportsKeyframeableParameters() override { return true; }
    bool bUseRenderCurrentFrame() override { return true; }

    // The engine's notices, passed on by the main window: a parameter set appeared (a root
    // without a parent replaces what is loaded), a set goes, a parameter was picked or removed.
    void vSetActive(Murn::ParameterSet* parentSet, Murn::ParameterSet* set);
    void vUndo(Murn::ParameterSet* set);
    void vSetSelectedParameter(Murn::ParameterWithoutType* parameter);
    void vRemoveParameter(Murn::ParameterWithoutType* parameter);

    bool bIsActive() const { return m_bLoaded; }
    // What the notices last brought.
    Murn::ParameterSet* pGetLastParentSet() const { return m_pLastParentSet; }
    Murn::ParameterSet* pGetLastSet() const { return m_pLastSet; }
    Murn::ParameterSet* pGetLastUndoneSet() const { return m_pLastUndoneSet; }
    int iGetUndoCount() const { return m_iUndoCount; }
    Murn::ParameterWithoutType* pGetSelectedParameter() const { return m_pSelectedParameter; }
    Murn::ParameterWithoutType* pGetLastRemovedParameter() const { return m_pLastRemovedParameter; }

    // The main window's zoom, pan and translate tools switch the editor's own tool mode
    // (zoom 3, pan 2, translate 1, none 0); its current frame moves the play head.
    void vForward1(bool on);
    void vForward2(bool on);
    void vForward3(bool on);
    void vForward6(float frame);
    // A layer's name changed: the tree reads its names again.
    void vForward4();
    int iGetToolMode() const;
    float fGetPlayPosition() const;
    CurveModel* model() const;

signals:
    // The editor moved the current frame.
    void sigPlayPositionChanged(int iFrameNumber);

public slots:
    void vInitialize() override;
    // State 3 (a run) takes the window's input away; state 2 gives it back.
    void sltSetWidgetsState(CWKGUI_STATE eState) override;
    void sltRestoreParameters(CW_Instance) override { }
    void mousePress(float, float, CW_INPUTDEVICEFLAGS, bool&, bool&, bool*) override { }
    void mouseMove(float, float, CW_INPUTDEVICEFLAGS, bool&, CW_CURSOR&) override { }
    void mouseRelease(float, float, CW_INPUTDEVICEFLAGS, bool&) override { }
    void keyPressEvent(QKeyEvent* e) override;
    void sltZoomWindowsActive(CW_Instance, bool&, bool&, bool&) override { }
    // The main clip's time axis: play range and the offset of its first frame number,
    // time code or frame numbers on the labels, fields or frames.
    void sltSetPlayRangeAndOffset(float start, float end, float offset);
    void sltSetDisplayTimecode(bool displayTimecode, float frameRate);
    void sltSetInterlaced(bool interlaced, bool lowerFieldFirst);
    // The user moved the play head: it snaps to the whole frame, which the main window then
    // makes current.
    void playPositionChanged(qreal x);
    // The project goes: the tree, the curves and the copied keys with it.
    void clear();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool bIsCurrentTab() const;

    bool m_bMouseInside = false;
    // Set while the page itself moves the play head, so the move is not echoed.
    bool m_bSyncing = false;
    bool m_bLoaded = false;
    bool m_bConnected = false;
    Murn::ParameterSet* m_pLastParentSet = nullptr;
    Murn::ParameterSet* m_pLastSet = nullptr;
    Murn::ParameterSet* m_pLastUndoneSet = nullptr;
    int m_iUndoCount = 0;
    Murn::ParameterWithoutType* m_pSelectedParameter = nullptr;
    Murn::ParameterWithoutType* m_pLastRemovedParameter = nullptr;
};
