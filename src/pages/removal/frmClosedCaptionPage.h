// The Closed Caption Text page: a sample caption line in an edit; nothing it holds reaches
// the project.
#pragma once

#include "ui_frmClosedCaptionPage.h"
#include "widgets/CWKControlForm.h"

// A control form whose overrides are mostly empty: they satisfy the CWKControlForm interface while
// the page has no parameters to load, draw or render. The three bSupports and bUse answers are
// fixed at true and do not depend on a project or layer.
class frmClosedCaptionPage : public CWKControlForm {
    Q_OBJECT
public:
    explicit frmClosedCaptionPage(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    CW_MODULE eGetModule() const override;
    bool bSupportsLayerDisplay() override;
    bool bSupportsKeyframeableParameters() override;
    bool bUseRenderCurrentFrame() override;

public slots:
    void vInitialize() override;
    void sltSetWidgetsState(CWKGUI_STATE state) override;
    void sltRestoreParameters(CW_Instance project) override;
    void mousePress(
        float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, bool& showMenu, bool* menuItems) override;
    void mouseMove(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, CW_CURSOR& cursor) override;
    void mouseRelease(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw) override;
    // Ignores the event, so Qt passes it on to the parent widget.
    void keyPressEvent(QKeyEvent* e) override;
    void sltControlFormChanged(int index) override;
    void sltRenderOverlay(bool interactive) override;
    void vUpdateOutputClipRange(CW_Instance project) override;
    void sltZoomWindowsActive(CW_Instance project, bool& first, bool& second, bool& third) override;

private:
    // Held by value; setupUi must run before its widget pointers are used.
    Ui::frmClosedCaptionPage ui;
};
