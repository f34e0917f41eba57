// The Colour page: four tonal ranges, each with six settings, a colour wheel and a reset.
// None of the settings reaches the engine; the viewer input does, and so does the insert clip
// the page can import for the current layer.
#pragma once

#include "ui_frmColourPage.h"
#include "widgets/CWKControlForm.h"

class frmColourWheelWidget;

class frmColourPage : public CWKControlForm {
    Q_OBJECT
public:
    explicit frmColourPage(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    CW_MODULE eGetModule() const override;
    bool bUseRenderCurrentFrame() override;
    CW_CLIP_ID eGetReadbackClipID() override;
    CW_CLIP_ID eGetInputClip() const { return m_eInputClip; }
    // The wheels in the order Master, Shadows, Midtones, Highlights.
    frmColourWheelWidget* pGetWheel(int index) const;

signals:
    void ColourChanged();

public slots:
    void vInitialize() override;
    void sltControlFormChanged(int index) override;
    void sltSetWidgetsState(CWKGUI_STATE state) override;
    void sltStoreParameters() override;
    void sltStoreGlobalParameters() override;
    void sltRestoreParameters(CW_Instance project) override;
    void vUpdateOutputClipRange(CW_Instance project) override;
    void mousePress(
        float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, bool& showMenu, bool* menuItems) override;
    void mouseMove(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, CW_CURSOR& cursor) override;
    void mouseRelease(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw) override;
    void keyPressEvent(QKeyEvent* e) override;
    void sltRenderOverlay(bool interactive) override;
    void sltZoomWindowsActive(CW_Instance project, bool& first, bool& second, bool& third) override;
    void sltReRenderCurrentFrame() override;
    bool bSupportsKeyframeableParameters() override;
    void btnRenderThis_clicked() override;
    void btnRenderForwards_clicked() override;
    void btnRenderBackwards_clicked() override;
    void btnPreview_toggled() override;
    virtual void sltUpdateButton();
    virtual void btnResetMaster_clicked();
    virtual void btnResetShadows_clicked();
    virtual void btnResetMidtones_clicked();
    virtual void btnResetHighlights_clicked();
    void iccboxInputClip_activated(int index);
    void iccboxInsertClip_activated(int index);
    void iccboxOutputClip_activated(int index);
    void UpdateButtonReset();
    void btnNewClip_clicked();
    void btnReadback_clicked();
    void dedtSaturationMaster_changed();
    void dedtGainBalanceMaster_changed();
    void dedtHueMaster_changed();
    void dedtTintBalanceMaster_changed();
    void dedtBrightnessMaster_changed();
    void dedtContrastMaster_changed();
    void dedtSaturationShadows_changed();
    void dedtGainBalanceShadows_changed();
    void dedtHueShadows_changed();
    void dedtTintBalanceShadows_changed();
    void dedtBrightnessShadows_changed();
    void dedtContrastShadows_changed();
    void dedtSaturationMidtones_changed();
    void dedtGainBalanceMidtones_changed();
    void dedtHueMidtones_changed();
    void dedtTintBalanceMidtones_changed();
    void dedtBrightnessMidtones_changed();
    void dedtContrastMidtones_changed();
    void dedtSaturationHighlights_changed();
    void dedtGainBalanceHighlights_changed();
    void dedtHueHighlights_changed();
    void dedtTintBalanceHighlights_changed();
    void dedtBrightnessHighlights_changed();
    void dedtContrastHighlights_changed();

private:
    // The trace length the viewer's input carries: the viewer's trace while traces are shown.
    static unsigned int uiTraceArgument();
    // Imports a clip and makes it the current layer's insert clip.
    void vImportInsertClip();

    Ui::frmColourPage ui;
    CW_CLIP_ID m_eInputClip = 1;
    frmColourWheelWidget* m_apWheels[4] = {};
};
