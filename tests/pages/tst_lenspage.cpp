// The Lens page's controls in the real main window: the camera model's fields and labels,
// the focal distance that rescales the coefficients in one undo step, the centre fields,
// the switches, the clip the page works on, the clip keys, the render runs and their output
// clips, the export's clip, and engine failures reported by the slots.
#include "LensPageFixture.h"
#include "ProjectFixtures.h"
#include "TestEnvironment.h"
#include "pages/DerivedClipNames.h"
#include "standin/files/TestHooks.h"

#include "Vosk.h"
#include "velmor.h"
#include "app/ResourceLoading.h"
#include "app/Settings.h"
#include "app/ShellAccessors.h"
#include "clips/frmExportLensData.h"
#include "clips/frmNewClip.h"
#include "viewer/ViewOptionsManager.h"
#include "widgets/CWKSlider.h"

#include <QAction>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScreen>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

Q_DECLARE_METATYPE(std::vector<bool>)
Q_DECLARE_METATYPE(std::vector<float>)

namespace st = standin::testing;

namespace {

constexpr int kiLpFrames = 5;

void vLpSet(Murn::NumericParameter<float>* parameter, float value)
{
    parameter->setStaticValue(value);
}

unsigned int uiLpSteps(CW_Instance project, const std::string& operation)
{
    unsigned int count = 0;
    for (const standin::LoggedStep& step : st::vecGetStepLog(project))
        count += step.strOperation == operation ? 1 : 0;
    return count;
}

} // namespace

class TstLensPage : public QObject {
    Q_OBJECT

    LensPageWindow m_w;
    QTemporaryDir m_dir;
    QString m_qstrClip;

    template <typename T> T* pControl(const char* name) { return m_w.pLens->findChild<T*>(QLatin1String(name)); }

    CW_Instance pOpen()
    {
        CW_Instance project = m_w.pOpen(m_qstrClip);
        // The frames are numbered from 1001, as the files are.
        CW_BaseClipInfo base = *pcstctGetBaseClipInfo(project, 1);
        base.iFrameOffset = 1001;
        st::vRegisterClip(project, 1, base);
        vSetOutputDirectory(project, true, m_dir.filePath(QStringLiteral("renders")));
        m_w.pWindow->sltSetFrame(1);
        m_w.pWindow->sltUpdateGUI(2);
        return project;
    }

    void vRefresh() { m_w.pWindow->sltUpdateGUI(2); }

    // Types into a field as the user does: a click into it, everything selected, the text and Return.
    static void vType(QLineEdit* edit, const QString& text)
    {
        QVERIFY(edit->isEnabled());
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    void vClick(QAbstractButton* button)
    {
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }

    // Lines found on the page's clip and a first line begun, through the engine.
    void vLinesAndALine()
    {
        QVERIFY(bDetectCalibrationLinesCurrentFrame(m_w.pProject));
        m_w.pCamera()->getLineParameters(1.0f, true)->vSetCurrentLine(0);
        vRefresh();
    }

    // A clip registered under a name: a rendered result or one the user brought in.
    CW_CLIP_ID eAddClip(const QString& name, bool rendered)
    {
        CW_ClipInfo info;
        info.bSourceClip = !rendered;
        return eRegisterBaseClip(m_w.pProject, name, *pcstctGetBaseClipInfo(m_w.pProject, 1), info);
    }

    void vRenderThisAndWait()
    {
        testenv::DialogDriver driver;
        vClick(m_w.pWindow->btnRenderThis);
        QVERIFY(m_w.bWaitIdle());
        QVERIFY2(driver.qslMessages().isEmpty(), qPrintable(driver.qslMessages().join(';')));
        vRefresh();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        m_qstrClip = lensclip::qstrWriteClip(m_dir.filePath(QStringLiteral("grid")), lensclip::lensTruth(-0.14), kiLpFrames);
        QVERIFY(!m_qstrClip.isEmpty());
        QVERIFY(m_w.bMakeLens());
    }

    void cleanup()
    {
        QDir(m_dir.filePath(QStringLiteral("renders"))).removeRecursively();
        pGetViewOptionsManager()->renderOnParameterChange = false;
        m_w.vClose();
        m_w.vShowTab(QStringLiteral("Lens"));
    }

    void cleanupTestCase() { m_w.vDestroy(); }

    void modelChoiceSetsTheFields_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<std::vector<bool>>("fields");
        QTest::addColumn<QString>("label1");
        QTest::addColumn<QString>("label2");
        QTest::addColumn<bool>("calibrate");
        QTest::newRow("No Distortion") << 0 << true << std::vector<bool> {false, false, false, false} << "Cxx" << "Cyx"
                                       << false;
        QTest::newRow("1-Parameter") << 1 << true << std::vector<bool> {true, false, false, false} << "K1" << "K2"
                                     << true;
        QTest::newRow("2-Parameter") << 2 << true << std::vector<bool> {true, true, false, false} << "K1" << "K2"
                                     << true;
        QTest::newRow("1-Parameter Inv") << 3 << true << std::vector<bool> {true, false, false, false} << "K1" << "K2"
                                         << false;
        QTest::newRow("Anamorphic") << 4 << true << std::vector<bool> {true, true, true, true} << "Cxx" << "Cyx"
                                    << true;
        QTest::newRow("2-Parameter, distortion off")
            << 2 << false << std::vector<bool> {false, false, false, false} << "K1" << "K2" << true;
    }
    // From the anamorphic model, each choice writes the model, zeroes the new model's
    // coefficients in one undo step, and enables and labels the fields as the model needs.
    void modelChoiceSetsTheFields()
    {
        QFETCH(int, index);
        QFETCH(bool, enabled);
        QFETCH(std::vector<bool>, fields);
        QFETCH(QString, label1);
        QFETCH(QString, label2);
        QFETCH(bool, calibrate);
        pOpen();
        CW_CameraParameterSet* camera = m_w.pCamera();
        camera->pCameraModel->setStaticValue(9);
        camera->pDistortionEnabled->setStaticValue(enabled);
        for (auto* parameter : {camera->pK1, camera->pK2, camera->pCxx, camera->pCxy, camera->pCyx, camera->pCyy})
            vLpSet(parameter, 0.5f);
        vLinesAndALine();
        QCOMPARE(pControl<QLabel>("lblCameraDistortionK1")->text(), QStringLiteral("Cxx"));
        const std::vector<std::string> before = st::vecGetUndoSteps(m_w.pProject);

        testenv::vChooseInList(pControl<QComboBox>("cboxCameraModel"), index);
        const unsigned int models[] = {0, 1, 2, 4, 9};
        QCOMPARE(camera->pCameraModel->valueAt(1.0f), models[index]);
        QCOMPARE(st::vecGetUndoSteps(m_w.pProject).size(), before.size() + 1);
        const QStringList names {"dedtCameraDistortionK1", "dedtCameraDistortionK2", "dedtXCurvature", "dedtYCurvature"};
        for (int i = 0; i < 4; ++i)
            QVERIFY2(pControl<QLineEdit>(qPrintable(names[i]))->isEnabled() == fields[std::size_t(i)], qPrintable(names[i]));
        QCOMPARE(pControl<QLabel>("lblCameraDistortionK1")->text(), label1);
        QCOMPARE(pControl<QLabel>("lblCameraDistortionK2")->text(), label2);
        QCOMPARE(pControl<QPushButton>("btnCalibrate")->isEnabled(), calibrate);
        QCOMPARE(pControl<QCheckBox>("chkbxCalibrateCentre")->isEnabled(), calibrate);
        QCOMPARE(pControl<QCheckBox>("chkbxEquidistantLines")->isEnabled(), calibrate);
        // A new model starts without distortion; the anamorphic model chosen again keeps its
        // terms, and the other models leave them alone.
        QCOMPARE(camera->pCxx->valueAt(1.0f), 0.5f);
        QCOMPARE(camera->pCyy->valueAt(1.0f), 0.5f);
        QCOMPARE(camera->pK1->valueAt(1.0f), index == 1 || index == 2 || index == 3 ? 0.0f : 0.5f);
        // The fields show the model's coefficients.
        if (index == 4)
            QCOMPARE(pControl<QLineEdit>("dedtXCurvature")->text(), QStringLiteral("0.5"));

        // One undo brings the model and its coefficients back.
        m_w.pWindow->actEditUndo->trigger();
        vRefresh();
        QCOMPARE(camera->pCameraModel->valueAt(1.0f), 9u);
        QCOMPARE(camera->pCxx->valueAt(1.0f), 0.5f);
        QCOMPARE(pControl<QComboBox>("cboxCameraModel")->currentIndex(), 4);
    }

    // A camera model chosen from the list, under the shipped style sheets: each field of the
    // page is drawn on the screen as it is now, enabled or not, not as it was for a moment
    // during the choice.
    void fieldsAreDrawnAsTheyAreAfterAModelChoice()
    {
        pGetUserSettings()->setValue(QStringLiteral("InstallDir"), QStringLiteral(PLINTRA_STAGE_DIR));
        const QString sheet = qApp->styleSheet();
        qApp->setStyleSheet(QString());
        vLoadStyleSheet(QStringLiteral("main.css"));
        vLoadStyleSheet(qstrGetProduct() + QStringLiteral(".css"));
        const auto restore = qScopeGuard([sheet] { qApp->setStyleSheet(sheet); });
        QVERIFY2(qApp->styleSheet().size() > 1000, "the shipped sheets were not found");
        pOpen();
        QCoreApplication::processEvents();
        for (const int model : {2, 1, 4, 0}) {
            testenv::vChooseInList(pControl<QComboBox>("cboxCameraModel"), model);
            QTest::qWait(50);
            QCoreApplication::processEvents();
            for (const char* name : {"dedtCameraPrincipalPointPercentageX", "dedtCameraPrincipalPointPercentageY",
                     "dedtCameraFocalLength", "dedtCameraDistortionK1", "dedtCameraDistortionK2"}) {
                auto* field = pControl<QLineEdit>(name);
                QVERIFY2(field && field->isVisible(), name);
                const QImage drawn = field->grab().toImage().convertToFormat(QImage::Format_RGB32);
                const QRect at(field->mapToGlobal(QPoint(0, 0)), field->size());
                const QImage shown = QGuiApplication::primaryScreen()
                                         ->grabWindow(0, at.x(), at.y(), at.width(), at.height())
                                         .toImage()
                                         .convertToFormat(QImage::Format_RGB32);
                QCOMPARE(shown.size(), drawn.size());
                int differ = 0;
                for (int y = 0; y < drawn.height(); ++y)
                    for (int x = 0; x < drawn.width(); ++x)
                        differ += drawn.pixel(x, y) != shown.pixel(x, y) ? 1 : 0;
                // A text cursor blinking in the field with the keyboard focus: a few pixels.
                QVERIFY2(differ <= drawn.width() * drawn.height() / 20,
                    qPrintable(QStringLiteral("model %1, %2 (%3): %4 of %5 pixels on the screen are not what it draws")
                                   .arg(model)
                                   .arg(QLatin1String(name))
                                   .arg(field->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled"))
                                   .arg(differ)
                                   .arg(drawn.width() * drawn.height())));
            }
            QVERIFY(pControl<QLineEdit>("dedtCameraPrincipalPointPercentageX")->isEnabled());
        }
    }

    void focalRescalesTheCoefficients_data()
    {
        QTest::addColumn<unsigned int>("model");
        QTest::addColumn<std::vector<float>>("before");
        QTest::addColumn<std::vector<float>>("after");
        // K1, K2, Cxx, Cxy, Cyx, Cyy.
        QTest::newRow("2-Parameter") << 2u << std::vector<float> {0.1f, 0.05f, 0.1f, 0.1f, 0.1f, 0.1f}
                                     << std::vector<float> {0.4f, 0.8f, 0.1f, 0.1f, 0.1f, 0.1f};
        QTest::newRow("1-Parameter") << 1u << std::vector<float> {-0.2f, 0.05f, 0, 0, 0, 0}
                                     << std::vector<float> {-0.8f, 0.05f, 0, 0, 0, 0};
        QTest::newRow("Anamorphic") << 9u << std::vector<float> {0.1f, 0.1f, 0.1f, -0.2f, 0.05f, 0.3f}
                                    << std::vector<float> {0.1f, 0.1f, 0.4f, -0.8f, 0.2f, 1.2f};
        QTest::newRow("2-Parameter, clamped") << 2u << std::vector<float> {-3.0f, 1.0f, 0, 0, 0, 0}
                                              << std::vector<float> {-10.0f, 10.0f, 0, 0, 0, 0};
    }
    // Focal 20 to 40 keeps the distortion in pixels: K1 and the anamorphic terms times 4, K2
    // times 16, each within its limits; one undo brings back the focal length and the
    // coefficients together.
    void focalRescalesTheCoefficients()
    {
        QFETCH(unsigned int, model);
        QFETCH(std::vector<float>, before);
        QFETCH(std::vector<float>, after);
        pOpen();
        CW_CameraParameterSet* camera = m_w.pCamera();
        camera->pCameraModel->setStaticValue(model);
        vLpSet(camera->pFocalLength, 20.0f);
        const std::vector<Murn::NumericParameter<float>*> coefficients {
            camera->pK1, camera->pK2, camera->pCxx, camera->pCxy, camera->pCyx, camera->pCyy};
        for (std::size_t i = 0; i < coefficients.size(); ++i)
            vLpSet(coefficients[i], before[i]);
        vRefresh();
        QCOMPARE(pControl<QLineEdit>("dedtCameraFocalLength")->text(), QStringLiteral("20"));
        const std::size_t steps = st::vecGetUndoSteps(m_w.pProject).size();

        vType(pControl<QLineEdit>("dedtCameraFocalLength"), QStringLiteral("40"));
        QCOMPARE(camera->pFocalLength->valueAt(1.0f), 40.0f);
        for (std::size_t i = 0; i < coefficients.size(); ++i)
            QVERIFY2(std::fabs(coefficients[i]->valueAt(1.0f) - after[i]) < 1e-5f,
                qPrintable(QStringLiteral("%1: %2").arg(i).arg(coefficients[i]->valueAt(1.0f))));
        QCOMPARE(st::vecGetUndoSteps(m_w.pProject).size(), steps + 1);
        vRefresh();
        QCOMPARE(pControl<QLineEdit>("dedtCameraFocalLength")->text(), QStringLiteral("40"));

        m_w.pWindow->actEditUndo->trigger();
        QCOMPARE(camera->pFocalLength->valueAt(1.0f), 20.0f);
        for (std::size_t i = 0; i < coefficients.size(); ++i)
            QCOMPARE(coefficients[i]->valueAt(1.0f), before[i]);
        // Nothing was keyed along the way.
        QVERIFY(!camera->pFocalLength->isAnimated());
        QVERIFY(!camera->pK1->isAnimated());
    }

    // The centre fields show percentages of the frame, y down from the top edge, and keep
    // what was typed: the parameter keeps y up from the bottom edge.
    void centreFieldsKeepWhatWasTyped()
    {
        pOpen();
        CW_CameraParameterSet* camera = m_w.pCamera();
        QCOMPARE(pControl<QLineEdit>("dedtCameraPrincipalPointPercentageY")->text(), QStringLiteral("50"));
        vType(pControl<QLineEdit>("dedtCameraPrincipalPointPercentageY"), QStringLiteral("40"));
        vType(pControl<QLineEdit>("dedtCameraPrincipalPointPercentageX"), QStringLiteral("30"));
        QCOMPARE(camera->pCentreY->valueAt(1.0f), 0.6f);
        QCOMPARE(camera->pCentreX->valueAt(1.0f), 0.3f);
        vRefresh();
        vRefresh();
        QCOMPARE(pControl<QLineEdit>("dedtCameraPrincipalPointPercentageY")->text(), QStringLiteral("40"));
        QCOMPARE(pControl<QLineEdit>("dedtCameraPrincipalPointPercentageX")->text(), QStringLiteral("30"));
        // The percentages count from the image's edges, half a pixel before the first
        // pixel's centre, where the camera's image points count from.
        Tam_Camera lens;
        QVERIFY(getCamera(m_w.pProject, 1, 1, lens));
        QVERIFY(std::fabs(lens.dPrincipalY - (0.4 * lensclip::kiHeight - 0.5)) < 1e-3);
        QVERIFY(std::fabs(lens.dPrincipalX - (0.3 * lensclip::kiWidth - 0.5)) < 1e-3);
    }

    void switchesAreUndoSteps_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("parameter");
        QTest::addColumn<bool>("value");
        QTest::newRow("Enable") << "chkbxEnable" << "Distortion Enabled" << false;
        QTest::newRow("Calibrate Centre") << "chkbxCalibrateCentre" << "Calibrate Centre" << true;
        QTest::newRow("Equidistant Lines") << "chkbxEquidistantLines" << "Equidistant Lines" << true;
        QTest::newRow("Distort") << "rbtnDistort" << "Distort" << true;
    }
    // A click writes its switch of the camera as one undo step.
    void switchesAreUndoSteps()
    {
        QFETCH(QString, control);
        QFETCH(QString, parameter);
        QFETCH(bool, value);
        pOpen();
        m_w.pCamera()->pCameraModel->setStaticValue(1);
        vLinesAndALine();
        auto* written = dynamic_cast<Murn::NumericParameter<bool>*>(m_w.pCamera()->pFind(parameter));
        QVERIFY(written);
        QCOMPARE(written->valueAt(1.0f), !value);
        vClick(pControl<QAbstractButton>(qPrintable(control)));
        QCOMPARE(written->valueAt(1.0f), value);
        m_w.pWindow->actEditUndo->trigger();
        QCOMPARE(written->valueAt(1.0f), !value);
        if (control == QLatin1String("rbtnDistort")) {
            vRefresh();
            QVERIFY(pControl<QRadioButton>("rbtnUndistort")->isChecked());
        }
    }

    // The page works only on a clip of the project: with the calibration chooser fallen on
    // its "Import" entry, the page keeps its clip.
    void cameraClipIsAlwaysAClipOfTheProject()
    {
        pOpen();
        const CW_CLIP_ID second = eAddClip(QStringLiteral("second"), false);
        vRefresh();
        // A clip of another base clip: the page turns to that clip's camera.
        auto* calibration = pControl<CWKClipComboBox>("iccboxCalibrationClip");
        testenv::vChooseInList(calibration, calibration->findText(QStringLiteral("second")));
        QCOMPARE(m_w.pLens->eGetCameraClipID(), second);
        QCOMPARE(m_w.pCamera()->pCalibrationClip->valueAt(0.0f), 1u);
        vRefresh();
        QCOMPARE(m_w.pLens->eGetCameraClipID(), second);
        QCOMPARE(pGetClipCameraParameters(m_w.pProject, second)->pCalibrationClip->valueAt(0.0f), second);
        // The chooser's clip goes; with the camera's events refused, nothing restores it.
        st::vSetEventAllowed(m_w.pProject, CW_MODULE_LENS, 86, false);
        st::vUnregisterClip(m_w.pProject, second);
        QCOMPARE(pControl<CWKClipComboBox>("iccboxCalibrationClip")->eGetCurrentClipID(), -1);
        vRefresh();
        QVERIFY(m_w.pLens->eGetCameraClipID() > 0);
        QVERIFY(m_w.pLens->eGetCameraClipID() != CW_CLIP_ID(-1));
        st::vSetEventAllowed(m_w.pProject, CW_MODULE_LENS, 86, true);
        vRefresh();
        QCOMPARE(m_w.pLens->eGetCameraClipID(), CW_CLIP_ID(1));
        QVERIFY(pControl<QPushButton>("btnLocateLines")->isEnabled());
    }

    void clipKeysShowTheClips_data()
    {
        QTest::addColumn<bool>("distort");
        QTest::newRow("undistort") << false;
        QTest::newRow("distort") << true;
    }
    // F2 the input, F3 the calibration clip, F5 the output of the direction, F6 the other.
    void clipKeysShowTheClips()
    {
        QFETCH(bool, distort);
        pOpen();
        CW_CameraParameterSet* camera = m_w.pCamera();
        const CW_CLIP_ID undistorted = eAddClip(QStringLiteral("u"), true);
        const CW_CLIP_ID distorted = eAddClip(QStringLiteral("d"), true);
        // An input of the clip's own: derived from it.
        const CW_CLIP_ID input = 9;
        st::vSetClipListing(m_w.pProject, input, QStringLiteral("in"), CW_ClipInfo(), 1);
        camera->pUndistortedClip->setStaticValue(undistorted);
        camera->pDistortedClip->setStaticValue(distorted);
        camera->pInputClip->setStaticValue(input);
        camera->pDistort->setStaticValue(distort);
        vRefresh();
        QCOMPARE(pControl<QRadioButton>("rbtnDistort")->isChecked(), distort);
        auto shownAfter = [&](Qt::Key key) {
            QTest::keyClick(m_w.pLens, key);
            return eGetClipIDToDisplay(m_w.pProject);
        };
        QCOMPARE(shownAfter(Qt::Key_F5), distort ? distorted : undistorted);
        QCOMPARE(shownAfter(Qt::Key_F6), distort ? undistorted : distorted);
        QCOMPARE(shownAfter(Qt::Key_F2), input);
        QCOMPARE(shownAfter(Qt::Key_F3), CW_CLIP_ID(1));
        QCOMPARE(pGetViewOptionsManager()->clipToDisplay, CW_CLIP_ID(1));
        // Refused, the keys show nothing.
        st::vSetEventAllowed(m_w.pProject, CW_MODULE_LENS, 84, false);
        QCOMPARE(shownAfter(Qt::Key_F5), CW_CLIP_ID(1));
    }

    void rangesOfTheRenderRuns_data()
    {
        QTest::addColumn<int>("frame");
        QTest::addColumn<bool>("forwards");
        QTest::addColumn<bool>("renderOnChange");
        QTest::addColumn<int>("rendered");
        QTest::addColumn<int>("end");
        QTest::newRow("forwards from the first frame") << 0 << true << false << 5 << 4;
        QTest::newRow("forwards, rendering on change") << 0 << true << true << 5 << 4;
        QTest::newRow("forwards to the range's end") << 0 << true << false << 3 << 2;
        QTest::newRow("forwards from the last frame") << 4 << true << false << 1 << 4;
        QTest::newRow("backwards from the last frame, rendering on change") << 4 << false << true << 5 << 4;
        QTest::newRow("backwards from the first frame") << 0 << false << false << 1 << 4;
    }
    // A run renders every frame from the current one to the range's end; with "render on
    // parameter change" on, the run is still the only one. Frames made ahead past where the
    // run stopped are never taken: its end gives their frame memory back.
    void rangesOfTheRenderRuns()
    {
        QFETCH(int, frame);
        QFETCH(bool, forwards);
        QFETCH(bool, renderOnChange);
        QFETCH(int, rendered);
        QFETCH(int, end);
        pOpen();
        m_w.pCamera()->pCameraModel->setStaticValue(1);
        vLpSet(m_w.pCamera()->pK1, -0.14f);
        m_w.pWindow->sldrFrameNumber->setPrimaryRange(0, end);
        m_w.pWindow->sltSetFrame(frame);
        pGetViewOptionsManager()->renderOnParameterChange = renderOnChange;
        vRefresh();
        testenv::DialogDriver driver;
        // The slot is called as the main window's button calls it, enabled or not.
        QMetaObject::invokeMethod(m_w.pLens, forwards ? "btnRenderForwards_clicked" : "btnRenderBackwards_clicked");
        QVERIFY(m_w.bWaitIdle());
        QVERIFY2(driver.qslMessages().isEmpty(), qPrintable(driver.qslMessages().join(';')));
        QTRY_COMPARE(standin::testing::uiGetRenderAheadBytes(), std::size_t(0));
        const std::string step = forwards ? "bUndistortNextFrame" : "bUndistortPreviousFrame";
        QCOMPARE(uiLpSteps(m_w.pProject, "bUndistortCurrentFrame"), 1u);
        QCOMPARE(int(uiLpSteps(m_w.pProject, step)), rendered - 1);
        const QString folder = m_dir.filePath(QStringLiteral("renders"));
        for (int k = 0; k < kiLpFrames; ++k) {
            const bool inRun = forwards ? k >= frame && k < frame + rendered : k <= frame && k > frame - rendered;
            QCOMPARE(QFile::exists(folder + QStringLiteral("/Undistort_plane.%1.png").arg(1001 + k)), inRun);
        }
        QCOMPARE(eGetClipIDToDisplay(m_w.pProject), eGetCameraUndistortedClipID(m_w.pProject, 1));
    }

    // Outside the page's clip a run says so and runs nothing.
    void renderOutsideTheClipWarns()
    {
        pOpen();
        m_w.pCamera()->pCameraModel->setStaticValue(1);
        m_w.pWindow->sltSetFrame(2);
        CW_BaseClipInfo shorter = *pcstctGetBaseClipInfo(m_w.pProject, 1);
        shorter.uiCount = 2;
        st::vRegisterClip(m_w.pProject, 1, shorter);
        testenv::DialogDriver driver;
        QMetaObject::invokeMethod(m_w.pLens, "btnRenderForwards_clicked");
        QMetaObject::invokeMethod(m_w.pLens, "btnRenderBackwards_clicked");
        QVERIFY(m_w.bWaitIdle());
        QCOMPARE(driver.seen.size(), 2);
        for (const testenv::SeenDialog& seen : driver.seen) {
            QCOMPARE(seen.qstrTitle, QStringLiteral("Warning"));
            QCOMPARE(seen.qstrText, QStringLiteral("Attempt to render outside the range of the clip."));
        }
        QCOMPARE(uiLpSteps(m_w.pProject, "bUndistortCurrentFrame"), 0u);
        // Nor are the runs offered there.
        QVERIFY(!m_w.pWindow->btnRenderThis->isEnabled());
        QVERIFY(!m_w.pWindow->btnRenderForwards->isEnabled());
    }

    void outputClipNames_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("distort");
        QTest::addColumn<int>("present");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("reused");
        // present: 0 no clip of that name, 1 a rendered clip nothing renders into, 2 a clip
        // the user brought in, 3 another camera's output, 4 a layer's output.
        QTest::newRow("new") << "plane" << false << 0 << "Undistort_plane" << false;
        QTest::newRow("distort") << "plane" << true << 0 << "Distort_plane" << false;
        QTest::newRow("a free rendered clip is taken over") << "plane" << false << 1 << "Undistort_plane" << true;
        QTest::newRow("a source clip is not") << "plane" << false << 2 << "Undistort2_plane" << false;
        QTest::newRow("nor another camera's output") << "plane" << false << 3 << "Undistort2_plane" << false;
        QTest::newRow("nor a layer's output") << "plane" << true << 4 << "Distort2_plane" << false;
        QTest::newRow("input ending in a digit") << "shot_01" << false << 0 << "Undistort_shot_01_" << false;
    }
    // The first render of a direction makes its output clip, named after the input, or takes
    // over a rendered clip of that name that nothing else renders into; it is shown.
    void outputClipNames()
    {
        QFETCH(QString, input);
        QFETCH(bool, distort);
        QFETCH(int, present);
        QFETCH(QString, expected);
        QFETCH(bool, reused);
        pOpen();
        vSetClipName(m_w.pProject, 1, input);
        CW_CameraParameterSet* camera = m_w.pCamera();
        camera->pCameraModel->setStaticValue(1);
        camera->pDistort->setStaticValue(distort);
        const QString taken = (distort ? QStringLiteral("Distort_") : QStringLiteral("Undistort_")) + input;
        CW_CLIP_ID existing = 0;
        if (present > 0)
            existing = eAddClip(taken, present != 2);
        if (present == 3) {
            const CW_CLIP_ID other = eAddClip(QStringLiteral("other"), false);
            pGetClipCameraParameters(m_w.pProject, other)->pUndistortedClip->setStaticValue(existing);
        } else if (present == 4) {
            const int layer = st::iAddLayer(m_w.pProject, QStringLiteral("Card"));
            pGetLayerParameters(m_w.pProject, layer)->pAddNumeric<unsigned int>(
                QStringLiteral("Output Clip"), existing, 0u, 1u << 30);
        }
        vRefresh();
        vRenderThisAndWait();
        const CW_CLIP_ID output = distort ? eGetCameraDistortedClipID(m_w.pProject, 1)
                                          : eGetCameraUndistortedClipID(m_w.pProject, 1);
        QVERIFY(output != 0);
        QCOMPARE(qstrGetClipName(m_w.pProject, output), expected);
        QCOMPARE(output == existing, reused);
        QCOMPARE(eGetClipIDToDisplay(m_w.pProject), output);
        QCOMPARE(uiLpSteps(m_w.pProject, distort ? "bDistortCurrentFrame" : "bUndistortCurrentFrame"), 1u);
        // A second render goes into the same clip.
        m_w.pWindow->sltSetFrame(0);
        pGetViewOptionsManager()->setClipToDisplay(1, true);
        vRenderThisAndWait();
        QCOMPARE(distort ? eGetCameraDistortedClipID(m_w.pProject, 1) : eGetCameraUndistortedClipID(m_w.pProject, 1),
            output);
        QCOMPARE(eGetClipID(m_w.pProject, expected), output);
        QVERIFY(QFile::exists(m_dir.filePath(QStringLiteral("renders/") + expected + QStringLiteral(".1001.png"))));
        QCOMPARE(qstrDerivedClipName(QStringLiteral("Distort"), 3, QStringLiteral("a1")),
            QStringLiteral("Distort3_a1_"));
    }

    void newOutputClip_data()
    {
        QTest::addColumn<bool>("distort");
        QTest::addColumn<int>("answer");
        // answer: 0 a name typed and OK, 1 Cancel, 2 no input clip (no dialog).
        QTest::newRow("undistorted") << false << 0;
        QTest::newRow("distorted") << true << 0;
        QTest::newRow("cancelled") << false << 1;
        QTest::newRow("no input clip") << true << 2;
    }
    // "New.." names the direction's output clip beforehand in the "Create New Clip" dialog: a
    // clip of its own (no parent, nothing copied) under a free name; the render then goes
    // into that clip.
    void newOutputClip()
    {
        QFETCH(bool, distort);
        QFETCH(int, answer);
        pOpen();
        CW_CameraParameterSet* camera = m_w.pCamera();
        camera->pCameraModel->setStaticValue(1);
        vLpSet(camera->pK1, -0.14f);
        camera->pDistort->setStaticValue(distort);
        // The name the dialog proposes is taken: it offers the next one.
        eAddClip(QStringLiteral("New"), true);
        vRefresh();
        if (answer == 2)
            camera->pInputClip->setStaticValue(0);
        Murn::NumericParameter<unsigned int>* output = distort ? camera->pDistortedClip : camera->pUndistortedClip;
        const CW_CLIP_ID last = eGetLastClipID(m_w.pProject);
        const std::size_t steps = st::vecGetUndoSteps(m_w.pProject).size();

        bool parentFixed = false;
        bool copyOff = false;
        QString proposed;
        testenv::DialogDriver driver;
        driver.handler = [&](QWidget* modal) {
            auto* dialog = qobject_cast<frmNewClip*>(modal);
            if (!dialog)
                return false;
            parentFixed = !dialog->iccboxParentClip->isEnabled() && dialog->iccboxParentClip->eGetCurrentClipID() == 0;
            copyOff = !dialog->chkbxCopyContent->isEnabled();
            proposed = dialog->edtNewName->text();
            QTimer::singleShot(0, dialog, [dialog, answer] {
                if (answer == 0) {
                    dialog->edtNewName->selectAll();
                    QTest::keyClicks(dialog->edtNewName, QStringLiteral("Flat"));
                }
                QPushButton* button = answer == 0 ? dialog->btnOK : dialog->btnCancel;
                QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
            });
            return true;
        };
        vClick(pControl<QPushButton>(distort ? "btnNewDistortedClip" : "btnNewUndistortedClip"));
        if (answer == 2) {
            QVERIFY(driver.seen.isEmpty());
            QCOMPARE(eGetLastClipID(m_w.pProject), last);
            return;
        }
        QCOMPARE(driver.seen.size(), 1);
        QVERIFY(parentFixed);
        QVERIFY(copyOff);
        QCOMPARE(proposed, QStringLiteral("New1"));
        if (answer == 1) {
            QCOMPARE(eGetLastClipID(m_w.pProject), last);
            QCOMPARE(output->valueAt(0.0f), 0u);
            QCOMPARE(st::vecGetUndoSteps(m_w.pProject).size(), steps);
            return;
        }
        const CW_CLIP_ID made = eGetClipID(m_w.pProject, QStringLiteral("Flat"));
        QVERIFY(made != 0);
        QCOMPARE(eGetLastClipID(m_w.pProject), made);
        QCOMPARE(eGetBaseClipID(m_w.pProject, made), made);
        QCOMPARE(output->valueAt(0.0f), made);
        QCOMPARE(st::vecGetUndoSteps(m_w.pProject).size(), steps + 1);
        vRefresh();
        QCOMPARE(pControl<CWKClipComboBox>(distort ? "iccboxOutputClipDistorted" : "iccboxOutputClipUndistorted")
                     ->eGetCurrentClipID(),
            int(made));
        // The render fills the named clip at the current frame (the second), at the input's size.
        vRenderThisAndWait();
        QCOMPARE(output->valueAt(0.0f), made);
        QCOMPARE(eGetClipIDToDisplay(m_w.pProject), made);
        const QImage rendered(m_dir.filePath(QStringLiteral("renders/Flat.1002.png")));
        QCOMPARE(rendered.size(), QSize(lensclip::kiWidth, lensclip::kiHeight));
    }

    // The page's export holds the page's calibration, also while the viewer shows the
    // output clip, whose camera is its own.
    void exportFromThePageHoldsItsCamera()
    {
        pOpen();
        m_w.pCamera()->pCameraModel->setStaticValue(1);
        vLpSet(m_w.pCamera()->pK1, -0.125f);
        vRefresh();
        vRenderThisAndWait();
        QVERIFY(eGetClipIDToDisplay(m_w.pProject) != 1);
        const QString document = qstrExportedLensDocument(pControl<QPushButton>("btnExportLensData"));
        QVERIFY2(document.contains(QStringLiteral("<K1>-0.125</K1>")), qPrintable(document));
    }

    void slotsReportEngineFailures_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("action");
        QTest::newRow("camera model") << "bMakeParameterChange" << 0;
        QTest::newRow("switch") << "bMakeParameterChange" << 1;
        QTest::newRow("focal distance") << "bMakeParameterChange" << 2;
        QTest::newRow("press in the viewer") << "selectLineForCalibration" << 3;
        QTest::newRow("clip chooser") << "bMakeParameterChange" << 4;
    }
    // An engine exception in a slot is shown in one box and goes no further.
    void slotsReportEngineFailures()
    {
        QFETCH(QString, operation);
        QFETCH(int, action);
        pOpen();
        m_w.pCamera()->pCameraModel->setStaticValue(1);
        vLinesAndALine();
        st::vSetStepFault(operation.toStdString(), 1, st::StepFault::Throw);
        testenv::DialogDriver driver;
        switch (action) {
        case 0:
            testenv::vChooseInList(pControl<QComboBox>("cboxCameraModel"), 2);
            break;
        case 1:
            vClick(pControl<QAbstractButton>("chkbxCalibrateCentre"));
            break;
        case 2:
            vType(pControl<QLineEdit>("dedtCameraFocalLength"), QStringLiteral("300"));
            break;
        case 3: {
            vSetZoom(m_w.pProject, 1.0f);
            vSetOrigin(m_w.pProject, 0.0f, 0.0f);
            QTest::mouseClick(m_w.pViewer, Qt::LeftButton, {}, QPoint(100, 100));
            break;
        }
        case 4:
            testenv::vChooseInList(pControl<QComboBox>("iccboxInputClip"), 1);
            break;
        }
        st::vResetFrameSteps();
        QTRY_COMPARE(driver.seen.size(), 1);
        QVERIFY2(driver.seen.first().qstrText.contains(QStringLiteral("The operation failed at frame 1.")),
            qPrintable(driver.seen.first().qstrText));
        // The page goes on working.
        vRefresh();
        QVERIFY(pControl<QPushButton>("btnLocateLines")->isEnabled());
    }
};

PLINTRA_TEST_MAIN(TstLensPage)
#include "tst_lenspage.moc"
