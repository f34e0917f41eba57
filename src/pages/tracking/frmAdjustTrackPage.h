// The AdjustTrack page: reference points that correct a track.
#pragma once

#include "ui_frmAdjustTrackPage.h"
#include "widgets/CWKControlForm.h"

#include <QPointF>
#include <array>
#include <memory>

class CW_MacroCommand;
class MurnUpdater;

class frmAdjustTrackPage : public CWKControlForm {
    Q_OBJECT
public:
    explicit frmAdjustTrackPage(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~frmAdjustTrackPage() override;

    CW_MODULE eGetModule() const override;
    bool bSupportsLayerDisplay() override;
    bool bSupportsPreview() override;
    bool bSupportsTrace() override;
    bool bSupportsKeyframeableParameters() override;
    bool bUseRenderCurrentFrame() override;
    bool bSupportsMesh() override;
    bool bWillHandleTransformationTools() override;
    bool showInternalKeyframes() override;
    void vReleaseProject() override;

    // Keyframing by the whole layer (the combo box's "Corner Pin") rather than by point.
    bool bGetKeyframeWholeLayer() const { return m_bKeyframeWholeLayer; }

public slots:
    void vInitialize() override;
    // Entering the page: a visible layer without reference points gets one per surface
    // corner, as an undo step of its own.
    void sltControlFormChanged(int index) override;
    void sltSetWidgetsState(CWKGUI_STATE state) override;
    void sltStoreParameters() override;
    void sltStoreGlobalParameters() override;
    void sltRestoreParameters(CW_Instance project) override;
    void mousePress(
        float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, bool& showMenu, bool* menuItems) override;
    void mouseMove(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, CW_CURSOR& cursor) override;
    void mouseRelease(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw) override;
    void sltRenderOverlay(bool interactive) override;
    void keyPressEvent(QKeyEvent* e) override;
    void sltZoomWindowsActive(CW_Instance project, bool& first, bool& second, bool& third) override;
    // Lets go of the current point's parameters that the four edits observe.
    void sltUnbindParameters();

    void btnUpperLeftReferencePoint_clicked();
    void btnUpperRightReferencePoint_clicked();
    void btnLowerLeftReferencePoint_clicked();
    void btnLowerRightReferencePoint_clicked();
    void btnNextReferencePoint_clicked();
    void btnNewReferencePointForwards_clicked();
    void btnNewReferencePointBackwards_clicked();
    void btnDeleteReferencePoint_clicked();
    void btnResetReferencePoints_clicked();
    void btnNudgeUp_clicked();
    void btnNudgeDown_clicked();
    void btnNudgeLeft_clicked();
    void btnNudgeRight_clicked();
    void btnOptimizePosition_clicked();
    void btnSetMaster_clicked();
    void btnSetMasterAll_clicked();
    void btnSmoothSelectedFrames_clicked();
    void btnImportTrackingData_clicked();
    void btnExportTrackingData_clicked();
    void iccboxKeyframeOptions_activated(int index);

private:
    // What the page passes to the engine's tools besides the viewer's switches.
    std::array<bool, 3> stctPageToolValues() const;
    // Whether there is a current point that Delete and Backspace would remove.
    static bool bHasCurrentPoint();
    // The edits observe the current point's parameters, or nothing for layer 0 or without
    // a current point.
    void vBindParameters(CW_Instance project, int layer);
    void vReleaseUpdaters();
    // One point per surface corner that has none, at the surface's corners at the current
    // frame; the first one made current. Without a macro, an undo step of its own.
    void vCreateInitialReferencePoints(CW_Instance project, CW_MacroCommand* macro);
    // The common shapes of the commands: pick a corner's active point; make a point for
    // later or earlier frames; move the current point by a step; set master frames.
    void vSelectCorner(const char* tag, int corner);
    void vNewReferencePoint(const char* tag, const QString& macroName, bool forwards);
    void vNudge(const char* tag, float dx, float dy);
    void vSetMasterFrames(const char* tag, bool all);
    void vDrawZoomWindows(CW_Instance project, int corner, int offset, unsigned int reference);
    // A left press of the pointer on an active reference point takes that point; its drag
    // moves it at the current frame, and the release makes the drag one undo step.
    bool bStartPointDrag(CW_Instance project, float x, float y, CW_INPUTDEVICEFLAGS flags);
    void vDragPointTo(CW_Instance project, float x, float y);

    Ui::frmAdjustTrackPage ui;
    // Master (or reference) frame window and current frame window drawn.
    bool m_abZoomWindows[2] = {false, false};
    bool m_bKeyframeWholeLayer = false;
    // The point being dragged, where it was and where it was pressed; no macro while none is.
    struct PointDrag {
        int iCorner = -1;
        int iOffset = -1;
        unsigned int uiFrame = 0;
        QPointF ptFrom;
        QPointF ptPress;
        bool bMoved = false;
        std::unique_ptr<CW_MacroCommand> pMacro;
    };
    PointDrag m_drag;
    std::shared_ptr<MurnUpdater> m_pSearchRegionXUpdater;
    std::shared_ptr<MurnUpdater> m_pSearchRegionYUpdater;
    std::shared_ptr<MurnUpdater> m_pMaxMotionXUpdater;
    std::shared_ptr<MurnUpdater> m_pMaxMotionYUpdater;
};
