// The Colour page and its colour wheels in the real main window: four wheels drawn in their
// frames; the marker a click sets, kept on the disc; disabled wheels do not paint; a
// reparented wheel keeps one connection and its display lists; frame steps leave the wheels
// alone and the window composed without OpenGL; the settings write nothing; keys are swallowed; the viewer input with the trace length; the insert-clip import.
#include "ProjectFixtures.h"
#include "TestEnvironment.h"
#include "TrackPageFixture.h"

#include "app/Settings.h"
#include "app/ShellAccessors.h"
#include "clips/NewProjectDialog.h"
#include "pages/colour/frmColourPage.h"
#include "pages/colour/frmColourWheelWidget.h"
#include "velmor/layers.h"
#include "viewer/ViewOptionsManager.h"
#include "viewer/frmViewerPreferences.h"
#include "widgets/CWKSlider.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cmath>

namespace {

// How many connections a signal of an object has.
struct ReceiverCount : QObject {
    // QObject::receivers() is protected. Naming it through this derived struct gives a pointer to
    // a member of QObject itself, which can then be called on any object. The signal has to come
    // wrapped in SIGNAL(), the form receivers() compares against.
    static int iOf(const QObject* object, const char* signal) { return (object->*(&ReceiverCount::receivers))(signal); }
};

// Records the keys pressed on the object it is installed on. It returns false for every event, so
// the watched object still handles them and the test does not change what it observes.
class KeySeen : public QObject {
public:
    QList<int> keys;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        // Presses alone are counted, so a key click, which is a press and a release, adds one
        // entry. The type check is also what makes the cast to QKeyEvent valid.
        if (e->type() == QEvent::KeyPress)
            keys.append(static_cast<QKeyEvent*>(e)->key());
        return false;
    }
};

// Returns the whole file as bytes. A file that cannot be opened gives an empty array, the same as
// an empty file.
QByteArray baFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether the display lists are there, seen from a context of their share group.
bool bListsExist(QOpenGLContext* context, unsigned int base)
{
    // The surface takes the context's own format so that the two are compatible, and it must be
    // created before makeCurrent() can use it.
    QOffscreenSurface surface;
    surface.setFormat(context->format());
    surface.create();
    // When the context cannot be made current the lists are reported as present, so the check that
    // follows a wheel's deletion fails instead of passing without having looked.
    if (!context->makeCurrent(&surface))
        return true;
    // Only the first list of the block is asked about; the base number stands for the block.
    const bool exist = glIsList(base) == GL_TRUE;
    context->doneCurrent();
    return exist;
}

} // namespace

// One main window serves all the tests. initTestCase() makes it, init() opens the same clip and
// shows the Colour tab before each test and each data row, and cleanup() closes the project again.
// Options that live outside the project, such as the trace display or the video output, have to be
// set back by the test that changes them.
class TstColourPage : public QObject {
    Q_OBJECT

private:
    TrackPageWindow m_w;
    QTemporaryDir m_dir;
    QString m_qstrClip;

    // Looked up in the window on each call, so no pointer to the page is kept from one test to the
    // next. The result is null if the window has no such page, and pWheel() relies on it being
    // there.
    frmColourPage* pPage() const { return m_w.pWindow->findChild<frmColourPage*>(); }
    frmColourWheelWidget* pWheel(int i) const { return pPage()->pGetWheel(i); }
    static void vType(QLineEdit* edit, const QString& text)
    {
        // Backspace removes the selected text first, so the new text replaces the old one even if
        // it is empty. Return then commits the entry, and processEvents() delivers whatever the
        // commit queued before the caller checks anything.
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Four frames, 0 to 3: frameStepsLeaveTheWheelsAlone() needs exactly three steps to reach
        // the last one, and insertClipImport_data() builds its ranges on their numbers.
        m_qstrClip = testenv::qstrWriteTrackingClip(m_dir.filePath(QStringLiteral("plane")), CW_MOTION_TRANSLATION, 4);
        QVERIFY(!m_qstrClip.isEmpty());
        QVERIFY(m_w.bMake());
    }
    void init()
    {
        m_w.pOpen(m_qstrClip);
        m_w.vShowTab(QStringLiteral("Colour"));
        // The tests read pictures and display lists from the wheels, so they must not start before
        // a wheel has its context. The last of the four is the one waited for.
        QTRY_VERIFY(pWheel(3) && pWheel(3)->isVisible() && pWheel(3)->context());
    }
    void cleanup() { m_w.vClose(); }
    void cleanupTestCase() { m_w.vDestroy(); }

    void fourWheelsFillTheirFrames()
    {
        // The tonal range is not the wheel's index: wheel 0 has range 3, and wheels 1 to 3 have
        // ranges 0 to 2.
        const int ranges[4] = {3, 0, 1, 2};
        for (int i = 0; i < 4; ++i) {
            QVERIFY(pWheel(i));
            QCOMPARE(pWheel(i)->size(), QSize(100, 100));
            QCOMPARE(pWheel(i)->iGetTonalRange(), ranges[i]);
            QVERIFY(pWheel(i)->isVisible());
        }
        const QImage image = pWheel(0)->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(image.size(), QSize(100, 100));
        // The centre dot.
        const QRgb centre = image.pixel(50, 50);
        QVERIFY2(
            qRed(centre) < 60 && qGreen(centre) < 60 && qBlue(centre) < 60, qPrintable(QString::number(centre, 16)));
        // The disc 35 pixels up: hue 90 degrees, 60% of the way from white.
        const QRgb up = image.pixel(50, 15);
        // Hue 90 at full strength is about (128, 255, 0). Going 60% of the way there from white
        // leaves red at 255 - 0.6 * 127.5 = 178 and blue at 255 * 0.4 = 102, while green stays at
        // 255.
        QVERIFY2(qGreen(up) > 235 && qAbs(qRed(up) - 178) < 20 && qAbs(qBlue(up) - 102) < 20,
            qPrintable(QString::number(up, 16)));
        // The disc reaches the frame's edges: 49 pixels up, 84% of the way from white.
        const QRgb edge = image.pixel(50, 1);
        // The same sum at 84%: blue falls to 255 * 0.16 = 41 and red to about 148, both well
        // within the tolerance of 20.
        QVERIFY2(qGreen(edge) > 235 && qAbs(qRed(edge) - 150) < 20 && qAbs(qBlue(edge) - 40) < 20,
            qPrintable(QString::number(edge, 16)));
        // ...and the ring shows in the corners only: 68 pixels out at 135 degrees.
        const QRgb corner = image.pixel(2, 2);
        QVERIFY2(qGreen(corner) > 235 && qRed(corner) < 50 && qAbs(qBlue(corner) - 82) < 25,
            qPrintable(QString::number(corner, 16)));
        // Between the disc and the ring, the background.
        const QColor window = pWheel(0)->palette().color(QPalette::Window);
        // This pixel is 42 left of the centre and 42 above it, about 59 pixels out. That is past
        // the disc, which ends at the frame's edge 50 pixels out, and short of the ring sampled at
        // 68.
        const QRgb between = image.pixel(8, 8);
        QVERIFY2(qAbs(qRed(between) - window.red()) < 40 && qAbs(qGreen(between) - window.green()) < 40,
            qPrintable(QString::number(between, 16)));
        // The marker is never shown.
        for (int i = 0; i < 4; ++i)
            QVERIFY(!pWheel(i)->bIsMarkerVisible());
    }

    void clickSetsMarker_data()
    {
        QTest::addColumn<QPoint>("click");
        QTest::addColumn<QPointF>("expected");
        // Exact rows must give the clicked pixel itself. The others are pulled back to the circle
        // and may differ from the computed point by the rounding to whole pixels.
        QTest::addColumn<bool>("exact");
        // R is 33 in the 100 x 100 frames, the centre (50, 50).
        QTest::newRow("inside") << QPoint(60, 45) << QPointF(60, 45) << true;
        QTest::newRow("on the circle") << QPoint(83, 50) << QPointF(83, 50) << true;
        // The click is 47 pixels from the centre. Shortened to 33 in the same direction, it lands
        // at x = 50 + 33 = 83.
        QTest::newRow("outside, right") << QPoint(97, 50) << QPointF(83, 50) << false;
        QTest::newRow("outside, up") << QPoint(50, 2) << QPointF(50, 17) << false;
        // Click 40 left and 40 down keeps its diagonal direction, so each axis gets 33 / sqrt(2) =
        // 23.3 and the point is about (26.7, 73.3).
        QTest::newRow("outside, lower left")
            << QPoint(10, 90) << QPointF(50 - 33 / std::sqrt(2.0), 50 + 33 / std::sqrt(2.0)) << false;
    }
    void clickSetsMarker()
    {
        QFETCH(QPoint, click);
        QFETCH(QPointF, expected);
        QFETCH(bool, exact);
        frmColourWheelWidget* wheel = pWheel(1);
        QList<QSignalSpy*> spies;
        // The spies watch the wheel's value signals during the click. Moving the marker must not
        // emit any of them, which the zero counts below check.
        for (const char* signal : {SIGNAL(ChangedValue()), SIGNAL(TintWheelChangedShadows(float)),
                 SIGNAL(GainWheelChangedShadows(float)), SIGNAL(TintWheelChangedMaster(float))})
            spies << new QSignalSpy(wheel, signal);
        QTest::mouseClick(wheel, Qt::LeftButton, {}, click);
        const QPoint marker = wheel->ptGetMarker();
        if (exact) {
            QCOMPARE(marker, expected.toPoint());
        } else {
            // Truncated to whole pixels on the circle.
            const QPointF d = QPointF(marker) - expected;
            // For the lower left row, (26.7, 73.3) truncates to (26, 73), about 0.75 pixels from
            // the computed point and so within the limit of one.
            QVERIFY2(
                std::hypot(d.x(), d.y()) < 1.0, qPrintable(QStringLiteral("%1,%2").arg(marker.x()).arg(marker.y())));
        }
        for (QSignalSpy* spy : spies)
            QCOMPARE(spy->count(), 0);
        qDeleteAll(spies);
        // A drag moves nothing.
        QTest::mousePress(wheel, Qt::LeftButton, {}, QPoint(55, 55));
        // The press has already put the marker at (55, 55), about 7 pixels from the centre and
        // therefore taken as it is. The move and the release at (30, 70) must leave it there.
        QTest::mouseMove(wheel, QPoint(30, 70));
        QTest::mouseRelease(wheel, Qt::LeftButton, {}, QPoint(30, 70));
        QCOMPARE(wheel->ptGetMarker(), QPoint(55, 55));
        // The reset puts it back in the middle.
        QTest::mouseClick(pPage()->findChild<QPushButton*>(QStringLiteral("btnResetShadows")), Qt::LeftButton);
        // Clicking the page's reset button leaves the marker at (55, 55). It is the direct call to
        // ResetPosition() that brings it to the centre.
        QCOMPARE(wheel->ptGetMarker(), QPoint(55, 55));
        wheel->ResetPosition();
        QCOMPARE(wheel->ptGetMarker(), QPoint(50, 50));
    }

    void disabledWheelDoesNotPaint()
    {
        frmColourWheelWidget* wheel = pWheel(2);
        // This first grab paints the wheel once, so the count read next is a settled starting
        // point.
        wheel->grabFramebuffer();
        const unsigned int paints = wheel->uiGetPaintCount();
        wheel->setEnabled(false);
        wheel->grabFramebuffer();
        QCOMPARE(wheel->uiGetPaintCount(), paints);
        wheel->setEnabled(true);
        wheel->grabFramebuffer();
        // No events are processed between enabling the wheel and this check, so the one extra
        // paint is the grab's own.
        QCOMPARE(wheel->uiGetPaintCount(), paints + 1);
    }

    // The wheel's context is its own, whatever window it sits in: moved to another window
    // and back, it keeps its lists and its one connection, and draws the same picture.
    void reparentedWheelKeepsOneConnection()
    {
        frmColourPage* page = pPage();
        // One receiver for each of the four wheels. A wheel that connected again when it moved
        // would raise the count to five, so it is checked after each move.
        QCOMPARE(ReceiverCount::iOf(page, SIGNAL(ColourChanged())), 4);
        frmColourWheelWidget* wheel = pWheel(0);
        QWidget* frame = wheel->parentWidget();
        const QImage before = wheel->grabFramebuffer();
        const unsigned int base = wheel->uiGetDisplayListBase();
        QVERIFY(base != 0);
        // A context in the wheel's share group sees the lists it holds.
        QOpenGLContext watcher;
        // Sharing has to be set before create(), since a context joins its share group when it is
        // created.
        watcher.setShareContext(wheel->context());
        watcher.setFormat(wheel->context()->format());
        QVERIFY(watcher.create());
        QVERIFY(bListsExist(&watcher, base));

        QWidget other;
        other.resize(120, 120);
        auto* layout = new QVBoxLayout(&other);
        layout->setContentsMargins(0, 0, 0, 0);
        wheel->setParent(&other);
        layout->addWidget(wheel);
        // The holder is 120 x 120 and its layout would stretch the wheel. The fixed size keeps the
        // new picture comparable, pixel by pixel, with the one taken before.
        wheel->setFixedSize(100, 100);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QCOMPARE(wheel->grabFramebuffer(), before);
        QCOMPARE(wheel->uiGetDisplayListBase(), base);
        QVERIFY(bListsExist(&watcher, base));
        QCOMPARE(ReceiverCount::iOf(page, SIGNAL(ColourChanged())), 4);

        // The wheel has to go back to its frame before the local window goes out of scope, because
        // a QWidget deletes its children with it and the page would lose its wheel.
        wheel->setParent(frame);
        frame->layout()->addWidget(wheel);
        // Changing a widget's parent hides it. The frame is already on screen, so the wheel is
        // shown again explicitly.
        wheel->show();
        QCOMPARE(ReceiverCount::iOf(page, SIGNAL(ColourChanged())), 4);
    }

    // Stepping through the clip with the Colour page shown draws no wheel again, and the
    // wheels leave the main window composed as a plain one: an OpenGL widget in it would
    // have every repaint of the window, a step's, composed through OpenGL.
    void frameStepsLeaveTheWheelsAlone()
    {
        for (int i = 0; i < 4; ++i)
            pWheel(i)->grabFramebuffer();
        // Gives repaints that are still pending time to run, so that they are in the counts taken
        // next and are not mistaken for the work of a step.
        QTest::qWait(100);
        unsigned int paints[4];
        for (int i = 0; i < 4; ++i)
            paints[i] = pWheel(i)->uiGetPaintCount();
        // The project starts at frame 0. Each step waits until the frame number has changed and
        // the frame has been drawn before the next click, so no step is skipped or merged with
        // another.
        for (unsigned int target = 1; target <= 3; ++target) {
            QTest::mouseClick(m_w.pWindow->btnNextFrame, Qt::LeftButton);
            QTRY_COMPARE(uiGetFrameNumber(m_w.pProject), target);
            QTRY_COMPARE(standin::testing::stctGetRenderTimings().iLastDrawnFrame, int(target));
        }
        // A wheel repaint set off by a step could come late; the wait lets it show up in the
        // counts.
        QTest::qWait(100);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(pWheel(i)->uiGetPaintCount(), paints[i]);
        QVERIFY(m_w.pWindow->windowHandle());
        QCOMPARE(m_w.pWindow->windowHandle()->surfaceType(), QSurface::RasterSurface);
        // A change of the wheel's own is drawn.
        QTest::mouseClick(pWheel(0), Qt::LeftButton, {}, QPoint(60, 45));
        QTRY_COMPARE(pWheel(0)->uiGetPaintCount(), paints[0] + 1);
    }

    void deletedWheelFreesItsLists()
    {
        QWidget holder;
        holder.resize(100, 100);
        // This wheel stands outside the page, with null for its second and third arguments, so the
        // test can delete it without disturbing the page's own four.
        auto* wheel = new frmColourWheelWidget(&holder, nullptr, nullptr, 3);
        wheel->resize(100, 100);
        holder.show();
        QVERIFY(QTest::qWaitForWindowExposed(&holder));
        wheel->grabFramebuffer();
        const unsigned int base = wheel->uiGetDisplayListBase();
        QVERIFY(base != 0);
        QOpenGLContext watcher;
        // The watcher keeps the share group alive after the wheel's context is gone. Without it
        // the lists would vanish with the last context, and the test could not tell whether the
        // wheel had freed them itself.
        watcher.setShareContext(wheel->context());
        watcher.setFormat(wheel->context()->format());
        QVERIFY(watcher.create());
        QVERIFY(bListsExist(&watcher, base));
        // Deleting the wheel also takes it out of the holder's children, so the holder does not
        // delete it a second time.
        delete wheel;
        QVERIFY(!bListsExist(&watcher, base));
    }

    void settingsWriteNothing()
    {
        frmColourPage* page = pPage();
        // A selected layer gives the page something it could write to; with none selected, the
        // absence of changes would prove little.
        const int layer = standin::testing::iAddLayer(m_w.pProject, QStringLiteral("Grade"));
        QVERIFY(bSetCurrentSelection(m_w.pProject, layer, false));
        m_w.pWindow->sltUpdateGUI(2);
        // Settings may still be waiting in memory. Writing them out first keeps an earlier change
        // from appearing as a difference in the file at the end.
        pGetUserSettings()->sync();
        const QString settingsPath = pGetUserSettings()->fileName();
        const QByteArray settingsBefore = baFile(settingsPath);
        // Undo steps, parameter changes and the project's changed flag are recorded separately, as
        // a write could touch one without the others.
        const auto stepsBefore = standin::testing::vecGetUndoSteps(m_w.pProject);
        const unsigned long long changesBefore = standin::testing::uiGetParameterChangeCount();
        const bool changedBefore = bProjectHasChanged(m_w.pProject);

        const QList<QLineEdit*> edits = page->findChildren<QLineEdit*>();
        QCOMPARE(edits.size(), 24);
        for (QLineEdit* edit : edits) {
            QVERIFY(edit->isEnabled());
            vType(edit, QStringLiteral("1"));
            QCOMPARE(edit->text(), QStringLiteral("1"));
        }
        for (const char* name : {"btnResetMaster", "btnResetShadows", "btnResetMidtones", "btnResetHighlights"}) {
            auto* reset = page->findChild<QPushButton*>(QLatin1String(name));
            // The page's state update disables these buttons, and a disabled button ignores
            // clicks. Enabling it makes sure the click really reaches its handler.
            reset->setEnabled(true);
            QTest::mouseClick(reset, Qt::LeftButton);
        }
        for (int i = 0; i < 4; ++i)
            QTest::mouseClick(pWheel(i), Qt::LeftButton, {}, QPoint(20 + i * 10, 30));

        QCOMPARE(standin::testing::uiGetParameterChangeCount(), changesBefore);
        QCOMPARE(standin::testing::vecGetUndoSteps(m_w.pProject), stepsBefore);
        QCOMPARE(bool(bProjectHasChanged(m_w.pProject)), changedBefore);
        pGetUserSettings()->sync();
        QCOMPARE(baFile(settingsPath), settingsBefore);
    }

    void keysAreSwallowed_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Z, the zoom tool's key") << int(Qt::Key_Z);
        QTest::newRow("F2") << int(Qt::Key_F2);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void keysAreSwallowed()
    {
        QFETCH(int, key);
        KeySeen seen;
        m_w.pWindow->installEventFilter(&seen);
        // A key press that a widget ignores passes on to its parents and would end at the main
        // window, where the filter records it. An empty list therefore means the page accepted the
        // key.
        QTest::keyClick(pPage(), Qt::Key(key));
        m_w.pWindow->removeEventFilter(&seen);
        QVERIFY(seen.keys.isEmpty());
    }

    void stateUpdate_data()
    {
        QTest::addColumn<int>("state");
        // The expectations are the same for all five values: the state passed in makes no
        // difference to what the slot does.
        for (int state = 0; state <= 4; ++state)
            QTest::addRow("state %d", state) << state;
    }
    void stateUpdate()
    {
        QFETCH(int, state);
        frmColourPage* page = pPage();
        const QStringList resets {"btnResetMaster", "btnResetShadows", "btnResetMidtones", "btnResetHighlights"};
        // Puts the controls in the opposite condition to the one expected afterwards, so the
        // checks can only pass if something really changed them.
        auto prepare = [&] {
            for (const QString& name : resets)
                page->findChild<QPushButton*>(name)->setEnabled(true);
            page->findChild<QPushButton*>(QStringLiteral("btnNewClip"))->setEnabled(true);
            for (int i = 0; i < 4; ++i)
                pWheel(i)->vSetMarkerVisible(true);
            m_w.pWindow->actPlayStop->setEnabled(true);
        };
        prepare();
        m_w.vShowTab(QStringLiteral("Track"));
        // With another tab in front the slot must leave the page alone, so the button is still
        // enabled and the marker still visible.
        page->sltSetWidgetsState(state);
        QVERIFY(page->findChild<QPushButton*>(QStringLiteral("btnResetMaster"))->isEnabled());
        QVERIFY(pWheel(0)->bIsMarkerVisible());

        m_w.vShowTab(QStringLiteral("Colour"));
        // Prepared again because switching tabs may itself have updated the controls; what is
        // checked next must come from the direct call.
        prepare();
        page->sltSetWidgetsState(state);
        for (const QString& name : resets)
            QVERIFY(!page->findChild<QPushButton*>(name)->isEnabled());
        QVERIFY(!page->findChild<QPushButton*>(QStringLiteral("btnNewClip"))->isEnabled());
        for (const char* name : {"iccboxInputClip", "iccboxInsertClip", "iccboxOutputClip"})
            QVERIFY(page->findChild<QWidget*>(QLatin1String(name))->isEnabled());
        for (int i = 0; i < 4; ++i)
            QVERIFY(!pWheel(i)->bIsMarkerVisible());
        QVERIFY(!m_w.pWindow->actPlayStop->isEnabled());
        QVERIFY(!m_w.pWindow->actRenderThis->isEnabled());
        QVERIFY(!m_w.pWindow->actRenderForwards->isEnabled());
        QVERIFY(!m_w.pWindow->actRenderBackwards->isEnabled());
        for (QLineEdit* edit : page->findChildren<QLineEdit*>())
            QVERIFY(edit->isEnabled());
    }

    void viewerInput_data()
    {
        QTest::addColumn<bool>("trace");
        QTest::addColumn<int>("fieldMode");
        QTest::newRow("no trace, progressive") << false << 0;
        QTest::newRow("trace, progressive") << true << 0;
        QTest::newRow("trace, lower field first") << true << 2;
    }
    void viewerInput()
    {
        QFETCH(bool, trace);
        QFETCH(int, fieldMode);
        // A copy of the clip's description is changed and registered again under the same ID,
        // which switches the field mode without writing another clip.
        CW_BaseClipInfo info = *pcstctGetBaseClipInfo(m_w.pProject, 1);
        info.iFieldMode = fieldMode;
        standin::testing::vRegisterClip(m_w.pProject, 1, info);
        pGetViewOptionsManager()->showTrace = trace;
        const unsigned int length = trace ? unsigned(frmViewerPreferences::iGetViewerTrace()) : 0u;
        // If the length were 0, the rows with and without trace would expect the same value and
        // could not be told apart.
        QVERIFY(frmViewerPreferences::iGetViewerTrace() > 0);
        // Opening the clip may already have logged viewer input. Emptying the log leaves just the
        // three calls made below.
        standin::testing::vEditViewerState(m_w.pProject, [](standin::ViewerState& v) { v.vecInputLog.clear(); });
        frmColourPage* page = pPage();
        QSignalSpy changed(page, &frmColourPage::ColourChanged);
        bool redraw = false;
        bool menu = false;
        bool items[27] = {};
        CW_CURSOR cursor = 0;
        page->mousePress(30.0f, 40.0f, 0x20, redraw, menu, items);
        page->mouseMove(32.0f, 44.0f, 0x20, redraw, cursor);
        QCOMPARE(page->lastPointerX, 32.0f);
        // With a field mode set, the page stores the line within the field: 44 / 2 = 22. A
        // progressive clip keeps 44.
        QCOMPARE(page->lastPointerY, fieldMode ? 22.0f : 44.0f);
        // The marker is switched on by hand so that its disappearance after the release shows that
        // the page was refreshed.
        pWheel(1)->vSetMarkerVisible(true);
        page->mouseRelease(32.0f, 44.0f, 0x20, redraw);
        pGetViewOptionsManager()->showTrace = false;

        const auto log = standin::testing::stctGetViewerState(m_w.pProject).vecInputLog;
        QStringList calls;
        for (const standin::LoggedInput& input : log) {
            calls << QString::fromStdString(input.strCall);
            QCOMPARE(input.uiTrace, length);
        }
        // Besides the order, this makes sure that the second entry exists and is the move before
        // it is read below.
        QCOMPARE(calls, (QStringList {"vButtonDown", "eMove", "vButtonUp"}));
        // The engine gets the viewer's y, not the field's.
        QCOMPARE(log[1].fY, 44.0f);
        // The whole gesture of press, move and release gives a single signal.
        QCOMPARE(changed.count(), 1);
        // The release refreshed the window, and with it the page.
        QVERIFY(!pWheel(1)->bIsMarkerVisible());
    }

    void renderCurrentFrameFollowsVideoOutput()
    {
        QVERIFY(pPage()->bUseRenderCurrentFrame());
        standin::testing::vSetVideoOutputDrawsFrames(1);
        QVERIFY(!pPage()->bUseRenderCurrentFrame());
        // The answer follows the video output both ways. This also leaves the output switched off
        // for the tests that come after.
        standin::testing::vSetVideoOutputDrawsFrames(0);
        QVERIFY(pPage()->bUseRenderCurrentFrame());
    }

    void insertClipImport_data()
    {
        QTest::addColumn<int>("firstNumber");
        QTest::addColumn<int>("currentFrame");
        QTest::addColumn<bool>("outOfRange");
        // The main clip's frames are numbered 1001 to 1004; frames line up by number.
        QTest::newRow("covers the current frame") << 1001 << 1 << false;
        // Current frame 1 has number 1002. The first row's files run from 1001 to 1004 and include
        // it, while these run from 2001 to 2004 and do not.
        QTest::newRow("starts after the clip's last frame") << 2001 << 1 << true;
    }
    void insertClipImport()
    {
        QFETCH(int, firstNumber);
        QFETCH(int, currentFrame);
        QFETCH(bool, outOfRange);
        // Each row has its own folder, so the files of one sequence cannot be picked up as part of
        // the other.
        const QString folder = m_dir.filePath(QStringLiteral("insert%1").arg(firstNumber));
        QDir().mkpath(folder);
        for (int n = firstNumber; n < firstNumber + 4; ++n)
            QVERIFY(testenv::bWriteImage(QDir(folder).filePath(QStringLiteral("logo.%1.png").arg(n)), 64, 48));
        const int layer = standin::testing::iAddLayer(m_w.pProject, QStringLiteral("Screen"));
        QVERIFY(bSetCurrentSelection(m_w.pProject, layer, false));
        m_w.pWindow->sldrFrameNumber->setValue(currentFrame);
        // The slider's change reaches the project later, so the test waits for it. The current
        // frame decides whether the imported clip counts as out of range.
        QTRY_COMPARE_WITH_TIMEOUT(uiGetFrameNumber(m_w.pProject), unsigned(currentFrame), 5000);
        m_w.pWindow->sltUpdateGUI(2);
        // Read before the import, as this is the clip the display has to return to in the out of
        // range row.
        const CW_CLIP_ID shownBefore = eGetClipIDToDisplay(m_w.pProject);

        testenv::DialogDriver driver;
        auto files = testenv::fnAnswerFileDialog(QDir(folder).filePath(QStringLiteral("logo.%1.png").arg(firstNumber)));
        driver.handler = [&](QWidget* shown) {
            // The import opens two dialogs in turn. The file dialog is answered by the first
            // handler, and anything it does not take is tried as the project dialog; returning
            // false leaves other windows to the driver.
            if (files(shown))
                return true;
            auto* dialog = qobject_cast<NewProjectDialog*>(shown);
            if (!dialog)
                return false;
            // The clicks are put off until the handler has returned and the dialog's own event
            // loop is running. Passing the dialog as context drops them if it is gone by then.
            QTimer::singleShot(0, dialog, [dialog] {
                QTest::mouseClick(dialog->chooseClipButton, Qt::LeftButton);
                QTest::mouseClick(dialog->buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
            });
            return true;
        };
        // The box holds no entries, so the slot is what its import entry would reach.
        pPage()->iccboxInsertClip_activated(0);
        // Nothing modal may be left open before the results are read.
        QTRY_COMPARE(QApplication::activeModalWidget(), static_cast<QWidget*>(nullptr));
        const CW_CLIP_ID clip = eGetLastClipID(m_w.pProject);
        QCOMPARE(qstrGetClipName(m_w.pProject, clip), QStringLiteral("logo"));
        // The new clip is written to the selected layer's insert parameter in both rows; being out
        // of range affects only what is displayed.
        QCOMPARE(pGetInsertParameters(m_w.pProject, layer)->pInsertClip->valueAt(float(currentFrame)), clip);
        QCOMPARE(standin::testing::pairGetFrameWarpUsingSurface(m_w.pProject), std::make_pair(false, false));
        const QStringList notice {
            "Current frame out of range of new clip.\nReverting display to previously displayed clip."};
        QCOMPARE(driver.qslMessages(), outOfRange ? notice : QStringList());
        // In range, the viewer changes to the new clip. Out of range, the message appears and the
        // viewer is back on the clip it showed before.
        QCOMPARE(eGetClipIDToDisplay(m_w.pProject), outOfRange ? shownBefore : clip);
    }
};

PLINTRA_TEST_MAIN(TstColourPage)
#include "tst_colourpage.moc"
