#include "TestEnvironment.h"

#include "app/Settings.h"
#include "preferences/frmPreferences.h"
#include "widgets/CWKControlForm.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <memory>

namespace {

// A module page with two commands, registered the way every page registers.
class KeyTestPage : public CWKControlForm {
public:
    // The title doubles as the module name: it fills the module list and forms the settings group,
    // so "Matte" is stored under "Matte Keys". Two pages on one dialog therefore need different
    // titles, unless the refusal of a duplicate is what is being tested.
    explicit KeyTestPage(frmPreferences* preferences, const QString& title = QStringLiteral("Remove"))
        : m_pPreferences(preferences)
    {
        // Must come before vInitialize(), which registers under windowTitle().
        setWindowTitle(title);
        btnFloodFill = new QPushButton(QStringLiteral("Flood Fill"), this);
        btnUndoAll = new QPushButton(QStringLiteral("Undo All"), this);
        // Runs last because the map it fills stores both button pointers. Called from this
        // constructor, the virtual call resolves to this class's own version.
        vInitialize();
    }

    CW_MODULE eGetModule() const override { return CW_MODULE_SYSTEM; }
    void vInitialize() override
    {
        // The key text is the map's key and the description names the command in the table and in
        // the settings, so changing a shortcut moves a command to another map key while its
        // settings entry keeps its name.
        m_mapKeyMappings[QStringLiteral("f")] = {QStringLiteral("Flood Fill"), btnFloodFill};
        m_mapKeyMappings[QStringLiteral("u")] = {QStringLiteral("Undo All"), btnUndoAll};
        // Passes the map's address, so the map must be filled by now. A stored key takes effect
        // within this call: a page built after "Remove Keys/Flood Fill" was set to "x" already
        // answers to "x" and no longer to "f".
        m_pPreferences->vRegisterModuleKeyMappings(windowTitle(), &m_mapKeyMappings);
    }
    void sltSetWidgetsState(CWKGUI_STATE) override {}
    void sltRestoreParameters(CW_Instance) override {}
    void mousePress(float, float, CW_INPUTDEVICEFLAGS, bool&, bool&, bool*) override {}
    void mouseMove(float, float, CW_INPUTDEVICEFLAGS, bool&, CW_CURSOR&) override {}
    void mouseRelease(float, float, CW_INPUTDEVICEFLAGS, bool&) override {}
    // Public so that bKeyClicks() can call it directly, without the page being shown or focused.
    // The return value is dropped; the event's accepted flag and the button's signal carry the
    // outcome.
    void keyPressEvent(QKeyEvent* e) override { bClickMappedKey(e); }
    void sltZoomWindowsActive(CW_Instance, bool&, bool&, bool&) override {}

    QPushButton* btnFloodFill;
    QPushButton* btnUndoAll;

private:
    frmPreferences* m_pPreferences;
};

// Finds the row by the description in column 0 and returns the key in column 1. The marker for an
// absent row keeps it distinct from a row whose key is empty. Rows must have items in both
// columns.
QString qstrKeyCell(frmPreferences& preferences, const QString& description)
{
    for (int row = 0; row < preferences.tblShortcuts->rowCount(); ++row) {
        if (preferences.tblShortcuts->item(row, 0)->text() == description)
            return preferences.tblShortcuts->item(row, 1)->text();
    }
    return QStringLiteral("<missing>");
}

// Writes the item directly, with no cell editor involved, so it works on a dialog that was never
// shown. The change reaches the page and the settings only once the table is saved.
void vSetKeyCell(frmPreferences& preferences, const QString& description, const QString& key)
{
    for (int row = 0; row < preferences.tblShortcuts->rowCount(); ++row) {
        if (preferences.tblShortcuts->item(row, 0)->text() == description)
            preferences.tblShortcuts->item(row, 1)->setText(key);
    }
}

// Presses a key on the page and reports whether the button clicked.
bool bKeyClicks(KeyTestPage& page, QPushButton* button, const QString& text)
{
    // The spy has to be connected before the key is sent, or a click made during keyPressEvent()
    // would be lost.
    QSignalSpy clicks(button, &QPushButton::clicked);
    // The key code is the same for every non-empty text, so "x" and "X" differ in their text alone
    // and a match can only come from the text. Empty text is sent as F5, a key that types nothing.
    QKeyEvent press(QEvent::KeyPress, text.isEmpty() ? Qt::Key_F5 : Qt::Key_A, Qt::NoModifier, text);
    page.keyPressEvent(&press);
    if (!press.isAccepted())
        return false;
    // wait() counts only signals that arrive while it runs, which covers a delayed click. One
    // already emitted inside keyPressEvent() is caught by the count, after the full two seconds.
    // An accepted press that clicks nothing also takes that long to return false.
    return clicks.wait(2000) || clicks.count() > 0;
}

// Takes the full "group/description" path. An absent entry gives an invalid QVariant, which lets
// the tests tell "no entry" from an entry holding empty text.
QVariant varKey(const QString& key)
{
    return pGetUserSettings()->value(key);
}

// The dialog shown on its Key Shortcuts tab, with a cache folder its OK accepts.
void vShowKeyTab(frmPreferences& preferences, const QString& cacheFolder)
{
    preferences.edtFileCacheDirectory->setText(cacheFolder);
    preferences.tabwPreferences->setCurrentWidget(preferences.tabKeyShortcuts);
    preferences.show();
    // A failed QVERIFY here leaves only this helper; the failure is recorded, but the calling test
    // goes on.
    QVERIFY(QTest::qWaitForWindowExposed(&preferences));
    preferences.activateWindow();
    // The window must be active, not merely visible, because vTypeKey() waits for the cell editor
    // to have keyboard focus.
    QVERIFY(QTest::qWaitForWindowActive(&preferences));
}

// Types a key into a command's cell as a user does: a double click opens the cell's editor,
// the typing replaces its text, the click elsewhere that follows commits it.
void vTypeKey(frmPreferences& preferences, const QString& description, const QString& typed)
{
    QTableWidget* table = preferences.tblShortcuts;
    QTableWidgetItem* cell = nullptr;
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 0)->text() == description)
            cell = table->item(row, 1);
    QVERIFY(cell);
    // visualItemRect() gives viewport coordinates, hence the mouse events go to the viewport and
    // not to the table itself.
    const QPoint at = table->visualItemRect(cell).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QLineEdit* editor = nullptr;
    // The editor is created as a child of the viewport by the double click. Polling until it has
    // focus keeps the keystrokes from being sent too early.
    QTRY_VERIFY_WITH_TIMEOUT((editor = table->viewport()->findChild<QLineEdit*>()) && editor->hasFocus(), 2000);
    // Selects the old key first, so typing "x" over "f" leaves "x" and not "fx", of which only the
    // first character would count.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, typed);
}

} // namespace

class TstKeyMaps : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and every data row, so keys saved by one case
    // can't reach the next.
    void init() { testenv::vResetSettings(); }

    void savedKeyIsStoredAndClicksTheButton()
    {
        frmPreferences preferences;
        KeyTestPage page(&preferences);
        QCOMPARE(preferences.cboxModules->currentText(), QStringLiteral("Remove"));
        QCOMPARE(qstrKeyCell(preferences, QStringLiteral("Flood Fill")), QStringLiteral("f"));
        QVERIFY(bKeyClicks(page, page.btnFloodFill, QStringLiteral("f")));

        // Only the first character of a cell counts.
        vSetKeyCell(preferences, QStringLiteral("Flood Fill"), QStringLiteral("xy"));
        preferences.btnSaveKeymapping->click();
        QCOMPARE(varKey(QStringLiteral("Remove Keys/Flood Fill")).toString(), QStringLiteral("x"));
        // A command on its default key has no entry.
        QVERIFY(!varKey(QStringLiteral("Remove Keys/Undo All")).isValid());
        QVERIFY(bKeyClicks(page, page.btnFloodFill, QStringLiteral("x")));
        // A save moves the command instead of adding a second key: the old default must stop
        // working.
        QVERIFY(!bKeyClicks(page, page.btnFloodFill, QStringLiteral("f")));
        // Keys are case-sensitive.
        QVERIFY(!bKeyClicks(page, page.btnFloodFill, QStringLiteral("X")));

        // Back to the default key: the entry goes.
        vSetKeyCell(preferences, QStringLiteral("Flood Fill"), QStringLiteral("f"));
        preferences.btnSaveKeymapping->click();
        QVERIFY(!varKey(QStringLiteral("Remove Keys/Flood Fill")).isValid());
        QVERIFY(bKeyClicks(page, page.btnFloodFill, QStringLiteral("f")));
    }

    void refusedTablesChangeNothing_data()
    {
        QTest::addColumn<QString>("floodFillKey");
        QTest::addColumn<QString>("message");
        // "u" is the default key of Undo All, which this test leaves unchanged, so giving it to
        // Flood Fill makes the two rows collide.
        QTest::newRow("duplicate key") << QStringLiteral("u")
                                       << QStringLiteral(
                                              "Same key used for multiple commands. Please correct before saving key "
                                              "mappings");
        QTest::newRow("empty key") << QString()
                                   << QStringLiteral(
                                          "No key given for \"Flood Fill\". Please correct before saving key mappings");
    }

    void refusedTablesChangeNothing()
    {
        QFETCH(QString, floodFillKey);
        QFETCH(QString, message);
        frmPreferences preferences;
        KeyTestPage page(&preferences);
        // Saves a key other than the default first. After the refusal, "x" proves that the
        // previous map was kept, whereas a fall back to the defaults would show as "f".
        vSetKeyCell(preferences, QStringLiteral("Flood Fill"), QStringLiteral("x"));
        preferences.btnSaveKeymapping->click();

        vSetKeyCell(preferences, QStringLiteral("Flood Fill"), floodFillKey);
        // Created after the valid save and before the refused one, so the single box counted below
        // belongs to the refusal.
        testenv::ModalAnswerer answerer;
        preferences.btnSaveKeymapping->click();
        QCOMPARE(answerer.boxes().size(), 1);
        QCOMPARE(answerer.boxes().first().qstrText, message);
        // The page keeps its previous map and the store its previous entry.
        QCOMPARE(varKey(QStringLiteral("Remove Keys/Flood Fill")).toString(), QStringLiteral("x"));
        QVERIFY(bKeyClicks(page, page.btnFloodFill, QStringLiteral("x")));
        QVERIFY(bKeyClicks(page, page.btnUndoAll, QStringLiteral("u")));
        // A key press without text never clicks anything.
        QVERIFY(!bKeyClicks(page, page.btnFloodFill, QString()));
        QVERIFY(!bKeyClicks(page, page.btnUndoAll, QString()));
    }

    void defaultsRemoveTheGroup()
    {
        frmPreferences preferences;
        KeyTestPage page(&preferences);
        vSetKeyCell(preferences, QStringLiteral("Flood Fill"), QStringLiteral("x"));
        vSetKeyCell(preferences, QStringLiteral("Undo All"), QStringLiteral("v"));
        preferences.btnSaveKeymapping->click();
        // QSettings lists a group only while it holds entries, so after the reset its absence
        // shows that both stored keys are gone.
        QVERIFY(pGetUserSettings()->childGroups().contains(QStringLiteral("Remove Keys")));

        preferences.btnDefaultKeymapping->click();
        QVERIFY(!pGetUserSettings()->childGroups().contains(QStringLiteral("Remove Keys")));
        QCOMPARE(qstrKeyCell(preferences, QStringLiteral("Flood Fill")), QStringLiteral("f"));
        QCOMPARE(qstrKeyCell(preferences, QStringLiteral("Undo All")), QStringLiteral("u"));
        QVERIFY(bKeyClicks(page, page.btnFloodFill, QStringLiteral("f")));
        QVERIFY(!bKeyClicks(page, page.btnFloodFill, QStringLiteral("x")));
    }

    void storedChangeAppliesAtRegistration()
    {
        // Stored before the page exists, because registration is the moment when saved keys are
        // read.
        pGetUserSettings()->setValue(QStringLiteral("Remove Keys/Flood Fill"), QStringLiteral("x"));
        frmPreferences preferences;
        KeyTestPage page(&preferences);
        QVERIFY(bKeyClicks(page, page.btnFloodFill, QStringLiteral("x")));
        QVERIFY(!bKeyClicks(page, page.btnFloodFill, QStringLiteral("f")));
        QCOMPARE(qstrKeyCell(preferences, QStringLiteral("Flood Fill")), QStringLiteral("x"));
        QCOMPARE(varKey(QStringLiteral("Remove Keys/Flood Fill")).toString(), QStringLiteral("x"));
        // The registration copy stays the page's defaults.
        preferences.btnDefaultKeymapping->click();
        QVERIFY(bKeyClicks(page, page.btnFloodFill, QStringLiteral("f")));
    }

    void storedCollisionKeepsDefaults()
    {
        pGetUserSettings()->setValue(QStringLiteral("Remove Keys/Flood Fill"), QStringLiteral("u"));
        // Has to be in place before the page is built: the message appears during registration,
        // not on a later click.
        testenv::ModalAnswerer answerer;
        frmPreferences preferences;
        KeyTestPage page(&preferences);
        QCOMPARE(answerer.boxes().size(), 1);
        QVERIFY(answerer.boxes().first().qstrText.startsWith(QStringLiteral("Same key used for multiple commands")));
        QVERIFY(bKeyClicks(page, page.btnFloodFill, QStringLiteral("f")));
        QVERIFY(bKeyClicks(page, page.btnUndoAll, QStringLiteral("u")));
        // The colliding entry is ignored for this page but neither removed nor rewritten in the
        // settings.
        QCOMPARE(varKey(QStringLiteral("Remove Keys/Flood Fill")).toString(), QStringLiteral("u"));
    }

    void secondRegistrationIsRefused()
    {
        frmPreferences preferences;
        KeyTestPage first(&preferences);
        // Gives the first page a key that differs from the defaults, so the final checks can tell
        // the two maps apart: "x" for the first page, "f" for the second.
        vSetKeyCell(preferences, QStringLiteral("Flood Fill"), QStringLiteral("x"));
        preferences.btnSaveKeymapping->click();

        testenv::ModalAnswerer answerer;
        KeyTestPage second(&preferences);
        QCOMPARE(answerer.boxes().size(), 1);
        QCOMPARE(answerer.boxes().first().qstrText, QStringLiteral("Key mappings already defined for module: Remove"));
        QCOMPARE(preferences.cboxModules->count(), 1);
        // The second page keeps its own defaults; the first keeps its saved key.
        QVERIFY(bKeyClicks(second, second.btnFloodFill, QStringLiteral("f")));
        QVERIFY(bKeyClicks(first, first.btnFloodFill, QStringLiteral("x")));
    }

    // A key typed into the table and never saved with the tab's own button: OK keeps it.
    void okKeepsATypedKey()
    {
        QTemporaryDir cache;
        frmPreferences preferences;
        KeyTestPage page(&preferences);
        vShowKeyTab(preferences, cache.path());
        vTypeKey(preferences, QStringLiteral("Flood Fill"), QStringLiteral("x"));
        testenv::ModalAnswerer answerer;
        // A real mouse click, because the cell editor is still open with "x" in it. Calling
        // click() on the button would send no mouse events and leave the focus in the editor.
        QTest::mouseClick(preferences.btnPreferencesOK, Qt::LeftButton);
        QTRY_VERIFY(!preferences.isVisible());
        QCOMPARE(preferences.result(), int(QDialog::Accepted));
        QVERIFY(answerer.boxes().isEmpty());
        QCOMPARE(varKey(QStringLiteral("Remove Keys/Flood Fill")).toString(), QStringLiteral("x"));
        QVERIFY(bKeyClicks(page, page.btnFloodFill, QStringLiteral("x")));
        QVERIFY(!bKeyClicks(page, page.btnFloodFill, QStringLiteral("f")));
    }

    // A typed table that Save would refuse: OK says why and stays on the tab, with the
    // user's typing and nothing stored.
    void okWithARefusedTableStaysOpen()
    {
        QTemporaryDir cache;
        frmPreferences preferences;
        KeyTestPage page(&preferences);
        vShowKeyTab(preferences, cache.path());
        preferences.tabwPreferences->setCurrentIndex(0);
        preferences.tabwPreferences->setCurrentWidget(preferences.tabKeyShortcuts);
        vTypeKey(preferences, QStringLiteral("Flood Fill"), QStringLiteral("u"));
        testenv::ModalAnswerer answerer;
        QTest::mouseClick(preferences.btnPreferencesOK, Qt::LeftButton);
        QTRY_COMPARE(answerer.boxes().size(), 1);
        QVERIFY(answerer.boxes().first().qstrText.startsWith(QStringLiteral("Same key used for multiple commands")));
        QVERIFY(preferences.isVisible());
        QCOMPARE(preferences.tabwPreferences->currentWidget(), preferences.tabKeyShortcuts);
        QCOMPARE(qstrKeyCell(preferences, QStringLiteral("Flood Fill")), QStringLiteral("u"));
        // Nothing was saved earlier in this test, so a refused OK must leave the whole group
        // absent, not just the Flood Fill entry.
        QVERIFY(!pGetUserSettings()->childGroups().contains(QStringLiteral("Remove Keys")));
        QVERIFY(bKeyClicks(page, page.btnFloodFill, QStringLiteral("f")));
        // Closes the dialog by the cancel route, since OK refuses while the duplicate is in the
        // table.
        preferences.reject();
    }

    // Keys typed for one module and another module chosen: the typed keys are saved first.
    void choosingAnotherModuleKeepsTheTypedKeys()
    {
        frmPreferences preferences;
        KeyTestPage remove(&preferences);
        KeyTestPage matte(&preferences, QStringLiteral("Matte"));
        QTemporaryDir cache;
        vShowKeyTab(preferences, cache.path());
        // The module registered last is the one shown, so the typing below goes to Matte while
        // Remove sits at index 0.
        QCOMPARE(preferences.cboxModules->currentText(), QStringLiteral("Matte"));
        vTypeKey(preferences, QStringLiteral("Undo All"), QStringLiteral("z"));
        testenv::vChooseInList(preferences.cboxModules, 0);
        QCOMPARE(preferences.cboxModules->currentText(), QStringLiteral("Remove"));
        // The table now lists Remove's map, so "u" here and "z" under "Matte Keys" together show
        // that the typed key went to the module being left and not to the one chosen.
        QCOMPARE(qstrKeyCell(preferences, QStringLiteral("Undo All")), QStringLiteral("u"));
        QCOMPARE(varKey(QStringLiteral("Matte Keys/Undo All")).toString(), QStringLiteral("z"));
        QVERIFY(bKeyClicks(matte, matte.btnUndoAll, QStringLiteral("z")));
        QVERIFY(bKeyClicks(remove, remove.btnUndoAll, QStringLiteral("u")));
        preferences.reject();
    }

    // Cancel drops what was typed, and the next opening shows the keys in force, so that a
    // later OK stores nothing of it.
    void cancelDropsTheTypedKeys()
    {
        QTemporaryDir cache;
        frmPreferences preferences;
        KeyTestPage page(&preferences);
        vShowKeyTab(preferences, cache.path());
        vTypeKey(preferences, QStringLiteral("Flood Fill"), QStringLiteral("x"));
        QTest::mouseClick(preferences.btnCancel, Qt::LeftButton);
        QTRY_VERIFY(!preferences.isVisible());
        QVERIFY(!varKey(QStringLiteral("Remove Keys/Flood Fill")).isValid());

        // Reopens the same dialog object, whose table outlives the cancel. Were "x" still in the
        // cell, the OK below would store it.
        vShowKeyTab(preferences, cache.path());
        QCOMPARE(qstrKeyCell(preferences, QStringLiteral("Flood Fill")), QStringLiteral("f"));
        QTest::mouseClick(preferences.btnPreferencesOK, Qt::LeftButton);
        QTRY_VERIFY(!preferences.isVisible());
        QVERIFY(!varKey(QStringLiteral("Remove Keys/Flood Fill")).isValid());
        QVERIFY(bKeyClicks(page, page.btnFloodFill, QStringLiteral("f")));
    }

    void modulesAreShownByTheirOwnMaps()
    {
        frmPreferences preferences;
        KeyTestPage remove(&preferences);
        KeyTestPage matte(&preferences, QStringLiteral("Matte"));
        QCOMPARE(preferences.cboxModules->currentText(), QStringLiteral("Matte"));
        vSetKeyCell(preferences, QStringLiteral("Flood Fill"), QStringLiteral("m"));
        preferences.btnSaveKeymapping->click();
        QCOMPARE(varKey(QStringLiteral("Matte Keys/Flood Fill")).toString(), QStringLiteral("m"));
        QVERIFY(!varKey(QStringLiteral("Remove Keys/Flood Fill")).isValid());
        QVERIFY(bKeyClicks(remove, remove.btnFloodFill, QStringLiteral("f")));
        QVERIFY(bKeyClicks(matte, matte.btnFloodFill, QStringLiteral("m")));

        // Showing another module lists its map in description order.
        preferences.cboxModules->setCurrentIndex(0);
        // QComboBox emits textActivated for a user's choice but not for setCurrentIndex(), so the
        // signal is sent by hand after the index is set.
        emit preferences.cboxModules->textActivated(QStringLiteral("Remove"));
        QCOMPARE(preferences.tblShortcuts->rowCount(), 2);
        QCOMPARE(preferences.tblShortcuts->item(0, 0)->text(), QStringLiteral("Flood Fill"));
        QCOMPARE(preferences.tblShortcuts->item(0, 1)->text(), QStringLiteral("f"));
        QCOMPARE(preferences.tblShortcuts->item(1, 0)->text(), QStringLiteral("Undo All"));
    }
};

PLINTRA_TEST_MAIN(TstKeyMaps)
#include "tst_keymaps.moc"
