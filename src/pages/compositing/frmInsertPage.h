// The Insert page: an insert clip put onto a layer's tracked surface and rendered into
// output clips. The form and the keys (frmInsertPage.cpp), the parameter setters
// (frmInsertPageSetters.cpp), the widget state, restore and bindings
// (frmInsertPageState.cpp) and the renders and clips (frmInsertPageRender.cpp).
#pragma once

#include "ui_frmInsertPage.h"
#include "widgets/CWKControlForm.h"

#include <QList>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class frmSparseClip;
class CWKNumericLineEdit;
class MurnUpdater;
class QLineEdit;

class frmInsertPage : public CWKControlForm {
    Q_OBJECT
public:
    // One of the layer's switches among its insert parameters.
    using InsertSwitch = Murn::NumericParameter<bool>* const CW_InsertParameterSet::*;

    explicit frmInsertPage(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~frmInsertPage() override;

    CW_MODULE eGetModule() const override;
    bool bSupportsLayerDisplay() override;

    // Registers the current layer's derived clips that its parameters lack ("Composite",
    // "Layer", "Luminance", "Filled").
    void vRegisterDerivedClips(CW_Instance project);
    // The clip the viewer should show after a render.
    CW_CLIP_ID eChooseClipToDisplay(CW_Instance project, CW_InsertParameterSet* parameters);
    // The render hub: re-renders the current frame after an edit when the viewer's "render on
    // parameter change" is on. One refused because a run is going is made once more when the
    // run ends.
    void vRenderCurrentFrameIfEnabled(CW_Instance project);
    // Accepts a clip as an alpha (matte) clip, or refuses it (0); an RGB clip is converted to
    // grey levels when the user agrees, as a step of the command.
    CW_CLIP_ID checkAlphaClip(QWidget* parent, CW_CLIP_ID clip, CW_MacroCommand* command);
    // The text of the reference-frame list.
    QString qstrFilterReferenceFrameList() const;
    // Whether the current frame is one of the listed reference frames.
    void bIsCurrentFrameAReferenceFrame(CW_Instance project, bool& isReference);
    // The number list typed into a frame field: every character but digits and commas splits
    // it; entries that do not read as a number are left out.
    static std::vector<long long> vecReadFrameList(const QString& text);

public slots:
    void vInitialize() override;
    void sltControlFormChanged(int index) override;
    void sltSetWidgetsState(CWKGUI_STATE state) override;
    void sltRestoreParameters(CW_Instance project) override;
    void mousePress(
        float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, bool& showMenu, bool* menuItems) override;
    void mouseMove(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, CW_CURSOR& cursor) override;
    void mouseRelease(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw) override;
    void sltRenderOverlay(bool interactive) override;
    void keyPressEvent(QKeyEvent* e) override;
    void sltZoomWindowsActive(CW_Instance project, bool& first, bool& second, bool& third) override;
    void vUpdateOutputClipRange(CW_Instance project) override;
    void sltReRenderCurrentFrame() override;
    // Gives the parameter-bound widgets the current layer's parameters, or none.
    void vBindWidgets(bool bind);

    // Parameter setters of the check boxes and radios.
    void chkbxGenerateLuminanceClips_clicked();
    void chkbxUseAlphaOfLayer_clicked();
    void chkbxUseAlphaOfBackground_clicked();
    void chkbxInvertAlphaOfLayer_clicked();
    void chkbxInvertGarbageMatte_clicked();
    void chkbxInvertAlphaOfBackground_clicked();
    void rbtnLuminanceEffectsOff_clicked();
    void chkbxShadowsFromSamples_clicked();
    void chkbxShadowsFromFilteredImages_clicked();
    void chkbxBuildEveryFilteredFrame_clicked();
    void chkbxAntialiasing_clicked();
    void chkbxGenerateRenderMatteClip_clicked();
    void chkbxFocusBlur_clicked();
    void chkbxMotionBlur_clicked();
    void chkbxEdgeEnhancement_clicked();
    void chkbxApplyBlackFilter_clicked();
    void chkbxApplyWhiteFilter_clicked();
    void chkbxApplyRedFilter_clicked();
    void chkbxApplyGreenFilter_clicked();
    void chkbxApplyBlueFilter_clicked();
    void rbtnLinearLuminanceModel_clicked();
    void rbtnQuadraticLuminanceModel_clicked();
    void rbtnBrightnessCloneFill_clicked();
    void rbtnBrightnessSmoothFill_clicked();
    void rbtnColourCloneFill_clicked();
    void rbtnColourSmoothFill_clicked();
    void chkbxRestrictFillToRenderedArea_clicked();
    void chkbxUseGarbageMatteOfLayer_clicked();
    void chkbxApply3DSurfaceDepthEffect_clicked();
    void rbtnGreyLevelLuminanceMap_clicked();
    void rbtnColourLuminanceMap_clicked();
    void chkbxLockHorizontalEdgeWidths_clicked();
    void chkbxLockVerticalEdgeWidths_clicked();
    void chkbxLockAllEdgeWidths_clicked();
    void edtFilterReferenceFrameList_returnPressed();
    void btnAddFilterReferenceFrame_clicked();
    void btnRemoveReferenceFrame_clicked();
    void btnNewColourSampleGroup_clicked();
    void btnNewSample_clicked();
    void btnDeleteSample_clicked();
    void vPreviewFill();
    void cboxMeshResolutionLevel_currentIndexChanged(int index);

    // Clips, renders and the export.
    void iccboxInputClip_activated(int index);
    void iccboxLayerClip_activated(int index);
    void iccboxOutputClip_activated(int index);
    void btnNewClip_clicked();
    void btnEditLuminanceReferenceClip_clicked();
    void btnExportOffsetTrackingData_clicked();
    void onInsertClipChanged(Vosk::Change& change);
    void vRefreshInsertClipWidgets();
    void vSetROIWidgetsEnabled(bool enable);
    // The widgets follow the current frame of the open project.
    void onProjectChanged(CW_Instance project);
    void onCurrentFrameChanged(float frame);

    // The region of interest, alpha clips, offsets and nudges: done by the page's
    // viewer-editing part.
    void dedtROILeft_changed();
    void dedtROIRight_changed();
    void dedtROIBottom_changed();
    void dedtROITop_changed();
    void btnResetROI_clicked();
    void btnFitROIToSurface_clicked();
    void btnFitSurfaceToROI_clicked();
    void btnResetEdgeWidth_clicked();
    void btnResetOffset_clicked();
    void iccboxAlphaInputClip_activated(int index);
    void iccboxAlphaInsertClip_activated(int index);
    void btnNudgeUp_clicked();
    void btnNudgeDown_clicked();
    void btnNudgeLeft_clicked();
    void btnNudgeRight_clicked();
    void btnTrackingScaleReferenceThisFrame_clicked();

public:
    // With the mesh shown the arrow keys nudge its selected points rather than step frames.
    bool bTakesViewerKey(const QKeyEvent* e) const override;

protected:
    bool event(QEvent* e) override;

protected slots:
    void btnRenderThis_clicked() override;
    void btnRenderForwards_clicked() override;
    void btnRenderBackwards_clicked() override;
    void btnUndoRenderAll_clicked() override;
    void btnUndoRenderThis_clicked() override;

private:
    // The current layer's insert parameters; null without a project or layer.
    static CW_InsertParameterSet* pGetParameters(CW_Instance project);
    // One check box's or radio's value written at the current frame as one undo step.
    void vSetLayerParameter(InsertSwitch member, bool value);
    // The same for a fill filter's: followed by the hub or the fill preview.
    void vSetFillParameter(InsertSwitch member, bool value);
    // The same for a box whose change previews the fill unless renders follow each edit.
    void vSetFillPreviewParameter(InsertSwitch member, bool value);
    // A command of several values at the current frame, committed as one step.
    void vCommitValues(const char* tag,
        const std::function<void(CW_Instance, CW_InsertParameterSet*, Vosk::CompositeCommand&)>& write,
        bool undoRenderFirst, bool refreshGL);
    void vRebindEdgeWidths();
    void vReleaseBindings();
    // The render slots: a run of frames from the current one with a per-frame step.
    void vStartRender(const char* tag, int direction);
    void vShowClip(CW_CLIP_ID clip);
    // The clip a key F5 to F7 chooses; accepted tells whether the key is taken.
    CW_CLIP_ID eClipForKey(int key, CW_Instance project, CW_InsertParameterSet* parameters, bool& accepted);
    void vSetFrameListText(CW_Instance project, CW_InsertParameterSet* parameters);
    void vSetReferenceFrame(const char* tag, bool add);
    // A colour-sample button: adds a sample at the viewer's last mouse position with add, or
    // deletes the selected one without.
    void vColourSampleAction(const char* tag, void (*add)(CW_Instance, float, float));
    // Fills the current frame's filled clip when a fill filter is on (showing it when asked),
    // else drops its image there.
    void vFillPreview(CW_Instance project, CW_InsertParameterSet* parameters, bool show);
    void vRestoreWidgets(CW_Instance project, CW_InsertParameterSet* parameters);
    void vRepairClips(CW_Instance project, CW_InsertParameterSet* parameters);
    // Every control of the page disabled, the mesh view's too.
    void vDisableControls();
    void vApplyEnableRules(CW_Instance project, CW_InsertParameterSet* parameters);
    // The background, layer, output and alpha-background combos list their clips and show
    // the parameters' ones.
    void vConfigureClipCombos(CW_Instance project, CW_InsertParameterSet* parameters);
    // The region of interest in insert-clip pixels, with the ranges of its fields.
    void vShowROI(CW_Instance project, CW_InsertParameterSet* parameters);
    void vAttachInsertClipObserver(CW_InsertParameterSet* parameters);
    void vDetachInsertClipObserver();
    // Reads the outputs of a numeric edit's binding once its edit is committed.
    void vWatchNumericEdits();
    // The page's numeric edits but the region of interest (shown in pixels), each with the
    // parameter it shows, by the parameter's value type: what is bound, restored and written.
    template <class T> using EditRows = std::vector<std::pair<CWKNumericLineEdit*, Murn::NumericParameter<T>*>>;
    EditRows<float> vecFloatEdits(CW_InsertParameterSet* parameters) const;
    EditRows<double> vecDoubleEdits(CW_InsertParameterSet* parameters) const;
    EditRows<unsigned int> vecWholeEdits(CW_InsertParameterSet* parameters) const;
    // Runs work on the current layer's insert parameters under the engine checkpoint tag,
    // reporting a failure; nothing without them.
    void vWithParameters(const char* tag, const std::function<void(CW_Instance, CW_InsertParameterSet*)>& work);
    void vSetLuminanceMap(bool colour);
    // One edge of the region of interest typed in insert-clip pixels: 0 left, 1 right,
    // 2 bottom, 3 top.
    void vEditROIEdge(const char* tag, int edge);
    // Reset ROI and Fit ROI to Surface: the region in one step, with the hub.
    void vSetROI(const char* tag, bool fit);
    void vNudge(float dx, float dy);
    // An alpha combo's choice written as one "SetLinkToTracker" step.
    void vChooseAlphaClip(bool insert, int index);
    // Whether the press at (x, y) grabs an edge of the region of interest, with the tolerance
    // and the region in insert-clip pixels counted upwards; near holds left, right, bottom,
    // top.
    bool bNearROIEdge(CW_Instance project, CW_InsertParameterSet* parameters, float x, float y, bool near[4]);
    void vRoiDragMove(CW_Instance project, CW_InsertParameterSet* parameters, float x, float y, CW_INPUTDEVICEFLAGS flags);
    void vRoiDragRelease(CW_Instance project, CW_InsertParameterSet* parameters);
    // The viewer's mouse: work on the open project and the current layer's insert parameters
    // (null without a layer) under the engine checkpoint tag, reporting a failure; nothing
    // without an open project.
    void vWithViewerInput(const char* tag, const std::function<void(CW_Instance, CW_InsertParameterSet*)>& work);
    // Whether the pointer holds an edge of the region of interest.
    bool bDraggingROI() const;

    Ui::frmInsertPage ui;
    QList<QLineEdit*> m_lstHorizontalEdges;
    QList<QLineEdit*> m_lstVerticalEdges;
    QList<QLineEdit*> m_lstAllEdges;
    QList<Murn::NumericParameter<float>*> m_lstHorizontalEdgeParameters;
    QList<Murn::NumericParameter<float>*> m_lstVerticalEdgeParameters;
    QList<Murn::NumericParameter<float>*> m_lstAllEdgeParameters;
    std::vector<std::shared_ptr<MurnUpdater>> m_vecBindings;
    std::vector<std::shared_ptr<MurnUpdater>> m_vecEdgeBindings;
    // The viewer drag state: six flags and two indices. Flags 0 to 4 are the region of
    // interest's top, bottom, left and right edges and its move as a whole.
    bool m_abDragFlags[6] = {false, false, false, false, false, false};
    int m_aiDragIndices[2] = {-1, -1};
    // The region drag: where the pointer was at the last step (insert-clip pixels, counted
    // upwards), its distance from the grabbed edges at the press, the region at the press
    // (left, bottom, right, top, fractions) as a start and a working copy, and a counter.
    float m_fPressX = 0.0f;
    float m_fPressY = 0.0f;
    float m_fDragOffsetX = 0.0f;
    float m_fDragOffsetY = 0.0f;
    float m_afStartROI[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    float m_afWorkingROI[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    int m_iDragCounter = 0;
    // The engine's tool position at the last press that went to the engine.
    bool m_bToolPositionValid = false;
    float m_fToolX = 0.0f;
    float m_fToolY = 0.0f;
    // The insert-clip parameter the page observes, and whether it does.
    bool m_bObservingInsertClip = false;
    Murn::ParameterWithoutType* m_pObservedInsertClip = nullptr;
    // The dialog of the luminance reference clip, made on first use and shared by every use.
    frmSparseClip* m_pLuminanceReferenceDialog = nullptr;
    // A hub render was refused while a run went; it is made when the run ends.
    bool m_bRenderPending = false;
};
