/*
 * Lets the user change how a clip's image files are named, stored and located. bLoad copies the
 * clip's record into the controls under the engine lock, and vExec opens the dialog only if that
 * worked. On OK, accept builds a changed copy of the record, stores it and starts the conversion
 * of the images in the background, putting the earlier record back if that cannot start. The
 * folder takes a separate path: choosing one moves the clip at once, without waiting for OK.
 * m_eClip ties these steps to one clip, whose record is fetched anew in each.
 */
#include "frmChangeClipSettings.h"

#include "app/CWKCustomEvent.h"
#include "app/CWKGUIThreadedProcess.h"
#include "app/ClipProbe.h"
#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ResourceLoading.h"
#include "velmor.h"

#include <QFileDialog>
#include <QFileInfo>
#include <cmath>

namespace {

// The largest index start an index width allows; a width of 1 means "as wide as needed".
int iCcsLargestIndexStart(int width)
{
    if (width == 1)
        return 999999999;
    // A width of 4 gives 9999 and a width of 0 gives 0. The upper limit of 9 keeps the result,
    // 999999999, within an int, and lround() absorbs any inexactness of pow().
    return int(std::lround(std::pow(10.0, double(std::clamp(width, 0, 9))))) - 1;
}

// A clip without a base clip, for which the engine returns 0, serves as its own base. Both callers
// hold the engine lock while they use the returned pointer.
const CW_BaseClipInfo* pCcsBaseOfBaseClip(CW_Instance project, CW_CLIP_ID clip)
{
    const CW_CLIP_ID baseClip = eGetBaseClipID(project, clip);
    return pcstctGetBaseClipInfo(project, baseClip ? baseClip : clip);
}

} // namespace

frmChangeClipSettings::frmChangeClipSettings(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setupUi(this);
    connect(iedtIndexWidth, &CWKLineEditInt::valueChanged, this, &frmChangeClipSettings::iedtIndexWidth_changed);
    iedtIndexWidth->vSetRange(0, 9);
    connect(btnOK, &QPushButton::clicked, this, &frmChangeClipSettings::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnShowFileDialog, &QPushButton::clicked, this, &frmChangeClipSettings::btnShowFileDialog_clicked);
    m_eClip = 0;
}

bool frmChangeClipSettings::bLoad(CW_CLIP_ID clip)
{
    m_eClip = clip;
    btnShowFileDialog->setIcon(QIcon(qpixGetResourcePixmap(QStringLiteral("/Resources/FileOpen.png"))
                                         .scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    const QList<QWidget*> controls {edtClipFolder, btnShowFileDialog, edtClipPrefix, iedtIndexStart, iedtIndexWidth,
        edtClipSuffix, cboxClipExtension, chkbxStoreAsLinear, chkbxMaintain32Pulldown, btnOK, btnCancel};
    // The controls are released only after the whole record has been read, so an early return
    // below leaves nothing to edit and nothing to confirm.
    for (QWidget* control : controls)
        control->setEnabled(false);
    bool loaded = false;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "frmChangeClipSettings::vExec");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!bIsValidInstance(project))
            return;
        const CW_ClipInfo* info = pcstctGetClipInfo(project, clip);
        const CW_BaseClipInfo* base = pCcsBaseOfBaseClip(project, clip);
        if (!info || !base)
            return;
        edtClipFolder->setText(info->qstrFolder.isEmpty() ? qstrGetAbsoluteOutputDirectory(project) : info->qstrFolder);
        edtClipPrefix->setText(info->qstrFileName);
        // The stored width is limited to what the width field accepts, and it also sets the range
        // of the index start before that number is filled in.
        const int width = std::clamp(info->iThirdNumber, 0, 9);
        iedtIndexWidth->setText(QString::number(width));
        iedtIndexStart->vSetRange(0, iCcsLargestIndexStart(width));
        iedtIndexStart->setText(QString::number(info->iFirstFileNumber));
        // The tail of the file name is split between the suffix field and the type list; accept()
        // joins the two again. If the tail does not end in the extension found, it goes into the
        // suffix field whole.
        const QString extension = qstrGetFileSuffix(info->qstrThirdPart.toUtf8());
        edtClipSuffix->setText(info->qstrThirdPart.endsWith(extension)
                ? info->qstrThirdPart.left(info->qstrThirdPart.size() - extension.size())
                : info->qstrThirdPart);
        const bool conversion = info->colourspace.bConversionRequired();
        const bool interlaced = base->iFieldMode == 1 || base->iFieldMode == 2 || base->bIs32Pulldown();
        cboxClipExtension->clear();
        vFillFileTypeCombo(cboxClipExtension, true, info->iImageFormat, info->iImageType, false, extension.toUtf8(),
            interlaced ? 1 : 0);
        for (int index = 0; index < cboxClipExtension->count(); ++index) {
            if (cboxClipExtension->itemText(index).compare(extension, Qt::CaseInsensitive) == 0) {
                cboxClipExtension->setCurrentIndex(index);
                break;
            }
        }
        chkbxStoreAsLinear->setChecked(conversion && info->bStoreAsLinear);
        chkbxMaintain32Pulldown->setChecked(base->bIs32Pulldown() && info->bMaintainPulldown);
        for (QWidget* control : controls)
            control->setEnabled(true);
        // The index start is shown for information only, as accept() does not store it. The two
        // check boxes are enabled only where their setting applies to this clip.
        iedtIndexStart->setEnabled(false);
        chkbxStoreAsLinear->setEnabled(conversion);
        chkbxMaintain32Pulldown->setEnabled(base->bIs32Pulldown());
        loaded = true;
    });
    return loaded;
}

void frmChangeClipSettings::vExec(CW_CLIP_ID clip)
{
    if (bLoad(clip))
        exec();
}

void frmChangeClipSettings::iedtIndexWidth_changed()
{
    // The limit follows the width as it is edited: 3 allows up to 999, while 1 allows up to
    // 999999999. An empty field reads as 0 and allows only 0.
    iedtIndexStart->vSetRange(0, iCcsLargestIndexStart(iedtIndexWidth->text().toInt()));
}

void frmChangeClipSettings::accept()
{
    // The flag carries the decision out of the lambda, so that the dialog closes after the work
    // under the engine lock has ended. Where it stays false, the dialog remains open with the
    // user's input.
    bool close = false;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "frmChangeClipSettings::accept");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        const CW_ClipInfo* info = bIsValidInstance(project) ? pcstctGetClipInfo(project, m_eClip) : nullptr;
        const CW_BaseClipInfo* base = info ? pCcsBaseOfBaseClip(project, m_eClip) : nullptr;
        if (!info || !base) {
            close = true;
            return;
        }
        // A copy by value, because the earlier settings are needed twice: to detect a change and
        // to restore the record after vSetClipInfo has replaced it.
        const CW_ClipInfo unchanged = *info;
        CW_ClipInfo copy = unchanged;
        copy.qstrFileName = edtClipPrefix->text();
        copy.iThirdNumber = int(unsigned(std::clamp(iedtIndexWidth->text().toInt(), 0, 9)));
        copy.qstrThirdPart
            = edtClipSuffix->text() + (cboxClipExtension->count() > 0 ? cboxClipExtension->currentText() : QString());
        // bLoad shows both boxes unchecked where the setting does not apply. Reading them
        // regardless would turn a stored true into false and count as a change the user never
        // made.
        if (unchanged.colourspace.bConversionRequired())
            copy.bStoreAsLinear = chkbxStoreAsLinear->isChecked();
        if (base->bIs32Pulldown())
            copy.bMaintainPulldown = chkbxMaintain32Pulldown->isChecked();
        const bool changed = copy.bStoreAsLinear != unchanged.bStoreAsLinear
            || copy.bMaintainPulldown != unchanged.bMaintainPulldown || copy.qstrFileName != unchanged.qstrFileName
            || copy.qstrThirdPart != unchanged.qstrThirdPart || copy.iThirdNumber != unchanged.iThirdNumber;
        // This comes before the status check, so OK with nothing altered closes the dialog even
        // while the clip is being written. The folder is not compared, since bMoveToFolder has
        // already stored it.
        if (!changed) {
            close = true;
            return;
        }
        if (unchanged.iWriteStatus != 0 || unchanged.iNamingStatus != 0) {
            vShowInformation(this,
                tr("The output settings of this clip cannot be changed now: its images are being written, or "
                   "their naming is fixed."));
            return;
        }
        // A file type that cannot hold the clip's values is asked about before a file is rewritten.
        if (QFileInfo(copy.qstrThirdPart).suffix().compare(QFileInfo(unchanged.qstrThirdPart).suffix(), Qt::CaseInsensitive)
                != 0
            && !bGoOnDespiteFormatLoss(this, project, m_eClip, 0, QFileInfo(copy.qstrThirdPart).suffix()))
            return;
        // The new settings are in the record before the conversion starts. If bExecuteThreaded
        // returns false, they are withdrawn and the dialog stays open for another attempt.
        vSetClipInfo(project, m_eClip, copy, nullptr);
        if (!bExecuteThreaded(false, false, nullptr, 0, &bConvertLastChangedClip, new CWKCustomEvent(1999, 0), 1,
                nullptr, nullptr, true, true, 1, false)) {
            // The description must keep naming the files that are on disk.
            vSetClipInfo(project, m_eClip, unchanged, nullptr);
            vShowInformation(this,
                tr("The clip's images cannot be converted now, because another background task is still running. "
                   "The clip's output settings are unchanged; please try again in a moment."));
            return;
        }
        close = true;
    });
    if (close)
        QDialog::accept();
}

bool frmChangeClipSettings::bMoveToFolder(const QString& folder)
{
    // Checked before the engine is involved, so a refused folder leaves both the files and the
    // record untouched.
    if (!QFileInfo(folder).isWritable()) {
        vShowInformation(
            this, tr("Directory selected is not writable. Please check file permissions and 'read-only' flag."));
        return false;
    }
    return bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "frmChangeClipSettings::btnShowFileDialog_clicked");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        vMoveClipToNewDirectory(project, m_eClip, folder.toUtf8().constData());
        // The record is fetched after the move and only its folder is replaced, so anything else
        // the move may have changed in it is kept. The folder is recorded last, once the move has
        // returned without an exception.
        const CW_ClipInfo* info = pcstctGetClipInfo(project, m_eClip);
        if (!info)
            throw CW_Exception("The clip is no longer part of the project.", "frmChangeClipSettings: clip gone");
        CW_ClipInfo copy = *info;
        copy.qstrFolder = folder;
        vSetClipInfo(project, m_eClip, copy, nullptr);
    });
}

void frmChangeClipSettings::btnShowFileDialog_clicked()
{
    QString start;
    bool ready = false;
    // Only the starting folder is taken out under the engine lock; the chooser opens after this
    // block, so the lock is not held while the user browses.
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "frmChangeClipSettings::btnShowFileDialog_clicked");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        const CW_ClipInfo* info = bIsValidInstance(project) && m_eClip ? pcstctGetClipInfo(project, m_eClip) : nullptr;
        if (!info)
            return;
        ready = true;
        // A network folder can keep the chooser waiting; it starts without one then.
        if (!info->qstrFolder.startsWith(QLatin1String("\\\\")) && !info->qstrFolder.startsWith(QLatin1String("//")))
            start = info->qstrFolder;
    });
    if (!ready)
        return;
    QString folder
        = QFileDialog::getExistingDirectory(this, tr("Choose a directory"), start, QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return;
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Trailing separators are dropped, so "D:/shots//" becomes "D:/shots"; the size test keeps a
    // lone "/" intact.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    // The field shows the new folder during the move and returns to the old text if the move
    // fails. Cancelling the dialog later does not undo a completed move.
    const QString previous = edtClipFolder->text();
    edtClipFolder->setText(folder + QLatin1Char('/'));
    if (!bMoveToFolder(folder))
        edtClipFolder->setText(previous);
}
