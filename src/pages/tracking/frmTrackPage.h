// The Track page: planar tracking of layers.
#pragma once

#include "pages/MotionModelBoxes.h"
#include "ui_frmTrackPage.h"
#include "widgets/CWKControlForm.h"

#include <memory>

class MurnUpdater;
class CW_TrackingParameterSet;

class frmTrackPage : public CWKControlForm {
    Q_OBJECT
public:
    explicit frmTrackPage(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~frmTrackPage() override;

    // What a tracking run starts from, and what it hands the runner.
    struct RunInputs {
        unsigned int uiFrame = 0;
        // Frames of clip 1.
        unsigned int uiClipFrames = 0;
        // The frame slider's in and out points.
        int iInPoint = 0;
        int iOutPoint = 0;
        bool bInterlaced = false;
        bool bIndividualFields = false;
        unsigned int uiFrameJump = 1;
    };
    struct RunPlan {
        // False: nothing is handed to the runner.
        bool bStart = false;
        unsigned int uiFrames = 0;
        unsigned int uiStep = 1;
    };
    // Forwards to the out point (or the clip's end), backwards to the in point (or the
    // start), one step either way. A step never carries the frame past the range.
    static RunPlan stctPlanForwards(const RunInputs& in);
    static RunPlan stctPlanBackwards(const RunInputs& in);
    static RunPlan stctPlanNext(const RunInputs& in);
    static RunPlan stctPlanPrevious(const RunInputs& in);

    CW_MODULE eGetModule() const override;
    bool bSupportsLayerDisplay() override;
    bool bSupportsPreview() override;
    bool bSupportsTrace() override;
    bool bSupportsKeyframeableParameters() override;
    // Its bound fields are keyframe targets.
    bool bHasKeyframedParameters() override;
    bool bUseRenderCurrentFrame() override;
    bool bSupportsMesh() override;
    bool bWillHandleTransformationTools() override;
    bool showInternalKeyframes() override;
    QString qstrGetRenderCaption() override;

    // The zoom windows the last overlay drew: previous, current, next.
    bool bZoomWindowDrawn(int window) const { return window >= 0 && window < 3 && m_abZoomWindows[window]; }

public slots:
    void vInitialize() override;
    void sltSetWidgetsState(CWKGUI_STATE state) override;
    void sltStoreParameters() override;
    void sltStoreGlobalParameters() override;
    void sltRestoreParameters(CW_Instance project) override;
    void sltResetParameters() override;
    void sltReRenderCurrentFrame() override;
    void mousePress(
        float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, bool& showMenu, bool* menuItems) override;
    void mouseMove(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, CW_CURSOR& cursor) override;
    void mouseRelease(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw) override;
    void sltRenderOverlay(bool interactive) override;
    void keyPressEvent(QKeyEvent* e) override;
    void sltZoomWindowsActive(CW_Instance project, bool& first, bool& second, bool& third) override;
    // Lets go of every parameter the widgets observe.
    void sltUnbindParameters();

    // Parameter edits (filled by the pages that complete them), import and export.
    void iccboxInputClip_activated(int index);
    void chkbxTrackIndividualFields_clicked();
    void iedtFrameJump_changed();
    void rbtnLargeMotion_clicked();
    void rbtnSmallMotion_clicked();
    void rbtnManualTrack_clicked();
    void rbtnAutoChannel_clicked();
    void rbtnTrackLuminance_clicked();
    void chkbxMaxMotionHorizontalAuto_clicked();
    void chkbxMaxMotionVerticalAuto_clicked();
    void chkbxMotionModelTranslation_clicked();
    void chkbxMotionModelScale_clicked();
    void chkbxMotionModelRotation_clicked();
    void chkbxMotionModelShear_clicked();
    void chkbxMotionModelPerspective_clicked();
    void btnImportTrackingData_clicked();
    void btnExportTrackingData_clicked();
    void btnExportShapeData_clicked();
    void btnSmoothSelectedFrames_clicked();
    void btnNewTraceGroup_clicked();
    void btnDeleteTraceGroup_clicked();

protected slots:
    void btnRenderForwards_clicked() override;
    void btnRenderBackwards_clicked() override;
    void btnRenderNext_clicked() override;
    void btnRenderPrevious_clicked() override;
    // Take the track's keys away at the current frame, or at every frame of the clip; the
    // shape the user gave the layer stays.
    void btnUndoRenderThis_clicked() override;
    void btnUndoRenderAll_clicked() override;

protected:
    bool bConsultKeyMap(Qt::KeyboardModifiers modifiers) const override;

private:
    // The current layer's tracking parameters; null without a project or layer.
    static CW_TrackingParameterSet* pGetParameters(CW_Instance project);
    // The layer's manual-track flag at the current frame, as the mouse calls take it.
    static bool bManualTrackAtCurrentFrame(CW_Instance project);
    // Binds the widgets to the layer's parameters, or unbinds them for layer 0.
    void vBindParameters(CW_Instance project, int layer);
    void vReleaseUpdaters();
    // The common start of the four runs: the input clip shown, overlays on. The run's
    // inputs as the project and the frame slider hold them.
    RunInputs stctPrepareRun(CW_Instance project);
    void vStartTrackRun(const char* tag, RunPlan (*planner)(const RunInputs&), CW_BOOL (*step)(CW_Instance),
        int frameEvent, bool wholeRun);
    void vUndoTrack(const char* tag, bool allFrames);
    void vDrawZoomWindows(CW_Instance project, bool separateReference, unsigned int referenceFrame, bool hasTool,
        float toolX, float toolY);
    // Large or Small Motion with the search sizes for the input clip, or Manual Track; one
    // undo step.
    void vResetMotionSize(const char* tag, bool large, bool manual);
    // A switch of the layer's tracking parameters at the current frame; one undo step.
    void vSetBoolParameter(Murn::NumericParameter<bool>* const CW_TrackingParameterSet::*parameter, bool value);
    // A click on a motion-model box: the model the box's rule writes, if any.
    void vApplyMotionModelRule(const MotionModelBox& box, bool checked);
    void vSetMotionModel(CW_Instance project, Murn::NumericParameter<int>* parameter, int model);

    Ui::frmTrackPage ui;
    // Previous, current and next zoom window drawn.
    bool m_abZoomWindows[3] = {false, false, false};
    // Set while the motion-model boxes are set from the parameters.
    bool m_bRestoring = false;
    std::shared_ptr<MurnUpdater> m_pHorizontalUpdater;
    std::shared_ptr<MurnUpdater> m_pVerticalUpdater;
    std::shared_ptr<MurnUpdater> m_pSmoothingUpdater;
    std::shared_ptr<MurnUpdater> m_pMinPointsUpdater;
    std::shared_ptr<MurnUpdater> m_pRotationUpdater;
    std::shared_ptr<MurnUpdater> m_pZoomUpdater;
};
