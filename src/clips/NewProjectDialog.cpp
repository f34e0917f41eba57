/*
 * Runs the dialog that starts a project from a clip or imports a clip into the open one; the mode
 * given to the constructor picks the page, and onOK branches on that page. setClipPath probes the
 * chosen clip, keeps the result in m_stctBaseClipInfo and m_stctClipInfo and fills the fields from
 * it. On OK, vGatherSettings writes the edited fields back into those two structures, and
 * bCreateProject or vImportClip hands them to the engine. m_qstrMoviePath records the clip that
 * must be closed if it is replaced or the dialog is cancelled.
 */
#include "NewProjectDialog.h"

#include "app/CWKCustomEvent.h"
#include "app/ChoiceTables.h"
#include "app/ClipProbe.h"
#include "app/MessageBoxes.h"
#include "app/ProductStrings.h"
#include "app/ProgramState.h"
#include "app/ProjectCloseDown.h"
#include "app/ProjectManagerInstance.h"
#include "app/Settings.h"
#include "app/ShellAccessors.h"
#include "app/XmlErrorHandler.h"
#include "brandor.h"
#include "mainwindow/frmMain.h"
#include "preferences/frmPreferences.h"
#include "tamsin.h"
#include "velmor.h"
#include "viewer/ViewOptionsManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

QVariant varSetting(const char* key, const QVariant& fallback)
{
    return pGetUserSettings()->value(QLatin1String(key), fallback);
}

// The clip chooser: an open-file dialog whose choice is probed; empty when cancelled or
// unreadable (then it has said so).
QString qstrChooseClip(QWidget* parent, const QString& folder)
{
    const QString path = QFileDialog::getOpenFileName(parent, QCoreApplication::translate("NewProjectDialog", "Choose a file"), folder);
    if (path.isEmpty())
        return QString();
    // An unreadable choice returns the same empty string as a cancelled dialog, so onChooseClip
    // leaves the current clip in place.
    if (!bIsReadableClip(path)) {
        vShowWarning(parent, qstrUnreadableClipMessage(path));
        return QString();
    }
    return path;
}

// Bytes per value of the pixel type codes the dialog meets.
int iPixelTypeBytes(int type)
{
    // Only the order of the results matters to vGatherSettings, which compares them with code 3:
    // code 12 gives 0 and unlisted codes give 1, so both count as smaller than its 2 bytes.
    switch (type) {
    case 3: return 2;
    case 8: return 4;
    case 12: return 0;
    default: return 1;
    }
}

} // namespace

NewProjectDialog::NewProjectDialog(QWidget* parent, int mode) : QDialog(parent), m_iMode(mode)
{
    setupUi(this);
    connect(projectNameTextbox, &QLineEdit::textChanged, this, &NewProjectDialog::onClipOrNameTextChanged);
    connect(clipTextbox, &QLineEdit::textChanged, this, &NewProjectDialog::onClipOrNameTextChanged);
    connect(chooseClipButton, &QPushButton::clicked, this, &NewProjectDialog::onChooseClip);
    connect(changeLocationButton, &QPushButton::clicked, this, &NewProjectDialog::onChangeProjectDirectory);

    m_pClipPreview = new QLabel(this);
    m_pClipPreview->setObjectName(QStringLiteral("clipPreviewLabel"));
    m_pClipPreview->setFixedSize(kiPreviewWidth, kiPreviewHeight);
    m_pClipPreview->setAlignment(Qt::AlignCenter);
    // The preview sits just above the stacked pages: it is inserted at their index, which moves
    // them down by one.
    verticalLayout->insertWidget(
        verticalLayout->indexOf(intermediateStackedWidget), m_pClipPreview, 0, Qt::AlignHCenter);

    separateFieldsCombo->addItems({tr("Off"), tr("Upper field first"), tr("Lower field first")});
    connect(separateFieldsCombo, &QComboBox::currentTextChanged, this, &NewProjectDialog::onInterlaceModeChanged);
    pulldownCombo->addItems({tr("Off"), tr("3:2 Pulldown")});
    pulldownCombo->setEnabled(false);

    connect(firstFrameTextbox, &QLineEdit::textChanged, this, &NewProjectDialog::onFirstFrameChanged);
    connect(lastFrameTextbox, &QLineEdit::textChanged, this, &NewProjectDialog::onLastFrameChanged);

    // The tables may not be filled yet. The combo has to keep their order, since both the
    // preferred rate and the match in setClipPath are chosen by index.
    if (stctGetChoiceTables().qslFrameRates.isEmpty())
        vInitChoiceTables();
    frameRateCombo->clear();
    frameRateCombo->addItems(stctGetChoiceTables().qslFrameRates);
    frameRateCombo->setCurrentIndex(frmPreferences::iGetDefaultFrameRateIndex());

    connect(parCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &NewProjectDialog::onParComboChanged);
    cacheClipCheckbox->setChecked(frmPreferences::bGetCacheOriginalClip());

    colourspaceCombo->clear();
    colourspaceCombo->addItems({QStringLiteral("Linear"), QStringLiteral("Log"), QStringLiteral("Panalog")});
    connect(colourspaceCombo, &QComboBox::textActivated, this, &NewProjectDialog::onColourspaceChanged);
    // textActivated fires only for a choice made by the user, so the Linear gamma and the enabled
    // states are set here by hand.
    onColourspaceChanged(QStringLiteral("Linear"));
    conversionCombo->clear();
    conversionCombo->addItems({QStringLiteral("None"), QStringLiteral("Float"), QStringLiteral("8 bit")});
    offsetTextbox->vSetRange(-1024.0, 1024.0, 3);
    softclipTextbox->vSetRange(0.0, 200.0, 3);
    logRefWhiteTextbox->vSetRange(0.0, 1024.0, 3);
    logRefBlackTextbox->vSetRange(0.0, 1024.0, 3);
    gammaTextbox->vSetRange(0.0, 10.0, 3);
    offsetTextbox->setText(QString::number(varSetting("Offset", 0).toInt()));
    logRefBlackTextbox->setText(QString::number(varSetting("BlackPoint", 95).toInt()));
    logRefWhiteTextbox->setText(QString::number(varSetting("WhitePoint", 685).toInt()));
    softclipTextbox->setText(QString::number(varSetting("SoftClip", 0).toInt()));

    connect(timecodeRadioButton, &QRadioButton::toggled, this, &NewProjectDialog::onFrameOffsetTypeChanged);
    connect(frameNumberRadioButton, &QRadioButton::toggled, this, &NewProjectDialog::onFrameOffsetTypeChanged);

    // Both areas stay off until setClipPath has read a clip, and OK stays off until the clip and
    // the name are filled in.
    intermediateStackedWidget->setEnabled(false);
    optionsTabWidget->setEnabled(false);
    QPushButton* ok = buttonBox->button(QDialogButtonBox::Ok);
    ok->setEnabled(false);
    connect(ok, &QPushButton::clicked, this, &NewProjectDialog::onOK);
    connect(buttonBox->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this, &NewProjectDialog::onCancel);

    if (bIsImportMode()) {
        setWindowTitle(tr("Import Clip"));
        // The page set here is also what onOK tests to tell a new project from an import.
        intermediateStackedWidget->setCurrentWidget(inheritancePage);
        ok->setText(tr("Import"));
        parentClipCombo->vConfigure(0, false, false, true, false, false, false, 3);
    } else {
        setWindowTitle(tr("New Project"));
        intermediateStackedWidget->setCurrentWidget(projectFilePage);
        ok->setText(tr("OK"));
    }
    resize(minimumSizeHint());
}

NewProjectDialog::~NewProjectDialog()
{
    // The parameter focus may point into this dialog.
    // Sent, not posted: the event stays the sender's, so it lives on the stack.
    if (g_pMainWindow) {
        CWKCustomEvent focusGone(10400, 0);
        QCoreApplication::sendEvent(g_pMainWindow, &focusGone);
    }
}

void NewProjectDialog::vSetCurrentClipID(CW_CLIP_ID clip)
{
    parentClipCombo->vSetCurrentClipID(int(clip));
}

void NewProjectDialog::vSetClipComboEnabled(bool enabled)
{
    parentClipCombo->setEnabled(enabled);
}

bool NewProjectDialog::bCacheOriginalClip() const
{
    return cacheClipCheckbox->isChecked();
}

QString NewProjectDialog::qstrDefaultProjectName(const QString& baseName)
{
    // An empty base name gives New, and one trailing separator is cut, so shot_ becomes shot and
    // shot__ becomes shot_. A lone separator is kept, so the result is never empty.
    if (baseName.isEmpty())
        return QStringLiteral("New");
    QString name = baseName;
    if (name.size() > 1 && (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char('_')) || name.endsWith(QLatin1Char('-'))))
        name.chop(1);
    return name;
}

QString NewProjectDialog::qstrEngineClipName(const QString& baseName)
{
    // Differs from the project name in one case: a lone character that is neither letter nor digit
    // becomes New. This also keeps chop below from leaving an empty name.
    if (baseName.isEmpty() || (baseName.size() == 1 && !baseName.at(0).isLetterOrNumber()))
        return QStringLiteral("New");
    QString name = baseName;
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char('_')) || name.endsWith(QLatin1Char('-')))
        name.chop(1);
    return name;
}

int NewProjectDialog::iTimecodeTextToFrame(const QString& text, float frameRate)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    unsigned int values[4] = {0, 0, 0, 0};
    // Missing parts stay 0 and parts beyond the fourth are ignored. A part that is not a number
    // also gives 0.
    for (int index = 0; index < 4 && index < parts.size(); ++index)
        values[index] = parts.at(index).trimmed().toUInt();
    // The array runs from the last part to the first: 01:02:03:04 is passed on as 4, 3, 2, 1.
    const int timecode[4] = {int(values[3]), int(values[2]), int(values[1]), int(values[0])};
    return iTimecodeToFrame(timecode, frameRate);
}

QString NewProjectDialog::qstrFirstFramePath() const
{
    const CW_ClipInfo& clip = m_stctClipInfo;
    // A movie is one file, so the chosen path is used as it stands.
    if (clip.bMovie)
        return clipTextbox->text();
    // Folder /a, name "shot.", first frame 7, number width 4 and third part .png give
    // /a/shot.0007.png.
    QString path = clip.qstrFolder;
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    path += clip.qstrFileName;
    // A negative number width marks a single file without a frame number.
    if (clip.iThirdNumber >= 0)
        path += QStringLiteral("%1").arg(m_iProbedFirstFrame, clip.iThirdNumber, 10, QLatin1Char('0'));
    return path + clip.qstrThirdPart;
}

void NewProjectDialog::vShowClipPreview()
{
    const unsigned int width = m_stctBaseClipInfo.uiWidth;
    const unsigned int height = m_uiProbedHeight;
    CW_CallbackStruct* io = pstctBRD_GetCallbackStruct();
    // Without a size or one of the three callbacks the preview is left empty; the rest of the
    // dialog does not depend on it.
    if (width == 0 || height == 0 || !io->pfnAllocateImage || !io->pfnReadImage || !io->pfnFreeImage)
        return;
    // Only the small box is read into, whatever the clip's size.
    const QSize box = QSize(int(std::min(width, 65535u)), int(std::min(height, 65535u)))
                          .scaled(kiPreviewWidth, kiPreviewHeight, Qt::KeepAspectRatio)
                          .expandedTo(QSize(1, 1));
    // The clip was fitted into the preview box with its proportions kept, and expandedTo stops a
    // very narrow clip from ending up with a side of 0.
    Tam_Image* buffer = io->pfnAllocateImage(unsigned(box.width()), unsigned(box.height()), TAM_RGBA, TAM_UINT8);
    if (!buffer)
        return;
    // A failed read leaves the label empty; the buffer is freed either way.
    if (io->pfnReadImage(qstrFirstFramePath().toUtf8().constData(), buffer, m_stctClipInfo.colourspace)) {
        // Each row copies 4 bytes per pixel and steps through the source by iStride, so padding at
        // the end of a row is left out. In a box 90 rows high, buffer row 0 lands on picture row
        // 89.
        QImage frame(box, QImage::Format_RGBA8888);
        // The buffer's rows run bottom up.
        for (int y = 0; y < box.height(); ++y)
            std::memcpy(frame.scanLine(box.height() - 1 - y), buffer->pucData + size_t(y) * size_t(buffer->iStride),
                size_t(box.width()) * 4);
        m_pClipPreview->setPixmap(QPixmap::fromImage(frame));
    }
    io->pfnFreeImage(buffer);
}

float NewProjectDialog::fSelectedFrameRate() const
{
    return frameRateCombo->currentText().toFloat();
}

void NewProjectDialog::onChooseClip()
{
    const QString path = qstrChooseClip(this, varSetting("LastNewProjectFolder", QString()).toString());
    if (!path.isEmpty())
        setClipPath(path);
}

void NewProjectDialog::onChangeProjectDirectory()
{
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Choose location"), locationCombo->currentText(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (folder.isEmpty())
        return;
    // The new folder goes in at the top and is selected, while the entries made by setClipPath
    // stay available below it.
    locationCombo->insertItem(0, folder);
    locationCombo->setCurrentIndex(0);
}

void NewProjectDialog::onClipOrNameTextChanged()
{
    // The name counts in import mode too, where setClipPath fills it in from the clip.
    buttonBox->button(QDialogButtonBox::Ok)
        ->setEnabled(!projectNameTextbox->text().isEmpty() && !clipTextbox->text().isEmpty());
}

void NewProjectDialog::setClipPath(const QString& path)
{
    // The earlier clip is closed only when the path really changes, and its record is cleared so
    // that it is not closed again later.
    if (!m_qstrMoviePath.isEmpty() && m_qstrMoviePath != path) {
        vCloseMovie(m_qstrMoviePath);
        m_qstrMoviePath.clear();
    }
    // Setting the text runs onClipOrNameTextChanged, so the OK button follows without a call here.
    clipTextbox->setText(path);
    m_pClipPreview->clear();
    if (path.isEmpty()) {
        projectNameTextbox->clear();
        locationCombo->clear();
        intermediateStackedWidget->setEnabled(false);
        optionsTabWidget->setEnabled(false);
        return;
    }

    // Fresh structures, so that nothing from the previous clip survives if the probe fills in only
    // some fields.
    m_stctClipInfo = CW_ClipInfo();
    m_stctBaseClipInfo = CW_BaseClipInfo();
    if (!bGetClipImageInfo(clipTextbox->text(), m_stctBaseClipInfo, m_stctClipInfo, nullptr)) {
        // The failed path is closed here because m_qstrMoviePath does not record it yet. Clearing
        // the text box afterwards turns OK off.
        vCloseMovie(path);
        vShowWarning(this, qstrUnreadableClipMessage(path));
        clipTextbox->clear();
        intermediateStackedWidget->setEnabled(false);
        optionsTabWidget->setEnabled(false);
        return;
    }
    m_qstrMoviePath = path;
    // A rate from the command line wins over the clip's own, and has to be in place before the
    // combo is matched to it below.
    if (g_fCommandLineFrameRate > 0.0f)
        m_stctBaseClipInfo.fFrameRate = g_fCommandLineFrameRate;
    // Mode 13 is folded into 0, so such a clip takes the Off branch further down.
    if (m_stctBaseClipInfo.iFieldMode == 13)
        m_stctBaseClipInfo.iFieldMode = 0;
    // Copies of the probed values, since vGatherSettings overwrites the structures with the edited
    // ones.
    m_uiProbedHeight = m_stctBaseClipInfo.uiHeight;
    m_iProbedFieldMode = m_stctBaseClipInfo.iFieldMode;
    m_iProbedFirstFrame = m_stctClipInfo.iFirstFileNumber;
    m_iProbedLastFrame = m_stctClipInfo.iLastFileNumber;
    pGetUserSettings()->setValue(QStringLiteral("LastNewProjectFolder"), path);

    projectNameTextbox->setText(qstrDefaultProjectName(m_stctClipInfo.qstrFileName));

    // The full range goes in before the texts, because each setText can narrow the other box
    // through onFirstFrameChanged or onLastFrameChanged.
    for (CWKLineEditInt* edit : {firstFrameTextbox, lastFrameTextbox})
        edit->vSetRange(m_iProbedFirstFrame, m_iProbedLastFrame);
    firstFrameTextbox->setText(QString::number(m_iProbedFirstFrame));
    lastFrameTextbox->setText(QString::number(m_iProbedLastFrame));

    // With a rate of 0 the combo keeps its present choice; otherwise the nearest listed rate is
    // taken.
    if (m_stctBaseClipInfo.fFrameRate != 0.0f) {
        int index = -1;
        fGetNearestFrameRate(m_stctBaseClipInfo.fFrameRate, &index);
        if (index >= 0 && index < frameRateCombo->count())
            frameRateCombo->setCurrentIndex(index);
    }

    {
        // Blocked, or setChecked could run onFrameOffsetTypeChanged, which would convert whatever
        // text the box still holds from before.
        const QSignalBlocker blockTimecode(timecodeRadioButton);
        const QSignalBlocker blockNumber(frameNumberRadioButton);
        const bool timecode = frmPreferences::bGetUseTimeCode();
        timecodeRadioButton->setChecked(timecode);
        frameNumberRadioButton->setChecked(!timecode);
        frameOffsetTextbox->setInputMask(timecode ? QStringLiteral("99:99:99:99") : QString());
        frameOffsetTextbox->setText(QString::number(frmPreferences::iGetTimeOffset()));
    }

    // Emptying the combo can send index -1, which onParComboChanged ignores. Signals are then
    // blocked while the list is filled, so a match has to call the handler by hand.
    parCombo->clear();
    const QSignalBlocker blockPar(parCombo);
    vFillFilmTypeCombo(parCombo);
    const CW_FilmType match = CW_FilmTypeFactory::bestMatchForSize(
        QSize(int(m_stctBaseClipInfo.uiWidth), int(m_stctBaseClipInfo.uiHeight)), bSeparatedFields());
    // A type with a zero side counts as no match. The ratio then comes from the preferences, and
    // the handler is not called, as it would overwrite that ratio.
    if (match.uiWidth == 0 || match.uiHeight == 0) {
        parCombo->setCurrentIndex(parCombo->findText(QStringLiteral("Custom"), Qt::MatchFixedString));
        parLineEdit->setText(QString::number(frmPreferences::dGetDefaultCustomPAR(), 'g', 6));
    } else {
        parCombo->setCurrentIndex(parCombo->findText(QString::fromStdString(match.strName)));
        onParComboChanged(parCombo->currentIndex());
    }

    // Entry 0 starts from the clip's folder and entry 1 is the absolute one; the preference picks
    // by this order.
    locationCombo->clear();
    locationCombo->addItem(m_stctClipInfo.qstrFolder + frmPreferences::qstrGetRelativeOutputDirectory());
    locationCombo->addItem(frmPreferences::qstrGetAbsoluteOutputDirectory());
    locationCombo->setCurrentIndex(frmPreferences::bGetOutputDirectoryAbsolute() ? 1 : 0);

    // In timecode mode the clip's own offset replaces the preference written above. This has to
    // follow the choice of frame rate, as the text is built with it.
    if (timecodeRadioButton->isChecked()) {
        const int start = m_stctBaseClipInfo.iTimecodeOffset;
        frameOffsetTextbox->setText(qstrGetFrameDisplayString(start, fSelectedFrameRate(), true, false, false, false, 0));
    }

    // A change of this combo runs onInterlaceModeChanged, which enables the pulldown combo for
    // either field order.
    if (m_stctBaseClipInfo.iFieldMode != 0) {
        separateFieldsCombo->setCurrentIndex(
            separateFieldsCombo->findText(m_stctBaseClipInfo.bIsUpperFieldFirst() ? tr("Upper field first") : tr("Lower field first")));
        if (m_stctBaseClipInfo.bIs32Pulldown())
            pulldownCombo->setCurrentIndex(pulldownCombo->findText(tr("3:2 Pulldown")));
    } else {
        separateFieldsCombo->setCurrentIndex(separateFieldsCombo->findText(tr("Off")));
    }

    // This replaces the gamma left by onColourspaceChanged with the one the router gives for this
    // file; a later choice of colourspace replaces it again.
    const QByteArray pathUtf8 = path.toUtf8();
    gammaTextbox->setText(QString::number(pGetImageIORouter()->getGamma(pathUtf8.constData()), 'g', 6));
    const bool conversion = pGetImageIORouter()->isColourspaceConversionEnabled(pathUtf8.constData());
    colourspaceCombo->setEnabled(conversion);
    conversionCombo->setEnabled(conversion);

    intermediateStackedWidget->setEnabled(true);
    optionsTabWidget->setEnabled(true);
    vShowClipPreview();
}

void NewProjectDialog::onParComboChanged(int index)
{
    // An emptied combo gives -1, and there is no type to look up.
    if (index < 0)
        return;
    const CW_FilmType type = CW_FilmTypeFactory::byName(parCombo->currentText().toStdString());
    parLineEdit->setText(QString::number(
        dParForFilmType(type, m_stctBaseClipInfo.uiWidth, m_stctBaseClipInfo.uiHeight, bSeparatedFields()), 'g', 6));
}

void NewProjectDialog::onInterlaceModeChanged(const QString& text)
{
    pulldownCombo->setEnabled(text != tr("Off"));
}

void NewProjectDialog::onColourspaceChanged(const QString& text)
{
    QString gamma;
    bool gammaEnabled = true;
    bool logEnabled = false;
    // Log alone opens the four log fields, and Panalog alone locks the gamma. An unlisted text
    // returns before anything is changed.
    if (text == QLatin1String("Linear")) {
        gamma = QString::number(varSetting("/VideoGamma", 1.0).toDouble(), 'g', 6);
    } else if (text == QLatin1String("Log")) {
        gamma = QString::number(varSetting("/FilmGamma", 0.6).toDouble(), 'g', 6);
        logEnabled = true;
    } else if (text == QLatin1String("Panalog")) {
        gamma = QString::number(varSetting("/VideoGamma", 0.6).toDouble(), 'g', 6);
        gammaEnabled = false;
    } else {
        return;
    }
    gammaTextbox->setText(gamma);
    gammaTextbox->setEnabled(gammaEnabled);
    for (QWidget* edit : {static_cast<QWidget*>(offsetTextbox), static_cast<QWidget*>(softclipTextbox),
             static_cast<QWidget*>(logRefWhiteTextbox), static_cast<QWidget*>(logRefBlackTextbox)})
        edit->setEnabled(logEnabled);
}

void NewProjectDialog::onFrameOffsetTypeChanged(bool checked)
{
    // A switch toggles both buttons, and only the one going on may act, or the text would be
    // converted twice.
    if (!checked)
        return;
    // sender() is null when this is called directly, and the state of the button then decides.
    if (sender() == timecodeRadioButton || (sender() == nullptr && timecodeRadioButton->isChecked())) {
        // The text is read before the mask changes, because a new mask can alter what the box
        // holds.
        const int frame = int(frameOffsetTextbox->text().toUInt());
        frameOffsetTextbox->setInputMask(QStringLiteral("99:99:99:99"));
        frameOffsetTextbox->setText(qstrGetFrameDisplayString(frame, fSelectedFrameRate(), true, bSeparatedFields(), false, false, 0));
    } else {
        const int frame = iTimecodeTextToFrame(frameOffsetTextbox->text(), fSelectedFrameRate());
        frameOffsetTextbox->setInputMask(QString());
        frameOffsetTextbox->setText(QString::number(frame));
    }
}

void NewProjectDialog::onFirstFrameChanged(const QString& text)
{
    // Keeps the last frame from going below the first: in a clip of 10 to 50, typing 20 as the
    // first frame gives the last one the range 20 to 50. Signals are blocked so that a change made
    // by vSetRange cannot set off the other handler.
    const QSignalBlocker block(lastFrameTextbox);
    lastFrameTextbox->vSetRange(int(text.toUInt()), m_iProbedLastFrame);
}

void NewProjectDialog::onLastFrameChanged(const QString& text)
{
    // The mirror case: typing 40 as the last frame of that clip limits the first one to 10 to 40.
    const QSignalBlocker block(firstFrameTextbox);
    firstFrameTextbox->vSetRange(m_iProbedFirstFrame, int(text.toUInt()));
}

void NewProjectDialog::vGatherSettings()
{
    CW_BaseClipInfo& base = m_stctBaseClipInfo;
    CW_ClipInfo& clip = m_stctClipInfo;
    // From the probed height every time: a repeated OK must not halve it again.
    base.uiHeight = m_uiProbedHeight;
    // Lower field first gives 2, or 12 with pulldown; upper field first gives 1, or 7. Off stays 0
    // whatever the disabled pulldown combo still shows.
    int mode = 0;
    const bool pulldown = pulldownCombo->currentText() == tr("3:2 Pulldown");
    if (separateFieldsCombo->currentText() == tr("Lower field first"))
        mode = pulldown ? 12 : 2;
    else if (separateFieldsCombo->currentText() == tr("Upper field first"))
        mode = pulldown ? 7 : 1;
    base.iFieldMode = mode;
    // Only modes 1 and 2 halve the height, 1080 to 540 for example; with pulldown the full height
    // is kept.
    const bool fields = mode == 1 || mode == 2;
    if (fields)
        base.uiHeight >>= 1;

    const QString colourspace = colourspaceCombo->currentText();
    if (colourspace == QLatin1String("Linear"))
        clip.colourspace.iInputColourspace = 0;
    else if (colourspace == QLatin1String("Log"))
        clip.colourspace.iInputColourspace = 1;
    else if (colourspace == QLatin1String("Panalog"))
        clip.colourspace.iInputColourspace = 2;
    clip.colourspace.bConvertToFloat = conversionCombo->currentText() == QLatin1String("Float");
    clip.colourspace.bConvertTo8Bit = conversionCombo->currentText() == QLatin1String("8 bit");
    clip.colourspace.fOffset = offsetTextbox->text().toFloat();
    clip.colourspace.fLogRefBlack = logRefBlackTextbox->text().toFloat();
    clip.colourspace.fLogRefWhite = logRefWhiteTextbox->text().toFloat();
    clip.colourspace.fSoftclip = softclipTextbox->text().toFloat();
    clip.colourspace.fGamma = gammaTextbox->text().toFloat();

    // Stored before the offset is worked out below, which reads base.fFrameRate.
    base.fFrameRate = fSelectedFrameRate();

    // Asked once the colourspace fields are stored. Float wins over 8 bit; with neither, a type of
    // fewer than 2 bytes is raised to 3, so type 1 becomes 3 and type 8 stays.
    if (clip.colourspace.bConversionRequired()) {
        if (clip.colourspace.bConvertToFloat)
            clip.iImageType = 8;
        else if (clip.colourspace.bConvertTo8Bit)
            clip.iImageType = 1;
        else if (iPixelTypeBytes(clip.iImageType) < iPixelTypeBytes(3))
            clip.iImageType = 3;
    }

    const QSize size(int(base.uiWidth), int(base.uiHeight));
    // Matched again with the size as it stands now, which may have been halved since the clip was
    // probed.
    CW_FilmType type = CW_FilmTypeFactory::bestMatchForSize(size, fields);
    const double typed = parLineEdit->text().toDouble();
    const double matched = dParForFilmType(type, base.uiWidth, base.uiHeight, fields);
    // The box is filled with six digits, so an exact test could fail: 1.0666667 reads back as
    // 1.06667. A typed 1.2 is more than 0.001 away from that and becomes a custom type.
    if (type.uiWidth == 0 || type.uiHeight == 0 || std::fabs(typed - matched) > 0.001)
        type = CW_FilmTypeFactory::customTypeForParAndDims(typed, size, fields);
    base.setFilmType(type);
    // Set after setFilmType, so the typed ratio has the last word; text that is not a positive
    // number gives 1.0.
    base.dPixelAspectRatio = typed > 0.0 ? typed : 1.0;

    const unsigned int first = firstFrameTextbox->text().toUInt();
    const unsigned int last = lastFrameTextbox->text().toUInt();
    clip.iFirstFileNumber = int(first);
    clip.iLastFileNumber = int(last);
    // Both ends count, so 10 to 50 is 41 files. A last frame below the first gives 0 instead of an
    // unsigned wrap-around.
    base.setNumImageFilesInClip(last >= first ? last - first + 1 : 0);
    int offset = timecodeRadioButton->isChecked() ? iTimecodeTextToFrame(frameOffsetTextbox->text(), base.fFrameRate)
                                                   : frameOffsetTextbox->text().toInt();
    // With separated fields one frame counts as two, so an offset of 100 becomes 200.
    if (fields)
        offset *= 2;
    base.iFrameOffset = offset;
}

// A location of /clips/ and the name shot give /clips//shot plus the extension, which cleanPath
// folds to a single slash.
QString NewProjectDialog::qstrGetProjectFilePath() const
{
    // The clip folder comes with its own trailing separator.
    return QDir::cleanPath(locationCombo->currentText() + QLatin1Char('/') + projectNameTextbox->text()
        + qstrGetFileExtension(qstrGetProduct()));
}

void NewProjectDialog::onOK()
{
    // created stays false unless bCreateProject reaches its end, and a false leaves the dialog
    // open with its fields for another try.
    if (intermediateStackedWidget->currentWidget() == projectFilePage) {
        bool created = false;
        bCallReported(this, [&] { created = bCreateProject(); });
        if (created)
            accept();
        return;
    }
    // A clip the engine refuses is reported here and nothing is imported.
    if (bCallReported(this, [this] { vImportClip(); }))
        accept();
    else
        reject();
}

void NewProjectDialog::onCancel()
{
    // Only a clip that setClipPath recorded is closed, and clearing the record prevents a second
    // close.
    if (!m_qstrMoviePath.isEmpty()) {
        vCloseMovie(m_qstrMoviePath);
        m_qstrMoviePath.clear();
    }
    reject();
}

bool NewProjectDialog::bCreateProject()
{
    CW_AutoLock(&g_mtxEngine, "bCreateProject");

    // Everything that can refuse comes before the open project is closed, so a refusal
    // leaves it open.
    const QString path = qstrGetProjectFilePath();
    if (QFileInfo::exists(path)
        && QMessageBox::warning(this, tr("Warning"), tr("The project file %1 already exists. Overwrite?").arg(path),
               QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes)
        return false;

    // Only a missing folder named Results is made here. cdUp fails when its parent does not exist,
    // so no longer chain of folders is created.
    QDir location(locationCombo->currentText());
    if (location.dirName() == QLatin1String("Results") && !location.exists()) {
        QDir parent = location;
        if (!parent.cdUp() || !parent.mkpath(QStringLiteral("Results")))
            return false;
    }

    if (bIsValidInstance(ProjectManagerInstance::instance()->getInstance())) {
        if (!vCheckAutoRecoverClipFolder(true, m_stctClipInfo.qstrFolder)) {
            bPostToMainWindow(new CWKCustomEvent(4100, 0));
            return false;
        }
        if (g_pMainWindow)
            g_pMainWindow->sltUpdateGUI(1);
    }

    m_stctClipInfo.bPulldown = false;
    m_stctClipInfo.bSelected = true;
    vGatherSettings();

    // Set before pNewProject, so the choice is in place when the clip is handed over.
    pGetMemoryManager(0)->vSetCacheOriginalClip(cacheClipCheckbox->isChecked());
    // No separator is added here, so InstallDir has to end with one.
    const QString resources = varSetting("InstallDir", QString()).toString() + QStringLiteral("resources");
    const QString clipName = qstrEngineClipName(m_stctClipInfo.qstrFileName);

    CW_AutoLock(&g_mtxEngine, "bCreateProject");
    XmlErrorHandler errorHandler;
    CW_Color colours[5];
    frmPreferences::vGetOverlayColours(colours);

    const QString product = qstrGetProduct();
    CW_Instance project = pNewProject(pstctBRD_GetCallbackStruct(), &m_stctBaseClipInfo, clipName, &m_stctClipInfo,
        qstrGetProductNameAndVersion(product), bIsAlternateProduct(product), projectNameTextbox->text(), true,
        locationCombo->currentText(), frmPreferences::iGetMaximumHistorySize(), resources.toUtf8().constData(),
        errorHandler, g_pMainWindow, colours);
    // Handed over before the check, so after a failed creation the manager has been given the
    // invalid instance too.
    ProjectManagerInstance::instance()->setInstance(project);
    if (!bIsValidInstance(project)) {
        QMessageBox::warning(this, tr("Unable to create project"), tr("Creation of the new project failed"), QMessageBox::Ok);
        bPostToMainWindow(new CWKCustomEvent(4100, 0));
        return false;
    }

    CW_AutoLock(&g_mtxEngine, "bCreateProject");
    // The engine's own copy for clip 1 is read back, since it may differ from what was passed in;
    // without one the gathered values stay.
    if (const CW_BaseClipInfo* stored = pcstctGetBaseClipInfo(project, 1))
        m_stctBaseClipInfo = *stored;
    if (m_stctBaseClipInfo.bIs32Pulldown()) {
        // The AA cadence: the pulldown frames are dropped from the count.
        m_stctBaseClipInfo.iFieldMode = m_stctBaseClipInfo.bIsUpperFieldFirst() ? 3 : 8;
        // One file in five drops out, rounded down: 100 files give 80 and 24 give 20. The files
        // are counted before uiCount is changed.
        const unsigned int files = m_stctBaseClipInfo.uiGetNumImageFilesInClip();
        m_stctBaseClipInfo.uiCount = files - files / 5;
        vSetBaseClipInfo(project, 1, m_stctBaseClipInfo);
        if (const CW_BaseClipInfo* stored = pcstctGetBaseClipInfo(project, 1))
            m_stctBaseClipInfo = *stored;
    }
    vSetBaseClipInfo(project, 1, m_stctBaseClipInfo);
    vSetUseTimeCode(project, timecodeRadioButton->isChecked());
    vSetProxyScale(project, pGetViewOptionsManager()->proxyScale());
    vSetForceAllocThreshold(project, frmPreferences::uiGetForceAllocThreshold());
    vSetDefaultFileExtension(project, frmPreferences::qstrGetResultClipFileExtension().toUtf8().constData());

    bool saved = false;
    // An exception counts as a failed save. The project exists by now, so the method tells the
    // user, carries on and still returns true.
    try {
        saved = bSaveProject(project);
    } catch (const std::exception&) {
        saved = false;
    }
    if (!saved) {
        vCloseSplashScreen(nullptr);
        QMessageBox::information(nullptr, qstrGetProductName(product),
            tr("Couldn't save the project.\nPlease ensure that you have read/write access to the output directory"),
            QMessageBox::Ok);
    }
    // Comes before the changed flag is set, so that flag has the last word: clear after a good
    // save, set after a failed one.
    vRegisterResourceClips(project);
    // The built-in clips are part of every project, not a change of the user's.
    vSetProjectHasChanged(project, !saved);
    // Forgotten without being closed: the project uses the clip from here on, and this dialog must
    // not close it later.
    m_qstrMoviePath.clear();
    bPostToMainWindow(new CWKCustomEvent(4001, 0));
    return true;
}

void NewProjectDialog::vImportClip()
{
    m_stctClipInfo.bSelected = true;
    // The range from the two frame boxes is what counts, so a list of single frames left from
    // probing is dropped.
    m_stctClipInfo.vecDiscreteFrames.clear();
    vGatherSettings();
    CW_AutoLock(&g_mtxEngine, "vImportClip");
    CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    const QString name = qstrGenerateUniqueClipName(project, qstrEngineClipName(m_stctClipInfo.qstrFileName));
    // With a parent the new clip is filed under the parent's base clip, so a derived parent works
    // as well. Only m_stctClipInfo goes with it; the rate, ratio and field mode gathered in
    // m_stctBaseClipInfo are passed on for a new base clip alone.
    const CW_CLIP_ID parent = CW_CLIP_ID(parentClipCombo->eGetCurrentClipID());
    if (parent != 0)
        eRegisterDerivedClip(project, eGetBaseClipID(project, parent), &m_stctClipInfo, name, true);
    else
        eRegisterBaseClip(project, name, m_stctBaseClipInfo, m_stctClipInfo);
    bPostToMainWindow(new CWKCustomEvent(2009, 0));
}
