// The message-box convention and the standard failure report of every entry point.
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;
struct CW_ProjectRecord;

// Takes the splash screen down: finish(widget) when a widget is given, else close().
// Safe to call any number of times.
void vCloseSplashScreen(QWidget* widget);

// Boxes titled with the product's display name, with the splash screen closed first.
// A null parent means the main window.
void vShowWarning(QWidget* parent, const QString& text);
void vShowInformation(QWidget* parent, const QString& text);
void vShowCritical(QWidget* parent, const QString& text);
QMessageBox::StandardButton eAskQuestion(QWidget* parent, const QString& text,
                                         QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                         QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
// A warning that asks: the button pressed.
QMessageBox::StandardButton eAskWarning(QWidget* parent, const QString& text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok | QMessageBox::Cancel);

// The one question every render run and export asks before it writes its first frame, when
// the files it is to write lose part of what the clip's frames hold (a float plate's values
// above 1.0 in PNG, a 16-bit plate's bits in JPEG): true to go on, when the files keep every
// value (the engine's qstrFormatLoss says nothing is lost) or the user chose "Go On" in the
// box that says what is lost; false when the user chose "Stop", and then the caller writes
// nothing. clip is the clip whose frames are written (the clip a render reads, the clip an
// export saves); format the files' extension, or empty for the files of the output clip: its
// own type once it has files, else that of new result clips.
bool bGoOnDespiteFormatLoss(QWidget* parent, CW_ProjectRecord* project, unsigned int clip, unsigned int output,
    const QString& format = QString());

// The text the standard report shows for the exception being handled. Call inside a catch.
QString qstrCurrentExceptionMessage();

// Runs an entry point's work; an engine exception, a standard exception or anything else
// thrown is shown in one warning box on the parent, and false is returned.
bool bCallReported(QWidget* parent, const std::function<void()>& work);
