// The Add Grain page: the controls of grain synthesis. Their values stay in the widgets; what
// reaches the engine is the viewer overlay for the module, the viewer press, and the clip the
// page shows.
#pragma once

#include "ui_frmAddGrainPage.h"
#include "widgets/CWKControlForm.h"

// A control form page. The slots marked override are reached through CWKControlForm, so their
// signatures must match the base class exactly; the remaining slots belong to this page alone.
class frmAddGrainPage : public CWKControlForm {
    Q_OBJECT
public:
    // With no parent the page is a top-level window that its creator must delete; with one, Qt
    // deletes it together with the parent.
    explicit frmAddGrainPage(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    CW_MODULE eGetModule() const override;
    // Hands back the stored id without asking the engine, so the answer says nothing about whether
    // the clip is still registered.
    CW_CLIP_ID eGetInputClip() const { return m_eInputClip; }

public slots:
    void vInitialize() override;
    void sltSetWidgetsState(CWKGUI_STATE state) override;
    void sltStoreParameters() override;
    void sltStoreGlobalParameters() override;
    void sltRestoreParameters(CW_Instance project) override;
    // The bool references and menuItems let the handler answer its caller, which reads them after
    // the call returns.
    void mousePress(
        float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, bool& showMenu, bool* menuItems) override;
    void mouseRelease(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw) override;
    void mouseMove(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, CW_CURSOR& cursor) override;
    void btnPreview_toggled() override;
    void keyPressEvent(QKeyEvent* e) override;
    void sltRenderOverlay(bool interactive) override;
    // The three flags are results passed by reference, not inputs.
    void sltZoomWindowsActive(CW_Instance project, bool& first, bool& second, bool& third) override;
    void vUpdateOutputClipRange(CW_Instance project) override;
    void sltReRenderCurrentFrame() override;
    void btnRenderThis_clicked() override;
    void btnRenderForwards_clicked() override;
    void btnRenderBackwards_clicked() override;
    void iccboxInputClip_activated(int selection);
    void iccboxPreviewBackgroundClip_activated(int selection);
    void iccboxOutputClip_activated(int selection);
    void btnTintClr_clicked();
    void btnNewClip_clicked();
    // The change slots from here on take no value, so a handler has to read the new number from
    // its widget in ui.
    void dedtIntensityAll_changed();
    void dedtIntensityRed_changed();
    void dedtIntensityGreen_changed();
    void dedtIntensityBlue_changed();
    void dedtSizeAll_changed();
    void dedtSizeRed_changed();
    void dedtSizeGreen_changed();
    void dedtSizeBlue_changed();
    void dedtBlurAll_changed();
    void dedtBlurRed_changed();
    void dedtBlurGreen_changed();
    void dedtBlurBlue_changed();
    void dedtShadowsAll_changed();
    void dedtShadowsRed_changed();
    void dedtShadowsGreen_changed();
    void dedtShadowsBlue_changed();
    void dedtMidtonesAll_changed();
    void dedtMidtonesRed_changed();
    void dedtMidtonesGreen_changed();
    void dedtMidtonesBlue_changed();
    void dedtHighlightsAll_changed();
    void dedtHighlightsRed_changed();
    void dedtHighlightsGreen_changed();
    void dedtHighlightsBlue_changed();
    void chkbxMono_clicked();
    void dedtSaturation_changed();
    void dedtTintAmount_changed();
    void dedtGrainAspectRatio_changed();
    void dedtMidpoint_changed();
    void dedtSpeed_changed();
    void iedtSeed_changed();
    void chkbxAnimateSmoothly_clicked();
    void iedtDissolveWidth_changed();
    void cboxBlendMode_activated(int index);
    void cboxPresets_activated(int index);

private:
    // Draws the zoom window at the recorded pointer, or where the current tool is.
    void vDrawZoomWindow(CW_Instance project, bool hasTool, float toolX, float toolY);

    // Holds pointers to the child widgets, which setupUi creates and Qt's parent tree owns; they
    // are unusable before setupUi has run.
    Ui::frmAddGrainPage ui;
    // Starts at 1, so eGetInputClip has a defined answer before a choice is made.
    CW_CLIP_ID m_eInputClip = 1;
};
