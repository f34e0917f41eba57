// frmMain: new projects, saving, auto-save and the recovery of auto-saved projects.
#include "frmMain.h"

#include "app/CWKCustomEvent.h"
#include "app/ClipProbe.h"
#include "app/CWKGUIThreadedProcess.h"
#include "app/FileDialogs.h"
#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectCloseDown.h"
#include "app/ProjectManagerInstance.h"
#include "app/Settings.h"
#include "app/ShellAccessors.h"
#include "brandor.h"
#include "clips/NewProjectDialog.h"
#include "curves/KeyframeManager.h"
#include "curves/frmCurveEditor.h"
#include "frmProjectNotes.h"
#include "preferences/frmPreferences.h"
#include "velmor.h"
#include "velmor/clipcaching.h"
#include "viewer/ViewOptionsManager.h"
#include "viewer/frmMainGLWidget.h"
#include "widgets/CWKRecentFilesMenu.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMutex>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSettings>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

// What the latest save and auto-save reported; writes follow each other, so one record
// per kind is enough.
struct SaveOutcome {
    // A fresh record counts as success with no message, so taking an outcome that no write has
    // filled in reports nothing to the user.
    bool bSaved = true;
    QString qstrMessage;
};
// Guards g_saveOutcomes, which is written where a save runs, normally on the worker, and read by
// vFinishProjectSave when the save's event arrives.
QMutex g_mtxSaveOutcome;
// Slot 0 belongs to the plain save and slot 1 to the auto-save, so neither can report the other's
// failure.
SaveOutcome g_saveOutcomes[2];

// Runs one write to its end and turns every way it can fail into a SaveOutcome. No exception
// leaves it, so it can serve as a worker step and can also be called directly by
// vStartProjectSave. The text stored here is what vFinishProjectSave shows later.
CW_BOOL bRunSave(CW_Instance project, bool autoSave)
{
    SaveOutcome outcome;
    try {
        outcome.bSaved = autoSave ? bAutoSaveProject(project) : bSaveProject(project);
        if (!outcome.bSaved)
            outcome.qstrMessage = QStringLiteral("The project has no file to be written to.");
    } catch (const CW_Exception& e) {
        outcome.bSaved = false;
        outcome.qstrMessage = QString::fromStdString(e.strUserMessage());
    } catch (const std::exception& e) {
        outcome.bSaved = false;
        outcome.qstrMessage = QString::fromLocal8Bit(e.what());
    } catch (...) {
        outcome.bSaved = false;
        outcome.qstrMessage = QStringLiteral("An error occured, please try again");
    }
    // Locked only after the write is over, so a long save never keeps a reader of the records
    // waiting.
    QMutexLocker lock(&g_mtxSaveOutcome);
    g_saveOutcomes[autoSave ? 1 : 0] = outcome;
    return outcome.bSaved;
}

// bExecuteThreaded takes a step whose only argument is the project, so the choice between save and
// auto-save is bound in these two small functions.
CW_BOOL bSaveStep(CW_Instance project)
{
    return bRunSave(project, false);
}

CW_BOOL bAutoSaveStep(CW_Instance project)
{
    return bRunSave(project, true);
}

// Copies and resets the record under one lock. Each outcome is therefore reported once, and a
// second take without a new write yields the default, successful record.
SaveOutcome stctTakeSaveOutcome(bool autoSave)
{
    QMutexLocker lock(&g_mtxSaveOutcome);
    SaveOutcome outcome = g_saveOutcomes[autoSave ? 1 : 0];
    g_saveOutcomes[autoSave ? 1 : 0] = SaveOutcome();
    return outcome;
}

QString qstrProjectExtension()
{
    return qstrGetFileExtension(qstrGetProduct());
}

// The previous auto-save becomes the backup without leaving its own name: a copy replaces
// the backup whole, and the auto-save stays until the new one, written whole under a
// temporary name, replaces it. A crash at any moment leaves the newest complete auto-save
// where the next start looks for it. The copy is made by QSaveFile, unnamed or under a name
// it makes for itself, so no file of the user's is ever taken for it. Failures only cost
// the backup.
void vKeepAsBackup(const QString& autoSave, const QString& backup)
{
    QFile source(autoSave);
    // With no auto-save yet, as on the first one of a project, there is nothing to copy and an
    // existing backup stays untouched.
    if (!QFileInfo(autoSave).isFile() || !source.open(QIODevice::ReadOnly))
        return;
    // The copy keeps the time its contents were written: the opener compares it with the
    // project file's.
    const QDateTime written = QFileInfo(source).lastModified();
    // QSaveFile puts the data under the backup's name only in commit(), so every early return
    // below leaves the old backup as it was.
    QSaveFile copy(backup);
    if (!copy.open(QIODevice::WriteOnly))
        return;
    // Copies in pieces of 1 << 20 = 1048576 bytes, so a large project is not held in memory whole.
    // A file of 2.5 MiB takes three passes, the last of half a MiB.
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        // Left uncommitted, the copy goes.
        if (chunk.isEmpty() || copy.write(chunk) != chunk.size())
            return;
    }
    // The flush must come before the time is set: data still in the buffer would be written
    // afterwards and give the copy a new modification time.
    if (copy.flush() && copy.setFileTime(written, QFileDevice::FileModificationTime))
        copy.commit();
}

} // namespace

// Cuts the project extension off a file name, trying the extension of every product in the list
// and not just the current one. If one of them were ".abc", "/p/shot.abc" would give "/p/shot".
// The comparison is case-sensitive, and a name with no known extension comes back unchanged.
QString frmMain::qstrAutoSaveBaseName(const QString& projectFile)
{
    QString base = projectFile;
    for (const QString& product : qstrGetProductList(qstrGetProduct()).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString productExtension = qstrGetFileExtension(product);
        // Every string ends with the empty string, so a product without an extension has to be
        // skipped or it would end the search with nothing removed.
        if (!productExtension.isEmpty() && base.endsWith(productExtension)) {
            base.chop(productExtension.size());
            break;
        }
    }
    return base;
}

// With base "/p/shot" and extension ".abc" this gives "/p/shot.autosave.abc".
// qstrStripAutoSaveSuffix spells out the same two suffixes itself, so a change here or in
// qstrAutoSaveBackupName must be made there too.
QString frmMain::qstrAutoSaveName(const QString& base, const QString& extension)
{
    return base + QStringLiteral(".autosave") + extension;
}

QString frmMain::qstrAutoSaveBackupName(const QString& base, const QString& extension)
{
    return base + QStringLiteral(".autosave-backup") + extension;
}

// Returns the names an auto-save and its backup can have for this project, without checking that
// such files exist. There are two sources, the auto-save name the project holds and the name
// derived from its file, and they differ when, for example, the last auto-save went to the
// temporary folder.
QStringList frmMain::qslAutoSaveCopies(CW_Instance project)
{
    const QString extension = qstrProjectExtension();
    QStringList copies;
    const auto add = [&](const QString& base) {
        copies << qstrAutoSaveName(base, extension) << qstrAutoSaveBackupName(base, extension);
    };
    const QString last = qstrGetProjectAutoSaveName(project);
    // An empty base yields just the ending, such as ".autosave.abc". Cutting it off the last
    // auto-save name gives back the base, from which the backup's name is built.
    const QString ending = qstrAutoSaveName(QString(), extension);
    if (last.endsWith(ending) && last.size() > ending.size())
        add(last.chopped(ending.size()));
    if (bProjectFileExists(project))
        add(qstrAutoSaveBaseName(qstrGetProjectName(project)));
    // When the last auto-save lies beside the project file, both sources give the same pair.
    copies.removeDuplicates();
    return copies;
}

// Turns the name of an auto-save or backup back into the project's: "/p/shot.autosave.abc" splits
// into "/p/", "shot.autosave" and ".abc", and becomes "/p/shot.abc". Other paths are returned as
// they are.
QString frmMain::qstrStripAutoSaveSuffix(const QString& path)
{
    // Without a slash the index is -1, so the folder is empty and the name is the whole path. Only
    // forward slashes separate folders here.
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = path.left(slash + 1);
    const QString name = path.mid(slash + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return path;
    QString stem = name.left(dot);
    const QString extension = name.mid(dot);
    for (const QLatin1String suffix : {QLatin1String(".autosave-backup"), QLatin1String(".autosave")}) {
        // The stem must be longer than the suffix: ".autosave.abc" is left alone, as stripping it
        // would leave a file name of nothing but an extension.
        if (stem.endsWith(suffix) && stem.size() > suffix.size()) {
            stem.chop(suffix.size());
            return folder + stem + extension;
        }
    }
    return path;
}

// Clears only the working flag. A running timer goes on, but sltAutoSaveTimeout drops its ticks
// until vRestoreAutoSave reads the preferences again.
void frmMain::vSuspendAutoSave()
{
    m_bAutoSaveEnabled = false;
}

void frmMain::vRestartAutoSaveTimer()
{
    if (!m_pAutoSaveTimer) {
        m_pAutoSaveTimer = new QTimer(this);
        connect(m_pAutoSaveTimer, &QTimer::timeout, this, &frmMain::sltAutoSaveTimeout);
    }
    // Starting a running QTimer begins its countdown anew. The floor of 1000 ms keeps an interval
    // of 0 from firing without pause.
    m_pAutoSaveTimer->start(std::max(1000, m_iAutoSaveInterval));
}

void frmMain::vRestoreAutoSave()
{
    // The preferences may have changed while the project changed: the settings hold.
    m_bAutoSaveEnabledCopy = frmPreferences::bGetAutosaveEnabled();
    // The preference is in minutes and the timer counts milliseconds: 5 minutes become 300000.
    m_iAutoSaveInterval = frmPreferences::iGetAutosaveIntervalMinutes() * 60000;
    m_bAutoSaveEnabled = m_bAutoSaveEnabledCopy;
    if (m_bAutoSaveEnabled) {
        // An auto-save that fell due before the project change is dropped, and a full interval
        // starts now.
        m_bAutoSavePending = false;
        vRestartAutoSaveTimer();
    }
}

void frmMain::sltAutoSaveSettingsChanged()
{
    vSetAutosave(frmPreferences::bGetAutosaveEnabled(), frmPreferences::iGetAutosaveIntervalMinutes() * 60000);
}

void frmMain::vSetAutosave(bool enabled, int intervalMs)
{
    const bool previous = m_bAutoSaveEnabled;
    // Compared before the member is overwritten below. Settings applied without a change leave the
    // running countdown alone instead of putting off the next auto-save.
    const bool newInterval = intervalMs != m_iAutoSaveInterval;
    m_bAutoSaveEnabled = enabled;
    m_bAutoSaveEnabledCopy = enabled;
    m_iAutoSaveInterval = intervalMs;
    if (enabled && (!previous || newInterval)) {
        CW_AutoLock(&g_mtxEngine, "postProjectOpenOrCreate");
        if (bIsValidInstance(ProjectManagerInstance::instance()->getInstance())) {
            m_bAutoSavePending = false;
            vRestartAutoSaveTimer();
        }
    }
}

// A tick writes nothing itself. It posts event 4200, whose handler marks the auto-save as pending
// and calls vAutoSaveProjectIfNecessary.
void frmMain::sltAutoSaveTimeout()
{
    if (!m_bAutoSaveEnabled) {
        m_bAutoSavePending = false;
        return;
    }
    if (bIsExecutingThreaded()) {
        // During a run the auto-save is only noted. The frame events and vStartProjectSave look at
        // this flag later.
        m_bAutoSavePending = true;
        return;
    }
    bPostToMainWindow(new CWKCustomEvent(4200, 0));
}

void frmMain::vAutoSaveProjectIfNecessary()
{
    if (!m_bAutoSaveEnabled)
        return;
    const bool playing = m_pGLWidget && m_pGLWidget->bIsPlaying();
    // When the moment is wrong the pending flag stays set, so a later call can still write.
    // m_bStartingSave turns away a call that arrives while another save is waiting for the worker.
    if (!m_bAutoSavePending || playing || m_bStartingSave || bIsExecutingThreaded()) {
        // Frame events may call this often, so a timer already counting is not restarted, or its
        // tick might never come.
        if (!m_pAutoSaveTimer || !m_pAutoSaveTimer->isActive())
            vRestartAutoSaveTimer();
        return;
    }
    // Cleared before the write begins, so a tick that comes during the write is remembered and not
    // lost.
    m_bAutoSavePending = false;
    // A write still under way must land before its file is rotated to the backup, or the
    // backup misses it and the new auto-save overwrites it.
    m_bStartingSave = true;
    bWaitWhileExecutingThreaded(true);
    m_bStartingSave = false;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "vAutoSaveProjectIfNecessary");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!bIsValidInstance(project))
            return;
        const QString extension = qstrProjectExtension();
        QString base;
        bool writable = false;
        if (bProjectFileExists(project)) {
            base = qstrGetProjectName(project);
            // Tests whether the project's folder takes new files by creating one and removing it
            // at once. If that fails, the auto-save goes to the temporary folder.
            QFile probe(base + QStringLiteral("Pn242WritedwTestTempFile"));
            if (probe.open(QIODevice::WriteOnly)) {
                probe.close();
                probe.remove();
                writable = true;
            }
        }
        if (writable) {
            base = qstrAutoSaveBaseName(base);
        } else {
            QString folder = qEnvironmentVariable("TMP");
            if (folder.isEmpty())
                folder = QDir::tempPath();
            QString clip = qstrGetClipName(project, 1);
            if (clip.isEmpty())
                clip = QStringLiteral("New") + QString::number(QRandomGenerator::global()->bounded(16777215));
            // Reached for a project without a file or in a folder that cannot be written to. The
            // name comes from clip 1, or is "New" with a random number from 0 to 16777214 to keep
            // unnamed projects apart.
            base = folder + QLatin1Char('/') + clip;
        }
        const QString autoSave = qstrAutoSaveName(base, extension);
        const QString backup = qstrAutoSaveBackupName(base, extension);
        // Read before vSetProjectAutoSaveFileName replaces it, since afterwards the old name could
        // no longer be compared.
        const QString previous = qstrGetProjectAutoSaveName(project);
        if (!previous.isEmpty() && previous != autoSave)
            QFile::remove(previous);
        vSetProjectAutoSaveFileName(project, autoSave, backup);
        // Has to precede the save, which replaces the very file being copied.
        vKeepAsBackup(autoSave, backup);
        vStartProjectSave(project, true);
    });
    // Outside the lambda, so the next interval begins even if the lambda returned early for want
    // of a valid project.
    vRestartAutoSaveTimer();
}

// Starts a write of either kind and returns without its result. When the write is over, event 4201
// or 4202 brings control to vFinishProjectSave, which tells the user and updates the settings.
void frmMain::vStartProjectSave(CW_Instance project, bool autoSave)
{
    vShowStatusMessage(autoSave ? tr("Autosaving project...") : tr("Saving project..."));
    if (g_pProjectNotes)
        g_pProjectNotes->sltUpdateGUI(project);
    // One write of the project at a time: wait for the one under way.
    m_bStartingSave = true;
    bWaitWhileExecutingThreaded(true);
    m_bStartingSave = false;
    // An auto-save that fell due meanwhile follows this write.
    if (m_bAutoSavePending && m_bAutoSaveEnabled)
        bPostToMainWindow(new CWKCustomEvent(4200, 0));
    const int code = autoSave ? 4202 : 4201;
    if (!bExecuteThreaded(false, false, nullptr, 0, autoSave ? &bAutoSaveStep : &bSaveStep, new CWKCustomEvent(code, 0),
            1, nullptr, nullptr, true, false, 1, false)) {
        // If the worker does not take the job, the write is done right here and the same event is
        // posted, so both ways end in vFinishProjectSave.
        bRunSave(project, autoSave);
        bPostToMainWindow(new CWKCustomEvent(code, 0));
    }
}

// Second half of a save, run from event 4201 or 4202. A failure ends it before any setting
// changes.
void frmMain::vFinishProjectSave(bool autoSave)
{
    const SaveOutcome outcome = stctTakeSaveOutcome(autoSave);
    vHideStatusMessage();
    if (!outcome.bSaved) {
        // "AutoRecoverFile" keeps naming the last file that was written whole.
        vShowWarning(this, (autoSave ? tr("The project could not be auto-saved:\n%1") : tr("The project could not be saved:\n%1"))
                               .arg(outcome.qstrMessage));
        return;
    }
    CW_AutoLock(&g_mtxEngine, autoSave ? "customEvent23" : "customEvent22");
    CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    // The project may have gone between the write and this event, and then there is nothing to
    // record.
    if (!bIsValidInstance(project))
        return;
    if (autoSave) {
        const QString name = qstrGetProjectAutoSaveName(project);
        QFile file(name);
        // The name is recorded for recovery only if the file can really be opened for reading.
        if (!name.isEmpty() && file.open(QIODevice::ReadOnly)) {
            pGetUserSettings()->setValue(QStringLiteral("AutoRecoverFile"), name);
            // On disk at once: a crash soon after must still find it at the next start.
            pGetUserSettings()->sync();
        }
        return;
    }
    QString path = qstrGetProjectName(project);
    // After a plain save the project file itself takes the auto-save's place as the file to
    // recover.
    pGetUserSettings()->setValue(QStringLiteral("AutoRecoverFile"), path);
    pGetUserSettings()->sync();
    m_pRecentFilesMenu->sltAddFile(path);
    vUpdateWindowTitle(project, false);
}

void frmMain::sltFileSaveProject()
{
    // Carries the decision out of the lambda, so the modal file dialog opens only after the engine
    // lock taken inside is gone.
    bool saveAs = false;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltFileSaveProject");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!bIsValidInstance(project))
            return;
        if (!bProjectFileExists(project)) {
            saveAs = true;
            return;
        }
        vStartProjectSave(project, false);
    });
    if (saveAs)
        sltFileSaveProjectAs();
}

void frmMain::sltFileSaveProjectAs()
{
    // A copy, so adding the extension for the dialog does not alter the stored project path.
    QString start = m_qstrProjectPath;
    vApplyProjectFileExtension(start);
    QString name = QFileDialog::getSaveFileName(this, tr("Choose a project file"), start, qstrGetProjectFileFilter());
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltFileSaveProjectAs");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (g_pProjectNotes)
            g_pProjectNotes->sltUpdateGUI(project);
        // A cancelled dialog returns an empty name, and the project then keeps its file name.
        if (name.isEmpty() || !bIsValidInstance(project))
            return;
        vApplyProjectFileExtension(name);
        // The file name changes only after any write under way, which still goes to the old one.
        m_bStartingSave = true;
        bWaitWhileExecutingThreaded(true);
        m_bStartingSave = false;
        vSetProjectFileName(project, name);
        // Read back from the project instead of taken from the dialog, so the window and the
        // engine hold the same path.
        m_qstrProjectPath = qstrGetProjectName(project);
        vStartProjectSave(project, false);
    });
}

void frmMain::updateWindowTitle()
{
    vUpdateWindowTitle(ProjectManagerInstance::instance()->getInstance(), true);
}

void frmMain::sltFileNewProject()
{
    // Suspended before the wait, so no new auto-save starts while the project is about to change.
    vSuspendAutoSave();
    vWaitForExecutingThreadedToFinish(false);
    if (!vCheckAutoRecoverClipFolder(true, QString())) {
        // The project stays; so does its auto-save.
        vRestoreAutoSave();
        return;
    }
    if (!m_pNewProjectDialog)
        m_pNewProjectDialog = std::make_shared<NewProjectDialog>(this, 0);
    // The dialog is kept between uses, so a clip path given through the other overload has to be
    // cleared.
    m_pNewProjectDialog->setClipPath(QString());
    // Only a dialog that was not accepted restores auto-save here. After an accepted one,
    // vPostProjectOpenOrCreate does it once the new project is in place.
    if (m_pNewProjectDialog->exec() != QDialog::Accepted)
        vRestoreAutoSave();
    sltDeletePreviewImages();
}

void frmMain::sltFileNewProject(const QString& clipPath)
{
    if (pGetUserSettings()->value(QStringLiteral("FirstRun"), true).toBool())
        sltFirstRun();
    vSuspendAutoSave();
    vWaitForExecutingThreadedToFinish(false);
    // A window not yet configured has no dialog of its own.
    if (!m_pNewProjectDialog)
        m_pNewProjectDialog = std::make_shared<NewProjectDialog>(this, 0);
    m_pNewProjectDialog->setClipPath(clipPath);
    if (m_pNewProjectDialog->exec() != QDialog::Accepted)
        vRestoreAutoSave();
    sltDeletePreviewImages();
}

void frmMain::sltAutoRecoverProject(const QString& path)
{
    // No is the default button, so pressing Enter by habit does not open the old project.
    const auto answer = QMessageBox::question(this, tr("Auto recover project -- ") + qstrGetProductName(qstrGetProduct()),
        tr("Would you like to open your last project?"), QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes)
        sltFileOpenProject(path, QString());
}

// Returns true for each code it knows, even if there was no valid project to work on, and false to
// tell the caller that the event is not one of these.
bool frmMain::bHandleProjectLifecycleEvent(CWKCustomEvent* e)
{
    switch (e->iGetCode()) {
    case 4001: {
        {
            // The inner block ends the lock before vPostProjectOpenOrCreate, which takes it
            // itself.
            CW_AutoLock(&g_mtxEngine, "customEvent21");
            CW_Instance project = ProjectManagerInstance::instance()->getInstance();
            if (!bIsValidInstance(project))
                return true;
            m_qstrProjectPath = qstrGetProjectName(project);
            QString path = m_qstrProjectPath;
            m_pRecentFilesMenu->sltAddFile(path);
        }
        vPostProjectOpenOrCreate(false);
        return true;
    }
    case 4100:
        sltDeletePreviewImages();
        vRestoreAutoSave();
        sltUpdateGUI(1);
        sltUpdateGL();
        return true;
    case 4200:
        m_bAutoSavePending = true;
        vAutoSaveProjectIfNecessary();
        return true;
    case 4201:
        vFinishProjectSave(false);
        return true;
    case 4202:
        vFinishProjectSave(true);
        return true;
    default:
        return false;
    }
}

void frmMain::vGiveCurveEditorTimeAxis(CW_Instance project)
{
    if (!g_pCurveEditor)
        return;
    // The main clip's frames: without them the play head would be held at frame 0.
    if (const CW_BaseClipInfo* base = pcstctGetBaseClipInfo(project, 1)) {
        const bool fields = base->iFieldMode != 0;
        // For a clip with fields the offset is halved in whole numbers, so 10 gives 5 and 7 gives
        // 3. The range ends at the last frame: 100 frames run from 0 to 99.
        const int offset = iGetClipFirstFrameOffset(project, 1);
        g_pCurveEditor->sltSetPlayRangeAndOffset(
            0.0f, float(base->uiCount) - 1.0f, float(fields ? offset / 2 : offset));
        g_pCurveEditor->sltSetInterlaced(fields, base->iFieldMode != 1);
        g_pCurveEditor->sltSetDisplayTimecode(bGetUseTimeCode(project), base->fFrameRate);
    }
    // The play head is set last, when the range that limits it is known.
    g_pCurveEditor->vForward6(float(uiGetFrameNumber(project)));
}

void frmMain::vPlacePreviewWindow(CW_Instance project)
{
    const CW_BaseClipInfo* base = pcstctGetBaseClipInfo(project, 1);
    // The height is a divisor below, so a clip without a size must stop here.
    if (!m_pGLWidget || !base || base->uiWidth == 0 || base->uiHeight == 0)
        return;
    // A quarter of the viewer's height (less its frame), in the lower left corner.
    const float fields = base->iFieldMode == CW_UPPER_FIELD_FIRST || base->iFieldMode == CW_LOWER_FIELD_FIRST ? 2.0f : 1.0f;
    const float viewer = float(m_pGLWidget->height());
    const float height = float(base->uiHeight);
    const float width = float(base->uiWidth);
    const float aspect = base->dPixelAspectRatio > 0.0 ? float(base->dPixelAspectRatio) : 1.0f;
    // For a viewer 738 high and a clip of 1920 x 1080 without fields and with square pixels, (738
    // - 18) * 0.25 / 1080 gives about 0.167. The picture is then 320 x 180, and the window spans 1
    // to 321 across and 557 to 737 down. The floor of 1 keeps the zoom positive in a tiny viewer.
    const float zoom = std::max(viewer - 18.0f, 1.0f) * 0.25f / (height * fields);
    vSetPreviewWindowZoom(project, zoom);
    vSetPreviewWindowDims(
        project, CW_PreviewWindowDims {1.0f, viewer - height * zoom * fields - 1.0f, width * zoom * aspect + 1.0f, viewer - 1.0f});
}

// Brings the window in line with a project that has just been opened (true) or created (false,
// from event 4001). Auto-save, suspended for the change, comes back near the end, after the view
// and the caching are set up.
void frmMain::vPostProjectOpenOrCreate(bool opened)
{
    CW_AutoLock(&g_mtxEngine, "vPostProjectOpenOrCreate");
    CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    if (!bIsValidInstance(project))
        return;
    // The engine starts every project with its own shape defaults; the user's come first.
    vSetContourModelDefaults(
        project, frmPreferences::dGetDefaultXSplineWeight(), frmPreferences::dGetDefaultBezierLength());
    sltDeletePreviewImages();
    ViewOptionsManager* view = pGetViewOptionsManager();
    sltUpdateGUI(2);
    view->setClipToDisplay(1, true);
    sltApplyDisplayCache();
    // The engine caches frames only of the formats the window reads.
    vSetSupportImageCachingFormats(
        project, qstrGetReadFileFilter(1, false).toStdString(), qstrGetWriteFileFilter(1, false).toStdString());
    vPlacePreviewWindow(project);
    vFitViewerToClip(project);
    vUpdateWindowTitle(project, false);
    vShowProjectFrame(project);
    vGiveCurveEditorTimeAxis(project);
    sltUpdateGL();
    // A new project follows the choice made in its dialog. An opened one, or one made without the
    // dialog, follows the stored setting, which counts as off when absent.
    const bool cache = opened || !m_pNewProjectDialog
        ? pGetUserSettings()->value(QStringLiteral("CacheOriginalClip"), false).toBool()
        : m_pNewProjectDialog->bCacheOriginalClip();
    // Set before the caching job below is started, so the worker finds the choice already made.
    pGetMemoryManager(0)->vSetCacheOriginalClip(cache);
    // The main clip's frames are read into memory on the worker while the user looks around;
    // files that are to be written over are read whatever the setting says.
    if (g_bCommandLineOverwrite)
        bExecuteThreaded(false, false, &bForcedCacheOriginalImages, 1999, nullptr, nullptr, 1, nullptr, nullptr,
            false, true, 1, false);
    else if (cache)
        bExecuteThreaded(false, false, &bOptionalCacheOriginalImages, 1999, nullptr, nullptr, 1, nullptr, nullptr,
            false, true, 1, false);
    KeyframeManager::instance()->uberkeyOff();
    vRestoreAutoSave();
    if (m_pLayerControlsDock)
        sltTimeoutUpdateGUI();
    if (opened)
        vUpdateWindowTitle(project, false);
}
