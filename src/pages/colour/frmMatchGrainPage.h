// The Match Grain page: the controls of grain matching. Their values stay in the widgets; the
// page keeps an input clip that it shows, and clears the warped frame when it draws.
#pragma once

#include "ui_frmMatchGrainPage.h"
#include "widgets/CWKControlForm.h"

class frmMatchGrainPage : public CWKControlForm {
    Q_OBJECT
public:
    explicit frmMatchGrainPage(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    CW_MODULE eGetModule() const override;
    CW_CLIP_ID eGetInputClip() const { return m_eInputClip; }

public slots:
    void vInitialize() override;
    void sltSetWidgetsState(CWKGUI_STATE state) override;
    void sltStoreParameters() override;
    void sltStoreGlobalParameters() override;
    void sltRestoreParameters(CW_Instance project) override;
    void mousePress(
        float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, bool& showMenu, bool* menuItems) override;
    void mouseRelease(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw) override;
    void mouseMove(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, CW_CURSOR& cursor) override;
    void keyPressEvent(QKeyEvent* e) override;
    void sltRenderOverlay(bool interactive) override;
    void sltZoomWindowsActive(CW_Instance project, bool& first, bool& second, bool& third) override;
    void vUpdateOutputClipRange(CW_Instance project) override;
    void sltReRenderCurrentFrame() override;
    void btnRenderThis_clicked() override;
    void btnRenderForwards_clicked() override;
    void btnRenderBackwards_clicked() override;
    void btnPreview_toggled() override;
    void iccboxInputClip_activated(int selection);
    void iccboxPreviewBackgroundClip_activated(int selection);
    void btnTintClr_clicked();
    void btnNewClip_clicked();
    void btnShowSource_clicked();
    void btnGrainPlates_clicked();

private:
    // The checkpoint and the project handle, and nothing more.
    void vCheckpoint(const char* tag);

    Ui::frmMatchGrainPage ui;
    CW_CLIP_ID m_eInputClip = 1;
};
