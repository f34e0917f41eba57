/*
 * Relinking closes the open project into a memory buffer and opens it again with a changed clip
 * description. The dialog holds two descriptions, the clip as it was and a working copy; media
 * from the file chooser, the transfer wizard or a typed folder reach the working copy through
 * applyClipInfo. OK takes the checkpoint, destroys the project and has the engine open the buffer
 * with the working copy. In open mode the buffer is handed in beforehand, so no checkpoint is
 * taken. When a checkpointed project fails to reopen, the same buffer and the first description
 * bring it back.
 */
#include "RelinkClipDialog.h"

#include "app/CWKCustomEvent.h"
#include "app/CWKGUIThreadedProcess.h"
#include "app/ClipMove.h"
#include "app/ClipProbe.h"
#include "app/FileDialogs.h"
#include "app/MessageBoxes.h"
#include "app/OutputFolders.h"
#include "app/ProductStrings.h"
#include "app/ProgramState.h"
#include "app/ProjectCloseDown.h"
#include "app/ProjectManagerInstance.h"
#include "app/ResourceLoading.h"
#include "app/Settings.h"
#include "app/ShellAccessors.h"
#include "app/XmlErrorHandler.h"
#include "brandor.h"
#include "clips/frmQXMLNetGetClipWizard.h"
#include "curves/frmCurveEditor.h"
#include "mainwindow/frmMain.h"
#include "preferences/frmPreferences.h"
#include "tolvane.h"
#include "velmor.h"
#include "viewer/ViewOptionsManager.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

// An empty prefix, or a single character that is neither letter nor digit, gives "New". Otherwise
// one trailing dot is dropped: "shot." becomes "shot", while "shot.." still keeps one dot.
QString clipNameFromPrefix(const QString& prefix)
{
    if (prefix.isEmpty() || (prefix.size() == 1 && !prefix.at(0).isLetterOrNumber()))
        return QStringLiteral("New");
    return prefix.endsWith(QLatin1Char('.')) ? prefix.left(prefix.size() - 1) : prefix;
}

RelinkClipDialog::RelinkClipDialog(QWidget* parent, const QString& titleSuffix, bool modal, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setupUi(this);
    setModal(modal);
    if (!titleSuffix.isEmpty())
        setWindowTitle(QStringLiteral("%1 - %2").arg(windowTitle(), titleSuffix));
    init();
}

void RelinkClipDialog::init()
{
    // Help needs the main window, so without one the Help button stays unconnected.
    if (g_pMainWindow)
        connect(buttonBox, &QDialogButtonBox::helpRequested, g_pMainWindow, &frmMain::actHelp_activated);
    quantelButton->setIcon(QIcon(qpixGetResourcePixmap(QStringLiteral("/Resources/Quantel.png"))
                                     .scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    // The pattern box is read-only; a typed folder is what gets re-read.
    connect(folderTextBox, &QLineEdit::editingFinished, this, &RelinkClipDialog::on_clipTextBox_editingFinished);
}

// Shows m_workClip and nothing else, so it must run after the working copy has changed. It also
// overwrites whatever was typed into the folder and frame boxes.
void RelinkClipDialog::updateFields()
{
    folderTextBox->setText(m_workClip.qstrFolder);
    // The pattern reads like "shot.[1...100].dpx" for files 1 to 100 with the name "shot." and the
    // ending ".dpx".
    clipTextBox->setText(QStringLiteral("%1[%2...%3]%4")
                             .arg(m_workClip.qstrFileName)
                             .arg(m_workClip.iFirstFileNumber)
                             .arg(m_workClip.iLastFileNumber)
                             .arg(m_workClip.qstrThirdPart));
    // The ranges come before the values because a QSpinBox clamps setValue to the range it has at
    // that moment; with the old range a new frame number could be cut off.
    for (QSpinBox* box : {firstFrameTextBox, lastFrameTextBox})
        box->setRange(m_workClip.iFirstFileNumber, m_workClip.iLastFileNumber);
    firstFrameTextBox->setValue(m_workClip.iFirstFileNumber);
    lastFrameTextBox->setValue(m_workClip.iLastFileNumber);
}

// Loads the clip from the engine into both the initial and the working description. If the engine
// has no record of the clip the dialog stays as it was, m_clip included.
void RelinkClipDialog::setClip(CW_CLIP_ID clip)
{
    CW_AutoLock(&g_mtxEngine, "");
    CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    const CW_BaseClipInfo* base = pcstctGetBaseClipInfo(project, clip);
    const CW_ClipInfo* info = pcstctGetClipInfo(project, clip);
    if (!base || !info)
        return;
    m_clip = clip;
    m_workBase = m_initBase = *base;
    m_workClip = m_initClip = *info;
    QString error;
    // applyClipInfo takes its arguments by value, which matters here: it rewrites the same two
    // members that are passed in.
    if (!applyClipInfo(m_workBase, m_workClip, error))
        QMessageBox::warning(this, tr("Warning"), error, QMessageBox::Ok);
    m_qstrInspected.clear();
}

// Takes the recorded description as it is, without applyClipInfo, so nothing is rescaled or
// refused at this point. The initial copy is later given to the engine as the old description.
void RelinkClipDialog::setClipInfo(const CW_BaseClipInfo& base, const CW_ClipInfo& clip)
{
    CW_AutoLock(&g_mtxEngine, "");
    m_workBase = m_initBase = base;
    m_workClip = m_initClip = clip;
    updateFields();
}

// The buffer set here makes on_buttonBox_accepted skip its checkpoint, and m_bOpenMode keeps
// reject from trying to restore anything. The clip to relink is then always clip 1.
void RelinkClipDialog::setProjectData(const QByteArray& bytes)
{
    CW_AutoLock(&g_mtxEngine, "");
    m_baProject = bytes;
    m_bOpenMode = true;
    m_clip = 1;
}

// Merges newly found media into the working description and refreshes the controls. On false,
// error holds the reason and the working copy is unchanged, since the only refusal comes before
// the first assignment to a member.
bool RelinkClipDialog::applyClipInfo(CW_BaseClipInfo base, CW_ClipInfo clip, QString& error)
{
    CW_AutoLock(&g_mtxEngine, "");
    unsigned int width = base.uiWidth;
    unsigned int height = base.uiHeight;
    // The factor comes from the working clip's proxy resolution, not from the new media: at 1 a
    // 960x540 image counts as 1920x1080, at 2 as 3840x2160.
    const unsigned int scale = m_workClip.iProxyResolution == 1 ? 2 : m_workClip.iProxyResolution == 2 ? 4 : 1;
    width *= scale;
    height *= scale;
    if (m_workBase.iFieldMode != 0 && base.iFieldMode == 13 && height % 2 == 1) {
        error = tr("You can't use odd height frames for an interlaced clip");
        return false;
    }
    // The frame keeps its aspect ratio and the pixel aspect is worked out again for the new size.
    // A zero width, height or frame aspect leaves the old pixel aspect in place.
    if (width && height && m_workBase.dFrameAspectRatio > 0.0)
        m_workBase.dPixelAspectRatio
            = fComputePixelAspectRatio(width, height, m_workBase.dFrameAspectRatio, 1.0, false);
    // Folder and name parts are replaced for every clip. Range, size, borders and format below
    // change only for a source clip.
    m_workClip.qstrFolder = clip.qstrFolder;
    m_workClip.qstrFileName = clip.qstrFileName;
    m_workClip.qstrThirdPart = clip.qstrThirdPart;
    // A movie relinks to a movie and a sequence to a sequence: the files are read as found.
    m_workClip.bMovie = clip.bMovie;
    if (m_workClip.bSourceClip) {
        m_workClip.iFirstFileNumber = clip.iFirstFileNumber;
        m_workClip.iLastFileNumber = clip.iLastFileNumber;
        // In field modes 1 and 2 uiCount counts two entries for each file: files 1 to 100 are 100
        // image files but a uiCount of 200.
        const bool fields = m_workBase.iFieldMode == 1 || m_workBase.iFieldMode == 2;
        const unsigned int files = unsigned(clip.iLastFileNumber - clip.iFirstFileNumber + 1);
        m_workBase.uiCount = fields ? files * 2 : files;
        m_workBase.setNumImageFilesInClip(files);
        // A recorded size of 0 is replaced by the new one, because both values serve as divisors
        // below.
        const unsigned int oldHeight = m_workBase.uiHeight ? m_workBase.uiHeight : height;
        const unsigned int oldWidth = m_workBase.uiWidth ? m_workBase.uiWidth : width;
        double vertical = 1.0;
        unsigned int newHeight = height;
        // The clip is held as separate fields but the new media are whole frames, so one field
        // gets half the height. Media 1080 high give a new height of 540, and against an old
        // height of 540 the factor is 0.5 * 1080 / 540 = 1, which leaves the borders unchanged.
        if (fields && base.iFieldMode != 1 && base.iFieldMode != 2) {
            newHeight = height / 2;
            vertical = 0.5 * double(height) / double(oldHeight);
        } else {
            vertical = double(height) / double(oldHeight);
        }
        const double horizontal = double(width) / double(oldWidth);
        // Adding 0.5 before the cut rounds to the nearest pixel: a margin of 11 at factor 0.5
        // becomes 6.
        auto scaled = [](unsigned int margin, double factor) { return unsigned(margin * factor + 0.5); };
        m_workBase.uiBorderTop = scaled(m_workBase.uiBorderTop, vertical);
        m_workBase.uiBorderBottom = scaled(m_workBase.uiBorderBottom, vertical);
        m_workBase.uiBorderLeft = scaled(m_workBase.uiBorderLeft, horizontal);
        m_workBase.uiBorderRight = scaled(m_workBase.uiBorderRight, horizontal);
        // The size is stored only now, after the ratios and borders have been worked out from the
        // old one.
        m_workBase.uiHeight = newHeight;
        m_workBase.uiWidth = width;
        m_workClip.colourspace = clip.colourspace;
        m_workClip.iImageFormat = clip.iImageFormat;
        m_workClip.iImageType = clip.iImageType;
        m_workClip.iFileFormat = clip.iFileFormat;
        m_workClip.iThirdNumber = clip.iThirdNumber;
        m_workClip.qstrHeaderInfo = clip.qstrHeaderInfo;
    }
    updateFields();
    vFocusOk();
    // Only a source clip can have its frame range edited; for other clips the boxes just show it.
    for (QSpinBox* box : {firstFrameTextBox, lastFrameTextBox})
        box->setEnabled(m_workClip.bSourceClip);
    return true;
}

void RelinkClipDialog::vFocusOk()
{
    buttonBox->button(QDialogButtonBox::Ok)->setFocus(Qt::OtherFocusReason);
}

// Closes the movie remembered by on_quantelButton_clicked. Clearing the name makes a second call
// do nothing, so the several paths that end the dialog can all call it.
void RelinkClipDialog::vCloseInspectedMedia()
{
    if (!m_qstrInspected.isEmpty())
        vCloseMovie(m_qstrInspected);
    m_qstrInspected.clear();
}

void RelinkClipDialog::on_chooseClipButton_clicked()
{
    vCloseInspectedMedia();
    const QString start = g_pMainWindow && g_pMainWindow->bGetTutorialMode()
        ? pGetUserSettings()->value(QStringLiteral("InstallDir"), QString()).toString() + QStringLiteral("tutorials")
        : pGetUserSettings()->value(QStringLiteral("LastRelinkClipFolder"), QString()).toString();
    CW_BaseClipInfo base;
    // The chooser starts from a copy of the working clip, so cancelling it leaves m_workClip
    // untouched.
    CW_ClipInfo clip = m_workClip;
    const QString path = qstrGetOpenFileName(base, clip, start, this);
    if (path.isEmpty())
        return;
    pGetUserSettings()->setValue(QStringLiteral("LastRelinkClipFolder"), path);
    QString error;
    if (!applyClipInfo(base, clip, error))
        QMessageBox::warning(this, tr("Warning"), error, QMessageBox::Ok);
    else
        vFocusOk();
}

void RelinkClipDialog::on_quantelButton_clicked()
{
    CW_AutoLock(&g_mtxEngine, "");
    // The global holds one wizard at a time: a previous one is deleted before it is replaced. The
    // new one remains after exec, because the name of the transferred file is still read from it.
    delete g_pClipServerWizard.data();
    QWidget* parent = g_pMainWindow ? static_cast<QWidget*>(g_pMainWindow) : this;
    g_pClipServerWizard = new frmQXMLNetGetClipWizard(parent, nullptr, false, Qt::WindowFlags());
    if (g_pClipServerWizard->exec() != QDialog::Accepted)
        return;
    const QString file = g_pClipServerWizard->qstrGetNameOfOneFileTransferred();
    // This closes the previously inspected file and so has to come before m_qstrInspected takes
    // the new name.
    vCloseInspectedMedia();
    CW_BaseClipInfo base;
    CW_ClipInfo clip;
    QString error;
    // The warning appears only when applyClipInfo refuses the media. With no transferred file, or
    // one that cannot be read, the working copy stays as it was without a message.
    if (!file.isEmpty() && bGetClipImageInfo(file, base, clip, nullptr) && !applyClipInfo(base, clip, error))
        QMessageBox::warning(this, tr("Warning"), error, QMessageBox::Ok);
    m_qstrInspected = file;
}

// Looks in the typed folder for the clip's first file, under the name the working copy already
// has. Success rewrites the controls through applyClipInfo; failure only disables OK and leaves
// the typed text standing.
void RelinkClipDialog::on_clipTextBox_editingFinished()
{
    // A movie's name carries no frame number.
    const QString index = m_workClip.bMovie ? QString()
        : m_workClip.iThirdNumber > 0
        ? QStringLiteral("%1").arg(m_workClip.iFirstFileNumber, m_workClip.iThirdNumber, 10, QLatin1Char('0'))
        : m_workClip.iThirdNumber == 0 ? QString::number(m_workClip.iFirstFileNumber)
                                       : QString();
    // iThirdNumber chooses how the number is written: above 0 it is the zero-padded width, at 0
    // the number is plain, below 0 there is none. Folder "/media", name "shot.", first file 1,
    // width 4 and ending ".dpx" give "/media/shot.0001.dpx". The arg call with several strings
    // fills all places in one pass, so a percent sign in a name is not taken for a place.
    const QString path
        = QStringLiteral("%1/%2%3%4")
              .arg(QDir::cleanPath(folderTextBox->text()), m_workClip.qstrFileName, index, m_workClip.qstrThirdPart);
    CW_BaseClipInfo base;
    CW_ClipInfo clip;
    const bool readable = bGetClipImageInfo(path, base, clip, nullptr);
    vCloseMovie(path);
    QPushButton* ok = buttonBox->button(QDialogButtonBox::Ok);
    QString error;
    if (readable && applyClipInfo(base, clip, error)) {
        // Media found again make OK usable again.
        ok->setEnabled(true);
        vFocusOk();
    } else {
        ok->setEnabled(false);
    }
}

// Runs the whole relink. Each early return leaves only the lambda and never reaches accept(), so
// the dialog stays open for another try.
void RelinkClipDialog::on_buttonBox_accepted()
{
    bCallReported(this, [&] {
        // OK can be pressed before the typed folder was taken over. Both sides are cleaned so that
        // a trailing slash alone does not count as a change, and the same comparison after the
        // re-read tells whether it succeeded.
        if (QDir::cleanPath(folderTextBox->text()) != QDir::cleanPath(m_workClip.qstrFolder)) {
            on_clipTextBox_editingFinished();
            // Without media in the typed folder the clip would be reopened as it was.
            if (QDir::cleanPath(folderTextBox->text()) != QDir::cleanPath(m_workClip.qstrFolder)) {
                vShowWarning(this,
                    tr("No readable media of the clip were found in %1.\nChoose a folder or a file that holds "
                       "the clip's images.")
                        .arg(QDir::toNativeSeparators(folderTextBox->text())));
                return;
            }
        }
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        {
            CW_AutoLock(&g_mtxEngine, "");
            // Applies only when the main clip of a project that is already open is relinked and
            // its output directory is not absolute. Declining the folder question ends the relink
            // before anything is closed.
            if (!m_bOpenMode && bIsValidInstance(project) && m_clip == 1 && !bGetOutputDirectoryAbsolute(project)) {
                QString outputFolder;
                if (!bValidateOutputDirectory(
                        this, false, qstrGetOutputDirectory(project), m_workClip.qstrFolder.toUtf8(), outputFolder))
                    return;
                vSetOutputDirectory(project, bGetOutputDirectoryAbsolute(project), qstrGetOutputDirectory(project));
                vSetClipMoveTargetFolder(outputFolder);
                // The move must end before the project is checkpointed and closed.
                if (bExecuteThreaded(true, true, &bMoveClipsToTargetFolder, 1999, nullptr, nullptr, 1, nullptr, nullptr,
                        false, true, 1, true))
                    vWaitForExecutingThreadedToFinish(false);
                QString reason;
                // A failed move is reported but does not stop the relink.
                if (eGetClipMoveOutcome(&reason) == ClipMoveOutcome::Failed)
                    vShowWarning(this,
                        tr("The rendered clips could not be moved to %1; the project keeps them where they are.\n%2")
                            .arg(QDir::toNativeSeparators(outputFolder), reason));
            }
        }
        // The boxes are read this late because a re-read above resets them to the full range of
        // the files. The count follows the chosen range: 10 to 19 is 10 files, and a uiCount of 20
        // in field modes 1 and 2.
        m_workClip.iFirstFileNumber = firstFrameTextBox->value();
        m_workClip.iLastFileNumber = lastFrameTextBox->value();
        const unsigned int files = unsigned(m_workClip.iLastFileNumber - m_workClip.iFirstFileNumber + 1);
        const bool fields = m_workBase.iFieldMode == 1 || m_workBase.iFieldMode == 2;
        m_workBase.uiCount = fields ? files * 2 : files;

        if (m_bOpenMode && bIsValidInstance(project)) {
            // The project being replaced is closed the way the user closes it.
            if (!vCheckAutoRecoverClipFolder(true, m_workClip.qstrFolder))
                return;
        }
        // A buffer that is already there is used again: it is either the project file's bytes or
        // the checkpoint kept after an earlier failed reopen, when no open project is left to
        // checkpoint.
        if (m_baProject.isNull())
            checkpointProject();
        // Still null means that there was no project to checkpoint or that it could not be closed,
        // so there is nothing to reopen.
        if (m_baProject.isNull())
            return;
        QString error;
        if (!reopenProject(m_workBase, m_workClip, error)) {
            // In open mode the dialog closed no project under a checkpoint of its own, so there is
            // nothing to restore; the buffer stays for a try with other media.
            if (m_bOpenMode) {
                vShowWarning(this, error);
                return;
            }
            QString restoreError;
            if (bRestoreCheckpoint(restoreError))
                vShowWarning(this, tr("The project could not be reopened with the new media:\n%1\nIt was reopened as "
                                      "it was before.")
                                       .arg(error));
            else
                vShowWarning(this, tr("The project could not be reopened with the new media:\n%1\nNor could it be "
                                      "reopened as it was:\n%2\nThis dialog keeps it until the clip is relinked.")
                                       .arg(error, restoreError));
            return;
        }
        m_baProject = QByteArray();
        if (g_pMainWindow)
            bPostToMainWindow(new CWKCustomEvent(4000));
        accept();
    });
}

void RelinkClipDialog::on_buttonBox_rejected()
{
    reject();
}

// In open mode, or while a valid project is open, the dialog simply closes. Only a checkpoint
// without an open project has to be restored first.
void RelinkClipDialog::reject()
{
    vCloseInspectedMedia();
    // The checkpoint of a project closed for this relink is its only copy: it is reopened
    // before the dialog goes, and the dialog stays while that is impossible.
    if (!m_bOpenMode && !m_baProject.isNull() && !bIsValidInstance(ProjectManagerInstance::instance()->getInstance())) {
        QString error;
        if (!bRestoreCheckpoint(error)) {
            vShowWarning(this, tr("The project cannot be reopened as it was:\n%1\nThis dialog keeps it until the "
                                  "clip is relinked.")
                                   .arg(error));
            return;
        }
    }
    QDialog::reject();
}

// Reopens the buffer with the description from before the relink. The buffer is given up only on
// success, so a later OK or Cancel can try again.
bool RelinkClipDialog::bRestoreCheckpoint(QString& error)
{
    if (!reopenProject(m_initBase, m_initClip, error))
        return false;
    m_baProject = QByteArray();
    if (g_pMainWindow)
        bPostToMainWindow(new CWKCustomEvent(4000));
    return true;
}

// Despite its name this destroys no widget: it hides QWidget::destroy and only closes the
// inspected movie.
void RelinkClipDialog::destroy()
{
    vCloseInspectedMedia();
}

void RelinkClipDialog::checkpointProject()
{
    CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    TOLV_ProjectManager* manager = bIsValidInstance(project) ? pGetProjectManager(project) : nullptr;
    if (!manager)
        return;
    // The flag, the path and the buffer must be taken before bDestroyProject, as they come from
    // the manager of the project about to go. reopenProject puts the flag and path back.
    m_bStateFlag = manager->bGetPathConfirmed();
    m_qstrProjectPath = manager->qstrGetProjectFilePath();
    manager->vCheckpointProject(m_baProject, false);
    if (bDestroyProject(true)) {
        if (g_pMainWindow)
            g_pMainWindow->sltUpdateGUI(1);
    } else {
        // The project was not destroyed, so its checkpoint is dropped; the null buffer tells the
        // caller to stop.
        m_baProject = QByteArray();
    }
}

// Opens m_baProject with the given description, makes the result the current instance and gives it
// the dialog's and the preferences' settings. It never changes the buffer, so a caller can repeat
// it after false.
bool RelinkClipDialog::reopenProject(const CW_BaseClipInfo& base, const CW_ClipInfo& clip, QString& error)
{
    CW_CallbackStruct* callbacks = pstctBRD_GetCallbackStruct();
    if (!callbacks) {
        error = tr("The image library is not ready.");
        return false;
    }
    XmlErrorHandler errorHandler;
    CW_Color colours[5];
    frmPreferences::vGetOverlayColours(colours);
    const QByteArray resources
        = (pGetUserSettings()->value(QStringLiteral("InstallDir"), QString()).toString() + QStringLiteral("resources"))
              .toUtf8();
    CW_Instance project = nullptr;
    // An exception from opening becomes the error text, so the callers can still go on to restore
    // the checkpoint.
    try {
        project = pOpenProjectFromBuffer(callbacks, base, clip, clipNameFromPrefix(clip.qstrFileName), m_initBase,
            m_initClip, qstrGetProductNameAndVersion(qstrGetProduct()), bIsAlternateProduct(qstrGetProduct()),
            frmPreferences::iGetMaximumHistorySize(), m_baProject, resources.constData(), errorHandler,
            g_pMainWindow, colours);
    } catch (...) {
        error = qstrCurrentExceptionMessage();
        return false;
    }
    TOLV_ProjectManager* manager = bIsValidInstance(project) ? pGetProjectManager(project) : nullptr;
    if (!manager) {
        // A valid instance without a manager is of no use here and is closed before the failure is
        // reported.
        if (bIsValidInstance(project))
            vCloseProject(project);
        error = tr("The engine did not open the project.");
        return false;
    }
    // Only a checkpointed project has a saved path and flag; in open mode these members were never
    // filled.
    if (!m_bOpenMode) {
        manager->vSetPathConfirmed(m_bStateFlag);
        manager->vSetProjectFilePath(m_qstrProjectPath);
    }
    ProjectManagerInstance::instance()->setInstance(project);
    if (const CW_BaseClipInfo* current = pcstctGetBaseClipInfo(project, m_clip)) {
        CW_BaseClipInfo copy = *current;
        if (g_pCurveEditor) {
            const bool interlaced = copy.iFieldMode != 0;
            // An interlaced clip's offset is halved for the curve editor: 10 becomes 5.0.
            const float first = interlaced ? float(copy.iFrameOffset) / 2.0f : float(copy.iFrameOffset);
            g_pCurveEditor->sltSetPlayRangeAndOffset(0.0f, float(copy.uiCount) - 1.0f, first);
            g_pCurveEditor->sltSetInterlaced(interlaced, copy.iFieldMode != 1);
            g_pCurveEditor->sltSetDisplayTimecode(bGetUseTimeCode(project), copy.fFrameRate);
        }
        // Only the field mode is taken from the caller; the rest stays as the engine recorded it.
        // It is changed after the curve editor calls, which therefore see the engine's own mode.
        copy.iFieldMode = base.iFieldMode;
        vSetBaseClipInfo(project, m_clip, copy);
    }
    vSetClipInfo(project, m_clip, clip, nullptr);
    vSetClipName(project, m_clip, qstrGetClipName(project, m_clip));
    vSetProjectHasChanged(project, true);
    // These settings are made on the project instance, so the newly opened one has to be given
    // them again.
    vSetProxyScale(project, pGetViewOptionsManager()->proxyScale());
    vSetForceAllocThreshold(project, frmPreferences::uiGetForceAllocThreshold());
    vSetDefaultFileExtension(project, frmPreferences::qstrGetResultClipFileExtension().toUtf8().constData());
    vRegisterResourceClips(project);
    return true;
}

void vOfferRelinkOfMissingClip(QWidget* mainWindow, CW_CLIP_ID clip)
{
    // Every frame of a missing clip reports it; one question at a time is enough.
    static bool s_bAsking = false;
    if (s_bAsking)
        return;
    CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    if (!bIsValidInstance(project) || !bIsClipRegistered(project, clip))
        return;
    // The question and the dialog both run event loops of their own, during which further reports
    // can arrive; the flag turns those away until both are done.
    s_bAsking = true;
    const QString text = QCoreApplication::translate("RelinkClipDialog", "File not found for clip ")
        + qstrGetClipName(project, clip) + QLatin1Char('\n')
        + QCoreApplication::translate("RelinkClipDialog", "Would you like to relink the clip?");
    if (eAskQuestion(mainWindow, text) == QMessageBox::Yes) {
        RelinkClipDialog dialog(mainWindow, QString(), false, Qt::WindowFlags());
        dialog.setClip(clip);
        dialog.exec();
    }
    s_bAsking = false;
}
