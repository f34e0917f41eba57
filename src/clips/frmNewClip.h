// The "Create New Clip" dialog: a named clip derived from a parent clip (optionally with the
// parent's images) or a new base clip, empty or after a template. The pages that open it
// preset its controls and tell a new clip by a change of the engine's last clip.
#pragma once

#include "cwbase.h"
#include "ui_frmNewClip.h"

#include <QDialog>

class frmNewClip : public QDialog, public Ui_frmNewClip {
    Q_OBJECT
public:
    explicit frmNewClip(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // The base clip whose description a clip without parent copies; 0 for none.
    void vSetTemplateClip(CW_CLIP_ID clip) { m_eTemplateClip = clip; }
    CW_CLIP_ID eGetTemplateClip() const { return m_eTemplateClip; }

public slots:
    void btnOK_clicked();
    void btnCancel_clicked();
    void iccboxParentClip_activated();

private:
    // False, after telling the user, for a name the project cannot take.
    bool bAcceptableName(CW_Instance project, const QString& name);
    void vCreateClip(CW_Instance project, const QString& name, CW_CLIP_ID parent);

    CW_CLIP_ID m_eTemplateClip = 0;
};
