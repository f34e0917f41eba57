/*
 * Fills a combo box with clip names and colour icons and keeps m_vecClipIDs row for row beside it,
 * so that a row index converts to an engine ID and back. vConfigure and the clip-change slot share
 * one sequence: read the current ID, vRefill, then vRestoreSelection. That order matters because a
 * rebuild clears the rows and the selection. vRefill first collects entries and a signature of
 * them, and touches the box only when these differ from what it holds.
 */
#include "CWKClipComboBox.h"

#include <functional>

#include "app/ChoiceTables.h"
#include "app/ProjectManagerInstance.h"
#include "tolvane.h"
#include "velmor.h"

#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <functional>

namespace {
QColor colClipDisplayColour(const CW_BaseClipInfo* info)
{
    // Null comes in for a clip without a parent; the black is then unused, as the icon gets no
    // parent colour.
    if (!info)
        return QColor(Qt::black);
    return QColor(info->aucDisplayColour[0], info->aucDisplayColour[1], info->aucDisplayColour[2]);
}

// A square of the clip's colour with, for a clip that has a parent, a smaller square of
// the parent's colour inside.
QIcon icnClipIcon(int size, const QColor& colour, const QColor* parentColour, int innerStart, int innerSize)
{
    // Size 10 with an inner square of 4 at 3 leaves a border of 3 all round; size 6 with 3 at 2
    // leaves 2 at the left and top, 1 at the right and bottom.
    QPixmap pixmap(size, size);
    pixmap.fill(colour);
    if (parentColour) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(QRect(innerStart, innerStart, innerSize, innerSize), *parentColour);
    }
    return QIcon(pixmap);
}
} // namespace

CWKClipComboBox::CWKClipComboBox(QWidget* parent)
    : Murn::CWKParameterWidget<QComboBox>(parent, false)
{
    vSetHooks(&stctGetParameterWidgetHooks());
}

CWKClipComboBox::~CWKClipComboBox() = default;

void CWKClipComboBox::vConfigure(int familyClip, bool excludeDerived, bool excludeSecondMark, bool withNone,
    bool onlyDerived, bool withImport, bool excludeGarbageMattes, int resolution)
{
    m_iFamilyClip = familyClip;
    m_bExcludeDerived = excludeDerived;
    m_bExcludeSecondMark = excludeSecondMark;
    m_bWithNone = withNone;
    m_bOnlyDerived = onlyDerived;
    m_bWithImport = withImport;
    m_bExcludeGarbageMattes = excludeGarbageMattes;
    m_iResolution = resolution;
    const int remembered = eGetCurrentClipID();
    vRefill();
    vRestoreSelection(remembered);
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    if (bIsValidInstance(project)) {
        // vConfigure may run repeatedly; the unique connection keeps one signal from running the
        // slot several times. Without a valid project nothing is connected until a later
        // vConfigure.
        if (TOLV_ParameterManager* manager = pGetParameterManager(project))
            connect(manager, &TOLV_ParameterManager::availableClipsChanged, this,
                &CWKClipComboBox::onAvailableClipsChanged, Qt::UniqueConnection);
    }
}

void CWKClipComboBox::onAvailableClipsChanged()
{
    // The chosen clip stays chosen while it is listed: a new clip elsewhere in the project
    // must not change what a page works on.
    const int remembered = eGetCurrentClipID();
    vRefill();
    vRestoreSelection(remembered);
}

void CWKClipComboBox::vRestoreSelection(int id)
{
    // 0 means both None and no choice, so it is not searched for. Import's -1 is looked up like a
    // clip ID.
    if (id != 0) {
        for (int i = int(m_vecClipIDs.size()) - 1; i >= 0; --i) {
            if (m_vecClipIDs[size_t(i)] == id) {
                setCurrentIndex(i);
                return;
            }
        }
    }
    setCurrentIndex(count() > 0 ? 0 : -1);
}

int CWKClipComboBox::eGetCurrentClipID() const
{
    const int index = currentIndex();
    // No chosen row gives the same 0 as the None entry, so a caller can't tell the two apart.
    if (index < 0 || size_t(index) >= m_vecClipIDs.size())
        return 0;
    return m_vecClipIDs[size_t(index)];
}

void CWKClipComboBox::vSetCurrentClipID(int id)
{
    // Unlike vRestoreSelection this looks for 0 too, so 0 chooses the None row where there is one.
    for (int i = int(m_vecClipIDs.size()) - 1; i >= 0; --i) {
        if (m_vecClipIDs[size_t(i)] == id) {
            setCurrentIndex(i);
            return;
        }
    }
    setCurrentIndex(-1);
}

void CWKClipComboBox::vRefill()
{
    struct Entry {
        int iId;
        QString qstrText;
        // Called only when the box is rebuilt, so an unchanged list draws no pixmaps.
        std::function<QIcon()> fnIcon;
    };
    std::vector<Entry> entries;
    QStringList signature;
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    const bool valid = bIsValidInstance(project);
    const std::vector<CW_CLIP_ID> clips = valid ? pglGetClipList(project) : std::vector<CW_CLIP_ID>();
    if (m_bWithNone || m_bWithImport || !clips.empty()) {
        const auto black = [] { return icnClipIcon(6, Qt::black, nullptr, 0, 0); };
        if (m_bWithImport)
            entries.push_back({-1, tr("Import"), black});
        if (m_bWithNone)
            entries.push_back({0, tr("None"), black});
        const CW_CLIP_ID familyBase = m_iFamilyClip != 0 ? eGetBaseClipID(project, CW_CLIP_ID(m_iFamilyClip)) : 0;
        for (CW_CLIP_ID clip : clips) {
            const CW_ClipInfo* info = pcstctGetClipInfo(project, clip);
            const CW_BaseClipInfo* base = pcstctGetBaseClipInfo(project, clip);
            if (!info || !base)
                continue;
            if (info->bExcludedFromLists || (m_bRenderedOnly && info->bSourceClip))
                continue;
            // Both sides are reduced to their base clip, so m_iFamilyClip may be any member of the
            // family.
            if (m_iFamilyClip != 0 && eGetBaseClipID(project, clip) != familyBase)
                continue;
            if (m_bExcludeDerived && info->bDerived)
                continue;
            if (m_bOnlyDerived && !info->bDerived)
                continue;
            if (m_bExcludeSecondMark && info->bSecondListingMark)
                continue;
            if (m_bExcludeGarbageMattes && bGetIsGarbageMatteClip(project, clip))
                continue;
            // 3 accepts every resolution; with 1, only clips whose iProxyResolution is 1 pass.
            if (m_iResolution != 3 && m_iResolution != info->iProxyResolution)
                continue;
            const CW_CLIP_ID parent = base->eParentClip;
            if (parent != 0 && !bIsClipRegistered(project, parent))
                continue;

            const QColor colour = colClipDisplayColour(base);
            const QColor parentColour
                = colClipDisplayColour(parent != 0 ? pcstctGetBaseClipInfo(project, parent) : nullptr);
            const bool source = eGetBaseClipID(project, clip) == clip;
            const bool hasParent = parent != 0;
            // The icon is drawn after this loop pass has ended, so the lambda copies the colours
            // and &parentColour points into its own copy.
            entries.push_back({int(clip), qstrGetClipName(project, clip), [=] {
                                   return source ? icnClipIcon(10, colour, hasParent ? &parentColour : nullptr, 3, 4)
                                                 : icnClipIcon(6, colour, hasParent ? &parentColour : nullptr, 2, 3);
                               }});
            // Everything the icon depends on goes in, so a recoloured clip causes a rebuild though
            // its ID and name are unchanged.
            signature << QStringLiteral("%1 %2 %3 %4")
                             .arg(colour.rgba())
                             .arg(hasParent ? parentColour.rgba() : 0u)
                             .arg(source)
                             .arg(hasParent);
        }
    }
    for (const Entry& entry : entries)
        signature << QString::number(entry.iId) << entry.qstrText;
    // The same list again is left alone: a refill repaints the box, and the panels refresh
    // their lists at every frame step.
    if (signature == m_qstrlSignature && count() == int(entries.size()))
        return;
    clear();
    m_vecClipIDs.clear();
    for (const Entry& entry : entries) {
        // The ID goes in before its row: adding the first item can select it and signal the
        // change, and a handler that asks for the current ID must find it.
        m_vecClipIDs.push_back(entry.iId);
        addItem(entry.fnIcon(), entry.qstrText);
    }
    m_qstrlSignature = signature;
}
