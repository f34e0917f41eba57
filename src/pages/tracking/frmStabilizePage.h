// The Stabilize page: the shot steadied on the current layer's track, written into an
// output clip named after the input clip.
#pragma once

#include "ui_frmStabilizePage.h"
#include "widgets/CWKControlForm.h"

#include <memory>
#include <set>

class MurnUpdater;
class CW_StabilizeParameterSet;

class frmStabilizePage : public CWKControlForm {
    Q_OBJECT
public:
    explicit frmStabilizePage(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~frmStabilizePage() override;

    CW_MODULE eGetModule() const override;
    bool bHasKeyframedParameters() override;
    bool bSupportsLayerDisplay() override;
    bool bSupportsPreview() override;
    bool bSupportsKeyframeableParameters() override;
    bool bUseRenderCurrentFrame() override;

    // The fixed-frame list's text form: the frames ascending, joined by "," without spaces.
    static QString qstrFixedFramesText(const std::set<unsigned int>& frames);
    // The fixed frames the parameter keys (value true), each plus the offset; frames that
    // would fall below 0 are left out.
    static std::set<unsigned int> setReadFixedFrames(const CW_StabilizeParameterSet& parameters, long long offset);
    // The export's reference frame: the smallest fixed frame within start..end, else start.
    static unsigned int uiExportReferenceFrame(
        const std::set<unsigned int>& fixedFrames, unsigned int start, unsigned int end);

public slots:
    void vInitialize() override;
    void sltSetWidgetsState(CWKGUI_STATE state) override;
    void sltStoreParameters() override;
    void sltRestoreParameters(CW_Instance project) override;
    void sltReRenderCurrentFrame() override;
    void sltInputClipRangeChanged(int kind, bool inMark, int frame) override;
    void mousePress(
        float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, bool& showMenu, bool* menuItems) override;
    void mouseMove(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, CW_CURSOR& cursor) override;
    void mouseRelease(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw) override;
    void sltRenderOverlay(bool interactive) override;
    void keyPressEvent(QKeyEvent* e) override;
    void sltZoomWindowsActive(CW_Instance project, bool& first, bool& second, bool& third) override;
    // Lets go of every parameter the widgets observe.
    void sltUnbindParameters();

    void iccboxInputClip_activated(int index);
    void iccboxStabilizeClip_activated(int index);
    void iccboxOutputClip_activated(int index);
    void updateParameters();
    void addCurrentFrameToFixedFrames();
    void removeCurrentFrameFromFixedFrames();
    void btnExportTrackingData_clicked();
    void btnNewClip_clicked();
    void chkbxXTranslation_clicked();
    void chkbxYTranslation_clicked();
    void chkbxRotation_clicked();
    void chkbxZoom_clicked();
    void chkbxXShear_clicked();
    void chkbxYShear_clicked();
    void chkbxXPerspective_clicked();
    void chkbxYPerspective_clicked();
    void chkbxFullDamping_clicked();
    void chkbxMaxDamping_clicked();
    void chkbxUseLayerMatte_clicked();
    void chkbxApplyMatteInComposite_clicked();
    void chkbxApplyCrop_clicked();
    void chkbxAutoFill_clicked();
    void chkbxBlend_clicked();
    void chkbxIllumination_clicked();
    void chkbxAutoShift_clicked();
    void chkbxAutoZoom_clicked();
    void chkbxEdgeEnhancement_clicked();
    void chkbxFillFromBackground_clicked();
    void onProjectManagerChanged(CW_Instance project);
    void onSelectedLayerChanged(int layer);

protected slots:
    void btnRenderThis_clicked() override;
    void btnRenderForwards_clicked() override;
    void btnRenderBackwards_clicked() override;

private:
    // The current layer's parameters; null without a project or layer.
    static CW_StabilizeParameterSet* pGetParameters(CW_Instance project);
    // The number clip 1's first frame is shown as: every frame text of the page adds it.
    static long long iFrameOffset(CW_Instance project);

    void vBindParameters(CW_Instance project, int layer);
    void vReleaseUpdaters();
    // The fixed-frame field read as frames (with the offset), keeping those on which the layer
    // exists; entries that are no whole number are left out.
    std::set<unsigned int> setParseFixedFrames(CW_Instance project);
    // Writes the clips, the range, the smoothing length and the fixed frames as one undo step.
    void vCommit(CW_Instance project, const std::set<unsigned int>& fixedFrames);
    // The parse-edit-commit of the fixed-frame slots.
    void vEditFixedFrames(const char* tag, int change);
    void vApplyEnableRules();
    // One check box's parameter set from its state at the current frame, as one undo step.
    void vSetBoolParameter(
        Murn::NumericParameter<bool>* const CW_StabilizeParameterSet::*member, bool value, bool checkpoint);
    void vCheckBoxClicked(Murn::NumericParameter<bool>* const CW_StabilizeParameterSet::*member, bool value);
    void vConfigureClipCombos(CW_Instance project, unsigned int frame);
    void vClipComboActivated(
        int index, Murn::NumericParameter<unsigned int>* const CW_StabilizeParameterSet::*member, const char* tag);
    // Makes sure the layer has an output clip fitting its input clip: keeps the one it has,
    // takes over a clip of the derived name that no other layer renders into, or registers one.
    void vPrepareOutputClip(CW_Instance project);
    // What a run lacks (no input clip, no clip to stabilise); empty when it can start.
    QString qstrMissingClips(CW_Instance project);
    void vRun(CW_Instance project, unsigned int frames, int frameEvent, CW_BOOL (*step)(CW_Instance));
    // Forwards to the end of the range, or backwards to its start.
    void vRunThroughRange(bool forwards, const char* tag);
    void vReRender(CW_Instance project);

    Ui::frmStabilizePage ui;
    QString m_qstrLastTabText;
    std::shared_ptr<MurnUpdater> m_pSearchRangeUpdater;
    std::shared_ptr<MurnUpdater> m_pSmoothingUpdater;
    std::shared_ptr<MurnUpdater> m_pSharpenUpdater;
    // Set while a render slot stores its parameters: the commit does not start a render of
    // its own, which would refuse the slot's run.
    bool m_bStoringForRun = false;
};
