/*
 * Connects the engine's call-back record to the user interface. The vInit functions store the
 * handlers; the engine calls them later, from whichever thread it runs on. The curve editor,
 * parameter change and progress handlers check the thread and either act directly or post a
 * numbered event, while messages, missing clips and parameter focus are posted from any thread.
 * Progress handlers write the shared text and value first and then ask for a refresh.
 */
#include "EngineCallbacks.h"

#include "CWKCustomEvent.h"
#include "CWKGUIThreadedProcess.h"
#include "ProgramState.h"
#include "ProjectManagerInstance.h"
#include "ShellAccessors.h"
#include "Vosk.h"
#include "brandor.h"
#include "velmor.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QStringList>
#include <QThread>

namespace {

bool bCbPost(int code, quintptr payload)
{
    return bPostToMainWindow(new CWKCustomEvent(code, payload));
}

// A null pointer becomes an empty text. The result is a copy, so the engine's buffer need not
// outlive the call-back.
QString qstrCbText(const char* text)
{
    return QString::fromLatin1(text ? text : "");
}

// Context and text travel as a two-entry list in this order, not yet translated, and the event
// owns the list.
void vCbPostMessage(int code, const char* translationContext, const char* text)
{
    bPostToMainWindow(CWKCustomEvent::pWithOwned(
        code, std::make_unique<QStringList>(QStringList{qstrCbText(translationContext), qstrCbText(text)})));
}

// A message box may take the mouse release; the viewer must not stay in a drag. Off the
// user-interface thread the main window does this when it handles the message event.
void vCbReleaseViewerMouse()
{
    if (bIsUserInterfaceThread())
        vReleaseViewerMouse();
}

void vCbCriticalMessage(void*, const char* translationContext, const char* text)
{
    vCbPostMessage(10000, translationContext, text);
    vCbReleaseViewerMouse();
}

void vCbWarningMessage(void*, const char* translationContext, const char* text)
{
    vCbPostMessage(10200, translationContext, text);
}

void vCbInformationMessage(void*, const char* translationContext, const char* text)
{
    vCbPostMessage(10100, translationContext, text);
    vCbReleaseViewerMouse();
}

// Answers 1 at once, without waiting for the event to be handled.
int iCbMissingClip(void*, CW_CLIP_ID clip)
{
    bCbPost(10300, quintptr(clip));
    return 1;
}

void vCbParameterFocus()
{
    bCbPost(10400, 0);
}

void vCbCurveEditorActivate(void*, Murn::ParameterSet* parentSet, Murn::ParameterSet* set)
{
    if (bIsUserInterfaceThread()) {
        vActivateCurveEditor(parentSet, set);
        return;
    }
    bPostToMainWindow(
        CWKCustomEvent::pWithOwned(10500, std::make_unique<CWKActivationRecord>(CWKActivationRecord {parentSet, set})));
}

void vCbCurveEditorSynchronous(void*, Murn::ParameterSet* set)
{
    if (bIsUserInterfaceThread()) {
        vUndoInCurveEditor(set);
        return;
    }
    // The only permit is taken first, so the second acquire blocks until the event releases it.
    // The semaphore lives on this stack, so the function must not return before that. On the
    // user-interface thread the wait would block the very thread that handles the event, hence the
    // direct call above.
    QSemaphore semaphore(1);
    semaphore.acquire();
    // Handled or dropped (the main window gone), the event lets this thread go.
    bPostToMainWindow(CWKCustomEvent::pWithWaiter(10600, &semaphore, quintptr(set)));
    semaphore.acquire();
}

void vCbParameterRemoved(Murn::ParameterWithoutType* parameter)
{
    if (bIsUserInterfaceThread()) {
        vRemoveParameterFromCurveEditor(parameter);
        return;
    }
    bCbPost(11000, quintptr(parameter));
}

void vCbParameterSelected(Murn::ParameterWithoutType* parameter)
{
    if (bIsUserInterfaceThread()) {
        vSelectParameterInCurveEditor(parameter);
        return;
    }
    bCbPost(10900, quintptr(parameter));
}

// An undoable change goes through bMakeParameterChange with its value; any other just runs the
// command, and value is ignored. The codes 10800 and 10700 keep the two cases apart for the
// receiver.
void vCbParameterChange(Vosk::CompositeCommand& command, float value, bool undoable)
{
    if (bIsUserInterfaceThread()) {
        if (undoable) {
            CW_AutoLock(&g_mtxEngine, "customEvent2");
            bMakeParameterChange(ProjectManagerInstance::instance()->getInstance(), command, nullptr, value, true);
        } else {
            command.do_it(nullptr);
        }
        return;
    }
    // The engine's command may be gone when the event is handled: the event carries a copy.
    if (undoable)
        bPostToMainWindow(CWKCustomEvent::pWithOwned(
            10800, std::make_unique<CWKParameterChangeRecord>(CWKParameterChangeRecord {command, value})));
    else
        bPostToMainWindow(CWKCustomEvent::pWithOwned(10700, std::make_unique<Vosk::CompositeCommand>(command)));
}

void vCbProgressChanged()
{
    if (bIsUserInterfaceThread()) {
        vRefreshProgressDisplay();
        // Lets the window repaint and take key presses while the engine occupies this thread.
        // Other pending events run here too, so their handlers can be entered in the middle of an
        // engine call.
        QCoreApplication::processEvents();
    } else {
        bCbPost(2008, 0);
    }
}

void vCbProgressText(void*, const char* text)
{
    // Written before the refresh is requested, because event 2008 carries no text or value of its
    // own.
    vSetProgressText(qstrCbText(text) + QStringLiteral(" (Esc to cancel)"));
    vCbProgressChanged();
}

void vCbProgressValue(void*, int value)
{
    vSetProgressValue(value);
    vCbProgressChanged();
}

void vCbProgressStart()
{
    vSetProgressValue(0);
    vCbProgressChanged();
}

void vCbProgressEnd()
{
    vSetProgressValue(0);
    vSetProgressText(QString());
    vCbProgressChanged();
}

int iCbStopQuery()
{
    return bIsStopRequested() ? 1 : 0;
}

} // namespace

bool bIsUserInterfaceThread()
{
    QThread* userInterfaceThread = g_pUserInterfaceThread;
    // Until the thread has been recorded, the application object's thread is used; with neither,
    // the answer is false.
    if (!userInterfaceThread && QCoreApplication::instance())
        userInterfaceThread = QCoreApplication::instance()->thread();
    return QThread::currentThread() == userInterfaceThread;
}

CW_CallbackStruct* vInitMessageCallbacks(CW_CallbackStruct* callbacks)
{
    callbacks->pfnCriticalMessage = &vCbCriticalMessage;
    callbacks->pfnWarningMessage = &vCbWarningMessage;
    callbacks->pfnInformationMessage = &vCbInformationMessage;
    // The widget is read at this moment; a main window created later is stored only by another
    // call.
    callbacks->pMainWindow = pGetMainWindowWidget();
    callbacks->pfnMissingClip = &iCbMissingClip;
    return callbacks;
}

CW_CallbackStruct* vInitEventCallbacks(CW_CallbackStruct* callbacks)
{
    callbacks->pfnParameterFocus = &vCbParameterFocus;
    callbacks->pMainWindow = pGetMainWindowWidget();
    return callbacks;
}

CW_CallbackStruct* vInitDisplayCallbacks(CW_CallbackStruct* callbacks)
{
    callbacks->pfnCurveEditorActivate = &vCbCurveEditorActivate;
    callbacks->pfnCurveEditorSynchronous = &vCbCurveEditorSynchronous;
    callbacks->pfnParameterRemoved = &vCbParameterRemoved;
    callbacks->pfnParameterSelected = &vCbParameterSelected;
    callbacks->pMainWindow = pGetMainWindowWidget();
    return callbacks;
}

CW_CallbackStruct* vInitProgressCallbacks(CW_CallbackStruct* callbacks)
{
    callbacks->pfnProgressText = &vCbProgressText;
    callbacks->pfnProgressValue = &vCbProgressValue;
    callbacks->pfnProgressStart = &vCbProgressStart;
    callbacks->pfnProgressEnd = &vCbProgressEnd;
    callbacks->pfnStopQuery = &iCbStopQuery;
    return callbacks;
}

CW_CallbackStruct* vInitCommandCallback(CW_CallbackStruct* callbacks)
{
    callbacks->pfnParameterChange = &vCbParameterChange;
    return callbacks;
}
