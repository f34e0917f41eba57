// The lens-data export dialog: the lens calibration of a clip with the lens's manufacturer,
// model, serial number and notes, as an XML document that is copied or saved.
#pragma once

#include "ui_frmExportLensData.h"
#include "velmor.h"

#include <QDialog>

class frmExportLensData : public QDialog, public Ui_frmExportLensData {
    Q_OBJECT
public:
    // The calibration of the clip, or of the clip on display for clip 0.
    explicit frmExportLensData(QWidget* parent = nullptr, Qt::WindowFlags flags = {}, CW_CLIP_ID clip = 0);

    // The document for the fields and the engine's lens text, as the dialog shows it.
    static QString qstrDocument(const QString& manufacturer, const QString& model, const QString& serialNumber,
        const QString& notes, const QString& lensText);

public slots:
    // Rebuilds the document from the fields; edits made in it are replaced.
    void sltUpdateText();
    void tedtManufacturer_returnPressed();
    void tedtModel_returnPressed();
    void tedtSerialNumber_returnPressed();
    void txtedtNotes_returnPressed();
    void btnCopyToClipBoard_clicked();
    void accept() override;

private:
    void init(CW_CLIP_ID clip);

    QString m_qstrLensText;
};
