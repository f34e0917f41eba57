/*
 * Moves the preferences between the settings store, the controls of a dialog and the parts of the
 * program that use them. vRestore fills the controls from the store, vStore writes them back, and
 * both can push values on to the open project, the logger and the style. The key tables give the
 * numeric settings one default and one range, shared by restore, store and getters. Opening or
 * cancelling the dialog reloads the controls; OK stores them, though colours and a few fields are
 * stored as soon as they change. The shortcut tab edits key maps that are registered by pointer.
 */
#include "frmPreferences.h"

#include "Vosk.h"
#include "app/CWKCustomEvent.h"
#include "app/CWKStyle.h"
#include "app/ExternalPrograms.h"
#include "app/LogMessage.h"
#include "app/MessageBoxes.h"
#include "app/OutputFolders.h"
#include "app/ProductStrings.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/Settings.h"
#include "app/ShellAccessors.h"
#include "brandor.h"
#include "mainwindow/frmMain.h"
#include "platform/DefaultFolders.h"
#include "preferences/frmSoftwareUpdate.h"
#include "velmor.h"
#include "velmor/project.h"
#include "viewer/frmMainGLWidget.h"
#include "widgets/CWKControlForm.h"
#include "widgets/CWKLineEditDouble.h"
#include "widgets/CWKLineEditInt.h"

#include <QApplication>
#include <QButtonGroup>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QSettings>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

void vWriteSetting(const char* key, const QVariant& value)
{
    pGetUserSettings()->setValue(QLatin1String(key), value);
}

// The keys behind the numeric controls, with their defaults and the controls' ranges: a
// stored value outside them is not used, and a field that holds one is not stored.
struct IntKey {
    const char* pszKey;
    int iDefault;
    int iMinimum;
    int iMaximum;
};

struct RealKey {
    const char* pszKey;
    double dDefault;
    double dMinimum;
    double dMaximum;
};

// The value is an index into kFrameRates, so the default 3 means "24". The range 0 to 9 has to
// match the ten entries of that list.
const IntKey kFrameRateKey {"FrameRate", 3, 0, 9};
// 0 is linear, 1 is log and 2 is Panalog, as vRestore and vStore map them to the radio buttons.
const IntKey kColourspaceKey {"Colourspace", 0, 0, 2};
// The frame-offset field takes any int.
const IntKey kTimeOffsetKey {"TimeOffset", 1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
// Counted in megabytes; uiGetDisplayCacheTextures turns it into a number of frames.
const IntKey kMaxDisplayCacheKey {"MaxDisplayCacheSize", 256, 0, 16384};
const IntKey kForceAllocKey {"ForceAllocThreshold", 0, 0, 100};
const IntKey kCropTopKey {"CropTop", 0, 0, 4000};
const IntKey kCropLeftKey {"CropLeft", 0, 0, 4000};
const IntKey kCropRightKey {"CropRight", 0, 0, 4000};
const IntKey kCropBottomKey {"CropBottom", 0, 0, 4000};
// An index into kCameraModels, whose five entries give the upper limit of 4.
const IntKey kCameraModelKey {"CameraModel", 0, 0, 4};
const IntKey kNumberOfLayoutsKey {"NumberOfLayouts", 3, 2, 10};
const IntKey kHistoryKey {"MaximumHistorySize", 100, 10, 2000};
const IntKey kAutosaveIntervalKey {"AutosaveInterval", 5, 1, 60};

const RealKey kCustomParKey {"DefaultCustomPAR", 1.0, 0.01, 10.0};
// Read with a leading slash, written without; the store takes both as one key.
const RealKey kPPointXKey {"/PPointX", 50.0, 0.0, 100.0};
const RealKey kPPointYKey {"/PPointY", 50.0, 0.0, 100.0};
const RealKey kDistortionK1Key {"/DistortionK1", 0.0, 0.0, 100.0};
const RealKey kDistortionK2Key {"/DistortionK2", 0.0, 0.0, 100.0};
const RealKey kFocalLengthKey {"/FocalLength", 10.0, 1.0, 1000.0};
const RealKey kXSplineWeightKey {"DefaultXSplineWeight", 0.25, 0.0, 1.0};
const RealKey kBezierLengthKey {"DefaultBezierLength", 0.2, 0.0, 1.0};
// The slider shows 0.25 to 0.75; the default is full brightness.
const RealKey kBrightnessKey {"UIBrightness", 1.0, 0.25, 1.0};

// With Keep the store stays as it is, which is what the static getters want. A full restore passes
// WriteDefault, so that a value outside the range is replaced in the store as well.
int iRead(const IntKey& key, SettingRepair repair = SettingRepair::Keep)
{
    return iReadSetting(QLatin1String(key.pszKey), key.iDefault, key.iMinimum, key.iMaximum, repair);
}

double dRead(const RealKey& key, SettingRepair repair = SettingRepair::Keep)
{
    return dReadSetting(QLatin1String(key.pszKey), key.dDefault, key.dMinimum, key.dMaximum, repair);
}

bool bRead(const char* key, bool fallback, SettingRepair repair = SettingRepair::Keep)
{
    return bReadSetting(QLatin1String(key), fallback, repair);
}

QString qstrRead(const char* key, const QString& fallback, SettingText kind, SettingRepair repair = SettingRepair::Keep)
{
    return qstrReadSetting(QLatin1String(key), fallback, kind, repair);
}

QString qstrDefaultLogFile()
{
    return QDir::homePath() + QStringLiteral("/.corvane_log.txt");
}

// A colour is stored as three settings that share a stem: "PointColour" is read from
// "PointColourRed", "PointColourGreen" and "PointColourBlue". Each part falls back to its own
// default, and alpha is fixed at 255.
QColor colColourSetting(const char* stem, const QColor& fallback, SettingRepair repair = SettingRepair::Keep)
{
    const QString base = QLatin1String(stem);
    return QColor(iReadSetting(base + QStringLiteral("Red"), fallback.red(), 0, 255, repair),
        iReadSetting(base + QStringLiteral("Green"), fallback.green(), 0, 255, repair),
        iReadSetting(base + QStringLiteral("Blue"), fallback.blue(), 0, 255, repair), 255);
}

// Scales the stored parts from 0 to 255 down to 0 to 1, so 82 becomes about 0.32.
CW_Color stctColourSetting(const char* stem, int red, int green, int blue)
{
    const QColor colour = colColourSetting(stem, QColor(red, green, blue));
    return CW_Color {colour.red() / 255.0f, colour.green() / 255.0f, colour.blue() / 255.0f};
}

// Ties a colour's settings stem to the engine's number for what it paints and to its default. The
// same defaults stand in the click handlers and in the static getters, so a changed default has to
// be changed in all three places.
struct OverlayColourKey {
    const char* pszStem;
    int iComponent;
    QColor colDefault;
};

// In the order the restore pushes them.
const OverlayColourKey kOverlayColours[] = {
    {"SelectedLayerColour", CW_SELECTION_SELECTED_LAYER, QColor(255, 0, 0)},
    {"UnselectedLayerColour", CW_SELECTION_UNSELECTED_LAYER, QColor(0, 255, 0)},
    {"RenderedLayerColour", CW_SELECTION_RENDERED_LAYER, QColor(165, 82, 255)},
    {"PointColour", CW_SELECTION_POINT, QColor(0, 0, 255)},
    {"SwitchedOffPointColour", CW_SELECTION_SWITCHED_OFF_POINT, QColor(255, 165, 82)},
};

const char* const kFrameRates[] = {"10", "15", "23.976", "24", "25", "29.97", "30", "50", "59.94", "60"};
const char* const kCameraModels[] = {"No Distortion", "1-Parameter", "2-Parameter", "1-Parameter Inv", "Anamorphic"};

CW_Color stctToEngineColour(const QColor& colour)
{
    return CW_Color{float(colour.red() / 255.0), float(colour.green() / 255.0), float(colour.blue() / 255.0)};
}

// Runs a push on the open project behind the engine checkpoint; without a valid project
// the push is skipped and the stored value takes effect with the next project.
template <typename Push>
void vPushToProject(const char* tag, Push push)
{
    CW_AutoLock(&g_mtxEngine, tag);
    CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    if (!bIsValidInstance(project))
        return;
    bCallReported(nullptr, [&] { push(project); });
}

// What a field holds, when it is a number its control's range allows.
std::optional<int> oFieldValue(const QLineEdit* field, const IntKey& key)
{
    bool ok = false;
    // Parsed as 64 bits and narrowed only after the range check, so "3000000000" cannot wrap round
    // into an allowed int. Base 10 reads "010" as ten.
    const qlonglong value = field->text().trimmed().toLongLong(&ok, 10);
    if (!ok || value < key.iMinimum || value > key.iMaximum)
        return std::nullopt;
    return int(value);
}

std::optional<double> oFieldValue(const QLineEdit* field, const RealKey& key)
{
    bool ok = false;
    // The C locale expects a decimal point whatever the user's language, which matches the
    // QString::number calls that fill these fields.
    const double value = QLocale::c().toDouble(field->text().trimmed(), &ok);
    // Written as the negation of "inside the range" so that NaN, which fails both comparisons, is
    // refused too.
    if (!ok || !(value >= key.dMinimum && value <= key.dMaximum))
        return std::nullopt;
    return value;
}

void vLogFieldRefused(const QLineEdit* field, const char* key)
{
    // At most 40 characters of the field are quoted, so a long pasted text does not fill the log.
    vLogMessage(QStringLiteral("Preferences: \"%1\" is no value for \"%2\"; the default is stored instead.")
                    .arg(field->text().left(40), QLatin1String(key)));
}

// A field left with text its control cannot hold stores the default, not the text.
int iFieldOrDefault(const QLineEdit* field, const IntKey& key)
{
    if (const std::optional<int> value = oFieldValue(field, key))
        return *value;
    vLogFieldRefused(field, key.pszKey);
    return key.iDefault;
}

double dFieldOrDefault(const QLineEdit* field, const RealKey& key)
{
    if (const std::optional<double> value = oFieldValue(field, key))
        return *value;
    vLogFieldRefused(field, key.pszKey);
    return key.dDefault;
}

// Written without the leading slash some keys are read with.
QString qstrStoredKey(const char* key)
{
    // "/PPointX" becomes "PPointX", while a key without a slash stays as it is.
    return QLatin1String(key[0] == '/' ? key + 1 : key);
}

// A module named "Track" keeps its changed shortcuts in the group "Track Keys", where each entry
// maps a command's description to its key.
QString qstrKeysGroup(const QString& module)
{
    return module + QStringLiteral(" Keys");
}

} // namespace

frmPreferences::frmPreferences(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags),
      m_pDisplayModeGroup(new QButtonGroup(this)),
      m_pParameterControlGroup(new QButtonGroup(this))
{
    // setupUi creates the controls, so it has to run before the lines below use them. The two
    // button groups already exist by now, because init() adds buttons to them.
    setupUi(this);
    tabwPreferences->setCurrentIndex(0);
    init();
}

frmPreferences::~frmPreferences() = default;

// The order inside matters. Ranges and the camera models are set before the restore near the end
// fills the controls, and the brightness slider is connected after it. A control added here needs
// its list or range in place before that restore.
void frmPreferences::init()
{
    connect(btnPreferencesOK, &QPushButton::clicked, this, &frmPreferences::btnPreferencesOK_clicked);
    connect(btnCancel, &QPushButton::clicked, this, &frmPreferences::btnCancel_clicked);
    connect(btnOpenOutputDirectoryDialog, &QPushButton::clicked, this,
            &frmPreferences::btnOpenOutputDirectoryDialog_clicked);
    connect(btnOpenFileCacheDirectoryDialog, &QPushButton::clicked, this,
            &frmPreferences::btnOpenFileCacheDirectoryDialog_clicked);
    connect(btnOpenSetLogFileDialog, &QPushButton::clicked, this, &frmPreferences::btnOpenSetLogFileDialog_clicked);
    connect(btnCheckSoftwareUpdate, &QPushButton::clicked, this, &frmPreferences::btnCheckSoftwareUpdate_clicked);
    connect(chkbxSeparateFields, &QCheckBox::clicked, this, &frmPreferences::chkbxSeparateFields_clicked);
    connect(rbtnUpperFieldFirst, &QRadioButton::clicked, this, &frmPreferences::rbtnUpperFieldFirst_clicked);
    connect(rbtnLowerFieldFirst, &QRadioButton::clicked, this, &frmPreferences::rbtnLowerFieldFirst_clicked);
    connect(chkbx32Pulldown, &QCheckBox::clicked, this, &frmPreferences::chkbx32Pulldown_clicked);
    connect(rbtnLinearColorspace, &QRadioButton::clicked, this, &frmPreferences::rbtnLinearColorspace_clicked);
    connect(rbtnLogColorspace, &QRadioButton::clicked, this, &frmPreferences::rbtnLogColorspace_clicked);
    connect(rbtnPanalogColorspace, &QRadioButton::clicked, this, &frmPreferences::rbtnPanalogColorspace_clicked);
    connect(chkbxConvertPixelsToFloat, &QCheckBox::clicked, this, &frmPreferences::chkbxConvertPixelsToFloat_clicked);
    connect(chkbxConvertPixelsTo8Bit, &QCheckBox::clicked, this, &frmPreferences::chkbxConvertPixelsTo8Bit_clicked);
    connect(btnOpenWebBrowserExecutableFileDialog, &QPushButton::clicked, this,
            &frmPreferences::btnOpenWebBrowserExecutableFileDialog_clicked);
    connect(btnOpenAcrobatExecutableFileDialog, &QPushButton::clicked, this,
            &frmPreferences::btnOpenAcrobatExecutableFileDialog_clicked);
    // textActivated reports the user's choice and not a change made by code, so the
    // setCurrentIndex calls of the shortcut functions do not come back through
    // cboxModules_activated.
    connect(cboxModules, &QComboBox::textActivated, this, &frmPreferences::cboxModules_activated);
    connect(btnDefaultKeymapping, &QPushButton::clicked, this, &frmPreferences::btnDefaultKeymapping_clicked);
    connect(btnSaveKeymapping, &QPushButton::clicked, this, &frmPreferences::btnSaveKeymapping_clicked);
    // toggled, unlike clicked, also fires when code changes the button. That is why vRestore
    // blocks the signals of these two buttons while it sets them.
    connect(rbtnOutputDirectoryAbsolutePath, &QRadioButton::toggled, this,
            &frmPreferences::rbtnOutputDirectoryAbsolutePath_toggled);
    connect(rbtnOutputDirectoryRelativePath, &QRadioButton::toggled, this,
            &frmPreferences::rbtnOutputDirectoryRelativePath_toggled);
    connect(iedtNumLayouts, &CWKLineEditInt::valueChanged, this, &frmPreferences::iedtNumLayouts_changed);
    connect(iedtMaximumHistorySize, &CWKLineEditInt::valueChanged, this,
            &frmPreferences::iedtMaximumHistorySize_changed);
    // Either button stores the drag style at the click, without waiting for OK.
    connect(rbtnUseRotationalControls, &QRadioButton::clicked, this, &frmPreferences::sltStoreParameterControls);
    connect(rbtnUseLinearControls, &QRadioButton::clicked, this, &frmPreferences::sltStoreParameterControls);
    connect(btnColorsSelectedContour, &QPushButton::clicked, this, &frmPreferences::selectedLayerColour_clicked);
    connect(btnColorsUnselectedContour, &QPushButton::clicked, this, &frmPreferences::unselectedLayerColour_clicked);
    connect(btnColorsRenderedContour, &QPushButton::clicked, this, &frmPreferences::renderedLayerColour_clicked);
    connect(btnColorsPoints, &QPushButton::clicked, this, &frmPreferences::pointColour_clicked);
    connect(btnColorsSwitchedOffPoints, &QPushButton::clicked, this, &frmPreferences::switchedOffPointColour_clicked);

    // The models have to be in the box before the restore below selects one by its index.
    for (const char* model : kCameraModels)
        cboxPreferencesCameraModel->addItem(QString::fromLatin1(model));

    // The limits set here repeat those of the key tables, which check the text again when it is
    // read. Change both together, or a field will accept values that the store then refuses.
    defaultCustomPARTextbox->vSetRange(0.01, 10.0, 5);
    dedtPreferencesFocalLength->vSetRange(1.0, 1000.0, 5);
    iedtMaximumHistorySize->vSetRange(10, 2000);
    iedtNumLayouts->vSetRange(2, 10);
    for (CWKLineEditInt* crop : {iedtPreferencesCropTop, iedtPreferencesCropLeft, iedtPreferencesCropRight,
                                 iedtPreferencesCropBottom})
        crop->vSetRange(0, 4000);
    iedtPreferencesMaxDisplayCacheSize->vSetRange(0, 16384);
    iedtPreferencesReservedImageBuffers->vSetRange(0, 100);

    connect(chkbxPreferencesUseDisplayCache, &QCheckBox::toggled, iedtPreferencesMaxDisplayCacheSize,
            &QWidget::setEnabled);
    connect(chkbxPreferencesEnableErrorLogging, &QCheckBox::toggled, edtPreferencesLogFile, &QWidget::setEnabled);

    dedtXSplineDefaultWeight->vSetRange(0.0, 1.0, 2);
    dedtBezierDefaultLength->vSetRange(0.0, 1.0, 2);

    grpbxInteractiveTutorials->hide();
    tblShortcuts->verticalHeader()->hide();
    tblShortcuts->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    tblShortcuts->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    iedtPreferencesAutosaveInterval->vSetRange(1, 60);

    cbxPreferencesTimecodeFormat->hide();
    lblTimecodeFormat->hide();
    lblPreferencesReservedImageBuffers->hide();
    // Hidden, yet vRestore still fills this field and vStore still reads it, so the stored
    // threshold survives an OK.
    iedtPreferencesReservedImageBuffers->hide();

    m_pDisplayModeGroup->setExclusive(true);
    m_pDisplayModeGroup->addButton(rbtnFullScreen);
    m_pDisplayModeGroup->addButton(rbtnWindow);
    // Just a starting state for the group; the restore below sets the stored choice.
    rbtnFullScreen->setChecked(true);
    m_pParameterControlGroup->setExclusive(true);
    m_pParameterControlGroup->addButton(rbtnUseRotationalControls);
    m_pParameterControlGroup->addButton(rbtnUseLinearControls);
    rbtnUseRotationalControls->setChecked(true);

    // The first full restore: it fills the controls, puts defaults in place of stored values that
    // do not fit, checks the folders and passes the settings on to the program.
    sltStoreRestoreUserSettings(false, true);

    // Connected only now, so that the restore above can move the slider without restyling the
    // program.
    connect(uiBrightnessSlider, &QSlider::valueChanged, this, &frmPreferences::updateUiBrightness);
    connect(defaultBrightnessButton, &QPushButton::clicked, this, &frmPreferences::resetUiBrightness);
    // The group is hidden, but vStore and reject() still work with its slider.
    brightnessGroupBox->hide();

    resize(minimumSizeHint());
}

int frmPreferences::exec()
{
    // The label follows the page in front: "Tracked Layer" on the page captioned "Track",
    // "Rendered Layer" on the one captioned "Render". Any other page leaves the label as the last
    // opening set it.
    if (CWKControlForm* page = pGetCurrentControlForm()) {
        const QString name = page->qstrGetRenderCaption();
        if (name == QLatin1String("Track"))
            lblColorsRenderedContour->setText(tr("Track&ed Layer"));
        else if (name == QLatin1String("Render"))
            lblColorsRenderedContour->setText(tr("Render&ed Layer"));
    }
    // Settings written elsewhere since the last opening show, and a later OK keeps them.
    vRestore(false, true);
    return QDialog::exec();
}

void frmPreferences::reject()
{
    // Keys typed and not saved go with the rest; the next opening shows the keys in force.
    vShowModuleKeys(m_qstrShownKeyModule);
    // Moving the slider back runs updateUiBrightness, which takes back a preview. A stored 1.0
    // asks for 100, which lies beyond the slider's range, so the slider alone would leave the
    // style too dark; the step below corrects that.
    uiBrightnessSlider->setValue(int(m_dRestoredBrightness * 100.0));
    // The slider may not show the stored brightness exactly; the style gets it as stored.
    if (g_pStyle && g_pStyle->brightness() != float(m_dRestoredBrightness)) {
        g_pStyle->setBrightness(float(m_dRestoredBrightness));
        QApplication::setPalette(g_pStyle->standardPalette());
    }
    // Drops the unsaved edits in the remaining controls, because destroy() later stores whatever
    // the controls show.
    vRestore(false, true);
    QDialog::reject();
}

// Stores what the controls show, leaving out the steps that need apply. This is why abandoned
// edits must not stay in the controls: exec(), reject() and the update button each reload them
// from the store.
void frmPreferences::destroy()
{
    sltStoreRestoreUserSettings(true, false);
    vDestroyHardwareController();
}

void frmPreferences::sltStoreRestoreSettings(bool store, bool apply)
{
    sltStoreRestoreUserSettings(store, apply);
}

void frmPreferences::sltStorePreferences()
{
    sltStoreRestoreUserSettings(true, true);
}

// A restore made through here is a full one, with repairs and folder checks. The reload that
// touches the controls alone is reached by calling vRestore directly with controlsOnly set.
void frmPreferences::sltStoreRestoreUserSettings(bool store, bool apply)
{
    if (store)
        vStore(apply);
    else
        vRestore(apply, false);
}

// Stores or reads the one flag behind the two buttons. Both directions end by handing it to the
// two numeric field classes, so dragging in their fields follows the choice at once.
void frmPreferences::vStoreRestoreParameterControls(bool store)
{
    bool rotational = true;
    if (store) {
        rotational = rbtnUseRotationalControls->isChecked();
        vWriteSetting("UseRotationalControls", rotational);
    } else {
        rotational = bRead("UseRotationalControls", true);
        rbtnUseRotationalControls->setChecked(rotational);
        rbtnUseLinearControls->setChecked(!rotational);
    }
    CWKLineEditDouble::vSetRotaryDrag(rotational);
    CWKLineEditInt::vSetRotaryDrag(rotational);
}

void frmPreferences::vStoreDefaultCustomPAR()
{
    // Kept as the text the field shows, when it is a ratio the field allows.
    if (oFieldValue(defaultCustomPARTextbox, kCustomParKey)) {
        vWriteSetting("DefaultCustomPAR", defaultCustomPARTextbox->text().trimmed());
    } else {
        vLogFieldRefused(defaultCustomPARTextbox, kCustomParKey.pszKey);
        vWriteSetting("DefaultCustomPAR", QString::number(kCustomParKey.dDefault));
    }
}

// controlsOnly reloads the controls from the settings and nothing else: no folder checks,
// no write-backs, no pushes, no messages. A full restore puts the default in place of a
// stored value that its control cannot hold.
void frmPreferences::vRestore(bool apply, bool controlsOnly)
{
    // push covers what a full restore does whether or not apply is set: repairs, folder checks,
    // logging and the cache folder. apply covers the rest, such as overlay colours, contour
    // defaults, the video output and the autosave signal. With controlsOnly both are off.
    const bool push = !controlsOnly;
    if (controlsOnly)
        apply = false;
    const SettingRepair repair = push ? SettingRepair::WriteDefault : SettingRepair::Keep;

    defaultCustomPARTextbox->setText(QString::number(dRead(kCustomParKey, repair)));
    chkbxAutoSoftwareUpdate->setChecked(bRead("update/auto", true, repair));

    cbxPreferencesFrameRate->clear();
    for (const char* rate : kFrameRates)
        cbxPreferencesFrameRate->addItem(QString::fromLatin1(rate));
    // The stored number is a position in the list, so it can be selected only after the loop has
    // filled it again.
    cbxPreferencesFrameRate->setCurrentIndex(iRead(kFrameRateKey, repair));

    chkbxSeparateFields->setChecked(bRead("Interlaced", false, repair));
    // One flag drives both buttons: true means the lower field comes first.
    const bool reverseFields = bRead("ReverseFields", false, repair);
    rbtnLowerFieldFirst->setChecked(reverseFields);
    rbtnUpperFieldFirst->setChecked(!reverseFields);
    // Field order and pulldown can be changed only while fields are separated.
    // chkbxSeparateFields_clicked keeps the same rule for the user's clicks, but setChecked does
    // not emit clicked, so the restore has to apply it here.
    const bool separate = chkbxSeparateFields->isChecked();
    rbtnLowerFieldFirst->setEnabled(separate);
    rbtnUpperFieldFirst->setEnabled(separate);
    chkbx32Pulldown->setEnabled(separate);
    chkbx32Pulldown->setChecked(bRead("Pulldown", false, repair));

    const int colourspace = iRead(kColourspaceKey, repair);
    rbtnLinearColorspace->setChecked(colourspace == 0);
    rbtnLogColorspace->setChecked(colourspace == 1);
    rbtnPanalogColorspace->setChecked(colourspace == 2);

    // Filled afresh, so that a repeated restore does not list the formats twice.
    cboxResultImageFileFormat->clear();
    cboxResultImageFileFormat->insertItem(0, QStringLiteral("tif"));
    cboxResultImageFileFormat->insertItem(1, QStringLiteral("dpx"));
    const QString format = qstrRead("ResultClipFileFormat", QStringLiteral("TIF"), SettingText::Word, repair);
    for (int i = cboxResultImageFileFormat->count() - 1; i >= 0; --i) {
        if (cboxResultImageFileFormat->itemText(i) == format) {
            cboxResultImageFileFormat->setCurrentIndex(i);
            if (push) {
                // The engine gets the extension with its dot, so "dpx" goes out as ".dpx". The
                // named byte array keeps the text alive while the push uses its pointer.
                const QByteArray extension = (QLatin1Char('.') + format).toUtf8();
                vPushToProject("", [&](CW_Instance project) { vSetDefaultFileExtension(project, extension.constData()); });
            }
            break;
        }
    }

    chkbxConvertPixelsToFloat->setChecked(bRead("ConvertPixelsToFloat", false, repair));
    chkbxConvertPixelsTo8Bit->setChecked(bRead("ConvertPixelsTo8Bit", false, repair));
    const bool timecode = bRead("TimeCode", false, repair);
    if (timecode)
        btnPreferencesTimeTimeCode->setChecked(true);
    else
        btnPreferencesTimeFrameNo->setChecked(true);
    iedtPreferencesTimeOffset->setText(QString::number(iRead(kTimeOffsetKey, repair)));

    // The toggle slots show the stored folders: write them back first.
    const QString relative = qstrGetRelativeOutputDirectory();
    const QString absolute = qstrGetAbsoluteOutputDirectory();
    // The getters give the default for a folder that is missing or of the wrong kind. Writing
    // their answer back makes the store agree with what the dialog shows.
    if (push) {
        vWriteSetting("RelativeOutputDirectory", relative);
        vWriteSetting("AbsoluteOutputDirectory", absolute);
    }
    const bool absoluteChoice = bRead("OutputDirectoryAbsolutePath", false, repair);
    {
        // Both buttons are silent while they are set, because their toggled slots would fill the
        // folder field too; the code below does that itself. The blockers end with this block, so
        // later clicks work as usual.
        const QSignalBlocker blockAbsolute(rbtnOutputDirectoryAbsolutePath);
        const QSignalBlocker blockRelative(rbtnOutputDirectoryRelativePath);
        if (absoluteChoice)
            rbtnOutputDirectoryAbsolutePath->setChecked(true);
        else
            rbtnOutputDirectoryRelativePath->setChecked(true);
    }
    // Only the absolute folder is checked and measured. The relative one is shown as a name, with
    // the free space left blank and the folder dialog switched off, just as the toggled slots do
    // it.
    if (absoluteChoice) {
        if (push)
            vCheckFolder(absolute, true);
        edtOutputDirectory->setText(absolute);
        edtOutputDirectorySpaceAvailable->setText(qstrGetFreeDiskSpaceMB(absolute));
        btnOpenOutputDirectoryDialog->setEnabled(true);
    } else {
        edtOutputDirectory->setText(relative);
        edtOutputDirectorySpaceAvailable->clear();
        btnOpenOutputDirectoryDialog->setEnabled(false);
    }

    const QString cacheFolder
        = qstrRead("FileCacheFolder", qstrGetDefaultTempDirectory(), SettingText::AbsolutePath, repair);
    // The check comes before the hand-over to the memory manager, because it creates the folder
    // when only its last level is missing.
    if (push)
        vCheckFolder(cacheFolder, false);
    edtFileCacheDirectory->setText(cacheFolder);
    if (push)
        pGetMemoryManager(0)->vSetCacheFolder(cacheFolder.toUtf8().constData());
    edtFileCacheDirectorySpaceAvailable->setText(qstrGetFreeDiskSpaceMB(cacheFolder));

    chkbxPreferencesCacheOriginalClip->setChecked(bRead("CacheOriginalClip", false, repair));
    const bool displayCache = bRead("UseDisplayCache", true, repair);
    chkbxPreferencesUseDisplayCache->setChecked(displayCache);
    // Set directly as well, since the box emits toggled only when its state changes.
    iedtPreferencesMaxDisplayCacheSize->setEnabled(displayCache);
    iedtPreferencesMaxDisplayCacheSize->setText(QString::number(iRead(kMaxDisplayCacheKey, repair)));
    // The stored threshold, not 0: otherwise the next store would overwrite it with 0.
    const unsigned int threshold = unsigned(iRead(kForceAllocKey, repair));
    iedtPreferencesReservedImageBuffers->setText(QString::number(threshold));
    if (push)
        vPushToProject("", [&](CW_Instance project) { vSetForceAllocThreshold(project, threshold); });
    useHWRendering->setChecked(bBRD_GetUseHardwareRendering());
    // The box shows what bBRD_GetUseHardwareRendering answers, so the result of this read is
    // dropped. It is made to replace an unusable stored value with the default.
    if (push)
        bRead("UseHardwareRendering", false, repair);
    iedtPreferencesCropTop->setText(QString::number(iRead(kCropTopKey, repair)));
    iedtPreferencesCropLeft->setText(QString::number(iRead(kCropLeftKey, repair)));
    iedtPreferencesCropRight->setText(QString::number(iRead(kCropRightKey, repair)));
    iedtPreferencesCropBottom->setText(QString::number(iRead(kCropBottomKey, repair)));
    cboxPreferencesCameraModel->setCurrentIndex(iRead(kCameraModelKey, repair));
    dedtPreferencesPrincipalPointPercentageX->setText(QString::number(dRead(kPPointXKey, repair), 'f', 2));
    dedtPreferencesPrincipalPointPercentageY->setText(QString::number(dRead(kPPointYKey, repair), 'f', 2));
    // The text shown is also what the next OK stores: a K1 of 0.12345 appears as 0.123 and is then
    // stored as 0.123. More decimals here mean more precision kept.
    dedtPreferencesDistortionK1->setText(QString::number(dRead(kDistortionK1Key, repair), 'f', 3));
    dedtPreferencesDistortionK2->setText(QString::number(dRead(kDistortionK2Key, repair), 'f', 3));
    dedtPreferencesFocalLength->setText(QString::number(dRead(kFocalLengthKey, repair), 'g', 6));

    const bool logging = bRead("EnableErrorLogging", true, repair);
    const QString logFile = qstrRead("ErrorLogFile", qstrDefaultLogFile(), SettingText::AbsolutePath, repair);
    chkbxPreferencesEnableErrorLogging->setChecked(logging);
    edtPreferencesLogFile->setText(logFile);
    edtPreferencesLogFile->setEnabled(logging);
    if (push)
        vApplyLogging(logging, logFile);

    // The installation folder falls back to the one above the executable, so only a
    // folder that is missing altogether deserves the warning.
    const QString installDir = qstrGetInstallDir();
    if (apply && (installDir.isEmpty() || !QFileInfo(installDir).isDir()) && g_pMainWindow) {
        auto message = std::make_unique<QStringList>(
            QStringList{QStringLiteral("Installation directory not specified in the registry")});
        // Posted instead of shown, so the message waits for the event loop and does not interrupt
        // the restore. Qt takes over the posted event and deletes it after delivery.
        QCoreApplication::postEvent(g_pMainWindow, CWKCustomEvent::pWithOwned(10200, std::move(message)));
    }

    const bool comprehensive = bRead("CompErrorDetection", true, repair);
    if (comprehensive)
        rbtnPreferencesComprehensiveErrorDetection->setChecked(true);
    else
        rbtnPreferencesNormalErrorDetection->setChecked(true);
    if (push)
        vSetEnableFullErrorDetection(pstctBRD_GetCallbackStruct(), comprehensive);

    chkbxTutorialAutoStep->setChecked(bRead("TutorialAutoStep", false, repair));
    chkbxTutorialAutoRepeat->setChecked(bRead("TutorialAutoRepeat", false, repair));
    // The results are dropped: these two reads only repair the stored text. What the fields show
    // comes from the getters below, which look for an associated program when nothing is stored.
    if (push) {
        qstrRead("WebBrowser", QString(), SettingText::Any, repair);
        qstrRead("PDFReader", QString(), SettingText::Any, repair);
    }
    edtWebBrowserExecutable->setText(qstrGetWebBrowser());
    edtAcrobatExecutable->setText(qstrGetPdfReader());

    // Repairs the stored flag first, because vStoreRestoreParameterControls reads it without a
    // repair.
    if (push)
        bRead("UseRotationalControls", true, repair);
    vStoreRestoreParameterControls(false);

    const bool invertWheel = bRead("InvertScrollWheel", true, repair);
    chkbxInvertScrollWheel->setChecked(invertWheel);
    if (push) {
        // These three setters belong to the classes and not to single objects, so the wheel
        // direction changes beyond this dialog too.
        CWKLineEditDouble::vSetInvertScrollWheel(invertWheel);
        CWKLineEditInt::vSetInvertScrollWheel(invertWheel);
        frmMainGLWidget::vSetInvertScrollWheel(invertWheel);
    }
    iedtNumLayouts->setText(QString::number(iRead(kNumberOfLayoutsKey, repair)));
    iedtMaximumHistorySize->setText(QString::number(iRead(kHistoryKey, repair)));
    BRD_VideoIO* video = pGetVideoIO();
    // Without a stored value the box takes the video output's present state. It can be changed
    // only where bGetInstalled(0) says yes.
    const bool centaurus = bRead("CentaurusEnabled", video->bGetEnabled(), repair);
    chkbxPreferencesEnableCentaurus->setChecked(centaurus);
    chkbxPreferencesEnableCentaurus->setEnabled(video->bGetInstalled(0));
    if (apply)
        video->vSetEnabled(centaurus);

    // The buttons stand in the order of kOverlayColours, because the loops below pair button,
    // colour and component by index. A new colour needs its place in both lists, and the count of
    // 5 has to grow in step.
    QPushButton* const colourButtons[] = {btnColorsSelectedContour, btnColorsUnselectedContour,
                                          btnColorsRenderedContour, btnColorsPoints, btnColorsSwitchedOffPoints};
    QColor colours[5];
    for (int i = 0; i < 5; ++i) {
        colours[i] = colColourSetting(kOverlayColours[i].pszStem, kOverlayColours[i].colDefault, repair);
        vShowColourIcon(colourButtons[i], colours[i]);
    }
    if (apply) {
        vPushToProject("sltTimeoutUpdateGUI", [&](CW_Instance project) {
            for (int i = 0; i < 5; ++i)
                vSetSelectionColor(project, kOverlayColours[i].iComponent, true, stctToEngineColour(colours[i]));
        });
    }

    const double weight = dRead(kXSplineWeightKey, repair);
    const double length = dRead(kBezierLengthKey, repair);
    dedtXSplineDefaultWeight->setText(QString::number(weight, 'g', 6));
    dedtBezierDefaultLength->setText(QString::number(length, 'g', 6));
    if (apply) {
        vPushToProject("sltTimeoutUpdateGUI",
                       [&](CW_Instance project) { vSetContourModelDefaults(project, weight, length); });
    }

    const bool autosave = bRead("AutosaveEnabled", true, repair);
    const int interval = iRead(kAutosaveIntervalKey, repair);
    chkbxPreferencesEnableAutosave->setChecked(autosave);
    iedtPreferencesAutosaveInterval->setText(QString::number(interval));
    chkbxPreferencesSaveEveryRenderCurrent->setChecked(bRead("SaveImagesAfterRenderingSingleFrames", false, repair));
    // The interval is stored in minutes and sent in milliseconds: the default 5 goes out as
    // 300000, and the largest, 60, as 3600000.
    if (apply)
        emit autosaveChanged(autosave, interval * 60000);
    const bool fullScreen = bRead("FullScreen", false, repair);
    rbtnFullScreen->setChecked(fullScreen);
    rbtnWindow->setChecked(!fullScreen);
    m_dRestoredBrightness = dRead(kBrightnessKey, repair);
    {
        // A reload only shows the stored value; it must not restyle the program.
        const QSignalBlocker block(controlsOnly ? uiBrightnessSlider : nullptr);
        // The cast drops the fraction, so a stored 0.29, which times 100 falls just short of 29,
        // shows as 28. m_dRestoredBrightness keeps the exact value for vStore and reject().
        uiBrightnessSlider->setValue(int(m_dRestoredBrightness * 100.0));
    }
    // Read back from the slider and not calculated, because the slider cuts a value outside its
    // range: 1.0 asks for 100 but lands on the upper end. vStore compares with this position to
    // learn whether the user moved it.
    m_iRestoredBrightnessSlider = uiBrightnessSlider->value();
}

// Writes the settings in either case; apply adds telling the program about them. Some effects
// follow even without apply: the file extension push, logging, the wheel direction, the layout
// menus and the two calls to the main window.
void frmPreferences::vStore(bool apply)
{
    vStoreDefaultCustomPAR();

    pGetUserSettings()->setValue(QStringLiteral("update/auto"), chkbxAutoSoftwareUpdate->isChecked());
    vWriteSetting("FrameRate", cbxPreferencesFrameRate->currentIndex());
    vWriteSetting("Interlaced", chkbxSeparateFields->isChecked());
    vWriteSetting("ReverseFields", rbtnLowerFieldFirst->isChecked());
    vWriteSetting("Pulldown", chkbx32Pulldown->isChecked());
    // If no button is checked, the stored colourspace stays as it was.
    if (rbtnLinearColorspace->isChecked())
        vWriteSetting("Colourspace", 0);
    else if (rbtnLogColorspace->isChecked())
        vWriteSetting("Colourspace", 1);
    else if (rbtnPanalogColorspace->isChecked())
        vWriteSetting("Colourspace", 2);

    const QString format = cboxResultImageFileFormat->currentText();
    vWriteSetting("ResultClipFileFormat", format);
    const QByteArray extension = (QLatin1Char('.') + format).toUtf8();
    vPushToProject("", [&](CW_Instance project) { vSetDefaultFileExtension(project, extension.constData()); });

    vWriteSetting("ConvertPixelsToFloat", chkbxConvertPixelsToFloat->isChecked());
    vWriteSetting("ConvertPixelsTo8Bit", chkbxConvertPixelsTo8Bit->isChecked());
    vWriteSetting("TimeCode", btnPreferencesTimeTimeCode->isChecked());
    vWriteSetting("TimeOffset", iFieldOrDefault(iedtPreferencesTimeOffset, kTimeOffsetKey));

    const bool absolute = rbtnOutputDirectoryAbsolutePath->isChecked();
    vWriteSetting("OutputDirectoryAbsolutePath", absolute);
    // The one field shows whichever folder is chosen, so only the setting behind that choice is
    // written and the other folder keeps its stored value.
    vWriteSetting(absolute ? "AbsoluteOutputDirectory" : "RelativeOutputDirectory", edtOutputDirectory->text());

    const QString cacheFolder = edtFileCacheDirectory->text();
    vWriteSetting("FileCacheFolder", cacheFolder);
    if (apply)
        pGetMemoryManager(0)->vSetCacheFolder(cacheFolder.toUtf8().constData());

    vWriteSetting("CacheOriginalClip", chkbxPreferencesCacheOriginalClip->isChecked());
    vWriteSetting("UseDisplayCache", chkbxPreferencesUseDisplayCache->isChecked());
    vWriteSetting("MaxDisplayCacheSize", iFieldOrDefault(iedtPreferencesMaxDisplayCacheSize, kMaxDisplayCacheKey));
    // Emitted after the cache settings are written, so a receiver that asks the getters gets the
    // new values.
    if (apply)
        emit displayCacheChanged();
    const unsigned int threshold = unsigned(iFieldOrDefault(iedtPreferencesReservedImageBuffers, kForceAllocKey));
    vWriteSetting("ForceAllocThreshold", threshold);
    if (apply)
        vPushToProject("", [&](CW_Instance project) { vSetForceAllocThreshold(project, threshold); });
    vWriteSetting("UseHardwareRendering", useHWRendering->isChecked());
    vWriteSetting("CropTop", iFieldOrDefault(iedtPreferencesCropTop, kCropTopKey));
    vWriteSetting("CropLeft", iFieldOrDefault(iedtPreferencesCropLeft, kCropLeftKey));
    vWriteSetting("CropRight", iFieldOrDefault(iedtPreferencesCropRight, kCropRightKey));
    vWriteSetting("CropBottom", iFieldOrDefault(iedtPreferencesCropBottom, kCropBottomKey));
    vWriteSetting("CameraModel", cboxPreferencesCameraModel->currentIndex());
    // The tables name these keys with a leading slash, so they are written through qstrStoredKey
    // and not through vWriteSetting.
    pGetUserSettings()->setValue(
        qstrStoredKey(kPPointXKey.pszKey), dFieldOrDefault(dedtPreferencesPrincipalPointPercentageX, kPPointXKey));
    pGetUserSettings()->setValue(
        qstrStoredKey(kPPointYKey.pszKey), dFieldOrDefault(dedtPreferencesPrincipalPointPercentageY, kPPointYKey));
    pGetUserSettings()->setValue(
        qstrStoredKey(kDistortionK1Key.pszKey), dFieldOrDefault(dedtPreferencesDistortionK1, kDistortionK1Key));
    pGetUserSettings()->setValue(
        qstrStoredKey(kDistortionK2Key.pszKey), dFieldOrDefault(dedtPreferencesDistortionK2, kDistortionK2Key));
    pGetUserSettings()->setValue(
        qstrStoredKey(kFocalLengthKey.pszKey), dFieldOrDefault(dedtPreferencesFocalLength, kFocalLengthKey));

    const bool logging = chkbxPreferencesEnableErrorLogging->isChecked();
    vWriteSetting("EnableErrorLogging", logging);
    vWriteSetting("ErrorLogFile", edtPreferencesLogFile->text());
    vApplyLogging(logging, edtPreferencesLogFile->text());

    const bool comprehensive = rbtnPreferencesComprehensiveErrorDetection->isChecked();
    vWriteSetting("CompErrorDetection", comprehensive);
    // A changed level takes effect now, not only at the next start.
    if (apply)
        vSetEnableFullErrorDetection(pstctBRD_GetCallbackStruct(), comprehensive);
    vWriteSetting("TutorialAutoStep", chkbxTutorialAutoStep->isChecked());
    vWriteSetting("TutorialAutoRepeat", chkbxTutorialAutoRepeat->isChecked());
    vWriteSetting("WebBrowser", edtWebBrowserExecutable->text());
    vWriteSetting("PDFReader", edtAcrobatExecutable->text());

    vStoreRestoreParameterControls(true);

    const bool invertWheel = chkbxInvertScrollWheel->isChecked();
    vWriteSetting("InvertScrollWheel", invertWheel);
    CWKLineEditDouble::vSetInvertScrollWheel(invertWheel);
    CWKLineEditInt::vSetInvertScrollWheel(invertWheel);
    frmMainGLWidget::vSetInvertScrollWheel(invertWheel);
    // The field's own slot writes the count and refreshes the layout menus. Unlike the fields
    // stored with a default, text outside the range leaves the stored count alone.
    iedtNumLayouts_changed();
    // Only stored here; passing the size to the open project is left to
    // iedtMaximumHistorySize_changed.
    vWriteSetting("MaximumHistorySize", unsigned(iFieldOrDefault(iedtMaximumHistorySize, kHistoryKey)));
    const bool centaurus = chkbxPreferencesEnableCentaurus->isChecked();
    vWriteSetting("CentaurusEnabled", centaurus);
    if (apply)
        pGetVideoIO()->vSetEnabled(centaurus);
    const double weight = dFieldOrDefault(dedtXSplineDefaultWeight, kXSplineWeightKey);
    const double length = dFieldOrDefault(dedtBezierDefaultLength, kBezierLengthKey);
    vWriteSetting("DefaultXSplineWeight", weight);
    vWriteSetting("DefaultBezierLength", length);
    if (apply) {
        vPushToProject("sltTimeoutUpdateGUI",
                       [&](CW_Instance project) { vSetContourModelDefaults(project, weight, length); });
    }

    const bool autosave = chkbxPreferencesEnableAutosave->isChecked();
    const int interval = iFieldOrDefault(iedtPreferencesAutosaveInterval, kAutosaveIntervalKey);
    vWriteSetting("AutosaveEnabled", autosave);
    vWriteSetting("AutosaveInterval", interval);
    vWriteSetting("SaveImagesAfterRenderingSingleFrames", chkbxPreferencesSaveEveryRenderCurrent->isChecked());
    if (apply)
        emit autosaveChanged(autosave, interval * 60000);
    vWriteSetting("FullScreen", rbtnFullScreen->isChecked());
    // Called after the settings above are written, so whatever the main window reads back is
    // already new.
    if (g_pMainWindow)
        g_pMainWindow->sltStoreRestoreSettings(false);

    // The slider cannot show every stored brightness (1.0, the default, is beyond its
    // range): while nobody moved it, the stored value stands.
    double brightness = m_dRestoredBrightness;
    if (uiBrightnessSlider->value() != m_iRestoredBrightnessSlider) {
        brightness = uiBrightnessSlider->value() / 100.0;
        vWriteSetting("UIBrightness", float(brightness));
        // The new value becomes the starting point: a second store writes no brightness until the
        // slider moves again, and a later cancel returns to this one. A slider at 60 gives 0.6.
        m_dRestoredBrightness = brightness;
        m_iRestoredBrightnessSlider = uiBrightnessSlider->value();
    }
    if (apply && g_pStyle) {
        g_pStyle->setBrightness(float(brightness));
        QApplication::setPalette(g_pStyle->standardPalette());
    }
    if (g_pMainWindow)
        g_pMainWindow->sltUpdateGUI();
}

// Logging starts once, stops when switched off, and starts again only on another file:
// every start marks the log, and the error report takes the part after the last mark.
void frmPreferences::vApplyLogging(bool enabled, const QString& logFile)
{
    Vosk::Logger* logger = Vosk::Logger::instance();
    if (!enabled) {
        if (logger->bIsStarted())
            logger->Stop();
        return;
    }
    const std::string path = logFile.toLocal8Bit().toStdString();
    // The path is compared in the local 8-bit form in which startLogging receives it. With the
    // same file there is nothing to do; another file goes straight on to startLogging.
    if (logger->bIsStarted() && logger->strGetFile() == path)
        return;
    logger->startLogging(path, qstrGetProductName(qstrGetProduct()).toUtf8().toStdString(), true);
}

// Tells the user about a folder that cannot be read, written or created, and returns normally, so
// the callers go on with the path whatever the outcome. The output flag chooses between two
// wordings and changes nothing else.
void frmPreferences::vCheckFolder(const QString& path, bool output)
{
    const QDir folder(path);
    if (QFileInfo(path).isDir()) {
        // An unreadable folder is still tested for writing below, so the user may see both
        // messages.
        if (!QFileInfo(path).isReadable()) {
            vShowInformation(this, output ? tr("Could not open the output directory for reading.\nPlease ensure that you "
                                               "have read/write access to %1\nor change the output directory settings "
                                               "in Preferences")
                                                .arg(path)
                                          : tr("Could not open the file cache directory for reading.\nPlease ensure "
                                               "that you have read/write access to %1\nor change the file cache "
                                               "settings in Preferences")
                                                .arg(path));
        }
        // Making and removing a subfolder is the write test: it asks the file system itself, where
        // permission flags alone may not tell the whole story.
        if (folder.mkdir(QStringLiteral("WriteTest"))) {
            folder.rmdir(QStringLiteral("WriteTest"));
        } else {
            vShowInformation(this, output ? tr("Couldn't write to the output directory.\nPlease ensure that you have "
                                               "read/write access to %1\nor change the output directory settings in "
                                               "Preferences")
                                                .arg(path)
                                          : tr("Couldn't write to the file cache directory.\nPlease ensure that you "
                                               "have read/write access to %1\nor change the file cache settings in "
                                               "Preferences")
                                                .arg(path));
        }
        return;
    }
    // Only the last level is made: a missing parent folder is the user's mistake to see. A
    // relative path would be made below whatever folder the program runs in: never.
    if (!QDir::isAbsolutePath(path) || !QDir::root().mkdir(path)) {
        vShowInformation(this, output ? tr("Could not create the output directory.\nPlease ensure that a valid output "
                                           "directory is specified in Preferences.")
                                      : tr("Could not create the file cache directory.\nPlease ensure that a valid "
                                           "file cache directory is specified in Preferences."));
    }
}

void frmPreferences::btnPreferencesOK_clicked()
{
    // Checked before anything else, because saving the keys below already changes stored settings.
    // A refusal leaves the dialog open with the entry still there to correct.
    if (!QFileInfo(edtFileCacheDirectory->text()).isDir()) {
        QMessageBox::warning(this, QStringLiteral("Warning"),
                             tr("The specified file cache folder does not exist. Please correct the entry."),
                             QMessageBox::Ok);
        return;
    }
    // A key typed into the table is kept as the tab's own Save would keep it; a table that
    // Save refuses keeps the dialog open on that tab, the user told why.
    if (bKeyTableEdited() && !bSaveKeymapping(m_qstrShownKeyModule)) {
        tabwPreferences->setCurrentWidget(tabKeyShortcuts);
        return;
    }
    sltStoreRestoreUserSettings(true, true);
    accept();
}

void frmPreferences::btnCancel_clicked()
{
    QCoreApplication::processEvents();
    reject();
}

// Changes only the field and the free space beside it; the folder is stored with OK.
void frmPreferences::btnOpenOutputDirectoryDialog_clicked()
{
    const QString folder
        = QFileDialog::getExistingDirectory(this, tr("Choose an output directory"), edtOutputDirectory->text());
    // An empty answer means the folder dialog was cancelled, and the field keeps its text. The
    // other file and folder buttons treat it the same way.
    if (folder.isEmpty())
        return;
    edtOutputDirectory->setText(folder);
    edtOutputDirectorySpaceAvailable->setText(qstrGetFreeDiskSpaceMB(folder));
}

void frmPreferences::btnOpenFileCacheDirectoryDialog_clicked()
{
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Choose a file cache directory"),
                                                             edtFileCacheDirectory->text());
    if (folder.isEmpty())
        return;
    edtFileCacheDirectory->setText(folder);
    edtFileCacheDirectorySpaceAvailable->setText(qstrGetFreeDiskSpaceMB(folder));
}

void frmPreferences::btnOpenSetLogFileDialog_clicked()
{
    // A save dialog is used because the log file need not exist yet.
    const QString file = QFileDialog::getSaveFileName(this, tr("Specify a log file"), edtPreferencesLogFile->text());
    if (!file.isEmpty())
        edtPreferencesLogFile->setText(file);
}

void frmPreferences::btnCheckSoftwareUpdate_clicked()
{
    // Nothing is stored here, so nothing edited may stay behind in the controls either.
    vRestore(false, true);
    // Closes the dialog without storing anything: the store belongs to the OK button's slot, not
    // to accept().
    accept();
    frmSoftwareUpdate::vStartManualCheck();
}

void frmPreferences::chkbxSeparateFields_clicked()
{
    const bool separate = chkbxSeparateFields->isChecked();
    rbtnUpperFieldFirst->setEnabled(separate);
    rbtnLowerFieldFirst->setEnabled(separate);
    chkbx32Pulldown->setEnabled(separate);
}

void frmPreferences::rbtnUpperFieldFirst_clicked()
{
    rbtnLowerFieldFirst->setChecked(false);
}

void frmPreferences::rbtnLowerFieldFirst_clicked()
{
    rbtnUpperFieldFirst->setChecked(false);
}

// Nothing happens at the click; vStore reads the box later. The three colourspace slots below are
// empty in the same way.
void frmPreferences::chkbx32Pulldown_clicked()
{
}

void frmPreferences::rbtnLinearColorspace_clicked()
{
}

void frmPreferences::rbtnLogColorspace_clicked()
{
}

void frmPreferences::rbtnPanalogColorspace_clicked()
{
}

// Float and 8-bit conversion exclude each other, but both may be off, so checking one clears the
// other. setChecked does not emit clicked, so this slot and the next do not call each other.
void frmPreferences::chkbxConvertPixelsToFloat_clicked()
{
    if (chkbxConvertPixelsToFloat->isChecked() && chkbxConvertPixelsTo8Bit->isChecked())
        chkbxConvertPixelsTo8Bit->setChecked(false);
}

void frmPreferences::chkbxConvertPixelsTo8Bit_clicked()
{
    if (chkbxConvertPixelsToFloat->isChecked() && chkbxConvertPixelsTo8Bit->isChecked())
        chkbxConvertPixelsToFloat->setChecked(false);
}

void frmPreferences::btnOpenWebBrowserExecutableFileDialog_clicked()
{
    const QString file = QFileDialog::getOpenFileName(this, tr("Specify a Web Browser"));
    if (!file.isEmpty())
        edtWebBrowserExecutable->setText(file);
}

void frmPreferences::btnOpenAcrobatExecutableFileDialog_clicked()
{
    const QString file
        = QFileDialog::getOpenFileName(this, tr("Specify a PDF Reader"), QString(), tr("Executables (*.exe *)"));
    if (!file.isEmpty())
        edtAcrobatExecutable->setText(file);
}

// toggled arrives for the button going off as well as for the one coming on, and only the latter
// fills the field. The stored folder replaces whatever the field held for the other choice.
void frmPreferences::rbtnOutputDirectoryAbsolutePath_toggled(bool checked)
{
    if (!checked)
        return;
    const QString folder = qstrGetAbsoluteOutputDirectory();
    edtOutputDirectory->setText(folder);
    edtOutputDirectorySpaceAvailable->setText(qstrGetFreeDiskSpaceMB(folder));
    btnOpenOutputDirectoryDialog->setEnabled(true);
}

void frmPreferences::rbtnOutputDirectoryRelativePath_toggled(bool checked)
{
    if (!checked)
        return;
    edtOutputDirectory->setText(qstrGetRelativeOutputDirectory());
    edtOutputDirectorySpaceAvailable->clear();
    btnOpenOutputDirectoryDialog->setEnabled(false);
}

void frmPreferences::iedtNumLayouts_changed()
{
    // Text the field's range does not allow changes nothing.
    const std::optional<int> count = oFieldValue(iedtNumLayouts, kNumberOfLayoutsKey);
    if (!count) {
        vLogFieldRefused(iedtNumLayouts, kNumberOfLayoutsKey.pszKey);
        return;
    }
    // Written before the menus are updated, so that an update which asks iGetNumberOfLayouts gets
    // the new count.
    vWriteSetting("NumberOfLayouts", unsigned(*count));
    if (g_pMainWindow)
        g_pMainWindow->vUpdateLayoutMenus();
}

void frmPreferences::iedtMaximumHistorySize_changed()
{
    // The engine refuses an empty history, and text the field's range does not allow
    // changes nothing.
    const std::optional<int> size = oFieldValue(iedtMaximumHistorySize, kHistoryKey);
    if (!size) {
        vLogFieldRefused(iedtMaximumHistorySize, kHistoryKey.pszKey);
        return;
    }
    // Stored and pushed as soon as the field reports a change. Cancel reloads from the store, so
    // it shows this new size and not the earlier one.
    vWriteSetting("MaximumHistorySize", unsigned(*size));
    vPushToProject("iedtMaximumHistorySize_changed",
        [&](CW_Instance project) { vSetMaximumHistorySize(project, unsigned(*size)); });
}

void frmPreferences::sltStoreParameterControls()
{
    vStoreRestoreParameterControls(true);
}

// A preview while the slider moves; nothing is stored. vStore keeps the value on OK, and reject()
// brings the earlier brightness back.
void frmPreferences::updateUiBrightness(int value)
{
    if (!g_pStyle)
        return;
    g_pStyle->setBrightness(float(value / 100.0));
    QApplication::setPalette(g_pStyle->standardPalette());
    // Repaints are requested for all widgets, so those that a palette change alone would not
    // redraw pick up the new brightness too.
    for (QWidget* widget : QApplication::allWidgets())
        widget->update();
}

void frmPreferences::resetUiBrightness()
{
    // 50 stands for a brightness of 0.5. Going through the slider runs the preview, and vStore
    // then sees the slider as moved when it stood elsewhere before.
    uiBrightnessSlider->setValue(50);
}

void frmPreferences::vShowColourIcon(QPushButton* button, const QColor& colour)
{
    QPixmap swatch(12, 12);
    swatch.fill(colour);
    button->setIcon(QIcon(swatch));
}

// A chosen colour is stored, pushed to the open project and redrawn at once, so cancelling the
// preferences afterwards does not take it back. The picker starts from the stored colour, or from
// the fallback when none is stored.
void frmPreferences::vChooseColour(const char* stem, int component, QPushButton* button, const QColor& fallback)
{
    const QColor chosen = QColorDialog::getColor(colColourSetting(stem, fallback), this);
    // The picker returns an invalid colour when it is cancelled; nothing changes then.
    if (!chosen.isValid())
        return;
    const QString base = QLatin1String(stem);
    QSettings* settings = pGetUserSettings();
    // The same three suffixes that colColourSetting reads; the names have to stay in step.
    settings->setValue(base + QStringLiteral("Red"), chosen.red());
    settings->setValue(base + QStringLiteral("Green"), chosen.green());
    settings->setValue(base + QStringLiteral("Blue"), chosen.blue());
    vPushToProject("sltTimeoutUpdateGUI", [&](CW_Instance project) {
        vSetSelectionColor(project, component, true, stctToEngineColour(chosen));
    });
    vShowColourIcon(button, chosen);
    // Comes after the push, so the redraw already uses the new colour.
    if (g_pMainWindow)
        g_pMainWindow->sltUpdateGL();
}

void frmPreferences::selectedLayerColour_clicked()
{
    vChooseColour("SelectedLayerColour", CW_SELECTION_SELECTED_LAYER, btnColorsSelectedContour, QColor(255, 0, 0));
}

void frmPreferences::unselectedLayerColour_clicked()
{
    vChooseColour("UnselectedLayerColour", CW_SELECTION_UNSELECTED_LAYER, btnColorsUnselectedContour,
                  QColor(0, 255, 0));
}

void frmPreferences::renderedLayerColour_clicked()
{
    vChooseColour("RenderedLayerColour", CW_SELECTION_RENDERED_LAYER, btnColorsRenderedContour,
                  QColor(165, 82, 255));
}

void frmPreferences::pointColour_clicked()
{
    vChooseColour("PointColour", CW_SELECTION_POINT, btnColorsPoints, QColor(0, 0, 255));
}

void frmPreferences::switchedOffPointColour_clicked()
{
    vChooseColour("SwitchedOffPointColour", CW_SELECTION_SWITCHED_OFF_POINT, btnColorsSwitchedOffPoints,
                  QColor(255, 165, 82));
}

// ---- Shortcut maps.

void frmPreferences::vRegisterModuleKeyMappings(const QString& module, CWKKeyMap* keyMap)
{
    // Only the pointer is kept, so the map has to live until vUnregisterModuleKeyMappings is
    // called for it. A null map is ignored.
    if (!keyMap)
        return;
    if (m_mapLiveKeyMaps.contains(module)) {
        QMessageBox::information(this, qstrGetProductName(qstrGetProduct()),
                                 tr("Key mappings already defined for module: ") + module, QMessageBox::Ok);
        return;
    }
    cboxModules->addItem(module);
    m_mapLiveKeyMaps.insert(module, keyMap);
    // Copied before the stored keys are put in, so it holds the standard keys. bSaveKeymapping
    // compares with this copy, and btnDefaultKeymapping_clicked copies it back.
    m_mapDefaultKeyMaps.insert(module, std::make_shared<const CWKKeyMap>(*keyMap));
    // The module has to be the current one, because the save at the end works on the module the
    // box names.
    cboxModules->setCurrentIndex(cboxModules->findText(module, Qt::MatchExactly | Qt::MatchCaseSensitive));
    // Also records the module as the one shown, which bKeyTableEdited relies on. The rows it makes
    // are replaced just below.
    vShowModuleKeys(module);

    // The table takes the stored changes; saving it turns them into the page's map.
    QSettings* settings = pGetUserSettings();
    settings->beginGroup(qstrKeysGroup(module));
    tblShortcuts->clearContents();
    tblShortcuts->setRowCount(int(keyMap->size()));
    int row = 0;
    for (auto it = keyMap->cbegin(); it != keyMap->cend(); ++it, ++row) {
        auto* description = new QTableWidgetItem(it.value().qstrDescription);
        description->setFlags(Qt::ItemIsEnabled);
        // A stored key takes the place of the map's own, and without one the map's key stands. If
        // "Undo" is on "Z" and the group holds "Y" for it, the row shows "Y".
        auto* key = new QTableWidgetItem(settings->value(it.value().qstrDescription, it.key()).toString());
        key->setFlags(Qt::ItemIsEnabled | Qt::ItemIsEditable);
        tblShortcuts->setItem(row, 0, description);
        tblShortcuts->setItem(row, 1, key);
    }
    tblShortcuts->setHorizontalHeaderLabels({QStringLiteral("Shortcut Description"), QStringLiteral("Key")});
    // Groups in QSettings nest, so this one is closed before the save opens the same group again.
    settings->endGroup();
    // A refused save, for example because two commands have the same stored key, leaves the page's
    // map with its standard keys.
    btnSaveKeymapping_clicked();
}

void frmPreferences::vUnregisterModuleKeyMappings(const QString& module, const CWKKeyMap* keyMap)
{
    const auto live = m_mapLiveKeyMaps.constFind(module);
    // The pointer has to match as well as the name. A page whose registration was turned away as a
    // duplicate can therefore not remove the map of the page that holds the name.
    if (live == m_mapLiveKeyMaps.constEnd() || *live != keyMap)
        return;
    m_mapLiveKeyMaps.remove(module);
    m_mapDefaultKeyMaps.remove(module);
    const int index = cboxModules->findText(module, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // Found out before removeItem, which moves the current index.
    const bool shown = index >= 0 && index == cboxModules->currentIndex();
    if (index >= 0)
        cboxModules->removeItem(index);
    // The table showed the removed module, so it is emptied and the module the box names now takes
    // its place. With no module left, vShowModuleKeys finds no map and the table stays empty.
    if (shown) {
        tblShortcuts->clearContents();
        tblShortcuts->setRowCount(0);
        vShowModuleKeys(cboxModules->currentText());
    }
}

// Refills the table from the live map, which drops keys typed and not saved; reject() relies on
// that. For a module that is not registered, both the table and the recorded module stay as they
// are.
void frmPreferences::vShowModuleKeys(const QString& module)
{
    const auto live = m_mapLiveKeyMaps.constFind(module);
    if (live == m_mapLiveKeyMaps.constEnd())
        return;
    m_qstrShownKeyModule = module;
    QList<QPair<QString, QString>> rows;
    for (auto it = (*live)->cbegin(); it != (*live)->cend(); ++it)
        rows.append({it.value().qstrDescription, it.key()});
    // Pairs compare by their first member, so the rows stand in the order of their descriptions,
    // with the key breaking ties.
    std::sort(rows.begin(), rows.end());
    tblShortcuts->clearContents();
    tblShortcuts->setRowCount(int(rows.size()));
    for (int row = 0; row < rows.size(); ++row) {
        auto* description = new QTableWidgetItem(rows[row].first);
        // Only the key column can be edited, because the description is how a row finds its
        // command again when the table is saved.
        description->setFlags(Qt::ItemIsEnabled);
        auto* key = new QTableWidgetItem(rows[row].second);
        key->setFlags(Qt::ItemIsEnabled | Qt::ItemIsEditable);
        tblShortcuts->setItem(row, 0, description);
        tblShortcuts->setItem(row, 1, key);
    }
    tblShortcuts->setHorizontalHeaderLabels({QStringLiteral("Shortcut Description"), QStringLiteral("Key")});
}

bool frmPreferences::bKeyTableEdited() const
{
    // A module that is no longer registered gives a null pointer, and then there is nothing to
    // save.
    const CWKKeyMap* live = m_mapLiveKeyMaps.value(m_qstrShownKeyModule);
    if (!live)
        return false;
    // The comparison goes by description, since the position of a row does not identify its
    // command. As in bSaveKeymapping only the first character typed counts, so "Ab" typed over "A"
    // is no edit, while an emptied cell is one.
    QMap<QString, QString> inForce;
    for (auto it = live->cbegin(); it != live->cend(); ++it)
        inForce.insert(it->qstrDescription, it.key());
    for (int row = 0; row < tblShortcuts->rowCount(); ++row) {
        const QTableWidgetItem* description = tblShortcuts->item(row, 0);
        const QTableWidgetItem* key = tblShortcuts->item(row, 1);
        if (description && inForce.value(description->text()) != (key ? key->text().left(1) : QString()))
            return true;
    }
    return false;
}

void frmPreferences::cboxModules_activated(const QString& module)
{
    // Keys typed for the module shown before are saved first; refused, that module stays.
    if (module != m_qstrShownKeyModule && bKeyTableEdited() && !bSaveKeymapping(m_qstrShownKeyModule)) {
        // The box has already moved to the new module by now, so it is set back by hand. This does
        // not emit textActivated, so the slot is not entered again.
        cboxModules->setCurrentIndex(
            cboxModules->findText(m_qstrShownKeyModule, Qt::MatchExactly | Qt::MatchCaseSensitive));
        return;
    }
    vShowModuleKeys(module);
}

void frmPreferences::btnSaveKeymapping_clicked()
{
    bSaveKeymapping(cboxModules->currentText());
}

// Builds a complete new map and touches the live one only when every row has passed, so a refused
// table changes neither the shortcuts nor the store. The answer tells callers whether they may go
// on.
bool frmPreferences::bSaveKeymapping(const QString& module)
{
    const auto live = m_mapLiveKeyMaps.constFind(module);
    // Nothing to save is no refusal, so callers that wait for a good save can go on.
    if (live == m_mapLiveKeyMaps.constEnd())
        return true;
    CWKKeyMap* liveMap = *live;

    QMap<QString, QString> rows;
    for (int row = 0; row < tblShortcuts->rowCount(); ++row) {
        const QTableWidgetItem* description = tblShortcuts->item(row, 0);
        const QTableWidgetItem* key = tblShortcuts->item(row, 1);
        if (!description)
            continue;
        // One character makes a key: "Ctrl" typed into a cell counts as "C". A missing cell counts
        // as empty and is refused below.
        rows.insert(description->text(), key ? key->text().left(1) : QString());
    }

    CWKKeyMap newMap;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        // A command without a key would take every key press whose text is empty.
        if (it.value().isEmpty()) {
            QMessageBox::information(this, qstrGetProductName(qstrGetProduct()),
                                     tr("No key given for \"%1\". Please correct before saving key mappings")
                                         .arg(it.key()),
                                     QMessageBox::Ok);
            return false;
        }
        // The map is ordered by key, so a second command on the same key would silently push out
        // the first.
        if (newMap.contains(it.value())) {
            QMessageBox::information(
                this, qstrGetProductName(qstrGetProduct()),
                tr("Same key used for multiple commands. Please correct before saving key mappings"), QMessageBox::Ok);
            return false;
        }
        // A command whose key is unchanged is found directly. Otherwise its description is
        // searched for: if "Cut" moves from "X" to "Y", the entry under "Y" belongs to another
        // command, and the loop finds the binding of "Cut" under "X".
        const auto sameKey = liveMap->constFind(it.value());
        if (sameKey != liveMap->constEnd() && sameKey->qstrDescription == it.key()) {
            newMap.insert(it.value(), *sameKey);
            continue;
        }
        for (auto binding = liveMap->cbegin(); binding != liveMap->cend(); ++binding) {
            if (binding->qstrDescription == it.key()) {
                newMap.insert(it.value(), *binding);
                break;
            }
        }
    }

    *liveMap = newMap;
    // Whoever registered the map shares it by pointer and has the new keys from here on. The table
    // is filled again to show them as they were kept, one character each.
    vShowModuleKeys(module);

    const CWKKeyMap& defaults = *m_mapDefaultKeyMaps.value(module);
    QSettings* settings = pGetUserSettings();
    settings->beginGroup(qstrKeysGroup(module));
    for (auto it = newMap.cbegin(); it != newMap.cend(); ++it) {
        // Only differences from the standard keys are stored. A command back on its standard key
        // has its entry removed, so that it follows the default again.
        const auto standard = defaults.constFind(it.key());
        if (standard != defaults.constEnd() && standard->qstrDescription == it->qstrDescription)
            settings->remove(it->qstrDescription);
        else
            settings->setValue(it->qstrDescription, it.key());
    }
    settings->endGroup();
    return true;
}

void frmPreferences::btnDefaultKeymapping_clicked()
{
    const QString module = cboxModules->currentText();
    const auto live = m_mapLiveKeyMaps.constFind(module);
    if (live == m_mapLiveKeyMaps.constEnd())
        return;
    **live = *m_mapDefaultKeyMaps.value(module);
    vShowModuleKeys(module);
    // The live map now equals the defaults, so no difference is left to store and the whole group
    // goes. The change is in force at once, without Save or OK.
    pGetUserSettings()->remove(qstrKeysGroup(module));
}

// ---- Settings getters.

QString frmPreferences::qstrGetDefaultTempDirectory()
{
    return qstrGetDefaultCacheFolder();
}

// This getter and those below read the store at each call. They see a value as soon as it is
// written, but not the edits still waiting in an open dialog.
double frmPreferences::dGetDefaultXSplineWeight()
{
    return dRead(kXSplineWeightKey);
}

double frmPreferences::dGetDefaultBezierLength()
{
    return dRead(kBezierLengthKey);
}

int frmPreferences::iGetNumberOfLayouts()
{
    return iRead(kNumberOfLayoutsKey);
}

int frmPreferences::iGetMaximumHistorySize()
{
    return iRead(kHistoryKey);
}

QString frmPreferences::qstrGetResultClipFileExtension()
{
    // A stored "dpx" gives ".dpx", and with nothing stored the answer is ".TIF".
    return QLatin1Char('.') + qstrRead("ResultClipFileFormat", QStringLiteral("TIF"), SettingText::Word);
}

unsigned int frmPreferences::uiGetForceAllocThreshold()
{
    return unsigned(iRead(kForceAllocKey));
}

CW_Color frmPreferences::stctGetSelectedLayerColour()
{
    return stctColourSetting("SelectedLayerColour", 255, 0, 0);
}

CW_Color frmPreferences::stctGetUnselectedLayerColour()
{
    return stctColourSetting("UnselectedLayerColour", 0, 255, 0);
}

CW_Color frmPreferences::stctGetRenderedLayerColour()
{
    return stctColourSetting("RenderedLayerColour", 165, 82, 255);
}

CW_Color frmPreferences::stctGetPointColour()
{
    return stctColourSetting("PointColour", 0, 0, 255);
}

CW_Color frmPreferences::stctGetSwitchedOffPointColour()
{
    return stctColourSetting("SwitchedOffPointColour", 255, 165, 82);
}

void frmPreferences::vGetOverlayColours(CW_Color out[5])
{
    // The array is indexed by the engine's component numbers, so the five constants have to be
    // different values from 0 to 4. The order of these lines does not matter.
    out[CW_SELECTION_POINT] = stctGetPointColour();
    out[CW_SELECTION_SELECTED_LAYER] = stctGetSelectedLayerColour();
    out[CW_SELECTION_UNSELECTED_LAYER] = stctGetUnselectedLayerColour();
    out[CW_SELECTION_RENDERED_LAYER] = stctGetRenderedLayerColour();
    out[CW_SELECTION_SWITCHED_OFF_POINT] = stctGetSwitchedOffPointColour();
}

bool frmPreferences::bGetAutosaveEnabled()
{
    return bRead("AutosaveEnabled", true);
}

int frmPreferences::iGetAutosaveIntervalMinutes()
{
    return iRead(kAutosaveIntervalKey);
}

int frmPreferences::iGetDefaultFrameRateIndex()
{
    return iRead(kFrameRateKey);
}

bool frmPreferences::bGetCacheOriginalClip()
{
    return bRead("CacheOriginalClip", false);
}

bool frmPreferences::bGetUseTimeCode()
{
    return bRead("TimeCode", false);
}

int frmPreferences::iGetTimeOffset()
{
    return iRead(kTimeOffsetKey);
}

double frmPreferences::dGetDefaultCustomPAR()
{
    return dRead(kCustomParKey);
}

bool frmPreferences::bGetOutputDirectoryAbsolute()
{
    return bRead("OutputDirectoryAbsolutePath", false);
}

QString frmPreferences::qstrGetRelativeOutputDirectory()
{
    return qstrRead("RelativeOutputDirectory", QStringLiteral("Results"), SettingText::RelativePath);
}

QString frmPreferences::qstrGetAbsoluteOutputDirectory()
{
    // Shares its default with the file cache folder, so without a setting both point to the same
    // place.
    return qstrRead("AbsoluteOutputDirectory", qstrGetDefaultTempDirectory(), SettingText::AbsolutePath);
}

QString frmPreferences::qstrGetFileCacheFolder()
{
    return qstrRead("FileCacheFolder", qstrGetDefaultTempDirectory(), SettingText::AbsolutePath);
}

bool frmPreferences::bGetUseDisplayCache()
{
    return bRead("UseDisplayCache", true);
}

// Gives 0 while the cache is switched off, unlike uiGetDisplayCacheMBytes, which gives the stored
// size either way.
unsigned int frmPreferences::uiGetDisplayCacheSize()
{
    return bGetUseDisplayCache() ? unsigned(iRead(kMaxDisplayCacheKey)) : 0u;
}

unsigned int frmPreferences::uiGetDisplayCacheMBytes()
{
    return unsigned(iRead(kMaxDisplayCacheKey));
}

unsigned int frmPreferences::uiGetDisplayCacheTextures(unsigned int width, unsigned int height)
{
    // The field holds megabytes, not frames: a count of 256 4K frames would be 8 GB.
    const quint64 frameBytes = quint64(width) * height * 4;
    // A frame without width or height has no size to divide by, so the answer is 0.
    if (frameBytes == 0)
        return 0;
    // At four bytes a pixel a 1920 by 1080 frame takes 8294400 bytes, so 256 MB, or 268435456
    // bytes, holds 32 whole frames.
    const quint64 frames = quint64(uiGetDisplayCacheSize()) * 1024 * 1024 / frameBytes;
    // Tiny frames can exceed the return type: 16384 MB in frames of 4 bytes makes 4294967296, one
    // more than a 32-bit unsigned int holds, so the count is capped.
    return unsigned(std::min<quint64>(frames, std::numeric_limits<unsigned int>::max()));
}

QString frmPreferences::qstrGetErrorLogFile()
{
    return qstrRead("ErrorLogFile", qstrDefaultLogFile(), SettingText::AbsolutePath);
}

// A stored program comes first; without one the program associated with .html is used. The dialog
// shows this answer, so an OK stores the associated program as if the user had picked it.
// qstrGetPdfReader works alike for .pdf.
QString frmPreferences::qstrGetWebBrowser()
{
    const QString stored = qstrRead("WebBrowser", QString(), SettingText::Any);
    return stored.isEmpty() ? qstrGetAssociatedProgram(QStringLiteral(".html")) : stored;
}

QString frmPreferences::qstrGetPdfReader()
{
    const QString stored = qstrRead("PDFReader", QString(), SettingText::Any);
    return stored.isEmpty() ? qstrGetAssociatedProgram(QStringLiteral(".pdf")) : stored;
}

bool frmPreferences::bGetUseHardwareRendering()
{
    return bRead("UseHardwareRendering", false);
}

double frmPreferences::dGetUIBrightness()
{
    return dRead(kBrightnessKey);
}
