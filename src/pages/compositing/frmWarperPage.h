// The Warper page: a 17 x 17 mesh warp of the input clip, or of the layer's insert clip onto
// the input clip (insert-warp mode). The form, widget state, restore, keys and options
// (frmWarperPage.cpp), the mesh controls (frmWarperPageMesh.cpp) and the renders, output
// clips, viewer input and overlay (frmWarperPageRender.cpp).
#pragma once

#include "ui_frmWarperPage.h"
#include "widgets/CWKControlForm.h"

#include <array>
#include <functional>

class CW_WarperParameterSet;
class CW_InsertParameterSet;

class frmWarperPage : public CWKControlForm {
    Q_OBJECT
public:
    explicit frmWarperPage(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    CW_MODULE eGetModule() const override;
    bool bSupportsLayerDisplay() override;

    // The render hub: renders the current frame when the viewer's "render on parameter
    // change" is on. One refused because a run is going is made once more when the run ends.
    void vReRenderIfWanted(CW_Instance project);
    // Registers the "Warped" output clip and, in insert-warp mode, the "Layer" clip that the
    // current layer's set lacks.
    void vEnsureWarpClips(CW_Instance project);
    // Whether the current layer's set warps the insert clip onto the input clip.
    static bool bIsInsertWarp(CW_Instance project);
    // Which key-frame labels the last overlay drew: previous, current, next.
    const std::array<bool, 3>& arrDrawnLabels() const { return m_abLabels; }

public slots:
    void vInitialize() override;
    void sltControlFormChanged(int index) override;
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

    void iccboxInputClip_activated(int index);
    void iccboxOutputClip_activated(int index);
    void btnNewOutputClip_clicked();
    void chkbxWarpInputClip_clicked();
    void chkbxApplyMatteToSource_clicked();
    void chkbxApplyMatteToDestination_clicked();
    void chkbxUseAlphaOfInputClip_clicked();
    void chkbxUseAlphaOfWarpClip_clicked();
    void chkbxApplyEdgeLock_clicked();
    void chkbxLockUnselectedPoints_clicked();

    // The mesh controls.
    void dedtWarpTopX_changed();
    void dedtWarpTopY_changed();
    void dedtWarpBottomX_changed();
    void dedtWarpBottomY_changed();
    void dedtWarpRightX_changed();
    void dedtWarpRightY_changed();
    void dedtWarpLeftX_changed();
    void dedtWarpLeftY_changed();
    void dedtWarpSqueezeX_changed();
    void dedtWarpSqueezeY_changed();
    void dedtWarpTwistX_changed();
    void dedtWarpTwistY_changed();
    void btnResetWarp_clicked();
    void btnResetTwist_clicked();
    void btnResetWholeMesh_clicked();
    void btnResetSelectedMeshPoints_clicked();
    void dedtSelectedPointX_changed();
    void dedtSelectedPointY_changed();
    void btnNudgeUp_clicked();
    void btnNudgeDown_clicked();
    void btnNudgeLeft_clicked();
    void btnNudgeRight_clicked();

protected slots:
    void btnRenderThis_clicked() override;
    void btnRenderForwards_clicked() override;
    void btnRenderBackwards_clicked() override;
    void btnUndoRenderAll_clicked() override;
    void btnUndoRenderThis_clicked() override;

protected:
    // Ends a drag or wheel gesture on a mesh edit when the user leaves it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The mesh's twelve terms; the first eight are the edges'.
    enum { kiXLA, kiXLP, kiXHA, kiXHP, kiYLA, kiYLP, kiYHA, kiYHP, kiAXX, kiAXY, kiAYX, kiAYY };
    // A term's coefficient of the mesh (the twist table for the last four).
    static double dCoefficient(int term, const Tam_Vector2_f mesh[17][17], const Tam_Vector2_f (*twist)[17]);
    // The twelve coefficient edits, in the order of the engine's terms.
    struct CoefficientEdit {
        CWKLineEditDouble* pEdit;
        int iTerm;
    };
    std::array<CoefficientEdit, 12> arrCoefficientEdits() const;
    static CW_WarperParameterSet* pGetParameters(CW_Instance project);
    static CW_InsertParameterSet* pGetInsertSet(CW_Instance project);
    // Every control of the page disabled.
    void vDisableControls();
    void vApplyEnableRules(CW_Instance project, CW_WarperParameterSet* parameters, CW_InsertParameterSet* insert);
    void vConfigureClipCombos(CW_Instance project, CW_WarperParameterSet* parameters);
    void vRefreshFrameMarks(CW_Instance project);
    // One option box's value written as one undo step.
    void vSetOption(Murn::NumericParameter<bool>* const CW_WarperParameterSet::*member, QCheckBox* box);
    // One coefficient edit's text made the mesh's amount of its basis field.
    void vSetCoefficient(const char* tag, int term);
    // Takes the amounts of the terms out of the mesh as one undo step.
    void vResetTerms(const char* tag, bool twist);
    void vSetSelectedWeight(const char* tag, bool x);
    void vNudge(float dx, float dy);
    // Re-render when wanted, then redraw and refresh.
    void vAfterMeshEdit(CW_Instance project);
    // One edit of the mesh under the engine lock: edit returns whether it changed anything;
    // then the current frame's render is taken back and vAfterMeshEdit follows.
    void vEditMesh(const char* tag, const std::function<bool(CW_Instance)>& edit);
    void vStartRender(const char* tag, int direction);

    Ui::frmWarperPage ui;
    // Overlay labels drawn: previous, current and next key frame.
    std::array<bool, 3> m_abLabels = {false, false, false};
    bool m_bToolPositionValid = false;
    float m_fToolX = 0.0f;
    float m_fToolY = 0.0f;
    // A hub render was refused while a run went; it is made when the run ends.
    bool m_bRenderPending = false;
    // The edit of the drag or wheel gesture going on, and the undo step it has made so far
    // (0: none yet), so that one gesture is one undo step.
    QObject* m_pGestureEdit = nullptr;
    unsigned long long m_uiGestureStep = 0;
};
