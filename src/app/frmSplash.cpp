/*
 * Runs the welcome dialog and decides whether it is asked for. vPostWelcomeEvent() reads the
 * ShowSplash setting and, if it is on, posts an event to the main window instead of making the
 * dialog itself. The dialog's check box writes the same setting, so clearing it stops the request
 * at later starts.
 */
#include "frmSplash.h"

#include "CWKCustomEvent.h"
#include "GUIApplication.h"
#include "ProductStrings.h"
#include "ProgramState.h"
#include "ResourceLoading.h"
#include "Settings.h"
#include "ShellAccessors.h"
#include "velmor.h"

#include <QPushButton>
#include <QSettings>

frmSplash::frmSplash(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    // Creates the child widgets that init() connects and colours, so it has to come first.
    setupUi(this);
    init();
}

frmSplash::~frmSplash()
{
    // The comparison keeps a dialog that is going away from clearing the pointer to another one.
    if (g_pWelcomeDialog == this)
        g_pWelcomeDialog = nullptr;
}

void frmSplash::init()
{
    connect(chkbxShowNextTime, &QCheckBox::toggled, this, &frmSplash::chkbxShowNextTime_toggled);
    connect(btnStart, &QPushButton::clicked, this, &frmSplash::btnStart_clicked);
    connect(btnGuide, &QPushButton::clicked, this, &frmSplash::btnGuide_clicked);

    // The buttons sit on the light side of the splash picture, so the dialog keeps its own
    // dark-on-light palette whatever the application's palette is.
    const QPixmap picture = qpixGetResourcePixmap(qstrGetSplashFileName(qstrGetProduct()));
    QPalette palette;
    // Without a picture the background stays as it was, but the dark text colours below still
    // apply.
    if (!picture.isNull())
        palette.setBrush(backgroundRole(), QBrush(picture));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::ButtonText, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::black);
    setPalette(palette);
    const auto buttons = findChildren<QPushButton*>();
    for (QPushButton* button : buttons)
        button->setPalette(palette);
    chkbxShowNextTime->setPalette(palette);

    // The toggled signal is already connected, so if this changes the box, the value just read is
    // written back to the setting.
    chkbxShowNextTime->setChecked(pGetUserSettings()->value(QStringLiteral("ShowSplash"), true).toBool());
    setWindowTitle(tr("Welcome to ") + qstrGetApplicationTitle());
}

void frmSplash::chkbxShowNextTime_toggled(bool on)
{
    pGetUserSettings()->setValue(QStringLiteral("ShowSplash"), on);
}

void frmSplash::btnStart_clicked()
{
    close();
}

void frmSplash::btnGuide_clicked()
{
    // The parent may be missing or some other widget; the application's own main window is then
    // used, and without one the click does nothing.
    frmMain* mainWindow = pAsMainWindow(parentWidget());
    if (!mainWindow && g_pApplication)
        mainWindow = g_pApplication->pGetMainWindow();
    if (mainWindow)
        vOpenHelpFromMainWindow(mainWindow);
}

void vPostWelcomeEvent(QApplication* application)
{
    if (!pGetUserSettings()->value(QStringLiteral("ShowSplash"), true).toBool())
        return;
    frmMain* mainWindow = nullptr;
    // A null application also fails this cast and falls through to the search of the top-level
    // widgets.
    if (auto* app = qobject_cast<GUIApplication*>(application)) {
        mainWindow = app->pGetMainWindow();
    } else {
        // An application object of the toolkit's own class: its main window is the top-level one.
        const auto topLevels = QApplication::topLevelWidgets();
        for (QWidget* widget : topLevels) {
            if ((mainWindow = pAsMainWindow(widget)))
                break;
        }
    }
    // Qt's event queue owns the event once it is posted, so it is not deleted here.
    if (mainWindow)
        QCoreApplication::postEvent(pGetWindowWidget(mainWindow), new CWKCustomEvent(5003, 0));
}
