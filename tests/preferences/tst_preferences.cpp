/*
 * Drives the preferences dialog through its controls and checks what reaches the settings store,
 * the reopened controls, the log and the engine. Functions ending in _data fill tables whose rows
 * the function of the same stem fetches by column name, so column names and QFETCH names must
 * agree. Building a dialog already loads the store into the controls, starts logging and pushes
 * values into the current project, so a test has to prepare the store and the project before it
 * constructs one. The settings, the logger, the project pointer and the engine are shared by the
 * whole process, and init() puts them back before a test runs. Expected texts may contain markers
 * such as $DIR or $DEFAULT, which are expanded when the row runs.
 */
#include "TestEnvironment.h"

#include "Murn.h"
#include "Vosk.h"
#include "app/ExternalPrograms.h"
#include "app/LogMessage.h"
#include "app/ProjectManagerInstance.h"
#include "app/Settings.h"
#include "brandor.h"
#include "curves/KeyframeManager.h"
#include "mainwindow/frmMain.h"
#include "platform/DefaultFolders.h"
#include "preferences/frmPreferences.h"
#include "preferences/frmReportError.h"
#include "standin/testing/testing.h"
#include "velmor.h"
#include "widgets/CWKLineEditInt.h"
#include "widgets/MurnSetter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// Takes a snapshot of the store that a later one can be compared with. QMap orders by key, so two
// snapshots are equal exactly when keys and values agree, whatever order the store lists them in.
QMap<QString, QVariant> mapAllSettings()
{
    QMap<QString, QVariant> all;
    QSettings* settings = pGetUserSettings();
    // allKeys() also returns keys inside groups, such as update/auto, so a change there shows up
    // in the comparison too.
    for (const QString& key : settings->allKeys())
        all.insert(key, settings->value(key));
    return all;
}

// Tells how often logging was started on a file by counting the line written at a start. A file
// that cannot be opened counts as 0, so callers compare with 1 to prove that a start happened and
// was not repeated.
int iCountMarkers(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return int(file.readAll().count("(Plintra) Commenced logging"));
}

// Sets a control the way a user would leave it; the value's meaning depends on the kind.
void vSetControl(QWidget* control, const QString& value)
{
    // A click can only switch a radio button on, so the value is ignored and table rows for radio
    // buttons leave it empty.
    if (auto* radio = qobject_cast<QRadioButton*>(control)) {
        radio->click();
    } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
        // A click toggles, so it is sent only when the box differs from the wanted state. With
        // "false" on a box that is already off, nothing happens. Clicking instead of calling
        // setChecked() also sends the clicked() signal, as a user would.
        if (check->isChecked() != (value == QLatin1String("true")))
            check->click();
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // On a combo box that is not editable, a text matching no item leaves the selection as it
        // was. Callers therefore have to check what the box shows afterwards.
        combo->setCurrentText(value);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        // setText() sends neither returnPressed() nor editingFinished(), so a field set this way
        // is read when OK is pressed, not before.
        edit->setText(value);
    }
}

// Types a number and presses Return, which is when the field reports a change.
void vTypeIntoField(QLineEdit* field, const QString& text)
{
    // Selecting the old text first makes the typed digits replace it; otherwise typing 10 into a
    // field holding 100 would add to the number instead.
    field->selectAll();
    QTest::keyClicks(field, text);
    // In a visible dialog Return would also press the default button. The dialogs whose fields are
    // passed here are not shown, so a test can look at the effect of the field alone.
    QTest::keyClick(field, Qt::Key_Return);
}

// Gives an empty string when the file cannot be opened, which makes a following contains() check
// fail rather than pass.
QString qstrReadText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Turns the state of a control into text so that one table column can describe check boxes, radio
// buttons, combo boxes and line edits. The casts accept null, so a control that was not found ends
// in the last line and shows up as a failed comparison instead of a crash.
QString qstrShownBy(QWidget* control)
{
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        return button->isChecked() ? QStringLiteral("true") : QStringLiteral("false");
    if (auto* combo = qobject_cast<QComboBox*>(control))
        return combo->currentText();
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return edit->text();
    return QStringLiteral("<unknown control>");
}

} // namespace

// QtTest finds the tests through the private slots: initTestCase() runs once, init() before each
// test function and again before each row of its table. A failing QVERIFY or QCOMPARE returns from
// the function it stands in, which is why cleanup that must happen is tied to a scope.
class TstPreferences : public QObject {
    Q_OBJECT

private:
    // One folder serves the whole run and is removed along with the test object. Files in it
    // outlive a single test, so tests that count or search log lines delete their files first.
    QTemporaryDir m_dir;

    // Works on a copy of the text because replace() changes the string in place. "$DIR/app.log"
    // becomes the app.log inside the temporary folder; text without the marker comes back
    // unchanged.
    QString qstrExpand(QString text) const { return text.replace(QStringLiteral("$DIR"), m_dir.path()); }

private slots:
    // When the folder could not be created, failing here makes QtTest skip the test functions,
    // which would otherwise write to a path that does not exist.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Undoes what an earlier test or row left in the objects shared by the process, so that tests
    // do not depend on their order.
    void init()
    {
        testenv::vResetSettings();
        standin::testing::vReset();
        // With no project set, a dialog has nothing to push into. Tests that check pushed values
        // set their own project afterwards.
        ProjectManagerInstance::instance()->setInstance(nullptr);
        // Building a dialog starts logging, so a logger still running from the previous test would
        // keep writing to that test's file and spoil the start counts.
        Vosk::Logger::instance()->Stop();
    }

    // Joins object name and caption of each page, so that a moved page, a renamed one or a changed
    // caption all fail the same comparison, with both lists in the report.
    void tabsInOrder()
    {
        frmPreferences preferences;
        const QStringList expected = {QStringLiteral("tabOutputSettings:Output Settings"),
                                      QStringLiteral("tabSystem:System"),
                                      QStringLiteral("tabSoftwareUpdate:Software Update"),
                                      QStringLiteral("tabDefaultClipSettings:Clip"),
                                      QStringLiteral("tabDefaultCameraSettings:Lens"),
                                      QStringLiteral("tabLogging:Logging"),
                                      QStringLiteral("tabHelpViewers:Help Viewers"),
                                      QStringLiteral("tabKeyShortcuts:Key Shortcuts")};
        QStringList shown;
        for (int i = 0; i < preferences.tabwPreferences->count(); ++i)
            shown << preferences.tabwPreferences->widget(i)->objectName() + QLatin1Char(':')
                         + preferences.tabwPreferences->tabText(i);
        QCOMPARE(shown, expected);
        // A new dialog opens on its first page, the output settings.
        QCOMPARE(preferences.tabwPreferences->currentIndex(), 0);
    }

    // Each row clicks "trigger" and then looks at one property of "control". "on" is the state a
    // check box must end in; for radio buttons it has no effect. "state" picks the property:
    // "enabled", "checked", or "filled", which means that a line edit holds some text.
    void enablingRules_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("expected");
        QTest::newRow("display cache off") << "chkbxPreferencesUseDisplayCache" << false
                                           << "iedtPreferencesMaxDisplayCacheSize" << "enabled" << false;
        QTest::newRow("display cache on") << "chkbxPreferencesUseDisplayCache" << true
                                          << "iedtPreferencesMaxDisplayCacheSize" << "enabled" << true;
        QTest::newRow("logging off: log file") << "chkbxPreferencesEnableErrorLogging" << false
                                               << "edtPreferencesLogFile" << "enabled" << false;
        // Switching logging off disables the path field but leaves the button that chooses the
        // file enabled, so the two rows for logging off expect opposite results.
        QTest::newRow("logging off: chooser") << "chkbxPreferencesEnableErrorLogging" << false
                                              << "btnOpenSetLogFileDialog" << "enabled" << true;
        QTest::newRow("fields off: upper") << "chkbxSeparateFields" << false << "rbtnUpperFieldFirst" << "enabled"
                                           << false;
        QTest::newRow("fields off: pulldown") << "chkbxSeparateFields" << false << "chkbx32Pulldown" << "enabled"
                                              << false;
        QTest::newRow("fields on: lower") << "chkbxSeparateFields" << true << "rbtnLowerFieldFirst" << "enabled"
                                          << true;
        QTest::newRow("fields on: pulldown") << "chkbxSeparateFields" << true << "chkbx32Pulldown" << "enabled"
                                             << true;
        QTest::newRow("relative: chooser") << "rbtnOutputDirectoryRelativePath" << true
                                           << "btnOpenOutputDirectoryDialog" << "enabled" << false;
        // A relative output folder has no fixed drive to measure, and the free space field is
        // expected to be blank; the absolute row below expects a text there.
        QTest::newRow("relative: free space") << "rbtnOutputDirectoryRelativePath" << true
                                              << "edtOutputDirectorySpaceAvailable" << "filled" << false;
        QTest::newRow("absolute: chooser") << "rbtnOutputDirectoryAbsolutePath" << true
                                           << "btnOpenOutputDirectoryDialog" << "enabled" << true;
        QTest::newRow("absolute: free space") << "rbtnOutputDirectoryAbsolutePath" << true
                                              << "edtOutputDirectorySpaceAvailable" << "filled" << true;
        QTest::newRow("float unchecks 8 bit") << "chkbxConvertPixelsToFloat" << true << "chkbxConvertPixelsTo8Bit"
                                              << "checked" << false;
        QTest::newRow("8 bit unchecks float") << "chkbxConvertPixelsTo8Bit" << true << "chkbxConvertPixelsToFloat"
                                              << "checked" << false;
        QTest::newRow("lower unchecks upper") << "rbtnLowerFieldFirst" << true << "rbtnUpperFieldFirst" << "checked"
                                              << false;
        QTest::newRow("window unchecks full screen") << "rbtnWindow" << true << "rbtnFullScreen" << "checked"
                                                     << false;
        // Guards the independence of two sets of radio buttons: choosing the window mode must not
        // clear the rotational controls choice, which is on by default.
        QTest::newRow("display mode leaves controls alone") << "rbtnWindow" << true << "rbtnUseRotationalControls"
                                                            << "checked" << true;
        // An empty trigger means that nothing is clicked, so this row checks the state the dialog
        // has right after it was built.
        QTest::newRow("no video board") << "" << true << "chkbxPreferencesEnableCentaurus" << "enabled" << false;
    }

    // Brings the dialog into a common starting state, clicks the trigger of the row and compares
    // the one property the row names.
    void enablingRules()
    {
        QFETCH(QString, trigger);
        QFETCH(bool, on);
        QFETCH(QString, control);
        QFETCH(QString, state);
        QFETCH(bool, expected);
        frmPreferences preferences;
        // Start from the opposite state so that the trigger really changes something.
        preferences.chkbxSeparateFields->click();
        preferences.chkbxConvertPixelsTo8Bit->setChecked(true);
        // Set after the 8 bit box so that float is on at this point, which gives the row "8 bit
        // unchecks float" something to uncheck.
        preferences.chkbxConvertPixelsToFloat->setChecked(true);
        // For the relative rows the absolute button is checked beforehand, so that the click on
        // the relative one is a real change. Other rows pass false here.
        preferences.rbtnOutputDirectoryAbsolutePath->setChecked(trigger.endsWith(QLatin1String("RelativePath")));
        if (!trigger.isEmpty()) {
            // Rows name controls by object name. A misspelt name gives null, and the check below
            // ends the row before the pointer is used.
            auto* button = preferences.findChild<QAbstractButton*>(trigger);
            QVERIFY(button);
            // A check box starts opposite to where the click takes it.
            if (qobject_cast<QCheckBox*>(button))
                button->setChecked(!on);
            // The click flips a check box into the wanted state and sends clicked(). In "display
            // cache off" the box was set to true just before, the click makes it false, and the
            // size field must then be disabled.
            button->click();
        }
        QWidget* widget = preferences.findChild<QWidget*>(control);
        QVERIFY(widget);
        // "filled" has no branch of its own: a state other than "enabled" or "checked" ends in the
        // last one, which casts the control to a line edit.
        if (state == QLatin1String("enabled"))
            QCOMPARE(widget->isEnabled(), expected);
        else if (state == QLatin1String("checked"))
            QCOMPARE(qobject_cast<QAbstractButton*>(widget)->isChecked(), expected);
        else
            QCOMPARE(!qobject_cast<QLineEdit*>(widget)->text().isEmpty(), expected);
    }

    // Checks the same dependencies as enablingRules(), but reached by loading stored values
    // instead of by clicks: a dialog that updated its controls only in click handlers would pass
    // there and fail here.
    void restoredEnablingFollowsTheSettings()
    {
        // The values have to be in the store before the dialog is built, because the constructor
        // loads them.
        pGetUserSettings()->setValue(QStringLiteral("UseDisplayCache"), false);
        pGetUserSettings()->setValue(QStringLiteral("EnableErrorLogging"), false);
        pGetUserSettings()->setValue(QStringLiteral("Interlaced"), true);
        frmPreferences preferences;
        QVERIFY(!preferences.iedtPreferencesMaxDisplayCacheSize->isEnabled());
        QVERIFY(!preferences.edtPreferencesLogFile->isEnabled());
        QVERIFY(preferences.rbtnUpperFieldFirst->isEnabled());
        QVERIFY(preferences.chkbx32Pulldown->isEnabled());
    }

    // "input" is given to the control, "stored" is the text of the value under "key" after OK, and
    // "shown" is what the control displays both before OK and in a new dialog. They differ where
    // the store holds something other than the caption: a frame rate of 25 is stored as 4, the
    // camera model Anamorphic also as 4, and the logarithmic colour space as 1.
    void changedControlSurvivesOk_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        // Output Settings
        QTest::newRow("cache folder") << "FileCacheFolder" << "edtFileCacheDirectory" << "$DIR" << "$DIR" << "$DIR";
        QTest::newRow("cache original") << "CacheOriginalClip" << "chkbxPreferencesCacheOriginalClip" << "true"
                                        << "true" << "true";
        QTest::newRow("display cache") << "UseDisplayCache" << "chkbxPreferencesUseDisplayCache" << "false"
                                       << "false" << "false";
        QTest::newRow("display cache size") << "MaxDisplayCacheSize" << "iedtPreferencesMaxDisplayCacheSize" << "512"
                                            << "512" << "512";
        QTest::newRow("reserved buffers") << "ForceAllocThreshold" << "iedtPreferencesReservedImageBuffers" << "20"
                                          << "20" << "20";
        // The input is empty because a radio button is simply clicked.
        QTest::newRow("absolute output") << "OutputDirectoryAbsolutePath" << "rbtnOutputDirectoryAbsolutePath"
                                         << "" << "true" << "true";
        // The same line edit serves the relative and the absolute folder. This row relies on the
        // reset settings being in relative mode, so that the text goes to the relative key.
        QTest::newRow("relative output name") << "RelativeOutputDirectory" << "edtOutputDirectory" << "Renders"
                                              << "Renders" << "Renders";
        // System
        QTest::newRow("autosave") << "AutosaveEnabled" << "chkbxPreferencesEnableAutosave" << "false" << "false"
                                  << "false";
        QTest::newRow("autosave interval") << "AutosaveInterval" << "iedtPreferencesAutosaveInterval" << "12" << "12"
                                           << "12";
        QTest::newRow("save every frame") << "SaveImagesAfterRenderingSingleFrames"
                                          << "chkbxPreferencesSaveEveryRenderCurrent" << "true" << "true" << "true";
        QTest::newRow("full screen") << "FullScreen" << "rbtnFullScreen" << "" << "true" << "true";
        // The key describes the opposite choice: checking the linear button stores false for
        // rotational controls, while the button itself shows "true".
        QTest::newRow("linear controls") << "UseRotationalControls" << "rbtnUseLinearControls" << "" << "false"
                                         << "true";
        QTest::newRow("invert wheel") << "InvertScrollWheel" << "chkbxInvertScrollWheel" << "false" << "false"
                                      << "false";
        QTest::newRow("layouts") << "NumberOfLayouts" << "iedtNumLayouts" << "5" << "5" << "5";
        QTest::newRow("history") << "MaximumHistorySize" << "iedtMaximumHistorySize" << "50" << "50" << "50";
        QTest::newRow("x-spline weight") << "DefaultXSplineWeight" << "dedtXSplineDefaultWeight" << "0.5" << "0.5"
                                         << "0.5";
        QTest::newRow("bezier length") << "DefaultBezierLength" << "dedtBezierDefaultLength" << "0.75" << "0.75"
                                       << "0.75";
        // Software Update
        QTest::newRow("automatic update") << "update/auto" << "chkbxAutoSoftwareUpdate" << "false" << "false"
                                          << "false";
        // Clip
        QTest::newRow("frame rate") << "FrameRate" << "cbxPreferencesFrameRate" << "25" << "4" << "25";
        QTest::newRow("custom PAR") << "DefaultCustomPAR" << "defaultCustomPARTextbox" << "1.5" << "1.5" << "1.5";
        QTest::newRow("time code") << "TimeCode" << "btnPreferencesTimeTimeCode" << "" << "true" << "true";
        QTest::newRow("frame offset") << "TimeOffset" << "iedtPreferencesTimeOffset" << "7" << "7" << "7";
        QTest::newRow("interlaced") << "Interlaced" << "chkbxSeparateFields" << "true" << "true" << "true";
        QTest::newRow("lower field first") << "ReverseFields" << "rbtnLowerFieldFirst" << "" << "true" << "true";
        QTest::newRow("log colour space") << "Colourspace" << "rbtnLogColorspace" << "" << "1" << "true";
        QTest::newRow("8 bit") << "ConvertPixelsTo8Bit" << "chkbxConvertPixelsTo8Bit" << "true" << "true" << "true";
        QTest::newRow("result format") << "ResultClipFileFormat" << "cboxResultImageFileFormat" << "dpx" << "dpx"
                                       << "dpx";
        QTest::newRow("crop left") << "CropLeft" << "iedtPreferencesCropLeft" << "12" << "12" << "12";
        // Lens
        QTest::newRow("camera model") << "CameraModel" << "cboxPreferencesCameraModel" << "Anamorphic" << "4"
                                      << "Anamorphic";
        // The store keeps the number, not the text, so the trailing zeros vanish there and come
        // back when the field formats the value with two decimals.
        QTest::newRow("principal point") << "PPointX" << "dedtPreferencesPrincipalPointPercentageX" << "40.00"
                                         << "40" << "40.00";
        QTest::newRow("distortion") << "DistortionK2" << "dedtPreferencesDistortionK2" << "0.125" << "0.125"
                                    << "0.125";
        QTest::newRow("focal length") << "FocalLength" << "dedtPreferencesFocalLength" << "35" << "35" << "35";
        // Logging
        QTest::newRow("log file") << "ErrorLogFile" << "edtPreferencesLogFile" << "$DIR/app.log" << "$DIR/app.log"
                                  << "$DIR/app.log";
        QTest::newRow("logging") << "EnableErrorLogging" << "chkbxPreferencesEnableErrorLogging" << "false"
                                 << "false" << "false";
        // As with the linear controls, the checked button stands for false: normal detection means
        // that the comprehensive one is off.
        QTest::newRow("normal detection") << "CompErrorDetection" << "rbtnPreferencesNormalErrorDetection" << ""
                                          << "false" << "true";
        // Help Viewers
        QTest::newRow("browser") << "WebBrowser" << "edtWebBrowserExecutable" << "/opt/browser" << "/opt/browser"
                                 << "/opt/browser";
        QTest::newRow("pdf reader") << "PDFReader" << "edtAcrobatExecutable" << "/opt/reader" << "/opt/reader"
                                    << "/opt/reader";
        QTest::newRow("tutorial step") << "TutorialAutoStep" << "chkbxTutorialAutoStep" << "true" << "true"
                                       << "true";
    }

    // Follows a single changed value through the whole round trip: control, OK, store, and a
    // second dialog that reads it back.
    void changedControlSurvivesOk()
    {
        QFETCH(QString, key);
        QFETCH(QString, control);
        QFETCH(QString, input);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        {
            frmPreferences preferences;
            // The inner block destroys this dialog before the store is read, so the reopened one
            // can get the value only from the settings.
            QWidget* widget = preferences.findChild<QWidget*>(control);
            QVERIFY(widget);
            // The field order waits for separate fields, as it does for the user.
            if (!widget->isEnabled())
                preferences.chkbxSeparateFields->click();
            // Clicks on a disabled button are ignored by Qt. If the control is still disabled for
            // another reason, the row must fail here and not later with a confusing difference in
            // values.
            QVERIFY(widget->isEnabled());
            vSetControl(widget, qstrExpand(input));
            // Proves that the control took the input, for instance that a combo box really has the
            // item, before OK is blamed for a wrong stored value.
            QCOMPARE(qstrShownBy(widget), qstrExpand(shown));
            preferences.btnPreferencesOK->click();
            // OK can refuse and leave the dialog open, as it does for a missing cache folder, so
            // the result is checked before the store is.
            QCOMPARE(preferences.result(), int(QDialog::Accepted));
        }
        // Comparing as text lets one column cover booleans and numbers: true reads as "true" and
        // 512 as "512".
        QCOMPARE(pGetUserSettings()->value(key).toString(), qstrExpand(stored));
        frmPreferences reopened;
        QCOMPARE(qstrShownBy(reopened.findChild<QWidget*>(control)), qstrExpand(shown));
    }

    // Edits a line edit, a check box and a combo box, cancels, and expects the store to be
    // identical and the same dialog object to show the stored values when it is opened again.
    void cancelChangesNothing()
    {
        frmPreferences preferences;
        // This first OK writes the values of the dialog to the store, so the snapshot already
        // holds them and a write by Cancel would stand out as a change.
        preferences.btnPreferencesOK->click();
        const QMap<QString, QVariant> before = mapAllSettings();
        preferences.edtWebBrowserExecutable->setText(QStringLiteral("/opt/cancelled"));
        preferences.chkbxPreferencesUseDisplayCache->setChecked(false);
        preferences.cboxResultImageFileFormat->setCurrentText(QStringLiteral("dpx"));
        preferences.edtPreferencesLogFile->setText(QStringLiteral("/tmp/cancelled.log"));
        preferences.btnCancel->click();
        QCOMPARE(preferences.result(), int(QDialog::Rejected));
        QCOMPARE(mapAllSettings(), before);

        // Opening again shows the settings, not the cancelled edits.
        QString browserWhileOpen;
        bool displayCacheWhileOpen = false;
        // exec() blocks in its own event loop, so the look at the open dialog has to be queued
        // before it. The lambda runs once that loop spins, copies what it needs and cancels, which
        // lets exec() return.
        QTimer::singleShot(0, &preferences, [&] {
            browserWhileOpen = preferences.edtWebBrowserExecutable->text();
            displayCacheWhileOpen = preferences.chkbxPreferencesUseDisplayCache->isChecked();
            preferences.btnCancel->click();
        });
        preferences.exec();
        QCOMPARE(browserWhileOpen, pGetUserSettings()->value(QStringLiteral("WebBrowser")).toString());
        // The comparison above would also pass if the cancelled path had reached both the store
        // and the field; this one excludes that.
        QVERIFY(browserWhileOpen != QLatin1String("/opt/cancelled"));
        QVERIFY(displayCacheWhileOpen);
        QCOMPARE(preferences.cboxResultImageFileFormat->currentText(), QStringLiteral("tif"));
        // Restoring the settings repeatedly must not add items to the format list.
        QCOMPARE(preferences.cboxResultImageFileFormat->count(), 2);
        QCOMPARE(mapAllSettings(), before);
    }

    // What a user types and then cancels must reach no reader of the preferences: not the
    // controls, not the error report's log, not the display cache a project starts with.
    void cancelLeavesNoEditLive_data()
    {
        // The three ways out take different paths through Qt but must all end as a rejection.
        // "close" is handled by the last branch of the test, which calls close() on the dialog.
        QTest::addColumn<QString>("closing");
        QTest::newRow("Cancel button") << "cancel";
        QTest::newRow("Escape key") << "escape";
        QTest::newRow("window closed") << "close";
    }

    // Runs the real sequence with a main window: store values, open its dialog, type other values
    // with keys and mouse, leave without OK, and then ask the error report and a starting project
    // which values they use.
    void cancelLeavesNoEditLive()
    {
        QFETCH(QString, closing);
        const QString storedLog = m_dir.filePath(QStringLiteral("stored.log"));
        // The file whose path is typed exists and has a line of its own, so if the report read it
        // by mistake, its text would give that away.
        const QString typedLog = m_dir.filePath(QStringLiteral("typed.log"));
        QFile::remove(storedLog);
        QFile::remove(typedLog);
        {
            QFile typed(typedLog);
            QVERIFY(typed.open(QIODevice::WriteOnly));
            typed.write("Plintra: line of the cancelled file\n");
        }
        QSettings* settings = pGetUserSettings();
        // Stored before the main window is built, so that its preferences start from these values
        // and logging goes to the stored file.
        settings->setValue(QStringLiteral("ErrorLogFile"), storedLog);
        settings->setValue(QStringLiteral("UseDisplayCache"), true);
        settings->setValue(QStringLiteral("MaxDisplayCacheSize"), 64);
        settings->setValue(QStringLiteral("WebBrowser"), QStringLiteral("/opt/stored-browser"));

        frmMain window;
        window.sltConfigureGUI();
        frmPreferences* preferences = window.pGetPreferences();
        QVERIFY(preferences);
        // Gives the stored log a recognisable line that the error report must find later.
        vLogMessage(QStringLiteral("line of the stored log"));

        // Both flags are set inside the dialog's event loop and checked after it ends.
        bool edited = false;
        bool exposed = false;
        // Queued before exec() for the same reason as in cancelChangesNothing(): it has to run
        // while the dialog is open, and it must close the dialog itself or exec() would not
        // return.
        QTimer::singleShot(0, preferences, [&] {
            // Checked after exec(): a failure in here would leave the dialog open.
            exposed = QTest::qWaitForWindowExposed(preferences);
            // A field on a hidden page cannot take the focus, so the page is brought to the front
            // before typing.
            preferences->tabwPreferences->setCurrentWidget(preferences->tabLogging);
            preferences->edtPreferencesLogFile->setFocus();
            preferences->edtPreferencesLogFile->selectAll();
            QTest::keyClicks(preferences->edtPreferencesLogFile, typedLog);
            preferences->tabwPreferences->setCurrentWidget(preferences->tabOutputSettings);
            // The page is laid out once it shows.
            QCoreApplication::processEvents();
            // No Return: in a dialog it presses OK.
            preferences->iedtPreferencesMaxDisplayCacheSize->selectAll();
            // Typed before the check box is clicked: switching the display cache off disables this
            // field, and it would then take no keys.
            QTest::keyClicks(preferences->iedtPreferencesMaxDisplayCacheSize, QStringLiteral("999"));
            // On the box itself: the check box is wider than its caption.
            QTest::mouseClick(preferences->chkbxPreferencesUseDisplayCache, Qt::LeftButton, {},
                              QPoint(6, preferences->chkbxPreferencesUseDisplayCache->height() / 2));
            preferences->tabwPreferences->setCurrentWidget(preferences->tabHelpViewers);
            preferences->edtWebBrowserExecutable->selectAll();
            QTest::keyClicks(preferences->edtWebBrowserExecutable, QStringLiteral("/opt/typed-browser"));
            // Records that the edits really arrived. Without this, a test in which typing failed
            // would find the stored values unchanged and pass for the wrong reason.
            edited = preferences->edtPreferencesLogFile->text() == typedLog
                && !preferences->chkbxPreferencesUseDisplayCache->isChecked();
            if (closing == QLatin1String("cancel"))
                QTest::mouseClick(preferences->btnCancel, Qt::LeftButton);
            else if (closing == QLatin1String("escape"))
                QTest::keyClick(preferences, Qt::Key_Escape);
            else
                preferences->close();
        });
        // exec() returns after the lambda has closed the dialog; Cancel, Escape and closing the
        // window must give the same result.
        QCOMPARE(preferences->exec(), int(QDialog::Rejected));
        QVERIFY(exposed);
        QVERIFY(edited);

        // The error report loads and would send the stored log.
        QCOMPARE(frmReportError::qstrGetLogFilePath(), storedLog);
        // Reads the log the way the report window does. Finding the stored line and not finding
        // the one from the typed file shows which path was used.
        frmReportError report(&window);
        report.readLog();
        QVERIFY2(report.edtErrorLog->toPlainText().contains(QStringLiteral("line of the stored log")),
                 qPrintable(report.edtErrorLog->toPlainText()));
        QVERIFY(!report.edtErrorLog->toPlainText().contains(QStringLiteral("cancelled file")));

        // A project starting now sets its display cache up from the stored size: 64 MB for
        // every store of frames, and as many textures of the clip's frames as fit in them.
        const QString frame = m_dir.filePath(QStringLiteral("frame.png"));
        // The clip below needs a real image on disk. Its folder, name and ending together form the
        // path of this file.
        QVERIFY(testenv::bWriteImage(frame, 32, 24));
        CW_BaseClipInfo base;
        base.uiWidth = 32;
        base.uiHeight = 24;
        CW_ClipInfo clip;
        clip.qstrFolder = m_dir.path();
        clip.qstrFileName = QStringLiteral("frame");
        clip.qstrThirdPart = QStringLiteral(".png");
        clip.iThirdNumber = -1;
        window.sltInitialisePreviewImage(&base, &clip);
        // Would be 999 if the typed size had become live.
        QCOMPARE(standin::testing::iGetDisplayCacheMBytes(), 64ll);
        // The number of textures is the cache size divided by one frame at 4 bytes per pixel:
        // 67108864 / (32 * 24 * 4) = 67108864 / 3072, which integer division rounds down to 21845.
        // The typed 999 would give 340992.
        QCOMPARE(standin::testing::uiGetDisplayCacheCount(), 64u * 1024 * 1024 / (32 * 24 * 4));

        // The controls are back at the stored values at once, not only at the next opening.
        QCOMPARE(preferences->edtPreferencesLogFile->text(), storedLog);
        QVERIFY(preferences->chkbxPreferencesUseDisplayCache->isChecked());
        QCOMPARE(preferences->iedtPreferencesMaxDisplayCacheSize->text(), QStringLiteral("64"));
        // Unchecking the cache had disabled this field, so going back has to restore the enabled
        // state along with the values.
        QVERIFY(preferences->iedtPreferencesMaxDisplayCacheSize->isEnabled());
        QCOMPARE(preferences->edtWebBrowserExecutable->text(), QStringLiteral("/opt/stored-browser"));

        QCOMPARE(settings->value(QStringLiteral("ErrorLogFile")).toString(), storedLog);
    }

    // A stored value its control cannot hold is never shown, used or written back: the
    // default takes its place in the control and in the store, and the log says so.
    void badStoredValueGivesTheDefault_data()
    {
        // "shown" is the text of the control once the dialog is built, "restored" the store at
        // that moment, and "afterOk" the store after OK. They can differ: the result format is
        // restored as "TIF", but the list shows "tif" and OK stores that spelling.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("restored");
        QTest::addColumn<QString>("afterOk");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        const QString huge(100000, QLatin1Char('7'));
        // Starts with a slash so that it counts as a full path; the rows using it are about length
        // and not about relative folders.
        const QString hugePath = QStringLiteral("/") + QString(100000, QLatin1Char('a'));
        // Numbers out of range
        QTest::newRow("autosave interval 0") << "AutosaveInterval" << QVariant(0) << "iedtPreferencesAutosaveInterval"
                                             << "5" << "5" << "5";
        // In milliseconds this would be 40000 * 60000 = 2400000000, more than the 2147483647 an
        // int can hold.
        QTest::newRow("autosave interval 40000") << "AutosaveInterval" << QVariant(40000)
                                                 << "iedtPreferencesAutosaveInterval" << "5" << "5" << "5";
        // The store holds the position in the list, not the rate: position 3 is 24 frames per
        // second, the default, and there is no position 99.
        QTest::newRow("frame rate 99") << "FrameRate" << QVariant(99) << "cbxPreferencesFrameRate" << "24" << "3"
            << "3";
        QTest::newRow("frame rate -1") << "FrameRate" << QVariant(-1) << "cbxPreferencesFrameRate" << "24" << "3"
            << "3";
        QTest::newRow("history -1") << "MaximumHistorySize" << QVariant(-1) << "iedtMaximumHistorySize" << "100"
                                    << "100" << "100";
        // The largest unsigned 32-bit number, written as text. It does not fit a signed int, where
        // the same bits would mean -1.
        QTest::newRow("history 4294967295 as text") << "MaximumHistorySize" << QVariant(QStringLiteral("4294967295"))
                                                    << "iedtMaximumHistorySize" << "100" << "100" << "100";
        QTest::newRow("layouts 1") << "NumberOfLayouts" << QVariant(1) << "iedtNumLayouts" << "3" << "3" << "3";
        QTest::newRow("texture memory above 16384") << "MaxDisplayCacheSize" << QVariant(1000000)
                                                    << "iedtPreferencesMaxDisplayCacheSize" << "256" << "256" << "256";
        QTest::newRow("negative crop") << "CropLeft" << QVariant(-12) << "iedtPreferencesCropLeft" << "0" << "0" << "0";
        QTest::newRow("camera model 7") << "CameraModel" << QVariant(7) << "cboxPreferencesCameraModel"
                                        << "No Distortion" << "0" << "0";
        QTest::newRow("focal length 0") << "FocalLength" << QVariant(0.0) << "dedtPreferencesFocalLength" << "10"
                                        << "10" << "10";
        // Wrong types
        QTest::newRow("cache folder as a list")
            << "FileCacheFolder" << QVariant(QStringList{QStringLiteral("/tmp/a"), QStringLiteral("/tmp/b")})
            << "edtFileCacheDirectory" << "$DEFAULT" << "$DEFAULT" << "$DEFAULT";
        QTest::newRow("cache folder as bytes") << "FileCacheFolder" << QVariant(QByteArray("/tmp/bytes"))
                                               << "edtFileCacheDirectory" << "$DEFAULT" << "$DEFAULT" << "$DEFAULT";
        // The list contains "5" and the default is 5 as well, so neither the control nor the store
        // can show that the list was turned down. The log line that the test looks for does.
        QTest::newRow("interval as a list") << "AutosaveInterval" << QVariant(QStringList{QStringLiteral("5")})
                                            << "iedtPreferencesAutosaveInterval" << "5" << "5" << "5";
        QTest::newRow("interval as a fraction") << "AutosaveInterval" << QVariant(2.5)
                                                << "iedtPreferencesAutosaveInterval" << "5" << "5" << "5";
        // QVariant turns a non-empty word other than "false" or "0" into true, and the default is
        // true too, so here again the log entry is what proves that the word was not accepted.
        QTest::newRow("switch as a word") << "UseDisplayCache" << QVariant(QStringLiteral("banana"))
                                          << "chkbxPreferencesUseDisplayCache" << "true" << "true" << "true";
        QTest::newRow("switch as a rectangle") << "Interlaced" << QVariant(QRect(1, 2, 3, 4)) << "chkbxSeparateFields"
                                               << "false" << "false" << "false";
        QTest::newRow("frame rate as a switch") << "FrameRate" << QVariant(true) << "cbxPreferencesFrameRate" << "24"
                                                << "3" << "3";
        // Not finite
        QTest::newRow("weight NaN") << "DefaultXSplineWeight" << QVariant(nan) << "dedtXSplineDefaultWeight"
                                    << "0.25" << "0.25" << "0.25";
        // Qt's conversion from text to double accepts "inf" and "nan" as numbers. A conversion
        // that succeeds is therefore not enough, and the value has to be tested for being finite.
        QTest::newRow("focal length inf as text") << "FocalLength" << QVariant(QStringLiteral("inf"))
                                                  << "dedtPreferencesFocalLength" << "10" << "10" << "10";
        QTest::newRow("principal point -inf") << "PPointX" << QVariant(-inf)
                                              << "dedtPreferencesPrincipalPointPercentageX" << "50.00" << "50" << "50";
        QTest::newRow("custom PAR nan as text") << "DefaultCustomPAR" << QVariant(QStringLiteral("nan"))
                                                << "defaultCustomPARTextbox" << "1" << "1" << "1";
        // Empty
        QTest::newRow("interval empty") << "AutosaveInterval" << QVariant(QString())
                                        << "iedtPreferencesAutosaveInterval" << "5" << "5" << "5";
        QTest::newRow("cache folder empty") << "FileCacheFolder" << QVariant(QString()) << "edtFileCacheDirectory"
                                            << "$DEFAULT" << "$DEFAULT" << "$DEFAULT";
        QTest::newRow("log file empty") << "ErrorLogFile" << QVariant(QString()) << "edtPreferencesLogFile"
                                        << "$HOME/.corvane_log.txt" << "$HOME/.corvane_log.txt"
                                            << "$HOME/.corvane_log.txt";
        // Huge strings
        QTest::newRow("interval of 100000 digits") << "AutosaveInterval" << QVariant(huge)
                                                   << "iedtPreferencesAutosaveInterval" << "5" << "5" << "5";
        QTest::newRow("cache folder of 100000 characters") << "FileCacheFolder" << QVariant(hugePath)
                                                           << "edtFileCacheDirectory" << "$DEFAULT" << "$DEFAULT"
                                                               << "$DEFAULT";
        // The default in the store is an empty text, for which the field shows the program
        // associated with .html files. OK then writes what the field shows, so the last column
        // differs from the one before it.
        QTest::newRow("browser of 100000 characters")
            << "WebBrowser" << QVariant(hugePath) << "edtWebBrowserExecutable" << "$ASSOCIATED" << "" << "$ASSOCIATED";
        QTest::newRow("result format of 100000 characters") << "ResultClipFileFormat" << QVariant(huge)
                                                            << "cboxResultImageFileFormat" << "tif" << "TIF" << "tif";
        // Relative folders where a full path is meant
        QTest::newRow("relative cache folder") << "FileCacheFolder" << QVariant(QStringLiteral("cache-here"))
                                               << "edtFileCacheDirectory" << "$DEFAULT" << "$DEFAULT" << "$DEFAULT";
        // The output field shows this key only in absolute mode, which the test switches on for
        // this row.
        QTest::newRow("relative absolute output folder")
            << "AbsoluteOutputDirectory" << QVariant(QStringLiteral("output-here")) << "edtOutputDirectory"
            << "$DEFAULT" << "$DEFAULT" << "$DEFAULT";
    }

    // Puts a bad value into the settings file, loads the settings as at start-up and checks four
    // things: the control, the store, the log entry, and the store again after OK.
    void badStoredValueGivesTheDefault()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QString, control);
        QFETCH(QString, shown);
        QFETCH(QString, restored);
        QFETCH(QString, afterOk);
        // Expands the markers when the row runs, because the home folder, the default cache folder
        // and the associated program depend on the machine.
        auto vExpand = [](QString text) {
            return text.replace(QStringLiteral("$DEFAULT"), qstrGetDefaultCacheFolder())
                .replace(QStringLiteral("$HOME"), QDir::homePath())
                .replace(QStringLiteral("$ASSOCIATED"), qstrGetAssociatedProgram(QStringLiteral(".html")));
        };
        // A relative folder would be looked for, and made, where the program runs.
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir.path()));
        // A failing check returns early, so the working folder is put back by a guard that runs
        // however the function ends. It also removes folders named like those in the relative rows
        // from the root; rmdir() deletes empty folders only.
        auto restore = qScopeGuard([&] {
            QDir::setCurrent(previous);
            for (const QString& made : QDir::root().entryList({QStringLiteral("*-here")}, QDir::Dirs))
                QDir::root().rmdir(made);
        });
        const QString log = m_dir.filePath(QStringLiteral("settings.log"));
        QFile::remove(log);
        // Logging has to run before the settings are created, or a complaint made while loading
        // them would be written nowhere.
        Vosk::Logger::instance()->startLogging(log.toStdString(), "Plintra", true);
        {
            // Written to the file and read back, as the program finds it at start-up.
            QSettings file;
            file.setValue(key, stored);
            // Points the dialog at the same log, so that its own start of logging does not move
            // the messages elsewhere. The row about the log file itself must keep its bad value.
            if (key != QLatin1String("ErrorLogFile"))
                file.setValue(QStringLiteral("ErrorLogFile"), log);
            if (key == QLatin1String("AbsoluteOutputDirectory"))
                file.setValue(QStringLiteral("OutputDirectoryAbsolutePath"), true);
            // Forces the values to disk before the settings are created anew from the file.
            file.sync();
        }
        vCreateSettings();

        // Answers message boxes that would otherwise block the test. The check after the block
        // then demands that none appeared.
        testenv::ModalAnswerer answerer;
        {
            frmPreferences preferences;
            QWidget* widget = preferences.findChild<QWidget*>(control);
            QVERIFY(widget);
            QCOMPARE(qstrShownBy(widget), vExpand(shown));
            // Read before OK is pressed: the default must already have replaced the bad value in
            // the store and not just in the control.
            QCOMPARE(pGetUserSettings()->value(key).toString(), vExpand(restored));
            // The message has to name the key. On failure the last 400 characters of the log are
            // printed, which keeps rows with huge values readable.
            QVERIFY2(qstrReadText(log).contains(QStringLiteral("Setting \"%1\" held an unusable value").arg(key)),
                     qPrintable(qstrReadText(log).right(400)));

            // OK keeps the default: the bad value does not come back through the control.
            preferences.btnPreferencesOK->click();
            QCOMPARE(preferences.result(), int(QDialog::Accepted));
            QCOMPARE(pGetUserSettings()->value(key).toString(), vExpand(afterOk));
        }
        // A replaced value is reported in the log alone; the user is not stopped by a message,
        // neither on opening nor on OK.
        QVERIFY(answerer.boxes().isEmpty());
        // Nothing was made where the program runs, nor at the root.
        QVERIFY(QDir(m_dir.path()).entryList({QStringLiteral("*-here")}, QDir::Dirs).isEmpty());
        QVERIFY(QDir::root().entryList({QStringLiteral("*-here")}, QDir::Dirs).isEmpty());
    }

    // The auto-save timer is armed with what the settings say: a bad interval arms the
    // default five minutes, never a timer that runs all the time.
    void badAutosaveIntervalArmsTheDefault_data()
    {
        // The first four rows must fall back to five minutes. The row with 60 is the counterpart:
        // a value at the upper limit has to be kept.
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("0") << QVariant(0);
        QTest::newRow("40000, beyond the milliseconds an int holds") << QVariant(40000);
        QTest::newRow("-3") << QVariant(-3);
        QTest::newRow("not a number") << QVariant(QStringLiteral("soon"));
        QTest::newRow("60, the largest") << QVariant(60);
    }

    // Covers the signal that arms the timer, the static getter and the store, which must agree on
    // one interval.
    void badAutosaveIntervalArmsTheDefault()
    {
        QFETCH(QVariant, stored);
        frmPreferences preferences;
        // Written after the dialog was built with good values, so the explicit restore below is
        // what meets the bad one.
        pGetUserSettings()->setValue(QStringLiteral("AutosaveInterval"), stored);
        // Attached after construction, so signals sent while the dialog was being built are not
        // counted.
        QSignalSpy armed(&preferences, &frmPreferences::autosaveChanged);
        // Called this way it loads the store into the dialog without first writing the controls
        // back, which would overwrite the bad value.
        preferences.sltStoreRestoreSettings(false, true);
        QCOMPARE(armed.size(), 1);
        // The signal carries milliseconds: 60 minutes are 3600000, the default of 5 minutes is
        // 300000. Dividing by 60000 below gives the minutes again.
        const int expected = stored == QVariant(60) ? 60 * 60000 : 5 * 60000;
        QCOMPARE(armed.first().at(1).toInt(), expected);
        QCOMPARE(frmPreferences::iGetAutosaveIntervalMinutes(), expected / 60000);
        // The main window reads the key itself when a project opens: it holds the default now.
        QCOMPARE(pGetUserSettings()->value(QStringLiteral("AutosaveInterval")).toInt(), expected / 60000);
    }

    // Text a numeric field cannot hold (typed without Return, or left by a bad restore) is
    // not stored: its default is.
    void fieldTextOutOfRangeStoresTheDefault_data()
    {
        // "stored" is what the key must hold after OK, given that the field contained "text".
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        QTest::newRow("autosave interval 0") << "iedtPreferencesAutosaveInterval" << "AutosaveInterval" << "0" << "5";
        QTest::newRow("texture memory 99999") << "iedtPreferencesMaxDisplayCacheSize" << "MaxDisplayCacheSize"
                                              << "99999" << "256";
        QTest::newRow("focal length 0.5") << "dedtPreferencesFocalLength" << "FocalLength" << "0.5" << "10";
        QTest::newRow("custom PAR empty") << "defaultCustomPARTextbox" << "DefaultCustomPAR" << "" << "1";
        // Below the accepted range, in contrast to the 10 that the history tests further down use
        // with success.
        QTest::newRow("history 5") << "iedtMaximumHistorySize" << "MaximumHistorySize" << "5" << "100";
        // Stored at once when it changes, so a bad number stores nothing at all.
        QTest::newRow("layouts 11") << "iedtNumLayouts" << "NumberOfLayouts" << "11" << "";
    }

    void fieldTextOutOfRangeStoresTheDefault()
    {
        QFETCH(QString, control);
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(QString, stored);
        frmPreferences preferences;
        auto* field = preferences.findChild<QLineEdit*>(control);
        QVERIFY(field);
        // setText() does not apply a validator, so it can leave a text in the field that typing
        // would not have completed.
        field->setText(text);
        preferences.btnPreferencesOK->click();
        // A key that was never written gives an invalid value, whose text is empty. That is the
        // expectation for the layouts row.
        QCOMPARE(pGetUserSettings()->value(key).toString(), stored);
    }

    // A refused OK must store nothing at all, not just leave out the folder: the edited browser
    // path is there to show it.
    void okWithMissingCacheFolderStaysOpen()
    {
        frmPreferences preferences;
        // Has to be visible first, since the proof that it stays open is isVisible() after OK.
        preferences.show();
        // Taken after construction, because building the dialog may itself write defaults to the
        // store.
        const QMap<QString, QVariant> before = mapAllSettings();
        preferences.edtFileCacheDirectory->setText(m_dir.path() + QStringLiteral("/missing/cache"));
        preferences.edtWebBrowserExecutable->setText(QStringLiteral("/opt/not-stored"));
        // Must exist before the click: the warning is modal, and click() would not return until
        // someone answers it.
        testenv::ModalAnswerer answerer;
        preferences.btnPreferencesOK->click();
        QCOMPARE(answerer.boxes().size(), 1);
        QCOMPARE(answerer.boxes().first().qstrTitle, QStringLiteral("Warning"));
        QCOMPARE(answerer.boxes().first().qstrText,
                 QStringLiteral("The specified file cache folder does not exist. Please correct the entry."));
        QVERIFY(preferences.isVisible());
        QCOMPARE(mapAllSettings(), before);
    }

    // Starts from reset settings and checks that the default folder is created, shown, stored and
    // handed to the memory manager by building the dialog, before OK is pressed.
    void defaultFoldersAreWritable()
    {
        frmPreferences preferences;
        const QString folder = qstrGetDefaultCacheFolder();
        QVERIFY(folder.endsWith(QLatin1String("/PnTemp")));
        QCOMPARE(preferences.edtFileCacheDirectory->text(), folder);
        // The restore made it, so a first OK is accepted.
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(QString::fromStdString(pGetMemoryManager(0)->strGetCacheFolder()), folder);
        QCOMPARE(pGetUserSettings()->value(QStringLiteral("AbsoluteOutputDirectory")).toString(), folder);
        QCOMPARE(pGetUserSettings()->value(QStringLiteral("RelativeOutputDirectory")).toString(),
                 QStringLiteral("Results"));
        QCOMPARE(frmPreferences::qstrGetDefaultTempDirectory(), folder);
        preferences.btnPreferencesOK->click();
        QCOMPARE(preferences.result(), int(QDialog::Accepted));
        QCOMPARE(pGetUserSettings()->value(QStringLiteral("FileCacheFolder")).toString(), folder);
    }

    // An invalid "stored" means that nothing is put into the store, and a slider value of -1 means
    // that the slider is left alone. The slider counts in hundredths, so 30 stands for 0.3.
    void untouchedBrightnessIsKept_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("slider");
        QTest::addColumn<double>("expected");
        QTest::newRow("default, untouched") << QVariant() << -1 << 1.0;
        QTest::newRow("0.9 stored, untouched") << QVariant(0.9) << -1 << 0.9;
        QTest::newRow("moved to 30") << QVariant(0.5) << 30 << 0.3;
    }

    // Guards against OK overwriting a brightness the user did not change.
    void untouchedBrightnessIsKept()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, slider);
        QFETCH(double, expected);
        if (stored.isValid())
            pGetUserSettings()->setValue(QStringLiteral("UIBrightness"), stored);
        frmPreferences preferences;
        if (slider >= 0)
            preferences.uiBrightnessSlider->setValue(slider);
        // Pressed twice so that a value that shifted a little with each store would be noticed.
        preferences.btnPreferencesOK->click();
        preferences.btnPreferencesOK->click();
        // Compared as whole percent to be independent of rounding in the stored double: 0.9
        // becomes 90. A missing key counts as 1.0, so the default row accepts a store without it.
        QCOMPARE(qRound(pGetUserSettings()->value(QStringLiteral("UIBrightness"), 1.0).toDouble() * 100),
                 qRound(expected * 100));
    }

    // Counts the start line in two files over a series of OKs: one start for an unchanged file,
    // none while switched off, and a new one when the file changes.
    void loggingStartsOnceStopsAndRestartsOnAnotherFile()
    {
        const QString first = m_dir.filePath(QStringLiteral("first.log"));
        const QString second = m_dir.filePath(QStringLiteral("second.log"));
        QFile::remove(first);
        QFile::remove(second);
        pGetUserSettings()->setValue(QStringLiteral("ErrorLogFile"), first);
        frmPreferences preferences;
        // Building the dialog alone starts logging on the stored file.
        QCOMPARE(iCountMarkers(first), 1);
        preferences.btnPreferencesOK->click();
        preferences.btnPreferencesOK->click();
        // OK with the same file must leave the running log alone; a restart would write the start
        // line again.
        QCOMPARE(iCountMarkers(first), 1);
        // The accented letter checks the encoding as well, because the file is read back as UTF-8
        // at the end.
        vLogMessage(QStringLiteral("written while on: é"));

        preferences.chkbxPreferencesEnableErrorLogging->setChecked(false);
        preferences.btnPreferencesOK->click();
        QVERIFY(!Vosk::Logger::instance()->bIsStarted());
        vLogMessage(QStringLiteral("written while off"));

        preferences.chkbxPreferencesEnableErrorLogging->setChecked(true);
        // Switching on and changing the path arrive with the same OK, so logging must start
        // directly on the second file.
        preferences.edtPreferencesLogFile->setText(second);
        preferences.btnPreferencesOK->click();
        QCOMPARE(iCountMarkers(second), 1);
        preferences.btnPreferencesOK->click();
        QCOMPARE(iCountMarkers(second), 1);

        QFile log(first);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY(text.contains(QStringLiteral("written while on: é")));
        // The first file was left before this point, so it must contain the line written while
        // logging was on and lack the one written while it was off.
        QVERIFY(!text.contains(QStringLiteral("written while off")));
    }

    // Looks at the pushed values twice, first after building the dialog and then after OK, to
    // separate what the restore pushes from what OK pushes.
    void okPushesIntoTheEngine()
    {
        CW_Instance project = standin::testing::pCreateProject();
        // Set before the dialog is built, as its constructor pushes into whatever project is
        // current.
        ProjectManagerInstance::instance()->setInstance(project);
        pGetUserSettings()->setValue(QStringLiteral("SelectedLayerColourRed"), 10);
        pGetUserSettings()->setValue(QStringLiteral("SelectedLayerColourGreen"), 20);
        pGetUserSettings()->setValue(QStringLiteral("SelectedLayerColourBlue"), 30);
        pGetUserSettings()->setValue(QStringLiteral("CompErrorDetection"), false);
        frmPreferences preferences;
        standin::testing::PushedSettings pushed = standin::testing::stctGetPushedSettings(project);
        // The store holds colours from 0 to 255 and the engine as fractions. 20 becomes about
        // 0.078, and multiplying by 255 and rounding gives 20 again. The two lines below check
        // colours that were not stored here, so they show the defaults.
        QCOMPARE(qRound(pushed.aSelectionColours[CW_SELECTION_SELECTED_LAYER].g * 255), 20);
        QCOMPARE(qRound(pushed.aSelectionColours[CW_SELECTION_POINT].b * 255), 255);
        QCOMPARE(qRound(pushed.aSelectionColours[CW_SELECTION_RENDERED_LAYER].r * 255), 165);
        // "TIF" matches no item of the format list, so nothing is pushed at restore.
        QCOMPARE(pushed.strDefaultExtension, std::string());
        QVERIFY(!standin::testing::bGetFullErrorDetection());

        QSignalSpy autosave(&preferences, &frmPreferences::autosaveChanged);
        preferences.cboxResultImageFileFormat->setCurrentText(QStringLiteral("dpx"));
        preferences.iedtPreferencesReservedImageBuffers->setText(QStringLiteral("17"));
        preferences.dedtXSplineDefaultWeight->setText(QStringLiteral("0.4"));
        preferences.dedtBezierDefaultLength->setText(QStringLiteral("0.3"));
        preferences.rbtnPreferencesComprehensiveErrorDetection->setChecked(true);
        preferences.edtFileCacheDirectory->setText(m_dir.path());
        preferences.iedtPreferencesAutosaveInterval->setText(QStringLiteral("3"));
        preferences.btnPreferencesOK->click();

        // The earlier result is a copy, so the pushed values have to be fetched again after OK.
        pushed = standin::testing::stctGetPushedSettings(project);
        // The engine gets the ending with its dot, whereas the list shows it without.
        QCOMPARE(pushed.strDefaultExtension, std::string(".dpx"));
        QCOMPARE(pushed.uiForceAllocThreshold, 17u);
        QCOMPARE(pushed.dXSplineDefaultWeight, 0.4);
        QCOMPARE(pushed.dBezierDefaultLength, 0.3);
        QVERIFY(standin::testing::bGetFullErrorDetection());
        QCOMPARE(QString::fromStdString(pGetMemoryManager(0)->strGetCacheFolder()), m_dir.path());
        // One OK must arm the timer once. The signal carries the on or off state first and then
        // the interval, here 3 * 60000 = 180000 milliseconds.
        QCOMPARE(autosave.size(), 1);
        QCOMPARE(autosave.first().at(0).toBool(), true);
        QCOMPARE(autosave.first().at(1).toInt(), 3 * 60000);
    }

    // Expects the stored 50 to appear in the field, reach the engine while the dialog is built,
    // and still be in the store after an OK without edits.
    void storedForceAllocThresholdIsRestored()
    {
        CW_Instance project = standin::testing::pCreateProject();
        ProjectManagerInstance::instance()->setInstance(project);
        pGetUserSettings()->setValue(QStringLiteral("ForceAllocThreshold"), 50);
        frmPreferences preferences;
        QCOMPARE(preferences.iedtPreferencesReservedImageBuffers->text(), QStringLiteral("50"));
        QCOMPARE(standin::testing::stctGetPushedSettings(project).uiForceAllocThreshold, 50u);
        preferences.btnPreferencesOK->click();
        QCOMPARE(pGetUserSettings()->value(QStringLiteral("ForceAllocThreshold")).toUInt(), 50u);
    }

    // Shows that typing the bound changes the store and the running project at once, and that the
    // project then keeps just that many undo steps.
    void historySizeTenKeepsTenSteps()
    {
        CW_Instance project = standin::testing::pCreateProject();
        ProjectManagerInstance::instance()->setInstance(project);
        frmPreferences preferences;
        vTypeIntoField(preferences.iedtMaximumHistorySize, QStringLiteral("10"));
        // Acts at once, before any OK.
        QCOMPARE(pGetUserSettings()->value(QStringLiteral("MaximumHistorySize")).toUInt(), 10u);
        QCOMPARE(uiGetMaximumHistorySize(project), 10u);
        // Eleven steps against a bound of ten: "edit 1" is dropped, so the list runs from "edit 2"
        // to "edit 11".
        for (int step = 1; step <= 11; ++step)
            standin::testing::vCommitUndoStep(project, "edit " + std::to_string(step));
        const std::vector<std::string> steps = standin::testing::vecGetUndoSteps(project);
        QCOMPARE(steps.size(), size_t(10));
        QCOMPARE(steps.front(), std::string("edit 2"));
        QCOMPARE(steps.back(), std::string("edit 11"));

        // A smaller bound drops the oldest steps at once.
        vTypeIntoField(preferences.iedtMaximumHistorySize, QStringLiteral("12"));
        QCOMPARE(uiGetMaximumHistorySize(project), 12u);
        // Going from 10 to 12 makes room but does not bring "edit 1" back, so ten steps remain.
        QCOMPARE(standin::testing::vecGetUndoSteps(project).size(), size_t(10));
    }

    // Real edits through a bound field: the bound set with OK holds whether the edits came
    // before it, after it or on both sides.
    void historySizeBoundsRealEdits_data()
    {
        // The numbers of edits made before and after the bound is set. Each row makes more than
        // ten in total, so there is always something to drop.
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("eleven edits after OK") << 0 << 11;
        QTest::newRow("fifteen edits, then OK") << 15 << 0;
        QTest::newRow("edits on both sides") << 6 << 6;
    }

    // Makes undo steps through a bound field instead of committing them directly, and then walks
    // back and forth over the ten that must remain.
    void historySizeBoundsRealEdits()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        CW_Instance project = standin::testing::pCreateProject();
        CW_BaseClipInfo clip;
        clip.uiWidth = 64;
        clip.uiHeight = 48;
        clip.uiCount = 20;
        standin::testing::vRegisterClip(project, 1, clip);
        ProjectManagerInstance::instance()->setInstance(project);
        // Autokey is off during the edits, and the checks below read the static value of the
        // parameter. The manager is shared, so it is switched on again at the end.
        KeyframeManager::instance()->vSetAutokey(false);
        Murn::ParameterSet set(QStringLiteral("page"));
        auto* parameter = set.pAddNumeric<unsigned int>(QStringLiteral("count"), 0u, 0u, 1000u);
        QWidget window;
        auto* edit = new CWKLineEditInt(&window);
        // Starts the field at 0 like the counter below, so that the first edit to 1 is a real
        // change.
        edit->setText(QStringLiteral("0"));
        // The updater connects the field with the parameter and is held in a variable so that it
        // lives through all the edits.
        std::shared_ptr<MurnUpdater> updater = makeMurnUpdater<unsigned int>(edit, parameter, false);
        unsigned int value = 0;
        auto vEdit = [&] {
            ++value;
            edit->setText(QString::number(value));
            // setText() alone does not report an edit, so the change is announced by hand. One
            // call of this helper is meant to make one undo step.
            QMetaObject::invokeMethod(edit, "valueChanged");
        };

        for (int i = 0; i < before; ++i)
            vEdit();
        frmPreferences preferences;
        // The default of 100 is still in force here, so the edits made before this point are all
        // kept until the bound is typed.
        QCOMPARE(preferences.iedtMaximumHistorySize->text(), QStringLiteral("100"));
        vTypeIntoField(preferences.iedtMaximumHistorySize, QStringLiteral("10"));
        preferences.btnPreferencesOK->click();
        QVERIFY(!preferences.isVisible());
        QCOMPARE(pGetUserSettings()->value(QStringLiteral("MaximumHistorySize")).toUInt(), 10u);
        for (int i = 0; i < after; ++i)
            vEdit();
        // The bound limits the history, not the edits: after 6 and 6 edits the parameter is at 12.
        QCOMPARE(parameter->staticValue(), value);

        bool reRender = false;
        // Since the values rise by one per edit, an undo must lower the parameter by exactly one.
        // With 12 edits the ten undos lead from 12 down to 2.
        for (unsigned int step = 1; step <= 10; ++step) {
            QVERIFY(bUndo(project, reRender));
            QCOMPARE(parameter->staticValue(), value - step);
        }
        // The eleventh undo is refused and the oldest kept value stays.
        QVERIFY(!bCanUndo(project));
        QVERIFY(!bUndo(project, reRender));
        QCOMPARE(parameter->staticValue(), value - 10);
        // The ten steps that were undone can be redone up to the last value, and no further step
        // is left after them.
        for (unsigned int step = 1; step <= 10; ++step)
            QVERIFY(bRedo(project, reRender));
        QCOMPARE(parameter->staticValue(), value);
        QVERIFY(!bCanRedo(project));
        KeyframeManager::instance()->vSetAutokey(true);
    }

    // init() has cleared the project, so typing the bound must work without one: the store and the
    // static getter take the value.
    void historySizeWithoutProjectIsOnlyStored()
    {
        frmPreferences preferences;
        vTypeIntoField(preferences.iedtMaximumHistorySize, QStringLiteral("25"));
        QCOMPARE(pGetUserSettings()->value(QStringLiteral("MaximumHistorySize")).toUInt(), 25u);
        QCOMPARE(frmPreferences::iGetMaximumHistorySize(), 25);
    }

    // Calling destroy() must save the edits of the controls but leave the engine untouched, unlike
    // OK, which does both.
    void destroyStoresWithoutPushing()
    {
        CW_Instance project = standin::testing::pCreateProject();
        ProjectManagerInstance::instance()->setInstance(project);
        frmPreferences preferences;
        preferences.edtFileCacheDirectory->setText(m_dir.path());
        preferences.iedtPreferencesReservedImageBuffers->setText(QStringLiteral("9"));
        // Read after the edit and before destroy(), so the comparison shows that neither of them
        // moved the cache folder.
        const std::string folderBefore = pGetMemoryManager(0)->strGetCacheFolder();
        preferences.destroy();
        QCOMPARE(pGetUserSettings()->value(QStringLiteral("FileCacheFolder")).toString(), m_dir.path());
        QCOMPARE(pGetMemoryManager(0)->strGetCacheFolder(), folderBefore);
        // The typed 9 reaches the store's side only; the project does not see it.
        QCOMPARE(standin::testing::stctGetPushedSettings(project).uiForceAllocThreshold, 0u);
        // destroy() has to release the hardware controller exactly once.
        QCOMPARE(standin::testing::uiGetHardwareControllerReleases(), 1u);
    }
};

// The class is declared in a source file, so the moc output has to be included below it; QtTest
// finds the slots through the meta-object defined there.
PLINTRA_TEST_MAIN(TstPreferences)
#include "tst_preferences.moc"
