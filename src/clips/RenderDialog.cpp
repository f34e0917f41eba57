/*
 * Collects the settings of an export into one global record and starts the save that reads it.
 * exportRenderedClip fills the controls for a project and clip, then runs the dialog; changes to
 * the controls lead to validateInputForRenderType, which alone switches OK on or off. OK leads to
 * onAccept, which stores the controls in the record, lets the engine prepare it, closes the dialog
 * and starts bSaveExportClip. The first page of the source stack exports mattes of layers, the
 * other a rendered clip, and either goes to an image sequence or a movie.
 */
#include "RenderDialog.h"

#include "app/CWKGUIThreadedProcess.h"
#include "app/ClipProbe.h"
#include "app/FileDialogs.h"
#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/Settings.h"
#include "brandor.h"
#include "tolvane.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <climits>
#include <cmath>

// Global because bSaveExportClip takes nothing but the project and reads its settings from here.
// It also outlasts the dialog, so the folder of one export is offered at the next opening.
CW_ExportClipInfo g_exportClipInfo;

// The job given to bExecuteThreaded by onAccept. It returns 1 whatever came of the save.
CW_BOOL bSaveExportClip(CW_Instance project)
{
    vSaveClip(project, &g_exportClipInfo, "");
    return 1;
}

namespace {

const QString kqstrRdLastFolderKey = QStringLiteral("LastSaveClipFolder");

// Counts the digits of a value in a base. The added half keeps exact powers from landing just
// under a whole logarithm: 1000 gives log10(1000.5), a little over 3, so 4 digits, while 999 stays
// at 3. Zero has one digit, and base 0 gives 0.
unsigned int uiRdNumberOfDigits(unsigned long long value, unsigned int base)
{
    if (base == 0)
        return 0;
    if (value == 0)
        return 1;
    return unsigned(std::floor(std::log(double(value) + 0.5) / std::log(double(base)))) + 1;
}

// A text box's number, when it is one.
bool bRdNumber(const QLineEdit* edit, long long& value)
{
    // Text that is not a number leaves value at 0, so callers that ignore the result go on with 0.
    bool ok = false;
    value = edit->text().trimmed().toLongLong(&ok);
    return ok;
}

} // namespace

RenderDialog::RenderDialog(QWidget* parent)
    : QDialog(parent)
{
    setupUi(this);
    init();
}

void RenderDialog::init()
{
    connect(clipCombo, qOverload<int>(&QComboBox::activated), this, &RenderDialog::onClipChanged);
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*> {matteRGBRadioButton, matteAlphaRadioButton,
             matteOnlyRadioButton, exportColourCheckbox, exportAlphaCheckbox, quickTimeRadioButton})
        connect(button, &QAbstractButton::toggled, this, &RenderDialog::validateInputForRenderType);
    // The button is checked before its own signal is connected, so this first choice does not run
    // onExportTypeChanged; the movie options are disabled by hand below.
    imageSequenceRadioButton->setChecked(true);
    connect(imageSequenceRadioButton, &QAbstractButton::toggled, this, &RenderDialog::onExportTypeChanged);
    connect(imageSequenceRadioButton, &QAbstractButton::toggled, this, &RenderDialog::validateInputForRenderType);
    for (QLineEdit* edit : {sequenceDirectoryTextbox, indexStartTextbox, indexWidthTextbox, quickTimeFileTextbox})
        connect(edit, &QLineEdit::editingFinished, this, &RenderDialog::validateInputForRenderType);
    // The range is checked as it is typed: OK must never stand for a range that is not one.
    for (QLineEdit* edit : std::initializer_list<QLineEdit*> {startFrameTextbox, endFrameTextbox})
        connect(edit, &QLineEdit::textChanged, this, &RenderDialog::validateInputForRenderType);
    connect(imageSequenceFormatCombo, qOverload<int>(&QComboBox::activated), this,
        &RenderDialog::validateInputForRenderType);
    connect(chooseSequenceDirButton, &QPushButton::clicked, this, &RenderDialog::onChooseSequenceDirectory);
    connect(chooseQuickTimeFileButton, &QPushButton::clicked, this, &RenderDialog::onChooseQuickTimeFile);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &RenderDialog::onAccept);

    // Stays disabled until onClipChanged is called with a real index.
    exportToWidget->setEnabled(false);
    quickTimeOptionsWidget->setEnabled(false);
    vFillFileTypeCombo(imageSequenceFormatCombo, false, 13, 17, false, QByteArray(), 0);
    QPalette palette = formatWarningLabel->palette();
    // The warning is amber in both active and inactive windows and grey when disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::WindowText, QColor(222, 176, 0));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(67, 69, 69));
    formatWarningLabel->setPalette(palette);
    formatWarningLabel->setText(QString());
    clipCombo->vSetRenderedOnly(true);
    // Asks for less than the layout allows, so the dialog shrinks to its minimum size.
    resize(1, 1);
}

// Gives the main clip only when pulldown really applies: it is 3:2 pulldown material, not held as
// separate fields, and the box is checked. Null means no pulldown, so callers use the pointer as
// the condition too.
const CW_BaseClipInfo* RenderDialog::pcstctPulldownMain() const
{
    const CW_BaseClipInfo* main = pcstctGetBaseClipInfo(m_pProject, 1);
    const bool pulldown = main && main->iFieldMode != 1 && main->iFieldMode != 2 && main->bIs32Pulldown()
        && pulldownCheckbox->isChecked();
    return pulldown ? main : nullptr;
}

// In field modes 1 and 2 the main clip's offset and count are in fields, and dividing by 2 turns
// them into the frames the user sees. Without a main clip the result is 1, so it can always be
// divided by.
unsigned int RenderDialog::uiFieldDivisor() const
{
    const CW_BaseClipInfo* main = pcstctGetBaseClipInfo(m_pProject, 1);
    return main && (main->iFieldMode == 1 || main->iFieldMode == 2) ? 2u : 1u;
}

// Fills the dialog for one clip and runs it modally. m_pProject has to be set first, since nearly
// every helper called below reads it.
void RenderDialog::exportRenderedClip(CW_Instance project, CW_CLIP_ID clip, bool shapes)
{
    m_pProject = project;
    // Page 0 stands for shapes. The store methods read the page index again to decide whether
    // mattes are exported.
    renderSourceStackWidget->setCurrentIndex(shapes ? 0 : 1);
    setWindowTitle(shapes ? tr("Export Rendered Shapes") : tr("Export Rendered Clip"));

    clipCombo->vConfigure(0, false, false, false, false, false, false, 3);
    const CW_ClipInfo* given = pcstctGetClipInfo(project, clip);
    // A source clip is not selected here; the combo then keeps the choice it made itself.
    if (given && !given->bSourceClip)
        clipCombo->vSetCurrentClipID(int(clip));
    if (clipCombo->count() == 0) {
        // The dialog is not shown yet: a box on it would open at the screen's corner.
        QWidget* owner = isVisible() || !parentWidget() ? this : parentWidget()->window();
        QMessageBox::information(owner, QStringLiteral("Cannot export"),
            QStringLiteral("No rendered clips available for export."), QMessageBox::Ok);
        return;
    }
    const CW_BaseClipInfo* base = pcstctGetBaseClipInfo(project, clip);
    const CW_BaseClipInfo fallbackBase;
    const CW_ClipInfo fallbackClip;
    // The order matters: onClipChanged works out the first file index from the start frame box and
    // the pulldown box, so both must be filled before it.
    initFrameRange();
    initRenderOptions(base ? *base : fallbackBase, given ? *given : fallbackClip);
    // QComboBox::activated is emitted only when the user picks an entry, so the slot is called
    // directly for the first clip.
    onClipChanged(clipCombo->currentIndex());

    revertToClipCombo->vConfigure(int(eGetBaseClipID(project, clip)), false, false, true, false, false, false, 3);
    // 0 means that no clip is suitable. The combo is then disabled, which storeExportSettings
    // records as no revert clip.
    const CW_CLIP_ID revert = getSuitableRevertClipID(project, clip, uiGetFrameNumber(project));
    if (revert != 0) {
        revertToClipCombo->setEnabled(true);
        revertToClipCombo->vSetCurrentClipID(int(revert));
    } else {
        revertToClipCombo->setEnabled(false);
    }

    g_exportClipInfo.bRenderAs8Bit = false;
    g_exportClipInfo.iInterlaceMode = base ? base->iFieldMode : 0;
    g_exportClipInfo.iPixelType = given ? given->iImageType : 0;
    initSaveChannels(given ? *given : fallbackClip);
    initMatteOptions();

    // The folder in the record wins over the saved setting, which serves only while the record has
    // none. The setting is cut to 4096 characters.
    sequenceDirectoryTextbox->setText(!g_exportClipInfo.getClipPath().isEmpty()
            ? g_exportClipInfo.getClipPath()
            : pGetUserSettings()->value(kqstrRdLastFolderKey).toString().left(4096));
    // The range boxes can set off the check while the other fields are still half filled, so the
    // state that counts for OK is worked out here, once everything is in place.
    validateInputForRenderType();
    exec();
}

// Sets the range boxes in frames that include the clip's offset. With separate fields, an offset
// of 20 and a count of 200, the limits are 20/2 = 10 and 200/2 + 10 - 1 = 109.
void RenderDialog::initFrameRange()
{
    const CW_BaseClipInfo* main = pcstctGetBaseClipInfo(m_pProject, 1);
    if (!main)
        return;
    const long long d = uiFieldDivisor();
    const long long first = main->iFrameOffset;
    long long start = 0;
    long long end = main->uiCount ? main->uiCount - 1 : 0;
    if (TOLV_ProjectManager* manager = pGetProjectManager(m_pProject)) {
        const ProjectProperties properties = manager->getProjectProperties();
        // The playbar limits replace the full clip when they are not negative. They count from the
        // clip's start, so the offset is added below: last field 199 with offset 20 shows as 219/2
        // = 109.
        if (properties.getPlaybarFirst() >= 0)
            start = properties.getPlaybarFirst();
        if (properties.getPlaybarLast() >= 0)
            end = properties.getPlaybarLast();
    }
    const long long bottom = first / d;
    const long long top = (long long)(main->uiCount) / d + first / d - 1;
    for (CWKLineEditInt* edit : {startFrameTextbox, endFrameTextbox})
        edit->vSetRange(
            int(std::clamp<long long>(bottom, INT_MIN, INT_MAX)), int(std::clamp<long long>(top, INT_MIN, INT_MAX)));
    startFrameTextbox->setText(QString::number((start + first) / d));
    endFrameTextbox->setText(QString::number((end + first) / d));
}

void RenderDialog::initRenderOptions(const CW_BaseClipInfo& base, const CW_ClipInfo& clip)
{
    if (base.bIs32Pulldown()) {
        pulldownCheckbox->setEnabled(true);
        pulldownCheckbox->setChecked(clip.bPulldown);
    } else {
        // The box is disabled but not unchecked; pcstctPulldownMain also tests the main clip, so a
        // leftover check is not enough to turn pulldown on.
        pulldownCheckbox->setEnabled(false);
    }
    const bool conversion = clip.colourspace.bConversionRequired();
    render8BitCheckbox->setChecked(false);
    // With a colour conversion iImageType decides whether 8 bits can be chosen, otherwise
    // iFileFormat. A value of 1, or a clip that already converts to 8 bits, disables the choice.
    const int pixelType = conversion ? clip.iImageType : clip.iFileFormat;
    render8BitCheckbox->setEnabled(pixelType != 1 && !clip.colourspace.bConvertTo8Bit);
    // Gamma can be reapplied only where a conversion took place, and is then on from the start.
    // onAccept turns this box into the engine's linear flag.
    reapplyGammaCheckbox->setEnabled(conversion);
    reapplyGammaCheckbox->setChecked(conversion);
}

void RenderDialog::initSaveChannels(const CW_ClipInfo& clip)
{
    exportColourCheckbox->setChecked(true);
    // Image formats 1 and 3 are the ones treated as having alpha. For others the alpha box is
    // cleared as well as disabled, so storeImageFormat does not ask for alpha.
    const bool alpha = clip.iImageFormat == 1 || clip.iImageFormat == 3;
    exportAlphaCheckbox->setEnabled(alpha);
    exportAlphaCheckbox->setChecked(alpha);
    matteAlphaRadioButton->setEnabled(alpha);
}

// Prefers the selected layer when there is one and falls back to all visible layers. A selection
// ID of 0 or below counts as none.
void RenderDialog::initMatteOptions()
{
    const int selected = iGetCurrentSelectionID(m_pProject);
    if (selected > 0) {
        selectedMatteRadioButton->setEnabled(true);
        selectedMatteRadioButton->setChecked(true);
    } else {
        selectedMatteRadioButton->setEnabled(false);
        allVisibleRadioButton->setChecked(true);
    }
    matteRGBRadioButton->setChecked(true);
}

// Takes prefix, index and file type from the chosen clip, replacing what the user typed there. An
// index below 0 means that nothing is chosen.
void RenderDialog::onClipChanged(int index)
{
    if (index < 0) {
        exportToWidget->setEnabled(false);
        return;
    }
    exportToWidget->setEnabled(true);
    const CW_ClipInfo* clip = pcstctGetClipInfo(m_pProject, CW_CLIP_ID(clipCombo->eGetCurrentClipID()));
    if (!clip)
        return;
    sequencePrefixTextbox->setText(clip->qstrFileName);
    initIndexFields(*clip);
    selectFileFormatOfClip(*clip);
}

void RenderDialog::initIndexFields(const CW_ClipInfo& clip)
{
    long long n = 0;
    // The first file index starts out as the first frame of the range; unreadable text counts as
    // 0.
    if (!bRdNumber(startFrameTextbox, n))
        n = 0;
    // With pulldown the files are numbered differently from the film frames, so the frame is
    // turned into a file number, one higher in field modes 5, 6, 10 and 11.
    if (const CW_BaseClipInfo* pulldown = pcstctPulldownMain()) {
        const int mode = pulldown->iFieldMode;
        n = pulldown->uiGetNumberOfPulldownFiles(unsigned(std::clamp<long long>(n, 0, UINT_MAX)))
            + (mode == 5 || mode == 6 || mode == 10 || mode == 11 ? 1 : 0);
    }
    indexStartTextbox->setText(QString::number(n));
    const CW_BaseClipInfo* main = pcstctGetBaseClipInfo(m_pProject, 1);
    long long w = std::max(0, clip.iThirdNumber);
    // A width of 0 or 1 is kept. A wider one grows until the last index fits: width 4 with 12000
    // frames from index 1 ends at 12000, which needs 5 digits.
    if (w > 1 && main) {
        const long long last = std::max(0LL, (long long)(main->uiCount) / uiFieldDivisor() + n - 1);
        w = std::max({w, (long long)uiRdNumberOfDigits((unsigned long long)last, 10),
            (long long)indexStartTextbox->text().size()});
    }
    indexWidthTextbox->setText(QString::number(w));
}

// The match ignores case. An ending that is not in the list gives -1, which clears the choice, and
// validateInputForRenderType then asks for an image type.
void RenderDialog::selectFileFormatOfClip(const CW_ClipInfo& clip)
{
    const QString suffix = qstrGetFileSuffix(clip.qstrThirdPart.toUtf8());
    imageSequenceFormatCombo->setCurrentIndex(imageSequenceFormatCombo->findText(suffix, Qt::MatchFixedString));
}

void RenderDialog::onExportTypeChanged()
{
    const bool sequence = imageSequenceRadioButton->isChecked();
    imageSequenceOptionsWidget->setEnabled(sequence);
    quickTimeOptionsWidget->setEnabled(!sequence);
}

QString RenderDialog::qstrCleanPathFromLineEdit(const QLineEdit* edit)
{
    static const QRegularExpression kPath(QStringLiteral("^\\s*(\"?)(.*)[/\\\\]?\\1\\s*$"));
    QString text = edit->text();
    const QRegularExpressionMatch match = kPath.match(text);
    if (match.hasMatch())
        text = match.captured(2);
    // fromNativeSeparators converts backslashes only on Windows; the replacement does it on other
    // systems. Empty text stays empty, which the check of the target relies on.
    return QDir::cleanPath(QDir::fromNativeSeparators(text).replace(QLatin1Char('\\'), QLatin1Char('/')));
}

void RenderDialog::onChooseSequenceDirectory()
{
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Choose image sequence directory"),
        qstrCleanPathFromLineEdit(sequenceDirectoryTextbox), QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        sequenceDirectoryTextbox->setText(folder);
    chooseSequenceDirButton->setFocus(Qt::OtherFocusReason);
    // Setting text from code does not emit editingFinished, so the check is called by hand. It
    // also runs after a cancelled choice, when the old folder is still in the box.
    validateInputForRenderType();
}

void RenderDialog::onChooseQuickTimeFile()
{
    const QString file = qstrGetSaveFileName(qstrCleanPathFromLineEdit(sequenceDirectoryTextbox), this, 6);
    if (!file.isEmpty())
        quickTimeFileTextbox->setText(file);
    chooseQuickTimeFileButton->setFocus(Qt::OtherFocusReason);
    validateInputForRenderType();
}

// Judges all inputs together and sets OK accordingly. It does nothing before exportRenderedClip
// has set a project. The label speaks only of the format; a bad target, index or range disables OK
// without a text.
void RenderDialog::validateInputForRenderType()
{
    if (!m_pProject)
        return;
    const bool sequence = imageSequenceRadioButton->isChecked();
    const bool movie = quickTimeRadioButton->isChecked();
    QString target;
    QString extension;
    if (sequence) {
        target = qstrCleanPathFromLineEdit(sequenceDirectoryTextbox);
        extension = imageSequenceFormatCombo->currentText();
    } else if (movie) {
        target = quickTimeFileTextbox->text();
        extension = QStringLiteral(".mov");
    }
    bool valid = false;
    QString message;
    if (extension.isEmpty()) {
        message = tr("Please choose image type");
    } else {
        const CW_ClipInfo* clip = pcstctGetClipInfo(m_pProject, CW_CLIP_ID(clipCombo->eGetCurrentClipID()));
        const CW_ClipInfo none;
        // This writes to the global record even though nothing has been accepted yet: the engine
        // is asked below about the very format and pixel type that would be exported.
        storeImageFormat(clip ? *clip : none);
        CW_CallbackStruct* callbacks = pstctBRD_GetCallbackStruct();
        // A sequence format counts as supported only when the callback exists and returns exactly
        // 1.
        const QByteArray type = extension.toUtf8();
        // A movie goes to the engine's own writer, which answers for itself at OK.
        valid = movie
            || (callbacks->pfnIsFormatSupported
                && callbacks->pfnIsFormatSupported(callbacks->pUserWord, type.constData(),
                       g_exportClipInfo.iImageFormat, g_exportClipInfo.iPixelType, 0)
                    == 1);
        if (!valid)
            message = tr("Not supported for this render type");
    }
    if (target.isEmpty())
        valid = false;
    // The index fields name the files of a sequence; a movie has none.
    if (sequence) {
        // The index must fit an unsigned int, whose largest value has 10 digits; hence the upper
        // limit of 10 for the width.
        long long start = 0;
        long long width = 0;
        if (!bRdNumber(indexStartTextbox, start) || start < 0 || start > UINT_MAX)
            valid = false;
        if (!bRdNumber(indexWidthTextbox, width) || width <= 0 || width > 10)
            valid = false;
    }
    // The range must lie in the main clip, first to last, and not run backwards.
    {
        const CW_BaseClipInfo* main = pcstctGetBaseClipInfo(m_pProject, 1);
        long long start = 0;
        long long end = 0;
        // The same limits as in initFrameRange, worked out again because the boxes can hold any
        // text while it is typed. Without a main clip no range is valid.
        const long long d = uiFieldDivisor();
        const long long first = main ? main->iFrameOffset / d : 0;
        const long long last = main ? (long long)(main->uiCount) / d + first - 1 : -1;
        if (!main || !bRdNumber(startFrameTextbox, start) || !bRdNumber(endFrameTextbox, end) || start < first
            || start > end || end > last)
            valid = false;
    }
    formatWarningLabel->setText(message);
    if (QPushButton* ok = buttonBox->button(QDialogButtonBox::Ok))
        ok->setEnabled(valid);
}

void RenderDialog::storeImageFormat(const CW_ClipInfo& clip)
{
    const bool mattes = renderSourceStackWidget->currentIndex() == 0;
    g_exportClipInfo.bMattes = mattes;
    if (!mattes) {
        g_exportClipInfo.bSaveColour = exportColourCheckbox->isChecked();
        g_exportClipInfo.bSaveAlpha = exportAlphaCheckbox->isChecked();
    } else if (matteRGBRadioButton->isChecked()) {
        g_exportClipInfo.bSaveColour = true;
        g_exportClipInfo.bSaveAlpha = false;
    } else if (matteAlphaRadioButton->isChecked()) {
        g_exportClipInfo.bSaveColour = false;
        g_exportClipInfo.bSaveAlpha = true;
    } else if (matteOnlyRadioButton->isChecked()) {
        g_exportClipInfo.bSaveColour = false;
        g_exportClipInfo.bSaveAlpha = false;
    }
    // The steps build on each other. For mattes alpha is put back even after it was removed, so an
    // RGB matte ends with an alpha format; without colour the last step sets 0 whatever came
    // before.
    int format = clip.iImageFormat;
    if (!g_exportClipInfo.bSaveAlpha)
        format = tam_image_format_without_alpha(format);
    if (mattes)
        format = tam_image_format_with_alpha(format);
    if (!g_exportClipInfo.bSaveColour)
        format = 0;
    g_exportClipInfo.iImageFormat = format;
}

// Writes the chosen layers as a list ended by -1. At most kiMaxLayers are taken, so the array
// needs one more place for the end mark; onAccept recognises an empty choice by -1 in the first
// place.
void RenderDialog::storeMatteLayers()
{
    int count = 0;
    const int selected = iGetCurrentSelectionID(m_pProject);
    for (int layer : pglGetLayerIDList(m_pProject)) {
        if (count >= CW_ExportClipInfo::kiMaxLayers)
            break;
        const bool keep = allMattesRadioButton->isChecked()
            || (allVisibleRadioButton->isChecked() && !bIsLayerHidden(m_pProject, layer))
            || (selectedMatteRadioButton->isChecked() && layer == selected);
        if (keep)
            g_exportClipInfo.aiLayers[count++] = layer;
    }
    g_exportClipInfo.aiLayers[count] = -1;
}

void RenderDialog::storeFrameRange()
{
    const CW_BaseClipInfo* main = pcstctGetBaseClipInfo(m_pProject, 1);
    // The record counts frames from the clip's start, so the offset shown in the boxes is taken
    // off again: with offset 20 and separate fields, 10 to 109 becomes 0 to 99.
    const long long d = uiFieldDivisor();
    const long long first = main ? main->iFrameOffset : 0;
    long long start = 0;
    long long end = 0;
    bRdNumber(startFrameTextbox, start);
    bRdNumber(endFrameTextbox, end);
    // OK is enabled only for a range inside the clip, so neither end goes below 0.
    g_exportClipInfo.uiStartFrame = unsigned(std::max(0LL, start - first / d));
    g_exportClipInfo.uiEndFrame = unsigned(std::max(0LL, end - first / d));
    g_exportClipInfo.bPulldown = false;
    if (const CW_BaseClipInfo* pulldown = pcstctPulldownMain()) {
        // The range becomes the pulldown files it fills; the last film frame's files run up
        // to where the next film frame begins, so that a range ending on D keeps its DD file.
        const unsigned int files = std::max(1u, pulldown->uiGetNumImageFilesInClip());
        // The start is converted first, because the end is then kept from falling below the
        // converted start. The end is also limited to the last file, and the minimum of one file
        // keeps that limit from going below 0.
        g_exportClipInfo.uiStartFrame = pulldown->uiGetNumberOfPulldownFiles(g_exportClipInfo.uiStartFrame);
        const long long next = pulldown->uiGetNumberOfPulldownFiles(g_exportClipInfo.uiEndFrame + 1);
        g_exportClipInfo.uiEndFrame = unsigned(
            std::min<long long>(std::max<long long>(next - 1, g_exportClipInfo.uiStartFrame), (long long)files - 1));
        g_exportClipInfo.bPulldown = true;
    }
    long long width = 0;
    bRdNumber(indexWidthTextbox, width);
    g_exportClipInfo.uiIndexWidth = unsigned(std::clamp(width, 0LL, 10LL));
}

void RenderDialog::storeOutputNaming()
{
    if (imageSequenceRadioButton->isChecked()) {
        long long start = 0;
        bRdNumber(indexStartTextbox, start);
        g_exportClipInfo.uiIndexStart = unsigned(std::clamp<long long>(start, 0, UINT_MAX));
        QString path = qstrCleanPathFromLineEdit(sequenceDirectoryTextbox);
        // cleanPath leaves no slash at the end except for a root folder, so one is added only
        // where it is missing.
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        g_exportClipInfo.setClipPath(path);
        static const QRegularExpression kDigit(QStringLiteral("\\d"));
        // The suffix follows the frame number directly in the file name, and its digits are
        // removed: "_v2" becomes "_v". The box is changed too, so the user sees the name in use.
        sequenceSuffixTextbox->setText(sequenceSuffixTextbox->text().remove(kDigit));
        g_exportClipInfo.setClipPrefix(sequencePrefixTextbox->text());
        g_exportClipInfo.setClipSuffix(sequenceSuffixTextbox->text());
        g_exportClipInfo.setClipExtension(imageSequenceFormatCombo->currentText());
    } else {
        const QString file = quickTimeFileTextbox->text().replace(QLatin1Char('\\'), QLatin1Char('/'));
        const int slash = int(file.lastIndexOf(QLatin1Char('/')));
        const int dot = int(file.lastIndexOf(QLatin1Char('.')));
        // The file is split at its last slash and last dot, and the slash stays with the prefix:
        // "D:/out/take.mov" gives "D:/out", "/take" and ".mov". A dot before the last slash
        // belongs to a folder and starts no extension.
        g_exportClipInfo.setClipPath(file.left(std::max(0, slash)));
        g_exportClipInfo.setClipPrefix(
            dot > slash ? file.mid(std::max(0, slash), dot - std::max(0, slash)) : file.mid(std::max(0, slash)));
        g_exportClipInfo.setClipExtension(dot > slash ? file.mid(dot) : QString());
        g_exportClipInfo.uiIndexWidth = 0;
    }
}

// Copies the controls into the global record. eClip is set before the format is stored, because
// the clip's description is looked up through it.
void RenderDialog::storeExportSettings()
{
    if (renderSourceStackWidget->currentIndex() == 0)
        storeMatteLayers();
    g_exportClipInfo.eClip = CW_CLIP_ID(clipCombo->eGetCurrentClipID());
    // A disabled combo stands for no revert clip, whatever an earlier opening left chosen.
    g_exportClipInfo.eRevertClip
        = revertToClipCombo->isEnabled() ? CW_CLIP_ID(revertToClipCombo->eGetCurrentClipID()) : 0;
    const CW_ClipInfo* clip = pcstctGetClipInfo(m_pProject, g_exportClipInfo.eClip);
    const CW_ClipInfo none;
    storeImageFormat(clip ? *clip : none);
    storeFrameRange();
    storeOutputNaming();
    // A checked box that is disabled counts as off.
    g_exportClipInfo.bRenderAs8Bit = render8BitCheckbox->isEnabled() && render8BitCheckbox->isChecked();
}

// Stores, checks and starts the export. accept() comes only after the last check, so each return
// before it leaves the dialog open with its settings.
void RenderDialog::onAccept()
{
    if (!m_pProject)
        return;
    storeExportSettings();
    // Mattes of no layer would be black frames written without a word.
    if (g_exportClipInfo.bMattes && g_exportClipInfo.aiLayers[0] == -1) {
        QMessageBox::information(this, QStringLiteral("Cannot export"),
            tr("There are no layers in the chosen set to render mattes of."), QMessageBox::Ok);
        return;
    }
    // The first file's full name, with the index padded by zeros: 7 at width 4 gives "0007". Only
    // its folder part is used, up to and including the last slash.
    const QString first = g_exportClipInfo.getClipPath() + g_exportClipInfo.getClipPrefix()
        + QStringLiteral("%1").arg(
            g_exportClipInfo.uiIndexStart, int(g_exportClipInfo.uiIndexWidth), 10, QLatin1Char('0'))
        + g_exportClipInfo.getClipSuffix() + g_exportClipInfo.getClipExtension();
    g_exportClipInfo.setClipPath(first.left(int(first.lastIndexOf(QLatin1Char('/'))) + 1));
    pGetUserSettings()->setValue(kqstrRdLastFolderKey, g_exportClipInfo.getClipPath());

    g_exportClipInfo.bLast = false;
    bCallReported(this, [this] {
        CW_AutoLock(&g_mtxEngine, "RenderDialog::onAccept()");
        // Stopped, the dialog stays open with the user's settings and nothing is written. Eight
        // bits asked for are what the user chose to lose.
        if (!g_exportClipInfo.bRenderAs8Bit && !bGoOnDespiteFormatLoss(this, m_pProject, g_exportClipInfo.eClip, 0, g_exportClipInfo.getClipExtension()))
            return;
        const CW_ClipInfo* clip = pcstctGetClipInfo(m_pProject, g_exportClipInfo.eClip);
        // False only when the clip needs a colour conversion and the user wants its gamma
        // reapplied.
        const bool linear = !(clip && clip->colourspace.bConversionRequired() && reapplyGammaCheckbox->isChecked());
        // A refused record keeps the dialog open with the user's settings; the engine tells why.
        if (ePrepareToSaveClip(m_pProject, &g_exportClipInfo, linear, false) != CW_STATUS_OK)
            return;
        // The memory and cache settings are changed only once the engine has accepted the record,
        // so a refused export leaves them alone.
        bClearOutMemoryBuffersAroundCurrentFrame(m_pProject);
        bSetCacheStrategyRecycle(m_pProject, true);
        vSetClipIDToPrioritizeInCache(m_pProject, 0);
        // The dialog is closed before the save starts. The save works from the global record and
        // no longer needs the controls.
        accept();
        bExecuteThreaded(
            true, true, &bSaveExportClip, 1999, nullptr, nullptr, 1, nullptr, nullptr, false, true, 1, true);
    });
}
