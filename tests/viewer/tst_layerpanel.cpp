// The Layer Controls panel in the real main window on the Track page: the table's rows,
// icons and swatches, the switches as undo steps and what they do to the drawn frame,
// selection and renaming by mouse, depth by drag and drop (and its refusal during a Track
// run), the context menu's captions, the lock buttons and their refresh, and an engine
// failure shown rather than escaping.
#include "../pages/TrackPageFixture.h"
#include "TestEnvironment.h"

#include "app/ProgramState.h"
#include "app/ResourceLoading.h"
#include "clips/frmProxyControls.h"
#include "velmor/history.h"
#include "velmor/layers.h"
#include "viewer/CWKLayerTable.h"
#include "viewer/ViewControls.h"
#include "viewer/frmLayerControls.h"
#include "viewer/frmOverlayColours.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDataStream>
#include <QDockWidget>
#include <QDrag>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// The same magenta that init() gives the engine as the unselected layer colour (1.0, 0.0, 1.0).
// Counting it in a picture measures how much unselected outline or swatch is drawn, so the two
// values must change together.
const QColor kcolLpUnselected(255, 0, 255);

// Builds a shape of three points with a single key at 0: for (20, 60) the corners are (20, 60),
// (60, 60) and (40, 100). Tests can therefore work out where a layer lies from x0 and y0 alone.
standin::LayerGeometry stctLpTriangle(double x0, double y0)
{
    standin::LayerGeometry geometry;
    geometry.iShapeKind = CW_TOOL_ADD_XSPLINE_LAYER;
    std::vector<standin::ShapePoint> shape(3);
    shape[0].dX = x0;
    shape[0].dY = y0;
    shape[1].dX = x0 + 40;
    shape[1].dY = y0;
    shape[2].dX = x0 + 20;
    shape[2].dY = y0 + 40;
    geometry.mapShapeKeys[0] = shape;
    return geometry;
}

// Each channel may differ by less than 40, so edge pixels blended slightly with the background
// still count. For magenta that means red and blue above 215 and green below 40.
int iLpCountColour(const QImage& image, const QColor& colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) < 40 && qAbs(c.green() - colour.green()) < 40
                && qAbs(c.blue() - colour.blue()) < 40)
                ++count;
        }
    return count;
}

bool bLpSameImage(const QIcon& icon, const QString& resource)
{
    // Both icons are rendered at 16 x 16 and brought to one format, because images of different
    // formats do not compare equal even when they look the same.
    const QImage shown = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage wanted
        = qicnGetResourceIconSet(resource).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    // Two null images would compare equal, so the null check keeps a cell without an icon from
    // passing when the resource cannot be loaded either.
    return !shown.isNull() && shown == wanted;
}

// Counts the paints a widget gets.
class LpPaintCounter : public QObject {
public:
    // The object name is copied at once, so a failure message can name the widget without touching
    // it.
    explicit LpPaintCounter(QWidget* widget)
        : m_qstrName(widget->objectName())
        , m_pWidget(widget)
    {
        widget->installEventFilter(this);
    }
    ~LpPaintCounter() override
    {
        // The QPointer turns null when the widget is destroyed first, so a counter may outlive
        // what it watches.
        if (m_pWidget)
            m_pWidget->removeEventFilter(this);
    }
    int m_iPaints = 0;
    QString m_qstrName;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++m_iPaints;
        // False lets the event go on to the widget. The counter observes the paint and does not
        // swallow it.
        return false;
    }

private:
    QPointer<QWidget> m_pWidget;
};

} // namespace

// One window serves all the tests, while init() opens a project with three layers for each test
// and cleanup() closes it, so layer changes do not carry over. Table columns are 0 eye, 1 process,
// 2 lock, 3 name and 4 colour swatch. Mouse input goes to the table's viewport, since the cell
// rectangles are in its coordinates.
class TstLayerPanel : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_qstrClip;
    TrackPageWindow m_w;
    // Engine layer ids in the order of creation: 0 is Back, 1 is Middle, 2 is Front. The table
    // lists the front layer first, so at the start of a test index 2 is row 0 and index 0 is row
    // 2. Tests go through iRowOf() instead of assuming a row.
    int m_aLayers[3] = {};

    frmLayerControls* pPanel() const { return m_w.pWindow->findChild<frmLayerControls*>(); }
    CWKLayerTable* pTable() const { return pPanel()->pGetLayerTable(); }

    QPoint ptCell(int row, int column) const
    {
        return pTable()->visualRect(pTable()->model()->index(row, column)).center();
    }

    // Asks the table for the layer id of each row, so it stays right after a reorder or a rebuild.
    // A layer that has no row gives -1.
    int iRowOf(int layer) const
    {
        for (int row = 0; row < pTable()->rowCount(); ++row)
            if (pTable()->iGetLayerAtRow(row) == layer)
                return row;
        return -1;
    }

    QStringList rowNames() const
    {
        QStringList names;
        for (int row = 0; row < pTable()->rowCount(); ++row)
            names << pTable()->item(row, 3)->text();
        return names;
    }

    // Values written straight into the engine by a test do not pass through the panel, so this
    // makes the window read the project again and then handles the events that the update posted.
    void vRefresh()
    {
        m_w.pWindow->sltUpdateGUI();
        QCoreApplication::processEvents();
    }

    QImage imgViewer() { return m_w.pViewer->grabFramebuffer(); }

    // A row's name cell as the table draws it.
    QImage imgNameCell(int row)
    {
        // Pending updates are handled before the grab, so the picture shows the current text and
        // not the state before the last change.
        QCoreApplication::processEvents();
        const QRect cell = pTable()->visualRect(pTable()->model()->index(row, 3));
        return pTable()->viewport()->grab(cell).toImage();
    }

    // A double click on a row's name as the window system delivers it, the text typed over
    // the name in the editor that opens, and Return.
    void vTypeName(int row, const QString& typed)
    {
        QWidget* viewport = pTable()->viewport();
        const QPoint at = ptCell(row, 3);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QTest::mousePress(viewport, Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
        QLineEdit* editor = nullptr;
        // The editor is polled for because it need not exist as soon as the double click returns;
        // being visible also rules out an editor that has been closed but not yet deleted.
        QTRY_VERIFY((editor = pTable()->viewport()->findChild<QLineEdit*>()) && editor->isVisible());
        // The old name is deleted explicitly. With an empty typed text no key would replace the
        // selection, and Return would commit the old name instead of an empty one.
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_Delete);
        QTest::keyClicks(editor, typed);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
    }

    void vClickCell(int row, int column)
    {
        // Widget clicks of the test library never merge into a double click.
        QTest::mouseClick(pTable()->viewport(), Qt::LeftButton, {}, ptCell(row, column));
    }

    // A drag of a name onto a point of the table, by the mouse; the drag runs its own loop,
    // so the move and the release are made from inside it.
    void vDragName(int fromRow, const QPoint& target)
    {
        QWidget* viewport = pTable()->viewport();
        const QPoint start = ptCell(fromRow, 3);
        QTest::mousePress(viewport, Qt::LeftButton, {}, start);
        bool released = false;
        // The timer has to be armed before the move that starts the drag, because that move does
        // not return until the drag's own loop ends. The lambda refers to locals of this function,
        // which stay alive while that loop and the wait below run.
        QTimer::singleShot(50, viewport, [&] {
            QTest::mouseMove(viewport, target);
            // The second move, one pixel further, gives the drag a position change over the target
            // itself, and the release then happens at that same point.
            QTest::mouseMove(viewport, target + QPoint(0, 1));
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, target + QPoint(0, 1));
            released = true;
        });
        // A drag that never gets its release would keep its loop running; cancelling it after ten
        // seconds lets the test go on to fail instead of hanging.
        QTimer::singleShot(10000, viewport, [] { QDrag::cancel(); });
        // Eight pixels down from the press is the movement that turns the held button into a drag.
        QTest::mouseMove(viewport, start + QPoint(0, 8));
        QTRY_VERIFY(released);
    }

    // The row boundary before row k: the upper half of row k's name cell.
    QPoint ptSlot(int slot) const
    {
        // There is no row below the last boundary, so the lower edge of the last row stands for
        // it: with three rows, slot 3 is a point two pixels above the bottom of row 2. The table
        // must have at least one row.
        if (slot >= pTable()->rowCount()) {
            const QRect last = pTable()->visualRect(pTable()->model()->index(slot - 1, 3));
            return QPoint(last.center().x(), last.bottom() - 2);
        }
        const QRect cell = pTable()->visualRect(pTable()->model()->index(slot, 3));
        // Two pixels below the top stays in the upper half of the cell even after vDragName() adds
        // its extra pixel.
        return QPoint(cell.center().x(), cell.top() + 2);
    }

    // A right click as the window system gives it: the press, then the context-menu request.
    void vRightClick(const QPoint& at)
    {
        QWidget* viewport = pTable()->viewport();
        QTest::mousePress(viewport, Qt::RightButton, {}, at);
        // A mouse press made by the test library brings no context-menu request with it, so the
        // request is built here, with the global position a popup needs. Callers arm a timer
        // before calling, since the menu may run its own loop and hold this call until it closes.
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QCoreApplication::sendEvent(viewport, &request);
        QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
    }

    void vContextCaptions(int row, QStringList& captions)
    {
        // Cleared first, so captions left from an earlier call cannot satisfy the wait at the end.
        captions.clear();
        QTimer::singleShot(100, this, [&] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                for (QAction* action : popup->actions())
                    captions << action->text();
                // The popup is closed without choosing an action, so reading the captions leaves
                // the layer unchanged.
                popup->close();
            }
        });
        vRightClick(ptCell(row, 3));
        QTRY_VERIFY(!captions.isEmpty());
    }

private slots:
    void initTestCase()
    {
        // The clip is written once into a temporary directory that is removed with the test
        // object; init() opens the same file for each test.
        QVERIFY(m_dir.isValid());
        m_qstrClip = testenv::qstrWriteTrackingClip(m_dir.path(), CW_MOTION_TRANSLATION, 6);
        QVERIFY(!m_qstrClip.isEmpty());
        QVERIFY(m_w.bMake());
    }

    void init()
    {
        CW_Instance project = m_w.pOpen(m_qstrClip);
        QVERIFY(project);
        const char* names[3] = {"Back", "Middle", "Front"};
        // A layer added later lies in front of the earlier ones, which is why the rows read Front,
        // Middle, Back. The triangles start at x = 20, 90 and 160 and are 40 wide, so gaps of 30
        // keep them apart and hiding one cannot uncover pixels of another.
        for (int i = 0; i < 3; ++i) {
            m_aLayers[i] = standin::testing::iAddLayer(project, QString::fromLatin1(names[i]));
            standin::testing::vSetLayerGeometry(project, m_aLayers[i], stctLpTriangle(20.0 + 70.0 * i, 60.0));
        }
        vSetSelectionColor(project, CW_SELECTION_UNSELECTED_LAYER, false, CW_Color {1.0f, 0.0f, 1.0f});
        // Points are drawn in blue, whose red channel is far outside the tolerance of
        // iLpCountColour(), so they never add to the magenta count.
        vSetSelectionColor(project, CW_SELECTION_POINT, false, CW_Color {0.0f, 0.0f, 1.0f});
        m_w.vShowTab(QStringLiteral("Track"));
        // The layers were added directly in the engine, so the table has to be refreshed before a
        // test can look up their rows.
        vRefresh();
    }

    void cleanup() { m_w.vClose(); }

    void cleanupTestCase() { m_w.vDestroy(); }

    void rowsFrontFirstWithIconsAndSwatches()
    {
        // The dock is widened so that the swatch column fits into the viewport. A column scrolled
        // out of view would be missing from the grabbed picture, which is what the check with the
        // coordinates below reports.
        m_w.pWindow->resizeDocks(
            {m_w.pWindow->findChild<QDockWidget*>(QStringLiteral("dwdgtLayerControls"))}, {420}, Qt::Horizontal);
        QCoreApplication::processEvents();
        QCOMPARE(rowNames(), (QStringList {"Front", "Middle", "Back"}));
        QVERIFY(pTable()->horizontalHeader()->isVisible());
        for (int row = 0; row < 3; ++row) {
            QVERIFY(bLpSameImage(pTable()->item(row, 0)->icon(), QStringLiteral("LayerTableView_ON.png")));
            QVERIFY(bLpSameImage(pTable()->item(row, 2)->icon(), QStringLiteral("LayerTableLock_OFF.png")));
            QVERIFY(bLpSameImage(pTable()->item(row, 1)->icon(), QStringLiteral("LayerTableProcess_OFF.png")));
        }
        QCOMPARE(pTable()->item(0, 1)->toolTip(), QStringLiteral("Track this layer"));
        // The swatch as drawn: the unselected colour.
        const QImage grabbed = pTable()->viewport()->grab().toImage();
        const QRect swatch = pTable()->visualRect(pTable()->model()->index(1, 4));
        QVERIFY2(grabbed.rect().contains(swatch),
            qPrintable(QStringLiteral("%1 %2 %3 %4 in %5 x %6")
                           .arg(swatch.x())
                           .arg(swatch.y())
                           .arg(swatch.width())
                           .arg(swatch.height())
                           .arg(grabbed.width())
                           .arg(grabbed.height())));
        // The swatch is a square of 12 x 12, so exactly 144 pixels of the cell match. A larger
        // count would mean that the colour spills into the cell, a smaller one that the swatch is
        // clipped or covered.
        QCOMPARE(iLpCountColour(grabbed.copy(swatch), kcolLpUnselected), 12 * 12);
        // Without a page that shows layers the table empties.
        m_w.vShowTab(QStringLiteral("Clip"));
        vRefresh();
        QCOMPARE(pTable()->rowCount(), 0);
    }

    void eyeHidesTheLayerAndUndoShowsIt()
    {
        const int before = iLpCountColour(imgViewer(), kcolLpUnselected);
        // Makes sure that enough outline is drawn for the comparisons below to mean something;
        // with nothing drawn the count after the undo would match trivially.
        QVERIFY(before > 30);
        const int middle = iRowOf(m_aLayers[1]);
        const std::vector<std::string> stepsBefore = standin::testing::vecGetUndoSteps(m_w.pProject);
        vClickCell(middle, 0);
        QVERIFY(pGetLayerHidden(pGetLayerParameters(m_w.pProject, m_aLayers[1]))->valueAt(0.0f));
        QVERIFY(bLpSameImage(pTable()->item(middle, 0)->icon(), QStringLiteral("LayerTableView_OFF.png")));
        // The selection is back to what it was (none).
        QCOMPARE(iGetCurrentSelectionID(m_w.pProject), 0);
        // The click adds exactly one undo step, so whatever the table does to the selection while
        // it switches the layer must not leave a step of its own.
        QCOMPARE(standin::testing::vecGetUndoSteps(m_w.pProject).size(), stepsBefore.size() + 1);
        const int hidden = iLpCountColour(imgViewer(), kcolLpUnselected);
        // Hiding one of three equal triangles should leave about two thirds of the pixels. The
        // limit of three quarters leaves room for drawing differences: of 300 pixels about 200
        // remain, and fewer than 225 are required.
        QVERIFY2(hidden < before * 3 / 4, qPrintable(QStringLiteral("%1 of %2").arg(hidden).arg(before)));
        m_w.pWindow->findChild<QAction*>(QStringLiteral("actEditUndo"))->trigger();
        QCoreApplication::processEvents();
        QVERIFY(!pGetLayerHidden(pGetLayerParameters(m_w.pProject, m_aLayers[1]))->valueAt(0.0f));
        // The count has to return to the exact starting value, which shows that the undo reached
        // the drawn frame and not just the parameter.
        QCOMPARE(iLpCountColour(imgViewer(), kcolLpUnselected), before);
    }

    void lockAndProcessColumns()
    {
        const int front = iRowOf(m_aLayers[2]);
        vClickCell(front, 2);
        QVERIFY(pGetLayerLocked(pGetLayerParameters(m_w.pProject, m_aLayers[2]))->valueAt(0.0f));
        QVERIFY(bLpSameImage(pTable()->item(front, 2)->icon(), QStringLiteral("LayerTableLock_ON.png")));
        // The layer is locked by now, so this also shows that a lock does not stop the process
        // switch from being changed.
        vClickCell(front, 1);
        QVERIFY(bGetRenderLayer(m_w.pProject, CW_MODULE_TRACK, m_aLayers[2]));
        QVERIFY(bLpSameImage(pTable()->item(front, 1)->icon(), QStringLiteral("LayerTableProcess_ON.png")));
    }

    void clickSelectsAndASecondClickDeselects()
    {
        const int middle = iRowOf(m_aLayers[1]);
        vClickCell(middle, 3);
        QCOMPARE(iGetCurrentSelectionID(m_w.pProject), m_aLayers[1]);
        // The table's own entry must agree with the engine's selection, because a row can be drawn
        // as selected from the one while edits use the other.
        QVERIFY(pTable()->pGetEntry(m_aLayers[1])->bSelectedForEdit);
        // The selected row is outlined in the highlight colour.
        const QImage grabbed = pTable()->viewport()->grab().toImage();
        const QRect cell = pTable()->visualRect(pTable()->model()->index(middle, 3));
        // The outline is looked for in the topmost pixel line of the cell, at its horizontal
        // centre, where the name text does not reach.
        QCOMPARE(grabbed.pixelColor(cell.center().x(), cell.top()), pTable()->palette().color(QPalette::Highlight));
        QVERIFY(pPanel()->btnDeleteLayer->isEnabled());
        QVERIFY(pPanel()->btnDuplicateLayer->isEnabled());
        vClickCell(middle, 3);
        QCOMPARE(iGetCurrentSelectionID(m_w.pProject), 0);
        QVERIFY(!pPanel()->btnDeleteLayer->isEnabled());
    }

    void rename_data()
    {
        // The columns are the text typed, the name the layer must have afterwards and the number
        // of layerNameChanged signals. Surrounding blanks are trimmed, and a name that is
        // unchanged or empty keeps the old one without a signal.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("emitted");
        QTest::newRow("same name") << "Middle"
                                   << "Middle" << 0;
        QTest::newRow("new name") << "Sign"
                                  << "Sign" << 1;
        QTest::newRow("blanks around") << "  Sign  "
                                       << "Sign" << 1;
        QTest::newRow("empty") << ""
                               << "Middle" << 0;
    }

    void rename()
    {
        QFETCH(QString, typed);
        QFETCH(QString, name);
        QFETCH(int, emitted);
        QSignalSpy spy(pTable(), &CWKLayerTable::layerNameChanged);
        // Stands ready to answer a message box, which would otherwise block the typing; the test
        // then requires that none appeared.
        testenv::ModalAnswerer answerer;
        vTypeName(iRowOf(m_aLayers[1]), typed);
        QCOMPARE(spy.size(), emitted);
        if (emitted)
            QCOMPARE(spy.at(0).at(1).toString(), name);
        QVERIFY(answerer.boxes().isEmpty());
        QCOMPARE(qstrGetLayerName(m_w.pProject, m_aLayers[1]), name);
        // Refreshing after the edit shows that the cell keeps the name when it is filled from the
        // engine again, and not just because the editor wrote it there.
        vRefresh();
        QCOMPARE(pTable()->item(iRowOf(m_aLayers[1]), 3)->text(), name);
    }

    // Undo and Redo of renames show the name the layer has again, as the cell is drawn. The
    // names are typed one after the other, so each look is taken with the pointer resting on
    // the cell as the typing leaves it.
    void renamesUndoneAndRedone()
    {
        const int middle = iRowOf(m_aLayers[1]);
        vTypeName(middle, QStringLiteral("Sign"));
        const QImage sign = imgNameCell(middle);
        vTypeName(middle, QStringLiteral("Middle"));
        const QImage named = imgNameCell(middle);
        QCOMPARE(qstrGetLayerName(m_w.pProject, m_aLayers[1]), QStringLiteral("Middle"));
        // If the two names were drawn alike, the picture comparisons below would pass whatever the
        // cell showed.
        QVERIFY(sign != named);
        QAction* undo = m_w.pWindow->findChild<QAction*>(QStringLiteral("actEditUndo"));
        QAction* redo = m_w.pWindow->findChild<QAction*>(QStringLiteral("actEditRedo"));
        // The names went Middle, Sign, Middle. The first undo therefore gives Sign, the second the
        // original Middle, and the redo Sign again. The pictures are held by reference and must
        // outlive this table, which the locals above do.
        const struct {
            QAction* pAction;
            QString qstrName;
            const QImage& img;
        } steps[] = {{undo, QStringLiteral("Sign"), sign}, {undo, QStringLiteral("Middle"), named},
            {redo, QStringLiteral("Sign"), sign}};
        for (const auto& step : steps) {
            QVERIFY(step.pAction->isEnabled());
            step.pAction->trigger();
            QCoreApplication::processEvents();
            QCOMPARE(qstrGetLayerName(m_w.pProject, m_aLayers[1]), step.qstrName);
            QCOMPARE(pTable()->item(middle, 3)->text(), step.qstrName);
            QVERIFY2(imgNameCell(middle) == step.img,
                qPrintable(step.pAction->objectName() + QLatin1Char(' ') + step.qstrName));
        }
    }

    void dropMovesTheLayer_data()
    {
        // The layer is an index into m_aLayers, not a row, while the slot is a row boundary
        // counted before the move. Moving down takes slot - row - 1 steps: Front in row 0 dropped
        // at slot 3 goes back twice. Moving up takes row - slot: Back in row 2 dropped at slot 0
        // comes forward twice. Slots 1 and 2 both border row 1, so Middle stays.
        QTest::addColumn<int>("layer");
        QTest::addColumn<int>("slot");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<int>("undoSteps");
        // Rows: Front 0, Middle 1, Back 2.
        QTest::newRow("two rows lower: backwards once") << 2 << 2 << QStringList {"Middle", "Front", "Back"} << 1;
        QTest::newRow("to the end: backwards twice") << 2 << 3 << QStringList {"Middle", "Back", "Front"} << 2;
        QTest::newRow("two rows higher: forwards twice") << 0 << 0 << QStringList {"Back", "Front", "Middle"} << 2;
        QTest::newRow("own slot: nothing") << 1 << 1 << QStringList {"Front", "Middle", "Back"} << 0;
        QTest::newRow("slot below: nothing") << 1 << 2 << QStringList {"Front", "Middle", "Back"} << 0;
    }

    void dropMovesTheLayer()
    {
        QFETCH(int, layer);
        QFETCH(int, slot);
        QFETCH(QStringList, order);
        QFETCH(int, undoSteps);
        QSignalSpy spy(pTable(), &CWKLayerTable::layerDepthOrderingChanged);
        const std::size_t steps = standin::testing::vecGetUndoSteps(m_w.pProject).size();
        vDragName(iRowOf(m_aLayers[layer]), ptSlot(slot));
        QCOMPARE(rowNames(), order);
        // A drop gives one signal however many single depth moves it needs, whereas each of those
        // moves is an undo step of its own.
        QCOMPARE(spy.size(), undoSteps ? 1 : 0);
        QCOMPARE(standin::testing::vecGetUndoSteps(m_w.pProject).size(), steps + std::size_t(undoSteps));
        // The order is compared again after a refresh, which shows that the engine holds the new
        // depth and not just the table.
        vRefresh();
        QCOMPARE(rowNames(), order);
    }

    // A "PnLayer" drop that no drag of this table started changes nothing.
    void aForeignDropIsIgnored()
    {
        QByteArray payload;
        QDataStream out(&payload, QIODevice::WriteOnly);
        // The payload carries the real id of Front, and the drop point is the end of the table.
        // Accepting it would be a real move, so the unchanged rows show that the drop was ignored.
        out << quint32(1) << qint32(m_aLayers[2]) << qint32(0);
        QMimeData data;
        data.setData(QStringLiteral("PnLayer"), payload);
        const QPoint at = ptSlot(3);
        QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(pTable()->viewport(), &enter);
        QVERIFY(!enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(pTable()->viewport(), &drop);
        QVERIFY(!drop.isAccepted());
        QCOMPARE(rowNames(), (QStringList {"Front", "Middle", "Back"}));
    }

    void dropDuringATrackRunIsRefused()
    {
        const int tracked
            = testenv::iDrawTrackingLayer(m_w.pProject, testenv::vecTrackingTruth(CW_MOTION_TRANSLATION, 0));
        QVERIFY(tracked > 0);
        bSetCurrentSelection(m_w.pProject, tracked, false);
        vRefresh();
        const QStringList before = rowNames();
        // The first semaphore tells the test that the run has entered its first tracking call; the
        // second holds the run there, so the drop happens at a known moment in the middle of it.
        QSemaphore reached;
        QSemaphore go;
        standin::testing::vSetCallHook("bTrackSelectionToNextFrame", [&](unsigned int call) {
            if (call == 1) {
                reached.release();
                // The wait has a limit, so the tracking call cannot be held forever when the test
                // stops before it releases the semaphore.
                go.tryAcquire(1, 30000);
            }
        });
        QTest::mouseClick(m_w.pWindow->btnRenderForwards, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(reached.available() == 1, 30000);
        QVERIFY(bIsExecutingThreaded());
        {
            // The answerer lives just for the drop, so the single box it counts is the refusal and
            // not something the end of the run may show.
            testenv::ModalAnswerer answerer;
            vDragName(iRowOf(m_aLayers[2]), ptSlot(3));
            QCOMPARE(answerer.boxes().size(), 1);
            QCOMPARE(answerer.boxes().at(0).qstrText, QStringLiteral("Layer depth cannot be changed during Tracking"));
        }
        QCOMPARE(rowNames(), before);
        // Every button is off while the run goes.
        vRefresh();
        QVERIFY(!pPanel()->btnLockAllLayers->isEnabled());
        QVERIFY(!pPanel()->btnDuplicateLayer->isEnabled());
        // Stop is requested while the tracking call is still held. Releasing first would let the
        // run go on to further frames before it saw the request.
        m_w.pWindow->btnStopRendering->click();
        go.release();
        QVERIFY(m_w.bWaitIdle());
        // The hook refers to the semaphores on this function's stack, so it has to be taken out
        // before they go, and not until the run is idle.
        standin::testing::vSetCallHook("bTrackSelectionToNextFrame", {});
    }

    void contextCaptionsFollowTheLayer()
    {
        const int middle = iRowOf(m_aLayers[1]);
        QStringList captions;
        vContextCaptions(middle, captions);
        // The first three entries are left out, and the comparison takes in everything after them.
        // Each caption names what the action would do, so an unlocked, visible and active layer
        // offers Lock, Hide and Deactivate.
        QCOMPARE(captions.mid(3), (QStringList {"Lock Layer", "Hide Layer", "Deactivate Layer"}));
        CW_LayerParameterSet* parameters = pGetLayerParameters(m_w.pProject, m_aLayers[1]);
        pGetLayerLocked(parameters)->setStaticValue(true);
        pGetLayerHidden(parameters)->setStaticValue(true);
        pGetLayerSwitchedOn(parameters)->setStaticValue(false);
        vRefresh();
        vContextCaptions(middle, captions);
        QCOMPARE(captions.mid(3), (QStringList {"Unlock Layer", "Show Layer", "Activate Layer"}));
    }

    void contextActionActsOnTheRowAndRestoresTheSelection()
    {
        bSetCurrentSelection(m_w.pProject, m_aLayers[0], false);
        vRefresh();
        QStringList captions;
        QTimer::singleShot(100, this, [&] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                for (QAction* action : popup->actions())
                    captions << action->text();
                // An opened menu has no current entry, so Down moves to the first action and
                // Return triggers it.
                QTest::keyClick(popup, Qt::Key_Down);
                QTest::keyClick(popup, Qt::Key_Return);
            }
        });
        // The first action: delete the row's layer (Front), not the current one (Back).
        vRightClick(ptCell(iRowOf(m_aLayers[2]), 3));
        QTRY_COMPARE(pglGetLayerIDList(m_w.pProject).size(), std::size_t(2));
        // An id whose layer is gone gives an empty name, which shows that Front itself was deleted
        // and not another layer.
        QCOMPARE(qstrGetLayerName(m_w.pProject, m_aLayers[2]), QString());
        QCOMPARE(iGetCurrentSelectionID(m_w.pProject), m_aLayers[0]);
        QCOMPARE(rowNames(), (QStringList {"Middle", "Back"}));
    }

    // A table rebuilt while the menu is open (a new front layer shifts every row) leaves the
    // action on the layer that was clicked.
    void contextActionKeepsItsLayerAcrossARebuild()
    {
        int added = 0;
        QTimer::singleShot(100, this, [&] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                // The menu was opened on Middle in row 1. The new front layer moves Front to row 1
                // and Middle to row 2, so an action that remembered the row number would delete
                // Front.
                added = standin::testing::iAddLayer(m_w.pProject, QStringLiteral("Newest"));
                standin::testing::vSetLayerGeometry(m_w.pProject, added, stctLpTriangle(200.0, 100.0));
                pPanel()->vUpdateLayerTable(m_w.pProject);
                QTest::keyClick(popup, Qt::Key_Down);
                QTest::keyClick(popup, Qt::Key_Return);
            }
        });
        vRightClick(ptCell(iRowOf(m_aLayers[1]), 3));
        QTRY_COMPARE(qstrGetLayerName(m_w.pProject, m_aLayers[1]), QString());
        QVERIFY(added > 0);
        QCOMPARE(rowNames(), (QStringList {"Newest", "Front", "Back"}));
    }

    void lockAllTogglesAndItsIconFollows()
    {
        QPushButton* lockAll = pPanel()->btnLockAllLayers;
        QVERIFY(lockAll->isEnabled());
        QVERIFY(bLpSameImage(lockAll->icon(), QStringLiteral("LockAll.png")));
        QTest::mouseClick(lockAll, Qt::LeftButton);
        QCOMPARE(allLayersLocked(m_w.pProject, false, false), CW_BOOL(true));
        QVERIFY(lockAll->isChecked());
        // The icon shows what the next click will do, so it changes to UnlockAll once all the
        // layers are locked.
        QVERIFY(bLpSameImage(lockAll->icon(), QStringLiteral("UnlockAll.png")));
        QVERIFY(bLpSameImage(pTable()->item(0, 2)->icon(), QStringLiteral("LayerTableLock_ON.png")));
        QTest::mouseClick(lockAll, Qt::LeftButton);
        QCOMPARE(allLayersLocked(m_w.pProject, false, false), CW_BOOL(false));
        QVERIFY(!lockAll->isChecked());
        QVERIFY(bLpSameImage(lockAll->icon(), QStringLiteral("LockAll.png")));
    }

    // Lock Unselected locks every layer but the current one; a second click frees them.
    void lockUnselectedLeavesTheCurrentLayer()
    {
        bSetCurrentSelection(m_w.pProject, m_aLayers[1], false);
        vRefresh();
        const auto locked = [this](int layer) {
            return bool(pGetLayerLocked(pGetLayerParameters(m_w.pProject, layer))->valueAt(0.0f));
        };
        QTest::mouseClick(pPanel()->btnLockUnselectedLayers, Qt::LeftButton);
        QVERIFY(locked(m_aLayers[0]));
        QVERIFY(!locked(m_aLayers[1]));
        QVERIFY(locked(m_aLayers[2]));
        // With the other layers already locked, the same button works the other way. The loop
        // includes the current layer, which must not have been locked by it.
        QTest::mouseClick(pPanel()->btnLockUnselectedLayers, Qt::LeftButton);
        for (int layer : m_aLayers)
            QVERIFY(!locked(layer));
    }

    // The lock and on/off switches of the current layer are each one undo step made at the
    // current frame; storing the panel writes the lock its button shows (unchecked: a locked
    // layer is freed) as a step of frame 0.
    void layerSwitchesAreOneUndoStep_data()
    {
        // The write column chooses the call: 0 the lock button's slot, 1 the on/off button's slot,
        // 2 storing the panel. The written column is the value expected after it, and undoFrame is
        // the frame the project stands on once the step is undone.
        QTest::addColumn<int>("write");
        QTest::addColumn<bool>("lockSwitch");
        QTest::addColumn<bool>("written");
        QTest::addColumn<unsigned>("undoFrame");
        QTest::newRow("lock") << 0 << true << true << 2u;
        QTest::newRow("switch off") << 1 << false << false << 2u;
        QTest::newRow("stored lock") << 2 << true << false << 0u;
    }

    void layerSwitchesAreOneUndoStep()
    {
        QFETCH(int, write);
        QFETCH(bool, lockSwitch);
        QFETCH(bool, written);
        QFETCH(unsigned, undoFrame);
        bSetCurrentSelection(m_w.pProject, m_aLayers[1], false);
        vRefresh();
        // Going to frame 2 makes the frames distinguishable: at frame 0 a step made at the current
        // frame and a step made at frame 0 would undo to the same place.
        for (unsigned step = 1; step <= 2; ++step) {
            QTest::mouseClick(m_w.pWindow->btnNextFrame, Qt::LeftButton);
            QTRY_COMPARE(uiGetFrameNumber(m_w.pProject), step);
        }
        CW_LayerParameterSet* parameters = pGetLayerParameters(m_w.pProject, m_aLayers[1]);
        Murn::NumericParameter<bool>* parameter
            = lockSwitch ? pGetLayerLocked(parameters) : pGetLayerSwitchedOn(parameters);
        // The layer is locked directly in the engine, without a refresh, so the panel's lock
        // button stays unchecked and storing has a different value to write. It is done before the
        // undo steps are counted.
        if (write == 2)
            parameter->setStaticValue(true);
        const bool before = parameter->valueAt(2.0f);
        // Guards the rows of the data table: a write that changed nothing could not be told from
        // one that did not happen.
        QCOMPARE(before, !written);
        const std::size_t steps = standin::testing::vecGetUndoSteps(m_w.pProject).size();
        if (write == 0) {
            pPanel()->btnLockLayer_clicked();
        } else if (write == 1) {
            pPanel()->btnDisableLayer_clicked();
        } else {
            pPanel()->sltStoreParameters();
        }
        QCOMPARE(bool(parameter->valueAt(2.0f)), written);
        QCOMPARE(standin::testing::vecGetUndoSteps(m_w.pProject).size(), steps + 1);
        bool reRender = false;
        QVERIFY(bUndo(m_w.pProject, reRender));
        QCOMPARE(bool(parameter->valueAt(2.0f)), before);
        QCOMPARE(uiGetFrameNumber(m_w.pProject), undoFrame);
    }

    void lockButtonsFollowTheEngine_data()
    {
        // Each row changes one condition against the allowed case: either event 55 is refused for
        // the Track module, or the current tool is one that adds a layer. Any one of them is
        // enough to disable both lock buttons.
        QTest::addColumn<bool>("refuse55");
        QTest::addColumn<int>("tool");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("allowed") << false << int(CW_TOOL_POINTER) << true;
        QTest::newRow("event 55 refused") << true << int(CW_TOOL_POINTER) << false;
        QTest::newRow("tool type 2") << false << int(CW_TOOL_ADD_XSPLINE_LAYER) << false;
        QTest::newRow("tool type 3") << false << int(CW_TOOL_ADD_BEZIER_LAYER) << false;
    }

    void lockButtonsFollowTheEngine()
    {
        QFETCH(bool, refuse55);
        QFETCH(int, tool);
        QFETCH(bool, enabled);
        bSetCurrentSelection(m_w.pProject, m_aLayers[1], false);
        standin::testing::vSetEventAllowed(m_w.pProject, CW_MODULE_TRACK, 55, !refuse55);
        standin::testing::vEditViewerState(m_w.pProject, [tool](standin::ViewerState& v) { v.eTool = CW_TOOL(tool); });
        // The update is called directly after the engine's state is set, so the buttons are judged
        // by this function alone and not by a refresh of the whole window.
        pPanel()->vUpdateLockIcons(m_w.pProject);
        QCOMPARE(pPanel()->btnLockAllLayers->isEnabled(), enabled);
        QCOMPARE(pPanel()->btnLockUnselectedLayers->isEnabled(), enabled);
        standin::testing::vEditViewerState(m_w.pProject, [](standin::ViewerState& v) { v.eTool = CW_TOOL_POINTER; });
    }

    void switchedOffLayerKeepsAlignDisabled()
    {
        bSetCurrentSelection(m_w.pProject, m_aLayers[1], false);
        pPanel()->vUpdateLockIcons(m_w.pProject);
        // Checked while the layer is still on, so the disabled button further down is known to
        // come from switching the layer off.
        QVERIFY(pPanel()->btnAlignSurface->isEnabled());
        pGetLayerSwitchedOn(pGetLayerParameters(m_w.pProject, m_aLayers[1]))->setStaticValue(false);
        pPanel()->vUpdateLockIcons(m_w.pProject);
        QVERIFY(!pPanel()->btnAlignSurface->isEnabled());
        QVERIFY(pPanel()->btnDuplicateLayer->isEnabled());
    }

    void duplicateAndDeleteButtons()
    {
        bSetCurrentSelection(m_w.pProject, m_aLayers[1], false);
        vRefresh();
        QTest::mouseClick(pPanel()->btnDuplicateLayer, Qt::LeftButton);
        QCOMPARE(rowNames(), (QStringList {"Front", "Middle copy", "Middle", "Back"}));
        // No layer is selected in between, so removing the copy and leaving Middle shows that
        // duplicating makes the copy the current layer.
        QTest::mouseClick(pPanel()->btnDeleteLayer, Qt::LeftButton);
        QCOMPARE(rowNames(), (QStringList {"Front", "Middle", "Back"}));
    }

    // The engine's refusal is told in the standard box; the program goes on.
    void anEngineFailureIsShown()
    {
        bSetCurrentSelection(m_w.pProject, m_aLayers[1], false);
        vRefresh();
        // Clip info left at its defaults has no size to align a surface to; registering it under
        // clip 1 makes the engine refuse the alignment.
        CW_BaseClipInfo sizeless;
        standin::testing::vRegisterClip(m_w.pProject, 1, sizeless);
        testenv::ModalAnswerer answerer;
        QTest::mouseClick(pPanel()->btnAlignSurface, Qt::LeftButton);
        QTRY_COMPARE(answerer.boxes().size(), 1);
        QVERIFY(answerer.boxes().at(0).qstrText.contains(QStringLiteral("cannot be aligned")));
    }

    // A frame step leaves the panels' buttons as they were, so it repaints none of them:
    // switching a button off and on again, a new icon or a refilled list would redraw the
    // docks at every step.
    void aFrameStepRepaintsNoPanel()
    {
        bSetCurrentSelection(m_w.pProject, m_aLayers[1], false);
        // The docks are shown because a hidden widget gets no paint events, and its counter would
        // stay at zero whatever a frame step did. The visibility check in the loop below guards
        // the same point for each widget.
        m_w.pWindow->findChild<QDockWidget*>(QStringLiteral("dwdgtOverlayColours"))->show();
        m_w.pWindow->findChild<QDockWidget*>(QStringLiteral("dwdgtProxyControls"))->show();
        vRefresh();
        // Lets the paints caused by showing and refreshing finish before the counters are
        // installed, or they would be charged to the first frame step.
        QTest::qWait(100);
        auto* colours = m_w.pWindow->findChild<frmOverlayColours*>();
        auto* strip = m_w.pWindow->findChild<ViewControls*>();
        auto* proxies = m_w.pWindow->findChild<frmProxyControls*>();
        QVERIFY(colours && strip && proxies);
        // The buttons have to be enabled here, since switching a disabled one off and on again
        // might leave no trace to count.
        QVERIFY(proxies->iccboxProxyHalfResClip->isEnabled());
        QVERIFY(colours->btnColorsPoints->isEnabled());
        QVERIFY(pPanel()->btnDeleteLayer->isEnabled());
        std::vector<std::unique_ptr<LpPaintCounter>> counters;
        // The order matters: btnLockAllLayers comes first because the last check reads counters[0]
        // as its counter.
        for (QWidget* widget : std::initializer_list<QWidget*> {pPanel()->btnLockAllLayers,
                 pPanel()->btnLockUnselectedLayers, pPanel()->btnDeleteLayer, pPanel()->btnDuplicateLayer,
                 colours->btnColorsPoints, colours->btnColorsSelectedContour, colours->btnColorsUnselectedContour,
                 strip->clipCombo, proxies->lblProxyHalfRes, proxies->lblProxyQuarterRes}) {
            QVERIFY2(widget->isVisible(), qPrintable(widget->objectName()));
            counters.push_back(std::make_unique<LpPaintCounter>(widget));
        }
        for (int step = 1; step <= 3; ++step) {
            QTest::mouseClick(m_w.pWindow->btnNextFrame, Qt::LeftButton);
            QTRY_COMPARE(uiGetFrameNumber(m_w.pProject), unsigned(step));
            // A repaint is posted and arrives later, so each step gets time for a late paint to be
            // counted.
            QTest::qWait(50);
        }
        for (const auto& counter : counters)
            QVERIFY2(counter->m_iPaints == 0, qPrintable(counter->m_qstrName));
        // What changes is still drawn: every layer locked turns Lock All into Unlock All.
        for (int layer : m_aLayers)
            pGetLayerLocked(pGetLayerParameters(m_w.pProject, layer))->setStaticValue(true);
        vRefresh();
        // The counter must also be able to rise. Without this, zeros above could just mean that
        // the event filters see nothing.
        QTRY_VERIFY(counters[0]->m_iPaints > 0);
        QVERIFY(bLpSameImage(pPanel()->btnLockAllLayers->icon(), QStringLiteral("UnlockAll.png")));
    }

    void keysGoToTheParent()
    {
        QSignalSpy spy(pTable(), &CWKLayerTable::layerNameChanged);
        pTable()->setFocus();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        // Either result means that the table did not keep the key: the event was not handled at
        // all, or it came back unaccepted for the parent to take.
        QVERIFY(!QCoreApplication::sendEvent(pTable(), &press) || !press.isAccepted());
        // Typing a letter must not open the name editor, which a table can do by itself on a key
        // press. An editor object that exists but is hidden is allowed.
        QVERIFY(!pTable()->viewport()->findChild<QLineEdit*>()
            || !pTable()->viewport()->findChild<QLineEdit*>()->isVisible());
    }
};

PLINTRA_TEST_MAIN(TstLayerPanel)
#include "tst_layerpanel.moc"
