// The Remove page: objects removed from the shot.
#pragma once

#include "ui_frmRemovePage.h"
#include "widgets/CWKControlForm.h"

class frmRemovePage : public CWKControlForm {
    Q_OBJECT
public:
    explicit frmRemovePage(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    CW_MODULE eGetModule() const override;
    bool bSupportsLayerDisplay() override;

    // The press and release that the Remove, Stabilize and Matte pages share: the engine's
    // tools get the point with the viewer's six shape-view switches and the keyframe
    // manager's auto-key switch. Failures are shown on the page.
    static void vSharedMousePress(
        QWidget* page, float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, bool* menuItems);
    static void vSharedMouseRelease(QWidget* page, float x, float y, CW_INPUTDEVICEFLAGS flags);

public slots:
    void vInitialize() override;
    void sltSetWidgetsState(CWKGUI_STATE state) override;
    void sltRestoreParameters(CW_Instance project) override;
    void mousePress(
        float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, bool& showMenu, bool* menuItems) override;
    void mouseMove(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, CW_CURSOR& cursor) override;
    void mouseRelease(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw) override;
    void keyPressEvent(QKeyEvent* e) override;
    void sltZoomWindowsActive(CW_Instance project, bool& first, bool& second, bool& third) override;

private:
    Ui::frmRemovePage ui;
};
