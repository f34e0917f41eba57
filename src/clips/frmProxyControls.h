// The Proxy Clips panel: the project's half- and quarter-resolution proxies of the main
// clip, chosen from the project's clips, imported, or cleared.
#pragma once

#include "cwbase.h"
#include "ui_frmProxyControls.h"

#include <QDialog>

class frmProxyControls : public QDialog, public Ui_frmProxyControls {
    Q_OBJECT
public:
    // The main window's dock factory creates the panel through its meta-object.
    Q_INVOKABLE explicit frmProxyControls(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

public slots:
    virtual void vInitialize();
    virtual void sltRestoreParameters(CW_Instance project);
    void vUpdateGUI(CW_Instance project);
    void reject() override { }
    void iccboxProxyHalfResClip_activated(int index);
    void iccboxProxyQuarterResClip_activated(int index);

private:
    // scale 1 half, 2 quarter.
    void vApplyChoice(int scale, CWKClipComboBox* combo, int index);
    void vConnectCombos();
};
