/*
 * Takes the process from its first signal handler to its exit code in one ordered run. The product
 * name and settings come first, then the engine's call-backs, the application object with its
 * window, and the look and language. The command line and a stored recovery path then decide on
 * one opening action, after which the event loop runs. Shutdown follows in a fixed order, because
 * settings, translators and pixmaps depend on objects that go later.
 */
#include "Startup.h"

#include "CWKCustomEvent.h"
#include "CWKStyle.h"
#include "ClipProbe.h"
#include "CommandLine.h"
#include "EngineCallbacks.h"
#include "GUIApplication.h"
#include "MessageBoxes.h"
#include "ProductStrings.h"
#include "ProgramState.h"
#include "ResourceLoading.h"
#include "Settings.h"
#include "ShellAccessors.h"
#include "Vosk.h"
#include "brandor.h"
#include "frmSplash.h"
#include "platform/TerminationSignals.h"
#include "velmor.h"

#include <QFileInfo>
#include <QSettings>
#include <QSplashScreen>
#include <QTimer>
#include <QTranslator>
#include <memory>

QString qstrProductFromExecutable(const QString& executablePath)
{
    // "/opt/plintra.bin.old" gives "plintra": the folder goes, then everything from the first dot.
    return QFileInfo(executablePath).baseName();
}

int iRunApplication(int argc, char** argv)
{
    vCatchTerminationSignals();
    // Set before anything else is looked up, since the application name, splash picture, style
    // sheet and project extension below are chosen by product. The literal stands in when the
    // process gets no arguments at all.
    vSetProduct(qstrProductFromExecutable(QString::fromLocal8Bit(argc > 0 ? argv[0] : "plintra")));
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane Works Ltd"));
    QCoreApplication::setApplicationName(qstrGetRegistryProductName(qstrGetProduct()));
    // Comes after both names are set, because QSettings takes its default storage location from
    // them.
    vCreateSettings();

    vBRD_InitialiseCallbacks(bGetPreferredHardwareRendering());
    CW_CallbackStruct* callbacks = pstctBRD_GetCallbackStruct();
    vInitProgressCallbacks(callbacks);
    vInitMessageCallbacks(callbacks);

    // This and the attribute below must be set before the application object is constructed to
    // take proper effect.
    QApplication::setDesktopSettingsAware(false);
    // The histogram dock can float as a window of its own and still share the viewer's context.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    auto application = std::make_unique<GUIApplication>(argc, argv);
    g_pApplication = application.get();
    frmMain* mainWindow = application->pGetMainWindow();
    QWidget* mainWidget = pGetWindowWidget(mainWindow);

    QMetaObject::Connection releaseAtQuit;
    // The connection is kept so that it can be cut later. Without shared resources it stays empty,
    // and the second hook further down is not made either.
    if (callbacks->pResources)
        releaseAtQuit = QObject::connect(application.get(), &QCoreApplication::aboutToQuit,
                                         callbacks->pResources.get(), &BRD_SharedResources::destroyResources);

    auto splashImage = std::make_unique<QPixmap>(qpixGetResourcePixmap(qstrGetSplashFileName(qstrGetProduct())));
    g_pSplashScreen = new QSplashScreen(*splashImage);
    // The splash screen is the timer's context object, so the call is dropped if the splash has
    // been deleted within the 30 seconds.
    QTimer::singleShot(30000, g_pSplashScreen, &QWidget::close);
    g_pSplashScreen->show();

    vLoadApplicationFonts();

    // A style sheet given with the toolkit's own option wins.
    if (application->styleSheet().isEmpty()) {
        application->setStyleSheet(QString());
        vLoadStyleSheet(QStringLiteral("main.css"));
        vLoadStyleSheet(qstrGetProduct() + QStringLiteral(".css"));
    }

    // installTranslator() does not take ownership, so the vector keeps the translators alive while
    // the application runs.
    std::vector<std::unique_ptr<QTranslator>> translators;
    // Qt searches the translator installed last first, so the order of this list decides which
    // file wins for a text found in several. A file that fails to load is no error; its texts stay
    // in the source language.
    for (const char* base : {"tolv_es", "gui_es", "velmor_es", "brandor_es"}) {
        auto translator = std::make_unique<QTranslator>();
        // The locale follows the base name with no separator: the files are named so
        // ("gui_esen_GB.qm"), and the toolkit falls back to "gui_esen.qm", then "gui.qm".
        (void)translator->load(QLatin1String(base) + QStringLiteral("en_GB"), qstrGetInstallPath(QStringLiteral("bin/lang")));
        QCoreApplication::installTranslator(translator.get());
        translators.push_back(std::move(translator));
    }

    if (!QCoreApplication::arguments().contains(QStringLiteral("--no-cwk-style"))) {
        g_pStyle = new CWKStyle;
        g_pStyle->setBrightness(float(dGetPreferredUIBrightness()));
        // The application takes ownership of the style, which is why shutdown clears g_pStyle
        // without deleting it.
        QApplication::setStyle(g_pStyle);
    }

    vPrepareMainWindow(mainWindow);

    const CommandLine commandLine =
        stctParseCommandLine(QCoreApplication::arguments().mid(1), qstrGetFileExtension(qstrGetProduct()));
    // Without the option the global keeps the value it already had.
    if (commandLine.bFrameRateGiven)
        g_fCommandLineFrameRate = commandLine.fFrameRate;
    g_bCommandLineOverwrite = commandLine.bOverwriteOriginal;
    if (!commandLine.qstrOutputPath.isEmpty()) {
        vSetExportClipPath(commandLine.qstrOutputPath, QStringLiteral(".tif"));
    }

    mainWidget->show();

    // Named to be opened, a clip that cannot be read is not passed over in silence.
    for (const QString& clip : commandLine.qslUnreadableClips)
        vShowWarning(mainWidget, qstrUnreadableClipMessage(clip));

    const QString autoRecoverFile = pGetUserSettings()->value(QStringLiteral("AutoRecoverFile")).toString();
    switch (eChooseStartupOpen(commandLine, autoRecoverFile)) {
    case StartupOpen::Project:
        // In the three opening cases the splash is closed before the open call, so it does not
        // stay up while that call runs.
        vCloseSplashScreen(nullptr);
        vOpenProjectInMainWindow(mainWindow, commandLine.qstrProject);
        break;
    case StartupOpen::Clip:
        vCloseSplashScreen(nullptr);
        vNewProjectInMainWindow(mainWindow, commandLine.qstrClip);
        break;
    case StartupOpen::AutoRecover:
        vCloseSplashScreen(nullptr);
        vAutoRecoverProjectInMainWindow(mainWindow, autoRecoverFile);
        break;
    case StartupOpen::Nothing: {
        // Made only in this branch, so g_pSoftwareUpdate is not set here when a project or clip is
        // opened.
        vCreateSoftwareUpdate(mainWindow);
        const bool autoUpdate = pGetUserSettings()->value(QStringLiteral("update/auto"), true).toBool();
        // Missing keys read as true, so a fresh profile counts as a first run with automatic
        // checks on.
        const bool firstRun = pGetUserSettings()->value(QStringLiteral("FirstRun"), true).toBool();
        // One event is chosen: 5002 on a first run, 5004 when an update is already known,
        // otherwise the welcome if it is wanted. The known update needs no new check. The events
        // are posted, so they are handled when the event loop delivers them and not in the middle
        // of start-up.
        if (firstRun) {
            if (autoUpdate)
                vSendSoftwareUpdateCheck();
            QCoreApplication::postEvent(mainWidget, new CWKCustomEvent(5002, 0));
        } else if (autoUpdate && bIsSoftwareUpdateAvailable()) {
            QCoreApplication::postEvent(mainWidget, new CWKCustomEvent(5004, 0));
        } else {
            if (autoUpdate)
                vSendSoftwareUpdateCheck();
            vPostWelcomeEvent(application.get());
        }
        vCloseSplashScreen(mainWidget);
        break;
    }
    }

    // Closing the main window deletes it, and it stores its settings as it goes, before the
    // event loop ends and aboutToQuit comes: the I/O library lets go of its resources when
    // that last window closes, so that still comes first.
    if (BRD_SharedResources* resources = callbacks->pResources.get()) {
        // disconnect() succeeds only while the aboutToQuit connection exists. The first closing of
        // the last window therefore releases the resources and cancels the later call, while a
        // quit that closes no window still releases them through aboutToQuit.
        QObject::connect(application.get(), &QGuiApplication::lastWindowClosed, resources, [resources, releaseAtQuit] {
            // Once only.
            if (QObject::disconnect(releaseAtQuit))
                resources->destroyResources();
        });
    }
    vStoreMainWindowSettingsAtQuit(application.get(), mainWindow);
    QApplication::setQuitOnLastWindowClosed(true);
    vQuitOnTerminationSignals(application.get());
    const int result = QApplication::exec();

    // Written before vDeleteSettings(), after which the settings object must not be used.
    pGetUserSettings()->setValue(QStringLiteral("LastRunBuildNumber"), uiGetBuildNumber());
    vDeleteSettings();
    // Translators and the pixmap go while the application object still exists: a translator
    // removes itself from it on destruction, and a QPixmap needs it.
    translators.clear();
    splashImage.reset();
    g_pStyle = nullptr;
    g_pSoftwareUpdate = nullptr;
    // The global is cleared only afterwards, so code that runs during the destruction can still
    // read g_pApplication.
    application.reset();
    g_pApplication = nullptr;
    return result;
}
