/*
 * Tests the free functions that turn frame numbers into display text, turn time codes back into
 * frames, fit a clip to a view, build the selection menu, find the current page and run the
 * new-project dialog. Most value checks are table driven: a slot ending in _data fills rows, and
 * the slot of the same name runs once per row. One main window is built before the first test and
 * deleted after the last. The page and dialog tests depend on it, the first by swapping its tab
 * widget for a while, the second by expecting it as the dialog's parent.
 */
#include "TestEnvironment.h"

#include "app/ChoiceTables.h"
#include "app/ShellAccessors.h"
#include "clips/NewProjectDialog.h"
#include "curves/frmCurveEditor.h"
#include "mainwindow/frmMain.h"
#include "pages/tracking/frmTrackPage.h"
#include "standin/testing/testing.h"
#include "viewer/ViewOptionsManager.h"
#include "widgets/CWKControlForm.h"

#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <memory>

namespace {

// "HH:MM:SS:FF" back into its parts: frames, seconds, minutes, hours.
bool bTstTimecodeParts(const QString& text, int parts[4])
{
    const QStringList fields = text.split(QLatin1Char(':'));
    // Text with a field letter, such as "00:00:01:05:L", splits into five fields and is refused
    // here, with parts left unwritten.
    if (fields.size() != 4)
        return false;
    // The text runs from hours down to frames while parts runs from frames up, so the index is
    // mirrored: "00:00:01:05" becomes {5, 1, 0, 0}. A field that is not a number reads as 0 and
    // does not make the function fail.
    for (int i = 0; i < 4; ++i)
        parts[i] = fields.at(3 - i).toInt();
    return true;
}

// Flattens a two-level menu into one string per sub-menu, "Title=entry,entry", so that a whole
// menu can be compared with a list of strings. Each top-level action must carry a sub-menu,
// because its menu pointer is used unchecked; a plain entry or a separator at that level would
// crash.
QStringList qslTstMenuShape(const QMenu& menu)
{
    QStringList shape;
    for (QAction* action : menu.actions()) {
        QStringList texts;
        for (QAction* entry : action->menu()->actions())
            texts << entry->text();
        shape << action->menu()->title() + QLatin1Char('=') + texts.join(QLatin1Char(','));
    }
    return shape;
}

} // namespace

class TstShellAccessors : public QObject {
    Q_OBJECT

private:
    // Owned by this class: it has no Qt parent, so cleanupTestCase() must delete it.
    frmMain* m_pWindow = nullptr;

private slots:
    void initTestCase()
    {
        // Qt Test calls this slot before the first test, so the later slots can use the window
        // without a null check.
        m_pWindow = new frmMain();
        m_pWindow->sltConfigureGUI();
    }

    // Rows for plain numbers first, then for time codes. For interlaced material the frame column
    // counts fields, two to a frame.
    void frameDisplayString_data()
    {
        QTest::addColumn<int>("frame");
        QTest::addColumn<float>("rate");
        QTest::addColumn<bool>("timecode");
        QTest::addColumn<bool>("interlaced");
        QTest::addColumn<bool>("lowerFieldFirst");
        QTest::addColumn<bool>("fieldLetter");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("text");

        QTest::newRow("frame with offset") << 7 << 25.0f << false << false << false << false << 100 << "107";
        QTest::newRow("negative offset") << 2 << 25.0f << false << false << false << false << -5 << "-3";
        // Field 7 is frame 7 / 2 = 3 with remainder 1, the second field. That is the lower one, L,
        // unless the lower field comes first, in which case it is U.
        QTest::newRow("odd field") << 7 << 25.0f << false << true << false << true << 0 << "3:L";
        QTest::newRow("odd field, lower first") << 7 << 25.0f << false << true << true << true << 0 << "3:U";
        QTest::newRow("even field") << 6 << 25.0f << false << true << false << true << 0 << "3:U";
        // The offset is added before the halving: 6 + 1 = 7, which gives 3:L. Adding it afterwards
        // would give 4:U.
        QTest::newRow("field with offset") << 6 << 25.0f << false << true << false << true << 1 << "3:L";
        // With no letter to tell the two fields apart, the field number itself is shown and is not
        // halved.
        QTest::newRow("fields without letters") << 7 << 25.0f << false << true << false << false << 0 << "7";
        // 90000 / 25 = 3600 seconds, exactly one hour.
        QTest::newRow("time code, hour") << 90000 << 25.0f << true << false << false << false << 0 << "01:00:00:00";
        QTest::newRow("time code, frames") << 30 << 25.0f << true << false << false << false << 0 << "00:00:01:05";
        QTest::newRow("time code ignores offset") << 30 << 25.0f << true << false << false << false << 100
                                                  << "00:00:01:05";
        // Fractional rates count in whole frames per second, here 30, so frame 30 starts second 1.
        // The same rounding makes 23.976 count as 24 and 59.94 as 60.
        QTest::newRow("time code 29.97") << 30 << 29.97f << true << false << false << false << 0 << "00:00:01:00";
        QTest::newRow("time code 23.976") << 24 << 23.976f << true << false << false << false << 0 << "00:00:01:00";
        QTest::newRow("time code 59.94 minute") << 3600 << 59.94f << true << false << false << false << 0
                                                << "00:01:00:00";
        // Field 61 is frame 30 with remainder 1; at 25 frames a second, frame 30 is one second and
        // five frames.
        QTest::newRow("time code field") << 61 << 25.0f << true << true << false << true << 0 << "00:00:01:05:L";
        QTest::newRow("time code field, lower first") << 61 << 25.0f << true << true << true << true << 0
                                                      << "00:00:01:05:U";
        // Unlike the plain number, a time code is halved even when the letter is left off.
        QTest::newRow("time code field, no letter") << 61 << 25.0f << true << true << false << false << 0
                                                    << "00:00:01:05";
    }

    void frameDisplayString()
    {
        QFETCH(int, frame);
        QFETCH(float, rate);
        QFETCH(bool, timecode);
        QFETCH(bool, interlaced);
        QFETCH(bool, lowerFieldFirst);
        QFETCH(bool, fieldLetter);
        QFETCH(int, offset);
        QFETCH(QString, text);
        QCOMPARE(qstrGetFrameDisplayString(frame, rate, timecode, interlaced, lowerFieldFirst, fieldLetter, offset),
                 text);
    }

    void timecodeToFrame_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("hours");
        QTest::addColumn<float>("rate");
        QTest::addColumn<int>("frame");
        // The rate is rounded to a whole number before multiplying, as in the display direction;
        // truncating 29.97 would give 29.
        QTest::newRow("one second at 29.97") << 0 << 1 << 0 << 0 << 29.97f << 30;
        QTest::newRow("one second at 23.976") << 0 << 1 << 0 << 0 << 23.976f << 24;
        QTest::newRow("frames at 25") << 5 << 1 << 0 << 0 << 25.0f << 30;
        QTest::newRow("hour at 25") << 0 << 0 << 0 << 1 << 25.0f << 90000;
        // 3 frames + 2 x 30 + 1 x 60 x 30 = 1863.
        QTest::newRow("all parts at 30") << 3 << 2 << 1 << 0 << 30.0f << 1863;
    }

    void timecodeToFrame()
    {
        QFETCH(int, frames);
        QFETCH(int, seconds);
        QFETCH(int, minutes);
        QFETCH(int, hours);
        QFETCH(float, rate);
        QFETCH(int, frame);
        const int parts[4] = {frames, seconds, minutes, hours};
        QCOMPARE(iTimecodeToFrame(parts, rate), frame);
    }

    void roundAbs_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<int>("rounded");
        // The sign is dropped and halves round up in magnitude, so -2.5 and 2.5 both give 3.
        QTest::newRow("-2.5") << -2.5f << 3;
        QTest::newRow("2.5") << 2.5f << 3;
        QTest::newRow("29.97") << 29.97f << 30;
        QTest::newRow("-0.4") << -0.4f << 0;
        QTest::newRow("59.94") << 59.94f << 60;
    }

    void roundAbs()
    {
        QFETCH(float, value);
        QFETCH(int, rounded);
        QCOMPARE(iRoundAbs(value), rounded);
    }

    // What the time display writes, the time-code entry must read back as the same frame.
    void timecodeTextReadsBackAsItsFrame()
    {
        for (float rate : {23.976f, 25.0f, 29.97f, 59.94f}) {
            // A step of 7 shares no factor with 24, 25, 30 or 60, so the samples reach every frame
            // position within a second. The range passes one minute at each rate, but the hours
            // part stays 0.
            for (int frame = 0; frame < 4000; frame += 7) {
                const QString text = qstrGetFrameDisplayString(frame, rate, true, false, false, false, 0);
                int parts[4];
                QVERIFY2(bTstTimecodeParts(text, parts), qPrintable(text));
                // The field flag is off and the offset is 0 above, since either could make the
                // text differ from the frame it must return to.
                QCOMPARE(iTimecodeToFrame(parts, rate), frame);
            }
        }
    }

    void fitZoom_data()
    {
        QTest::addColumn<double>("pixelAspect");
        QTest::addColumn<int>("fieldMode");
        QTest::addColumn<bool>("excludeBorders");
        QTest::addColumn<int>("viewWidth");
        QTest::addColumn<int>("viewHeight");
        QTest::addColumn<int>("clipWidth");
        QTest::addColumn<int>("clipHeight");
        QTest::addColumn<float>("zoom");

        // The expected values follow from a margin of 10 pixels taken off each view dimension:
        // (210 - 10) / 100 and (110 - 10) / 50 both give 2.
        QTest::newRow("square pixels") << 1.0 << 0 << false << 210 << 110 << 100 << 50 << 2.0f;
        // The smaller ratio wins: the width would allow 1000 / 100 = 10, the height only 100 / 50
        // = 2.
        QTest::newRow("height decides") << 1.0 << 0 << false << 1010 << 110 << 100 << 50 << 2.0f;
        QTest::newRow("aspect 2.0 doubles the width") << 2.0 << 0 << false << 210 << 1010 << 100 << 100 << 1.0f;
        QTest::newRow("aspect 1.5 counts as 1.5") << 1.5 << 0 << false << 160 << 1010 << 100 << 100 << 1.0f;
        // The pixel aspect scales the clip width: 100 x 0.9 = 90, and (100 - 10) / 90 = 1.
        QTest::newRow("aspect 0.9 counts as 0.9") << 0.9 << 0 << false << 100 << 1010 << 100 << 100 << 1.0f;
        // A field mode of 1 counts the clip height twice, so 100 / (50 x 2) = 1.
        QTest::newRow("fields double the height") << 1.0 << 1 << false << 1010 << 110 << 100 << 50 << 1.0f;
        // The left and right borders, 6 + 4, come off the clip width: (120 - 10) / (120 - 10) = 1.
        // The next row keeps them and needs a view 10 pixels wider for the same zoom.
        QTest::newRow("borders excluded") << 1.0 << 0 << true << 120 << 1010 << 120 << 60 << 1.0f;
        QTest::newRow("borders kept") << 1.0 << 0 << false << 130 << 1010 << 120 << 60 << 1.0f;
        // 5 - 10 is negative, so the result is held at the lower limit of 0.01 and never becomes
        // zero or negative.
        QTest::newRow("view narrower than its margin") << 1.0 << 0 << false << 5 << 110 << 100 << 50 << 0.01f;
        QTest::newRow("view of no width") << 1.0 << 0 << false << 0 << 110 << 100 << 50 << 0.01f;
    }

    void fitZoom()
    {
        QFETCH(double, pixelAspect);
        QFETCH(int, fieldMode);
        QFETCH(bool, excludeBorders);
        QFETCH(int, viewWidth);
        QFETCH(int, viewHeight);
        QFETCH(int, clipWidth);
        QFETCH(int, clipHeight);
        QFETCH(float, zoom);

        CW_BaseClipInfo info;
        info.dPixelAspectRatio = pixelAspect;
        info.iFieldMode = fieldMode;
        info.uiBorderLeft = 6;
        info.uiBorderRight = 4;
        info.uiBorderTop = 5;
        info.uiBorderBottom = 5;
        QCOMPARE(fGetFitZoomFactor(info, viewWidth, viewHeight, clipWidth, clipHeight, excludeBorders), zoom);
    }

    void selectionModeMenu_data()
    {
        QTest::addColumn<QList<int>>("shown");
        QTest::addColumn<QStringList>("shape");

        QTest::newRow("only layer actions")
            << QList<int>{8, 9, 10, 11, 12, 13, 14, 15, 18, 19, 20, 22}
            << QStringList{"Layer=Subtract Layer,Add Layer,Matte Invert On,Matte Invert Off,Lock Layer,Unlock Layer,"
                           "Deactivate Layer,Activate Layer,Hide Layer,Show Layer,Delete Layer,Duplicate Layer"};
        // The indices are listed out of numeric order, but the flag array loses that order, so the
        // expected sequence of groups is the menu's own. Groups with no shown entry are left out
        // entirely.
        QTest::newRow("groups in order")
            << QList<int>{26, 21, 0, 7}
            << QStringList{"Point=Corner", "Selection=Select All in Layer", "Spline=Delete Spline",
                           "Multi-Layer=Unlock All Layers"};
        // Even with no flag set a menu object comes back, just without sub-menus.
        QTest::newRow("nothing shown") << QList<int>{} << QStringList{};
    }

    void selectionModeMenu()
    {
        QFETCH(QList<int>, shown);
        QFETCH(QStringList, shape);
        // One flag per action, so an index in the rows above must stay within 0 to 26.
        bool flags[27] = {};
        for (int index : shown)
            flags[index] = true;
        // The caller owns the returned menu.
        std::unique_ptr<QMenu> menu(pCreateSelectionModeMenu(flags));
        QVERIFY(menu->title().isEmpty());
        QCOMPARE(qslTstMenuShape(*menu), shape);
        // The sub-menus go with the menu.
        for (QAction* action : menu->actions())
            QCOMPARE(action->menu()->parent(), menu.get());
    }

    void currentPageAndEventGate()
    {
        CW_Instance project = standin::testing::pCreateProject();
        // Event 27 is blocked for the Track module while 26 stays allowed, so the checks below can
        // tell a refusal by event from a refusal for want of a page.
        standin::testing::vSetEventAllowed(project, CW_MODULE_TRACK, 27, false);

        QTabWidget* configuredTabs = m_pWindow->pGetModuleTabWidget();
        // A failing QCOMPARE or QVERIFY returns from the slot at once, so the window's own tab
        // widget is put back by a destructor. Otherwise the window would keep pointing at the
        // local tab widget after it is gone.
        struct TabsGuard {
            frmMain* pWindow;
            QTabWidget* pTabs;
            ~TabsGuard() { pWindow->vSetModuleTabWidget(pTabs); }
        } guard {m_pWindow, configuredTabs};
        m_pWindow->vSetModuleTabWidget(nullptr);
        QCOMPARE(pGetCurrentControlForm(), nullptr);
        // Event 26 is not blocked in the project; it is refused here because there is no current
        // page to take it.
        QVERIFY(!bIsEventAllowed(project, 26));
        QCOMPARE(qstrGetCurrentTabText(), QString());

        QTabWidget tabs;
        // The window's own Track page holds the title's key map: this one is told so.
        testenv::ModalAnswerer answerer;
        // addTab() hands the pages to the tab widget, which deletes them with itself.
        auto* page = new frmTrackPage;
        tabs.addTab(page, QStringLiteral("Track"));
        tabs.addTab(new QWidget, QStringLiteral("Notes"));
        tabs.addTab(new frmCurveEditor, QStringLiteral("Curve Editor"));
        m_pWindow->vSetModuleTabWidget(&tabs);

        QCOMPARE(pGetCurrentControlForm(), static_cast<CWKControlForm*>(page));
        QVERIFY(bIsEventAllowed(project, 26));
        QVERIFY(!bIsEventAllowed(project, 27));
        QCOMPARE(qstrGetCurrentTabText(), QStringLiteral("Track"));

        // Neither the plain widget nor the curve editor counts as a control form, so even the
        // allowed event is refused on them.
        for (int index : {1, 2}) {
            tabs.setCurrentIndex(index);
            QCOMPARE(pGetCurrentControlForm(), nullptr);
            QVERIFY(!bIsEventAllowed(project, 26));
        }
        // The loop leaves the last tab current. Its text is reported although the page is no
        // control form.
        QCOMPARE(qstrGetCurrentTabText(), QStringLiteral("Curve Editor"));
    }

    void newProjectDialogRunsInImportForm_data()
    {
        QTest::addColumn<uint>("clip");
        QTest::addColumn<bool>("enable");
        QTest::addColumn<bool>("comboEnabled");
        // With clip 0 the enable argument has no effect: it is false here, yet the combo stays
        // enabled. With a clip, the argument decides.
        QTest::newRow("no clip leaves the choice") << 0u << false << true;
        QTest::newRow("clip, choice off") << 3u << false << false;
        QTest::newRow("clip, choice on") << 3u << true << true;
    }

    void newProjectDialogRunsInImportForm()
    {
        QFETCH(uint, clip);
        QFETCH(bool, enable);
        QFETCH(bool, comboEnabled);

        QString title;
        QString okText;
        // This and the next value start as the opposite of what is expected, so the test fails if
        // the timer never gets to read the dialog.
        bool okEnabled = true;
        bool seenComboEnabled = !comboEnabled;
        QWidget* parent = nullptr;
        QTimer poll;
        // The dialog call below blocks in its own event loop, so the dialog has to be inspected
        // from a timer that fires inside that loop. Ticks that come before the dialog is up do
        // nothing.
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<NewProjectDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            title = dialog->windowTitle();
            QPushButton* ok = dialog->buttonBox->button(QDialogButtonBox::Ok);
            okText = ok->text();
            okEnabled = ok->isEnabled();
            // The clip page as a whole waits for a clip; the combo's own switch is what is set.
            seenComboEnabled = dialog->parentClipCombo->isEnabledTo(dialog->intermediateStackedWidget);
            parent = dialog->parentWidget();
            // Rejecting ends the modal loop and lets the blocked call return, so everything must
            // be read before this.
            dialog->reject();
        });
        poll.start(20);
        // Cancelling is reported as false.
        QVERIFY(!bRunNewProjectDialog(clip, enable));
        QCOMPARE(title, QStringLiteral("Import Clip"));
        QCOMPARE(okText, QStringLiteral("Import"));
        QCOMPARE(parent, static_cast<QWidget*>(m_pWindow));
        QCOMPARE(seenComboEnabled, comboEnabled);
        // Without a chosen clip there is nothing to import.
        QVERIFY(!okEnabled);
    }

    void newProjectDialogTitles()
    {
        // The second argument picks the form: 0 for a new project, 1 for an import.
        NewProjectDialog create(nullptr, 0);
        QCOMPARE(create.windowTitle(), QStringLiteral("New Project"));
        NewProjectDialog import(nullptr, 1);
        QCOMPARE(import.windowTitle(), QStringLiteral("Import Clip"));
    }

    void viewOptionsManagerIsOneObjectWithDefaults()
    {
        // The object is shared by the whole process, so the default checks hold only if nothing
        // has changed it before this point.
        ViewOptionsManager* options = pGetViewOptionsManager();
        QCOMPARE(pGetViewOptionsManager(), options);
        QCOMPARE(options->parent(), nullptr);
        QCOMPARE(options->clipToDisplay, 1u);
        QCOMPARE(options->proxyScale(), 0);
        QVERIFY(options->bShowLayers());

        options->setShowOverlays(false);
        QVERIFY(!options->bShowLayers());
        options->selectedTrackMattes = true;
        options->matteViewState = 2;
        // The spy must be connected before the reset, or the signal would be missed.
        QSignalSpy reset(options, &ViewOptionsManager::reset);
        options->resetToInitialState();
        QCOMPARE(reset.count(), 1);
        QVERIFY(options->bShowLayers());
        QCOMPARE(options->matteViewState, 0);
        // The reset restores the overlays and the matte view state but leaves this choice alone,
        // so it is still set when the test ends.
        QVERIFY(options->selectedTrackMattes);
    }

    void cleanupTestCase()
    {
        delete m_pWindow;
        m_pWindow = nullptr;
    }
};

// The Q_OBJECT class is defined in a source file, so its generated meta-object code has to be
// included after the class, as the next line does.
PLINTRA_TEST_MAIN(TstShellAccessors)
#include "tst_shellaccessors.moc"
