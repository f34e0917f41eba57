// The Remove Grain page.
#pragma once

#include "ui_frmRemoveGrainPage.h"
#include "widgets/CWKControlForm.h"

class frmRemoveGrainPage : public CWKControlForm {
    Q_OBJECT
public:
    explicit frmRemoveGrainPage(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    CW_MODULE eGetModule() const override;

public slots:
    void vInitialize() override;
    void sltSetWidgetsState(CWKGUI_STATE state) override;
    void sltRestoreParameters(CW_Instance project) override;
    void mousePress(
        float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, bool& showMenu, bool* menuItems) override;
    void mouseMove(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, CW_CURSOR& cursor) override;
    void mouseRelease(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw) override;
    void keyPressEvent(QKeyEvent* e) override;
    void btnPreview_toggled() override;
    void sltZoomWindowsActive(CW_Instance project, bool& first, bool& second, bool& third) override;

private:
    Ui::frmRemoveGrainPage ui;
};
