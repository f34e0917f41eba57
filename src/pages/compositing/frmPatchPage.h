// The Patch page: a tracked region patched from a texture clip, on the current layer's insert
// parameters. It holds its controls, its key map and a few setters; many controls are inert.
#pragma once

#include "ui_frmPatchPage.h"
#include "widgets/CWKControlForm.h"

// A forward declaration is enough here, because this header only returns a pointer to the set and
// forms pointers to its members. Code that reads a member needs the full type.
class CW_InsertParameterSet;

class frmPatchPage : public CWKControlForm {
    Q_OBJECT
public:
    explicit frmPatchPage(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    CW_MODULE eGetModule() const override;
    bool bWillHandleTransformationTools() override;

public slots:
    // Slot names here lack the on_ prefix, so Qt's connect-by-name in setupUi does not wire them.
    // Each one needs an explicit connect.
    void vInitialize() override;
    void sltControlFormChanged(int index) override;
    void sltSetWidgetsState(CWKGUI_STATE state) override;
    void sltRestoreParameters(CW_Instance project) override;
    // redraw, showMenu and menuItems are the caller's variables, through which the handler can
    // report back what it wants done.
    void mousePress(
        float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, bool& showMenu, bool* menuItems) override;
    void mouseMove(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, CW_CURSOR& cursor) override;
    void mouseRelease(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw) override;
    void keyPressEvent(QKeyEvent* e) override;
    void sltZoomWindowsActive(CW_Instance project, bool& first, bool& second, bool& third) override;

    void iccboxInputClip_activated(int index);
    void iccboxInsertClip_activated(int index);
    void iccboxOutputClip_activated(int index);
    void chkbxUseGarbageMatteOfLayer_clicked();
    void chkbxFocusBlur_clicked();
    void chkbxMotionBlur_clicked();
    void chkbxEdgeEnhancement_clicked();
    void chkbxAntialiasing_clicked();
    void rbtnLinearLuminanceModel_clicked();
    void rbtnQuadraticLuminanceModel_clicked();
    // Inert controls.
    void btnNewClip_clicked();
    void btnNewSample_clicked();
    void btnDeleteSample_clicked();
    void btnResetEdgeWidth_clicked();
    void dedtEdgeWidthTop_changed();
    void dedtEdgeWidthBottom_changed();
    void dedtEdgeWidthLeft_changed();
    void dedtEdgeWidthRight_changed();
    void chkbxLockAllEdgeWidths_clicked();
    void chkbxLockVerticalEdgeWidths_clicked();
    void chkbxLockHorizontalEdgeWidths_clicked();
    void btnCreatePatch_clicked();
    void btnFinishPatch_clicked();
    void btnCancelPatch_clicked();

private:
    // Static, so the set comes from the project handed in and not from page state.
    static CW_InsertParameterSet* pGetParameters(CW_Instance project);
    // One box's value written at the current frame as one undo step.
    void vSetSwitch(Murn::NumericParameter<bool>* const CW_InsertParameterSet::*member, bool value);
    // Only the two luminance model choices exist, so one bool stands for the pair.
    void vSetModel(bool quadratic);

    // Held by value, which is why the generated header is included above and not just forward
    // declared.
    Ui::frmPatchPage ui;
    bool m_bHandlesTransformationTools = false;
    int m_iUnused = -1;
};
