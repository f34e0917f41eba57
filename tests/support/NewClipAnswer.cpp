/*
 * Hooks a dialog driver so that the parent clip is read while the dialog is up and the typing and
 * click follow on the event loop.
 */
#include "NewClipAnswer.h"

#include "clips/frmNewClip.h"

#include <QTest>
#include <QTimer>

void testenv::NewClipAnswer::vArm(DialogDriver& driver, const QString& name, bool accept)
{
    driver.handler = [this, name, accept](QWidget* modal) {
        auto* dialog = qobject_cast<frmNewClip*>(modal);
        if (!dialog)
            return false;
        bParentFixed = !dialog->iccboxParentClip->isEnabled();
        iParentShown = dialog->iccboxParentClip->eGetCurrentClipID();
        // Runs after the handler has returned, and not at all if the dialog is destroyed first.
        QTimer::singleShot(0, dialog, [dialog, name, accept] {
            dialog->edtNewName->setText(name);
            QTest::mouseClick(accept ? dialog->btnOK : dialog->btnCancel, Qt::LeftButton);
        });
        return true;
    };
}
