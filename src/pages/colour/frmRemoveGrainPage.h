// The Remove Grain page: grain-reduction settings that nothing reads yet, and one render that
// reaches the engine: backwards from the current frame to the selection's first frame.
#pragma once

#include "ui_frmRemoveGrainPage.h"
#include "widgets/CWKControlForm.h"

class frmRemoveGrainPage : public CWKControlForm {
    Q_OBJECT
public:
    explicit frmRemoveGrainPage(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    CW_MODULE eGetModule() const override;
    bool bSupportsLayerDisplay() override;
    CW_CLIP_ID eGetInputClip() const { return m_eInputClip; }

public slots:
    void vInitialize() override;
    void sltSetWidgetsState(CWKGUI_STATE state) override;
    void sltControlFormChanged(int index) override;
    void sltStoreParameters() override;
    void sltRestoreParameters(CW_Instance project) override;
    void mousePress(
        float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, bool& showMenu, bool* menuItems) override;
    void mouseMove(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, CW_CURSOR& cursor) override;
    void mouseRelease(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw) override;
    void keyPressEvent(QKeyEvent* e) override;
    void sltRenderOverlay(bool interactive) override;
    void btnPreview_toggled() override;
    void sltZoomWindowsActive(CW_Instance project, bool& first, bool& second, bool& third) override;
    void sltReRenderCurrentFrame() override;
    bool bSupportsKeyframeableParameters() override;

    // Reduces the grain from the current frame back to the selection's first frame (the
    // frame slider's first without a selection).
    void btnRenderBackwards_clicked() override;

protected slots:
    void btnRenderThis_clicked() override;
    void btnRenderForwards_clicked() override;

private slots:
    void btnNewClip_clicked();
    void iccboxInputClip_activated(int selection);
    void iccboxOutputClip_activated(int selection);
    void btnExportXMLRenderFile_clicked();

private:
    Ui::frmRemoveGrainPage ui;
    CW_CLIP_ID m_eInputClip = 1;
};
