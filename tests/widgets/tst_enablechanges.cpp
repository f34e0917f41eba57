// Enabled states settled over a refresh: a control disabled and enabled again within it is
// not repainted and stays as it was on screen; a control whose state changed is repainted and
// shows its new state, under the shipped style sheets.
#include "TestEnvironment.h"

#include "widgets/EnableChangesSettled.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <map>

namespace {

QString qstrTstShippedSheets()
{
    QString sheets;
    for (const char* name : {"main.css", "plintra.css"}) {
        QFile file(QStringLiteral(PLINTRA_STAGE_DIR "/resources/stylesheets/") + QLatin1String(name));
        if (file.open(QIODevice::ReadOnly))
            sheets += QString::fromUtf8(file.readAll()) + QLatin1Char('\n');
    }
    return sheets;
}

// Paint events by widget.
class PaintCounter : public QObject {
public:
    std::map<const QObject*, int> counts;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++counts[watched];
        return false;
    }
};

// The widget as it is on the screen now (the window's pixels there, not a fresh rendering).
QImage imgOnScreen(QWidget& widget)
{
    const QPoint at = widget.mapTo(widget.window(), QPoint(0, 0));
    return widget.window()
        ->screen()
        ->grabWindow(widget.window()->winId(), at.x(), at.y(), widget.width(), widget.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// What the screen shows once the widget is repainted as it stands.
QImage imgRepainted(QWidget& widget)
{
    widget.repaint();
    return imgOnScreen(widget);
}

} // namespace

class TstEnableChanges : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qApp->setStyleSheet(qstrTstShippedSheets());
        QVERIFY(!qApp->styleSheet().isEmpty());
    }

    void onlyChangedStatesAreRepainted()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* kept = new QLineEdit(QStringLiteral("1001"), &window);
        auto* disabled = new QPushButton(QStringLiteral("Render This"), &window);
        auto* enabled = new QCheckBox(QStringLiteral("Show Mesh"), &window);
        auto* box = new QGroupBox(QStringLiteral("Clip"), &window);
        auto* inBox = new QLineEdit(QStringLiteral("plate"), box);
        (new QVBoxLayout(box))->addWidget(inBox);
        for (QWidget* w : {static_cast<QWidget*>(kept), static_cast<QWidget*>(disabled),
                 static_cast<QWidget*>(enabled), static_cast<QWidget*>(box)})
            layout->addWidget(w);
        enabled->setEnabled(false);
        // No blinking text cursor repainting an edit meanwhile.
        for (QWidget* w : window.findChildren<QWidget*>())
            w->setFocusPolicy(Qt::NoFocus);
        window.move(0, 0);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Everything on screen before the refresh.
        QTRY_VERIFY_WITH_TIMEOUT(imgOnScreen(*disabled) == imgRepainted(*disabled), 10000);
        const QImage keptBefore = imgOnScreen(*kept);
        const QImage inBoxBefore = imgOnScreen(*inBox);
        const QImage disabledBefore = imgOnScreen(*disabled);
        const QImage enabledBefore = imgOnScreen(*enabled);

        PaintCounter paints;
        qApp->installEventFilter(&paints);
        {
            EnableChangesSettled settled(&window);
            // As a panel's refresh: everything off, then what applies on.
            for (QWidget* w : {static_cast<QWidget*>(kept), static_cast<QWidget*>(disabled),
                     static_cast<QWidget*>(enabled), static_cast<QWidget*>(box)})
                w->setEnabled(false);
            {
                // A nested refresh hands its changes on to the outer one.
                EnableChangesSettled nested(&window);
                kept->setEnabled(true);
            }
            box->setEnabled(true);
            enabled->setEnabled(true);
        }
        QVERIFY(kept->isEnabled() && !disabled->isEnabled() && enabled->isEnabled() && inBox->isEnabled());
        // The changed ones reach the screen in their new state.
        QTRY_VERIFY_WITH_TIMEOUT(paints.counts[disabled] > 0 && paints.counts[enabled] > 0, 10000);
        const QImage disabledShown = imgOnScreen(*disabled);
        const QImage enabledShown = imgOnScreen(*enabled);
        // The others were not repainted and show what they showed.
        QCOMPARE(paints.counts[kept], 0);
        QCOMPARE(paints.counts[inBox], 0);
        qApp->removeEventFilter(&paints);
        QVERIFY(disabledShown != disabledBefore);
        QVERIFY(enabledShown != enabledBefore);
        QCOMPARE(disabledShown, imgRepainted(*disabled));
        QCOMPARE(enabledShown, imgRepainted(*enabled));
        QCOMPARE(imgOnScreen(*kept), keptBefore);
        QCOMPARE(imgOnScreen(*inBox), inBoxBefore);
        QCOMPARE(imgRepainted(*kept), keptBefore);
        QCOMPARE(imgRepainted(*inBox), inBoxBefore);
    }

    // A control drawn in the middle of the refresh while it is off (as a field that loses the
    // keyboard focus with its state is drawn before the change's event) and on again at the
    // end is drawn once more: the screen shows it on.
    void aControlDrawnInItsPassingStateIsDrawnAgain()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* field = new QLineEdit(QStringLiteral("50"), &window);
        auto* other = new QLineEdit(QStringLiteral("640"), &window);
        layout->addWidget(field);
        layout->addWidget(other);
        for (QWidget* w : window.findChildren<QWidget*>())
            w->setFocusPolicy(Qt::NoFocus);
        window.move(0, 0);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(imgOnScreen(*field) == imgRepainted(*field), 10000);
        const QImage on = imgOnScreen(*field);
        {
            EnableChangesSettled settled(&window);
            field->setEnabled(false);
            field->repaint();
            QVERIFY(imgOnScreen(*field) != on);
            field->setEnabled(true);
        }
        QTRY_COMPARE_WITH_TIMEOUT(imgOnScreen(*field), on, 5000);
        QCOMPARE(imgRepainted(*field), on);
    }
};

PLINTRA_TEST_MAIN(TstEnableChanges)
#include "tst_enablechanges.moc"
