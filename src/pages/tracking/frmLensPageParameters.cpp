// The Lens page's camera parameters: the fields bound to the camera of the page's clip,
// restored from it, the switches and the camera model written as undo steps, and the
// enabling of every control.
#include "frmLensPage.h"

#include "LensSetters.h"
#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "curves/KeyframeManager.h"
#include "mainwindow/frmMain.h"
#include "velmor.h"
#include "widgets/MurnSetter.h"

#include <QDebug>
#include <QMessageBox>

namespace {

// The id passed to bIsEventAllowed, both before the camera is restored and before the camera
// controls are enabled. Where it is refused, sltSetWidgetsState returns with those controls still
// disabled.
constexpr int kiEventCamera = 86;

// The project is looked up at the moment of the call instead of being kept, so a slot works on the
// instance that is current when it runs. It may not be a valid project: the slots test
// bIsValidInstance or stop when pGetCameraSet gives null.
CW_Instance pLppProject()
{
    return ProjectManagerInstance::instance()->getInstance();
}

// The 'g' format with 6 counts significant digits, not decimals, and drops trailing zeros:
// 35.123456 becomes 35.1235, 0.50 becomes 0.5 and 1234567 becomes 1.23457e+06. A field filled
// through this may therefore show a rounded number.
QString qstrLppNumber(double value)
{
    return QString::number(value, 'g', 6);
}

// QMessageBox::warning returns once the user has closed the box, so the calling code is held up
// here meanwhile. The callers leave their function straight afterwards.
void vLppWarn(QWidget* parent, const QString& text)
{
    vCloseSplashScreen(nullptr);
    QMessageBox::warning(parent, QStringLiteral("Warning"), text);
}

} // namespace

// ---- Binding and restore.

bool frmLensPage::bBindFields(CW_Instance project, CW_CameraParameterSet* set)
{
    // With a null set each widget is bound to nullptr, which is how sltUnbindParameters detaches
    // the page. With a set, a null parameter detaches just that one widget. The conditions at the
    // calls keep a null set from being dereferenced.
    auto bind = [set](Murn::CWKParameterWidgetCommon* widget, Murn::ParameterWithoutType* parameter) {
        widget->vSetParameter(set ? parameter : nullptr);
    };
    bind(ui.dedtCameraFocalLength, set ? set->pFocalLength : nullptr);
    bind(ui.chkbxEnable, set ? set->pDistortionEnabled : nullptr);
    bind(ui.cboxCameraModel, set ? set->pCameraModel : nullptr);
    // The slots follow the order of the fields: K1, K2, X curvature, Y curvature. A slot left null
    // detaches its field, so after a change from model 9 to model 1 the last three fields are no
    // longer tied to Cyx, Cxy and Cyy.
    Murn::ParameterWithoutType* coefficients[4] = {nullptr, nullptr, nullptr, nullptr};
    if (set) {
        // The model is read at the current frame and decides which parameters the four fields
        // stand for, so the binding has to be done again after the model changes, as
        // cboxCameraModel_activated does.
        switch (set->pCameraModel->valueAt(float(uiGetFrameNumber(project)))) {
        case 0:
            break;
        case 1:
        // Models 1 and 4 both have a single coefficient, kept in pK1. The combo box offers them as
        // entries 1 and 3.
        case 4:
            coefficients[0] = set->pK1;
            break;
        case 2:
            coefficients[0] = set->pK1;
            coefficients[1] = set->pK2;
            break;
        case 9:
            coefficients[0] = set->pCxx;
            coefficients[1] = set->pCyx;
            coefficients[2] = set->pCxy;
            coefficients[3] = set->pCyy;
            break;
        default:
            // The false result makes sltRestoreParameters stop before it fills the fields from a
            // camera that the page cannot show.
            vLppWarn(this, QStringLiteral("Unsupported camera model, unable to restore parameters"));
            return false;
        }
    }
    bind(ui.dedtCameraDistortionK1, coefficients[0]);
    bind(ui.dedtCameraDistortionK2, coefficients[1]);
    bind(ui.dedtXCurvature, coefficients[2]);
    bind(ui.dedtYCurvature, coefficients[3]);
    // Both radio buttons share one bool: true stands for distorting and false for undistorting.
    bind(ui.rbtnDistort, set ? set->pDistort : nullptr);
    bind(ui.rbtnUndistort, set ? set->pDistort : nullptr);
    bind(ui.chkbxCalibrateCentre, set ? set->pCalibrateCentre : nullptr);
    bind(ui.chkbxEquidistantLines, set ? set->pEquidistantLines : nullptr);
    bind(ui.iedtLineLengthThreshold, set ? set->pLineLengthThreshold : nullptr);
    return true;
}

// With a null set, bBindFields does not read the project, so this also works once the project is
// no longer valid.
void frmLensPage::sltUnbindParameters()
{
    bBindFields(pLppProject(), nullptr);
}

// The first two fields serve the radial and the anamorphic models alike, so their labels have to
// follow the model. The curvature fields are used by the anamorphic model alone and their labels
// are left as they are.
void frmLensPage::vSetCoefficientLabels(bool anamorphic)
{
    ui.lblCameraDistortionK1->setText(anamorphic ? QStringLiteral("Cxx") : QStringLiteral("K1"));
    ui.lblCameraDistortionK2->setText(anamorphic ? QStringLiteral("Cyx") : QStringLiteral("K2"));
}

// The clip is settled first, then the widgets are bound, then texts and check marks are written
// from a Tam_Camera computed for the current frame. sltSetWidgetsState calls this before it
// disables the controls, so the enabling done here is overridden there, but the combo entry and
// the check mark set here are read back to decide what to enable.
void frmLensPage::sltRestoreParameters(CW_Instance project)
{
    if (!bIsValidInstance(project))
        return;
    vSettleCameraClip(project);
    if (!bBindFields(project, pGetCameraSet(project)))
        return;
    sltRestoreGlobalParameters(project);
    CW_CameraParameterSet* set = pGetCameraSet(project);
    const CW_BaseClipInfo* clip = pcstctGetBaseClipInfo(project, m_eCameraClipID);
    // A null set gets this far, because bBindFields returns true after detaching the widgets. It
    // has to be caught here, before the camera is computed from it.
    if (!set || !clip)
        return;
    const float frame = float(uiGetFrameNumber(project));
    const Tam_Camera camera = set->getCamera(frame, *clip);
    ui.dedtCameraFocalLength->setText(qstrLppNumber(camera.dFocalDistance));
    ui.dedtCameraPrincipalPointPercentageX->setText(CentreSetter::qstrShown(set->pCentreX->valueAt(frame), false));
    ui.dedtCameraPrincipalPointPercentageY->setText(CentreSetter::qstrShown(set->pCentreY->valueAt(frame), true));
    // Off unless the model turns it on again below: the radial models with one and two
    // coefficients and the anamorphic one do, while no distortion and the inverse radial model
    // leave it off.
    ui.chkbxEquidistantLines->setEnabled(false);
    // In Qt, setChecked emits toggled but not clicked, so filling in the box from the stored
    // camera does not count as a click by the user.
    ui.chkbxEnable->setChecked(camera.bDistortionEnabled);

    QLineEdit* fields[4] = {ui.dedtCameraDistortionK1, ui.dedtCameraDistortionK2, ui.dedtXCurvature, ui.dedtYCurvature};
    // Selects the combo entry and fills all four fields together, so a coefficient the model lacks
    // reads 0 and not the number of the model shown before.
    auto show = [&](int index, double k1, double k2, double cxy, double cyy) {
        ui.cboxCameraModel->setCurrentIndex(index);
        const double values[4] = {k1, k2, cxy, cyy};
        for (int i = 0; i < 4; ++i)
            fields[i]->setText(qstrLppNumber(values[i]));
    };
    const double* c = camera.adCoefficients;
    // The numbers given to show are combo entries, not model values: the inverse radial camera is
    // entry 3 for model 4, and the anamorphic one is entry 4 for model 9. The table kModels in
    // cboxCameraModel_activated has to stay in the same order.
    switch (camera.iType) {
    case TAM_CAMERA_NO_DISTORTION:
        show(0, 0.0, 0.0, 0.0, 0.0);
        ui.dedtCameraDistortionK1->setEnabled(false);
        ui.dedtCameraDistortionK2->setEnabled(false);
        break;
    case TAM_CAMERA_RADIAL_1:
        show(1, c[0], 0.0, 0.0, 0.0);
        ui.dedtCameraDistortionK1->setEnabled(true);
        ui.dedtCameraDistortionK2->setEnabled(false);
        ui.chkbxEquidistantLines->setEnabled(true);
        break;
    case TAM_CAMERA_RADIAL_2:
        show(2, c[0], c[1], 0.0, 0.0);
        ui.dedtCameraDistortionK1->setEnabled(true);
        ui.dedtCameraDistortionK2->setEnabled(true);
        ui.chkbxEquidistantLines->setEnabled(true);
        break;
    case TAM_CAMERA_RADIAL_1_INVERSE:
        show(3, c[0], 0.0, 0.0, 0.0);
        ui.dedtCameraDistortionK1->setEnabled(true);
        ui.dedtCameraDistortionK2->setEnabled(false);
        break;
    case TAM_CAMERA_ANAMORPHIC:
        vSetCoefficientLabels(true);
        // The camera keeps Cxx, Cxy, Cyx, Cyy; the fields are Cxx, Cyx, Cxy, Cyy.
        show(4, c[0], c[2], c[1], c[3]);
        for (QLineEdit* field : fields)
            field->setEnabled(true);
        ui.chkbxEquidistantLines->setEnabled(true);
        break;
    default:
        vLppWarn(this, QStringLiteral("Unsupported camera model, unable to restore parameters"));
        return;
    }
    ui.chkbxEquidistantLines->setChecked(set->pEquidistantLines->valueAt(frame));
    // The direction is read at frame 0, while the other settings restored here are read at the
    // current frame.
    if (set->pDistort->valueAt(0.0f))
        ui.rbtnDistort->setChecked(true);
    else
        ui.rbtnUndistort->setChecked(true);
    ui.chkbxCalibrateCentre->setChecked(set->pCalibrateCentre->valueAt(frame));
    ui.iedtLineLengthThreshold->setText(QString::number(set->pLineLengthThreshold->valueAt(frame)));
}

// ---- Switches and the camera model.

void frmLensPage::vWriteSwitch(Murn::NumericParameter<bool>* const CW_CameraParameterSet::*parameter, bool value)
{
    // The switch arrives as a pointer to member because the camera set is looked up in here, under
    // the engine lock; the slots hold no set of their own. Without a camera set nothing is written
    // and nothing is redrawn.
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "SET_CLIP_PARAMETER");
        const CW_Instance project = pLppProject();
        CW_CameraParameterSet* set = pGetCameraSet(project);
        if (!set)
            return;
        bSetParameterValueCmd<bool>(set->*parameter, value, project);
        // The redraw is requested after the write, so that picture and controls pick up the new
        // value.
        if (g_pMainWindow) {
            g_pMainWindow->sltUpdateGL();
            g_pMainWindow->sltUpdateGUI();
        }
    });
}

void frmLensPage::chkbxEquidistantLines_clicked()
{
    vWriteSwitch(&CW_CameraParameterSet::pEquidistantLines, ui.chkbxEquidistantLines->isChecked());
}

void frmLensPage::chkbxCalibrateCentre_clicked()
{
    vWriteSwitch(&CW_CameraParameterSet::pCalibrateCentre, ui.chkbxCalibrateCentre->isChecked());
}

void frmLensPage::chkbxEnable_clicked()
{
    vWriteSwitch(&CW_CameraParameterSet::pDistortionEnabled, ui.chkbxEnable->isChecked());
}

// The value is fixed and not read from the button. The two direction slots write true and false to
// the same parameter.
void frmLensPage::rbtnDistort_clicked()
{
    vWriteSwitch(&CW_CameraParameterSet::pDistort, true);
}

void frmLensPage::rbtnUndistort_clicked()
{
    vWriteSwitch(&CW_CameraParameterSet::pDistort, false);
}

void frmLensPage::cboxCameraModel_activated()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "cboxCameraModel_activated");
        const CW_Instance project = pLppProject();
        CW_CameraParameterSet* set = pGetCameraSet(project);
        if (!set)
            return;
        // Read before the write, because the comparison further down needs the old model: choosing
        // the same model again keeps its coefficients.
        const unsigned int previous = set->pCameraModel->valueAt(float(uiGetFrameNumber(project)));
        // The curvature updaters belong to model 9 alone. They are dropped whatever was chosen and
        // made again below if the choice is that model.
        m_pCxyUpdater.reset();
        m_pCyyUpdater.reset();
        static const unsigned int kModels[] = {0, 1, 2, 4, 9};
        const int index = ui.cboxCameraModel->currentIndex();
        // QComboBox gives -1 when nothing is chosen, so both ends are checked before the entry is
        // used as an index: entry 3 gives model 4 and entry 4 gives model 9.
        if (index < 0 || index > 4) {
            vLppWarn(this, QStringLiteral("Unsupported camera model 7"));
            return;
        }
        const unsigned int model = kModels[index];
        if (model == 9) {
            vSetCoefficientLabels(true);
            m_pCxyUpdater = makeMurnUpdater<float>(ui.dedtXCurvature, set->pCxy, false);
            m_pCyyUpdater = makeMurnUpdater<float>(ui.dedtYCurvature, set->pCyy, false);
        } else if (model != 0) {
            // Model 0 does not come here: its coefficient fields are disabled, and the labels stay
            // as they were.
            vSetCoefficientLabels(false);
        }
        // One undo step: the model, and a new model's coefficients back to 0.
        Vosk::CompositeCommand command;
        bSetParameterValueNow<unsigned int>(set->pCameraModel, model, project, &command);
        if (model != previous)
            vResetDistortionParameters(project, m_eCameraClipID, model, &command);
        bMakeParameterChange(project, command, nullptr, 1.0f, true);
        // This must follow the write, since bBindFields picks the coefficient parameters from the
        // stored model. Bound earlier, the fields would still be tied to those of the previous
        // model.
        bBindFields(project, set);
        if (g_pMainWindow) {
            g_pMainWindow->sltUpdateGUI();
            g_pMainWindow->sltUpdateGL();
        }
    });
}

// ---- Widget state.

void frmLensPage::vReleaseUpdaters()
{
    // The list holds pointers so that reset acts on the members themselves. A list of shared_ptr
    // copies would be emptied while the members kept their updaters alive.
    for (std::shared_ptr<MurnUpdater>* updater : {&m_pCyyUpdater, &m_pCxyUpdater, &m_pCentreYUpdater,
             &m_pCentreXUpdater, &m_pK2Updater, &m_pK1Updater, &m_pFocalUpdater, &m_pLineLengthUpdater})
        updater->reset();
}

// The camera is restored first, then the listed controls are disabled, and the state then enables
// what it allows, so an early return leaves the rest off. State 2 makes the fields editable, 3
// shows the run controls, 4 adds nothing, and the lower states drop the updaters.
void frmLensPage::sltSetWidgetsState(CWKGUI_STATE state)
{
    if (qstrGetCurrentTabText() != QLatin1String("Lens"))
        return;
    bCallReported(this, [&] {
        if (g_pMainWindow)
            g_pMainWindow->vSetViewerMode(0);
        CW_AutoLock(&g_mtxEngine, "sltSetWidgetState");
        const CW_Instance project = pLppProject();
        const bool valid = bIsValidInstance(project);
        if (valid && bIsEventAllowed(project, kiEventCamera)) {
            // A clip that is no longer registered is replaced by clip 1 before the restore below
            // uses it.
            if (!bIsClipRegistered(project, m_eCameraClipID))
                m_eCameraClipID = 1;
            sltRestoreParameters(project);
        }

        // The element type is spelled out because the widgets are of different classes, and a bare
        // braced list of mixed pointer types would not compile.
        for (QWidget* widget : std::initializer_list<QWidget*> {ui.chkbxEnable, ui.dedtCameraDistortionK1,
                 ui.dedtCameraDistortionK2, ui.dedtXCurvature, ui.dedtYCurvature, ui.dedtCameraFocalLength,
                 ui.cboxCameraModel, ui.iccboxInputClip, ui.iccboxCalibrationClip, ui.iccboxOutputClipUndistorted,
                 ui.iccboxOutputClipDistorted, ui.chkbxEquidistantLines, ui.btnImportLensData, ui.btnExportLensData,
                 ui.btnLocateLines, ui.btnNewLine, ui.btnCalibrate, ui.rbtnDistort, ui.rbtnUndistort,
                 ui.chkbxCalibrateCentre, ui.dedtCameraPrincipalPointPercentageX,
                 ui.dedtCameraPrincipalPointPercentageY, ui.iedtLineLengthThreshold, ui.btnNewUndistortedClip,
                 ui.btnNewDistortedClip})
            widget->setEnabled(false);
        vDisableRenderControls();
        ui.btnImportLensData->hide();

        // The check stands after the disabling, so a state above 4 leaves these controls off.
        if (state > 4) {
            qDebug() << "Unhandled enum value";
            return;
        }
        switch (state) {
        case 2: {
            if (!valid)
                return;
            // The old updaters go before new ones are made. The Cxy and Cyy updaters are made for
            // the anamorphic model alone, so without this they would stay attached after a change
            // to another model.
            vReleaseUpdaters();
            const float frame = float(uiGetFrameNumber(project));
            if (CW_CameraParameterSet* set = pGetCameraSet(project)) {
                m_pLineLengthUpdater
                    = makeMurnUpdater<unsigned int>(ui.iedtLineLengthThreshold, set->pLineLengthThreshold, false);
                m_pFocalUpdater = makeMurnUpdater<float>(
                    ui.dedtCameraFocalLength, set->pFocalLength, false, std::make_shared<FocalSetter>(m_eCameraClipID));
                const bool anamorphic = set->pCameraModel->valueAt(frame) == 9;
                // The updater is tied to the coefficient of the model at this frame, while the
                // setter is handed both parameters that this field can stand for.
                m_pK1Updater = makeMurnUpdater<float>(ui.dedtCameraDistortionK1, anamorphic ? set->pCxx : set->pK1,
                    false, std::make_shared<KSetter>(m_eCameraClipID, set->pK1, set->pCxx));
                m_pK2Updater = makeMurnUpdater<float>(ui.dedtCameraDistortionK2, anamorphic ? set->pCyx : set->pK2,
                    false, std::make_shared<KSetter>(m_eCameraClipID, set->pK2, set->pCyx));
                m_pCentreXUpdater = makeMurnUpdater<float>(ui.dedtCameraPrincipalPointPercentageX, set->pCentreX,
                    false, std::make_shared<CentreSetter>(false));
                m_pCentreYUpdater = makeMurnUpdater<float>(ui.dedtCameraPrincipalPointPercentageY, set->pCentreY,
                    false, std::make_shared<CentreSetter>(true));
                if (anamorphic) {
                    m_pCxyUpdater = makeMurnUpdater<float>(ui.dedtXCurvature, set->pCxy, false);
                    m_pCyyUpdater = makeMurnUpdater<float>(ui.dedtYCurvature, set->pCyy, false);
                }
            }
            if (g_pMainWindow && g_pMainWindow->sldrFrameNumber)
                g_pMainWindow->sldrFrameNumber->setRowAttribute(false, 0);
            // Only a clip of the project: the chooser's "Import" entry (or nothing chosen) is
            // no clip to work on.
            const int calibration = ui.iccboxCalibrationClip->eGetCurrentClipID();
            if (calibration > 0 && bIsClipRegistered(project, CW_CLIP_ID(calibration)))
                m_eCameraClipID = CW_CLIP_ID(calibration);

            Tam_Camera camera;
            if (!bIsEventAllowed(project, kiEventCamera) || m_eCameraClipID == 0)
                return;
            // The clip choosers are enabled before the camera is fetched, so another clip can
            // still be chosen when getCamera fails for this one.
            for (QWidget* widget : std::initializer_list<QWidget*> {ui.iccboxInputClip, ui.iccboxCalibrationClip,
                     ui.iccboxOutputClipUndistorted, ui.iccboxOutputClipDistorted})
                widget->setEnabled(true);
            if (!getCamera(project, m_eCameraClipID, unsigned(frame), camera))
                return;
            CW_CameraParameterSet* set = pGetCameraSet(project);
            CW_LineParameters* lines = set ? set->getLineParameters(frame, false) : nullptr;
            for (QWidget* widget : std::initializer_list<QWidget*> {ui.btnNewUndistortedClip,
                     ui.btnNewDistortedClip, ui.cboxCameraModel, ui.dedtCameraPrincipalPointPercentageX,
                     ui.dedtCameraPrincipalPointPercentageY, ui.dedtCameraFocalLength, ui.btnImportLensData,
                     ui.btnExportLensData, ui.btnLocateLines, ui.rbtnDistort, ui.rbtnUndistort,
                     ui.iedtLineLengthThreshold, ui.chkbxEnable})
                widget->setEnabled(true);
            ui.btnNewLine->setEnabled(lines && lines->pGetSegments());

            // Both values come from widgets that sltRestoreParameters has filled above, which is
            // why the restore has to run before this point.
            const bool coefficients = ui.chkbxEnable->isChecked();
            const int index = ui.cboxCameraModel->currentIndex();
            switch (index) {
            case 0:
                ui.dedtCameraDistortionK1->setEnabled(false);
                ui.dedtCameraDistortionK2->setEnabled(false);
                break;
            case 1:
                ui.dedtCameraDistortionK1->setEnabled(coefficients);
                ui.lblCameraDistortionK1->setText(QStringLiteral("K1"));
                break;
            case 2:
                ui.dedtCameraDistortionK1->setEnabled(coefficients);
                ui.dedtCameraDistortionK2->setEnabled(coefficients);
                vSetCoefficientLabels(false);
                break;
            case 3:
                ui.dedtCameraDistortionK1->setEnabled(coefficients);
                break;
            case 4:
                for (QWidget* field : std::initializer_list<QWidget*> {ui.dedtCameraDistortionK1,
                         ui.dedtCameraDistortionK2, ui.dedtXCurvature, ui.dedtYCurvature})
                    field->setEnabled(coefficients);
                vSetCoefficientLabels(true);
                break;
            default:
                vLppWarn(this, QStringLiteral("Unsupported camera model 4"));
                return;
            }
            // Entries 0 and 3 get no calibration. For the others the Calibrate button also needs a
            // current line: -1 keeps it off, while 0, the first line, is enough.
            if (index == 1 || index == 2 || index == 4) {
                ui.btnCalibrate->setEnabled(lines && lines->iGetCurrentLine() >= 0);
                ui.chkbxCalibrateCentre->setEnabled(true);
                ui.chkbxEquidistantLines->setEnabled(true);
            }

            unsigned int within = 0;
            // A step needs its neighbouring frame in both the main clip and the camera's clip.
            // With 100 frames in the main clip and 50 in the camera's, frame 49 allows a run
            // backwards, but not forwards, because 49 + 1 is not below 50.
            if (camera.iType != TAM_CAMERA_NO_DISTORTION && bFrameInCameraClip(project, within)) {
                const unsigned int current = unsigned(frame);
                const CW_BaseClipInfo* main = pcstctGetBaseClipInfo(project, 1);
                const CW_BaseClipInfo* clip = pcstctGetBaseClipInfo(project, m_eCameraClipID);
                vEnableRenderBackwards(current > 0 && within > 0);
                vEnableRenderForwards(
                    main && clip && current + 1 < main->uiCount && within + 1 < clip->uiCount);
                vEnableRenderThis(true);
            }
            break;
        }
        case 3:
            vShowRunControls();
            break;
        case 4:
            break;
        default:
            // The fields must not write into the camera of a project that is gone.
            vReleaseUpdaters();
            break;
        }
    });
}
