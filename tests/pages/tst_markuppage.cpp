// The Mark-Up and Closed Caption pages in the real main window: notes typed for two layers and
// for the shot without a layer survive saving and reopening the project, a layer without notes
// shows an empty edit, each keystroke is one change, the edit is open only while the page is
// idle; the Closed Caption page shows its line and keeps nothing.
#include "TrackPageFixture.h"

#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "app/ShellAccessors.h"
#include "pages/removal/frmClosedCaptionPage.h"
#include "pages/removal/frmMarkUpPage.h"
#include "velmor/history.h"
#include "velmor/layers.h"
#include "velmor/markup.h"

#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>

class TstMarkUpPage : public QObject {
    Q_OBJECT

private:
    TrackPageWindow m_w;
    QTemporaryDir m_dir;
    QString m_qstrClip;
    frmMarkUpPage* m_pPage = nullptr;
    int m_iFirst = 0;
    int m_iSecond = 0;

    CW_Instance project() const { return m_w.pProject; }
    QTextEdit* pNotes() { return m_pPage->findChild<QTextEdit*>(QStringLiteral("tedtNotes")); }

    void vRefresh()
    {
        m_w.pWindow->sltUpdateGUI(2);
        QCoreApplication::processEvents();
    }

    void vShow(CW_Instance project)
    {
        m_w.pProject = project;
        ProjectManagerInstance::instance()->setInstance(project);
        m_w.vShowTab(QStringLiteral("Mark-Up"));
        vRefresh();
    }

    // Two layers over the shot, no layer current.
    void vOpen()
    {
        m_w.vClose();
        CW_Instance created = standin::testing::pCreateProjectFromClip(m_qstrClip, QStringLiteral("shot"));
        m_iFirst = standin::testing::iAddLayer(created, QStringLiteral("Boom"));
        m_iSecond = standin::testing::iAddLayer(created, QStringLiteral("Sign"));
        vShow(created);
    }

    void vSelect(int layer)
    {
        QVERIFY(bSetCurrentSelection(project(), layer, false));
        vRefresh();
    }

    void vType(const QString& text)
    {
        pNotes()->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(pNotes(), text);
        QCoreApplication::processEvents();
    }

    QString qstrLayerNotes(int layer) { return pGetLayerMarkUpParameters(project(), layer)->pNotes->valueAt(12.0f); }
    QString qstrClipNotes() { return pGetClipMarkUpParameters(project(), 1)->pNotes->valueAt(0.0f); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString folder = QDir(m_dir.path()).filePath(QStringLiteral("shot"));
        QDir().mkpath(folder);
        for (int k = 0; k < 3; ++k) {
            QImage image(64, 48, QImage::Format_RGB32);
            image.fill(qRgb(40 * k, 90, 160));
            QVERIFY(image.save(QDir(folder).filePath(QStringLiteral("shot.%1.png").arg(1001 + k))));
        }
        m_qstrClip = QDir(folder).filePath(QStringLiteral("shot.1001.png"));
        QVERIFY(m_w.bMake());
        m_pPage = m_w.pWindow->findChild<frmMarkUpPage*>();
        QVERIFY(m_pPage && pNotes());
    }

    void cleanupTestCase() { m_w.vDestroy(); }

    // Notes of the shot and of two layers, typed, read back after saving and reopening, each
    // where it belongs; a layer without notes shows an empty edit, so the next keystroke
    // writes only itself there.
    void notesSurviveSaveAndReopen()
    {
        vOpen();
        QVERIFY(pNotes()->isEnabled());
        QCOMPARE(pNotes()->toPlainText(), QString());
        vType(QStringLiteral("Grade later"));
        QCOMPARE(qstrClipNotes(), QStringLiteral("Grade later"));

        vSelect(m_iFirst);
        QCOMPARE(pNotes()->toPlainText(), QString());
        vType(QStringLiteral("Boom at 1002"));
        vSelect(m_iSecond);
        QCOMPARE(pNotes()->toPlainText(), QString());
        vType(QStringLiteral("x"));
        QCOMPARE(qstrLayerNotes(m_iSecond), QStringLiteral("x"));
        QCOMPARE(qstrLayerNotes(m_iFirst), QStringLiteral("Boom at 1002"));
        QTest::keyClick(pNotes(), Qt::Key_Return);
        vType(QStringLiteral("Sign: paint out"));
        QCOMPARE(qstrLayerNotes(m_iSecond), QStringLiteral("x\nSign: paint out"));

        const QString path = QDir(m_dir.path()).filePath(QStringLiteral("notes.pln"));
        standin::testing::vSetProjectFilePath(project(), path);
        QVERIFY(bSaveProject(project()));
        m_w.vClose();
        vShow(testenv::pOpenProjectFile(path));
        QVERIFY(project());
        QCOMPARE(pNotes()->toPlainText(), QStringLiteral("Grade later"));
        vSelect(m_iFirst);
        QCOMPARE(pNotes()->toPlainText(), QStringLiteral("Boom at 1002"));
        vSelect(m_iSecond);
        QCOMPARE(pNotes()->toPlainText(), QStringLiteral("x\nSign: paint out"));
        vSelect(0);
        QCOMPARE(pNotes()->toPlainText(), QStringLiteral("Grade later"));
    }

    // Each keystroke is one change of the history; notes restored into the edit are not
    // written back.
    void keystrokesAreChanges()
    {
        vOpen();
        vSelect(m_iFirst);
        const unsigned long long before = uiGetUndoHistoryPosition(project());
        vType(QStringLiteral("abc"));
        QCOMPARE(uiGetUndoHistoryPosition(project()), before + 3);
        vSelect(m_iSecond);
        vSelect(m_iFirst);
        QCOMPARE(pNotes()->toPlainText(), QStringLiteral("abc"));
        QCOMPARE(uiGetUndoHistoryPosition(project()), before + 3);
        m_w.pWindow->actEditUndo->trigger();
        QCOMPARE(qstrLayerNotes(m_iFirst), QStringLiteral("ab"));
    }

    // The edit is open only while the project is idle on the Mark-Up tab.
    void editOpenOnlyWhenIdle_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("no project") << 1 << false;
        QTest::newRow("idle") << 2 << true;
        QTest::newRow("run") << 3 << false;
        QTest::newRow("playing") << 4 << false;
    }
    void editOpenOnlyWhenIdle()
    {
        QFETCH(int, state);
        QFETCH(bool, enabled);
        vOpen();
        m_pPage->sltSetWidgetsState(state);
        QCOMPARE(pNotes()->isEnabled(), enabled);
        // Another tab current: the page is left as it is.
        m_w.vShowTab(QStringLiteral("Roto"));
        m_pPage->sltSetWidgetsState(enabled ? 3 : 2);
        QCOMPARE(pNotes()->isEnabled(), enabled);
        m_w.vShowTab(QStringLiteral("Mark-Up"));
        vRefresh();
    }

    // The caption page shows its sample line; editing it, and the files buttons of both pages,
    // change nothing in the project.
    void closedCaptionKeepsNothing()
    {
        vOpen();
        auto* page = m_w.pWindow->findChild<frmClosedCaptionPage*>();
        QVERIFY(page);
        auto* text = page->findChild<QTextEdit*>(QStringLiteral("textEdit"));
        QVERIFY(text);
        const QString line = text->toPlainText();
        QVERIFY(!line.contains(QLatin1Char('\n')));
        QVERIFY(line.contains(QStringLiteral(": ")));
        QVERIFY(line.endsWith(QLatin1Char('?')));
        const QString speaker = line.section(QLatin1Char(':'), 0, 0);
        QCOMPARE(speaker, speaker.toUpper());

        const unsigned long long before = uiGetUndoHistoryPosition(project());
        const bool changed = bProjectHasChanged(project());
        m_w.vShowTab(QStringLiteral("Closed Caption Text"));
        vRefresh();
        QVERIFY(text->isEnabled());
        text->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(text, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(text, QStringLiteral(" More."));
        for (QWidget* owner : {static_cast<QWidget*>(page), static_cast<QWidget*>(m_pPage)})
            for (const char* name : {"btnImportNotes", "btnExportNotes"}) {
                auto* button = owner->findChild<QPushButton*>(QLatin1String(name));
                QVERIFY(button && button->isEnabled());
                QTest::mouseClick(button, Qt::LeftButton);
            }
        QCoreApplication::processEvents();
        QCOMPARE(uiGetUndoHistoryPosition(project()), before);
        QCOMPARE(bool(bProjectHasChanged(project())), changed);
        QCOMPARE(qstrClipNotes(), QString());
        QCOMPARE(text->toPlainText(), line + QStringLiteral(" More."));
        text->setPlainText(line);
        m_w.vShowTab(QStringLiteral("Mark-Up"));
    }
};

PLINTRA_TEST_MAIN(TstMarkUpPage)
#include "tst_markuppage.moc"
