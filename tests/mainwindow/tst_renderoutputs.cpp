// Where the pages' renders go and what becomes of them, through the real main window over a
// clip numbered from 1001 shown from frame 1001: the project is made in the New Project
// dialog's Results folder, the Stabilize, Insert and Lens pages render into it and never
// beside the source frames, frames are written whole, a run stops at the first frame a full
// disk refuses, a result format without a writer is refused by name, a float plate's values
// beyond 0..1 reach TIFF files and an export after them, a format that would lose them is
// asked about before anything is written, and a saved project quits through the close
// question and opens again with its renders either kept or listed as frames to render again.
#include "../pages/InsertPageFixture.h"
#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "app/ClipProbe.h"
#include "app/ProjectManagerInstance.h"
#include "app/Settings.h"
#include "app/ShellAccessors.h"
#include "brandor.h"
#include "clips/NewProjectDialog.h"
#include "clips/RenderDialog.h"
#include "mainwindow/frmCloseProject.h"
#include "standin/files/ClipFrames.h"
#include "standin/media/FrameFile.h"
#include "velmor/stabilize.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <sys/stat.h>

namespace {

constexpr int kiFrames = insertpage::kiFrames;
// The frame the renders are made on: the third, shown as 1003.
constexpr int kiRenderedFrame = 2;
// Where a float plate holds a highlight of 16.0 (in red) and a value of -0.5 (in green), on
// every frame: near the corner, away from the plane the pages render.
const QPoint kptHighlight(3, 2);
const QPoint kptBelowZero(4, 2);

// The file's node: a file renamed over another has a new one, a file written again in
// place keeps its own.
ino_t uiNode(const QString& path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

QByteArray baRead(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The clips a render made: neither source media nor the built-in resource clips.
std::vector<CW_CLIP_ID> vecRenderedClips(CW_Instance project)
{
    std::vector<CW_CLIP_ID> clips;
    for (CW_CLIP_ID clip : pglGetClipList(project)) {
        const CW_ClipInfo* info = pcstctGetClipInfo(project, clip);
        if (info && !info->bSourceClip && info->qstrFolder != QLatin1String(kszResourceClipFolder))
            clips.push_back(clip);
    }
    return clips;
}

// The texts the viewer drew since the last reset, joined for a failure message.
QString qstrDrawnTexts()
{
    QStringList texts;
    for (const std::string& text : standin::testing::stctGetRenderTimings().vecTexts)
        texts << QString::fromStdString(text);
    return texts.join(QStringLiteral(" | "));
}

} // namespace

class TstRenderOutputs : public QObject {
    Q_OBJECT

private:
    InsertPageWindow m_w;
    std::unique_ptr<QTemporaryDir> m_pDir;
    QString m_qstrPlates;
    QString m_qstrResults;

    CW_Instance project() const { return ProjectManagerInstance::instance()->getInstance(); }

    // The project made as a user makes it: the clip chosen in the New Project dialog, its
    // frame offset typed as 1001, OK. The project file lands in the dialog's location, the
    // clip's folder with "Results" appended.
    QString qstrCreateProject(const QString& deepPlate = QString())
    {
        QString clip = testenv::qstrWriteTrackingClip(m_qstrPlates, CW_MOTION_TRANSLATION, kiFrames);
        if (clip.isEmpty())
            return QString();
        if (!deepPlate.isEmpty())
            clip = qstrDeepenPlate(deepPlate);
        if (clip.isEmpty())
            return QString();
        NewProjectDialog* dialog = m_w.pWindow->pGetNewProjectDialog();
        dialog->setClipPath(clip);
        dialog->frameNumberRadioButton->setChecked(true);
        dialog->frameOffsetTextbox->setText(QStringLiteral("1001"));
        QTest::mouseClick(dialog->buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        const QString file = dialog->qstrGetProjectFilePath();
        QDeadlineTimer deadline(10000);
        while (!m_w.pWindow->windowTitle().endsWith(file) && !deadline.hasExpired())
            QTest::qWait(10);
        m_w.pProject = project();
        return m_w.pWindow->windowTitle().endsWith(file) ? file : QString();
    }

    // The plate's frames again as deep files in place of the 8-bit ones: "dpx" 10-bit codes
    // whose two low bits vary from pixel to pixel, "exr" half values from -0.25 to almost
    // 4.0, "tif" 16-bit values whose low byte varies; "float" and "half" OpenEXR files of the
    // same values with the highlight and the value below 0. The first frame's path.
    QString qstrDeepenPlate(const QString& kind)
    {
        using namespace standin::imaging;
        const QStringList pngs = QDir(m_qstrPlates).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
        QString first;
        for (const QString& name : pngs) {
            const QString path = QDir(m_qstrPlates).filePath(name);
            const Result<Frame> read = frReadFrame(path.toStdString());
            if (!read)
                return QString();
            const Image8 bytes = read->toImage8();
            const bool floats = kind == QLatin1String("float") || kind == QLatin1String("half");
            const SampleDepth depth = kind == QLatin1String("dpx")              ? SampleDepth::u16(10)
                : kind == QLatin1String("exr") || kind == QLatin1String("half") ? SampleDepth::half()
                : kind == QLatin1String("float")                                ? SampleDepth::f32()
                                                                                : SampleDepth::u16(16);
            Frame deep(bytes.width(), bytes.height(), bytes.channels(), depth);
            for (int y = 0; y < bytes.height(); ++y)
                for (int i = 0; i < bytes.width() * bytes.channels(); ++i) {
                    const int v = bytes.row(y)[i];
                    const int x = i / bytes.channels();
                    float value = 0.0f;
                    if (depth.floating())
                        value = float(v) / 64.0f - 0.25f;
                    else if (depth.iBits == 10)
                        value = float(v * 4 + (x + 2 * y) % 4) / 1023.0f;
                    else
                        value = float(v * 256 + (x * 37 + y * 11) % 256) / 65535.0f;
                    deep.imageF().row(y)[i] = value;
                }
            if (floats) {
                const int channels = bytes.channels();
                deep.imageF().at(kptHighlight.x(), kptHighlight.y(), 0) = 16.0f;
                deep.imageF().at(kptBelowZero.x(), kptBelowZero.y(), std::min(1, channels - 1)) = -0.5f;
            }
            const QString target
                = QDir(m_qstrPlates)
                      .filePath(QFileInfo(name).completeBaseName() + "." + (floats ? QStringLiteral("exr") : kind));
            if (!stWriteFrame(target.toStdString(), deep).ok() || !QFile::remove(path))
                return QString();
            if (first.isEmpty())
                first = target;
        }
        return first;
    }

    // A 10-bit log plate (gamma 0.6) read through its conversion, in float or else 16 bits, and
    // a Stabilize render of it in OpenEXR whose fixed frame leaves every pixel alone: the
    // plate's and the render's files of the rendered frame.
    void vRenderLogPlate(bool toFloat, testenv::DialogDriver& driver, QString& plateFile, QString& renderFile)
    {
        pGetUserSettings()->setValue(QStringLiteral("ResultClipFileFormat"), QStringLiteral("exr"));
        QVERIFY(!qstrCreateProject(QStringLiteral("dpx")).isEmpty());
        CW_ClipInfo plate = *pcstctGetClipInfo(project(), 1);
        plate.colourspace.iInputColourspace = 1;
        plate.colourspace.fGamma = 0.6f;
        plate.colourspace.bConvertToFloat = toFloat;
        vSetClipInfo(project(), 1, plate, nullptr);
        vAddTrackedLayer();
        CW_StabilizeParameterSet* p = pGetStabilizeParameters(project(), m_w.iLayer);
        p->pAllMotion->setStaticValue(true);
        p->pFixedFrames->setValueAt(true, float(kiRenderedFrame));
        QVERIFY(bRenderOn(QStringLiteral("Stabilize")));
        QCOMPARE(driver.qslMessages(), QStringList());
        const QStringList plates = QDir(m_qstrPlates).entryList({"*.dpx"}, QDir::Files, QDir::Name);
        QCOMPARE(plates.size(), kiFrames);
        const QString number = QFileInfo(plates[kiRenderedFrame]).completeBaseName().section(QLatin1Char('.'), -1);
        const QStringList renders = QDir(m_qstrResults).entryList({"*." + number + ".exr"}, QDir::Files, QDir::Name);
        QCOMPARE(renders.size(), 1);
        plateFile = QDir(m_qstrPlates).filePath(plates[kiRenderedFrame]);
        renderFile = QDir(m_qstrResults).filePath(renders[0]);
    }

    // A layer whose shape and surface follow the plane on every frame.
    void vAddTrackedLayer()
    {
        m_w.iLayer = testenv::iDrawTrackingLayer(project(), insertpage::vecPlane(0));
        standin::LayerGeometry geometry = standin::testing::stctGetLayerGeometry(project(), m_w.iLayer);
        geometry.mapShapeKeys.clear();
        geometry.mapSurfaceKeys.clear();
        for (int k = 0; k < kiFrames; ++k) {
            const std::vector<QPointF> plane = insertpage::vecPlane(k);
            const QPointF centre = (plane[0] + plane[1] + plane[2] + plane[3]) / 4.0;
            std::vector<standin::ShapePoint> shape(4);
            standin::SurfaceCorners surface;
            for (std::size_t i = 0; i < 4; ++i) {
                const QPointF outer = centre + (plane[i] - centre) * 1.15;
                shape[i].dX = outer.x();
                shape[i].dY = outer.y();
                surface[i] = plane[i];
            }
            geometry.mapShapeKeys[unsigned(k)] = shape;
            geometry.mapSurfaceKeys[unsigned(k)] = surface;
        }
        standin::testing::vSetLayerGeometry(project(), m_w.iLayer, geometry);
    }

    // What the page needs to render, the page shown, Render This clicked on the rendered
    // frame; false when the run could not start.
    bool bRenderOn(const QString& page)
    {
        if (page == QLatin1String("Stabilize") || page == QLatin1String("Remove")) {
            vAddTrackedLayer();
        } else if (page == QLatin1String("Insert")) {
            vAddTrackedLayer();
            const CW_CLIP_ID checker = insertpage::eRegisterFileClip(
                project(), m_pDir->filePath(QStringLiteral("checker")), QStringLiteral("checker"), kiFrames);
            if (checker == 0 || !m_w.bChooseInsertClip(checker))
                return false;
        } else if (page == QLatin1String("Lens")) {
            CW_CameraParameterSet* camera = pGetClipCameraParameters(project(), 1);
            camera->pCameraModel->setStaticValue(1);
            camera->pK1->setStaticValue(-0.14f);
        }
        m_w.vShowTab(page);
        m_w.pWindow->sltUpdateGUI(2);
        m_w.vGoTo(kiRenderedFrame);
        return m_w.bRun(m_w.pWindow->btnRenderThis);
    }

    QStringList qslPlateFolder() const { return QDir(m_qstrPlates).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    // Every page whose Render This writes frames.
    static void vPagesTable()
    {
        QTest::addColumn<QString>("page");
        for (const char* page : {"Stabilize", "Insert", "Lens"})
            QTest::newRow(page) << QString::fromLatin1(page);
    }

private slots:
    void initTestCase()
    {
        // As the program's start does: the I/O library's own checks, which the render
        // dialog asks.
        vBRD_InitialiseCallbacks(false);
        pGetUserSettings()->setValue(QStringLiteral("FirstRun"), false);
        pGetUserSettings()->setValue(QStringLiteral("AutosaveEnabled"), false);
        pGetUserSettings()->setValue(QStringLiteral("RelativeOutputDirectory"), QStringLiteral("Results"));
        pGetUserSettings()->setValue(QStringLiteral("OutputDirectoryAbsolutePath"), false);
        // As the program's start does: the I/O library's own checks, which the render dialog asks.
        vBRD_InitialiseCallbacks(false);
        QVERIFY(m_w.bMakeInsert());
    }

    void init()
    {
        pGetUserSettings()->setValue(QStringLiteral("ResultClipFileFormat"), QStringLiteral("tif"));
        m_pDir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_pDir->isValid());
        QVERIFY(!insertpage::qstrWriteChecker(
            m_pDir->filePath(QStringLiteral("checker")), QStringLiteral("checker"), kiFrames)
                     .isEmpty());
        m_qstrPlates = m_pDir->filePath(QStringLiteral("plates"));
        m_qstrResults = m_pDir->filePath(QStringLiteral("plates/Results"));
        standin::testing::vResetRenderTimings();
    }

    void cleanup()
    {
        m_w.bWaitIdle();
        if (bIsValidInstance(project())) {
            testenv::DialogDriver driver;
            vSetProjectHasChanged(project(), false);
            m_w.pWindow->sltFileCloseProject();
        }
        m_w.pProject = nullptr;
        if (!m_w.pWindow->isVisible()) {
            m_w.pWindow->show();
            QVERIFY(QTest::qWaitForWindowExposed(m_w.pWindow));
        }
        m_w.vShowTab(QStringLiteral("Insert"));
        standin::testing::vResetFrameSteps();
        standin::testing::vReset();
    }

    void cleanupTestCase() { m_w.vDestroy(); }

    void rendersGoToTheResultsFolder_data() { vPagesTable(); }

    // The frames go to the project's Results folder in the preferences' format; the source
    // clip's folder holds its own frames and nothing else.
    void rendersGoToTheResultsFolder()
    {
        QFETCH(QString, page);
        testenv::DialogDriver driver;
        const QString file = qstrCreateProject();
        QCOMPARE(QFileInfo(file).absolutePath(), QDir(m_qstrResults).absolutePath());
        const QStringList sources = qslPlateFolder();
        QCOMPARE(sources.size(), kiFrames);
        QVERIFY(bRenderOn(page));
        QCOMPARE(driver.qslMessages(), QStringList());

        const std::vector<CW_CLIP_ID> rendered = vecRenderedClips(project());
        QVERIFY(!rendered.empty());
        for (CW_CLIP_ID clip : rendered) {
            const CW_ClipInfo* info = pcstctGetClipInfo(project(), clip);
            QCOMPARE(QDir(info->qstrFolder).absolutePath(), QDir(m_qstrResults).absolutePath());
            const QString frame = QDir(m_qstrResults)
                                      .filePath(QStringLiteral("%1.%2.tif")
                                                    .arg(qstrGetClipName(project(), clip))
                                                    .arg(1001 + kiRenderedFrame));
            QVERIFY2(QFile::exists(frame),
                qPrintable(frame + QStringLiteral(" not among ")
                    + QDir(m_qstrResults).entryList(QDir::Files).join(QLatin1Char(' '))));
        }
        QCOMPARE(qslPlateFolder(), sources);
    }

    void resultFormatWithoutAWriterIsRefused_data() { vPagesTable(); }

    // Cineon, which is read but not written, as the result format: the render is refused with
    // the format named, and no frame is written in any format anywhere.
    void resultFormatWithoutAWriterIsRefused()
    {
        QFETCH(QString, page);
        pGetUserSettings()->setValue(QStringLiteral("ResultClipFileFormat"), QStringLiteral("cin"));
        testenv::DialogDriver driver;
        QVERIFY(!qstrCreateProject().isEmpty());
        const QStringList before = QDir(m_qstrResults).entryList(QDir::Files);
        bRenderOn(page);
        QTRY_VERIFY_WITH_TIMEOUT(!driver.qslMessages().isEmpty(), 10000);
        QVERIFY2(driver.qslMessages().join(QLatin1Char('\n')).contains(QStringLiteral("\"CIN\"")),
            qPrintable(driver.qslMessages().join(QLatin1Char('\n'))));
        QCOMPARE(QDir(m_qstrResults).entryList(QDir::Files), before);
        QCOMPARE(qslPlateFolder().size(), kiFrames);
    }

    void rendersReadBackEqualInTheFilmFormats_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("format");
        for (const char* page : {"Stabilize", "Insert", "Lens"})
            for (const char* format : {"dpx", "exr"})
                QTest::addRow("%s as %s", page, format) << QString::fromLatin1(page) << QString::fromLatin1(format);
    }

    // The same render with "dpx" or "exr" as the result format writes files of that format
    // that read back with the pixels of the TIFF frames it writes otherwise.
    void rendersReadBackEqualInTheFilmFormats()
    {
        QFETCH(QString, page);
        QFETCH(QString, format);
        QMap<QString, QImage> rendered;
        for (const QString& suffix : {QStringLiteral("tif"), format}) {
            pGetUserSettings()->setValue(QStringLiteral("ResultClipFileFormat"), suffix);
            testenv::DialogDriver driver;
            QVERIFY(!qstrCreateProject().isEmpty());
            QVERIFY(bRenderOn(page));
            QCOMPARE(driver.qslMessages(), QStringList());
            const QStringList files = QDir(m_qstrResults).entryList({"*." + suffix}, QDir::Files, QDir::Name);
            QVERIFY(!files.isEmpty());
            for (const QString& name : files) {
                QImageReader reader(QDir(m_qstrResults).filePath(name));
                QCOMPARE(QString(reader.format()), suffix == "tif" ? QStringLiteral("tiff") : suffix);
                // Premultiplied: TIFF keeps the layer's colour premultiplied by its alpha.
                const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
                QVERIFY2(!image.isNull(), qPrintable(name + ": " + reader.errorString()));
                const QString stem = QFileInfo(name).completeBaseName();
                if (suffix == "tif")
                    rendered.insert(stem, image);
                else
                    QVERIFY2(image == rendered.value(stem), qPrintable(name));
            }
            QCOMPARE(files.size(), rendered.size());
            m_w.bWaitIdle();
            vSetProjectHasChanged(project(), false);
            m_w.pWindow->sltFileCloseProject();
            m_w.pProject = nullptr;
            standin::testing::vReset();
            QVERIFY(QDir(m_qstrResults).removeRecursively());
        }
    }

    void deepPlatesRenderAtTheirDepth_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("plate");
        for (const char* page : {"Stabilize", "Insert"})
            for (const char* plate : {"dpx", "exr"})
                QTest::addRow("%s, %s plate", page, plate) << QString::fromLatin1(page) << QString::fromLatin1(plate);
    }

    // A 10-bit DPX plate rendered to DPX gives a 10-bit DPX, a half OpenEXR plate (values
    // to almost 4.0 and below 0) rendered to OpenEXR a half OpenEXR; the pixels the render
    // leaves alone are the plate's exactly (Stabilize with its fixed frame rendered leaves
    // them all alone, Insert those away from the layer's shape).
    void deepPlatesRenderAtTheirDepth()
    {
        using namespace standin::imaging;
        QFETCH(QString, page);
        QFETCH(QString, plate);
        pGetUserSettings()->setValue(QStringLiteral("ResultClipFileFormat"), plate);
        testenv::DialogDriver driver;
        QVERIFY(!qstrCreateProject(plate).isEmpty());
        if (page == QLatin1String("Stabilize")) {
            vAddTrackedLayer();
            CW_StabilizeParameterSet* p = pGetStabilizeParameters(project(), m_w.iLayer);
            p->pAllMotion->setStaticValue(true);
            p->pFixedFrames->setValueAt(true, float(kiRenderedFrame));
        }
        QVERIFY(bRenderOn(page));
        QCOMPARE(driver.qslMessages(), QStringList());
        const QStringList plates = QDir(m_qstrPlates).entryList({"*." + plate}, QDir::Files, QDir::Name);
        QCOMPARE(plates.size(), kiFrames);
        const QString name = plates[kiRenderedFrame];
        // The frame's number as the file names carry it, the rendered files too.
        const QString number = QFileInfo(name).completeBaseName().section(QLatin1Char('.'), -1);
        const Result<Frame> source = frReadFrame(QDir(m_qstrPlates).filePath(name).toStdString());
        QVERIFY2(source.ok(), source.error().c_str());
        const SampleDepth depth = plate == QLatin1String("dpx") ? SampleDepth::u16(10) : SampleDepth::half();
        QVERIFY(source->depth() == depth);
        const QStringList files = QDir(m_qstrResults).entryList({"*." + plate}, QDir::Files, QDir::Name);
        QVERIFY(!files.isEmpty());
        const std::vector<QPointF> plane = insertpage::vecPlane(kiRenderedFrame);
        const QPointF centre = (plane[0] + plane[1] + plane[2] + plane[3]) / 4.0;
        int compared = 0;
        for (const QString& file : files) {
            // The composite (or the steadied frame), not the Insert page's layer clip.
            if (file.contains(QStringLiteral("Layer")) || !file.endsWith("." + number + "." + plate))
                continue;
            const Result<Frame> made = frReadFrame(QDir(m_qstrResults).filePath(file).toStdString());
            QVERIFY2(made.ok(), made.error().c_str());
            QVERIFY2(made->depth() == depth, qPrintable(file + ": " + QString::fromStdString(strDepthName(made->depth()))));
            QCOMPARE(made->width(), source->width());
            QCOMPARE(made->height(), source->height());
            const ImageF a = made->imageF();
            const ImageF b = source->imageF();
            const int channels = std::min(a.channels(), b.channels());
            QVERIFY(channels >= 3);
            int same = 0;
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width(); ++x) {
                    const QPointF at(x, y);
                    // Away from the insert's shape by a few pixels.
                    if (page == QLatin1String("Insert")) {
                        bool near = true;
                        for (std::size_t i = 0; i < 4 && near; ++i) {
                            const QPointF c = centre + (plane[i] - centre) * 1.25;
                            const QPointF d = centre + (plane[(i + 1) % 4] - centre) * 1.25;
                            const double side = (at.x() - c.x()) * (d.y() - c.y()) - (at.y() - c.y()) * (d.x() - c.x());
                            near = side <= 0.0;
                        }
                        if (near)
                            continue;
                    }
                    for (int c = 0; c < channels; ++c)
                        QVERIFY2(a.at(x, y, c) == b.at(x, y, c),
                            qPrintable(QStringLiteral("%1 (%2, %3) channel %4: %5, the plate's %6")
                                           .arg(file)
                                           .arg(x)
                                           .arg(y)
                                           .arg(c)
                                           .arg(double(a.at(x, y, c)), 0, 'g', 9)
                                           .arg(double(b.at(x, y, c)), 0, 'g', 9)));
                    ++same;
                }
            QVERIFY(same > a.width() * a.height() / 2);
            ++compared;
        }
        QCOMPARE(compared, 1);
    }

    void floatPlatesKeepTheirValuesInTiff_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("plate");
        for (const char* page : {"Stabilize", "Insert"})
            for (const char* plate : {"float", "half"})
                QTest::addRow("%s, %s plate", page, plate) << QString::fromLatin1(page) << QString::fromLatin1(plate);
    }

    // With TIFF, the default result format, a float or half OpenEXR plate's highlight of 16.0
    // and its value of -0.5 reach the rendered TIFF file as 32-bit floats (as the toolkit's
    // own TIFF reader reads them), and the render dialog's export of the rendered clip to
    // OpenEXR keeps them; nothing is asked on the way.
    void floatPlatesKeepTheirValuesInTiff()
    {
        using namespace standin::imaging;
        QFETCH(QString, page);
        QFETCH(QString, plate);
        testenv::DialogDriver driver;
        QVERIFY(!qstrCreateProject(plate).isEmpty());
        if (page == QLatin1String("Stabilize")) {
            vAddTrackedLayer();
            CW_StabilizeParameterSet* p = pGetStabilizeParameters(project(), m_w.iLayer);
            p->pAllMotion->setStaticValue(true);
            p->pFixedFrames->setValueAt(true, float(kiRenderedFrame));
        }
        QVERIFY(bRenderOn(page));
        QCOMPARE(driver.qslMessages(), QStringList());
        // The composite (or the steadied frame) the viewer shows now, not the Insert page's
        // layer clip.
        const CW_CLIP_ID rendered = eGetClipIDToDisplay(project());
        const QString path = standin::qstrClipFramePath(project(), rendered, unsigned(kiRenderedFrame));
        QVERIFY2(path.endsWith(QLatin1String(".tif")) && QFile::exists(path), qPrintable(path));
        QImageReader reader(path);
        const QImage toolkit = reader.read();
        QVERIFY2(toolkit.format() == QImage::Format_RGBX32FPx4 || toolkit.format() == QImage::Format_RGBA32FPx4,
            qPrintable(path + QStringLiteral(": format %1 %2").arg(int(toolkit.format())).arg(reader.errorString())));
        const auto value = [](const QImage& image, const QPoint& at, int channel) {
            return reinterpret_cast<const float*>(image.constScanLine(at.y()))[4 * at.x() + channel];
        };
        QCOMPARE(value(toolkit, kptHighlight, 0), 16.0f);
        QCOMPARE(value(toolkit, kptBelowZero, 1), -0.5f);

        // The render dialog, as Export Rendered Clip opens it on the clip shown: the rendered
        // frame alone into OpenEXR files.
        const QString out = m_pDir->filePath(QStringLiteral("export"));
        QVERIFY(QDir().mkpath(out));
        const QString shown = QString::number(1001 + kiRenderedFrame);
        bool exported = false;
        QString refused;
        driver.handler = [&](QWidget* modal) {
            auto* dialog = qobject_cast<RenderDialog*>(modal);
            if (!dialog)
                return false;
            const auto type = [](QLineEdit* edit, const QString& text) {
                edit->setFocus();
                edit->selectAll();
                QTest::keyClicks(edit, text);
                QTest::keyClick(edit, Qt::Key_Tab);
            };
            type(dialog->sequenceDirectoryTextbox, out);
            type(dialog->sequencePrefixTextbox, QStringLiteral("final."));
            type(dialog->startFrameTextbox, shown);
            type(dialog->endFrameTextbox, shown);
            dialog->imageSequenceFormatCombo->setCurrentIndex(
                dialog->imageSequenceFormatCombo->findText(QStringLiteral(".exr"), Qt::MatchFixedString));
            dialog->validateInputForRenderType();
            QPushButton* ok = dialog->buttonBox->button(QDialogButtonBox::Ok);
            exported = ok->isEnabled();
            refused = QStringList {dialog->formatWarningLabel->text(), dialog->imageSequenceFormatCombo->currentText(),
                dialog->sequenceDirectoryTextbox->text(), dialog->startFrameTextbox->text(),
                dialog->endFrameTextbox->text(), dialog->indexStartTextbox->text(), dialog->indexWidthTextbox->text()}
                          .join(QLatin1Char('|'));
            // Queued, so that the driver answers any box it opens meanwhile.
            QTimer::singleShot(0, dialog, [dialog, ok, exported] {
                if (exported)
                    QTest::mouseClick(ok, Qt::LeftButton);
                else
                    dialog->reject();
            });
            return true;
        };
        m_w.pWindow->actFileSaveClip->trigger();
        QVERIFY2(exported, qPrintable(refused));
        QVERIFY(m_w.bWaitIdle());
        QCOMPARE(driver.qslMessages(), QStringList());
        const QStringList written = QDir(out).entryList(QDir::Files);
        QCOMPARE(written.size(), 1);
        const Result<Frame> saved = frReadFrame(QDir(out).filePath(written.front()).toStdString());
        QVERIFY2(saved.ok(), saved.error().c_str());
        QVERIFY2(saved->depth() == SampleDepth::f32(), strDepthName(saved->depth()).c_str());
        QCOMPARE(saved->imageF().at(kptHighlight.x(), kptHighlight.y(), 0), 16.0f);
        QCOMPARE(saved->imageF().at(kptBelowZero.x(), kptBelowZero.y(), 1), -0.5f);
    }

    void formatLossAskedBeforeTheFirstFrame_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("plate");
        QTest::addColumn<QString>("format");
        // The button clicked in the question; none when no question may come.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("question");
        const QString clipped
            = QStringLiteral(" files cannot hold all of this clip's values: values above 1.0 and below 0 are clipped.");
        QTest::newRow("Stabilize, float plate into PNG, stopped") << "Stabilize" << "float" << "png" << "Stop" << "PNG" + clipped;
        QTest::newRow("Stabilize, float plate into DPX, gone on") << "Stabilize" << "float" << "dpx" << "Go On" << "DPX" + clipped;
        QTest::newRow("Insert, half plate into PNG, stopped") << "Insert" << "half" << "png" << "Stop" << "PNG" + clipped;
        QTest::newRow("Insert, float plate into DPX, gone on") << "Insert" << "float" << "dpx" << "Go On" << "DPX" + clipped;
        QTest::newRow("Lens, float plate into PNG, stopped") << "Lens" << "float" << "png" << "Stop" << "PNG" + clipped;
        QTest::newRow("Remove, float plate into DPX, stopped") << "Remove" << "float" << "dpx" << "Stop" << "DPX" + clipped;
        QTest::newRow("Stabilize, 10-bit plate into JPEG, stopped")
            << "Stabilize" << "dpx" << "jpg" << "Stop"
            << "JPG files cannot hold all of this clip's values: the plate's 10 bits become 8.";
        QTest::newRow("Stabilize, float plate into TIFF") << "Stabilize" << "float" << "tif" << "" << "";
        QTest::newRow("Insert, float plate into OpenEXR") << "Insert" << "float" << "exr" << "" << "";
        QTest::newRow("Stabilize, 8-bit plate into PNG") << "Stabilize" << "" << "png" << "" << "";
    }

    // A render whose result format would lose part of the plate's values says what, naming
    // the format, before it writes anything: stopped, no file is written; gone on, the frames
    // are. A format that keeps the values asks nothing.
    void formatLossAskedBeforeTheFirstFrame()
    {
        QFETCH(QString, page);
        QFETCH(QString, plate);
        QFETCH(QString, format);
        QFETCH(QString, answer);
        QFETCH(QString, question);
        pGetUserSettings()->setValue(QStringLiteral("ResultClipFileFormat"), format);
        testenv::DialogDriver driver;
        QVERIFY(!qstrCreateProject(plate).isEmpty());
        QStringList asked;
        driver.handler = [&](QWidget* modal) { return testenv::bAnswerFormatLoss(modal, answer, asked); };
        const QStringList before = QDir(m_qstrResults).entryList(QDir::Files);
        bRenderOn(page);
        QVERIFY(m_w.bWaitIdle());
        QStringList messages = driver.qslMessages();
        if (answer.isEmpty()) {
            QCOMPARE(asked, QStringList());
        } else {
            QCOMPARE(asked, QStringList {question + QStringLiteral("\n\nGo on and write the files, or stop?")});
            messages.removeOne(asked.front());
        }
        QCOMPARE(messages, QStringList());
        const QStringList frames = QDir(m_qstrResults).entryList({"*." + format}, QDir::Files);
        if (answer == QLatin1String("Stop")) {
            QCOMPARE(QDir(m_qstrResults).entryList(QDir::Files), before);
        } else {
            QVERIFY2(!frames.isEmpty(), qPrintable(QDir(m_qstrResults).entryList(QDir::Files).join(QLatin1Char(' '))));
        }
    }

    void workingTypeReachesTheRenders_data()
    {
        QTest::addColumn<bool>("toFloat");
        QTest::newRow("Convert to Float") << true;
        QTest::newRow("neither box: 16 bits") << false;
    }

    // A 10-bit log plate read through its conversion: Stabilize (its fixed frame leaves every
    // pixel alone) renders in the working type, so the OpenEXR written is float (or 16-bit
    // values in half) holding each code's linear light.
    void workingTypeReachesTheRenders()
    {
        using namespace standin::imaging;
        QFETCH(bool, toFloat);
        testenv::DialogDriver driver;
        QString plateFile;
        QString renderFile;
        vRenderLogPlate(toFloat, driver, plateFile, renderFile);
        if (QTest::currentTestFailed())
            return;
        const Result<Frame> source = frReadFrame(plateFile.toStdString());
        QVERIFY(source.ok());
        const Result<Frame> made = frReadFrame(renderFile.toStdString());
        QVERIFY2(made.ok(), made.error().c_str());
        // Float stays float; 16-bit values go to OpenEXR as half.
        QCOMPARE(QString::fromStdString(strDepthName(made->depth())), toFloat ? QStringLiteral("float") : QStringLiteral("half"));
        const double floor = std::pow(10.0, (95.0 - 685.0) * 0.002 / 0.6);
        const ImageF a = made->imageF();
        const ImageF b = source->imageF();
        QCOMPARE(a.width(), b.width());
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                for (int c = 0; c < 3; ++c) {
                    const double code = std::round(double(b.at(x, y, c)) * 1023.0);
                    double linear = (std::pow(10.0, (code - 685.0) * 0.002 / 0.6) - floor) / (1.0 - floor);
                    // 16 bits: 0..1 in steps of 1/65535, then half.
                    if (!toFloat)
                        linear = std::round(std::clamp(linear, 0.0, 1.0) * 65535.0) / 65535.0;
                    const double tolerance = toFloat ? 1e-5 * std::fabs(linear) + 1e-7 : 1e-3 * std::fabs(linear) + 1e-6;
                    QVERIFY2(std::fabs(a.at(x, y, c) - linear) <= tolerance,
                        qPrintable(QStringLiteral("(%1, %2) channel %3: %4, not %5 (code %6)")
                                       .arg(x).arg(y).arg(c).arg(double(a.at(x, y, c)), 0, 'g', 9).arg(linear, 0, 'g', 9).arg(code)));
                }
    }

    void exportPutsThePlatesConversionBack_data()
    {
        QTest::addColumn<bool>("reapply");
        QTest::newRow("ticked as it opens: the plate's codes") << true;
        QTest::newRow("unticked: the render's linear light") << false;
    }

    // A 10-bit log plate converted to float and a Stabilize render of it (its fixed frame
    // leaves every pixel alone) in OpenEXR, saved with Export Rendered Clip as DPX: with
    // "Re-apply original gamma/log" ticked the file holds the plate's codes (within half a
    // code), unticked the render's linear light (clamped to 0..1 in 16 bits).
    void exportPutsThePlatesConversionBack()
    {
        using namespace standin::imaging;
        QFETCH(bool, reapply);
        testenv::DialogDriver driver;
        QString plateFile;
        QString renderFile;
        vRenderLogPlate(true, driver, plateFile, renderFile);
        if (QTest::currentTestFailed())
            return;

        const QString out = m_pDir->filePath(QStringLiteral("delivery"));
        QVERIFY(QDir().mkpath(out));
        const QString shown = QString::number(1001 + kiRenderedFrame);
        bool offered = false;
        QString refused;
        QStringList asked;
        driver.handler = [&](QWidget* modal) {
            // The float render into DPX is asked about; the user goes on.
            if (testenv::bAnswerFormatLoss(modal, QStringLiteral("Go On"), asked))
                return true;
            auto* dialog = qobject_cast<RenderDialog*>(modal);
            if (!dialog || !QTest::qWaitForWindowActive(dialog))
                return false;
            offered = dialog->reapplyGammaCheckbox->isEnabled() && dialog->reapplyGammaCheckbox->isChecked();
            if (!reapply)
                QTest::mouseClick(dialog->reapplyGammaCheckbox, Qt::LeftButton, {},
                    QPoint(4, dialog->reapplyGammaCheckbox->height() / 2));
            const auto type = [](QLineEdit* edit, const QString& text) {
                edit->setFocus();
                edit->selectAll();
                QTest::keyClicks(edit, text);
                QTest::keyClick(edit, Qt::Key_Tab);
            };
            type(dialog->sequenceDirectoryTextbox, out);
            type(dialog->sequencePrefixTextbox, QStringLiteral("final."));
            type(dialog->startFrameTextbox, shown);
            type(dialog->endFrameTextbox, shown);
            type(dialog->indexStartTextbox, shown);
            // The format chosen with the keyboard, as the arrow keys move through the list.
            QComboBox* formats = dialog->imageSequenceFormatCombo;
            const int dpx = formats->findText(QStringLiteral(".dpx"));
            formats->setFocus();
            while (dpx >= 0 && formats->currentIndex() != dpx)
                QTest::keyClick(formats, formats->currentIndex() < dpx ? Qt::Key_Down : Qt::Key_Up);
            QPushButton* ok = dialog->buttonBox->button(QDialogButtonBox::Ok);
            if (!ok->isEnabled() || formats->currentText() != QLatin1String(".dpx")) {
                refused = formats->currentText() + QLatin1Char(' ') + dialog->formatWarningLabel->text();
                dialog->reject();
                return true;
            }
            // Queued, so that the driver answers the question the click raises.
            QTimer::singleShot(0, ok, [ok] { QTest::mouseClick(ok, Qt::LeftButton); });
            return true;
        };
        QAction* save = m_w.pWindow->actFileSaveClip;
        QVERIFY(save->isEnabled());
        save->trigger();
        QVERIFY(m_w.bWaitIdle());
        QCOMPARE(driver.qslMessages(), asked);
        QVERIFY(offered);
        QCOMPARE(refused, QString());
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].startsWith(QLatin1String("DPX files cannot hold")), qPrintable(asked[0]));
        QCOMPARE(QDir(out).entryList(QDir::Files), QStringList {"final." + shown + ".dpx"});

        const Result<Frame> made = frReadFrame(QDir(out).filePath("final." + shown + ".dpx").toStdString());
        QVERIFY2(made.ok(), made.ok() ? "" : made.error().c_str());
        const Result<Frame> source = frReadFrame(plateFile.toStdString());
        const Result<Frame> render = frReadFrame(renderFile.toStdString());
        QVERIFY(source.ok() && render.ok());
        QCOMPARE(made->width(), source->width());
        const ImageF a = made->imageF();
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                for (int c = 0; c < 3; ++c) {
                    const double got = a.at(x, y, c);
                    const double code = double(source->imageF().at(x, y, c)) * 1023.0;
                    const double linear = render->imageF().at(x, y, c);
                    const bool near = reapply
                        ? std::fabs(got * 1023.0 - code) <= 0.5
                        : std::fabs(got - std::round(std::clamp(linear, 0.0, 1.0) * 65535.0) / 65535.0) <= 1e-7;
                    QVERIFY2(near,
                        qPrintable(QStringLiteral("(%1, %2) channel %3: %4 (code %5), the plate's code %6, "
                                                  "the render's %7")
                                       .arg(x)
                                       .arg(y)
                                       .arg(c)
                                       .arg(got, 0, 'g', 9)
                                       .arg(got * 1023.0, 0, 'f', 3)
                                       .arg(code, 0, 'f', 1)
                                       .arg(linear, 0, 'g', 9)));
                }
    }

    void framesAreWrittenWhole_data() { vPagesTable(); }

    // A frame rendered again is written aside and renamed over the earlier file, which stays
    // whole until then; a write that fails on the way leaves the earlier frame as it was, no
    // stray file, and the failure told.
    void framesAreWrittenWhole()
    {
        QFETCH(QString, page);
        testenv::DialogDriver driver;
        QVERIFY(!qstrCreateProject().isEmpty());
        QVERIFY(bRenderOn(page));
        QCOMPARE(driver.qslMessages(), QStringList());
        const QStringList files = QDir(m_qstrResults).entryList({QStringLiteral("*.tif")}, QDir::Files, QDir::Name);
        QVERIFY(!files.isEmpty());
        QMap<QString, QByteArray> bytes;
        QMap<QString, ino_t> nodes;
        for (const QString& name : files) {
            bytes.insert(name, baRead(QDir(m_qstrResults).filePath(name)));
            nodes.insert(name, uiNode(QDir(m_qstrResults).filePath(name)));
        }

        // While a new frame waits to be put in place, the files not yet replaced are
        // untouched (the Insert page writes two clips' frames, one after the other).
        int waits = 0;
        QStringList touched;
        standin::testing::vSetCallHook("bCommitFrameFile", [&](unsigned int) {
            int replaced = 0;
            for (const QString& name : files) {
                const QString path = QDir(m_qstrResults).filePath(name);
                if (uiNode(path) != nodes.value(name))
                    ++replaced;
                else if (baRead(path) != bytes.value(name))
                    touched << name;
            }
            if (replaced != waits++)
                touched << QStringLiteral("%1 replaced before wait %2").arg(replaced).arg(waits);
        });
        QVERIFY(m_w.bRun(m_w.pWindow->btnRenderThis));
        standin::testing::vSetCallHook("bCommitFrameFile", {});
        QCOMPARE(waits, int(files.size()));
        QCOMPARE(touched, QStringList());
        for (const QString& name : files) {
            QVERIFY2(uiNode(QDir(m_qstrResults).filePath(name)) != nodes.value(name), qPrintable(name));
            nodes[name] = uiNode(QDir(m_qstrResults).filePath(name));
        }

        standin::testing::vSetStepFault("bCommitFrameFile", kiRenderedFrame, standin::testing::StepFault::ReturnFalse);
        QVERIFY(m_w.bRun(m_w.pWindow->btnRenderThis));
        QTRY_VERIFY_WITH_TIMEOUT(!driver.qslMessages().isEmpty(), 10000);
        QVERIFY2(driver.qslMessages().join(QLatin1Char('\n')).contains(QStringLiteral("could not be written")),
            qPrintable(driver.qslMessages().join(QLatin1Char('\n'))));
        QCOMPARE(QDir(m_qstrResults).entryList(QDir::Files | QDir::Hidden, QDir::Name).size(), files.size() + 1);
        for (const QString& name : files) {
            QCOMPARE(uiNode(QDir(m_qstrResults).filePath(name)), nodes.value(name));
            QCOMPARE(baRead(QDir(m_qstrResults).filePath(name)), bytes.value(name));
        }
    }

    void fullDiskStopsTheRun_data()
    {
        QTest::addColumn<QString>("page");
        // Files a frame writes: the Insert page writes its output clip and its layer clip.
        QTest::addColumn<int>("filesPerFrame");
        QTest::newRow("Stabilize") << QStringLiteral("Stabilize") << 1;
        QTest::newRow("Insert") << QStringLiteral("Insert") << 2;
        QTest::newRow("Lens") << QStringLiteral("Lens") << 1;
    }

    // The disk fills up while Render Forwards runs from 1001, once 1001 and 1002 are written:
    // the run stops at 1003 with one message naming that frame and the folder; 1001 and 1002
    // stay whole, 1003 keeps the file an earlier render left, nothing after it is written and
    // no temporary file stays behind.
    void fullDiskStopsTheRun()
    {
        QFETCH(QString, page);
        QFETCH(int, filesPerFrame);
        testenv::DialogDriver driver;
        const QString projectFile = QFileInfo(qstrCreateProject()).fileName();
        QVERIFY(!projectFile.isEmpty());
        QVERIFY(bRenderOn(page));
        QCOMPARE(driver.qslMessages(), QStringList());
        const QDir results(m_qstrResults);
        const QString third = QStringLiteral(".%1.tif").arg(1001 + kiRenderedFrame);
        QStringList stems = results.entryList({QLatin1Char('*') + third}, QDir::Files);
        QCOMPARE(int(stems.size()), filesPerFrame);
        QMap<QString, QByteArray> earlier;
        for (QString& stem : stems) {
            earlier.insert(stem, baRead(results.filePath(stem)));
            stem.chop(third.size());
        }

        testenv::FileSizeLimit limit;
        std::atomic<int> commits {0};
        standin::testing::vSetCallHook("bCommitFrameFile", [&](unsigned int) {
            if (++commits == 2 * filesPerFrame)
                limit.vSet(4096);
        });
        m_w.vGoTo(0);
        const bool ran = m_w.bRun(m_w.pWindow->btnRenderForwards);
        limit.vLift();
        standin::testing::vSetCallHook("bCommitFrameFile", {});
        QVERIFY(ran);
        QTRY_VERIFY_WITH_TIMEOUT(!driver.qslMessages().isEmpty(), 10000);
        const QString folder
            = QStringLiteral("in the folder \"%1\"").arg(QDir::toNativeSeparators(results.absolutePath()));
        QCOMPARE(driver.qslMessages().size(), 1);
        // The run stopped at that frame: no render step came after it.
        QList<int> stepped;
        for (const standin::LoggedStep& step : standin::testing::vecGetStepLog(project()))
            for (const char* render : {"bStabilizeSelection", "bRenderSurface", "bUndistort", "bDistort"})
                if (step.strOperation.rfind(render, 0) == 0)
                    stepped << int(step.uiFrame);
        QVERIFY(!stepped.isEmpty());
        QCOMPARE(stepped.back(), 2);
        QCOMPARE(*std::max_element(stepped.begin(), stepped.end()), 2);
        const QString message = driver.qslMessages().first();
        QVERIFY2(message.startsWith(QStringLiteral("Frame 1003 could not be written to \"")) && message.contains(folder)
                && message.endsWith(QStringLiteral(": File too large.")),
            qPrintable(message));

        QStringList expected {projectFile};
        for (const QString& stem : stems) {
            for (int number : {1001, 1002, 1003})
                expected << QStringLiteral("%1.%2.tif").arg(stem).arg(number);
            for (int number : {1001, 1002}) {
                const QString frame = results.filePath(QStringLiteral("%1.%2.tif").arg(stem).arg(number));
                QImageReader reader(frame);
                QCOMPARE(reader.read().size(), QSize(testenv::kiTrackingClipWidth, testenv::kiTrackingClipHeight));
            }
            const QString name = stem + third;
            QVERIFY2(baRead(results.filePath(name)) == earlier.value(name), qPrintable(name));
        }
        expected.sort();
        QCOMPARE(results.entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    }

    void savedProjectQuitsAndOpensAgain_data()
    {
        QTest::addColumn<bool>("retain");
        QTest::newRow("cached renders retained") << true;
        QTest::newRow("cached renders not retained") << false;
    }

    // Render, save, quit with the close question answered as a user does (the check box
    // set, Return), open the file again: the rendered clip keeps its name and its frame,
    // which the saved file lists, either way; no read error is drawn or shown.
    void savedProjectQuitsAndOpensAgain()
    {
        QFETCH(bool, retain);
        testenv::DialogDriver driver;
        const QString file = qstrCreateProject();
        QVERIFY(!file.isEmpty());
        QVERIFY(bRenderOn(QStringLiteral("Stabilize")));
        const CW_CLIP_ID output = eGetClipID(project(), QStringLiteral("Stabilize_plane"));
        QVERIFY(output != 0);
        const QString frame = QDir(m_qstrResults).filePath(QStringLiteral("Stabilize_plane.1003.tif"));
        QVERIFY(QFile::exists(frame));

        m_w.pWindow->sltFileSaveProject();
        QTRY_VERIFY_WITH_TIMEOUT(!m_w.pWindow->windowTitle().endsWith(QStringLiteral(" *")), 10000);
        QVERIFY(!bProjectHasChanged(project()));
        QVERIFY(baRead(file).contains("Stabilize_plane"));

        QString question;
        bool saveOffered = true;
        driver.handler = [&](QWidget* modal) {
            auto* dialog = qobject_cast<frmCloseProject*>(modal);
            if (!dialog)
                return false;
            question = dialog->label->text();
            saveOffered = dialog->buttonBox->button(QDialogButtonBox::Save)->isVisible();
            if (dialog->chkbxRetain->isChecked() != retain)
                QTest::mouseClick(
                    dialog->chkbxRetain, Qt::LeftButton, {}, QPoint(4, dialog->chkbxRetain->height() / 2));
            QTest::keyClick(dialog, Qt::Key_Return);
            return true;
        };
        m_w.pWindow->actFileExit->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!bIsValidInstance(m_w.pProject), 10000);
        QVERIFY2(!question.isEmpty(), "the close question was not asked");
        QVERIFY2(!question.contains(QStringLiteral("save the changes")), qPrintable(question));
        QVERIFY(!saveOffered);
        QVERIFY(QFile::exists(frame));
        QVERIFY(baRead(file).contains("Stabilize_plane"));

        m_w.pWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_w.pWindow));
        driver.handler = {};
        m_w.pWindow->sltFileOpenProject(file);
        QTRY_VERIFY_WITH_TIMEOUT(m_w.pWindow->windowTitle().endsWith(file), 10000);
        m_w.pProject = project();
        QVERIFY(!bProjectHasChanged(project()));
        QCOMPARE(eGetClipID(project(), QStringLiteral("Stabilize_plane")), output);
        QVERIFY(!standin::imgReadClipFrame(project(), output, kiRenderedFrame).isNull());
        std::vector<char> exists(kiFrames, 0);
        vGetFrameExists(project(), output, exists.data(), 0, kiFrames - 1);
        for (int k = 0; k < kiFrames; ++k)
            QCOMPARE(exists[std::size_t(k)] != 0, k == kiRenderedFrame);

        // The clip shown at the rendered frame: its picture, or a note that it is to be
        // rendered, never a read error.
        standin::testing::vResetRenderTimings();
        m_w.vShowTab(QStringLiteral("Track"));
        pGetViewOptionsManager()->setClipToDisplay(output, true);
        // From the first frame, whatever the frame slider was left at.
        m_w.vGoTo(0);
        m_w.vGoTo(kiRenderedFrame);
        QCOMPARE(int(uiGetFrameNumber(project())), kiRenderedFrame);
        QTRY_VERIFY2_WITH_TIMEOUT(standin::testing::stctGetRenderTimings().iLastDrawnFrame == kiRenderedFrame,
            qPrintable(QStringLiteral("frame %1 drawn, shown clip %2, current frame %3; %4")
                           .arg(standin::testing::stctGetRenderTimings().iLastDrawnFrame)
                           .arg(eGetClipIDToDisplay(project()))
                           .arg(uiGetFrameNumber(project()))
                           .arg(qstrDrawnTexts())),
            10000);
        QVERIFY2(!qstrDrawnTexts().contains(QStringLiteral("Unable to read")), qPrintable(qstrDrawnTexts()));
        QCOMPARE(driver.qslMessages(), QStringList());
    }

    // Saved and not changed since, with no render to keep: quitting asks nothing.
    void savedUnchangedProjectQuitsWithoutAQuestion()
    {
        testenv::DialogDriver driver;
        const QString file = qstrCreateProject();
        QVERIFY(!file.isEmpty());
        vSetPlaybackOutPoint(project(), 5);
        m_w.pWindow->vUpdateWindowTitle(project(), false);
        QVERIFY(m_w.pWindow->windowTitle().endsWith(QStringLiteral(" *")));
        m_w.pWindow->sltFileSaveProject();
        QTRY_VERIFY_WITH_TIMEOUT(!m_w.pWindow->windowTitle().endsWith(QStringLiteral(" *")), 10000);
        m_w.pWindow->actFileExit->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!bIsValidInstance(m_w.pProject), 10000);
        QCOMPARE(driver.seen.size(), 0);
    }
};

PLINTRA_TEST_MAIN(TstRenderOutputs)
#include "tst_renderoutputs.moc"
