// Where and how a rendered clip's images are written: folder, file naming and storage.
#pragma once

#include "cwbase.h"
#include "ui_frmChangeClipSettings.h"

#include <QDialog>

class frmChangeClipSettings : public QDialog, public Ui_frmChangeClipSettings {
    Q_OBJECT
public:
    explicit frmChangeClipSettings(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // Fills the dialog for the clip and runs it; without a valid project it does not open.
    void vExec(CW_CLIP_ID clip);
    // Loads the clip's settings into the dialog; false without a valid project or clip.
    bool bLoad(CW_CLIP_ID clip);

public slots:
    void accept() override;
    void btnShowFileDialog_clicked();
    void iedtIndexWidth_changed();

private:
    // Moves the clip's files into the folder and points the clip there; false, with the
    // user told, when the folder is refused or the move fails.
    bool bMoveToFolder(const QString& folder);

    CW_CLIP_ID m_eClip = 0;
};
