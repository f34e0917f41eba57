// The Roto page: splines drawn in the viewer with the engine's shape tools, and their matte
// rendered into the current layer's matte output clip. Its matte controls are shown and enabled
// but bound to nothing. Its own four run buttons, as inert, are named apart from the window's
// shared render buttons, which the window and its menu find by name.
#pragma once

#include "ui_frmSplineMattePage.h"
#include "widgets/CWKControlForm.h"

class frmSplineMattePage : public CWKControlForm {
    Q_OBJECT
public:
    explicit frmSplineMattePage(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    CW_MODULE eGetModule() const override;
    bool bSupportsLayerDisplay() override;
    bool bSupportsKeyframeableParameters() override;
    bool bUseRenderCurrentFrame() override;
    // Mattes are rendered, as on the other removal pages.
    QString qstrGetRenderCaption() override;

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

protected slots:
    void btnRenderThis_clicked() override;
    void btnRenderForwards_clicked() override;
    void btnRenderBackwards_clicked() override;
    void btnRenderNext_clicked() override;
    void btnRenderPrevious_clicked() override;
    void btnUndoRenderAll_clicked() override;
    void btnUndoRenderThis_clicked() override;

private:
    // Starts a run of count frames with the step, its first frame showing the output clip.
    void vStartRun(unsigned int count, int frameEvent, CW_BOOL (*step)(CW_Instance));
    // A run from the current frame to the selection's end that way, or to the play range's
    // point when it lies between.
    void vRunThroughRange(bool forwards);

    Ui::frmSplineMattePage ui;
};
