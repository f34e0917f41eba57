// The viewer preferences dialog, and the viewer settings the overlays read.
#pragma once

#include "ui_frmViewerPreferences.h"
#include "widgets/CWKControlForm.h"

#include <QDialog>
#include <QPoint>
#include <climits>

class frmClipPage;

class frmViewerPreferences : public QDialog {
    Q_OBJECT
public:
    explicit frmViewerPreferences(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    // Stores the position and the grid, trace and skip the edits hold.
    ~frmViewerPreferences() override;

    // With INT_MIN the stored value (or the default) is read; any other value is stored.
    // A value of 0 stores and gives the default (10, 10, 5); skip keeps 0.
    static int iAccessViewerGridX(int value);
    static int iAccessViewerGridY(int value);
    static int iAccessViewerTrace(int value);
    static int iAccessViewerSkip(int value);
    // (0, 0) reads the stored position; any other point is stored and given back.
    static QPoint ptAccessViewerPosition(const QPoint& pos);

    static int iGetViewerTrace() { return iAccessViewerTrace(INT_MIN); }
    static int iGetViewerGridX() { return iAccessViewerGridX(INT_MIN); }
    static int iGetViewerGridY() { return iAccessViewerGridY(INT_MIN); }

    // Fills the dialog before a showing: ranges from the main clip's frame count, the stored
    // values, the Clip page's mask; a dialog not yet placed goes to pos (or where it was).
    void vLoadValues(CWKGUI_STATE state, int maxTrace, const QPoint& pos);

    const Ui::frmViewerPreferences& form() const { return ui; }
    Ui::frmViewerPreferences& form() { return ui; }

public slots:
    void updateGridX();
    void updateGridY();
    void updateTrace();
    void updateMaskTop();
    void updateMaskBottom();
    void updateMaskLeft();
    void updateMaskRight();
    void updateClipMaskTop();
    void updateClipMaskBottom();
    void updateClipMaskLeft();
    void updateClipMaskRight();

private:
    void vMirrorClipMask(CWKLineEditInt* edit, int (frmClipPage::*value)() const);

    Ui::frmViewerPreferences ui;
};
