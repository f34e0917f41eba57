// The Clip page: the project's clips, their attributes and how the engine reads them.
#pragma once

#include "ui_frmClipPage.h"
#include "widgets/CWKControlForm.h"
#include <functional>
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

    // The mask edits as the viewer-preferences dialog reads and writes them: the edit's
    // number, the top of its range (INT_MAX until a range was set), and a new number written
    // as its text, kept inside the edit's range.
    int iGetClipMaskTop() const;
    int iGetClipMaskBottom() const;
    int iGetClipMaskLeft() const;
    int iGetClipMaskRight() const;
    int iGetClipMaskTopMaximum() const;
    int iGetClipMaskBottomMaximum() const;
    int iGetClipMaskLeftMaximum() const;
    int iGetClipMaskRightMaximum() const;
    void vSetClipMaskTop(int value);
    void vSetClipMaskBottom(int value);
    void vSetClipMaskLeft(int value);
    void vSetClipMaskRight(int value);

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
    void sltRenderOverlay(bool quickRender) override;

    virtual void sltStoreCameraParameters();
    virtual void sltRestoreCameraParameters(CW_Instance project);
    virtual void sltSetCameraWidgetsState(CWKGUI_STATE state);
    void onFilmTypeChanged();
    void setCustomFilmTypeFromParTextbox();

    void rbtnLinearColorspace_clicked();
    void rbtnLogColorspace_clicked();
    void rbtnPanalogColorspace_clicked();
    void chkbxConvertPixelsToFloat_clicked();
    void chkbxConvertPixelsTo8Bit_clicked();
    void sltColourLinearisationParametersChanged();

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

public:
    void vApplyFilmType(const CW_FilmType& film);
    // The path of the clip's first file.
    static QString qstrFirstFileName(const CW_ClipInfo& info);

private:
    // The mask window of a clip on a frame, in the viewer's image coordinates (y down; rows
    // of the field for a clip of separated fields).
    struct MaskEdges {
        float fLeft = 0.0f;
        float fRight = 0.0f;
        float fTop = 0.0f;
        float fBottom = 0.0f;
    };
    static MaskEdges stctMaskEdges(const CW_BaseClipInfo& base, bool lowerField);
    // Whether the frame shows the lower field of a clip of separated fields.
    static bool bShowsLowerField(const CW_BaseClipInfo& base, unsigned int frame);
    // The grabbed edges a press at (x, y) takes with the given tolerances.
    void vGrabEdges(const MaskEdges& edges, float x, float y, float tx, float ty);
    // Whether a point is near any edge, by the press's tests.
    static bool bNearAnyEdge(const MaskEdges& edges, float x, float y, float tx, float ty);
    bool bAnyEdgeGrabbed() const { return m_bGrabTop || m_bGrabBottom || m_bGrabLeft || m_bGrabRight; }
    // The mask edits' ranges from one another's values: V the frame's height in lines.
    void vSetMaskRanges(unsigned int width, unsigned int lines);
    void vRestoreColourspace(const CW_ClipInfo& info);
    // The common body of the colour-space buttons: the one member set by set, the gamma
    // controls refreshed when a gamma setting is named, enables by (gamma, offset, black,
    // white, soft clip).
    void vSetColourspaceParameter(const char* tag, const std::function<void(CW_ColourspaceParameters&)>& set,
        const char* gammaLabel, const char* gammaSetting, double gammaDefault, const bool enables[5]);
    void vEnableColourEdits(const bool enables[5]);
    // Writes the description with the pixel type its colour space asks for and new look-up
    // tables, and has the clip's files opened again through the new conversion.
    void vWriteColourspace(CW_Instance project, CW_ClipInfo& copy);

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
    // Mask drag: the press point, the pointer's offset from the grabbed edges, which edges.
    float m_fPressX = 0.0f;
    float m_fPressY = 0.0f;
    float m_fGrabOffsetX = 0.0f;
    float m_fGrabOffsetY = 0.0f;
    bool m_bGrabTop = false;
    bool m_bGrabBottom = false;
    bool m_bGrabLeft = false;
    bool m_bGrabRight = false;
};
