// The Layer Properties panel: the current layer's in and out points (also marked on the
// frame slider), blend mode and matte inversion, insert and matte clips, and the layer
// whose track its splines follow.
#pragma once

#include "cwbase.h"
#include "ui_frmLayerProperties.h"

#include <QDialog>

class CW_MacroCommand;
class CW_LayerParameterSet;

class frmLayerProperties : public QDialog, public Ui_frmLayerProperties {
    Q_OBJECT
public:
    // The main window's dock factory creates the panel through its meta-object.
    Q_INVOKABLE explicit frmLayerProperties(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // The clip chosen in the matte combo; 0 for none.
    CW_CLIP_ID eGetMatteClipID() const;
    // Vets a clip as the layer's matte, converting a colour or deep clip to grey 8-bit when
    // the user agrees (the conversion joins the command). The clip when usable, else 0.
    CW_CLIP_ID eCheckMatteClip(QWidget* parent, CW_CLIP_ID clip, CW_MacroCommand* command);
    // Binds (on) or unbinds (0) the six parameter widgets to the current layer's parameters.
    void vSetParameterMapping(unsigned int on);

public slots:
    virtual bool bIsPanel() { return true; }
    virtual void vClearParameterMapping();
    virtual void vInitialize();
    virtual void sltRestoreParameters(CW_Instance project);
    virtual void sltZoomWindowsActive(CW_Instance project, bool& first, bool& second, bool& third);
    virtual void sltReRenderCurrentFrame() { }
    void vUpdateGUI(CW_Instance project);
    void reject() override { }

    void iedtLayerInpoint_valueChanged();
    void iedtLayerOutpoint_valueChanged();
    void btnSetInPoint_clicked();
    void btnResetInPoint_clicked();
    void btnSetOutPoint_clicked();
    void btnResetOutPoint_clicked();
    void sldrFrameNumber_valueChanged(int kind, bool in, int frame);
    void chkbxLinkToAdjustedTrack_clicked();
    void iscboxSelectionLinkedToTrack_activated(int index);
    void iscboxSelectionLinkedToTrack_activated(const QString& text) { Q_UNUSED(text) }
    void cboxBlendMode_activated(int index);
    void chkbxInvertMatte_clicked();
    void iccboxInsertClip_activated(int index);
    void iccboxMatteClip_activated(int index);

protected:
    // Escape must not close a docked panel.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The current layer's parameter set, null without one.
    static CW_LayerParameterSet* pCurrentParameters(CW_Instance project);
    // The in- and out-point rules: the edited point, kept on the near side of the other.
    void vApplyPointRule(bool inPoint, const char* tag);
    // An edit takes the main window's text, kept on the near side of the other edit.
    void vSetPointFromText(bool inPoint, const QString& text, const char* tag);
    int iParsedIndex(CW_Instance project, QLineEdit* edit) const;
    void vShowIndex(CW_Instance project, QLineEdit* edit, int index);
    // The matte clip set from a vetted choice, as one logged macro command.
    bool bSetMatteClip(CW_Instance project, CW_CLIP_ID clip);
    void vRedraw();
    void vRefresh();
    void vUpdateSliderMarks(CW_Instance project, int in, int out);
};
