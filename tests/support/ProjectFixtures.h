// Real image sequences and project files for suites that open and close projects, and a
// driver that answers every modal dialog from a timer.
#pragma once

#include "cwbase.h"

#include <QByteArray>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QXmlErrorHandler>
#include <functional>

namespace testenv {

// Writes prefix0001.png ... in the folder and returns the first file's path.
QString qstrWriteSequence(const QString& folder, const QString& prefix, int count, int width = 64, int height = 48);
// A project file over the sequence that starts at firstImage, in the given format version.
// The project is closed again in the engine; set changes it before it is written.
QString qstrWriteProject(const QString& projectPath, const QString& firstImage, unsigned int version = 2018,
    const std::function<void(CW_Instance)>& set = {});

// An XML error handler that shows nothing and stops at the first error.
class QuietXmlHandler : public QXmlErrorHandler {
public:
    bool warning(const QXmlParseException&) override { return true; }
    bool error(const QXmlParseException&) override { return false; }
    bool fatalError(const QXmlParseException&) override { return false; }
    QString errorString() const override { return {}; }
};

// Project file bytes with a fresh checksum line, as the program would have written them:
// for files a test has edited.
QByteArray baSealProjectFile(QByteArray body);
// Opens a project file through the engine as the program does, with an XML handler that
// shows nothing; damage is thrown as CW_BadFile.
CW_Instance pOpenProjectFile(const QString& path);
// The bytes this process has read from files so far (the kernel's count, whatever the
// cache held), so that a test sees whether a file was read at all; -1 when not known.
qint64 iBytesReadSoFar();

// A message box's text, or the text of another dialog's label named "label".
struct SeenDialog {
    QString qstrClass;
    QString qstrTitle;
    QString qstrText;
};

// Answers modal dialogs: a handler may act on a dialog and return true; otherwise message
// boxes get messageButton, the close-project dialog gets closeButton, others are rejected.
// A dialog is answered only once its show() has returned. When a dialog's loop still runs
// after iTimeoutMs with nothing answered, the driver fails the test, records what was open
// in qstrGaveUp and closes every dialog, so the waiting exec() returns instead of hanging.
class DialogDriver : public QObject {
public:
    DialogDriver();
    ~DialogDriver() override;
    QList<SeenDialog> seen;
    QMessageBox::StandardButton messageButton = QMessageBox::Ok;
    QDialogButtonBox::StandardButton closeButton = QDialogButtonBox::Discard;
    std::function<bool(QWidget*)> handler;
    int iTimeoutMs = 30000;
    // Off, a give-up is only recorded: for tests of the driver itself.
    bool bFailTestOnTimeout = true;
    QString qstrGaveUp;
    // Texts of the message boxes only.
    QStringList qslMessages() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void vPoll();
    void vGiveUp();
    QTimer m_timer;
    QList<QPointer<QWidget>> m_handled;
    QList<QPointer<QObject>> m_showing;
    QElapsedTimer m_sinceProgress;
    int m_iBaseLoopLevel = 0;
    bool m_bGivingUp = false;
};

// The question a format that loses values raises, answered by a click on the button of that
// caption, its text added to asked; false for any other dialog or caption.
bool bAnswerFormatLoss(QWidget* modal, const QString& answer, QStringList& asked);

} // namespace testenv
