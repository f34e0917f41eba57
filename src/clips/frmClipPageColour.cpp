// The Clip page's colour tab: how the clip's stored values become linear light, and the
// pixel type they are delivered in.
#include "frmClipPage.h"

#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/Settings.h"
#include "brandor.h"
#include "mainwindow/frmMain.h"
#include "tamsin.h"
#include "velmor.h"

namespace {

// These numbers share one numbering with the types bGetImageInfo reports and with the indices of
// tam_type_sizes, since iCcPixelType compares and returns them side by side.
constexpr int kiCcUInt8 = 1;
constexpr int kiCcUInt16 = 3;
constexpr int kiCcFloat32 = 8;

// A type outside the table counts as 0 bytes, so iCcPixelType takes it for narrower than 16 bits
// and answers UInt16 when a conversion is required.
int iCcBytes(int type)
{
    return type >= 0 && type < 13 ? tam_type_sizes[type] : 0;
}

// The pixel type of the clip's files, as the I/O library reads them; the delivered type
// when it cannot tell.
int iCcFileType(const CW_ClipInfo& info)
{
    const QByteArray first = frmClipPage::qstrFirstFileName(info).toUtf8();
    unsigned int width = 0, height = 0;
    int format = 0, type = 0, fileFormat = 0;
    std::string header;
    // A reported type of 0 or less counts as unknown even when the call succeeds; the type stored
    // in the description then stands.
    if (pGetImageIORouter()->bGetImageInfo(
            first.constData(), info.bMovie ? 1 : 0, width, height, format, type, fileFormat, header)
        && type > 0)
        return type;
    return info.iImageType;
}

// The delivered type: the files' own without a conversion; with one, Float32 or UInt8 as
// asked, else the files' type with at least 16 bits a value.
int iCcPixelType(const CW_ClipInfo& info)
{
    // With a conversion required and neither flag set, 8-bit files come out as UInt16 while
    // Float32 files stay Float32. Were both flags set, Float32 would win, as it is tested first.
    const int fileType = iCcFileType(info);
    if (!info.colourspace.bConversionRequired())
        return fileType;
    if (info.colourspace.bConvertToFloat)
        return kiCcFloat32;
    if (info.colourspace.bConvertTo8Bit)
        return kiCcUInt8;
    return iCcBytes(fileType) < iCcBytes(kiCcUInt16) ? kiCcUInt16 : fileType;
}

} // namespace

// iThirdNumber is the digit count of the file number, and a negative one means the name carries no
// number. Folder "/shots/a/", name "img.", first number 7, count 4 and third part ".dpx" give
// "/shots/a/img.0007.dpx".
QString frmClipPage::qstrFirstFileName(const CW_ClipInfo& info)
{
    if (info.qstrFolder == QLatin1String("CWK-Resource:Unique?"))
        return info.qstrFileName;
    QString folder = info.qstrFolder;
    // Exactly one slash must join folder and name; a folder of just "/" becomes empty here and
    // gets its slash back below.
    while (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        folder.chop(1);
    QString name = folder + QLatin1Char('/') + info.qstrFileName;
    if (info.iThirdNumber >= 0)
        name += QStringLiteral("%1").arg(info.iFirstFileNumber, info.iThirdNumber, 10, QLatin1Char('0'));
    return name + info.qstrThirdPart;
}

// Does not raise m_bRestoring itself: the change slots below return early only while the caller
// holds that flag. The edits show six significant digits, and
// sltColourLinearisationParametersChanged reads back just those.
void frmClipPage::vRestoreColourspace(const CW_ClipInfo& info)
{
    const CW_ColourspaceParameters& c = info.colourspace;
    ui.lblGamma->setText(tr("Gamma"));
    if (c.iInputColourspace == 0)
        ui.lblGamma->setText(tr("Video Gamma"));
    else if (c.iInputColourspace == 1)
        ui.lblGamma->setText(tr("Negative Gamma"));
    QRadioButton* const spaces[] = {ui.rbtnLinearColorspace, ui.rbtnLogColorspace, ui.rbtnPanalogColorspace};
    // The check guards the array index; a colourspace outside 0 to 2 leaves the radios as they
    // were, under the plain "Gamma" label.
    if (c.iInputColourspace >= 0 && c.iInputColourspace <= 2)
        spaces[c.iInputColourspace]->setChecked(true);
    ui.chkbxConvertPixelsToFloat->setChecked(c.bConvertToFloat);
    ui.chkbxConvertPixelsTo8Bit->setChecked(c.bConvertTo8Bit);
    ui.dedtOffset->setText(QString::number(c.fOffset, 'g', 6));
    ui.dedtBlackPoint->setText(QString::number(c.fLogRefBlack, 'g', 6));
    ui.dedtWhitePoint->setText(QString::number(c.fLogRefWhite, 'g', 6));
    ui.dedtSoftclip->setText(QString::number(c.fSoftclip, 'g', 6));
    ui.dedtGamma->setText(QString::number(c.fGamma, 'g', 6));
}

// The order is gamma, offset, black point, white point, softclip. The array arrives as a pointer
// and is read unchecked, so callers without one must not get here.
void frmClipPage::vEnableColourEdits(const bool enables[5])
{
    ui.dedtGamma->setEnabled(enables[0]);
    ui.dedtOffset->setEnabled(enables[1]);
    ui.dedtBlackPoint->setEnabled(enables[2]);
    ui.dedtWhitePoint->setEnabled(enables[3]);
    ui.dedtSoftclip->setEnabled(enables[4]);
}

// Expects copy to hold the new colourspace already and changes its pixel type in place.
void frmClipPage::vWriteColourspace(CW_Instance project, CW_ClipInfo& copy)
{
    // Must follow every change to the colourspace, because the delivered type is derived from its
    // flags. The old iImageType still serves as the fallback while the new one is worked out.
    copy.iImageType = iCcPixelType(copy);
    vSetClipInfo(project, m_eClip, copy, nullptr);
    // The description is written by now; a failing reopen is reported and the refresh
    // still runs.
    bCallReported(g_pMainWindow ? static_cast<QWidget*>(g_pMainWindow) : this, [&] {
        const QString name = qstrFirstFileName(copy);
        CW_OpenMovieStruct movie {name, copy.colourspace};
        BRD_ImageIO_Router* router = pGetImageIORouter();
        // The movie is closed under its name before being opened again with the new colourspace;
        // then the clip is unloaded and marked changed.
        router->vCloseMovie(name.toUtf8().constData());
        router->vOpenMovie(movie);
        vUnloadClip(project, m_eClip, nullptr);
        vSetClipHasChanged(project, m_eClip);
    });
}

void frmClipPage::sltColourLinearisationParametersChanged()
{
    if (m_bRestoring)
        return;
    // A return inside the lambda leaves only the lambda, so the main window is refreshed below
    // even when no clip was found.
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltColourLinearisationParametersChanged");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        const CW_ClipInfo* stored = bIsValidInstance(project) && m_eClip && pcstctGetBaseClipInfo(project, m_eClip)
            ? pcstctGetClipInfo(project, m_eClip)
            : nullptr;
        if (!stored)
            return;
        CW_ClipInfo copy = *stored;
        // Text that is no number reads as 0. All five values are taken at once, whichever edit
        // changed.
        copy.colourspace.fOffset = ui.dedtOffset->text().toFloat();
        copy.colourspace.fLogRefBlack = ui.dedtBlackPoint->text().toFloat();
        copy.colourspace.fLogRefWhite = ui.dedtWhitePoint->text().toFloat();
        copy.colourspace.fSoftclip = ui.dedtSoftclip->text().toFloat();
        copy.colourspace.fGamma = ui.dedtGamma->text().toFloat();
        vWriteColourspace(project, copy);
    });
    if (g_pMainWindow) {
        g_pMainWindow->sltUpdateGL();
        g_pMainWindow->sltUpdateGUI();
    }
}

// Shared by the radios and check boxes. A null gammaSetting means that gamma, its label and the
// enabled edits stay as they are; gammaLabel and enables are then never read and may be null too.
void frmClipPage::vSetColourspaceParameter(const char* tag, const std::function<void(CW_ColourspaceParameters&)>& set,
    const char* gammaLabel, const char* gammaSetting, double gammaDefault, const bool enables[5])
{
    if (m_bRestoring)
        return;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, tag);
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        const CW_ClipInfo* stored = bIsValidInstance(project) && m_eClip && pcstctGetBaseClipInfo(project, m_eClip)
            ? pcstctGetClipInfo(project, m_eClip)
            : nullptr;
        if (!stored)
            return;
        CW_ClipInfo copy = *stored;
        if (gammaSetting) {
            vEnableColourEdits(enables);
            copy.colourspace.fGamma
                = float(dReadSetting(QLatin1Char('/') + QLatin1String(gammaSetting), gammaDefault, 0.1, 10.0));
            ui.lblGamma->setText(tr(gammaLabel));
            // The flag makes sltColourLinearisationParametersChanged return early. Otherwise a
            // change signal from this edit could store the old colourspace halfway through.
            // Clearing it to false is right, as the method returns at the top when it is set.
            m_bRestoring = true;
            ui.dedtGamma->setText(QString::number(copy.colourspace.fGamma, 'g', 6));
            m_bRestoring = false;
        }
        set(copy.colourspace);
        vWriteColourspace(project, copy);
    });
    if (g_pMainWindow) {
        g_pMainWindow->sltUpdateGL();
        g_pMainWindow->sltUpdateGUI();
    }
}

// Picking a colourspace replaces the clip's gamma with the one from the settings, so a gamma typed
// earlier is lost; offset, black point, white point and softclip keep their stored values.
void frmClipPage::rbtnLinearColorspace_clicked()
{
    const bool enables[5] = {true, false, false, false, false};
    vSetColourspaceParameter(
        "rbtnLinearColorspace_clicked", [](CW_ColourspaceParameters& c) { c.iInputColourspace = 0; }, "Video Gamma",
        "VideoGamma", 1.0, enables);
}

void frmClipPage::rbtnLogColorspace_clicked()
{
    const bool enables[5] = {true, true, true, true, true};
    vSetColourspaceParameter(
        "rbtnLogColorspace_clicked", [](CW_ColourspaceParameters& c) { c.iInputColourspace = 1; }, "Negative Gamma",
        "FilmGamma", 0.6, enables);
}

// No edit can be changed in this mode, yet the gamma from the settings is still written to the
// clip.
void frmClipPage::rbtnPanalogColorspace_clicked()
{
    const bool enables[5] = {false, false, false, false, false};
    vSetColourspaceParameter(
        "rbtnLogColorspace_clicked", [](CW_ColourspaceParameters& c) { c.iInputColourspace = 2; }, "Negative Gamma",
        "FilmGamma", 0.6, enables);
}

// The two conversions exclude each other in the description as on screen: a clip is never
// delivered in a type that neither box shows.
void frmClipPage::chkbxConvertPixelsToFloat_clicked()
{
    if (m_bRestoring)
        return;
    const bool on = ui.chkbxConvertPixelsToFloat->isChecked();
    // Qt emits no clicked signal for setChecked, so the other box's slot does not run; the lambda
    // below has to clear the other flag in the description itself.
    if (on && ui.chkbxConvertPixelsTo8Bit->isChecked())
        ui.chkbxConvertPixelsTo8Bit->setChecked(false);
    vSetColourspaceParameter(
        "chkbxConvertPixelsToFloat_clicked",
        [on](CW_ColourspaceParameters& c) {
            c.bConvertToFloat = on;
            if (on)
                c.bConvertTo8Bit = false;
        },
        nullptr, nullptr, 0.0, nullptr);
}

void frmClipPage::chkbxConvertPixelsTo8Bit_clicked()
{
    if (m_bRestoring)
        return;
    const bool on = ui.chkbxConvertPixelsTo8Bit->isChecked();
    if (on && ui.chkbxConvertPixelsToFloat->isChecked())
        ui.chkbxConvertPixelsToFloat->setChecked(false);
    // Switching this box off leaves the float flag alone; only switching it on clears that flag.
    vSetColourspaceParameter(
        "chkbxConvertPixelsTo8Bit_clicked",
        [on](CW_ColourspaceParameters& c) {
            c.bConvertTo8Bit = on;
            if (on)
                c.bConvertToFloat = false;
        },
        nullptr, nullptr, 0.0, nullptr);
}
