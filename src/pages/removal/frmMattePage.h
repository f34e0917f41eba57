// The Matte page: mattes pulled from tracked layers. The current layer's shape says where the
// object is; the foreground is compared with the background (normally the shot with the object
// removed) and the matte rendered into an output clip.
#pragma once

#include "pages/removal/RegionRenderRuns.h"
#include "ui_frmMattePage.h"
#include "widgets/CWKControlForm.h"

#include <memory>

class CW_MatteParameterSet;
class MurnUpdater;
namespace Vosk {
class CompositeCommand;
}

class frmMattePage : public CWKControlForm {
    Q_OBJECT
public:
    explicit frmMattePage(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~frmMattePage() override;

    CW_MODULE eGetModule() const override;
    bool bSupportsLayerDisplay() override;
    void vReleaseProject() override;

    // The output clip the next run writes into: the one chosen, else "Matte_" and the
    // foreground clip's name (a clip of that name in the same family is reused).
    void bEnsureMatteOutputClip(CW_Instance project);
    void vUpdateOutputClipRange(CW_Instance project) override;
    void vAttachParameterWidgets(bool attach);

    // The matte type written by the keyed-value rule, where uber-key shifts every key within
    // the in and out points by the same step, kept within 0..3.
    static bool bSetMatteTypeValue(Murn::NumericParameter<unsigned int>* parameter, unsigned int value, float time,
        bool autoKey, bool uberKey, float inPoint, float outPoint, Vosk::CompositeCommand* command);
    static bool bSetMatteTypeAtCurrentFrame(
        Murn::NumericParameter<unsigned int>* parameter, unsigned int value, Vosk::CompositeCommand* command);
    static bool bSetMatteTypeCmd(Murn::NumericParameter<unsigned int>* parameter, unsigned int value, CW_Instance project);

public slots:
    void vInitialize() override;
    void sltSetWidgetsState(CWKGUI_STATE state) override;
    void sltStoreParameters() override;
    void sltStoreGlobalParameters() override;
    void sltRestoreParameters(CW_Instance project) override;
    void mousePress(
        float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, bool& showMenu, bool* menuItems) override;
    void mouseMove(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, CW_CURSOR& cursor) override;
    void mouseRelease(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw) override;
    void keyPressEvent(QKeyEvent* e) override;
    void sltRenderOverlay(bool interactive) override;
    void sltZoomWindowsActive(CW_Instance project, bool& first, bool& second, bool& third) override;
    void sltReRenderCurrentFrame() override;

protected slots:
    void btnRenderThis_clicked() override;
    void btnRenderForwards_clicked() override;
    void btnRenderBackwards_clicked() override;
    void btnUndoRenderAll_clicked() override;
    void btnUndoRenderThis_clicked() override;

private slots:
    void iccboxInputClip_activated(int selection);
    void iccboxBackgroundClip_activated(int selection);
    void iccboxCompositeBackgroundClip_activated(int selection);
    void iccboxOutputClip_activated(int selection);
    void btnEditCleanPlates_clicked();
    void btnNewClip_clicked();
    void chkbxColorThresholdAuto_clicked();
    void rbtnEdgeMatte_clicked();
    void rbtnInnerMatte_clicked();
    void rbtnNormalMatte_clicked();
    void chkbxCompEdgeMotion_clicked();
    void chkbxRigidityAuto_clicked();
    void chkbxUseCleanPlates_clicked();
    void iedtObjectRigidity_changed();

private:
    CW_MatteParameterSet* pGetParameters(CW_Instance project) const;
    void vReleaseBindings();
    void vConfigureCombos(CW_MatteParameterSet* p, bool backgroundWithNone);
    void vWriteMatteType(unsigned int value);
    void vHighlightRigidity(int frames);
    void vRunThroughRange(bool forwards, const char* tag);
    // Deletes the rendered mattes of the current layer's selection (all) or of the current
    // frame, and redraws the view and the slider's marks.
    void vUndoRendered(bool all, const char* tag);
    void vStartRun(CW_Instance project, unsigned int count, regionruns::Direction direction);
    void vReRenderMatteFrame(CW_Instance project);
    void vImportClip(Murn::NumericParameter<unsigned int>* const(CW_MatteParameterSet::*member), const char* tag);
    // A clip chosen in the combo: "Import" imports one, anything else is written.
    void vChooseClip(const CWKClipComboBox* combo,
        Murn::NumericParameter<unsigned int>* const(CW_MatteParameterSet::*member), const char* importTag);

    Ui::frmMattePage ui;
    std::shared_ptr<MurnUpdater> m_pColorThresholdInner;
    std::shared_ptr<MurnUpdater> m_pColorThresholdOuter;
    std::shared_ptr<MurnUpdater> m_pSoftnessRGB;
    std::shared_ptr<MurnUpdater> m_pSoftnessHueSat;
    std::shared_ptr<MurnUpdater> m_pSoftnessAlpha;
    std::shared_ptr<MurnUpdater> m_pSoftnessBlur;
    std::shared_ptr<MurnUpdater> m_pFilterHole;
    std::shared_ptr<MurnUpdater> m_pFilterSnow;
    std::shared_ptr<MurnUpdater> m_pSpillDistance;
    std::shared_ptr<MurnUpdater> m_pColorSuppressionInner;
    std::shared_ptr<MurnUpdater> m_pColorSuppressionEdge;
    std::shared_ptr<MurnUpdater> m_pEdgeWidth;
};
