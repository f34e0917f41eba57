// The Clip page: the project's clips, their attributes and how the engine reads them.
#pragma once

#include "ui_frmClipPage.h"
#include "widgets/CWKControlForm.h"
#include <memory>

class RenderDialog;
class frmViewerPreferences;

class frmClipPage : public CWKControlForm {
    Q_OBJECT
public:
    explicit frmClipPage(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~frmClipPage() override;

    CW_MODULE eGetModule() const override;
    // The viewer-preferences dialog the page opens; the main window owns it.
    void vConnectViewerPreferences(const std::shared_ptr<frmViewerPreferences>& dialog);
    // The clip the page shows and edits; 0 for none.
    CW_CLIP_ID eGetCurrentClip() const { return m_eClip; }
    const Ui::frmClipPage& form() const { return ui; }
    Ui::frmClipPage& form() { return ui; }

public slots:
    void vInitialize() override;
    void sltSetWidgetsState(CWKGUI_STATE state) override;
    void sltStoreParameters() override;
    void sltRestoreParameters(CW_Instance project) override;
    void mousePress(
        float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, bool& showMenu, bool* menuItems) override;
    void mouseMove(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, CW_CURSOR& cursor) override;
    void mouseRelease(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw) override;
    void keyPressEvent(QKeyEvent* e) override;
    void sltZoomWindowsActive(CW_Instance project, bool& first, bool& second, bool& third) override;
    void sltReRenderCurrentFrame() override;
    bool bSupportsKeyframeableParameters() override;

    void iccboxCurrentClip_activated(int index);
    void edtUserClipName_changed(const QString& text);
    void btnClipTimecode_toggled(bool on);
    void btnClipFrameNumber_toggled(bool on);
    void btnImportClip_clicked();
    void btnExportClip_clicked();
    void btnDeleteClip_clicked();
    void btnRelink_clicked();
    void rbtnUpperFieldFirst_toggled(bool on);
    void rbtnLowerFieldFirst_toggled(bool on);
    void rbtn32PulldownAA_clicked();
    void rbtn32PulldownBB_clicked();
    void rbtn32PulldownBC_clicked();
    void rbtn32PulldownCD_clicked();
    void rbtn32PulldownDD_clicked();
    void rbtn32PulldownXX_clicked(int upFirstXX, int loFirstXX);
    void cboxClipModeBefore_activated(int index);
    void cboxClipModeAfter_activated(int index);
    void cboxClipFrameRate_activated(int index);
    void btnChangeClipSettings_clicked();
    void btnChangeDefaultOutputDirectory_clicked();

private:
    // Unloads the current clip and every clip read from files of its family, marking them
    // changed, so that they are read again as now described.
    void vUnloadClipAndDependants(CW_Instance project);
    // Keeps the current frame and the play range inside the main clip after its frame count
    // changed from oldCount.
    void vClampFrameRangeToClip(CW_Instance project, unsigned int oldCount);
    // Sets the clip's start or end mode (a member of CW_BaseClipInfo) from its combo.
    void vSetClipMode(int CW_BaseClipInfo::*mode, int index, const char* caller);
    // The field-order table: the interlace mode after a field-order radio changed.
    void vChangeFieldOrder(bool upperRadio, bool on);
    // Curve editor: play range, offset, fields and time code of the clip.
    void vUpdateCurveEditor(CW_Instance project, const CW_BaseClipInfo& base);
    bool bMainClipHasSeparateFields(CW_Instance project) const;

    Ui::frmClipPage ui;
    CW_CLIP_ID m_eClip = 1;
    bool m_bRestoring = false;
    // The user picked a frame rate since the last store: only then is it written.
    bool m_bFrameRateChosen = false;
    std::shared_ptr<RenderDialog> m_pRenderDialog;
    // The main window owns the dialog; the page only borrows it while it lives.
    std::weak_ptr<frmViewerPreferences> m_pViewerPreferences;
};
