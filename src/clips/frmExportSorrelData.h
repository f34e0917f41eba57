// The export of project data for the sibling product: the format, the destination folder
// or script file and two options; the export itself runs on the foreground worker.
#pragma once

#include "ui_frmExportSorrelData.h"
#include "velmor.h"

#include <QDialog>

class frmExportSorrelData : public QDialog, public Ui_frmExportSorrelData {
    Q_OBJECT
public:
    explicit frmExportSorrelData(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // The choices shared by every opening of the dialog, as the next Save starts them.
    static int iGetFormat();
    static QString qstrGetDestination();

public slots:
    // Shows the remembered destination and runs modally; the argument is not used.
    void vExec(bool wholeProject);
    void cboxFormat_activated(int index);
    void btnShowDirDialog_clicked();
    void accept() override;

private:
    void vEnableOptions();
    // Writes and removes a temporary image in the file cache folder; false, having said why,
    // when it cannot.
    bool bTestFileCache(CW_Instance project);
};
