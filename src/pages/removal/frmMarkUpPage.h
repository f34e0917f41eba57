// The Mark-Up page: notes kept with the current layer, or with the main clip when no layer is
// chosen, stored with the project.
#pragma once

#include "ui_frmMarkUpPage.h"
#include "widgets/CWKControlForm.h"

class CW_MarkUpParameterSet;

class frmMarkUpPage : public CWKControlForm {
    Q_OBJECT
public:
    explicit frmMarkUpPage(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    CW_MODULE eGetModule() const override;
    bool bSupportsLayerDisplay() override;
    bool bSupportsKeyframeableParameters() override;
    bool bUseRenderCurrentFrame() override;
    bool showInternalKeyframes() override;

public slots:
    void vInitialize() override;
    void sltSetWidgetsState(CWKGUI_STATE state) override;
    void sltRestoreParameters(CW_Instance project) override;
    void mousePress(
        float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, bool& showMenu, bool* menuItems) override;
    void mouseRelease(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw) override;
    void mouseMove(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, CW_CURSOR& cursor) override;
    void keyPressEvent(QKeyEvent* e) override;
    void sltControlFormChanged(int index) override;
    void sltRenderOverlay(bool interactive) override;
    void sltZoomWindowsActive(CW_Instance project, bool& first, bool& second, bool& third) override;
    void vUpdateOutputClipRange(CW_Instance project) override;
    void tedtNotes_changed();
    // Shows the text without writing it to the project; an empty text changes nothing.
    void vSetMarkUpText(QString qstrText);

private:
    // The notes of the current layer, or of the notes clip without one.
    CW_MarkUpParameterSet* pGetMarkUp(CW_Instance project) const;
    // Replaces the edit's text without writing it back.
    void vShowText(const QString& text);

    Ui::frmMarkUpPage ui;
    bool m_bSettingText = false;
    CW_CLIP_ID m_eMarkUpClipID = 1;
};
