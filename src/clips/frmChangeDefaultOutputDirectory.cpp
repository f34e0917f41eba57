/*
 * Lets the user choose the project's output folder as a path relative to a base folder or as an
 * absolute one, and applies that choice. vReset loads the current setting before the dialog runs;
 * after that the two radio buttons swap one text field between the relative and the absolute text,
 * and a member remembers whichever is not shown. accept validates the text, writes it to the
 * project and, if vReset asked for it, has a worker move the clips. When that move fails, the old
 * setting is written back and the dialog stays open.
 */
#include "frmChangeDefaultOutputDirectory.h"

#include "app/CWKGUIThreadedProcess.h"
#include "app/ClipMove.h"
#include "app/MessageBoxes.h"
#include "app/OutputFolders.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/Settings.h"
#include "mainwindow/frmMain.h"
#include "velmor.h"

#include <QDir>
#include <QFileDialog>
#include <QSettings>

namespace {
// Drops one trailing slash before adding its own, so "/shots/" and "/shots" joined with "out" both
// give "/shots/out".
QString qstrCdJoin(const QString& folder, const QString& relative)
{
    return (folder.endsWith(QLatin1Char('/')) ? folder.left(folder.size() - 1) : folder) + QLatin1Char('/') + relative;
}
} // namespace

frmChangeDefaultOutputDirectory::frmChangeDefaultOutputDirectory(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setupUi(this);
    connect(btnOK, &QPushButton::clicked, this, &frmChangeDefaultOutputDirectory::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(rbtnOutputDirectoryAbsolutePath, &QRadioButton::toggled, this,
        &frmChangeDefaultOutputDirectory::rbtnOutputDirectoryAbsolutePath_toggled);
    connect(rbtnOutputDirectoryRelativePath, &QRadioButton::toggled, this,
        &frmChangeDefaultOutputDirectory::rbtnOutputDirectoryRelativePath_toggled);
    connect(btnOutputDirectoryShowFileDialog, &QPushButton::clicked, this,
        &frmChangeDefaultOutputDirectory::btnOutputDirectoryShowFileDialog_clicked);
    m_qstrRelative.clear();
    m_qstrAbsolute.clear();
}

// The base folder and the move flag are taken on each call, but the texts and radio buttons are
// loaded only while both member texts are still empty, so a later call does not overwrite what the
// user has typed. A null folder pointer counts as an empty folder.
void frmChangeDefaultOutputDirectory::vReset(
    bool absolute, const QString& directory, const char* clipFolderUtf8, bool moveClips)
{
    for (QWidget* widget : std::initializer_list<QWidget*> {rbtnOutputDirectoryRelativePath,
             rbtnOutputDirectoryAbsolutePath, edtOutputDirectory, btnOutputDirectoryShowFileDialog, btnOK, btnCancel})
        widget->setEnabled(false);
    m_qstrBaseFolder = QString::fromUtf8(clipFolderUtf8 ? clipFolderUtf8 : "");
    m_bMoveClips = moveClips;
    if (m_qstrRelative.isEmpty() && m_qstrAbsolute.isEmpty()) {
        // The toggles' slots stay quiet while the dialog loads.
        const bool blocked = rbtnOutputDirectoryAbsolutePath->blockSignals(true);
        // Without the block, setChecked would run a toggled slot, which copies the not yet loaded
        // text field into the other mode's member.
        rbtnOutputDirectoryRelativePath->blockSignals(true);
        if (absolute) {
            rbtnOutputDirectoryAbsolutePath->setChecked(true);
            btnOutputDirectoryShowFileDialog->setEnabled(true);
            m_qstrAbsolute = directory;
            edtOutputDirectory->setText(directory);
            // The project holds one text for the mode in use. The other mode's text comes from the
            // saved settings, so that switching the radio button has something to show.
            m_qstrRelative
                = qstrReadSetting(QStringLiteral("RelativeOutputDirectory"), QString(), SettingText::RelativePath);
            edtAbsoluteProjectPath->setText(m_qstrAbsolute);
        } else {
            rbtnOutputDirectoryRelativePath->setChecked(true);
            m_qstrRelative = directory;
            edtOutputDirectory->setText(directory);
            m_qstrAbsolute
                = qstrReadSetting(QStringLiteral("AbsoluteOutputDirectory"), QString(), SettingText::AbsolutePath);
            CW_AutoLock(&g_mtxEngine, "frmChangeDefaultOutputDirectory::vReset");
            edtAbsoluteProjectPath->setText(qstrCdJoin(m_qstrBaseFolder, m_qstrRelative));
        }
        rbtnOutputDirectoryAbsolutePath->blockSignals(blocked);
        rbtnOutputDirectoryRelativePath->blockSignals(blocked);
    }
    // The folder button is left out here: the absolute branch above enables it, while a relative
    // path is typed by hand.
    for (QWidget* widget : std::initializer_list<QWidget*> {
             rbtnOutputDirectoryRelativePath, rbtnOutputDirectoryAbsolutePath, edtOutputDirectory, btnOK, btnCancel})
        widget->setEnabled(true);
}

// Switching modes toggles both radio buttons, and the one being unchecked returns at once, so one
// slot does the work.
void frmChangeDefaultOutputDirectory::rbtnOutputDirectoryAbsolutePath_toggled(bool on)
{
    if (!on)
        return;
    // The field still holds the relative text, perhaps edited, so it is saved before being
    // overwritten. With "out" in the field and "/data" remembered, the field turns to "/data", and
    // "out" comes back on the next switch.
    m_qstrRelative = edtOutputDirectory->text();
    edtOutputDirectory->setText(m_qstrAbsolute);
    btnOutputDirectoryShowFileDialog->setEnabled(true);
    edtAbsoluteProjectPath->setText(m_qstrAbsolute);
}

void frmChangeDefaultOutputDirectory::rbtnOutputDirectoryRelativePath_toggled(bool on)
{
    if (!on)
        return;
    // The same swap in the other direction: the absolute text is saved first. The preview then
    // needs the base folder, so "/shots/a" and "out" show as "/shots/a/out".
    m_qstrAbsolute = edtOutputDirectory->text();
    edtOutputDirectory->setText(m_qstrRelative);
    btnOutputDirectoryShowFileDialog->setEnabled(false);
    CW_AutoLock(&g_mtxEngine, "frmChangeDefaultOutputDirectory::rbtnOutputDirectoryRelativePath_toggled");
    edtAbsoluteProjectPath->setText(qstrCdJoin(m_qstrBaseFolder, m_qstrRelative));
}

void frmChangeDefaultOutputDirectory::btnOutputDirectoryShowFileDialog_clicked()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, tr("Choose an output directory"), edtOutputDirectory->text(), QFileDialog::ShowDirsOnly);
    // An empty result means the user cancelled, and the field, the member and the preview keep
    // their values.
    if (folder.isEmpty())
        return;
    edtOutputDirectory->setText(folder);
    m_qstrAbsolute = folder;
    edtAbsoluteProjectPath->setText(folder);
}

void frmChangeDefaultOutputDirectory::accept()
{
    const bool absolute = rbtnOutputDirectoryAbsolutePath->isChecked();
    QString fullPath;
    // A refused text returns before the project is touched and leaves the dialog open. fullPath is
    // filled here and later serves as the target of the move.
    if (!bValidateOutputDirectory(this, absolute, edtOutputDirectory->text(), m_qstrBaseFolder.toUtf8(), fullPath))
        return;
    // Stays false on the failure path below, so the dialog closes only after the work is done or
    // when there is no valid project to change.
    bool done = false;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "frmChangeDefaultOutputDirectory::accept");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!bIsValidInstance(project)) {
            done = true;
            return;
        }
        // Read before the new setting is written, because a failed move has to put both values
        // back.
        const bool oldAbsolute = bGetOutputDirectoryAbsolute(project);
        const QString oldDirectory = qstrGetOutputDirectory(project);
        vSetOutputDirectory(project, absolute, edtOutputDirectory->text());
        CW_AutoLock(&g_mtxEngine, "frmChangeDefaultOutputDirectory::accept");
        const CW_BaseClipInfo* main = pcstctGetBaseClipInfo(project, 1);
        if (main && g_pMainWindow) {
            g_pMainWindow->sldrFrameNumber->setFrameRange(0, int(main->uiCount) - 1);
            g_pMainWindow->sldrFrameNumber->initFrameMarks(main->iFieldMode == 1 || main->iFieldMode == 2);
        }
        if (m_bMoveClips) {
            vSetClipMoveTargetFolder(fullPath);
            // The worker's result is read here, so it reports nothing itself.
            const bool started = bExecuteThreaded(true, true, &bMoveClipsToTargetFolder, 1999, nullptr, nullptr, 1,
                nullptr, nullptr, false, false, 1, true);
            // The outcome is read right after this, so the worker must have ended first.
            if (started)
                vWaitForExecutingThreadedToFinish(false);
            QString reason;
            // When the worker did not start, the outcome is not asked for; reason stays empty and
            // the message leaves out its line.
            if (!started || eGetClipMoveOutcome(&reason) != ClipMoveOutcome::Moved) {
                // Rendered clips stay where the old setting points, so the setting stays too.
                vSetOutputDirectory(project, oldAbsolute, oldDirectory);
                QString text = tr("The clips could not be moved to %1.").arg(QDir::toNativeSeparators(fullPath));
                if (!reason.isEmpty())
                    text += QLatin1Char('\n') + reason;
                text += QLatin1Char('\n')
                    + tr("The output directory stays \"%1\".").arg(QDir::toNativeSeparators(oldDirectory));
                vShowWarning(this, text);
                return;
            }
        }
        done = true;
    });
    if (done)
        QDialog::accept();
}
