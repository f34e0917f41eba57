// A clip's lens data in the real main window: calibrated on the Lens page from the lines of
// a generated clip (frames numbered from 1001) seen through a known lens, then saved with
// the project, closed and opened again through the program's own roads; every camera
// parameter and every calibration line comes back to the bit, and the page shows them.
#include "LensPageFixture.h"
#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "app/Settings.h"
#include "clips/NewProjectDialog.h"
#include "pages/tracking/LensSetters.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <type_traits>

Q_DECLARE_METATYPE(standin::imaging::LensModel)

namespace st = standin::testing;
using standin::imaging::LensModel;
using standin::imaging::Point2;

namespace {

CW_Instance pCurrent()
{
    return ProjectManagerInstance::instance()->getInstance();
}

QByteArray baLdRead(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

template <typename T> QString qstrLdBits(T value)
{
    return QByteArray(reinterpret_cast<const char*>(&value), sizeof value).toHex();
}

template <typename T> bool bLdDescribe(const Murn::ParameterWithoutType* parameter, QStringList& out)
{
    const auto* numeric = dynamic_cast<const Murn::NumericParameter<T>*>(parameter);
    if (!numeric)
        return false;
    QString text = QStringLiteral("%1 static %2").arg(numeric->qstrGetName(), qstrLdBits(numeric->staticValue()));
    for (const auto& key : numeric->vecGetKeys())
        text += QStringLiteral(" key %1 %2 %3")
                    .arg(qstrLdBits(key.fTime), qstrLdBits(key.value))
                    .arg(int(key.eInterpolation));
    out << text;
    return true;
}

// A camera as bits: every parameter's static value and keys, and every frame's lines.
QStringList qslLdCamera(CW_CameraParameterSet* set)
{
    QStringList out;
    for (const Murn::ParameterWithoutType* parameter : set->vecGetParameters()) {
        if (!bLdDescribe<bool>(parameter, out) && !bLdDescribe<unsigned int>(parameter, out)
            && !bLdDescribe<float>(parameter, out))
            out << QStringLiteral("%1 of an unknown kind").arg(parameter->qstrGetName());
    }
    for (const unsigned int frame : set->vecGetLineFrames()) {
        CW_LineParameters* lines = set->getLineParameters(float(frame), false);
        const auto segments = lines->pGetSegments();
        // The overlay and the mouse make an empty record wherever they look.
        if (!segments && lines->iGetCurrentLine() < 0)
            continue;
        out << QStringLiteral("frame %1 current %2 %3")
                   .arg(frame)
                   .arg(lines->iGetCurrentLine())
                   .arg(segments ? QStringLiteral("%1 segments").arg(segments->size()) : QStringLiteral("no list"));
        if (segments)
            for (const CW_LineSegment& s : *segments)
                out << QStringLiteral("  %1 %2 %3 %4 %5 %6 %7 %8")
                           .arg(qstrLdBits(s.fStartX), qstrLdBits(s.fStartY), qstrLdBits(s.fEndX), qstrLdBits(s.fEndY),
                               qstrLdBits(s.fA), qstrLdBits(s.fB), qstrLdBits(s.fC))
                           .arg(s.iLine);
    }
    return out;
}

// The frame's segments of the grid's edges (through the truth): the edge after each grid
// line, as a user picks a grid of equally spaced lines, each edge a line of its own.
int iLdPickEdges(CW_LineParameters* lines, const LensModel& truth)
{
    auto present = lines->pGetSegments();
    if (!present)
        return 0;
    std::vector<CW_LineSegment> segments = *present;
    std::map<lensclip::EdgeKey, std::vector<std::size_t>> edges;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        lensclip::EdgeKey key;
        double off = 0.0;
        const CW_LineSegment& s = segments[i];
        if (lensclip::bGridEdge(truth, {s.fStartX, s.fStartY}, {s.fEndX, s.fEndY}, 1.0, key, off)
            && std::get<2>(key) == 1)
            edges[key].push_back(i);
    }
    int line = 0;
    for (const auto& edge : edges) {
        if (edge.second.size() < 2)
            continue;
        for (std::size_t i : edge.second)
            segments[i].iLine = line;
        ++line;
    }
    lines->vSetSegments(std::move(segments));
    lines->vSetCurrentLine(line - 1);
    return line;
}

} // namespace

class TstLensData : public QObject {
    Q_OBJECT

    LensPageWindow m_w;
    QTemporaryDir m_dir;
    QString m_qstrFile;

    template <typename T> T* pControl(const char* name) { return m_w.pLens->findChild<T*>(QLatin1String(name)); }

    void vRefresh() { m_w.pWindow->sltUpdateGUI(2); }

    static void vType(QLineEdit* edit, const QString& text)
    {
        QVERIFY(edit->isEnabled());
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    static void vClick(QAbstractButton* button)
    {
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }

    // A project over a clip seen through the lens, made with the New Project dialog; the
    // clip's pixels have the squeeze as their aspect ratio and its frames count from 1001.
    void vCreateProject(const LensModel& lens, double squeeze, const QString& folder)
    {
        const QString clip = lensclip::qstrWriteClip(m_dir.filePath(folder), lens, 3);
        QVERIFY(!clip.isEmpty());
        NewProjectDialog* dialog = m_w.pWindow->pGetNewProjectDialog();
        dialog->setClipPath(clip);
        dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
        m_qstrFile = dialog->qstrGetProjectFilePath();
        QTRY_VERIFY_WITH_TIMEOUT(bIsValidInstance(pCurrent()), 10000);
        m_w.pProject = pCurrent();
        CW_BaseClipInfo base = *pcstctGetBaseClipInfo(m_w.pProject, 1);
        base.dPixelAspectRatio = squeeze;
        base.iFrameOffset = 1001;
        st::vRegisterClip(m_w.pProject, 1, base);
        m_w.vShowTab(QStringLiteral("Lens"));
        m_w.pWindow->sltSetFrame(0);
        vRefresh();
    }

    // Saved to its file, closed and opened again as the user does.
    void vSaveCloseAndOpen()
    {
        testenv::DialogDriver driver;
        m_w.pWindow->sltFileSaveProject();
        // Every case has lens data to keep.
        QTRY_VERIFY_WITH_TIMEOUT(baLdRead(m_qstrFile).contains("\n[lens "), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(st::iGetProjectWritesUnderWay() == 0, 10000);
        // With clips of its own beside the main clip the close asks which to keep: none is
        // deleted.
        vSetProjectHasChanged(pCurrent(), false);
        QVERIFY(m_w.pWindow->sltFileCloseProject());
        QVERIFY(!bIsValidInstance(pCurrent()));
        m_w.pProject = nullptr;
        // Nothing of the closed project stays in the page's fields for the open to leave there.
        for (QLineEdit* field : m_w.pLens->findChildren<QLineEdit*>())
            field->clear();
        for (QAbstractButton* button : m_w.pLens->findChildren<QAbstractButton*>())
            button->setChecked(false);
        pControl<QComboBox>("cboxCameraModel")->setCurrentIndex(-1);
        m_w.pWindow->sltFileOpenProject(m_qstrFile);
        QTRY_VERIFY_WITH_TIMEOUT(bIsValidInstance(pCurrent()), 10000);
        m_w.pProject = pCurrent();
        QVERIFY(m_w.bWaitIdle());
        QVERIFY2(driver.qslMessages().isEmpty(), qPrintable(driver.qslMessages().join(';')));
    }

    // What the page shows of the camera: the fields' texts, the model, the switches.
    QStringList qslPageView()
    {
        QStringList view;
        for (const char* name : {"dedtCameraFocalLength", "dedtCameraPrincipalPointPercentageX",
                 "dedtCameraPrincipalPointPercentageY", "dedtCameraDistortionK1", "dedtCameraDistortionK2",
                 "dedtXCurvature", "dedtYCurvature", "iedtLineLengthThreshold"})
            view << QStringLiteral("%1=%2").arg(QLatin1String(name), pControl<QLineEdit>(name)->text());
        for (const char* name : {"lblCameraDistortionK1", "lblCameraDistortionK2"})
            view << QStringLiteral("%1=%2").arg(QLatin1String(name), pControl<QLabel>(name)->text());
        view << QStringLiteral("model=%1").arg(pControl<QComboBox>("cboxCameraModel")->currentIndex());
        for (const char* name :
            {"chkbxEnable", "chkbxEquidistantLines", "chkbxCalibrateCentre", "rbtnDistort", "rbtnUndistort"})
            view << QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(pControl<QAbstractButton>(name)->isChecked());
        return view;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        pGetUserSettings()->setValue(QStringLiteral("FirstRun"), false);
        pGetUserSettings()->setValue(QStringLiteral("AutosaveEnabled"), false);
        // The project is kept beside its clip.
        pGetUserSettings()->setValue(QStringLiteral("RelativeOutputDirectory"), QString());
        pGetUserSettings()->setValue(QStringLiteral("OutputDirectoryAbsolutePath"), false);
        QVERIFY(m_w.bMakeLens());
    }

    void cleanup()
    {
        m_w.bWaitIdle();
        if (bIsValidInstance(pCurrent())) {
            testenv::DialogDriver driver;
            vSetProjectHasChanged(pCurrent(), false);
            m_w.pWindow->sltFileCloseProject();
        }
        m_w.pProject = nullptr;
        st::vResetFrameSteps();
        st::vReset();
    }

    void cleanupTestCase() { m_w.vDestroy(); }

    void calibratedLensIsKept_data()
    {
        QTest::addColumn<LensModel>("truth");
        QTest::addColumn<double>("squeeze");
        QTest::addColumn<int>("model");
        QTest::addColumn<bool>("equidistant");
        QTest::addColumn<double>("tolerance");
        QTest::newRow("1-Parameter") << lensclip::lensTruth(-0.14) << 1.0 << 1 << false << 0.003;
        QTest::newRow("Anamorphic, 4:3 squeeze, equidistant lines") << lensclip::lensAnamorphicTruth(-0.1, -0.06, -0.04,
            -0.08, 200.0, 4.0 / 3.0) << 4.0 / 3.0 << 4 << true << 0.004;
    }
    // The user's road: the model chosen, the focal distance typed, "Equidistant Lines"
    // ticked as the lines are, lines located and picked, Calibrate pressed: the page shows
    // the clip's lens. Saved and opened again, the camera and its lines are the same to the
    // bit and the page shows the same.
    void calibratedLensIsKept()
    {
        QFETCH(LensModel, truth);
        QFETCH(double, squeeze);
        QFETCH(int, model);
        QFETCH(bool, equidistant);
        QFETCH(double, tolerance);
        vCreateProject(truth, squeeze, QStringLiteral("clip%1").arg(model));
        testenv::DialogDriver driver;
        testenv::vChooseInList(pControl<QComboBox>("cboxCameraModel"), model);
        vType(pControl<QLineEdit>("dedtCameraFocalLength"), QString::number(truth.dFocalX));
        vClick(pControl<QPushButton>("btnLocateLines"));
        QVERIFY(m_w.bWaitIdle());
        CW_CameraParameterSet* set = m_w.pCamera();
        QCOMPARE(
            iLdPickEdges(set->getLineParameters(0.0f, false), truth), lensclip::kiVertical + lensclip::kiHorizontal);
        vRefresh();
        if (equidistant)
            vClick(pControl<QCheckBox>("chkbxEquidistantLines"));
        QCOMPARE(set->pEquidistantLines->valueAt(0.0f), equidistant);
        vClick(pControl<QPushButton>("btnCalibrate"));
        QVERIFY(m_w.bWaitIdle());
        vRefresh();
        QVERIFY2(driver.seen.isEmpty(), qPrintable(driver.seen.isEmpty() ? QString() : driver.seen.first().qstrText));

        const bool anamorphic = truth.eKind == standin::imaging::LensKind::Anamorphic;
        // The fields in the page's order: K1 or Cxx, K2 or Cyx, Cxy, Cyy.
        const std::vector<std::pair<const char*, Murn::NumericParameter<float>*>> shown = anamorphic
            ? std::vector<std::pair<const char*, Murn::NumericParameter<float>*>> {{"dedtCameraDistortionK1",
                                                                                       set->pCxx},
                {"dedtCameraDistortionK2", set->pCyx}, {"dedtXCurvature", set->pCxy}, {"dedtYCurvature", set->pCyy}}
            : std::vector<std::pair<const char*, Murn::NumericParameter<float>*>> {
                {"dedtCameraDistortionK1", set->pK1}};
        const std::vector<double> want = anamorphic
            ? std::vector<double> {truth.dCxx, truth.dCyx, truth.dCxy, truth.dCyy}
            : std::vector<double> {truth.dK1};
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const float value = shown[i].second->valueAt(0.0f);
            QVERIFY2(std::fabs(value - want[i]) < tolerance, qPrintable(QStringLiteral("%1: %2").arg(i).arg(value)));
            QCOMPARE(pControl<QLineEdit>(shown[i].first)->text(), QString::number(value, 'g', 6));
        }

        const QStringList camera = qslLdCamera(set);
        const QStringList view = qslPageView();
        vSaveCloseAndOpen();
        QCOMPARE(qslLdCamera(m_w.pCamera()), camera);
        QTRY_COMPARE_WITH_TIMEOUT(qslPageView(), view, 5000);
    }

    void everyKindOfLensDataIsKept_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("every parameter at a value of its own") << 0;
        QTest::newRow("keyed values") << 1;
        QTest::newRow("lines of several frames") << 2;
        QTest::newRow("a second clip's camera") << 3;
    }
    // Each kind of value a camera holds comes back to the bit: static values of every type
    // (a negative zero too), keys with their interpolation, frames with lines and with an
    // empty list, hand-drawn segments and the current line, and the camera of another clip.
    void everyKindOfLensDataIsKept()
    {
        QFETCH(int, kind);
        vCreateProject(lensclip::lensTruth(-0.14), 1.0, QStringLiteral("kind%1").arg(kind));
        CW_CameraParameterSet* set = m_w.pCamera();
        switch (kind) {
        case 0: {
            const CW_CLIP_ID rendered = eRegisterBaseClip(
                m_w.pProject, QStringLiteral("Undistort_grid"), *pcstctGetBaseClipInfo(m_w.pProject, 1), {});
            set->pCameraModel->setStaticValue(2);
            set->pFocalLength->setStaticValue(float(M_PI) * 100.0f);
            set->pCentreX->setStaticValue(0.5123457f);
            set->pCentreY->setStaticValue(0.4876543f);
            set->pDistort->setStaticValue(true);
            set->pDistortionEnabled->setStaticValue(false);
            set->pK1->setStaticValue(-0.1234567f);
            set->pK2->setStaticValue(-0.0f);
            set->pCxx->setStaticValue(1e-7f);
            set->pCxy->setStaticValue(-9.999999f);
            set->pCyx->setStaticValue(float(M_E));
            set->pCyy->setStaticValue(-3.3333333f);
            set->pCalibrateCentre->setStaticValue(true);
            set->pEquidistantLines->setStaticValue(true);
            set->pLineLengthThreshold->setStaticValue(37);
            set->pInputClip->setStaticValue(1);
            set->pCalibrationClip->setStaticValue(1);
            set->pUndistortedClip->setStaticValue(rendered);
            set->pDistortedClip->setStaticValue(0);
            break;
        }
        case 1:
            set->pCameraModel->setStaticValue(9);
            set->pCxx->setValueAt(-0.0876543f, 0.0f);
            set->pCxx->setValueAt(0.0123457f, 2.0f);
            set->pCxx->setInterpolationAt(Murn::Interpolation::Constant, 0.0f);
            set->pFocalLength->setValueAt(211.11111f, 1.0f);
            set->pFocalLength->setValueAt(333.33333f, 2.0f);
            set->pDistortionEnabled->setValueAt(false, 1.0f);
            set->pCameraModel->setValueAt(9, 0.0f);
            set->pCameraModel->setValueAt(2, 2.0f);
            set->pCentreY->setValueAt(0.4f, 0.5f);
            break;
        case 2: {
            set->pCameraModel->setStaticValue(1);
            vClick(pControl<QPushButton>("btnLocateLines"));
            QVERIFY(m_w.bWaitIdle());
            QVERIFY(iLdPickEdges(set->getLineParameters(0.0f, false), lensclip::lensTruth(-0.14)) > 10);
            // A segment drawn by hand on a line, one in none.
            CW_LineParameters* lines = set->getLineParameters(0.0f, false);
            std::vector<CW_LineSegment> segments = *lines->pGetSegments();
            CW_LineSegment drawn;
            drawn.fStartX = 10.123457f;
            drawn.fStartY = 200.98765f;
            drawn.fEndX = 300.5f;
            drawn.fEndY = 7.0000001f;
            drawn.fA = -0.5543f;
            drawn.fB = 0.8323f;
            drawn.fC = -161.67f;
            drawn.iLine = 3;
            segments.push_back(drawn);
            segments.back().iLine = INT_MAX;
            segments.push_back(drawn);
            lines->vSetSegments(segments);
            // Lines looked for and none found.
            set->getLineParameters(1.0f, true)->vSetSegments({});
            break;
        }
        case 3: {
            const CW_CLIP_ID other
                = eRegisterBaseClip(m_w.pProject, QStringLiteral("other"), *pcstctGetBaseClipInfo(m_w.pProject, 1), {});
            CW_CameraParameterSet* second = pGetClipCameraParameters(m_w.pProject, other);
            second->pCameraModel->setStaticValue(4);
            second->pK1->setStaticValue(0.0421f);
            second->getLineParameters(1.0f, true)->vSetCurrentLine(5);
            break;
        }
        }
        vRefresh();
        QStringList cameras;
        for (CW_CLIP_ID clip = 1; bIsClipRegistered(m_w.pProject, clip); ++clip)
            cameras << QStringLiteral("clip %1").arg(clip) << qslLdCamera(pGetClipCameraParameters(m_w.pProject, clip));
        const QStringList view = qslPageView();
        vSaveCloseAndOpen();
        QStringList reopened;
        for (CW_CLIP_ID clip = 1; bIsClipRegistered(m_w.pProject, clip); ++clip)
            reopened << QStringLiteral("clip %1").arg(clip)
                     << qslLdCamera(pGetClipCameraParameters(m_w.pProject, clip));
        QCOMPARE(reopened, cameras);
        QTRY_COMPARE_WITH_TIMEOUT(qslPageView(), view, 5000);
    }
};

PLINTRA_TEST_MAIN(TstLensData)
#include "tst_lensdata.moc"
