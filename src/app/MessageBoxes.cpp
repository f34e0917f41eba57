/*
 * Shows the program's message boxes and turns exceptions into warnings. The box functions take the
 * splash screen down first and resolve a missing parent to the main window. bCallReported runs a
 * piece of work, gets the text of whatever it throws from qstrCurrentExceptionMessage and passes
 * it to vShowWarning. The splash state is shared through g_pSplashScreen and a static pointer in
 * vCloseSplashScreen.
 */
#include "MessageBoxes.h"

#include "ProductStrings.h"
#include "ProgramState.h"
#include "cwbase.h"
#include "velmor/project.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QSplashScreen>

namespace {

// Closes a splash screen when the widget it waits for is first shown.
class SplashCloser : public QObject {
public:
    // The widget owns the closer, so a widget destroyed before it is ever shown takes the closer
    // with it.
    SplashCloser(QSplashScreen* splash, QWidget* widget) : QObject(widget), m_pSplash(splash) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Show) {
            // Null when the splash was closed early by vCloseSplashScreen(nullptr) and has been
            // deleted since.
            if (m_pSplash) {
                m_pSplash->close();
                m_pSplash->deleteLater();
            }
            // Deletion is deferred because the object is still running its own event filter.
            deleteLater();
        }
        // The event is only observed; the widget still receives it.
        return false;
    }

private:
    QPointer<QSplashScreen> m_pSplash;
};

QWidget* pBoxParent(QWidget* parent)
{
    if (parent)
        return parent;
    // The main window, when there is one; a box without a parent otherwise.
    const auto topLevels = QApplication::topLevelWidgets();
    for (QWidget* widget : topLevels) {
        if (widget->inherits("QMainWindow"))
            return widget;
    }
    return nullptr;
}
} // namespace

void vCloseSplashScreen(QWidget* widget)
{
    // A splash waiting for a window to appear still closes at once when anything else,
    // such as a message box, needs the screen first.
    static QPointer<QSplashScreen> s_pWaitingSplash;
    // The splash is already closed or waiting for a window. A call with a widget then changes
    // nothing; a call without one ends the wait.
    if (!g_pSplashScreen) {
        if (!widget && s_pWaitingSplash) {
            s_pWaitingSplash->close();
            s_pWaitingSplash->deleteLater();
            s_pWaitingSplash = nullptr;
        }
        return;
    }
    QSplashScreen* splash = g_pSplashScreen;
    // Cleared before the splash is closed, so later calls take the branch above and do not close
    // it a second time.
    g_pSplashScreen = nullptr;
    // QSplashScreen::finish() spins the event loop until the widget is exposed, which would
    // dispatch posted events before the program's own loop runs. Closing on the widget's
    // first show does the same without that.
    if (widget && !widget->isVisible()) {
        auto* closer = new SplashCloser(splash, widget);
        widget->installEventFilter(closer);
        s_pWaitingSplash = splash;
        // The closer now has the task of closing the splash; falling through would close it at
        // once.
        return;
    }
    splash->close();
    splash->deleteLater();
}

void vShowWarning(QWidget* parent, const QString& text)
{
    vCloseSplashScreen(nullptr);
    QMessageBox::warning(pBoxParent(parent), qstrGetProductDisplayName(), text, QMessageBox::Ok);
}

void vShowInformation(QWidget* parent, const QString& text)
{
    vCloseSplashScreen(nullptr);
    QMessageBox::information(pBoxParent(parent), qstrGetProductDisplayName(), text, QMessageBox::Ok);
}

void vShowCritical(QWidget* parent, const QString& text)
{
    vCloseSplashScreen(nullptr);
    QMessageBox::critical(pBoxParent(parent), qstrGetProductDisplayName(), text, QMessageBox::Ok);
}

QMessageBox::StandardButton eAskQuestion(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton)
{
    vCloseSplashScreen(nullptr);
    return QMessageBox::question(pBoxParent(parent), qstrGetProductDisplayName(), text, buttons, defaultButton);
}

QMessageBox::StandardButton eAskWarning(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons)
{
    vCloseSplashScreen(nullptr);
    return QMessageBox::warning(pBoxParent(parent), qstrGetProductDisplayName(), text, buttons);
}

bool bGoOnDespiteFormatLoss(
    QWidget* parent, CW_Instance project, CW_CLIP_ID clip, CW_CLIP_ID output, const QString& format)
{
    QString type = format;
    // An explicit format wins. Otherwise the output clip's own type is used, but only if it is not
    // a source clip and has a folder; failing that, the type stays empty and is passed on that
    // way.
    if (type.isEmpty() && output != 0) {
        const CW_ClipInfo* files = pcstctGetClipInfo(project, output);
        if (files && !files->bSourceClip && !files->qstrFolder.isEmpty())
            type = files->qstrThirdPart;
    }
    const QString loss = qstrFormatLoss(project, clip, type);
    if (loss.isEmpty())
        return true;
    vCloseSplashScreen(nullptr);
    QMessageBox box(QMessageBox::Warning, qstrGetProductDisplayName(),
        loss + QStringLiteral("\n\n")
            + QCoreApplication::translate("MessageBoxes", "Go on and write the files, or stop?"),
        QMessageBox::NoButton, pBoxParent(parent));
    box.setObjectName(QStringLiteral("formatLossQuestion"));
    QPushButton* goOn = box.addButton(QCoreApplication::translate("MessageBoxes", "Go On"), QMessageBox::AcceptRole);
    QPushButton* stop = box.addButton(QCoreApplication::translate("MessageBoxes", "Stop"), QMessageBox::RejectRole);
    // Nothing is written unless the user says so.
    box.setDefaultButton(stop);
    box.setEscapeButton(stop);
    box.exec();
    // Escape counts as the Stop button, so only a press of Go On gives true.
    return box.clickedButton() == goOn;
}

QString qstrCurrentExceptionMessage()
{
    try {
        // Throws the exception being handled again so that its type can be sorted out here. With
        // none active, this would end the program through std::terminate.
        throw;
    } catch (const CW_Exception& e) {
        return QString::fromLocal8Bit(e.strUserMessage().c_str());
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QCoreApplication::translate("MessageBoxes", "An error occured, please try again");
    }
}

bool bCallReported(QWidget* parent, const std::function<void()>& work)
{
    QString message;
    try {
        work();
        return true;
    } catch (...) {
        message = qstrCurrentExceptionMessage();
    }
    // The box opens after the handler has ended, so its event loop does not run inside the catch
    // block.
    vShowWarning(parent, message);
    return false;
}
