// The Overlay Colours panel: the five colours the engine draws the shape overlays in.
#pragma once

#include "cwbase.h"
#include "ui_frmOverlayColours.h"

#include <QDialog>

class frmOverlayColours : public QDialog, public Ui_frmOverlayColours {
    Q_OBJECT
public:
    // The main window's dock factory creates the panel through its meta-object.
    Q_INVOKABLE explicit frmOverlayColours(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

public slots:
    void vUpdateGUI(CW_Instance project);
    void reject() override { }
    void btnColorsSelectedContour_clicked();
    void btnColorsUnselectedContour_clicked();
    void btnColorsRenderedContour_clicked();
    void btnColorsPoints_clicked();
    void btnColorsSwitchedOffPoints_clicked();

private:
    void vChooseColour(int component, QPushButton* button);
    void vUpdateSwatch(CW_Instance project, int component, QPushButton* button);
    void vSetPageLabel();
};
