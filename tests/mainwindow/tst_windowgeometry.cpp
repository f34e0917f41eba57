// The main window on a 1920 x 1080 screen and on a 1366 x 768 laptop screen, styled as
// shipped: where it opens, how its docks share the room, that the controls are drawn on the
// screen, and what a reopened project shows. The suite runs once on each screen (see
// tests/CMakeLists.txt).
#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "app/CWKStyle.h"
#include "app/ProductStrings.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ResourceLoading.h"
#include "app/Settings.h"
#include "clips/NewProjectDialog.h"
#include "mainwindow/frmMain.h"
#include "standin/testing/testing.h"
#include "velmor.h"
#include "viewer/frmMainGLWidget.h"
#include "widgets/CWKLineEditTimeCode.h"

#include <QCheckBox>
#include <QDir>
#include <QDockWidget>
#include <QGroupBox>
#include <QScrollArea>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <memory>

#include <xcb/xcb.h>

namespace {

QRect rectAvailable()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Sizes the native window from outside, as a window manager does when it maximises a window
// or the user drags its border: the X server takes any size, whatever the window asks for.
void vForceWindowSize(QWidget* window, const QSize& size)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    QVERIFY(x11);
    const uint32_t values[] = {uint32_t(size.width()), uint32_t(size.height())};
    xcb_configure_window(
        x11->connection(), xcb_window_t(window->winId()), XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    xcb_flush(x11->connection());
    QTRY_COMPARE_WITH_TIMEOUT(window->size(), size, 5000);
    QCoreApplication::processEvents();
}

// The docks a user sees: shown, and the front one of a group of tabs.
QList<QDockWidget*> lstShownDocks(frmMain& window)
{
    QList<QDockWidget*> shown;
    for (QDockWidget* dock : window.findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (dock->isVisible() && !dock->visibleRegion().isEmpty())
            shown.append(dock);
    return shown;
}

QRect rectInWindow(QWidget* widget, QWidget* window)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// Frames that differ, each a flat colour of its own, none near the viewer's grey canvas.
QColor colFrame(int index)
{
    return QColor(10 * index, 250 - 10 * index, 160);
}

// shot.1001.png onwards; returns the first.
QString qstrWriteNumberedClip(const QString& folder, int count)
{
    for (int i = 0; i < count; ++i)
        testenv::bWriteImage(QDir(folder).filePath(QStringLiteral("shot.%1.png").arg(1001 + i)), 160, 90, colFrame(i));
    return QDir(folder).filePath(QStringLiteral("shot.1001.png"));
}

// Whether what the X server shows where the widget lies is what the window draws there:
// nearly every pixel of the screen's grab the window's own.
bool bDrawnOnScreen(QWidget* widget, QWidget* window, QString& why)
{
    const QRect at(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    if (!widget->isVisible() || widget->visibleRegion().isEmpty() || !screen.contains(at)) {
        why = QStringLiteral("%1 lies at %2,%3 %4 x %5")
                  .arg(widget->objectName())
                  .arg(at.x())
                  .arg(at.y())
                  .arg(at.width())
                  .arg(at.height());
        return false;
    }
    const QImage own = window->grab(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()))
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
    const QImage shown = QGuiApplication::primaryScreen()
                             ->grabWindow(0, at.x(), at.y(), at.width(), at.height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    if (own.size() != shown.size()) {
        why = widget->objectName() + QStringLiteral(": grabs of different sizes");
        return false;
    }
    int same = 0;
    for (int y = 0; y < own.height(); ++y)
        for (int x = 0; x < own.width(); ++x)
            same += own.pixel(x, y) == shown.pixel(x, y) ? 1 : 0;
    if (same < own.width() * own.height() * 9 / 10) {
        why = QStringLiteral("%1: %2 of %3 pixels on the screen are its own")
                  .arg(widget->objectName())
                  .arg(same)
                  .arg(own.width() * own.height());
        return false;
    }
    return true;
}

bool bNear(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3
        && std::abs(a.blue() - b.blue()) <= 3;
}

} // namespace

class TstWindowGeometry : public QObject {
    Q_OBJECT

    std::unique_ptr<frmMain> m_pWindow;

    void vMakeWindow()
    {
        m_pWindow = std::make_unique<frmMain>();
        m_pWindow->sltConfigureGUI();
    }

    void vShowWindow()
    {
        m_pWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pWindow.get()));
    }

    // Every dock shown gets the room its panel needs, beside the others, and the viewer
    // keeps a picture's worth of room.
    void vCheckDocksApart()
    {
        const QList<QDockWidget*> shown = lstShownDocks(*m_pWindow);
        // A laptop's screen shows the side panels as tabs of one column.
        QVERIFY(shown.size() >= (rectAvailable().height() < 1000 ? 2 : 4));
        for (QDockWidget* dock : shown) {
            QVERIFY2(
                dock->height() >= dock->minimumSizeHint().height() && dock->width() >= dock->minimumSizeHint().width(),
                qPrintable(QStringLiteral("%1 is %2 x %3, needs %4 x %5")
                               .arg(dock->objectName())
                               .arg(dock->width())
                               .arg(dock->height())
                               .arg(dock->minimumSizeHint().width())
                               .arg(dock->minimumSizeHint().height())));
            for (QDockWidget* other : shown)
                QVERIFY2(dock == other || !dock->geometry().intersects(other->geometry()),
                    qPrintable(dock->objectName() + QStringLiteral(" is drawn over ") + other->objectName()));
        }
        QVERIFY(m_pWindow->pGetGLWidget()->height() >= 200);
    }

    // The viewer's picture: the colour at its centre, and how far that colour reaches along
    // the middle row and column. Fitted, it fills the viewer's limiting side.
    void vCheckViewerShows(const QColor& colour, bool fitted = true)
    {
        frmMainGLWidget* viewer = m_pWindow->pGetGLWidget();
        QImage grab;
        QTRY_VERIFY_WITH_TIMEOUT((grab = viewer->grabFramebuffer().convertToFormat(QImage::Format_RGB32),
                                     bNear(grab.pixelColor(grab.rect().center()), colour)),
            5000);
        const QPoint centre = grab.rect().center();
        int left = centre.x(), right = centre.x(), top = centre.y(), bottom = centre.y();
        while (left > 0 && bNear(grab.pixelColor(left - 1, centre.y()), colour))
            --left;
        while (right < grab.width() - 1 && bNear(grab.pixelColor(right + 1, centre.y()), colour))
            ++right;
        while (top > 0 && bNear(grab.pixelColor(centre.x(), top - 1), colour))
            --top;
        while (bottom < grab.height() - 1 && bNear(grab.pixelColor(centre.x(), bottom + 1), colour))
            ++bottom;
        // Fitted and centred: the whole 16:9 picture inside the viewer, filling its limiting side.
        QVERIFY2(left > 0 && right < grab.width() - 1 && top > 0 && bottom < grab.height() - 1,
            "the picture reaches past the viewer: a zoom into part of it");
        QVERIFY(std::abs((left + right) - (grab.width() - 1)) <= 4);
        QVERIFY(std::abs((top + bottom) - (grab.height() - 1)) <= 4);
        if (fitted)
            QVERIFY(right - left + 1 >= grab.width() - 40 || bottom - top + 1 >= grab.height() - 40);
    }

private slots:
    void initTestCase()
    {
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        QVERIFY2(screen == QSize(1920, 1080) || screen == QSize(1366, 768),
            qPrintable(QStringLiteral("a %1 x %2 screen").arg(screen.width()).arg(screen.height())));
        // Start-up's order: fonts, the shipped sheets, then the program's style.
        pGetUserSettings()->setValue(QStringLiteral("InstallDir"), QStringLiteral(PLINTRA_STAGE_DIR));
        vLoadApplicationFonts();
        qApp->setStyleSheet(QString());
        vLoadStyleSheet(QStringLiteral("main.css"));
        vLoadStyleSheet(qstrGetProduct() + QStringLiteral(".css"));
        QVERIFY2(qApp->styleSheet().size() > 1000, "the shipped sheets were not found");
        g_pStyle = new CWKStyle;
        g_pStyle->setBrightness(1.0f);
        QApplication::setStyle(g_pStyle);
    }

    void init()
    {
        testenv::vResetSettings();
        pGetUserSettings()->setValue(QStringLiteral("InstallDir"), QStringLiteral(PLINTRA_STAGE_DIR));
        pGetUserSettings()->setValue(QStringLiteral("FirstRun"), false);
    }

    void cleanup()
    {
        if (m_pWindow && bIsValidInstance(ProjectManagerInstance::instance()->getInstance())) {
            testenv::DialogDriver driver;
            vSetProjectHasChanged(ProjectManagerInstance::instance()->getInstance(), false);
            m_pWindow->sltFileCloseProject();
        }
        m_pWindow.reset();
        ProjectManagerInstance::instance()->setInstance(nullptr);
        standin::testing::vReset();
        QCoreApplication::processEvents();
    }

    void cleanupTestCase() { g_pStyle = nullptr; }

    void theWindowOpensWithinTheScreen_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::newRow("fresh installation") << QVariantMap();
        QTest::newRow("normal, stored on a larger screen")
            << QVariantMap {{"Maximized", false}, {"WindowSize", QSize(2560, 1440)}, {"WindowPosition", QPoint(0, 0)}};
        QTest::newRow("normal, low and to the right") << QVariantMap {
            {"Maximized", false}, {"WindowSize", QSize(1200, 800)}, {"WindowPosition", QPoint(1500, 900)}};
        QTest::newRow("maximised, off the screen")
            << QVariantMap {{"WindowSize", QSize(1024, 768)}, {"WindowPosition", QPoint(-3000, 2000)}};
        for (int layout = 1; layout <= 5; ++layout)
            QTest::addRow("built-in layout %d", layout + 1) << QVariantMap {{"Layout", layout}};
    }

    void theWindowOpensWithinTheScreen()
    {
        QFETCH(QVariantMap, stored);
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            pGetUserSettings()->setValue(it.key(), it.value());
        vMakeWindow();
        // The stored geometry, which a maximised window returns to, is taken onto the screen
        // (the panels may widen the window once shown).
        QVERIFY(rectAvailable().contains(m_pWindow->pos()));
        QVERIFY(m_pWindow->width() <= rectAvailable().width() && m_pWindow->height() <= rectAvailable().height());
        vShowWindow();
        QVERIFY2(rectAvailable().contains(m_pWindow->geometry()),
            qPrintable(QStringLiteral("the window lies at %1,%2 %3 x %4")
                           .arg(m_pWindow->x())
                           .arg(m_pWindow->y())
                           .arg(m_pWindow->width())
                           .arg(m_pWindow->height())));
        vCheckDocksApart();
    }

    // Opened as a fresh installation opens, or with a size kept from a larger screen, the
    // window lies inside the screen, and the controls a user reaches for are drawn on it: the
    // Layer Properties panel, the right end of the tool row, the Track page's Export Data and
    // View boxes.
    void controlsAreDrawnOnTheScreen_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::newRow("fresh installation") << QVariantMap();
        QTest::newRow("stored on a larger screen")
            << QVariantMap {{"Maximized", false}, {"WindowSize", QSize(1743, 983)}, {"WindowPosition", QPoint(0, 0)}};
        for (int layout = 1; layout <= 5; ++layout)
            QTest::addRow("built-in layout %d", layout + 1) << QVariantMap {{"Layout", layout}};
    }

    void controlsAreDrawnOnTheScreen()
    {
        QFETCH(QVariantMap, stored);
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            pGetUserSettings()->setValue(it.key(), it.value());
        vMakeWindow();
        vShowWindow();
        QCoreApplication::processEvents();
        QVERIFY2(rectAvailable().contains(m_pWindow->frameGeometry()),
            qPrintable(QStringLiteral("the window lies at %1,%2 %3 x %4")
                           .arg(m_pWindow->x())
                           .arg(m_pWindow->y())
                           .arg(m_pWindow->width())
                           .arg(m_pWindow->height())));
        vCheckDocksApart();

        QList<QWidget*> controls;
        // A panel behind another's tab is brought forward as its tab's click does.
        auto* properties = m_pWindow->findChild<QDockWidget*>(QStringLiteral("dwdgtLayerProperties"));
        QVERIFY(properties);
        QVERIFY2(!properties->isHidden(), "the Layer Properties panel is hidden");
        properties->raise();
        controls << properties;
        auto* tools = m_pWindow->findChild<QToolBar*>(QStringLiteral("tbarTools"));
        QVERIFY(tools && tools->isVisible());
        QWidget* lastTool = nullptr;
        for (QAction* action : tools->actions())
            if (action->isVisible() && !action->isSeparator())
                lastTool = tools->widgetForAction(action);
        QVERIFY(lastTool);
        controls << lastTool;
        QTabWidget* pages = m_pWindow->pGetModuleTabWidget();
        for (int i = 0; i < pages->count(); ++i)
            if (pages->tabText(i) == QLatin1String("Track"))
                pages->setCurrentIndex(i);
        QCOMPARE(pages->tabText(pages->currentIndex()), QStringLiteral("Track"));
        for (const char* name : {"grpbxExport", "grpbxView"}) {
            auto* box = pages->currentWidget()->findChild<QGroupBox*>(QLatin1String(name));
            QVERIFY(box);
            controls << box;
        }
        QCoreApplication::processEvents();
        // A page wider than the screen is scrolled to the box, as a user scrolls to it.
        auto* pageScroll = m_pWindow->findChild<QScrollArea*>(QStringLiteral("scrlParameters"));
        QVERIFY(pageScroll);
        QTest::qWait(50);
        for (QWidget* control : controls) {
            if (pageScroll->isAncestorOf(control)) {
                pageScroll->ensureWidgetVisible(control, 0, 0);
                QCoreApplication::processEvents();
                QTest::qWait(50);
            }
            QString why;
            QVERIFY2(bDrawnOnScreen(control, m_pWindow.get(), why), qPrintable(why));
        }
    }

    void dockTabsTellTheirPanelsApart_data()
    {
        QTest::addColumn<int>("layout");
        QTest::newRow("fresh installation") << -1;
        for (int layout = 0; layout <= 5; ++layout)
            QTest::addRow("built-in layout %d", layout + 1) << layout;
    }

    // Docks grouped as tabs: each tab shows its panel's title whole, as drawn at this screen's
    // size, so that no two read alike; the tabs not in front are drawn unlike each other.
    void dockTabsTellTheirPanelsApart()
    {
        QFETCH(int, layout);
        vMakeWindow();
        vShowWindow();
        if (layout >= 0)
            m_pWindow->vSelectLayout(layout);
        QCoreApplication::processEvents();
        QTest::qWait(50);
        int tabsSeen = 0;
        for (QTabBar* bar : m_pWindow->findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!bar->isVisible() || bar->count() < 2)
                continue;
            QStringList drawn;
            QList<QImage> unselected;
            for (int i = 0; i < bar->count(); ++i) {
                // The text the style draws in the tab: the bar's title cut to the room it has.
                QStyleOptionTab option;
                option.initFrom(bar);
                option.shape = bar->shape();
                option.rect = bar->tabRect(i);
                option.text = bar->tabText(i);
                option.icon = bar->tabIcon(i);
                option.iconSize = bar->iconSize();
                const QRect room = bar->style()->subElementRect(QStyle::SE_TabBarTabText, &option, bar);
                const bool vertical = option.shape == QTabBar::RoundedWest || option.shape == QTabBar::RoundedEast
                    || option.shape == QTabBar::TriangularWest || option.shape == QTabBar::TriangularEast;
                const QString text = bar->elideMode() == Qt::ElideNone
                    ? option.text
                    : bar->fontMetrics().elidedText(option.text, bar->elideMode(),
                          vertical ? room.height() : room.width(), Qt::TextShowMnemonic);
                drawn << text;
                const bool whole = text == bar->tabText(i);
                const bool named = !bar->tabIcon(i).isNull() && bar->tabToolTip(i) == bar->tabText(i);
                QVERIFY2(whole || named,
                    qPrintable(QStringLiteral("\"%1\" is drawn as \"%2\"").arg(bar->tabText(i), text)));
                if (i != bar->currentIndex() && bar->tabRect(i).intersects(bar->rect()))
                    unselected << bar->grab(bar->tabRect(i)).toImage().convertToFormat(QImage::Format_RGB32);
                ++tabsSeen;
            }
            for (int i = 0; i < drawn.size(); ++i)
                for (int j = i + 1; j < drawn.size(); ++j)
                    QVERIFY2(drawn[i] != drawn[j] || bar->tabText(i) == bar->tabText(j),
                        qPrintable(QStringLiteral("two tabs read \"%1\"").arg(drawn[i])));
            for (int i = 0; i < unselected.size(); ++i)
                for (int j = i + 1; j < unselected.size(); ++j)
                    QVERIFY2(unselected[i] != unselected[j], "two tabs are drawn alike");
        }
        // A laptop's screen groups the side panels as tabs in every layout.
        if (rectAvailable().height() < 1000)
            QVERIFY(tabsSeen >= 2);
    }

    // Maximised by a window manager, each built-in layout fits the screen.
    void everyBuiltInLayoutFitsTheScreen_data()
    {
        QTest::addColumn<int>("layout");
        for (int layout = 0; layout <= 5; ++layout)
            QTest::addRow("layout %d", layout + 1) << layout;
    }

    void everyBuiltInLayoutFitsTheScreen()
    {
        QFETCH(int, layout);
        vMakeWindow();
        vShowWindow();
        m_pWindow->vSelectLayout(layout);
        QCoreApplication::processEvents();
        // What is left of the screen beside a desktop panel and the window's title bar.
        vForceWindowSize(m_pWindow.get(), rectAvailable().size() - QSize(0, 56));
        vCheckDocksApart();
    }

    // An arrangement stored on a taller screen, every panel in one column, is not kept
    // where it cannot be shown without panels over panels: the built-in one takes its place.
    void anArrangementTooTallForTheScreenGivesWay_data()
    {
        QTest::addColumn<bool>("atStartUp");
        QTest::newRow("at start-up") << true;
        QTest::newRow("on switching to its layout") << false;
    }

    void anArrangementTooTallForTheScreenGivesWay()
    {
        QFETCH(bool, atStartUp);
        {
            frmMain tall;
            tall.sltConfigureGUI();
            for (QDockWidget* dock : tall.findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly))
                if (dock->objectName() != QLatin1String("dwdgtParameters") && !dock->isHidden())
                    tall.addDockWidget(Qt::RightDockWidgetArea, dock);
            pGetUserSettings()->setValue(QStringLiteral("DockState1"), tall.saveState(0));
        }
        if (atStartUp)
            pGetUserSettings()->setValue(QStringLiteral("Layout"), 1);
        vMakeWindow();
        vShowWindow();
        if (!atStartUp)
            m_pWindow->vSelectLayout(1);
        QCoreApplication::processEvents();
        QVERIFY(rectAvailable().contains(m_pWindow->geometry()));
        vCheckDocksApart();
        QDockWidget* edge = m_pWindow->findChild<QDockWidget*>(QStringLiteral("dwdgtEdgeProperties"));
        QVERIFY(m_pWindow->tabifiedDockWidgets(edge).contains(
            m_pWindow->findChild<QDockWidget*>(QStringLiteral("dwdgtOverlayColours"))));
    }

    // Made as small as it goes, the Layer Properties rows stay above the Edge Properties
    // rows, each drawn where it is.
    void panelRowsStayApartInTheSmallestWindow()
    {
        vMakeWindow();
        vShowWindow();
        m_pWindow->resize(800, 600);
        QCoreApplication::processEvents();
        vForceWindowSize(m_pWindow.get(), m_pWindow->minimumSizeHint().boundedTo(rectAvailable().size()));
        auto* properties = m_pWindow->findChild<QDockWidget*>(QStringLiteral("dwdgtLayerProperties"));
        auto* edge = m_pWindow->findChild<QDockWidget*>(QStringLiteral("dwdgtEdgeProperties"));
        if (m_pWindow->tabifiedDockWidgets(properties).contains(edge))
            QSKIP("the two panels are tabs of one place on this screen: one is shown at a time");
        QCheckBox* link = m_pWindow->findChild<QCheckBox*>(QStringLiteral("chkbxLinkToAdjustedTrack"));
        QLabel* edgeWidth = m_pWindow->findChild<QLabel*>(QStringLiteral("textEdgeWidth"));
        QVERIFY(link && edgeWidth);
        QVERIFY(link->isVisible() && edgeWidth->isVisible());
        const QRect linkAt = rectInWindow(link, m_pWindow.get());
        const QRect edgeWidthAt = rectInWindow(edgeWidth, m_pWindow.get());
        QVERIFY2(!linkAt.intersects(edgeWidthAt), "\"Link to adjusted track\" lies over \"Edge Width\"");
        QVERIFY(linkAt.bottom() < edgeWidthAt.top());
        // What the window draws there is the caption itself, not a row of another panel.
        const QImage window = m_pWindow->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage label = edgeWidth->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(window.copy(edgeWidthAt), label);
        vCheckDocksApart();
    }

    // Saved at a frame in the middle and opened again in a maximised window: slider, frame
    // field, engine and viewer on that frame, in a picture fitted to the viewer (not a zoom
    // into part of it); typing that frame keeps it, typing another goes there.
    void aReopenedProjectShowsTheFrameItWasSavedAt_data()
    {
        QTest::addColumn<QString>("offset");
        QTest::addColumn<bool>("timecode");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("other");
        QTest::addColumn<int>("otherIndex");
        QTest::newRow("frames counted from 1") << "1" << false << "12"
                                               << "5" << 4;
        QTest::newRow("frames numbered as the files") << "1001" << false << "1012"
                                                      << "1003" << 2;
        // Time code counts from the clip's start, the offset aside.
        QTest::newRow("time code") << "00:00:40:00" << true << "00:00:00:11"
                                   << "00:00:00:20" << 20;
    }

    void aReopenedProjectShowsTheFrameItWasSavedAt()
    {
        QFETCH(QString, offset);
        QFETCH(bool, timecode);
        QFETCH(QString, shown);
        QFETCH(QString, other);
        QFETCH(int, otherIndex);
        QTemporaryDir folder;
        pGetUserSettings()->setValue(QStringLiteral("RelativeOutputDirectory"), QString());
        vMakeWindow();
        vShowWindow();
        // Maximised as a window manager does it, beside a desktop panel.
        vForceWindowSize(m_pWindow.get(), rectAvailable().size() - QSize(0, 56));
        testenv::DialogDriver driver;

        NewProjectDialog* dialog = m_pWindow->pGetNewProjectDialog();
        dialog->setClipPath(qstrWriteNumberedClip(folder.path(), 24));
        dialog->frameRateCombo->setCurrentText(QStringLiteral("25"));
        if (timecode)
            dialog->timecodeRadioButton->setChecked(true);
        else
            dialog->frameNumberRadioButton->setChecked(true);
        dialog->frameOffsetTextbox->setText(offset);
        dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
        const QString file = dialog->qstrGetProjectFilePath();
        QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->windowTitle().endsWith(file), 5000);

        m_pWindow->sldrFrameNumber->setValue(11);
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        QCOMPARE(uiGetFrameNumber(project), 11u);
        QCOMPARE(m_pWindow->tcedtCurrentFrame->text(), shown);
        m_pWindow->sltFileSaveProject();
        QTRY_VERIFY_WITH_TIMEOUT(
            !bProjectHasChanged(project) && !m_pWindow->windowTitle().endsWith(QLatin1Char('*')), 5000);
        QVERIFY(m_pWindow->sltFileCloseProject());

        m_pWindow->sltFileOpenProject(file);
        QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->windowTitle().endsWith(file), 5000);
        project = ProjectManagerInstance::instance()->getInstance();
        QCoreApplication::processEvents();
        QCOMPARE(m_pWindow->sldrFrameNumber->value(), 11);
        QCOMPARE(uiGetFrameNumber(project), 11u);
        QCOMPARE(m_pWindow->tcedtCurrentFrame->text(), shown);
        vCheckViewerShows(colFrame(11));

        // Typed as a user types: the same frame, then another.
        for (const QString& typed : {shown, other}) {
            const int index = typed == shown ? 11 : otherIndex;
            QLineEdit* field = m_pWindow->tcedtCurrentFrame;
            m_pWindow->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(m_pWindow.get()));
            QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, field->rect().center());
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(field, typed);
            QTest::keyClick(field, Qt::Key_Return);
            QCOMPARE(m_pWindow->sldrFrameNumber->value(), index);
            QCOMPARE(uiGetFrameNumber(project), unsigned(index));
            QCOMPARE(field->text(), typed);
            vCheckViewerShows(colFrame(index));
        }

        // The window manager gives the window the whole screen after all: the picture stays
        // centred in the larger viewer.
        vForceWindowSize(m_pWindow.get(), rectAvailable().size());
        vCheckViewerShows(colFrame(otherIndex), false);
        QVERIFY2(driver.seen.isEmpty(), qPrintable(driver.seen.isEmpty() ? QString() : driver.seen.first().qstrText));
    }
};

PLINTRA_TEST_MAIN(TstWindowGeometry)
#include "tst_windowgeometry.moc"
