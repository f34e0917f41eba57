/*
 * Lets the user choose a format, a destination and two options, then starts the project export on
 * a worker. The choices live in file-level variables, which outlast the dialog; accept copies them
 * into g_stctPdRun, the one place bPdExportStep reads from. Before starting, accept refuses an
 * empty destination, a run in progress and a place that cannot be written, registers derived clips
 * and, for folder formats, tests the file cache with a temporary image. The settings are updated
 * only once the worker has been started.
 */
#include "frmExportSorrelData.h"

#include "ExportWriter.h"
#include "app/CWKGUIThreadedProcess.h"
#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ResourceLoading.h"
#include "app/Settings.h"
#include "brandor.h"
#include "mainwindow/frmMain.h"
#include "pages/compositing/frmInsertPage.h"
#include "preferences/frmPreferences.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

namespace {
const QString kqstrPdFormatKey = QStringLiteral("LastExportDataFormat");
const QString kqstrPdFolderKey = QStringLiteral("LastSaveSorrelDataFolder");
const QString kqstrPdFileKey = QStringLiteral("LastExportDataFile");
const QString kqstrPdScriptExtension = QStringLiteral(".shk");
// Longer settings are not paths the program wrote.
constexpr int kiPdMaxPathLength = 4096;
// The record's path and extension hold at most this many bytes.
constexpr int kiPdMaxRecordBytes = 1000;
// Names tried for the cache test's image before giving up on finding a free one.
constexpr int kiPdMaxCacheNames = 1000;

// The dialog's choices, kept from one opening to the next.
int g_iPdFormat = 0;
QString g_qstrPdDestination;
bool g_bPdRerender = false;
int g_iPdSaveSplinesAsSsf = 0;

// What the worker exports: a copy taken when the run starts, so that a dialog opened
// meanwhile changes nothing the worker reads.
struct PdRun {
    int iFormat = 0;
    // UTF-8 bytes kept here because the export takes a plain char pointer into them.
    QByteArray baDestination;
    bool bRerender = false;
    int iSaveSplinesAsSsf = 0;
};
// Assigned in accept, after bIsExecutingThreaded has said that nothing runs. Replacing it during a
// run could free the bytes behind the pointer that bPdExportStep passed on.
PdRun g_stctPdRun;

// The step handed to bExecuteThreaded. It takes everything but the project from g_stctPdRun and
// touches no widget, and it returns true whatever the export did.
CW_BOOL bPdExportStep(CW_Instance project)
{
    vExportSorrelProject(project, _CW_SORRELDATA_FORMAT(g_stctPdRun.iFormat), g_stctPdRun.baDestination.constData(),
        g_stctPdRun.bRerender, g_stctPdRun.iSaveSplinesAsSsf);
    return true;
}

// Falls back to format 0 when the setting is missing, not a number or out of range, such as "abc"
// or -1. The result is used as a combo box index and cast to the engine's format type, so it must
// stay below kiSorrelDataFormats.
int iPdStoredFormat()
{
    bool ok = false;
    const int format = pGetUserSettings()->value(kqstrPdFormatKey, 0).toInt(&ok);
    return ok && format >= 0 && format < kiSorrelDataFormats ? format : 0;
}

// An overlong setting comes back empty, just like a missing one, so callers need only one test.
QString qstrPdSetting(const QString& key)
{
    const QString value = pGetUserSettings()->value(key).toString();
    return value.size() > kiPdMaxPathLength ? QString() : value;
}

// The installation's tutorials in tutorial mode, else the remembered folder; never a
// network path.
QString qstrPdStartFolder()
{
    const QString folder = g_pMainWindow && g_pMainWindow->bGetTutorialMode()
        ? qstrGetInstallPath(QStringLiteral("tutorials"))
        : qstrPdSetting(kqstrPdFolderKey);
    // Tested after the choice above, so it holds for the tutorials folder as well. Both spellings
    // of a network path are caught, and callers must cope with an empty result.
    if (folder.startsWith(QLatin1String("\\\\")) || folder.startsWith(QLatin1String("//")))
        return QString();
    return folder;
}

// The script is the one format written to a single file. This test decides which chooser opens,
// which option is enabled, how the destination is checked and whether the cache test runs.
bool bPdFolderFormat(int format)
{
    return format != CW_SORRELDATA_SHAKE_SCRIPT;
}

// Whether the export can write its destination: a folder for the folder formats; for the
// script, a file name in a folder that can be written (and the file itself, when it exists).
bool bPdDestinationWritable(int format, const QString& destination)
{
    const QFileInfo target(destination);
    if (bPdFolderFormat(format))
        return target.isDir() && target.isWritable();
    const QFileInfo folder(target.absolutePath());
    // A new script needs only a writable folder: for "/jobs/a.shk" that is "/jobs". An existing
    // one must be writable itself, and a folder is refused as a script name.
    return !target.isDir() && folder.isDir() && folder.isWritable() && (!target.exists() || target.isWritable());
}
} // namespace

frmExportSorrelData::frmExportSorrelData(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setupUi(this);
    connect(buttonOk, &QPushButton::clicked, this, &frmExportSorrelData::accept);
    connect(buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cboxFormat, qOverload<int>(&QComboBox::activated), this, &frmExportSorrelData::cboxFormat_activated);
    connect(btnShowDirDialog, &QPushButton::clicked, this, &frmExportSorrelData::btnShowDirDialog_clicked);

    cboxFormat->clear();
    // Items are inserted at the index of their format number, so a combo box index can be used as
    // a format without a lookup.
    for (int i = 0; i < kiSorrelDataFormats; ++i)
        cboxFormat->insertItem(i, QString::fromLatin1(CW_SORRELDATA_FORMAT_NAME[i]));
    // Read again from the settings for each new dialog, which replaces a format that was picked
    // earlier but never exported. It is assigned directly because setCurrentIndex does not emit
    // activated.
    g_iPdFormat = iPdStoredFormat();
    cboxFormat->setCurrentIndex(g_iPdFormat);
    btnShowDirDialog->setIcon(QIcon(qpixGetResourcePixmap(QStringLiteral("/Resources/FileOpen.png"))
                                        .scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

int frmExportSorrelData::iGetFormat()
{
    return g_iPdFormat;
}

QString frmExportSorrelData::qstrGetDestination()
{
    return g_qstrPdDestination;
}

// Exactly one of the two options is enabled: contour saving for the script, rendering of all
// frames for the folder formats. Call it after each change of g_iPdFormat.
void frmExportSorrelData::vEnableOptions()
{
    cboxSaveContoursAsSSF->setEnabled(!bPdFolderFormat(g_iPdFormat));
    cboxRenderAllFrames->setEnabled(bPdFolderFormat(g_iPdFormat));
}

void frmExportSorrelData::vExec(bool)
{
    QString folder = qstrPdStartFolder();
    // The folder setting may hold a folder or, after the export of a new script, the script's
    // whole path. "/jobs/" and "/jobs" both become "/jobs/a.shk" with the remembered file a.shk.
    // In "/jobs/b.shk" the last dot (7) comes after the last slash (5), so it counts as a file
    // already and nothing is added.
    if (!bPdFolderFormat(g_iPdFormat)) {
        const QString file = qstrPdSetting(kqstrPdFileKey);
        if (!file.isEmpty()) {
            const int slash = int(folder.lastIndexOf(QLatin1Char('/')));
            if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
                folder += file;
            else if (slash > int(folder.lastIndexOf(QLatin1Char('.'))))
                folder += QLatin1Char('/') + file;
        }
    }
    edtDirectory->setText(folder);
    buttonOk->setFocus();
    vEnableOptions();
    // Cleared at each opening, so rendering all frames has to be asked for every time.
    cboxRenderAllFrames->setChecked(false);
    exec();
}

void frmExportSorrelData::cboxFormat_activated(int index)
{
    // Kept before the overwrite, since only a change from the script to a folder format has a file
    // name to remove.
    const int previous = g_iPdFormat;
    g_iPdFormat = std::clamp(index, 0, kiSorrelDataFormats - 1);
    if (previous == CW_SORRELDATA_SHAKE_SCRIPT && g_iPdFormat != CW_SORRELDATA_SHAKE_SCRIPT) {
        const QString text = edtDirectory->text();
        const int slash = int(text.lastIndexOf(QLatin1Char('/')));
        // "/jobs/a.shk" becomes "/jobs/". Text that ends in a slash, or has none, is left alone.
        if (slash >= 0 && slash != text.size() - 1)
            edtDirectory->setText(text.left(slash + 1));
    }
    vEnableOptions();
}

void frmExportSorrelData::btnShowDirDialog_clicked()
{
    // The chooser starts from the remembered place, not from what is typed in the field.
    const QString folder = qstrCutAfterLastSeparator(qstrPdStartFolder());
    QString chosen;
    if (!bPdFolderFormat(g_iPdFormat)) {
        // The working directory belongs to the whole process, so it is put back as soon as the
        // chooser closes, cancelled or not.
        const QString current = QDir::currentPath();
        if (!folder.isEmpty())
            QDir::setCurrent(folder);
        QString filter;
        chosen = QFileDialog::getSaveFileName(
            this, QStringLiteral("Save Sorrel data as Shake script..."), folder, QStringLiteral("*.shk"), &filter);
        QDir::setCurrent(current);
        if (!chosen.isEmpty() && !filter.isEmpty())
            chosen = qstrWithExtension(chosen, kqstrPdScriptExtension);
    } else {
        chosen = QFileDialog::getExistingDirectory(
            this, QStringLiteral("Export Directory"), folder, QFileDialog::ShowDirsOnly);
    }
    // A cancelled chooser returns an empty string, which must not wipe the field.
    if (!chosen.isEmpty())
        edtDirectory->setText(chosen);
}

// Describes clip 1 in an export record, has the engine prepare to save it, then asks the test
// image callback to write one file into the cache folder. Success is judged by the file being
// there afterwards.
bool frmExportSorrelData::bTestFileCache(CW_Instance project)
{
    const CW_ClipInfo* clip = pcstctGetClipInfo(project, 1);
    const CW_BaseClipInfo* base = pcstctGetBaseClipInfo(project, 1);
    if (!clip || !base) {
        vExportWarning(this, tr("Failed to create temporary file."));
        return false;
    }
    // The record of the cache test is its own: the render dialog's stays as the user left it.
    CW_ExportClipInfo record;
    record.eClip = 1;
    record.eRevertClip = 0;
    record.bSaveColour = true;
    record.bMattes = false;
    record.bSaveAlpha = true;
    record.bPulldown = base->bIs32Pulldown();
    record.bRenderAs8Bit = false;
    // A negative first number becomes 0; converted to unsigned, -1 would turn into 4294967295.
    record.uiIndexStart = unsigned(std::max(0, clip->iFirstFileNumber));
    QString path = frmPreferences::qstrGetFileCacheFolder();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    const QString extension = clip->bMovie ? QStringLiteral(".png") : clip->qstrThirdPart;
    // The limit counts UTF-8 bytes, not characters: an accented letter can take two.
    if (path.toUtf8().size() > kiPdMaxRecordBytes || extension.toUtf8().size() > kiPdMaxRecordBytes) {
        vExportWarning(this, tr("Failed to create temporary file."));
        return false;
    }
    record.setClipPath(path);
    record.setClipPrefix(QStringLiteral("Temp"));
    record.setClipSuffix(QString());
    record.setClipExtension(extension);
    // The engine counts the range in frames of the clip, from 0; the file numbers name them.
    const unsigned int frames = record.bPulldown ? std::max(1u, base->uiGetNumImageFilesInClip()) : base->uiCount;
    record.uiStartFrame = 0;
    // The end frame is inclusive, so 100 frames give 0 to 99. An empty clip gives 0, where the
    // plain subtraction would wrap round.
    record.uiEndFrame = frames > 0 ? frames - 1 : 0;
    // Unpadded numbers are padded to one digit, which leaves them as they are.
    record.uiIndexWidth = unsigned(std::clamp(clip->iThirdNumber, 1, 10));
    record.iInterlaceMode = base->iFieldMode;
    record.iImageFormat = clip->iImageFormat;
    record.iPixelType = clip->iImageType;
    const bool linear = !clip->colourspace.bConversionRequired();
    if (ePrepareToSaveClip(project, &record, linear, false) != CW_STATUS_OK) {
        vExportWarning(this, tr("Failed to create temporary file."));
        return false;
    }
    // A file of that name that is there already is not ours to write over or remove.
    const QString number = QStringLiteral("%1").arg(
        record.uiIndexStart, clip->iThirdNumber > 0 ? int(record.uiIndexWidth) : 0, 10, QLatin1Char('0'));
    // With first number 7 and iThirdNumber 4 the name is "Temp0007.png" for a movie. If that is
    // taken, "Temp0007_1.png" follows, then "_2" and so on.
    QString name = path + record.getClipPrefix() + number + record.getClipSuffix() + extension;
    for (int i = 1; QFileInfo::exists(name) && i <= kiPdMaxCacheNames; ++i)
        name = path + record.getClipPrefix() + number + QStringLiteral("_%1").arg(i) + extension;
    CW_CallbackStruct* callbacks = pstctBRD_GetCallbackStruct();
    // The loop can also end at its limit with a name that is still taken, so existence is tested
    // once more before anything is written.
    if (QFileInfo::exists(name) || !callbacks || !callbacks->pfnWriteTestImage) {
        vExportWarning(this, tr("Failed to create temporary file."));
        return false;
    }
    // Held in a variable so that the pointer given to the callback stays valid during the call.
    const QByteArray bytes = name.toUtf8();
    const bool called
        = bCallReported(this, [&] { callbacks->pfnWriteTestImage(callbacks->pUserWord, bytes.constData()); });
    // Checked even when the call failed, so that a file it left behind is still removed.
    const bool written = QFileInfo(name).isFile();
    if (written)
        QFile::remove(name);
    // A failed call is left to bCallReported to announce; this message is for a call that returned
    // without producing a file.
    if (called && !written)
        vExportWarning(this, tr("Failed to create temporary file."));
    return called && written;
}

void frmExportSorrelData::accept()
{
    CW_AutoLock(&g_mtxEngine, "frmEportSorrelData::accept");
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    if (!bIsValidInstance(project))
        return;
    // Stored before the checks, so the choices are kept even when the export is refused below.
    g_qstrPdDestination = edtDirectory->text();
    g_iPdSaveSplinesAsSsf = cboxSaveContoursAsSSF->isChecked() ? 1 : 0;
    g_bPdRerender = cboxRenderAllFrames->isChecked();
    if (g_qstrPdDestination.isEmpty()) {
        vExportInformation(this, tr("A location to export must be selected."));
        // The chooser only fills the field. The user has to confirm again, and all checks then run
        // from the start.
        btnShowDirDialog_clicked();
        return;
    }
    // A second run would replace the one still writing.
    if (bIsExecutingThreaded()) {
        vExportInformation(
            this, tr("An export or another process is still running. Please wait until it has finished."));
        return;
    }
    // Nothing starts towards a place that cannot be written.
    if (!bPdDestinationWritable(g_iPdFormat, g_qstrPdDestination)) {
        vExportInformation(this,
            bPdFolderFormat(g_iPdFormat)
                ? tr("The directory selected cannot be written. Please check file permissions and 'read-only' flag.")
                : tr("The script file selected cannot be written. Please check file permissions and 'read-only' "
                     "flag."));
        btnShowDirDialog_clicked();
        return;
    }
    // Without an insert page there is nothing to register and the export goes on. When the
    // registration fails, it stops here.
    if (g_pMainWindow)
        if (frmInsertPage* insert = g_pMainWindow->findChild<frmInsertPage*>())
            if (!bCallReported(this, [&] { insert->vRegisterDerivedClips(project); }))
                return;
    if (bPdFolderFormat(g_iPdFormat) && !bTestFileCache(project))
        return;

    // Read before the worker may write the script, so that what is remembered does not
    // depend on how far it got.
    const QFileInfo script(g_qstrPdDestination);
    const bool existingScript = script.isFile();
    // Filled just before the start, because the worker reads it and not the variables above.
    g_stctPdRun = {g_iPdFormat, g_qstrPdDestination.toUtf8(), g_bPdRerender, g_iPdSaveSplinesAsSsf};
    // If the worker does not start, the dialog stays open and nothing is remembered.
    if (!bExecuteThreaded(
            true, false, &bPdExportStep, 1999, nullptr, nullptr, 1, nullptr, nullptr, false, true, 1, true))
        return;

    if (!bPdFolderFormat(g_iPdFormat)) {
        // A script that was there before is remembered as folder and file name, "/jobs/" and
        // "a.shk". A new one goes whole into the folder setting, "/jobs/a.shk", which vExec
        // recognises by the dot after the last slash. The file setting then keeps its older value.
        if (existingScript) {
            pGetUserSettings()->setValue(kqstrPdFolderKey, script.absolutePath() + QLatin1Char('/'));
            pGetUserSettings()->setValue(kqstrPdFileKey, script.fileName());
        } else {
            pGetUserSettings()->setValue(kqstrPdFolderKey, g_qstrPdDestination);
        }
    } else {
        pGetUserSettings()->setValue(kqstrPdFolderKey, g_qstrPdDestination);
    }
    pGetUserSettings()->setValue(kqstrPdFormatKey, g_iPdFormat);
    QDialog::accept();
}
