/*
 * Shows one clip's properties on the Clip tab and writes the user's edits back to the project.
 * m_eClip names the clip shown; sltSetWidgetsState refreshes the page by calling
 * sltRestoreParameters to fill the fields and then enabling the controls that fit the clip and the
 * state. Edits go the other way: a slot takes the engine lock, looks the project and clip up
 * again, changes a copy of the clip's info and stores it, unloading dependent clips where their
 * images would change. While the fields are being filled, m_bRestoring makes the storing slots
 * return, so that loading a clip does not write it back.
 */
#include "frmClipPage.h"

#include "app/ChoiceTables.h"
#include "app/ClipMove.h"
#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "brandor.h"
#include "clips/ClipImport.h"
#include "clips/RelinkClipDialog.h"
#include "clips/RenderDialog.h"
#include "clips/frmChangeClipSettings.h"
#include "clips/frmChangeDefaultOutputDirectory.h"
#include "curves/frmCurveEditor.h"
#include "mainwindow/frmMain.h"
#include "tamsin.h"
#include "velmor.h"
#include "viewer/ViewOptionsManager.h"

#include <QDebug>
#include <QKeyEvent>
#include <climits>

namespace {

// True for field modes 1 and 2, where the code below counts in fields: it halves lengths and
// offsets for display and doubles the height. The pulldown modes 3 to 12 give false.
bool bCpSeparateFields(int mode)
{
    return mode == 1 || mode == 2;
}

// folder + "/" + prefix + "[" + first + "..." + last + "]" + suffix.
QString qstrCpPattern(const QString& folder, const CW_ClipInfo& info)
{
    // The numbers are written without padding: folder "/shots/a", prefix "x.", files 1 to 24 and
    // suffix ".tif" give "/shots/a/x.[1...24].tif".
    return folder + QLatin1Char('/') + info.qstrFileName + QLatin1Char('[') + QString::number(info.iFirstFileNumber)
        + QStringLiteral("...") + QString::number(info.iLastFileNumber) + QLatin1Char(']') + info.qstrThirdPart;
}

QString qstrCpFolderShown(CW_Instance project, const CW_ClipInfo& info)
{
    // This marker stands in the folder field without being a path, so no folder is shown for it.
    if (info.qstrFolder == QLatin1String("CWK-Resource:Unique?"))
        return QString();
    QString folder = info.qstrFolder;
    // Trailing separators go because the pattern adds its own slash. A clip without a folder shows
    // the project's absolute output directory instead.
    while (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        folder.chop(1);
    return folder.isEmpty() ? qstrGetAbsoluteOutputDirectory(project) : folder;
}

// A type that is not listed gives an empty text, which leaves the field blank rather than showing
// a wrong name. The pixel format below works the same way.
QString qstrCpPixelType(int type)
{
    switch (type) {
    case 1:
        return QStringLiteral("UInt8");
    case 3:
        return QStringLiteral("UInt16");
    case 8:
        return QStringLiteral("Float32");
    case 12:
        return QStringLiteral("Binary");
    default:
        return QString();
    }
}

QString qstrCpPixelFormat(int format)
{
    switch (format) {
    case 0:
        return QStringLiteral("Grey");
    case 2:
        return QStringLiteral("RGB");
    case 3:
        return QStringLiteral("RGBA");
    default:
        return QString();
    }
}

} // namespace

frmClipPage::frmClipPage(QWidget* parent, Qt::WindowFlags flags)
    : CWKControlForm(parent, flags)
{
    ui.setupUi(this);
    // Set before vInitialize, so that code reached from there can already find the page through
    // the global.
    g_pClipPage = this;
    vInitialize();
}

frmClipPage::~frmClipPage()
{
    // Clears the global only if it still points here; a page created later may have taken it over,
    // and must stay reachable.
    if (g_pClipPage == this)
        g_pClipPage = nullptr;
}

CW_MODULE frmClipPage::eGetModule() const
{
    return CW_MODULE_CLIP;
}

void frmClipPage::vInitialize()
{
    vMapKey(QStringLiteral("p"), tr("Import Clip"), ui.btnImportClip);
    vMapKey(QStringLiteral("d"), tr("Delete Clip"), ui.btnDeleteClip);
    vMapKey(QStringLiteral("R"), tr("Relink Clip"), ui.btnRelink);

    // QComboBox emits activated for a user's choice but not for setCurrentIndex, so filling the
    // page does not run these slots.
    connect(ui.cboxClipModeBefore, &QComboBox::activated, this, &frmClipPage::cboxClipModeBefore_activated);
    connect(ui.cboxClipModeAfter, &QComboBox::activated, this, &frmClipPage::cboxClipModeAfter_activated);
    connect(ui.iccboxCurrentClip, &QComboBox::activated, this, &frmClipPage::iccboxCurrentClip_activated);
    // Renamed once the user is done typing: every keystroke would rename the clip to a
    // half-typed or empty name and report names it only passes through.
    connect(ui.edtUserClipName, &QLineEdit::editingFinished, this,
        [this] { edtUserClipName_changed(ui.edtUserClipName->text()); });
    // Both radio buttons are connected, and the frame number slot passes on the inverted state, so
    // the two signals of one switch ask for the same setting.
    connect(ui.btnClipTimecode, &QRadioButton::toggled, this, &frmClipPage::btnClipTimecode_toggled);
    connect(ui.btnClipFrameNumber, &QRadioButton::toggled, this, &frmClipPage::btnClipFrameNumber_toggled);
    connect(ui.btnImportClip, &QPushButton::clicked, this, &frmClipPage::btnImportClip_clicked);
    connect(ui.btnDeleteClip, &QPushButton::clicked, this, &frmClipPage::btnDeleteClip_clicked);
    connect(ui.btnRelink, &QPushButton::clicked, this, &frmClipPage::btnRelink_clicked);
    connect(ui.btnChangeDefaultOutputDirectory, &QPushButton::clicked, this,
        &frmClipPage::btnChangeDefaultOutputDirectory_clicked);
    connect(ui.btnChangeClipSettings, &QPushButton::clicked, this, &frmClipPage::btnChangeClipSettings_clicked);
    connect(ui.rbtnLowerFieldFirst, &QRadioButton::toggled, this, &frmClipPage::rbtnLowerFieldFirst_toggled);
    connect(ui.rbtnUpperFieldFirst, &QRadioButton::toggled, this, &frmClipPage::rbtnUpperFieldFirst_toggled);
    connect(ui.rbtn32PulldownAA, &QRadioButton::clicked, this, &frmClipPage::rbtn32PulldownAA_clicked);
    connect(ui.rbtn32PulldownBB, &QRadioButton::clicked, this, &frmClipPage::rbtn32PulldownBB_clicked);
    connect(ui.rbtn32PulldownBC, &QRadioButton::clicked, this, &frmClipPage::rbtn32PulldownBC_clicked);
    connect(ui.rbtn32PulldownCD, &QRadioButton::clicked, this, &frmClipPage::rbtn32PulldownCD_clicked);
    connect(ui.rbtn32PulldownDD, &QRadioButton::clicked, this, &frmClipPage::rbtn32PulldownDD_clicked);
    connect(ui.cboxClipFrameRate, &QComboBox::activated, this, &frmClipPage::cboxClipFrameRate_activated);
    connect(ui.iedtClipTimeOffset, &CWKLineEditInt::valueChanged, this, &frmClipPage::sltStoreParameters);
    connect(ui.chkbxSeparateFields, &QCheckBox::clicked, this, &frmClipPage::sltStoreParameters);
    connect(ui.rbtnLinearColorspace, &QRadioButton::clicked, this, &frmClipPage::rbtnLinearColorspace_clicked);
    connect(ui.rbtnLogColorspace, &QRadioButton::clicked, this, &frmClipPage::rbtnLogColorspace_clicked);
    connect(ui.rbtnPanalogColorspace, &QRadioButton::clicked, this, &frmClipPage::rbtnPanalogColorspace_clicked);
    connect(ui.chkbxConvertPixelsToFloat, &QCheckBox::clicked, this, &frmClipPage::chkbxConvertPixelsToFloat_clicked);
    connect(ui.chkbxConvertPixelsTo8Bit, &QCheckBox::clicked, this, &frmClipPage::chkbxConvertPixelsTo8Bit_clicked);
    for (CWKLineEditDouble* edit : {ui.dedtGamma, ui.dedtBlackPoint, ui.dedtWhitePoint, ui.dedtOffset, ui.dedtSoftclip})
        connect(edit, &CWKLineEditDouble::valueChanged, this, &frmClipPage::sltColourLinearisationParametersChanged);

    sltSetWidgetsState(0);
    ui.iedtClipTimeOffset->vSetRange(0, INT_MAX);
    ui.dedtGamma->vSetRange(0.1, 10.0, 3);
    ui.dedtBlackPoint->vSetRange(0.0, 1024.0, 3);
    ui.dedtWhitePoint->vSetRange(0.0, 1024.0, 3);
    ui.dedtOffset->vSetRange(-1024.0, 1024.0, 3);
    ui.dedtSoftclip->vSetRange(0.0, 200.0, 3);
    // The entries must keep the order of vecfFrameRates in the same tables, because
    // sltStoreParameters uses the chosen index to look up the rate there.
    ui.cboxClipFrameRate->addItems(stctGetChoiceTables().qslFrameRates);
    vRegisterKeyMappings();

    m_eClip = 1;
    ui.cboxClipModeBefore->clear();
    ui.cboxClipModeAfter->clear();
    // Entries are added in mode order, so that a list index is the mode number itself;
    // vSetClipMode stores the index unchanged.
    for (int mode = 0; mode < kiClipModeCount; ++mode) {
        ui.cboxClipModeBefore->addItem(QString::fromLatin1(CW_CLIP_MODE_NAME[mode]));
        ui.cboxClipModeAfter->addItem(QString::fromLatin1(CW_CLIP_MODE_NAME[mode]));
    }
    // From here on the slots that test this flag act on changes. The ranges and lists above are
    // set before that point.
    m_bRestoring = false;
    vConnectRenderButtons();
}

void frmClipPage::keyPressEvent(QKeyEvent* e)
{
    // Ignored first, so that a key nothing here accepts travels on to the parent widget.
    e->ignore();
    bCallReported(this, [&] { bClickMappedKey(e); });
}

// Asks about clip 1, whichever clip is shown, since lengths and offsets on the page follow the
// main clip's counting. A missing main clip gives false.
bool frmClipPage::bMainClipHasSeparateFields(CW_Instance project) const
{
    const CW_BaseClipInfo* main = pcstctGetBaseClipInfo(project, 1);
    return main && bCpSeparateFields(main->iFieldMode);
}

// Refreshes the page for a program state, and does nothing while another tab is current. The
// fields are restored first, then the listed controls are disabled, and state 2 enables those that
// suit the clip. That order matters, because some enabling decisions read check boxes and radio
// buttons that sltRestoreParameters has just set.
void frmClipPage::sltSetWidgetsState(CWKGUI_STATE state)
{
    if (qstrGetCurrentTabText() != QLatin1String("Clip"))
        return;
    bCallReported(this, [&] {
        if (g_pMainWindow)
            g_pMainWindow->vSetViewerMode(0);
        CW_AutoLock(&g_mtxEngine, "sltSetWidgetState");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        const bool valid = bIsValidInstance(project);
        if (valid) {
            // The clip shown may have been deleted since the last refresh; the page then falls
            // back to the main clip.
            if (!pcstctGetBaseClipInfo(project, m_eClip))
                m_eClip = 1;
            sltRestoreParameters(project);
        }

        const QList<QWidget*> controls {ui.edtUserClipName, ui.btnImportClip, ui.btnDeleteClip, ui.btnRelink,
            ui.iedtClipTimeOffset, ui.btnClipFrameNumber, ui.btnClipTimecode, ui.cboxClipModeBefore,
            ui.cboxClipModeAfter, ui.cboxClipFrameRate, ui.rbtnUpperFieldFirst, ui.rbtnLowerFieldFirst,
            ui.chkbx32Pulldown, ui.rbtn32PulldownAA, ui.rbtn32PulldownBB, ui.rbtn32PulldownBC, ui.rbtn32PulldownCD,
            ui.rbtn32PulldownDD, ui.chkbxSeparateFields, ui.edtClipName, ui.edtClipWidth, ui.edtClipHeight,
            ui.edtClipLength, ui.edtClipBitDepth, ui.edtPixelFormat, ui.edtPixelType, ui.iccboxCurrentClip,
            ui.btnChangeDefaultOutputDirectory, ui.btnChangeClipSettings, ui.rbtnLinearColorspace, ui.rbtnLogColorspace,
            ui.rbtnPanalogColorspace, ui.chkbxConvertPixelsToFloat, ui.chkbxConvertPixelsTo8Bit, ui.dedtGamma,
            ui.dedtBlackPoint, ui.dedtWhitePoint, ui.dedtOffset, ui.dedtSoftclip};
        for (QWidget* control : controls)
            control->setEnabled(false);
        vDisableRenderControls();

        if (state > 4)
            qDebug() << "Unhandled enum value";
        // The run's stop button, hidden with the render controls above, stays reachable here.
        if (state == 3)
            vShowRunControls();
        // Leaves only the lambda: sltSetCameraWidgetsState at the end still runs for the other
        // states.
        if (state != 2)
            return;
        // Enabled before the clip is looked up, so a clip can be imported even when no project or
        // clip is there yet.
        ui.btnImportClip->setEnabled(true);
        const CW_BaseClipInfo* base = valid && m_eClip ? pcstctGetBaseClipInfo(project, m_eClip) : nullptr;
        const CW_ClipInfo* info = base ? pcstctGetClipInfo(project, m_eClip) : nullptr;
        if (base && info) {
            ui.edtUserClipName->setEnabled(!bGetIsGarbageMatteClip(project, m_eClip));
            ui.btnDeleteClip->setEnabled(m_eClip != 1);
            ui.btnRelink->setEnabled(true);
            if (g_pMainWindow)
                g_pMainWindow->sldrFrameNumber->setRowAttribute(false, 0);
            // The time settings are open only for a clip without a parent. The offset can be typed
            // while frame numbers are shown, not timecode. It may be negative except in the main
            // clip's family, where it starts at 0, and the frame rate can be changed in that
            // family alone.
            if (base->eParentClip == 0) {
                const bool main = eGetBaseClipID(project, m_eClip) == 1;
                ui.iedtClipTimeOffset->setEnabled(ui.btnClipFrameNumber->isChecked());
                ui.iedtClipTimeOffset->vSetRange(main ? 0 : INT_MIN, INT_MAX);
                ui.btnClipFrameNumber->setEnabled(true);
                ui.btnClipTimecode->setEnabled(true);
                ui.cboxClipFrameRate->setEnabled(main);
            }
            if (info->bSourceClip) {
                const QByteArray first = qstrFirstFileName(*info).toUtf8();
                // Whether colour conversion is offered depends on the clip's first image file, so
                // its name is put to the image router.
                if (pGetImageIORouter()->isColourspaceConversionEnabled(first.constData())) {
                    for (QWidget* control :
                        {static_cast<QWidget*>(ui.rbtnLinearColorspace), static_cast<QWidget*>(ui.rbtnLogColorspace),
                            static_cast<QWidget*>(ui.rbtnPanalogColorspace),
                            static_cast<QWidget*>(ui.chkbxConvertPixelsToFloat),
                            static_cast<QWidget*>(ui.chkbxConvertPixelsTo8Bit)})
                        control->setEnabled(true);
                    const int space = info->colourspace.iInputColourspace;
                    // The first entry is on for every input colourspace but 2, the other four for
                    // 1 alone. Colourspace 0 therefore enables one field, 1 enables five and 2
                    // enables none.
                    const bool enables[5] = {space != 2, space == 1, space == 1, space == 1, space == 1};
                    vEnableColourEdits(enables);
                }
                ui.cboxClipModeBefore->setEnabled(true);
                ui.cboxClipModeAfter->setEnabled(true);
                // The restore checks this box for any field mode other than 0, pulldown included,
                // so the nested test for the cadence buttons is reached for modes 3 to 12 as well.
                if (ui.chkbxSeparateFields->isChecked()) {
                    ui.rbtnUpperFieldFirst->setEnabled(true);
                    ui.rbtnLowerFieldFirst->setEnabled(true);
                    if (ui.chkbx32Pulldown->isChecked()) {
                        for (QRadioButton* cadence : {ui.rbtn32PulldownAA, ui.rbtn32PulldownBB, ui.rbtn32PulldownBC,
                                 ui.rbtn32PulldownCD, ui.rbtn32PulldownDD})
                            cadence->setEnabled(true);
                    }
                }
            }
            ui.btnChangeDefaultOutputDirectory->setEnabled(true);
            // The settings dialog deals with where rendered images are written, so it stays closed
            // to source clips.
            ui.btnChangeClipSettings->setEnabled(!info->bSourceClip);
            for (QWidget* edit : {ui.edtClipName, ui.edtClipWidth, ui.edtClipHeight, ui.edtClipLength,
                     ui.edtClipBitDepth, ui.edtPixelFormat, ui.edtPixelType})
                edit->setEnabled(true);
        }
        // The camera controls' state below lists the clips again, with "None", whenever it
        // applies: listing them here as well would refill the list twice at every refresh
        // (a frame step's among them) and repaint it with the page around it.
        if (!(valid && bIsEventAllowed(project, 84))) {
            ui.iccboxCurrentClip->vConfigure(0, false, false, false, false, false, false, 3);
            ui.iccboxCurrentClip->vSetCurrentClipID(int(m_eClip));
            ui.iccboxCurrentClip->setEnabled(true);
        }
    });
    sltSetCameraWidgetsState(state);
}

// Fills the fields from the project without storing anything. With no valid project or clip it
// clears them and puts the page back on clip 1, except that an m_eClip of 0, meaning no clip,
// stays 0. The camera parameters are restored in both cases.
void frmClipPage::sltRestoreParameters(CW_Instance project)
{
    const CW_BaseClipInfo* base
        = bIsValidInstance(project) && m_eClip ? pcstctGetBaseClipInfo(project, m_eClip) : nullptr;
    const CW_ClipInfo* info = base ? pcstctGetClipInfo(project, m_eClip) : nullptr;
    if (!base || !info) {
        for (QLineEdit* edit : {ui.edtUserClipName, ui.edtClipLength, ui.edtClipBitDepth, ui.edtClipWidth,
                 ui.edtClipHeight, ui.edtPixelFormat, ui.edtPixelType, ui.edtClipName})
            edit->clear();
        // Clearing these edits can emit valueChanged, which is connected to storing slots; the
        // flag keeps the empty texts from being written to a clip.
        m_bRestoring = true;
        ui.iedtClipTimeOffset->clear();
        for (CWKLineEditDouble* edit :
            {ui.dedtGamma, ui.dedtBlackPoint, ui.dedtWhitePoint, ui.dedtOffset, ui.dedtSoftclip})
            edit->clear();
        m_bRestoring = false;
        if (m_eClip != 0)
            m_eClip = 1;
        sltRestoreCameraParameters(project);
        return;
    }
    m_bRestoring = true;
    const bool mainFields = bMainClipHasSeparateFields(project);
    ui.edtUserClipName->setText(qstrGetClipName(project, m_eClip));
    // With separate fields in the main clip the count is in fields, two to a frame: a uiCount of
    // 48 is shown as 24.
    ui.edtClipLength->setText(QString::number(mainFields ? base->uiCount / 2 : base->uiCount));
    ui.edtClipBitDepth->setText(QString::number(tam_image_bits_per_pixel(info->iImageFormat, info->iImageType)));
    ui.edtPixelFormat->setText(qstrCpPixelFormat(info->iImageFormat));
    // A clip converted to 8 bit on loading shows the type it is converted to, not the type in its
    // files.
    ui.edtPixelType->setText(
        info->colourspace.bConvertTo8Bit ? QStringLiteral("UInt8") : qstrCpPixelType(info->iImageType));
    unsigned int width = base->uiWidth;
    // With separate fields the stored height is that of one field, so 540 is shown as 1080.
    unsigned int height = bCpSeparateFields(base->iFieldMode) ? base->uiHeight * 2 : base->uiHeight;
    // Proxy resolution 1 halves the shown size and 2 quarters it: a width of 1920 becomes 960 or
    // 480. Other values leave it as it is.
    const int shift = info->iProxyResolution == 1 ? 1 : info->iProxyResolution == 2 ? 2 : 0;
    ui.edtClipWidth->setText(QString::number(width >> shift));
    ui.edtClipHeight->setText(QString::number(height >> shift));
    ui.edtClipName->setText(qstrCpPattern(qstrCpFolderShown(project, *info), *info));

    const int mode = base->iFieldMode;
    // The field mode packs three choices into one number: 0 means no fields, 1 and 2 are separate
    // fields with upper or lower first, 3 to 7 are the five pulldown cadences with upper first,
    // and 8 to 12 the same cadences with lower first.
    ui.chkbxSeparateFields->setChecked(mode != 0);
    ui.chkbx32Pulldown->setChecked(false);
    if (mode == 1 || (mode >= 3 && mode <= 7))
        ui.rbtnUpperFieldFirst->setChecked(true);
    else if (mode == 2 || (mode >= 8 && mode <= 12))
        ui.rbtnLowerFieldFirst->setChecked(true);
    if (mode >= 3 && mode <= 12) {
        ui.chkbx32Pulldown->setChecked(true);
        QRadioButton* const cadences[]
            = {ui.rbtn32PulldownAA, ui.rbtn32PulldownBB, ui.rbtn32PulldownBC, ui.rbtn32PulldownCD, ui.rbtn32PulldownDD};
        // Both groups of five list the cadences in the same order, so the remainder picks the
        // button: mode 10 gives (10 - 3) % 5 = 2, which is BC, and so does mode 5.
        cadences[(mode - 3) % 5]->setChecked(true);
    }
    // Clamped, because a mode outside the list would leave the box without a selection.
    ui.cboxClipModeBefore->setCurrentIndex(std::clamp(base->iStartMode, 0, kiClipModeCount - 1));
    ui.cboxClipModeAfter->setCurrentIndex(std::clamp(base->iEndMode, 0, kiClipModeCount - 1));
    // A rate between the choices shows the nearest one; it is written back only when the
    // user picks a rate.
    int rateIndex = 0;
    fGetNearestFrameRate(base->fFrameRate, &rateIndex);
    ui.cboxClipFrameRate->setCurrentIndex(std::max(0, rateIndex));
    const int offset = iGetClipFirstFrameOffset(project, m_eClip);
    // sltStoreParameters doubles the number again under the same condition, so the two must stay
    // in step: an offset of 20 shows as 10 and is stored as 20.
    ui.iedtClipTimeOffset->setText(QString::number(mainFields ? offset / 2 : offset));
    const bool timecode = bGetUseTimeCode(project);
    // setChecked can emit toggled, and the flag set above keeps that from writing the time display
    // back to the project.
    ui.btnClipTimecode->setChecked(timecode);
    ui.btnClipFrameNumber->setChecked(!timecode);
    vRestoreColourspace(*info);
    m_bRestoring = false;
    sltRestoreCameraParameters(project);
}

// Brings an open curve editor in line with the clip; without one it does nothing. The offset and
// the timecode switch are read from the project, so callers store their changes first, while the
// count, field mode and rate come from the info passed in. A uiCount of 100 gives a play range of
// 0 to 99.
void frmClipPage::vUpdateCurveEditor(CW_Instance project, const CW_BaseClipInfo& base)
{
    if (!g_pCurveEditor)
        return;
    const int offset = iGetClipFirstFrameOffset(project, m_eClip);
    g_pCurveEditor->sltSetPlayRangeAndOffset(
        0.0f, float(base.uiCount) - 1.0f, float(base.iFieldMode != 0 ? offset / 2 : offset));
    g_pCurveEditor->sltSetInterlaced(base.iFieldMode != 0, base.iFieldMode != 1);
    g_pCurveEditor->sltSetDisplayTimecode(bGetUseTimeCode(project), base.fFrameRate);
}

// Writes the page's fields to the clip in one go, whichever of them changed. It edits copies of
// the stored info, so that values without a field here keep what they had. A name used by another
// clip stops the clip's part altogether, but the camera parameters are stored and the main window
// is updated even then.
void frmClipPage::sltStoreParameters()
{
    if (m_bRestoring)
        return;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltStoreParameters");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        const CW_BaseClipInfo* stored
            = bIsValidInstance(project) && m_eClip ? pcstctGetBaseClipInfo(project, m_eClip) : nullptr;
        const CW_ClipInfo* storedInfo = stored ? pcstctGetClipInfo(project, m_eClip) : nullptr;
        if (stored && storedInfo) {
            CW_BaseClipInfo base = *stored;
            CW_ClipInfo info = *storedInfo;
            const std::vector<float>& rates = stctGetChoiceTables().vecfFrameRates;
            const int rateIndex = ui.cboxClipFrameRate->currentIndex();
            // The box may show just the nearest choice to the clip's real rate. Without this flag,
            // editing another field would replace the real rate with that choice.
            if (m_bFrameRateChosen && rateIndex >= 0 && size_t(rateIndex) < rates.size())
                base.fFrameRate = rates[size_t(rateIndex)];
            m_bFrameRateChosen = false;
            const QString name = ui.edtUserClipName->text().trimmed();
            const CW_CLIP_ID named = name.isEmpty() ? 0 : eGetClipID(project, name);
            if (named != 0 && named != m_eClip) {
                vShowInformation(this, tr("Clip name error: Name already in use by another clip."));
            } else {
                // The field counts frames, while the stored offset counts fields when the main
                // clip has them, so 10 typed becomes 20.
                const int offset
                    = ui.iedtClipTimeOffset->text().toInt() * (bMainClipHasSeparateFields(project) ? 2 : 1);
                if (offset != base.iFrameOffset) {
                    // A new offset in the main clip's family marks the clips outside it as
                    // changed, apart from those whose parent is clip 1. For another clip, just
                    // that clip and its dependants are unloaded.
                    if (eGetBaseClipID(project, m_eClip) == 1) {
                        for (CW_CLIP_ID other : pglGetClipList(project)) {
                            const CW_BaseClipInfo* otherBase = pcstctGetBaseClipInfo(project, other);
                            if (otherBase && eGetBaseClipID(project, other) != 1 && otherBase->eParentClip != 1)
                                vSetClipHasChanged(project, other);
                        }
                    } else {
                        vUnloadClipAndDependants(project);
                    }
                }
                base.iFrameOffset = offset;
                info.colourspace.fOffset = ui.dedtOffset->text().toFloat();
                info.colourspace.fLogRefBlack = ui.dedtBlackPoint->text().toFloat();
                info.colourspace.fLogRefWhite = ui.dedtWhitePoint->text().toFloat();
                info.colourspace.fSoftclip = ui.dedtSoftclip->text().toFloat();
                info.colourspace.fGamma = ui.dedtGamma->text().toFloat();
                ui.edtClipName->setText(qstrCpPattern(info.qstrFolder, info));
                // Stored before vUpdateCurveEditor runs, because that reads the offset back from
                // the project.
                vSetBaseClipInfo(project, m_eClip, base);
                vSetClipInfo(project, m_eClip, info, nullptr);
                // An empty name is skipped, so the clip keeps its name while the other values are
                // stored.
                if (!name.isEmpty())
                    vSetClipName(project, m_eClip, name);
                vUpdateCurveEditor(project, base);
            }
        }
        sltStoreCameraParameters();
        if (g_pMainWindow) {
            g_pMainWindow->sltUpdateGL();
            g_pMainWindow->vUpdateClipLength(project);
            g_pMainWindow->vUpdateCurrentTime(project);
            // No refresh follows a stored field; the title shows the change now.
            g_pMainWindow->vUpdateWindowTitle(project, false);
        }
    });
}

void frmClipPage::iccboxCurrentClip_activated(int)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "iccboxCurrentClip_activated");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        // The index from the signal is not used, since positions in the list are not clip IDs.
        // Entries with an ID of 0 or less do not name a clip and are passed over.
        const int clip = ui.iccboxCurrentClip->eGetCurrentClipID();
        if (!bIsValidInstance(project) || clip <= 0)
            return;
        // Set before the refresh, which fills the page from m_eClip. The refresh also locks the
        // engine mutex while it is held here, so that mutex has to allow locking again by the same
        // thread.
        m_eClip = CW_CLIP_ID(clip);
        pGetViewOptionsManager()->setClipToDisplay(m_eClip, true);
        sltSetWidgetsState(2);
    });
}

// Renames the clip once editing ends. Blanks around the text are removed first, and an empty name
// or one that belongs to another clip is refused.
void frmClipPage::edtUserClipName_changed(const QString& text)
{
    if (m_bRestoring)
        return;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "edtUserClipName_changed");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!bIsValidInstance(project))
            return;
        if (!pcstctGetBaseClipInfo(project, m_eClip)) {
            m_eClip = 1;
            return;
        }
        const QString current = qstrGetClipName(project, m_eClip);
        const QString name = text.trimmed();
        // Leaving the field without a real change ends here; setting the text again removes blanks
        // typed around the name.
        if (name == current) {
            ui.edtUserClipName->setText(current);
            return;
        }
        const CW_CLIP_ID named = name.isEmpty() ? 0 : eGetClipID(project, name);
        if (name.isEmpty() || (named != 0 && named != m_eClip)) {
            // The field goes back to the clip's name, so that nothing stores the refused one.
            m_bRestoring = true;
            ui.edtUserClipName->setText(current);
            m_bRestoring = false;
            // Shown after the field is reset, because opening the box takes the focus and can make
            // the field emit editingFinished again. By then its text equals the clip's name, and
            // that second call ends quietly above.
            vShowInformation(this,
                name.isEmpty() ? tr("Clip name error: A clip must have a name.")
                               : tr("Clip name error: Name already in use by another clip."));
            return;
        }
        vSetClipName(project, m_eClip, name);
        m_bRestoring = true;
        ui.edtUserClipName->setText(name);
        m_bRestoring = false;
        // The list shows clip names, so it is set up again for the new one, and the clip is then
        // selected again.
        ui.iccboxCurrentClip->vConfigure(0, false, false, false, false, false, false, 3);
        ui.iccboxCurrentClip->vSetCurrentClipID(int(m_eClip));
        pGetViewOptionsManager()->setProject(project);
        if (g_pMainWindow)
            g_pMainWindow->vUpdateWindowTitle(project, false);
    });
}

// The timecode switch belongs to the project, not to the clip, but it is changed only while the
// page has a clip. The info copied beforehand is stored back unchanged, and the curve editor then
// follows the new display.
void frmClipPage::btnClipTimecode_toggled(bool on)
{
    if (m_bRestoring)
        return;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnClipTimecode_toggled");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        const CW_BaseClipInfo* base
            = bIsValidInstance(project) && m_eClip ? pcstctGetBaseClipInfo(project, m_eClip) : nullptr;
        if (!base)
            return;
        const CW_BaseClipInfo copy = *base;
        vSetUseTimeCode(project, on);
        vSetBaseClipInfo(project, m_eClip, copy);
        vUpdateCurveEditor(project, copy);
    });
    if (g_pMainWindow)
        g_pMainWindow->sltUpdateGUI();
}

void frmClipPage::btnClipFrameNumber_toggled(bool on)
{
    btnClipTimecode_toggled(!on);
}

void frmClipPage::btnImportClip_clicked()
{
    bImportClip(this, 0, 1);
}

void frmClipPage::btnExportClip_clicked()
{
    bCallReported(this, [&] {
        // Created at the first export and then kept, so later exports reuse the same dialog.
        if (!m_pRenderDialog)
            m_pRenderDialog = std::make_shared<RenderDialog>(this);
        CW_AutoLock(&g_mtxEngine, "btnExportClip_clicked");
        m_pRenderDialog->exportRenderedClip(ProjectManagerInstance::instance()->getInstance(), m_eClip, false);
    });
}

// The main clip is kept out of this by its button, which sltSetWidgetsState enables only for clips
// other than 1. After a deletion the viewer goes to clip 1; m_eClip still holds the old ID until
// sltSetWidgetsState finds no such clip and falls back.
void frmClipPage::btnDeleteClip_clicked()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnDeleteClip_clicked");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!bIsValidInstance(project))
            return;
        const QString text = tr("Delete clip ") + qstrGetClipName(project, m_eClip) + QLatin1Char('?');
        if (eAskQuestion(this, text, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return;
        if (bDeleteClip(project, m_eClip))
            pGetViewOptionsManager()->setClipToDisplay(1, true);
    });
    if (g_pMainWindow)
        g_pMainWindow->sltUpdateGUI();
}

void frmClipPage::btnRelink_clicked()
{
    bCallReported(this, [&] {
        RelinkClipDialog dialog(g_pMainWindow, QString(), true, {});
        dialog.setClip(m_eClip);
        dialog.exec();
    });
}

// Serves both field order buttons. One click toggles two of them, one off and one on, and both
// signals ask for the same direction. The first changes the mode; the second finds it already
// there, matches no branch and leaves changed false, so the clip is unloaded and the window
// refreshed once.
void frmClipPage::vChangeFieldOrder(bool upperRadio, bool on)
{
    if (m_bRestoring)
        return;
    bool changed = false;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, upperRadio ? "rbtnUpperFieldFirst_toggled" : "rbtnLowerFieldFirst_toggled");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        const CW_BaseClipInfo* base
            = bIsValidInstance(project) && m_eClip ? pcstctGetBaseClipInfo(project, m_eClip) : nullptr;
        if (!base)
            return;
        CW_BaseClipInfo copy = *base;
        const int mode = copy.iFieldMode;
        // Toward lower field first: upper unchecked or lower checked; toward upper: the others.
        const bool towardLower = upperRadio != on;
        // Separate fields swap between 1 and 2, and pulldown modes move by 5 to the same cadence
        // in the other group: 4 becomes 9 toward lower, and 9 becomes 4 toward upper. Mode 0 has
        // no field order and is left alone.
        if (towardLower && mode == 1)
            copy.iFieldMode = 2;
        else if (towardLower && mode >= 3 && mode <= 7)
            copy.iFieldMode = mode + 5;
        else if (!towardLower && mode == 2)
            copy.iFieldMode = 1;
        else if (!towardLower && mode >= 8 && mode <= 12)
            copy.iFieldMode = mode - 5;
        else
            return;
        vSetBaseClipInfo(project, m_eClip, copy);
        vUnloadClipAndDependants(project);
        changed = true;
    });
    if (changed && g_pMainWindow) {
        g_pMainWindow->sltUpdateGUI();
        g_pMainWindow->sltUpdateGL();
    }
}

void frmClipPage::rbtnUpperFieldFirst_toggled(bool on)
{
    vChangeFieldOrder(true, on);
}

void frmClipPage::rbtnLowerFieldFirst_toggled(bool on)
{
    vChangeFieldOrder(false, on);
}

void frmClipPage::rbtn32PulldownAA_clicked()
{
    rbtn32PulldownXX_clicked(3, 8);
}

void frmClipPage::rbtn32PulldownBB_clicked()
{
    rbtn32PulldownXX_clicked(4, 9);
}

void frmClipPage::rbtn32PulldownBC_clicked()
{
    rbtn32PulldownXX_clicked(5, 10);
}

void frmClipPage::rbtn32PulldownCD_clicked()
{
    rbtn32PulldownXX_clicked(6, 11);
}

void frmClipPage::rbtn32PulldownDD_clicked()
{
    rbtn32PulldownXX_clicked(7, 12);
}

// Sets the pulldown cadence. The caller passes its mode for both field orders, and the clip's
// present order picks one: with mode 8, which is lower first, a click on BC passes 5 and 10 and
// stores 10.
void frmClipPage::rbtn32PulldownXX_clicked(int upFirstXX, int loFirstXX)
{
    if (m_bRestoring)
        return;
    bool refresh = true;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "rbtn32PulldownXX_clicked");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        const CW_BaseClipInfo* base
            = bIsValidInstance(project) && m_eClip ? pcstctGetBaseClipInfo(project, m_eClip) : nullptr;
        const CW_ClipInfo* info = base ? pcstctGetClipInfo(project, m_eClip) : nullptr;
        if (!base || !info)
            return;
        // Modes 0 to 2 have no pulldown, so there is no cadence to change and nothing to redraw.
        if (base->iFieldMode < 3) {
            refresh = false;
            return;
        }
        CW_BaseClipInfo copy = *base;
        const unsigned int oldCount = copy.uiCount;
        copy.iFieldMode = copy.iFieldMode <= 7 ? upFirstXX : loFirstXX;
        // The frame count is worked out anew from the number of files under the new mode, so the
        // mode has to be set on the copy first. Files 1 to 100 count as 100; a reversed range is
        // held at 0 instead of wrapping to a huge unsigned number.
        copy.uiCount
            = copy.uiGetNumberOfFrames(unsigned(std::max(0, info->iLastFileNumber - info->iFirstFileNumber + 1)));
        vSetBaseClipInfo(project, m_eClip, copy);
        vUnloadClipAndDependants(project);
        // The slider spans the main clip, so it changes for that family alone. The new info is
        // already stored, which vClampFrameRangeToClip relies on when it reads clip 1 from the
        // project.
        if (eGetBaseClipID(project, m_eClip) == 1 && g_pMainWindow) {
            g_pMainWindow->sldrFrameNumber->setFrameRange(0, int(copy.uiCount) - 1);
            vClampFrameRangeToClip(project, oldCount);
            g_pMainWindow->vUpdateCurrentTime(project);
            g_pMainWindow->vUpdateClipLength(project);
        }
    });
    if (refresh && g_pMainWindow) {
        g_pMainWindow->sltUpdateGL();
        g_pMainWindow->sltUpdateGUI();
    }
}

// Pulls the current frame and the play range back inside the main clip after its length changed.
// An empty clip returns early, since a count of 0 minus 1 would wrap to the largest unsigned
// value.
void frmClipPage::vClampFrameRangeToClip(CW_Instance project, unsigned int oldCount)
{
    const CW_BaseClipInfo* main = pcstctGetBaseClipInfo(project, 1);
    if (!main || main->uiCount == 0 || !g_pMainWindow)
        return;
    const unsigned int last = main->uiCount - 1;
    CWKSlider* slider = g_pMainWindow->sldrFrameNumber;
    if (uiGetFrameNumber(project) > last)
        slider->setValue(int(last));
    // The engine reads its play range inside the clip already; the slider's marks may still
    // lie past the new end.
    if (uiGetPlaybackInPoint(project) > last || slider->primaryStart() > int(last)) {
        slider->setPrimaryStart(int(last));
        vSetPlaybackInPoint(project, last);
    }
    const unsigned int out = uiGetPlaybackOutPoint(project);
    // An out point on the old last frame follows the end even when the clip grows: with oldCount
    // 100 and out 99, a new count of 125 moves it to 124, while an out point of 50 stays. An
    // oldCount of 0 turns this test off.
    if (out > last || slider->primaryEnd() > int(last) || (oldCount > 0 && out == oldCount - 1)) {
        slider->setPrimaryEnd(int(last));
        vSetPlaybackOutPoint(project, last);
    }
}

void frmClipPage::cboxClipModeBefore_activated(int index)
{
    vSetClipMode(&CW_BaseClipInfo::iStartMode, index, "cboxClipModeBefore_activated");
}

void frmClipPage::cboxClipModeAfter_activated(int index)
{
    vSetClipMode(&CW_BaseClipInfo::iEndMode, index, "cboxClipModeAfter_activated");
}

// The start and end modes change what positions outside the clip show: the clip and what
// is made from it are read again.
void frmClipPage::vSetClipMode(int CW_BaseClipInfo::*mode, int index, const char* caller)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, caller);
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        const CW_BaseClipInfo* base
            = bIsValidInstance(project) && m_eClip ? pcstctGetBaseClipInfo(project, m_eClip) : nullptr;
        // Choosing the mode already set changes nothing, which saves unloading the clip and
        // reading it again. The member pointer lets the start and the end mode share this code.
        if (base && index >= 0 && index < kiClipModeCount && index != base->*mode) {
            CW_BaseClipInfo copy = *base;
            copy.*mode = index;
            vSetBaseClipInfo(project, m_eClip, copy);
            vUnloadClipAndDependants(project);
            if (g_pMainWindow)
                g_pMainWindow->vUpdateCurrentTime(project);
        }
    });
    if (g_pMainWindow) {
        g_pMainWindow->sltUpdateGL();
        g_pMainWindow->sltUpdateGUI();
    }
}

void frmClipPage::cboxClipFrameRate_activated(int)
{
    if (m_bRestoring)
        return;
    // Marks the rate as picked by the user; sltStoreParameters writes the rate only with this set,
    // and then clears it.
    m_bFrameRateChosen = true;
    sltStoreParameters();
}

// Makes the clip and the source clips that depend on it load again. A dependant either shares the
// clip's base clip or has that base clip as its parent: for a clip with base 3, source clips with
// base 3 or with parent 3 are unloaded too. Other clips that are not source clips are left loaded,
// so rendered results stay.
void frmClipPage::vUnloadClipAndDependants(CW_Instance project)
{
    vUnloadClip(project, m_eClip, nullptr);
    vSetClipHasChanged(project, m_eClip);
    const CW_CLIP_ID family = eGetBaseClipID(project, m_eClip);
    for (CW_CLIP_ID other : pglGetClipList(project)) {
        if (other == m_eClip)
            continue;
        const CW_ClipInfo* info = pcstctGetClipInfo(project, other);
        const CW_BaseClipInfo* base = pcstctGetBaseClipInfo(project, other);
        if (!info || !base || !info->bSourceClip)
            continue;
        if (eGetBaseClipID(project, other) == family || base->eParentClip == family) {
            vUnloadClip(project, other, nullptr);
            vSetClipHasChanged(project, other);
        }
    }
}

void frmClipPage::btnChangeClipSettings_clicked()
{
    bCallReported(this, [&] {
        frmChangeClipSettings dialog(g_pMainWindow, {});
        dialog.vExec(m_eClip);
    });
    // Runs after the dialog has closed, whether or not it was accepted, and outside the reported
    // call above.
    if (g_pMainWindow)
        g_pMainWindow->sltUpdateGUI();
}

void frmClipPage::btnChangeDefaultOutputDirectory_clicked()
{
    bCallReported(this, [&] {
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!bIsValidInstance(project))
            return;
        const CW_ClipInfo* main = pcstctGetClipInfo(project, 1);
        // Keeps the UTF-8 bytes alive during vReset, which receives a bare pointer to them.
        // Without main clip info the array is empty and gives an empty folder.
        const QByteArray folder = main ? main->qstrFolder.toUtf8() : QByteArray();
        // A new dialog for each click starts with empty texts, which is the condition for vReset
        // to load the project's setting. The final true asks for rendered clips to be moved when
        // the user confirms.
        frmChangeDefaultOutputDirectory dialog(g_pMainWindow, {});
        dialog.vReset(bGetOutputDirectoryAbsolute(project), qstrGetOutputDirectory(project), folder.constData(), true);
        dialog.exec();
    });
}

void frmClipPage::sltZoomWindowsActive(CW_Instance project, bool& first, bool& second, bool& third)
{
    vZoomWindowsFromToolPosition(project, first, second, third);
}

void frmClipPage::sltReRenderCurrentFrame()
{
    CW_AutoLock(&g_mtxEngine, "sltReRenderCurrentFrame");
    ProjectManagerInstance::instance()->getInstance();
}

bool frmClipPage::bSupportsKeyframeableParameters()
{
    return false;
}
