/*
 * Runs the dialog that exports the current layer's track to files or to the clipboard. The caller
 * may set the inversion flag and reference frame, then calls vExec, which stores the tracking
 * option, fills the fields and runs modally. Copying and saving both go through mapExport, which
 * settles the reference frame, calls the engine with the format, option and inversion, and warns
 * about errors. Saving passes the resulting map on to be written; copying takes its single text.
 */
#include "frmExportTrackingData.h"

#include "ExportWriter.h"
#include "Vosk.h"
#include "app/LogMessage.h"
#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/Settings.h"
#include "app/ShellAccessors.h"
#include "mainwindow/frmMain.h"
#include "widgets/CWKTimeCodeParser.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QSettings>

namespace {
const QString kqstrTdFormatKey = QStringLiteral("LastTrackingExportFormat");
const QString kqstrTdFolderKey = QStringLiteral("LastSaveTrackingDataFolder");
} // namespace

frmExportTrackingData::frmExportTrackingData(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setupUi(this);
    connect(buttonOk, &QPushButton::clicked, this, &frmExportTrackingData::accept);
    connect(buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(buttonHelp, &QPushButton::clicked, this, &frmExportTrackingData::buttonHelp_clicked);
    connect(btnCopyToClipBoard, &QPushButton::clicked, this, &frmExportTrackingData::btnCopyToClipBoard_clicked);
    connect(cboxFormat, qOverload<int>(&QComboBox::activated), this, &frmExportTrackingData::formatChanged);
    connect(tcedtReferenceFrame, &CWKLineEditTimeCode::valueChanged, this,
        &frmExportTrackingData::iedtReferenceFrame_valueChanged);
    connect(cboxInvert, &QCheckBox::toggled, this, &frmExportTrackingData::vSetInvertData);
    cboxFormat->clear();
    cboxInvert->setChecked(false);

    const QString options = qstrGetTrackExportOptions(qstrGetProduct());
    const auto& formats = CW_TrackingDataFormat::MAP_ALL();
    // Only formats whose option key occurs in the product's option string are offered, so the
    // remembered name looked up below may not be found.
    for (auto it = formats.constBegin(); it != formats.constEnd(); ++it)
        if (options.contains(it->qstrOptionKey))
            cboxFormat->addItem(it->qstrName);

    // Stays like this until vExec stores a real option; until then copying is refused.
    m_eOption = CW_NO_TRACKING_EXPORT;
    lblPixelAspectRatio->hide();
    dedtPixelAspectRatio->hide();
    // toggled fires only on a change, so a box that was already clear would not have set the flag.
    m_bInvertData = false;

    const QString last = pGetUserSettings()->value(kqstrTdFormatKey).toString().left(256);
    if (!last.isEmpty()) {
        const int index = cboxFormat->findText(last, Qt::MatchFixedString);
        if (index >= 0)
            cboxFormat->setCurrentIndex(index);
    }
    // setCurrentIndex does not emit activated, so formatChanged has not run and the format is read
    // here.
    m_format = CW_TrackingDataFormat::byName(cboxFormat->currentText());
}

void frmExportTrackingData::vSetInvertData(bool invert)
{
    m_bInvertData = invert;
}

void frmExportTrackingData::formatChanged(int)
{
    m_format = CW_TrackingDataFormat::byName(cboxFormat->currentText());
    // Copying needs a format that yields one text; btnCopyToClipBoard_clicked likewise accepts
    // only a map with one entry.
    btnCopyToClipBoard->setEnabled(m_format.iSingleText == 1);
}

void frmExportTrackingData::vExec(CW_TRACKING_OPTION option)
{
    m_eOption = option;
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    // Without information on clip 1 the fields keep their contents, and the dialog still opens.
    if (const CW_BaseClipInfo* base = pcstctGetBaseClipInfo(project, 1)) {
        // Six significant digits: 1.0666667 is shown as 1.06667 and 1.0 as 1.
        dedtPixelAspectRatio->setText(QString::number(base->dPixelAspectRatio, 'g', 6));
        // The reference frame matters only for inverted data. Field modes 1 and 2 both count as
        // interlaced when the frame is turned into text.
        if (m_bInvertData) {
            tcedtReferenceFrame->vUpdateRegExp(project);
            if (m_optReferenceFrame)
                tcedtReferenceFrame->setText(qstrGetFrameDisplayString(int(*m_optReferenceFrame), base->fFrameRate,
                    bGetUseTimeCode(project), base->iFieldMode == 1 || base->iFieldMode == 2, base->iFieldMode == 2,
                    base->iFieldMode == 1 || base->iFieldMode == 2, base->iFrameOffset));
        } else {
            tcedtReferenceFrame->setEnabled(false);
        }
    }
    // The box shows the flag even when the Stabilize page set it directly.
    cboxInvert->setChecked(m_bInvertData);
    // The field is hidden but still in use: its text is parsed again at export, so the frame
    // written into it above comes back through iedtReferenceFrame_valueChanged.
    lblReferenceFrame->hide();
    tcedtReferenceFrame->hide();
    exec();
}

// Turns the field's text into a frame index counted from 0. Empty text, or a frame outside the
// clip, leaves the earlier m_optReferenceFrame in place.
void frmExportTrackingData::iedtReferenceFrame_valueChanged()
{
    CW_AutoLock(&g_mtxEngine, "iedtReferenceFrame_valueChanged");
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    if (!bIsValidInstance(project))
        return;
    const CW_BaseClipInfo* base = pcstctGetBaseClipInfo(project, 1);
    if (!base || tcedtReferenceFrame->text().trimmed().isEmpty())
        return;
    const bool fields = base->iFieldMode == 1 || base->iFieldMode == 2;
    const int parsed = iParseTimecodeEdit(tcedtReferenceFrame, iRoundAbs(base->fFrameRate), fields, true,
        base->iFieldMode == 1, base->iFieldMode == 2, base->iFrameOffset, int(base->uiCount));
    // With an offset of 1001 and 100 frames, 1001 gives 0 and 1100 gives 99, while 1101 gives 100
    // and is rejected. The wider type keeps the subtraction from overflowing and the comparison
    // with the unsigned count signed.
    const long long frame = (long long)parsed - base->iFrameOffset;
    if (frame >= 0 && frame < (long long)base->uiCount)
        m_optReferenceFrame = unsigned(frame);
}

// Parses the field first, so that its latest text counts even if no change was signalled. The
// project's current frame serves only when no reference frame has been set.
unsigned int frmExportTrackingData::uiReferenceOrCurrentFrame()
{
    iedtReferenceFrame_valueChanged();
    if (m_optReferenceFrame)
        return *m_optReferenceFrame;
    return uiGetFrameNumber(ProjectManagerInstance::instance()->getInstance());
}

// Gives the engine's output for the name, or for the clipboard when the name is empty. When errors
// were counted the user is warned, but the map is still returned, so partial data can be copied or
// written.
CW_FileMap frmExportTrackingData::mapExport(const QString& fileName)
{
    const unsigned int reference = uiReferenceOrCurrentFrame();
    TOLV_TrackingExportResult result;
    bCallReported(this, [&] {
        result = velmor::exportTrackingInfo(ProjectManagerInstance::instance()->getInstance(), m_format, fileName,
            reference, m_bInvertData ? CW_TRACKING_EXPORT_INVERTED : CW_TRACKING_EXPORT_AS_TRACKED, m_eOption);
    });
    if (result.uiErrors > 0)
        vExportWarning(this, tr("Errors occurred during the export. Some data may be missing or invalid."));
    return result.pMap;
}

void frmExportTrackingData::btnCopyToClipBoard_clicked()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    CW_AutoLock(&g_mtxEngine, "btnCopyToClipBoard_clicked");
    if (!clipboard || !bExportAllowed() || m_eOption == CW_NO_TRACKING_EXPORT) {
        vExportInformation(this, tr("Unable to copy data to the clipboard."));
        return;
    }
    const CW_FileMap map = mapExport(QString());
    // A map with several entries has no single text to copy, and first() must not be called on an
    // empty one.
    if (map && map->size() == 1) {
        clipboard->setText(map->first(), QClipboard::Clipboard);
        pGetUserSettings()->setValue(kqstrTdFormatKey, cboxFormat->currentText());
        QDialog::accept();
        return;
    }
    vExportInformation(this, tr("Unable to fetch export data."));
}

void frmExportTrackingData::accept()
{
    const QString folder = qstrDefaultExportFolder(kqstrTdFolderKey);
    CW_AutoLock(&g_mtxEngine, "frmExportTrackingData::accept");
    if (!bExportAllowed()) {
        vExportInformation(this, tr("A selection must be selected."));
        QDialog::accept();
        return;
    }
    // Stored before the chooser opens, so the format is remembered even when saving is cancelled;
    // copying stores it only on success.
    pGetUserSettings()->setValue(kqstrTdFormatKey, cboxFormat->currentText());
    const QString layer = qstrGetLayerName(ProjectManagerInstance::instance()->getInstance(),
        iGetCurrentSelectionID(ProjectManagerInstance::instance()->getInstance()));
    const QString filter = cboxFormat->currentText();
    // The chooser runs with the export folder as the working directory. That setting is
    // process-wide, so the old one is put back before anything is written.
    const QString remembered = QDir::currentPath();
    QDir::setCurrent(folder);
    QString selected = filter;
    QString name = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save Tracking Data as..."), folder + QDir::separator() + layer, filter, &selected);
    vLogMessage(QStringLiteral("frmExportTrackingData::accept(): writing to file: ") + name);
    QDir::setCurrent(remembered);
    if (!name.isEmpty()) {
        // The extension is settled before mapExport, so that the engine is given the final file
        // name.
        name = qstrWithExtension(name, m_format.qstrExtension);
        const ExportWriteResult result = eWriteExportFiles(mapExport(name));
        if (result == ExportWriteResult::Written)
            pGetUserSettings()->setValue(kqstrTdFolderKey, QFileInfo(name).absolutePath());
        else if (result == ExportWriteResult::Failed)
            vExportWarning(this, tr("Failed to write tracking data to disc!"));
    }
    // Reached after a written, failed or cancelled save alike; the base version closes the dialog
    // without entering this override again.
    QDialog::accept();
}

void frmExportTrackingData::buttonHelp_clicked()
{
    if (g_pMainWindow)
        g_pMainWindow->actHelp_activated();
}
