// The render dialog as the user drives it: refusal without rendered clips, path cleaning and
// output naming, the frame-range rule, a rendered clip written and read back, the question
// before a format that loses the clip's values, the movie route, an export over the source
// files, a save stopped by a full disk, and the revert clip of a reopened dialog.
#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "app/CWKGUIThreadedProcess.h"
#include "app/ClipProbe.h"
#include "app/ProjectManagerInstance.h"
#include "app/Settings.h"
#include "brandor.h"
#include "clips/RenderDialog.h"
#include "mainwindow/frmMain.h"
#include "standin/media/FrameFile.h"
#include "standin/testing/testing.h"
#include "viewer/CWKLayerTable.h"
#include "viewer/frmLayerControls.h"
#include "velmor.h"
#include "velmor/layers.h"

#include <QImageReader>
#include <QImageWriter>
#include <cmath>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTabWidget>
#include <atomic>
#include <climits>
#include <cmath>

namespace {

// Each clip built here has ten frames, so with the usual first number 1001 its files run from 1001
// to 1010. The range and file count checks below count on that.
constexpr int kiRdFrames = 10;

// Builds the listing record of a PNG sequence made by vRdWriteFrames. The last number is
// inclusive: first 1001 gives 1001 + 10 - 1 = 1010. Tests with other file types overwrite the
// extension and iImageType of the returned record.
CW_ClipInfo stctRdFiles(const QString& folder, const QString& prefix, int first, int width, bool source)
{
    CW_ClipInfo files;
    files.qstrFolder = folder;
    files.qstrFileName = prefix;
    files.qstrThirdPart = QStringLiteral(".png");
    files.iFirstFileNumber = first;
    files.iLastFileNumber = first + kiRdFrames - 1;
    files.iThirdNumber = width;
    files.iImageFormat = 2;
    files.iImageType = 1;
    files.bSourceClip = source;
    return files;
}

// Writes ten PNG frames whose pixels depend on position, frame and seed, so that a wrong frame or
// a wrong clip shows in a pixel comparison. Red grows by one step per frame (modulo 256), and the
// source and render clips use seeds 0 and 70.
void vRdWriteFrames(const QString& folder, const QString& prefix, int first, int seed, int width = 40, int height = 30)
{
    QDir().mkpath(folder);
    for (int k = 0; k < kiRdFrames; ++k) {
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, qRgb((x * 5 + k + seed) & 255, (y * 7) & 255, (x + y + seed) & 255));
        // The number is written without padding, so a clip starting at 9995 changes from four to
        // five digits at 10000. A failed check leaves only this helper; the calling test goes on
        // with its failure recorded.
        QVERIFY(image.save(QDir(folder).filePath(QStringLiteral("%1%2.png").arg(prefix).arg(first + k))));
    }
}

QByteArray baRdRead(const QString& path)
{
    // A file that cannot be opened gives an empty array rather than an error.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Draws a closed shape through the viewer's input with the X-spline tool: a press and a
// release on each point, then one near the first. With the default weight 0 the outline is
// the polygon of the points. Returns the new layer, current.
int iRdDraw(CW_Instance project, const std::vector<QPointF>& points)
{
    // One click is a press and a release at the same point. The tool is asked for again at the
    // release, so that the release carries whatever tool is current after the press.
    auto click = [project](const QPointF& at) {
        bool changed = false;
        vButtonDown(project, 0x20, changed, nullptr, true, float(at.x()), float(at.y()), true, true, true, true, true,
            true, false, false, false, false, false, 0u, false, false, 0, false, false, false, false, false);
        vButtonUp(project, 0x20, true, float(at.x()), float(at.y()), eGetCurrentToolType(project), INT_MAX, true, true,
            true, true, true, true, false, false, false, false, false, 0u, false, false, 0, false, false, false, false,
            false);
    };
    // The contour defaults and the tool have to be set before the first click, since the clicks
    // act on the state of the project's viewer.
    vSetContourModelDefaults(project, 0.0, 0.0);
    vSelectTool(project, CW_TOOL_ADD_XSPLINE_LAYER, INT_MAX);
    for (const QPointF& p : points)
        click(p);
    // Closes the outline with a click one pixel off the first point in both directions; it is
    // meant as the closing click, not as another corner of the polygon.
    click(points.front() + QPointF(1.0, 1.0));
    return iGetCurrentSelectionID(project);
}

// The polygon's area by the shoelace formula.
double dRdArea(const std::vector<QPointF>& points)
{
    // Sums the cross products of neighbouring corners, which is twice the signed area. For kRdQuad
    // the terms are 660 + 10620 + 2048 - 7912 = 5416, so the area is 2708; kRdTriangle comes to
    // 2900.
    double twice = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const QPointF& a = points[i];
        // The modulo joins the last corner back to the first, which closes the polygon.
        const QPointF& b = points[(i + 1) % points.size()];
        twice += a.x() * b.y() - b.x() * a.y();
    }
    // The sign depends on the direction in which the points go round, so it is dropped.
    return std::abs(twice) / 2.0;
}

// The matte's area in pixels: its alpha when the file has one, else its grey level.
double dRdMatteArea(const QImage& image)
{
    double sum = 0.0;
    // One format for the pixel access below. The conversion gives every image an alpha, so whether
    // there was one has to be asked of the original image, not of this copy.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = argb.pixel(x, y);
            // A pixel counts by its coverage: 255 adds a whole pixel after the division below, and
            // 128 on a soft edge adds about half of one.
            sum += image.hasAlphaChannel() ? qAlpha(p) : qGray(p);
        }
    return sum / 255.0;
}

// The matte's area against the shape's, in square pixels: the 8-bit steps of its soft
// outline add up to well under one pixel.
constexpr double kdRdAreaTolerance = 1.0;

// Two shapes apart on a 160 x 120 frame: a triangle and a slanted quad.
const std::vector<QPointF> kRdTriangle {{20, 20}, {100, 30}, {40, 95}};
// The triangle ends at x = 100 and the quad starts at x = 108, so the shapes do not overlap and
// the area of both is the plain sum, 2900 + 2708 = 5608.
const std::vector<QPointF> kRdQuad {{112, 18}, {150, 30}, {146, 100}, {108, 88}};


// A value of a deep test plate: a 10-bit code, or for EXR the code's share of 4.0, so that
// values past 1 are there.
int iRdCode(int frame, int x, int y, int channel)
{
    // The remainder keeps the code within 0 to 1023, the 10-bit range. For frame 0, x 39, y 29,
    // channel 2 the sum is 1443 + 319 + 0 + 400 = 2162, which gives code 114. Writer and reader
    // both use this function, so no reference file is needed.
    return (x * 37 + y * 11 + frame * 5 + channel * 200) % 1024;
}

// The plate's frame written deep: a 10-bit DPX of the codes or a half EXR of them up to 4.0.
bool bRdWriteDeep(const QString& path, const QString& type, int frame, int width, int height)
{
    const bool exr = type == QLatin1String("exr");
    // Both formats hold four samples per pixel, 16-bit floats or 16-bit integers, so the same
    // index 4 * x + c serves both branches below.
    QImage image(width, height, exr ? QImage::Format_RGBX16FPx4 : QImage::Format_RGBX64);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) {
                // The fourth sample is filled with the full value, because the RGBX formats expect
                // an opaque one there.
                const int code = c == 3 ? 1023 : iRdCode(frame, x, y, c);
                // For EXR, code 1023 becomes 4.0 and code 256 lies just above 1.0. For DPX the
                // code is stretched to 16 bits, code 1023 becoming 65535, so that the writer can
                // bring it back to the same 10-bit code.
                if (exr)
                    reinterpret_cast<qfloat16*>(image.scanLine(y))[4 * x + c] = qfloat16(c == 3 ? 1.0f : code * 4.0f / 1023.0f);
                else
                    reinterpret_cast<quint16*>(image.scanLine(y))[4 * x + c] = quint16(std::lround(code * 65535.0 / 1023.0));
            }
    QImageWriter writer(path, type.toLatin1());
    // The subtype asks the image writer for the depth in the file; the in-memory format alone is
    // 16 bits wide in both cases.
    writer.setSubType(exr ? "half" : "10");
    return writer.write(image);
}

} // namespace

// Drives the real dialog against one main window shared by all tests. A test builds a project with
// pProject, opens the dialog through vRun or a handler of its own, types and clicks as a user
// would, then waits for the worker and checks the files and g_exportClipInfo. Each test has its
// own temporary folder, and cleanup clears the engine state that they share.
class TstRenderDialog : public QObject {
    Q_OBJECT

private:
    // Created once in initTestCase and deleted in cleanupTestCase; it is the parent of each dialog
    // opened here.
    frmMain* m_pWindow = nullptr;
    // Replaced before each test. Replacing it destroys the previous QTemporaryDir, which removes
    // that test's files.
    std::unique_ptr<QTemporaryDir> m_pDir;
    QString qstrPath(const QString& name) const { return QDir(m_pDir->path()).filePath(name); }

    // Clip 1 the source plate (frames numbered from the offset), clip 2 a render of it.
    CW_Instance pProject(
        int offset = 1001, int renderWidth = 4, bool withRender = true, int width = 40, int height = 30)
    {
        // Files are written before the clips are registered over them. With the defaults the
        // project has clip 1 in the folder "source" and clip 2 in "render", both of ten frames
        // numbered from 1001.
        CW_Instance project = standin::testing::pCreateProject();
        vRdWriteFrames(qstrPath(QStringLiteral("source")), QStringLiteral("plate."), offset, 0, width, height);
        CW_BaseClipInfo base;
        base.uiWidth = unsigned(width);
        base.uiHeight = unsigned(height);
        base.uiCount = kiRdFrames;
        // The first file's number and the frame offset are the same here, so the frame numbers
        // shown in the dialog match the numbers in the file names.
        base.iFirstIndex = offset;
        base.iFrameOffset = offset;
        standin::testing::vRegisterClip(project, 1, base);
        standin::testing::vSetClipListing(project, 1, QStringLiteral("plate"),
            stctRdFiles(qstrPath(QStringLiteral("source")), QStringLiteral("plate."), offset, 4, true));
        // Without this part the project holds only a source clip, which is the case the dialog
        // refuses. The render width goes into the listing only; the files on disk are named the
        // same whatever it is, and width 0 is used for the movie route.
        if (withRender) {
            vRdWriteFrames(qstrPath(QStringLiteral("render")), QStringLiteral("result_"), offset, 70, width, height);
            standin::testing::vRegisterClip(project, 2, base);
            standin::testing::vSetClipListing(project, 2, QStringLiteral("result"),
                stctRdFiles(qstrPath(QStringLiteral("render")), QStringLiteral("result_"), offset, renderWidth, false),
                1);
        }
        // The output folder exists beforehand, so that tests about a missing folder have to name
        // another one.
        QDir().mkpath(qstrPath(QStringLiteral("out")));
        // The project is also made the program's current one; cleanup takes it away again.
        ProjectManagerInstance::instance()->setInstance(project);
        return project;
    }

    // Opens the dialog on a clip and lets act drive it once it is active on screen.
    void vRun(RenderDialog& dialog, CW_Instance project, CW_CLIP_ID clip, bool shapes,
        const std::function<void(RenderDialog&)>& act, testenv::DialogDriver& driver)
    {
        // The handler acts only on the dialog under test. For any other modal window, such as a
        // message box, it returns false and leaves the answer to the driver. The act function is
        // copied into the handler, while the dialog is held by reference and must outlive the run.
        driver.handler = [&dialog, act](QWidget* modal) {
            if (modal != &dialog)
                return false;
            // Keyboard focus needs an active window; without this wait the typed text could miss
            // its line edit.
            if (!QTest::qWaitForWindowActive(&dialog))
                return false;
            act(dialog);
            return true;
        };
        // The handler runs from within this call. The tests read what act noted down after it
        // returns, so act has to leave the dialog closed or with a closing step queued.
        dialog.exportRenderedClip(project, clip, shapes);
    }

    static void vClickOk(RenderDialog& dialog)
    {
        QPushButton* ok = dialog.buttonBox->button(QDialogButtonBox::Ok);
        // A disabled button would ignore the click and leave the dialog open. It is therefore
        // rejected first, since the check that follows returns at once when it fails; the warning
        // text and format then explain the failure.
        if (!ok->isEnabled())
            dialog.reject();
        QVERIFY2(ok->isEnabled(),
            qPrintable(dialog.formatWarningLabel->text() + QStringLiteral(" format ")
                + dialog.imageSequenceFormatCombo->currentText()));
        QTest::mouseClick(ok, Qt::LeftButton);
    }

    // OK on a record the engine refuses, queued so that the driver answers the engine's message
    // meanwhile; whether the dialog stayed open for another try is noted, then it is cancelled.
    static void vOkRefused(RenderDialog& dialog, testenv::DialogDriver& driver, bool& stayedOpen)
    {
        // The lambda runs after this function has returned, so it copies pointers instead of
        // capturing the reference parameters themselves. The objects behind them belong to the
        // test and must live until the dialog closes.
        QTimer::singleShot(0, &dialog, [pDialog = &dialog, pDriver = &driver, pStayedOpen = &stayedOpen] {
            vClickOk(*pDialog);
            // The engine's message may come some time after the click, so it is waited for, up to
            // ten seconds, before the dialog's state is read.
            QTRY_VERIFY_WITH_TIMEOUT(!pDriver->qslMessages().isEmpty(), 10000);
            *pStayedOpen = pDialog->isVisible();
            // Closes the dialog so that the call that opened it can return to the test.
            pDialog->reject();
        });
    }

    // Hides the layer as its user does: a click on its eye in the Layer Controls table, with a
    // page that lists the layers in front.
    void vHideByItsEye(int layer)
    {
        // The row is looked up by layer id, because its position in the table depends on the order
        // of the layers. The page with the table has to be in front before a real mouse click can
        // reach it.
        QTabWidget* tabs = m_pWindow->pGetModuleTabWidget();
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == QLatin1String("Track"))
                tabs->setCurrentIndex(i);
        // Refreshes the window and lets pending events run first, so that the rows read below
        // belong to the layers just drawn.
        m_pWindow->sltUpdateGUI(2);
        QCoreApplication::processEvents();
        CWKLayerTable* table = m_pWindow->findChild<frmLayerControls*>()->pGetLayerTable();
        int row = -1;
        for (int r = 0; r < table->rowCount(); ++r)
            if (table->iGetLayerAtRow(r) == layer)
                row = r;
        // Stops when the layer is not listed; row -1 would give an empty rectangle and a click on
        // nothing.
        QVERIFY(row >= 0);
        // visualRect gives viewport coordinates, so the click goes to the viewport and not to the
        // table itself. Column 0 holds the eye.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
            table->visualRect(table->model()->index(row, 0)).center());
        QCoreApplication::processEvents();
    }

    static void vType(QLineEdit* edit, const QString& text)
    {
        // Selecting everything lets the first key replace the old text, and Tab leaves the field
        // as a user does, which ends the edit. An empty text sends no keys and so keeps the old
        // contents; tests that need an empty field call setText instead.
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Tab);
    }

private slots:
    void initTestCase()
    {
        // Set before the main window is built, so that the window starts with the first run
        // already behind it.
        pGetUserSettings()->setValue(QStringLiteral("FirstRun"), false);
        // As the program's start does: the I/O library's own checks.
        vBRD_InitialiseCallbacks(false);
        m_pWindow = new frmMain();
        // The window is configured before it is shown, and both happen once for the whole run.
        m_pWindow->sltConfigureGUI();
        m_pWindow->show();
    }
    void cleanupTestCase() { delete m_pWindow; }
    void init()
    {
        m_pDir = std::make_unique<QTemporaryDir>();
        // The export record is global. Resetting it makes sure that a value checked later was set
        // by this test's dialog and not left over from the one before.
        g_exportClipInfo = CW_ExportClipInfo();
    }
    void cleanup()
    {
        // The worker may still be reading the project, so it is waited for before the project is
        // dropped and the engine state reset.
        vWaitForExecutingThreadedToFinish(true);
        ProjectManagerInstance::instance()->setInstance(nullptr);
        standin::testing::vSetReadOnlyFolder(QString());
        standin::testing::vReset();
        // The dialog stores its last folder in the settings. That folder lies in a temporary
        // directory about to be deleted, so the next test must not start from it.
        pGetUserSettings()->remove(QStringLiteral("LastSaveClipFolder"));
    }

    void refusesWithoutRenderedClips()
    {
        // Only the source clip is registered, so there is nothing rendered to offer.
        CW_Instance project = pProject(1001, 4, false);
        // Away from the screen's corner, so that a box placed there is told apart.
        m_pWindow->setGeometry(300, 200, 900, 700);
        QVERIFY(QTest::qWaitForWindowExposed(m_pWindow));
        QRect box;
        testenv::DialogDriver driver;
        // The handler only notes where the message box stands; returning false leaves the driver
        // to record and answer it.
        driver.handler = [&box](QWidget* dialog) {
            box = dialog->frameGeometry();
            return false;
        };
        RenderDialog dialog(m_pWindow);
        dialog.exportRenderedClip(project, 1, false);
        // The box's centre has to lie within the window's frame, which shows that it was placed
        // over its parent.
        QVERIFY2(m_pWindow->frameGeometry().contains(box.center()),
            qPrintable(QStringLiteral("the box at (%1, %2) is not over the window")
                           .arg(box.center().x())
                           .arg(box.center().y())));
        // One window seen in all: the message came and the render dialog itself never opened.
        QCOMPARE(driver.seen.size(), 1);
        QCOMPARE(driver.seen[0].qstrTitle, QStringLiteral("Cannot export"));
        QCOMPARE(driver.seen[0].qstrText, QStringLiteral("No rendered clips available for export."));
        QVERIFY(!dialog.isVisible());
    }

    void cleansPaths_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("clean");
        QTest::newRow("as it is") << "/data/out"
                                  << "/data/out";
        QTest::newRow("leading blanks") << "   /data/out"
                                        << "/data/out";
        QTest::newRow("quotes and blanks after") << "  \"/data/my out/\"   "
                                                 << "/data/my out";
        QTest::newRow("backslashes, one at the end") << "\\data\\out\\"
                                                     << "/data/out";
        QTest::newRow("double and dot parts") << "/data//out/./shots/"
                                              << "/data/out/shots";
        // The exception to dropping a final slash: without it the root would become an empty path.
        QTest::newRow("root keeps its slash") << "/"
                                              << "/";
    }

    void cleansPaths()
    {
        QFETCH(QString, typed);
        QFETCH(QString, clean);
        // The cleaning is a static function that reads only the line edit, so no project or open
        // dialog is needed.
        QLineEdit edit;
        edit.setText(typed);
        QCOMPARE(RenderDialog::qstrCleanPathFromLineEdit(&edit), clean);
    }

    void namesTheOutput_data()
    {
        // In folderForm the %1 stands for the output folder, which is known only when the test
        // runs. The suffix is what the user types and storedSuffix what is left of it after
        // cleaning.
        QTest::addColumn<QString>("folderForm");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("clipWidth");
        QTest::addColumn<QString>("storedSuffix");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("firstFile");
        QTest::newRow("plain folder") << "%1"
                                      << "" << 1001 << 4 << "" << 4 << "result_1001.png";
        // The quotes, blanks and final backslash go, and the suffix "_v2" is expected to lose its
        // digit, so that the name ends in "_v" and the frame number stays the only number after
        // the prefix.
        QTest::newRow("quoted with blanks and backslashes") << "  \"%1\\\"  "
                                                            << "_v2" << 1001 << 4 << "_v" << 4 << "result_1001_v.png";
        // A width is a minimum: 1001 has more digits than 1 and is written in full, so the name
        // equals that of width 4 while the stored width stays 1.
        QTest::newRow("width 1 stays 1") << "%1/"
                                         << "" << 1001 << 1 << "" << 1 << "result_1001.png";
        // Ten frames from 9995 end at 10004, which needs five digits. The width grows for the
        // whole sequence, so the first file is padded to 09995 and the names sort in frame order.
        QTest::newRow("width 4 grows to five digits") << "%1"
                                                      << "" << 9995 << 4 << "" << 5 << "result_09995.png";
    }

    // What the user types is cleaned and named into the record, and the frames are written
    // under those names by the worker.
    void namesTheOutput()
    {
        QFETCH(QString, folderForm);
        QFETCH(QString, suffix);
        QFETCH(int, offset);
        QFETCH(int, clipWidth);
        QFETCH(QString, storedSuffix);
        QFETCH(int, width);
        QFETCH(QString, firstFile);
        CW_Instance project = pProject(offset, clipWidth);
        const QString out = qstrPath(QStringLiteral("out"));
        // When the form contains a backslash the whole folder is written with backslashes, as a
        // path pasted from Windows would be.
        const QString typedFolder = folderForm.contains(QLatin1Char('\\'))
            ? folderForm.arg(QString(out).replace(QLatin1Char('/'), QLatin1Char('\\')))
            : folderForm.arg(out);
        testenv::DialogDriver driver;
        RenderDialog dialog(m_pWindow);
        vRun(
            dialog, project, 2, false,
            [&](RenderDialog& d) {
                // Checked before anything is typed: the width comes from the clip and its frame
                // numbers, not from an edit.
                QCOMPARE(d.indexWidthTextbox->text(), QString::number(width));
                vType(d.sequenceDirectoryTextbox, typedFolder);
                // Set directly because some rows have an empty suffix, which vType would not
                // enter.
                d.sequenceSuffixTextbox->setText(suffix);
                vClickOk(d);
            },
            driver);
        QVERIFY2(driver.qslMessages().isEmpty(), qPrintable(driver.qslMessages().join(QLatin1Char('\n'))));
        // The record keeps the folder in its clean form with one final slash, whichever way it was
        // typed; the setting checked below holds the same string.
        QCOMPARE(g_exportClipInfo.getClipPath(), out + QLatin1Char('/'));
        QCOMPARE(g_exportClipInfo.getClipSuffix(), storedSuffix);
        // The box shows the cleaned suffix too, so the user sees the name that is really used.
        QCOMPARE(dialog.sequenceSuffixTextbox->text(), storedSuffix);
        QCOMPARE(g_exportClipInfo.uiIndexWidth, unsigned(width));
        QCOMPARE(pGetUserSettings()->value(QStringLiteral("LastSaveClipFolder")).toString(), out + QLatin1Char('/'));
        // The record is complete once the dialog closes, but the frames are written by the worker,
        // so the folder is read only after this wait.
        vWaitForExecutingThreadedToFinish(true);
        QVERIFY2(QFile::exists(QDir(out).filePath(firstFile)), qPrintable(QDir(out).entryList().join(' ')));
        // Exactly ten files, so neither a missing frame nor an extra file in the folder goes
        // unnoticed.
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), kiRdFrames);
    }

    void frameRangeRule_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("ok");
        QTest::newRow("whole clip") << "1001"
                                    << "1010" << true;
        // Start and end are both inclusive, so equal values are a valid range of one frame.
        QTest::newRow("one frame") << "1005"
                                   << "1005" << true;
        QTest::newRow("reversed") << "1006"
                                  << "1005" << false;
        QTest::newRow("before the first frame") << "1000"
                                                << "1005" << false;
        // The clip ends at 1010, so 1011 is the first number outside it.
        QTest::newRow("after the last frame") << "1001"
                                              << "1011" << false;
        QTest::newRow("empty start") << ""
                                     << "1005" << false;
        QTest::newRow("zero") << "0"
                              << "1005" << false;
    }

    // OK stands only for a range first <= start <= end <= last of the main clip.
    void frameRangeRule()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(bool, ok);
        CW_Instance project = pProject();
        testenv::DialogDriver driver;
        RenderDialog dialog(m_pWindow);
        // Starts as the opposite of the expected value, so the test fails if the dialog never
        // opened and act did not run.
        bool enabled = !ok;
        vRun(
            dialog, project, 2, false,
            [&](RenderDialog& d) {
                vType(d.sequenceDirectoryTextbox, qstrPath(QStringLiteral("out")));
                // Noted while the range is still untouched: if OK were already disabled for
                // another reason, the refusing rows would pass without testing the range.
                const bool enabledBefore = d.buttonBox->button(QDialogButtonBox::Ok)->isEnabled();
                // Set directly, as one row needs an empty start. OK is read straight afterwards,
                // so it has to follow each change of text and not wait for the focus to leave.
                d.startFrameTextbox->setText(start);
                d.endFrameTextbox->setText(end);
                enabled = d.buttonBox->button(QDialogButtonBox::Ok)->isEnabled();
                // Rejected before the check below, because a failing check returns at once and
                // would leave the dialog open.
                d.reject();
                QVERIFY2(enabledBefore,
                    qPrintable(d.sequenceDirectoryTextbox->text() + QLatin1Char('|') + d.formatWarningLabel->text()
                        + QLatin1Char('|') + d.startFrameTextbox->text() + QLatin1Char('|') + d.endFrameTextbox->text()
                        + QLatin1Char('|') + d.indexStartTextbox->text() + QLatin1Char('|')
                        + d.indexWidthTextbox->text()));
            },
            driver);
        QCOMPARE(enabled, ok);
    }

    // Ten rendered frames written as PNG come back pixel for pixel.
    void writesTheRenderedClip()
    {
        CW_Instance project = pProject();
        testenv::DialogDriver driver;
        RenderDialog dialog(m_pWindow);
        vRun(
            dialog, project, 2, false,
            [&](RenderDialog& d) {
                vType(d.sequenceDirectoryTextbox, qstrPath(QStringLiteral("out")));
                vType(d.sequencePrefixTextbox, QStringLiteral("final."));
                vClickOk(d);
            },
            driver);
        vWaitForExecutingThreadedToFinish(true);
        QVERIFY2(driver.qslMessages().isEmpty(), qPrintable(driver.qslMessages().join(QLatin1Char('\n'))));
        // The expected pixels are read from the render folder. The source plate has the same
        // numbers but another seed, so exporting the wrong clip would fail here.
        for (int k = 0; k < kiRdFrames; ++k) {
            const QImage written(qstrPath(QStringLiteral("out/final.%1.png").arg(1001 + k)));
            const QImage rendered(qstrPath(QStringLiteral("render/result_%1.png").arg(1001 + k)));
            QVERIFY(!written.isNull());
            // Both sides are brought to one format, so that only the pixels are compared and not
            // the way each PNG was loaded.
            QCOMPARE(written.convertToFormat(QImage::Format_RGB32), rendered.convertToFormat(QImage::Format_RGB32));
        }
    }

    void savesTheClipAtItsDepth_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("10-bit DPX") << "dpx";
        QTest::newRow("half EXR, values up to 4") << "exr";
    }

    // A clip of deep files saved in its own type: a 10-bit DPX plate comes out a 10-bit DPX
    // with the same codes, a half EXR with the same values, those past 1 among them.
    void savesTheClipAtItsDepth()
    {
        QFETCH(QString, type);
        CW_Instance project = pProject();
        // The deep files lie next to the PNG ones under another prefix. The new listing below then
        // points clip 2 at them, while its size and frame count stay as registered.
        for (int k = 0; k < kiRdFrames; ++k)
            QVERIFY(bRdWriteDeep(qstrPath(QStringLiteral("render/deep_%1.%2").arg(1001 + k).arg(type)), type, k, 40, 30));
        CW_ClipInfo files = stctRdFiles(qstrPath(QStringLiteral("render")), QStringLiteral("deep_"), 1001, 4, false);
        files.qstrThirdPart = "." + type;
        // The type number has to agree with the extension set above: the tests use 8 with .exr, 3
        // with .dpx and 1 with .png.
        files.iImageType = type == "exr" ? 8 : 3;
        standin::testing::vSetClipListing(project, 2, QStringLiteral("result"), files, 1);
        testenv::DialogDriver driver;
        RenderDialog dialog(m_pWindow);
        vRun(
            dialog, project, 2, false,
            [&](RenderDialog& d) {
                // The dialog starts on the clip's own file type; nothing in this test picks a
                // format.
                QCOMPARE(d.imageSequenceFormatCombo->currentText(), "." + type);
                vType(d.sequenceDirectoryTextbox, qstrPath(QStringLiteral("out")));
                vType(d.sequencePrefixTextbox, QStringLiteral("final."));
                vClickOk(d);
            },
            driver);
        vWaitForExecutingThreadedToFinish(true);
        QVERIFY2(driver.qslMessages().isEmpty(), qPrintable(driver.qslMessages().join(QLatin1Char('\n'))));
        for (int k = 0; k < kiRdFrames; ++k) {
            const QString path = qstrPath(QStringLiteral("out/final.%1.%2").arg(1001 + k).arg(type));
            if (type == "dpx") {
                QFile file(path);
                // Reads 804 bytes so that index 803 is the last of them. The header is checked
                // directly, since the image reader hands back wider samples and would not show the
                // depth stored in the file.
                QVERIFY(file.open(QIODevice::ReadOnly));
                // The bit size of the file's first image element.
                QCOMPARE(int(quint8(file.read(804).at(803))), 10);
            }
            QImage written = QImageReader(path).read();
            QVERIFY(!written.isNull());
            // Checked before the conversion below, which turns every image into 32-bit floats and
            // would hide a file saved at another depth.
            if (type == "exr")
                QVERIFY(written.format() == QImage::Format_RGBX16FPx4 || written.format() == QImage::Format_RGBA16FPx4);
            // Gives both types the same layout of four floats per pixel; the loop reads three of
            // them and skips the alpha.
            written.convertTo(QImage::Format_RGBA32FPx4);
            QCOMPARE(written.size(), QSize(40, 30));
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 40; ++x)
                    for (int c = 0; c < 3; ++c) {
                        const float value = reinterpret_cast<const float*>(written.constScanLine(y))[4 * x + c];
                        const int code = iRdCode(k, x, y, c);
                        // The EXR value is compared exactly, after the same rounding to half that
                        // the writer applied. The DPX value is scaled back to a code and rounded:
                        // code 512 is read as about 0.5005 and times 1023 gives 512 again.
                        if (type == "exr")
                            QCOMPARE(value, float(qfloat16(code * 4.0f / 1023.0f)));
                        else
                            QCOMPARE(int(std::lround(value * 1023.0f)), code);
                    }
        }
    }

    void formatLossAskedBeforeTheSave_data()
    {
        QTest::addColumn<bool>("floats");
        QTest::addColumn<QString>("format");
        // The button clicked in the question; none when no question may come.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("question");
        // The end common to both questions; each row puts the name of its format in front.
        const QString clipped
            = QStringLiteral(" files cannot hold all of this clip's values: values above 1.0 and below 0 are clipped.");
        // The two rows with an answer cover both ways out of the question. The other three leave
        // answer and question empty, which the test takes to mean that no question may appear.
        QTest::newRow("float clip into PNG, stopped") << true << ".png" << "Stop" << "PNG" + clipped;
        QTest::newRow("float clip into DPX, gone on") << true << ".dpx" << "Go On" << "DPX" + clipped;
        QTest::newRow("float clip into TIFF") << true << ".tif" << "" << "";
        QTest::newRow("float clip into OpenEXR") << true << ".exr" << "" << "";
        QTest::newRow("8-bit clip into PNG") << false << ".png" << "" << "";
    }

    // OK on a rendered clip of float frames (a highlight of 16.0) into a format that would
    // lose part of its values says what, naming the format, before anything is written:
    // stopped, the dialog stays open and writes nothing; gone on, the frames are written.
    // Formats that keep the values, and an 8-bit clip, ask nothing.
    void formatLossAskedBeforeTheSave()
    {
        using namespace standin::imaging;
        QFETCH(bool, floats);
        QFETCH(QString, format);
        QFETCH(QString, answer);
        QFETCH(QString, question);
        CW_Instance project = pProject();
        // Without floats the clip keeps the 8-bit PNG files that pProject wrote.
        if (floats) {
            for (int k = 0; k < kiRdFrames; ++k) {
                Frame frame(40, 30, 3, SampleDepth::f32());
                frame.imageF().fill(0.25f);
                // One red sample of 16.0 in each frame is enough to exceed what PNG and DPX hold;
                // everything else is 0.25 and would fit.
                frame.imageF().at(3, 2, 0) = 16.0f;
                QVERIFY(stWriteFrame(qstrPath(QStringLiteral("render/float_%1.exr").arg(1001 + k)).toStdString(), frame)
                            .ok());
            }
            CW_ClipInfo files
                = stctRdFiles(qstrPath(QStringLiteral("render")), QStringLiteral("float_"), 1001, 4, false);
            files.qstrThirdPart = QStringLiteral(".exr");
            files.iImageType = 8;
            standin::testing::vSetClipListing(project, 2, QStringLiteral("result"), files, 1);
        }
        testenv::DialogDriver driver;
        RenderDialog dialog(m_pWindow);
        QStringList asked;
        bool stayedOpen = false;
        // The handler serves two windows: it first tries the window as the format question,
        // answering it and noting its text in asked, and otherwise fills in the dialog.
        driver.handler = [&](QWidget* modal) {
            if (testenv::bAnswerFormatLoss(modal, answer, asked))
                return true;
            if (modal != &dialog || !QTest::qWaitForWindowActive(&dialog))
                return false;
            vType(dialog.sequenceDirectoryTextbox, qstrPath(QStringLiteral("out")));
            vType(dialog.sequencePrefixTextbox, QStringLiteral("final."));
            // The format is found by its text, ignoring case, so the test does not depend on the
            // order of the list.
            dialog.imageSequenceFormatCombo->setCurrentIndex(
                dialog.imageSequenceFormatCombo->findText(format, Qt::MatchFixedString));
            // Called by hand after the change made in code, so that OK is judged for the new
            // format before it is clicked.
            dialog.validateInputForRenderType();
            // Queued, so that the driver answers the question meanwhile.
            QTimer::singleShot(0, &dialog, [&] {
                vClickOk(dialog);
                // The question is answered while the click is still being handled, so when it
                // returns the dialog is either closed by the save or still open after Stop. In the
                // second case it is rejected, to let the export call return.
                stayedOpen = dialog.isVisible();
                if (stayedOpen)
                    dialog.reject();
            });
            return true;
        };
        dialog.exportRenderedClip(project, 2, false);
        vWaitForExecutingThreadedToFinish(true);
        // The driver's list holds the question as well, so it is taken out of a copy; whatever
        // then remains is a message that should not have come.
        QStringList messages = driver.qslMessages();
        if (answer.isEmpty()) {
            QCOMPARE(asked, QStringList());
        } else {
            QCOMPARE(asked, QStringList {question + QStringLiteral("\n\nGo on and write the files, or stop?")});
            messages.removeOne(asked.front());
        }
        QCOMPARE(messages, QStringList());
        const QStringList written = QDir(qstrPath(QStringLiteral("out"))).entryList(QDir::Files);
        QCOMPARE(stayedOpen, answer == QLatin1String("Stop"));
        // Stop must leave the folder empty, which shows that the question comes before the first
        // file; in the other rows all ten frames are there.
        QCOMPARE(written.size(), answer == QLatin1String("Stop") ? 0 : kiRdFrames);
    }

    // "Render as 8 bit" ticked on a float clip writes 8-bit TIFF files (a quarter as code 64,
    // 16.0 as 255) and asks nothing: the user chose what goes; unticked, the files are float.
    void renderAsEightBitWritesEightBits_data()
    {
        QTest::addColumn<bool>("ticked");
        QTest::newRow("ticked") << true;
        QTest::newRow("unticked") << false;
    }

    void renderAsEightBitWritesEightBits()
    {
        using namespace standin::imaging;
        QFETCH(bool, ticked);
        CW_Instance project = pProject();
        // The same float frames as in the test above: 0.25 everywhere and a single red sample of
        // 16.0 at x 3, y 2.
        for (int k = 0; k < kiRdFrames; ++k) {
            Frame frame(40, 30, 3, SampleDepth::f32());
            frame.imageF().fill(0.25f);
            frame.imageF().at(3, 2, 0) = 16.0f;
            QVERIFY(stWriteFrame(qstrPath(QStringLiteral("render/float_%1.exr").arg(1001 + k)).toStdString(), frame).ok());
        }
        CW_ClipInfo files = stctRdFiles(qstrPath(QStringLiteral("render")), QStringLiteral("float_"), 1001, 4, false);
        files.qstrThirdPart = QStringLiteral(".exr");
        files.iImageType = 8;
        standin::testing::vSetClipListing(project, 2, QStringLiteral("result"), files, 1);
        testenv::DialogDriver driver;
        RenderDialog dialog(m_pWindow);
        driver.handler = [&](QWidget* modal) {
            if (modal != &dialog || !QTest::qWaitForWindowActive(&dialog))
                return false;
            vType(dialog.sequenceDirectoryTextbox, qstrPath(QStringLiteral("out")));
            vType(dialog.sequencePrefixTextbox, QStringLiteral("final."));
            dialog.imageSequenceFormatCombo->setCurrentIndex(
                dialog.imageSequenceFormatCombo->findText(QStringLiteral(".tif"), Qt::MatchFixedString));
            dialog.validateInputForRenderType();
            if (ticked) {
                // A check box takes clicks on its mark, at its left end.
                QTest::mouseClick(dialog.render8BitCheckbox, Qt::LeftButton, {},
                    QPoint(8, dialog.render8BitCheckbox->height() / 2));
                // If the click missed the mark the handler gives up here and OK is not queued,
                // instead of running the ticked case with the box unticked.
                if (!dialog.render8BitCheckbox->isChecked())
                    return false;
            }
            QTimer::singleShot(0, &dialog, [&] { vClickOk(dialog); });
            return true;
        };
        dialog.exportRenderedClip(project, 2, false);
        vWaitForExecutingThreadedToFinish(true);
        QVERIFY2(driver.qslMessages().isEmpty(), qPrintable(driver.qslMessages().join(QLatin1Char('\n'))));
        for (int k = 0; k < kiRdFrames; ++k) {
            const QString path = qstrPath(QStringLiteral("out/final.%1.tif").arg(1001 + k));
            // Read with the imaging library rather than QImage, because its frame reports the
            // depth that the file was stored at.
            const Result<Frame> read = frReadFrame(path.toStdString());
            QVERIFY2(read, read ? "" : read.error().c_str());
            if (ticked) {
                QVERIFY(read->depth() == SampleDepth::u8());
                // An untouched pixel: 0.25 * 255 = 63.75, which rounds to 64. The highlight below
                // is cut to the top code, 255.
                QCOMPARE(int(read->image8().at(0, 0, 1)), 64);
                QCOMPARE(int(read->image8().at(3, 2, 0)), 255);
            } else {
                // Unticked, the highlight comes back as exactly 16.0, so the TIFF was neither cut
                // nor scaled.
                QVERIFY(read->depth() == SampleDepth::f32());
                QCOMPARE(read->imageF().at(3, 2, 0), 16.0f);
            }
        }
    }

    // A clip of index width 0 goes out as a QuickTime movie of the range's frames, which the
    // program opens again as a clip of as many frames, each the rendered one pixel for pixel;
    // nothing else is left in the folder.
    void movieRouteWritesAQuickTimeMovie()
    {
        // Width 0 goes into the listing of the render only; its frames on disk are still the
        // numbered PNG files, which serve as the reference at the end.
        CW_Instance project = pProject(1001, 0);
        testenv::DialogDriver driver;
        RenderDialog dialog(m_pWindow);
        const QString movie = qstrPath(QStringLiteral("out/shot.mov"));
        vRun(
            dialog, project, 2, false,
            [&](RenderDialog& d) {
                QCOMPARE(d.indexWidthTextbox->text(), QStringLiteral("0"));
                // The click is aimed at the button's mark, four pixels from the left edge, since
                // the middle of a wide button may lie beyond its text.
                QTest::mouseClick(
                    d.quickTimeRadioButton, Qt::LeftButton, {}, QPoint(4, d.quickTimeRadioButton->height() / 2));
                QVERIFY(d.quickTimeRadioButton->isChecked());
                vType(d.quickTimeFileTextbox, movie);
                // Both ends count, so 1003 to 1008 makes six frames; a range inside the clip also
                // shows that the movie does not simply start at the first frame.
                vType(d.startFrameTextbox, QStringLiteral("1003"));
                vType(d.endFrameTextbox, QStringLiteral("1008"));
                vClickOk(d);
            },
            driver);
        vWaitForExecutingThreadedToFinish(true);
        QVERIFY2(driver.qslMessages().isEmpty(), qPrintable(driver.qslMessages().join(QLatin1Char('\n'))));
        QCOMPARE(g_exportClipInfo.getClipExtension(), QStringLiteral(".mov"));
        // The stored prefix of a movie begins with the slash that separates it from the folder.
        QCOMPARE(g_exportClipInfo.getClipPrefix(), QStringLiteral("/shot"));
        // Hidden files are listed too, so a temporary file left behind by the movie writer would
        // be found.
        QCOMPARE(QDir(qstrPath(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden),
            QStringList {QStringLiteral("shot.mov")});

        CW_BaseClipInfo base;
        CW_ClipInfo clip;
        QVERIFY(bGetClipImageInfo(movie, base, clip, nullptr));
        // The movie is closed after the query, before it is opened again as a project's clip.
        vCloseMovie(movie);
        QVERIFY(clip.bMovie);
        QCOMPARE(base.uiGetNumImageFilesInClip(), 6u);
        CW_Instance reader = standin::testing::pCreateProjectFromClip(movie, QStringLiteral("shot"));
        // The movie counts its frames from 0, so frame k is compared with the rendered file 1003 +
        // k.
        for (int k = 0; k < 6; ++k) {
            const QImage rendered(qstrPath(QStringLiteral("render/result_%1.png").arg(1003 + k)));
            QCOMPARE(standin::testing::imgGetClipFrame(reader, 1, k).convertToFormat(QImage::Format_RGB32),
                rendered.convertToFormat(QImage::Format_RGB32));
        }
    }

    // With the main clip a 3:2 pulldown and "3:2 pulldown" checked, the film frames of the
    // range go out as the pulldown files they fill: ten files for the eight film frames of a
    // clip of ten files, the range's end keeping its last film frame's DD file.
    void pulldownRangeWritesThePulldownFiles()
    {
        // Built by hand instead of with pProject, because both clips need a pulldown base and the
        // render's listing a pulldown mark.
        CW_Instance project = standin::testing::pCreateProject();
        vRdWriteFrames(qstrPath(QStringLiteral("source")), QStringLiteral("plate."), 1001, 0);
        vRdWriteFrames(qstrPath(QStringLiteral("render")), QStringLiteral("result_"), 1001, 70);
        CW_BaseClipInfo base;
        base.uiWidth = 40;
        base.uiHeight = 30;
        base.iFieldMode = 3;
        // Pulldown spreads four film frames over five files, so ten files hold 10 * 4 / 5 = 8 film
        // frames. The field mode is set first, since the count depends on it, and the number of
        // files is stored separately.
        base.uiCount = base.uiGetNumberOfFrames(kiRdFrames);
        base.setNumImageFilesInClip(kiRdFrames);
        base.iFirstIndex = 1001;
        base.iFrameOffset = 1001;
        QCOMPARE(base.uiCount, 8u);
        standin::testing::vRegisterClip(project, 1, base);
        standin::testing::vSetClipListing(project, 1, QStringLiteral("plate"),
            stctRdFiles(qstrPath(QStringLiteral("source")), QStringLiteral("plate."), 1001, 4, true));
        standin::testing::vRegisterClip(project, 2, base);
        CW_ClipInfo render = stctRdFiles(qstrPath(QStringLiteral("render")), QStringLiteral("result_"), 1001, 4, false);
        render.bPulldown = true;
        standin::testing::vSetClipListing(project, 2, QStringLiteral("result"), render, 1);
        QDir().mkpath(qstrPath(QStringLiteral("out")));
        ProjectManagerInstance::instance()->setInstance(project);

        testenv::DialogDriver driver;
        RenderDialog dialog(m_pWindow);
        vRun(
            dialog, project, 2, false,
            [&](RenderDialog& d) {
                QVERIFY(d.pulldownCheckbox->isEnabled());
                QVERIFY(d.pulldownCheckbox->isChecked());
                // The dialog counts in film frames: eight of them from 1001 end at 1008, although
                // the files go on to 1010.
                QCOMPARE(d.endFrameTextbox->text(), QStringLiteral("1008"));
                vType(d.sequenceDirectoryTextbox, qstrPath(QStringLiteral("out")));
                vType(d.sequencePrefixTextbox, QStringLiteral("video."));
                vClickOk(d);
            },
            driver);
        vWaitForExecutingThreadedToFinish(true);
        QVERIFY2(driver.qslMessages().isEmpty(), qPrintable(driver.qslMessages().join(QLatin1Char('\n'))));
        QVERIFY(g_exportClipInfo.bPulldown);
        // The record counts in files from 0, so the film range 1001 to 1008 becomes files 0 to 9
        // and includes the last group completely.
        QCOMPARE(g_exportClipInfo.uiStartFrame, 0u);
        QCOMPARE(g_exportClipInfo.uiEndFrame, unsigned(kiRdFrames - 1));
        QCOMPARE(QDir(qstrPath(QStringLiteral("out"))).entryList(QDir::Files).size(), qsizetype(kiRdFrames));
    }

    // Writing over the source clip's own files is refused with a message; they stay as they
    // were, and the dialog stays open.
    void refusesToWriteOverTheSource()
    {
        CW_Instance project = pProject();
        const QString plate = qstrPath(QStringLiteral("source/plate.1003.png"));
        // The bytes of one frame in the middle are kept, so that a rewrite with equal pixels but
        // another encoding would still show.
        const QByteArray before = baRdRead(plate);
        testenv::DialogDriver driver;
        RenderDialog dialog(m_pWindow);
        bool stayedOpen = false;
        vRun(
            dialog, project, 2, false,
            [&](RenderDialog& d) {
                // Folder and prefix together give exactly the names of the plate's files, so the
                // output would land on them.
                vType(d.sequenceDirectoryTextbox, qstrPath(QStringLiteral("source")));
                vType(d.sequencePrefixTextbox, QStringLiteral("plate."));
                vOkRefused(d, driver, stayedOpen);
            },
            driver);
        vWaitForExecutingThreadedToFinish(true);
        QVERIFY(stayedOpen);
        QVERIFY2(driver.qslMessages().join(QLatin1Char('\n')).contains(QStringLiteral("write over")),
            qPrintable(driver.qslMessages().join(QLatin1Char('\n'))));
        QCOMPARE(baRdRead(plate), before);
        // The same number of files as before, so nothing new was put beside the plate either.
        QCOMPARE(QDir(qstrPath(QStringLiteral("source"))).entryList(QDir::Files).size(), kiRdFrames);
    }

    void matteRenderHasTheShapesCoverage_data()
    {
        // The first two columns name radio buttons in the order of clicking. The expected area
        // follows from bothShapes alone: 5608 for triangle and quad, 2708 for the quad.
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("bothShapes");
        QTest::addColumn<bool>("withColour");
        QTest::addColumn<bool>("triangleHidden");
        QTest::newRow("style, then layers") << "matteOnlyRadioButton"
                                            << "allMattesRadioButton" << true << false << false;
        // The only row with the selected layer: the quad was drawn last and is current, so the
        // triangle is left out. It is also the row with colour, where the matte is in the alpha.
        QTest::newRow("layers, then style") << "selectedMatteRadioButton"
                                            << "matteRGBRadioButton" << false << true << false;
        QTest::newRow("all visible, both shown") << "matteOnlyRadioButton"
                                                 << "allVisibleRadioButton" << true << false << false;
        QTest::newRow("all visible, the triangle hidden by its eye")
            << "matteOnlyRadioButton"
            << "allVisibleRadioButton" << false << false << true;
        // The same hidden triangle as in the row before, but "all" ignores the eye, so its area
        // counts.
        QTest::newRow("all, the triangle hidden by its eye") << "matteOnlyRadioButton"
                                                             << "allMattesRadioButton" << true << false << true;
    }

    // Two shapes drawn, the quad current: a matte render writes frames in the chosen style
    // (the matte alone as grey, or as the alpha beside the colour) whose white area is the
    // area of the chosen shapes, whichever row of choices was clicked first.
    void matteRenderHasTheShapesCoverage()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, bothShapes);
        QFETCH(bool, withColour);
        QFETCH(bool, triangleHidden);
        // The frame is larger than the default 40 x 30, because the shapes reach to x = 150 and y
        // = 100.
        CW_Instance project = pProject(1001, 4, true, 160, 120);
        const int triangle = iRdDraw(project, kRdTriangle);
        QVERIFY(triangle > 0);
        const int quad = iRdDraw(project, kRdQuad);
        if (triangleHidden) {
            vHideByItsEye(triangle);
            // Makes sure that the click on the eye reached the layer itself; otherwise a failure
            // further down would point at the renderer.
            QVERIFY(pGetLayerHidden(pGetLayerParameters(project, triangle))->valueAt(0.0f));
        }
        QCOMPARE(pglGetLayerIDList(project).size(), std::size_t(2));
        // The quad has to be current still, also after the click on the triangle's eye, because
        // the selected-matte row renders the current layer.
        QCOMPARE(iGetCurrentSelectionID(project), quad);
        const double expected = dRdArea(kRdQuad) + (bothShapes ? dRdArea(kRdTriangle) : 0.0);
        const QString out = qstrPath(QStringLiteral("out"));
        testenv::DialogDriver driver;
        RenderDialog dialog(m_pWindow);
        bool firstKept = false;
        vRun(
            dialog, project, 2, true,
            [&](RenderDialog&) {
                // Queued: a message OK might show is answered by the driver meanwhile.
                QTimer::singleShot(0, &dialog, [&] {
                    for (const QString& name : {first, second}) {
                        // The buttons are found by their object names, which is why the data rows
                        // can name them as strings.
                        auto* button = dialog.findChild<QRadioButton*>(name);
                        QVERIFY(button && button->isEnabled());
                        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2));
                    }
                    // Read after both clicks: the style and the layers are separate choices, so
                    // the second click must not undo the first.
                    firstKept = dialog.findChild<QRadioButton*>(first)->isChecked();
                    vType(dialog.sequenceDirectoryTextbox, out);
                    vType(dialog.sequencePrefixTextbox, QStringLiteral("matte."));
                    vClickOk(dialog);
                    // Reached with the dialog open only if OK was refused; closing it lets the run
                    // end, and the checks below then report the failure.
                    if (dialog.isVisible())
                        dialog.reject();
                });
            },
            driver);
        vWaitForExecutingThreadedToFinish(true);
        QVERIFY2(driver.qslMessages().isEmpty(), qPrintable(driver.qslMessages().join(QLatin1Char('\n'))));
        QVERIFY(firstKept);
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), kiRdFrames);
        for (int k = 0; k < kiRdFrames; ++k) {
            const QImage written(QDir(out).filePath(QStringLiteral("matte.%1.png").arg(1001 + k)));
            QVERIFY(!written.isNull());
            // Colour on means a file with alpha, and a matte alone means a grey file without one.
            // dRdMatteArea follows the same distinction when it picks the channel to add up.
            QCOMPARE(written.hasAlphaChannel(), withColour);
            QCOMPARE(written.isGrayscale(), !withColour);
            const double area = dRdMatteArea(written);
            QVERIFY2(std::abs(area - expected) <= kdRdAreaTolerance,
                qPrintable(QStringLiteral("frame %1: %2 against %3").arg(1001 + k).arg(area).arg(expected)));
        }
    }

    // "All visible" with the only layer hidden by its eye chooses no layer: OK says so, writes
    // nothing and keeps the dialog open; "All" then renders the layer's matte.
    void refusesAnEmptyLayerChoice()
    {
        CW_Instance project = pProject(1001, 4, true, 160, 120);
        const int layer = iRdDraw(project, kRdQuad);
        vHideByItsEye(layer);
        // Clears the current layer as well, so that neither a visible nor a selected layer is left
        // for the dialog to fall back on.
        standin::testing::vEditViewerState(project, [](standin::ViewerState& v) { v.iCurrentLayer = 0; });
        const QString out = qstrPath(QStringLiteral("out"));
        testenv::DialogDriver driver;
        RenderDialog dialog(m_pWindow);
        bool visibleChosen = false;
        bool stayedOpen = false;
        QStringList writtenAfterRefusal;
        vRun(
            dialog, project, 2, true,
            [&](RenderDialog&) {
                // Queued: the message OK shows is answered by the driver meanwhile.
                QTimer::singleShot(0, &dialog, [&] {
                    // Nothing has been clicked yet, so this records that the dialog opens with
                    // "all visible" chosen.
                    visibleChosen = dialog.allVisibleRadioButton->isChecked();
                    QTest::mouseClick(dialog.matteOnlyRadioButton, Qt::LeftButton, {},
                        QPoint(4, dialog.matteOnlyRadioButton->height() / 2));
                    vType(dialog.sequenceDirectoryTextbox, out);
                    vType(dialog.sequencePrefixTextbox, QStringLiteral("matte."));
                    vClickOk(dialog);
                    stayedOpen = dialog.isVisible();
                    // The folder is listed at once, because the second attempt below fills it.
                    writtenAfterRefusal = QDir(out).entryList(QDir::Files);
                    if (!stayedOpen)
                        return;
                    // Only the choice of layers changes; folder, prefix and style stay as they
                    // were for the refused attempt.
                    QTest::mouseClick(dialog.allMattesRadioButton, Qt::LeftButton, {},
                        QPoint(4, dialog.allMattesRadioButton->height() / 2));
                    vClickOk(dialog);
                    if (dialog.isVisible())
                        dialog.reject();
                });
            },
            driver);
        vWaitForExecutingThreadedToFinish(true);
        QVERIFY(visibleChosen);
        QVERIFY(stayedOpen);
        // One message in total, so the second OK went through without another.
        QCOMPARE(driver.qslMessages(),
            QStringList {QStringLiteral("There are no layers in the chosen set to render mattes of.")});
        QVERIFY2(writtenAfterRefusal.isEmpty(), qPrintable(writtenAfterRefusal.join(QLatin1Char(' '))));
        const QImage written(QDir(out).filePath(QStringLiteral("matte.1001.png")));
        QVERIFY(!written.isNull());
        QVERIFY(std::abs(dRdMatteArea(written) - dRdArea(kRdQuad)) <= kdRdAreaTolerance);
    }

    void unwritableFolderKeepsTheDialog_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("missing folder") << false;
        QTest::newRow("read-only folder") << true;
    }

    // An output folder that cannot be written is refused with the engine's reason; the dialog
    // stays open with everything the user set, and a good folder then writes under it.
    void unwritableFolderKeepsTheDialog()
    {
        // The two cases fail for different reasons: the folder "missing/out" lacks its parent as
        // well, while "locked" exists and is only marked read-only for the engine.
        QFETCH(bool, readOnly);
        CW_Instance project = pProject();
        const QString bad = qstrPath(readOnly ? QStringLiteral("locked") : QStringLiteral("missing/out"));
        if (readOnly) {
            QDir().mkpath(bad);
            standin::testing::vSetReadOnlyFolder(bad);
        }
        const QString out = qstrPath(QStringLiteral("out"));
        testenv::DialogDriver driver;
        RenderDialog dialog(m_pWindow);
        bool stayedOpen = false;
        QStringList kept;
        vRun(
            dialog, project, 2, false,
            [&](RenderDialog&) {
                QTimer::singleShot(0, &dialog, [&] {
                    vType(dialog.sequenceDirectoryTextbox, bad);
                    vType(dialog.sequencePrefixTextbox, QStringLiteral("final."));
                    vType(dialog.sequenceSuffixTextbox, QStringLiteral("_grade"));
                    // Shortens the range to 1001 to 1004, so the four files at the end prove that
                    // the range survived the refusal.
                    vType(dialog.endFrameTextbox, QStringLiteral("1004"));
                    vClickOk(dialog);
                    QTRY_VERIFY_WITH_TIMEOUT(!driver.qslMessages().isEmpty(), 10000);
                    stayedOpen = dialog.isVisible();
                    if (!stayedOpen)
                        return;
                    // Taken before the folder is corrected, so the list shows what the refusal
                    // itself left in the boxes.
                    kept = QStringList {dialog.sequenceDirectoryTextbox->text(), dialog.sequencePrefixTextbox->text(),
                        dialog.sequenceSuffixTextbox->text(), dialog.endFrameTextbox->text()};
                    // Only the folder is typed again. The prefix, suffix and range used by the
                    // second save are those entered before the refusal.
                    vType(dialog.sequenceDirectoryTextbox, out);
                    vClickOk(dialog);
                    if (dialog.isVisible())
                        dialog.reject();
                });
            },
            driver);
        vWaitForExecutingThreadedToFinish(true);
        QVERIFY(stayedOpen);
        // Exactly one message: the refusal was told once and the second save raised none.
        QCOMPARE(driver.qslMessages().size(), 1);
        // A folder whose parent is missing too is not made: it is said not to exist.
        QVERIFY2(driver.qslMessages().first().contains(
                     readOnly ? QStringLiteral("cannot be written to") : QStringLiteral("does not exist")),
            qPrintable(driver.qslMessages().first()));
        QCOMPARE(kept, (QStringList {bad, QStringLiteral("final."), QStringLiteral("_grade"), QStringLiteral("1004")}));
        QCOMPARE(QDir(out).entryList(QDir::Files),
            (QStringList {QStringLiteral("final.1001_grade.png"), QStringLiteral("final.1002_grade.png"),
                QStringLiteral("final.1003_grade.png"), QStringLiteral("final.1004_grade.png")}));
    }

    void fullDiskStopsTheSave_data()
    {
        QTest::addColumn<bool>("shapes");
        QTest::newRow("rendered clip") << false;
        QTest::newRow("mattes of the shape") << true;
    }

    // The disk fills up once 1001 and 1002 are written: the save stops at 1003 with one
    // message naming that frame and the folder, the frames before it stay whole, and no other
    // file is left in the folder.
    void fullDiskStopsTheSave()
    {
        QFETCH(bool, shapes);
        CW_Instance project = pProject(1001, 4, true, 160, 120);
        if (shapes)
            QVERIFY(iRdDraw(project, kRdQuad) > 0);
        const QString out = qstrPath(QStringLiteral("out"));
        testenv::DialogDriver driver;
        // A limit on the size of files stands in for the full disk, which is why the expected
        // reason below reads "File too large".
        testenv::FileSizeLimit limit;
        // Atomic because the hook is called while frames are being saved, which is the worker's
        // job, and not necessarily on the thread of the test.
        std::atomic<int> commits {0};
        // The limit of 64 bytes comes down at the second commit. By then 1001 and 1002 have their
        // contents, and 1003 is the first frame that has to be written under it.
        standin::testing::vSetCallHook("bCommitFrameFile", [&](unsigned int) {
            if (++commits == 2)
                limit.vSet(64);
        });
        RenderDialog dialog(m_pWindow);
        vRun(
            dialog, project, 2, shapes,
            [&](RenderDialog&) {
                // Queued: the engine's message is answered by the driver meanwhile.
                QTimer::singleShot(0, &dialog, [&] {
                    vType(dialog.sequenceDirectoryTextbox, out);
                    vType(dialog.sequencePrefixTextbox, QStringLiteral("final."));
                    vClickOk(dialog);
                    if (dialog.isVisible())
                        dialog.reject();
                });
            },
            driver);
        vWaitForExecutingThreadedToFinish(true);
        // Lifted as soon as the worker has ended, so that nothing else the test program writes
        // runs into the limit.
        limit.vLift();
        // The hook refers to local variables of this test, so it is removed before they go out of
        // scope.
        standin::testing::vSetCallHook("bCommitFrameFile", {});
        // The message is shown by the window's thread and may come after the worker has finished,
        // hence the separate wait.
        QTRY_VERIFY_WITH_TIMEOUT(!driver.qslMessages().isEmpty(), 10000);
        QCOMPARE(driver.qslMessages(),
            QStringList {QStringLiteral("Frame 1003 could not be written to \"final.1003.png\" in the folder \"%1\": "
                                        "File too large.")
                             .arg(QDir::toNativeSeparators(QDir(out).absolutePath()))});
        // With hidden files listed, a half-written 1003 or its temporary file would show up here
        // as well.
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name),
            (QStringList {QStringLiteral("final.1001.png"), QStringLiteral("final.1002.png")}));
        // Decoding both files shows that they are complete images and not just names in the
        // folder.
        for (int number : {1001, 1002})
            QCOMPARE(QImageReader(QDir(out).filePath(QStringLiteral("final.%1.png").arg(number))).read().size(),
                QSize(160, 120));
    }

    // The dialog kept and reopened on a source clip: the revert combo is disabled and passes
    // clip 0, not the clip the first opening chose.
    void disabledRevertPassesNone()
    {
        CW_Instance project = pProject();
        RenderDialog dialog(m_pWindow);
        {
            // The block ends the first driver's life before the second is created, so that only
            // one of them answers windows at a time.
            testenv::DialogDriver first;
            vRun(
                dialog, project, 2, false,
                [&](RenderDialog& d) {
                    // The dialog is closed first, so that a failing check cannot leave it open;
                    // its combo boxes can still be read afterwards.
                    d.reject();
                    QVERIFY(d.revertToClipCombo->isEnabled());
                    QCOMPARE(d.revertToClipCombo->eGetCurrentClipID(), 1);
                },
                first);
        }
        // A driver answers a dialog once: the reopened one gets a driver of its own.
        testenv::DialogDriver driver;
        vRun(
            dialog, project, 1, false,
            [&](RenderDialog& d) {
                QVERIFY(!d.revertToClipCombo->isEnabled());
                // Opened on source clip 1, the dialog falls back to clip 2, the only rendered one,
                // and that is the clip the record names below.
                QCOMPARE(d.clipCombo->eGetCurrentClipID(), 2);
                vType(d.sequenceDirectoryTextbox, qstrPath(QStringLiteral("out")));
                vClickOk(d);
            },
            driver);
        QCOMPARE(g_exportClipInfo.eClip, CW_CLIP_ID(2));
        // The first opening had clip 1 in the revert combo. A disabled combo still has a current
        // entry, so the 0 has to come from its being disabled.
        QCOMPARE(g_exportClipInfo.eRevertClip, CW_CLIP_ID(0));
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so its generated moc
// code has to be included here at the end.
PLINTRA_TEST_MAIN(TstRenderDialog)
#include "tst_renderdialog.moc"
