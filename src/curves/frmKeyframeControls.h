// The Keyframe Controls panel: whether keys are set for a layer's whole spline or for
// single points.
#pragma once

#include "cwbase.h"
#include "ui_frmKeyframeControls.h"

#include <QDialog>

class frmKeyframeControls : public QDialog, public Ui_frmKeyframeControls {
    Q_OBJECT
public:
    // The main window's dock factory creates the panel through its meta-object.
    Q_INVOKABLE frmKeyframeControls(QWidget* parent, Qt::WindowFlags flags);
    Q_INVOKABLE explicit frmKeyframeControls(QWidget* parent);
    Q_INVOKABLE frmKeyframeControls();

public slots:
    // Once: the connections and the two choices.
    void init();
    void iccboxKeyframeOptions_activated(int index);
    void onProjectManagerChanged(CW_Instance project);
    void onProjectChanged();
    // The panel lives in a dock: Escape must not hide it.
    void reject() override { }

protected slots:
    void sltUpdateGUI();
    void keyframeByEndisable(bool on);

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool m_bInitialised = false;
};
