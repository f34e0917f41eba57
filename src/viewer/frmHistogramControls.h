// The Histogram Controls panel: ten histograms (the frame as read and as shown, five
// channels each), the channel choice and the drawing of the chosen pair.
#pragma once

#include "cwbase.h"
#include "ui_frmHistogramControls.h"

#include <QDialog>

class frmHistogramWidget;
struct Mor_Histogram;

class frmHistogramControls : public QDialog, public Ui_frmHistogramControls {
    Q_OBJECT
public:
    // The main window's dock factory creates the panel through its meta-object.
    Q_INVOKABLE explicit frmHistogramControls(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~frmHistogramControls() override;

    frmHistogramWidget* pGetWidget() const { return m_pWidget; }
    // Set A: the frame as read; set B: as shown; by channel 0 to 4.
    Mor_Histogram* pGetHistogram(bool shown, int channel) const;

public slots:
    // The main window's refresh: shows the panel and redraws the histograms.
    void vShow(CW_Instance project);
    void sltGetHistogram();
    void sltUpdateGL();
    virtual void sltStoreParameters() { }
    void sltUpdateGUI() { }
    void reject() override { }

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    frmHistogramWidget* m_pWidget = nullptr;
    bool m_bFollowsViewer = false;
    Mor_Histogram* m_apInput[5] = {};
    Mor_Histogram* m_apShown[5] = {};
};
