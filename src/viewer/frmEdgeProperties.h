// The Edge Properties panel: the soft edge width of the current layer's selected points
// (set or added) and the layer's motion blur switch, shutter angle, phase and samples.
#pragma once

#include "cwbase.h"
#include "ui_frmEdgeProperties.h"
#include "velmor/listing.h"

#include <QDialog>

class frmEdgeProperties : public QDialog, public Ui_frmEdgeProperties {
    Q_OBJECT
public:
    // The main window's dock factory creates the panel through its meta-object.
    Q_INVOKABLE explicit frmEdgeProperties(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    void vSetParameterMapping(unsigned int layer);

public slots:
    virtual bool bIsPanel() { return true; }
    virtual void vClearParameterMapping();
    virtual void vInitialize();
    virtual void sltStoreParameters();
    virtual void sltStoreGlobalParameters();
    virtual void sltRestoreParameters(CW_Instance project);
    virtual bool sltZoomWindowsActive(CW_Instance project, bool& first, bool& second, bool& third);
    virtual void sltReRenderCurrentFrame() { }
    void vUpdateGUI(CW_Instance project);
    void reject() override { }

    void onProjectManagerChanged();
    void onCurrentFrameChanged(float frame);
    void btnSetEdgeWidth_clicked();
    void btnAddToEdgeWidth_clicked();
    void btnMotionBlurEdge_clicked();
    void shutterAngleChanged();
    void shutterPhaseChanged();
    void motionBlurSamplesChanged();
    void btnMotionBlurFromTrack_clicked();
    void btnMotionBlurFromEdge_clicked();

private:
    // The width typed becomes the layer's edge width, then goes to the selected points.
    void vApplyEdgeWidth(bool add, const char* tag);
    void vWriteFloat(CWKLineEditDouble* edit, Murn::NumericParameter<float>* (*getter)(CW_LayerParameterSet*));
    void vRedrawAndRefresh();

    bool m_bReport1 = false;
    bool m_bReport2 = false;
    bool m_bReport3 = false;
};
