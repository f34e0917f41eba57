// The Add Grain and Match Grain pages in the real main window: every control greys out at the
// first state change with the page current; their settings write nothing anywhere; the keys;
// the pointer the grain pages record (per field on interlaced clips); where Add Grain's zoom
// window looks; Add Grain's press and overlay reach the engine.
#include "ComboDriving.h"
#include "TestEnvironment.h"
#include "TrackPageFixture.h"

#include "app/Settings.h"
#include "app/ShellAccessors.h"
#include "pages/colour/frmAddGrainPage.h"
#include "pages/colour/frmMatchGrainPage.h"
#include "pages/colour/frmRemoveGrainPage.h"
#include "viewer/ViewOptionsManager.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <limits>

namespace {

// Records the keys that reach the main window.
class KeySeen : public QObject {
public:
    // Codes in the order they arrive. keys() makes a fresh recorder for each data row, so nothing
    // carries over.
    QList<int> keys;

protected:
    // Returning false lets the event go on to the window, so recording doesn't change what the key
    // does. Qt hands a key press that a widget ignores to its parent, which is how one sent to a
    // page can get here.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress)
            keys.append(static_cast<QKeyEvent*>(e)->key());
        return false;
    }
};

// Gives an empty array when the file can't be opened, so a settings file that doesn't exist before
// or after compares as unchanged.
QByteArray baFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// One window and one clip on disk serve the whole class. Qt Test runs init() and cleanup() around
// each data row, so every row starts with the clip freshly opened, field mode 0 and the Track tab
// in front. Tests that need a grain page to be current must show its tab themselves.
class TstGrainPages : public QObject {
    Q_OBJECT

private:
    TrackPageWindow m_w;
    QTemporaryDir m_dir;
    QString m_qstrClip;

    // Any caption other than the two named here yields the Remove Grain page, so a mistyped
    // caption gives the wrong page rather than null.
    CWKControlForm* pPage(const QString& caption) const
    {
        if (caption == QLatin1String("Add Grain"))
            return m_w.pWindow->findChild<frmAddGrainPage*>();
        if (caption == QLatin1String("Match Grain"))
            return m_w.pWindow->findChild<frmMatchGrainPage*>();
        return m_w.pWindow->findChild<frmRemoveGrainPage*>();
    }
    // The page as its form made it, before any state change reached it.
    static void vEnableAll(QWidget* page)
    {
        // findChildren goes through all descendants but leaves out the page itself, which keeps
        // its own state.
        for (QWidget* child : page->findChildren<QWidget*>())
            child->setEnabled(true);
    }
    // Brings the tab that holds the widget to the front, as a user does before using it.
    static void vReveal(QWidget* widget)
    {
        // Climbs to the top-level window, so with nested tab widgets each level is brought
        // forward, the innermost first.
        for (QWidget* w = widget; w && w->parentWidget(); w = w->parentWidget()) {
            // A tab's page is a child of the QTabWidget's internal stack, hence two steps up from
            // the page to the tab widget. The cast gives null for other parents and when there is
            // no grandparent.
            if (auto* tabs = qobject_cast<QTabWidget*>(w->parentWidget()->parentWidget()))
                if (tabs->indexOf(w) >= 0)
                    tabs->setCurrentWidget(w);
        }
    }
    // Replaces the text through real key events. Return makes the edit emit returnPressed and
    // editingFinished, so whatever the page connects to them runs before the caller checks.
    static void vType(QLineEdit* edit, const QString& text)
    {
        vReveal(edit);
        edit->setFocus();
        edit->selectAll();
        // Deletes the selected old text, so the typed characters stand alone.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    // Registers clip 1 again with another field mode: 0 is progressive, 1 upper field first, 2
    // lower field first. A clip must be open already, because the current info is read through a
    // pointer and copied.
    void vSetFieldMode(int mode)
    {
        CW_BaseClipInfo info = *pcstctGetBaseClipInfo(m_w.pProject, 1);
        info.iFrameOffset = 1001;
        info.iFieldMode = mode;
        standin::testing::vRegisterClip(m_w.pProject, 1, info);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_qstrClip = testenv::qstrWriteTrackingClip(m_dir.filePath(QStringLiteral("plane")), CW_MOTION_TRANSLATION, 4);
        QVERIFY(!m_qstrClip.isEmpty());
        QVERIFY(m_w.bMake());
    }
    void init()
    {
        // The clip has to be open before vSetFieldMode() reads its info. Track comes to the front
        // last, so no grain page is current when a test begins.
        m_w.pOpen(m_qstrClip);
        vSetFieldMode(0);
        m_w.vShowTab(QStringLiteral("Track"));
    }
    void cleanup() { m_w.vClose(); }
    void cleanupTestCase() { m_w.vDestroy(); }

    void greyedAtFirstStateChange_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("state");
        // Two pages by six states make twelve rows. State 3 is the one in which Stop is enabled,
        // and 5 lies past the handled values.
        for (const char* caption : {"Add Grain", "Match Grain"})
            for (int state = 0; state <= 5; ++state)
                QTest::addRow("%s, state %d", caption, state) << QString::fromLatin1(caption) << state;
    }
    void greyedAtFirstStateChange()
    {
        QFETCH(QString, caption);
        QFETCH(int, state);
        CWKControlForm* page = pPage(caption);
        QVERIFY(page);
        // Everything starts enabled, so a control that the call disables shows up.
        vEnableAll(page);
        // Another tab current: the page is left as it is.
        page->sltSetWidgetsState(state);
        for (QWidget* child : page->findChildren<QWidget*>())
            QVERIFY2(child->isEnabled(), qPrintable(child->objectName()));

        m_w.vShowTab(caption);
        // Enabled again after the tab switch, so that anything the switch did to the controls
        // can't pass for an effect of the call below.
        vEnableAll(page);
        // Applies to state 5 alone. An ignored message that never arrives fails the test, so this
        // also checks that the page reports the unknown value.
        if (state > 4)
            QTest::ignoreMessage(QtDebugMsg, "Unhandled enum value");
        page->sltSetWidgetsState(state);
        int controls = 0;
        for (QWidget* child : page->findChildren<QWidget*>()) {
            if (!qobject_cast<QLineEdit*>(child) && !qobject_cast<QAbstractButton*>(child)
                && !qobject_cast<QComboBox*>(child))
                continue;
            // A combo's own list and line edit follow the combo.
            if (!child->objectName().startsWith(QLatin1String("dedt"))
                && !child->objectName().startsWith(QLatin1String("iedt"))
                && !child->objectName().startsWith(QLatin1String("tcedt"))
                && !child->objectName().startsWith(QLatin1String("btn"))
                && !child->objectName().startsWith(QLatin1String("chkbx"))
                && !child->objectName().contains(QLatin1String("cbox")))
                continue;
            // The total keeps the loop honest: if the name filter matched nothing, the enabled
            // checks would pass without testing anything. Add Grain must reach 31 + 2 + 2 + 5 = 40
            // and Match Grain 35 + 3 + 5 + 5 = 48.
            ++controls;
            // The preview button is the one exception: it must still be enabled, while every other
            // counted control must be disabled.
            const bool preview = child->objectName() == QLatin1String("btnPreview");
            QVERIFY2(child->isEnabled() == preview, qPrintable(child->objectName()));
        }
        // Edits, check boxes, buttons and combo boxes.
        QCOMPARE(controls, caption == QLatin1String("Add Grain") ? 31 + 2 + 2 + 5 : 35 + 3 + 5 + 5);
        QVERIFY(!m_w.pWindow->btnRenderThis->isEnabled());
        QVERIFY(!m_w.pWindow->actRenderForwards->isEnabled());
        QCOMPARE(m_w.pWindow->actStopRendering->isEnabled(), state == 3);
    }

    void settingsWriteNothing()
    {
        auto* page = m_w.pWindow->findChild<frmAddGrainPage*>();
        m_w.vShowTab(QStringLiteral("Add Grain"));
        // The layer is added before the counts and the file are recorded, so its own changes to
        // the project don't count against the page.
        const int layer = standin::testing::iAddLayer(m_w.pProject, QStringLiteral("Grain"));
        QVERIFY(layer > 0);
        // The update comes before vEnableAll() because a state change greys the current page, and
        // disabled controls would take no keys or clicks.
        m_w.pWindow->sltUpdateGUI(2);
        vEnableAll(page);
        // QSettings writes lazily. Syncing here and again before the last comparison makes the
        // file on disk hold all that was set by then.
        pGetUserSettings()->sync();
        const QString settingsPath = pGetUserSettings()->fileName();
        const QByteArray settingsBefore = baFile(settingsPath);
        const auto stepsBefore = standin::testing::vecGetUndoSteps(m_w.pProject);
        const unsigned long long changesBefore = standin::testing::uiGetParameterChangeCount();
        const bool changedBefore = bProjectHasChanged(m_w.pProject);

        const QList<QLineEdit*> edits = page->findChildren<QLineEdit*>();
        QCOMPARE(edits.size(), 31);
        for (QLineEdit* edit : edits) {
            vType(edit, QStringLiteral("3"));
            // The typed value must also stay in the edit, which shows that the keys arrived.
            QCOMPARE(edit->text(), QStringLiteral("3"));
        }
        for (const char* name : {"chkbxMono", "chkbxAnimateSmoothly", "btnTintClr", "btnNewClip"}) {
            auto* button = page->findChild<QAbstractButton*>(QLatin1String(name));
            QVERIFY(button);
            vReveal(button);
            // On the box or the caption's first letters, where a user clicks.
            QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(qMin(10, button->width() / 2), button->height() / 2));
        }
        auto* blend = page->findChild<QComboBox*>(QStringLiteral("cboxBlendMode"));
        vReveal(blend);
        // Entries count from 0: Film, Multiply, Add, then Screen at 3.
        testenv::vChooseComboEntry(blend, 3);
        QCOMPARE(blend->currentText(), QStringLiteral("Screen"));
        // Proves that the clicks landed. Without it the comparisons below could pass because
        // nothing had been operated.
        QVERIFY(page->findChild<QCheckBox*>(QStringLiteral("chkbxMono"))->isChecked());

        QCOMPARE(standin::testing::uiGetParameterChangeCount(), changesBefore);
        QCOMPARE(standin::testing::vecGetUndoSteps(m_w.pProject), stepsBefore);
        QCOMPARE(bool(bProjectHasChanged(m_w.pProject)), changedBefore);
        pGetUserSettings()->sync();
        QCOMPARE(baFile(settingsPath), settingsBefore);
    }

    void choiceLists()
    {
        auto* page = m_w.pWindow->findChild<frmAddGrainPage*>();
        auto* blend = page->findChild<QComboBox*>(QStringLiteral("cboxBlendMode"));
        QStringList items;
        for (int i = 0; i < blend->count(); ++i)
            items << blend->itemText(i);
        QCOMPARE(items, (QStringList {"Film", "Multiply", "Add", "Screen", "Overlay"}));
        QCOMPARE(page->findChild<QComboBox*>(QStringLiteral("cboxPresets"))->count(), 0);
        // The clip boxes are never filled.
        for (const char* name : {"iccboxInputClip", "iccboxPreviewBgClip", "iccboxOutputClip"})
            QCOMPARE(page->findChild<QComboBox*>(QLatin1String(name))->count(), 0);
    }

    void keys_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("buttonEnabled");
        // Whether the main window sees the key after the page has had it.
        QTest::addColumn<bool>("passesOn");
        // This row and the next send the same key code and differ only in the text: capital T
        // works the tint button, small t passes on to the window.
        QTest::newRow("Add Grain T") << "Add Grain" << int(Qt::Key_T) << "T"
                                     << "btnTintClr" << true << false;
        QTest::newRow("Add Grain t") << "Add Grain" << int(Qt::Key_T) << "t" << QString() << true << true;
        QTest::newRow("Add Grain F2") << "Add Grain" << int(Qt::Key_F2) << QString() << QString() << true << true;
        QTest::newRow("Add Grain F3") << "Add Grain" << int(Qt::Key_F3) << QString() << QString() << true << true;
        QTest::newRow("Add Grain F5") << "Add Grain" << int(Qt::Key_F5) << QString() << QString() << true << true;
        QTest::newRow("Match Grain p") << "Match Grain" << int(Qt::Key_P) << "p"
                                       << "btnPreview" << true << false;
        // A key whose button is disabled is still taken by the page: the window doesn't see it and
        // no click follows.
        QTest::newRow("Match Grain t, disabled") << "Match Grain" << int(Qt::Key_T) << "t"
                                                 << "btnTintClr" << false << false;
        QTest::newRow("Match Grain F4") << "Match Grain" << int(Qt::Key_F4) << QString() << QString() << true << true;
    }
    void keys()
    {
        QFETCH(QString, caption);
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(QString, button);
        QFETCH(bool, buttonEnabled);
        QFETCH(bool, passesOn);
        m_w.vShowTab(caption);
        CWKControlForm* page = pPage(caption);
        auto* target = button.isEmpty() ? nullptr : page->findChild<QPushButton*>(button);
        if (target)
            target->setEnabled(buttonEnabled);
        // Read before the key is sent, since a checkable button is judged by having flipped.
        const bool checked = target && target->isChecked();
        // Watches the tint button only, so a row naming another button that isn't checkable would
        // find no click here.
        QSignalSpy clicks(page->findChild<QPushButton*>(QStringLiteral("btnTintClr")), &QPushButton::clicked);
        KeySeen seen;
        // Installed just before the key and removed just after it, so other key presses don't get
        // into the record.
        m_w.pWindow->installEventFilter(&seen);
        page->setFocus();
        if (text.isEmpty())
            QTest::keyClick(page, Qt::Key(key));
        else
            QTest::keyClick(page, text.at(0).toLatin1());
        m_w.pWindow->removeEventFilter(&seen);
        QCOMPARE(seen.keys.contains(key), passesOn);
        if (target && buttonEnabled) {
            // A 100 ms animated click.
            QVERIFY(target->isDown());
            // The click takes effect when the button comes up again, so the result is read only
            // after that.
            QTRY_VERIFY_WITH_TIMEOUT(!target->isDown(), 2000);
            if (target->isCheckable())
                QCOMPARE(target->isChecked(), !checked);
            else
                QCOMPARE(clicks.count(), 1);
        } else {
            // Longer than the 100 ms of an animated click, so a wrongly started one would have
            // finished and been counted.
            QTest::qWait(150);
            QCOMPARE(clicks.count(), 0);
        }
    }

    void pointerPerField_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("fieldMode");
        QTest::addColumn<float>("expectedY");
        for (const char* caption : {"Add Grain", "Match Grain", "Remove Grain"}) {
            // The pointer is sent to y = 60. A progressive clip records 60, while either field
            // order records the line within its field, 60 / 2 = 30. The x of 41 is never halved.
            QTest::addRow("%s, progressive", caption) << QString::fromLatin1(caption) << 0 << 60.0f;
            QTest::addRow("%s, upper field first", caption) << QString::fromLatin1(caption) << 1 << 30.0f;
            QTest::addRow("%s, lower field first", caption) << QString::fromLatin1(caption) << 2 << 30.0f;
        }
    }
    void pointerPerField()
    {
        QFETCH(QString, caption);
        QFETCH(int, fieldMode);
        QFETCH(float, expectedY);
        vSetFieldMode(fieldMode);
        CWKControlForm* page = pPage(caption);
        bool redraw = false;
        CW_CURSOR cursor = 0;
        page->mouseMove(41.0f, 60.0f, 0, redraw, cursor);
        QCOMPARE(page->lastPointerX, 41.0f);
        QCOMPARE(page->lastPointerY, expectedY);
    }

    void zoomWindowSource_data()
    {
        QTest::addColumn<bool>("pointer");
        QTest::addColumn<bool>("tool");
        QTest::addColumn<int>("windows");
        QTest::addColumn<QPointF>("at");
        // With both positions known the pointer wins: the window looks at (12, 34), not at the
        // tool's (70, 50). The tool's place is used only when there is no pointer, and with
        // neither no window is drawn.
        QTest::newRow("pointer and tool") << true << true << 1 << QPointF(12, 34);
        QTest::newRow("pointer only") << true << false << 1 << QPointF(12, 34);
        QTest::newRow("tool only") << false << true << 1 << QPointF(70, 50);
        QTest::newRow("neither") << false << false << 0 << QPointF();
    }
    void zoomWindowSource()
    {
        QFETCH(bool, pointer);
        QFETCH(bool, tool);
        QFETCH(int, windows);
        QFETCH(QPointF, at);
        auto* page = m_w.pWindow->findChild<frmAddGrainPage*>();
        m_w.vShowTab(QStringLiteral("Add Grain"));
        // The largest float in both coordinates stands for no recorded pointer.
        page->lastPointerX = pointer ? 12.0f : std::numeric_limits<float>::max();
        page->lastPointerY = pointer ? 34.0f : std::numeric_limits<float>::max();
        // The log is cleared after the tab switch, so it holds only what the grab below draws.
        standin::testing::vEditViewerState(m_w.pProject, [&](standin::ViewerState& v) {
            v.bHasToolPosition = tool;
            v.fToolX = 70.0f;
            v.fToolY = 50.0f;
            v.vecZoomWindowLog.clear();
        });
        // Grabbing makes the viewer paint at once, without waiting for the event loop.
        m_w.pViewer->grabFramebuffer();
        const auto log = standin::testing::stctGetViewerState(m_w.pProject).vecZoomWindowLog;
        // A failed QCOMPARE leaves the function, so log[0] is never read from an empty log.
        QCOMPARE(int(log.size()), windows);
        if (windows) {
            QCOMPARE(log[0].iWindow, 0);
            QCOMPARE(QPointF(log[0].fX, log[0].fY), at);
        }
        standin::testing::vEditViewerState(m_w.pProject, [](standin::ViewerState& v) { v.bHasToolPosition = false; });
    }

    void pressReachesEngine()
    {
        m_w.vShowTab(QStringLiteral("Add Grain"));
        auto* page = m_w.pWindow->findChild<frmAddGrainPage*>();
        standin::testing::vEditViewerState(m_w.pProject, [](standin::ViewerState& v) { v.vecInputLog.clear(); });
        bool redraw = false;
        bool menu = false;
        bool items[27] = {};
        page->mousePress(25.0f, 35.0f, 0x20, redraw, menu, items);
        const auto log = standin::testing::stctGetViewerState(m_w.pProject).vecInputLog;
        QCOMPARE(int(log.size()), 1);
        QCOMPARE(log[0].strCall, std::string("vButtonDown"));
        QCOMPARE(QPointF(log[0].fX, log[0].fY), QPointF(25, 35));
        // Match Grain's press reaches nothing.
        m_w.vShowTab(QStringLiteral("Match Grain"));
        m_w.pWindow->findChild<frmMatchGrainPage*>()->mousePress(25.0f, 35.0f, 0x20, redraw, menu, items);
        // The log isn't cleared between the presses, so a size still at 1 means the second added
        // nothing.
        QCOMPARE(standin::testing::stctGetViewerState(m_w.pProject).vecInputLog.size(), std::size_t(1));
    }

    void overlayIsDrawn()
    {
        // A layer around the plane; Add Grain draws the layers for its module, Match Grain
        // draws nothing over the frame.
        const int layer
            = testenv::iDrawTrackingLayer(m_w.pProject, testenv::vecTrackingTruth(CW_MOTION_TRANSLATION, 0));
        QVERIFY(layer > 0);
        m_w.vShowTab(QStringLiteral("Match Grain"));
        m_w.pWindow->sltUpdateGUI(2);
        // Match Grain's view is the baseline, as it shows the same frame without an overlay.
        // Converting both grabs to RGB32 keeps alpha out of the pixel comparison.
        const QImage plain = m_w.pViewer->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        m_w.vShowTab(QStringLiteral("Add Grain"));
        m_w.pWindow->sltUpdateGUI(2);
        const QImage overlaid = m_w.pViewer->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        // The loop reads both images within the bounds of the first, so the sizes must agree
        // before it runs.
        QCOMPARE(overlaid.size(), plain.size());
        int differing = 0;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x)
                differing += plain.pixel(x, y) != overlaid.pixel(x, y) ? 1 : 0;
        // The layer's outline, a few hundred pixels.
        QVERIFY2(differing > 100, qPrintable(QString::number(differing)));
    }
};

// A Q_OBJECT class defined in a .cpp needs its moc output included in the same file, after the
// class. Without that the build has no meta-object for it, and Qt Test finds the test slots
// through the meta-object.
PLINTRA_TEST_MAIN(TstGrainPages)
#include "tst_grainpages.moc"
