// The Lens page: the lens distortion of a clip calibrated from straight lines found or
// drawn in a calibration clip, and an input clip rendered undistorted or distorted.
#pragma once

#include "ui_frmLensPage.h"
#include "widgets/CWKControlForm.h"

#include <climits>
#include <memory>

class MurnUpdater;
class CW_CameraParameterSet;
class CW_LineParameters;
struct CW_LineSegment;
struct Tam_Camera;
namespace Murn {
template <typename T> class NumericParameter;
}

class frmLensPage : public CWKControlForm {
    Q_OBJECT
public:
    explicit frmLensPage(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~frmLensPage() override;

    CW_MODULE eGetModule() const override;


    // The clip whose camera the page shows, the segment under the pointer and whether a
    // press picked a line.
    CW_CLIP_ID eGetCameraClipID() const { return m_eCameraClipID; }
    int iGetHighlightedSegment() const { return m_iHighlightedSegment; }
    bool bGetLineSelected() const { return m_bLineSelected; }

public slots:
    void vInitialize() override;
    void sltSetWidgetsState(CWKGUI_STATE state) override;
    void sltStoreParameters() override;
    void sltRestoreParameters(CW_Instance project) override;
    void sltReRenderCurrentFrame() override;
    void mousePress(
        float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, bool& showMenu, bool* menuItems) override;
    void mouseMove(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, CW_CURSOR& cursor) override;
    void mouseRelease(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw) override;
    void sltRenderOverlay(bool interactive) override;
    void keyPressEvent(QKeyEvent* e) override;
    void sltZoomWindowsActive(CW_Instance project, bool& first, bool& second, bool& third) override;
    // Lets go of every parameter the fields show.
    void sltUnbindParameters();
    // Refreshes the four clip choosers.
    void sltRestoreGlobalParameters(CW_Instance project);

    void chkbxEquidistantLines_clicked();
    void chkbxEnable_clicked();
    void chkbxCalibrateCentre_clicked();
    void rbtnDistort_clicked();
    void rbtnUndistort_clicked();
    void cboxCameraModel_activated();
    void iccboxInputClip_activated(int index);
    void iccboxCalibrationClip_activated(int index);
    void iccboxUndistortedClip_activated(int index);
    void iccboxDistortedClip_activated(int index);
    void btnNewUndistortedClip_clicked();
    void btnNewDistortedClip_clicked();
    void btnCalibrate_clicked();
    void btnExportLensData_clicked();
    void btnLocateLines_clicked();
    void btnNewLine_clicked();
    // Not connected: importing lens data is not offered.
    void btnImportLensData_clicked();
    void btnCloseLine_clicked();

protected slots:
    void btnRenderThis_clicked() override;
    void btnRenderForwards_clicked() override;
    void btnRenderBackwards_clicked() override;

private:
    // The camera of the page's clip; null without a project or for a clip that is gone.
    CW_CameraParameterSet* pGetCameraSet(CW_Instance project) const;
    // 0 becomes the displayed clip (or 1), a clip no longer registered becomes 1.
    void vSettleCameraClip(CW_Instance project);
    // Binds the fields to the camera's parameters by its model; false, after the warning,
    // for a model the page does not know.
    bool bBindFields(CW_Instance project, CW_CameraParameterSet* set);
    void vReleaseUpdaters();
    void vSetCoefficientLabels(bool anamorphic);
    // Writes one clip of the camera (at frame 0) or one switch (at the current frame) as one
    // undo step.
    void vWriteClipParameter(Murn::NumericParameter<unsigned int>* parameter, unsigned int value);
    void vWriteSwitch(Murn::NumericParameter<bool>* const CW_CameraParameterSet::*parameter, bool value);
    void vChooseClip(int index, bool input);
    // "New..": the "Create New Clip" dialog; the clip it makes becomes the direction's output.
    void vNewOutputClip(bool distort);
    // A clip of the camera set outside the undo history, as its key at frame 0 when it has
    // keys, else as its value.
    static void vSetClipValue(Murn::NumericParameter<unsigned int>* parameter, unsigned int clip);

    // Runs: the output clip of a direction made or reused, the current frame rendered, and
    // the runs over a range.
    void vPrepareLensOutputClip(CW_Instance project, bool distort);
    // Asked (a render the user starts): the user may stop it when the output's files would
    // lose part of the input's values.
    void vRenderCurrentFrame(CW_Instance project, bool asked = false);
    void vRenderRange(const char* tag, bool forwards);
    // Whether the frame lies within the page's clip, and where in it.
    bool bFrameInCameraClip(CW_Instance project, unsigned int& withinClip) const;

    // Viewer: the calibration clip is shown at a frame of it (the lines' clip and frame).
    bool bOnCalibrationClip(CW_Instance project) const;
    bool bFieldBased(CW_Instance project) const;
    void vDrawFittedLines(const std::vector<CW_LineSegment>& segments, unsigned int threshold, const Tam_Camera& camera);
    void vDrawSegments(const std::vector<CW_LineSegment>& segments, unsigned int threshold);
    void vDrawCentre(const Tam_Camera& camera);

    Ui::frmLensPage ui;
    CW_CLIP_ID m_eCameraClipID = 1;
    bool m_bLineSelected = false;
    int m_iHighlightedSegment = INT_MAX;
    // Set while a render slot stores the parameters: the re-render of a parameter change is
    // left to the slot's own run.
    bool m_bRenderSlotRunning = false;
    std::shared_ptr<MurnUpdater> m_pLineLengthUpdater;
    std::shared_ptr<MurnUpdater> m_pFocalUpdater;
    std::shared_ptr<MurnUpdater> m_pK1Updater;
    std::shared_ptr<MurnUpdater> m_pK2Updater;
    std::shared_ptr<MurnUpdater> m_pCentreXUpdater;
    std::shared_ptr<MurnUpdater> m_pCentreYUpdater;
    std::shared_ptr<MurnUpdater> m_pCxyUpdater;
    std::shared_ptr<MurnUpdater> m_pCyyUpdater;
};
