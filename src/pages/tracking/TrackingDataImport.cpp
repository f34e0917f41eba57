/*
 * Lets the user pick an XML tracking file and feeds it to the engine, taking the engine lock only
 * once the file dialog has closed.
 */
#include "TrackingDataImport.h"

#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/Settings.h"
#include "app/XmlErrorHandler.h"
#include "mainwindow/frmMain.h"
#include "velmor.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

void vImportTrackingDataFromPage(QWidget* page)
{
    const QString key = QStringLiteral("LastReadTrackingDataFolder");
    const QString folder = qstrReadSetting(key, QString(), SettingText::AbsolutePath);
    const QString file = QFileDialog::getOpenFileName(page, QStringLiteral("Choose a tracking data file"), folder,
        QStringLiteral("Brindle XML Tracking Data File (*.xml);;All Files (*.* *)"));
    if (file.isEmpty())
        return;
    // Stored before the import is tried, so the folder is remembered even if the reading fails.
    // For /shots/a/track.xml the setting becomes /shots/a/.
    pGetUserSettings()->setValue(key, QFileInfo(file).absolutePath() + QLatin1Char('/'));
    bCallReported(page, [&] {
        CW_AutoLock(&g_mtxEngine, "btnImportTrackingData_clicked");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!bIsValidInstance(project))
            return;
        XmlErrorHandler handler;
        // The UTF-8 bytes are a temporary and the handler is a local, so both last only for this
        // call.
        vImportTrackingData(project, file.toUtf8().constData(), &handler);
    });
    // The new layer is shown at once, not at the next refresh.
    if (g_pMainWindow) {
        g_pMainWindow->sltUpdateGUI();
        g_pMainWindow->sltUpdateGL();
    }
}
