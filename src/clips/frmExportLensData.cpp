/*
 * Wraps the engine's lens text and four typed fields in one XML document, shown in a preview that
 * can be copied or saved. init() connects the widgets, reads the lens text once into
 * m_qstrLensText and builds the first preview; after that each edit rebuilds the whole document
 * through sltUpdateText(). Copy and save both take their text from the preview widget, so its
 * content is what leaves the dialog.
 */
#include "frmExportLensData.h"

#include "ExportWriter.h"
#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/Settings.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QSettings>
#include <QTextCursor>

namespace {

const QString kqstrLeFolderKey = QStringLiteral("LastSaveLensDataFolder");

} // namespace

frmExportLensData::frmExportLensData(QWidget* parent, Qt::WindowFlags flags, CW_CLIP_ID clip)
    : QDialog(parent, flags)
{
    setupUi(this);
    init(clip);
}

void frmExportLensData::init(CW_CLIP_ID clip)
{
    connect(buttonOk, &QAbstractButton::clicked, this, &frmExportLensData::accept);
    connect(buttonCancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(btnCopyToClipBoard, &QAbstractButton::clicked, this, &frmExportLensData::btnCopyToClipBoard_clicked);
    connect(tedtSerialNumber, &QLineEdit::returnPressed, this, &frmExportLensData::tedtSerialNumber_returnPressed);
    connect(tedtModel, &QLineEdit::returnPressed, this, &frmExportLensData::tedtModel_returnPressed);
    connect(tedtManufacturer, &QLineEdit::returnPressed, this, &frmExportLensData::tedtManufacturer_returnPressed);
    // The document follows the fields as they are typed: what they hold when Save or Copy is
    // pressed is what goes out, Return or not.
    for (QLineEdit* field : {tedtManufacturer, tedtModel, tedtSerialNumber})
        connect(field, &QLineEdit::textChanged, this, &frmExportLensData::sltUpdateText);
    connect(txtedtNotes, &QTextEdit::textChanged, this, &frmExportLensData::sltUpdateText);
    // Clip id 0 stands for the clip on display. Without a valid project, or if the call throws,
    // m_qstrLensText stays empty and the refresh below still shows a document, with a blank line
    // where the lens text would be.
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "frmExportLensData::init");
        const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!bIsValidInstance(project))
            return;
        // The engine's text lives until its next call: the dialog keeps its own copy.
        m_qstrLensText = QString::fromUtf8(acchGetLensInfo(project, clip != 0 ? clip : eGetClipIDToDisplay(project)));
    });
    sltUpdateText();
}

QString frmExportLensData::qstrDocument(const QString& manufacturer, const QString& model,
    const QString& serialNumber, const QString& notes, const QString& lensText)
{
    // What the user typed is text in the document, never markup.
    auto text = [](const QString& typed) { return typed.toHtmlEscaped(); };
    // Only the typed values are escaped, so A&B goes in as A&amp;B; lensText goes in unchanged,
    // with whatever markup it has. The two tabs come before the first line of a value only, so
    // further lines of notes start at the margin.
    const QStringList rows {QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"),
        QStringLiteral("<LensInfoDoc>"), QStringLiteral("\t<Manufacturer>"), QStringLiteral("\t\t") + text(manufacturer),
        QStringLiteral("\t</Manufacturer>"), QStringLiteral("\t<Model>"), QStringLiteral("\t\t") + text(model),
        QStringLiteral("\t</Model>"), QStringLiteral("\t<SerialNo>"), QStringLiteral("\t\t") + text(serialNumber),
        QStringLiteral("\t</SerialNo>"), QStringLiteral("\t<Notes>"), QStringLiteral("\t\t") + text(notes),
        QStringLiteral("\t</Notes>"), lensText, QStringLiteral("</LensInfoDoc>")};
    return rows.join(QLatin1Char('\n'));
}

void frmExportLensData::sltUpdateText()
{
    // setPlainText() keeps the tags as visible characters; setText() could take the document for
    // rich text, and toPlainText() would then lose them for copy and save.
    tedtData->setPlainText(qstrDocument(tedtManufacturer->text(), tedtModel->text(), tedtSerialNumber->text(),
        txtedtNotes->toPlainText(), m_qstrLensText));
    tedtData->moveCursor(QTextCursor::Start);
}

void frmExportLensData::tedtManufacturer_returnPressed()
{
    sltUpdateText();
}

void frmExportLensData::tedtModel_returnPressed()
{
    sltUpdateText();
}

void frmExportLensData::tedtSerialNumber_returnPressed()
{
    sltUpdateText();
}

void frmExportLensData::txtedtNotes_returnPressed()
{
    sltUpdateText();
}

void frmExportLensData::btnCopyToClipBoard_clicked()
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(tedtData->toPlainText(), QClipboard::Clipboard);
    else
        vExportInformation(this, tr("Unable to copy data to the clipboard."));
    // Qualified, because the accept() of this class would open the file dialog.
    QDialog::accept();
}

void frmExportLensData::accept()
{
    const QString folder = qstrCutAfterLastSeparator(qstrDefaultExportFolder(kqstrLeFolderKey));
    CW_AutoLock(&g_mtxEngine, "frmExportLensData::accept");
    const QString previous = QDir::currentPath();
    QDir::setCurrent(folder);
    // The fields are joined with nothing between them: Ab, C1 and 77 in /out/ suggest
    // /out/AbC177.xml.
    QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Save Lens Data as..."),
        folder + tedtManufacturer->text() + tedtModel->text() + tedtSerialNumber->text() + QStringLiteral(".xml"),
        QStringLiteral("*.xml"));
    // The current directory belongs to the whole process, so it is put back before the cancel
    // check, which returns early and leaves this dialog open.
    QDir::setCurrent(previous);
    if (name.isEmpty())
        return;
    name = qstrWithExtension(name, QStringLiteral(".xml"));
    // The whole document or nothing: a failed write leaves no part of it. The flush is asked
    // on its own, since a commit can take a write cut short (a full disc, a size limit) for
    // a whole one.
    QSaveFile file(name);
    // UTF-8 matches the encoding named in the document's first row, and the newline is added
    // because join() puts none after the last row.
    const QByteArray bytes = tedtData->toPlainText().toUtf8() + '\n';
    // The order matters: if write() takes 300 of 500 bytes, commit() isn't reached, and the
    // QSaveFile drops its temporary file when destroyed, leaving an existing target untouched.
    const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush()
        && file.commit();
    if (!written)
        vExportInformation(this, tr("Unable to write to the file specified. Please check file permissions."));
    pGetUserSettings()->setValue(kqstrLeFolderKey, QFileInfo(name).absolutePath() + QLatin1Char('/'));
    QDialog::accept();
}
