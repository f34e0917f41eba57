// The Remove page: objects removed from the shot. The current layer's shape marks the region
// to fill; its parameters, render runs, output clip and clean plates are kept here.
#pragma once

#include "pages/removal/RegionRenderRuns.h"
#include "ui_frmRemovePage.h"
#include "widgets/CWKControlForm.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <string>

class CW_RemoveParameterSet;
class MurnUpdater;
class frmSparseClip;
class QEvent;

class frmRemovePage : public CWKControlForm {
    Q_OBJECT
public:
    explicit frmRemovePage(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~frmRemovePage() override;

    CW_MODULE eGetModule() const override;
    bool bSupportsLayerDisplay() override;
    QString qstrGetRenderCaption() override;
    void vReleaseProject() override;

    // The press and release that the Remove, Stabilize and Matte pages share: the engine's
    // tools get the point with the viewer's six shape-view switches and the keyframe
    // manager's auto-key switch. Failures are shown on the page.
    static void vSharedMousePress(
        QWidget* page, float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, bool* menuItems);
    static void vSharedMouseRelease(QWidget* page, float x, float y, CW_INPUTDEVICEFLAGS flags);

    // The overlay that the Remove, Matte and Conceal pages share: the module's selections with
    // the viewer's switches and, with zoom windows on, the keyframe zoom windows (a control
    // point selected) or the mouse's at the pointer. Drawing failures go to report.
    struct SharedOverlay {
        CW_MODULE eModule;
        // The edge drawn around the selections at the current frame; none when empty.
        std::function<float(CW_Instance, unsigned int)> edgeWidth;
        // Before the pointer has been over the viewer, the mouse's zoom window is at the tool.
        bool bPointerFromTool = false;
        std::function<void(CW_Instance, const std::string&)> report;
    };
    static void vSharedRenderOverlay(CWKControlForm* page, const SharedOverlay& overlay);

    // The frames a run covers from the current frame towards the selection's end (forwards)
    // or start, stopping at the play range's out (in) point when it lies between; 0 when the
    // current frame lies past that end.
    static unsigned int uiForwardsFrameCount(unsigned int current, unsigned int last, long long outPoint);
    static unsigned int uiBackwardsFrameCount(unsigned int current, unsigned int first, long long inPoint);
    // A three-valued parameter (0..2) set at the current frame by the keyed-value rule and
    // committed as one undo step.
    static bool bSetEnumParameterCmd(
        Murn::NumericParameter<unsigned int>* parameter, unsigned int value, CW_Instance project);

    // The current layer's output clip, registered when it has none yet; 0 without an input
    // clip or parameters.
    CW_CLIP_ID eEnsureOutputClip(CW_Instance project);
    // The output clip's rendered frames as the slider's second mark row.
    void vUpdateOutputClipRange(CW_Instance project) override;
    // The frame rendered again while the view options ask for renders on changes.
    void vRenderCurrentFrameOnChange(CW_Instance project);
    void vBindParameterWidgets(bool bind);
    // Makes the current layer the only one the module renders, as one undo step; true when
    // nothing had to change.
    virtual bool onLayerSelected();

    // The shared clean-plate dialog; null until first used.
    frmSparseClip* pGetSparseClipDialog() const;

public slots:
    void vInitialize() override;
    void sltSetWidgetsState(CWKGUI_STATE state) override;
    void sltStoreParameters() override;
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
    void btnRemoveIlluminationModelNone_clicked();
    void btnRemoveIlluminationModelLinear_clicked();
    void btnRemoveIlluminationModelInterpolate_clicked();
    void chkbx3DCompensation_clicked();
    void chkbxFloodFill_clicked();
    void blendRandomiseModeChanged(bool on);
    void btnNewClip_clicked();
    void btnEditCleanPlates_clicked();
    void btnCreateCleanPlate_clicked();
    void iedtInputRangeMin_changed();
    void iedtInputRangeMax_changed();
    void iccboxInputClip_activated(int index);
    void iccboxCleanplateClip_activated(int index);
    void iccboxOutputClip_activated(int index);
    void chkbxUseCleanplatesExclusively_clicked();

private:
    CW_RemoveParameterSet* pGetParameters(CW_Instance project) const;
    void vDetachParameterWidgets();
    // Starts a run of count frames (1: the current frame); runs through a range first make
    // room in the frame cache for the input clip.
    void vStartRun(CW_Instance project, unsigned int count, regionruns::Direction direction);
    void vRunThroughRange(bool forwards, const char* tag);
    void vWriteIlluminationModel(unsigned int model);
    void vSearchRangeChanged(bool last, const char* tag);
    void vConfigureCombos(CW_Instance project, CW_RemoveParameterSet* p);
    void vShowClip(CW_CLIP_ID clip);
    frmSparseClip* pSparseClip();

    Ui::frmRemovePage ui;
    int m_iLastActivatedLayer = -1;
    // The project the layer was activated in: another project's layer may have the same ID.
    CW_Instance m_pActivatedIn = nullptr;
    std::shared_ptr<MurnUpdater> m_pDissolveWidth;
    std::shared_ptr<MurnUpdater> m_pFramesBefore;
    std::shared_ptr<MurnUpdater> m_pFramesAfter;
    std::shared_ptr<MurnUpdater> m_pStep;
    std::shared_ptr<MurnUpdater> m_pInterpolatedSmoothing;
    std::shared_ptr<MurnUpdater> m_pFloodFillSmoothing;
    QPointer<frmSparseClip> m_pSparseClip;
};
