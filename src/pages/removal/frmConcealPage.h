// The Conceal page: areas of a shot hidden by smoothing, noise, pixellation or a colour inside
// the current layer's shape, rendered into an output clip; with Track on Render the layer is
// tracked as the run goes.
#pragma once

#include "pages/MotionModelBoxes.h"
#include "pages/removal/RegionRenderRuns.h"
#include "ui_frmConcealPage.h"
#include "widgets/CWKControlForm.h"

#include <memory>

class CW_ConcealParameterSet;
class MurnUpdater;

class frmConcealPage : public CWKControlForm {
    Q_OBJECT
public:
    explicit frmConcealPage(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~frmConcealPage() override;

    CW_MODULE eGetModule() const override;
    bool bSupportsLayerDisplay() override;
    void vReleaseProject() override;

    // The current layer's output clip made when it has none: "Conceal_" and the input
    // clip's name, a clip of that name in the same family reused.
    void bEnsureConcealOutputClip(CW_Instance project);
    // The run's frame counts from the current frame (0: nothing to render); with tracking
    // the run reaches the clip's end.
    static unsigned int uiForwardsFrameCount(
        unsigned int current, unsigned int last, long long outPoint, bool tracking, unsigned int clipFrames);
    static unsigned int uiBackwardsFrameCount(unsigned int current, unsigned int first, long long inPoint);

public slots:
    void vInitialize() override;
    void sltSetWidgetsState(CWKGUI_STATE state) override;
    void sltStoreParameters() override;
    void sltStoreGlobalParameters() override;
    void sltRestoreParameters(CW_Instance project) override;
    void mousePress(
        float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, bool& showMenu, bool* menuItems) override;
    void mouseMove(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, CW_CURSOR& cursor) override;
    void mouseRelease(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw) override;
    void keyPressEvent(QKeyEvent* e) override;
    void sltRenderOverlay(bool interactive) override;
    void sltZoomWindowsActive(CW_Instance project, bool& first, bool& second, bool& third) override;
    void sltReRenderCurrentFrame() override;

protected slots:
    void btnRenderThis_clicked() override;
    void btnRenderForwards_clicked() override;
    void btnRenderBackwards_clicked() override;
    void btnUndoRenderAll_clicked() override;
    void btnUndoRenderThis_clicked() override;

private slots:
    void iccboxInputClip_activated(int selection);
    void iccboxOutputClip_activated(int selection);
    void btnNewOutputClip_clicked();
    void chkbxApplySmoothing_clicked();
    void chkbxApplyNoise_clicked();
    void chkbxApplyColour_clicked();
    void btnPixellation_clicked();
    void btnSelectColour_clicked();
    void chkbxMotionModelTranslation_clicked();
    void chkbxMotionModelRotationAndScale_clicked();
    void chkbxMotionModelShear_clicked();
    void chkbxMotionModelPerspective_clicked();

private:
    CW_ConcealParameterSet* pGetParameters(CW_Instance project) const;
    void vDetachParameterWidgets();
    CW_CLIP_ID eRunOutputClip(CW_Instance project);
    void vStartRun(CW_Instance project, unsigned int count, regionruns::Direction direction);
    // The parameters stored before a render slot's own run, which starts no second one.
    void vStoreForRun();
    void vReRenderConcealFrame(CW_Instance project);
    void vWriteMotionModel(int model);
    // A click on a motion-model box: the model the box's rule writes, if any; tag names the
    // handler at the engine's checkpoint.
    void vApplyMotionModelRule(const MotionModelBox& box, bool checked, const char* tag);
    void vUpdateMarks(CW_Instance project);
    void vConfigureCombos(CW_ConcealParameterSet* p);

    Ui::frmConcealPage ui;
    std::shared_ptr<MurnUpdater> m_pSmoothSize;
    std::shared_ptr<MurnUpdater> m_pNoiseLevel;
    std::shared_ptr<MurnUpdater> m_pBoxSize;
    std::shared_ptr<MurnUpdater> m_pColourAlpha;
    bool m_bSettingMotionModel = false;
    // Whether a render slot is storing the parameters just before its own run.
    bool m_bStoringForRun = false;
    bool m_bPressToolPosition = false;
    float m_fPressToolX = 0.0f;
    float m_fPressToolY = 0.0f;
};
