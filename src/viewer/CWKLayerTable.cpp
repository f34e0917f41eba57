/*
 * Keeps a table of the project's layers in step with the engine and turns clicks, menu actions,
 * renames and drags into signals or engine calls. vUpdate copies the engine's state into
 * m_vecEntries, a vector indexed by layer ID, and then either rebuilds the rows or swaps just the
 * icons that differ. The table owns the items it shows, but the colour items are taken back and
 * reused across rebuilds. m_bRebuilding is raised while the code itself rebuilds rows or sets a
 * name, so that sltItemChanged does not take this for a rename by the user. Presses record a layer
 * ID rather than a row, since a rebuild can renumber the rows.
 */
#include "CWKLayerTable.h"

#include "app/CWKGUIThreadedProcess.h"
#include "app/MessageBoxes.h"
#include "app/ProductStrings.h"
#include "app/ResourceLoading.h"
#include "app/ShellAccessors.h"
#include "velmor.h"
#include "velmor/layers.h"
#include "widgets/CWKControlForm.h"

#include <QAction>
#include <QDataStream>
#include <QDrag>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// The drag handlers test for this format, and mouseMoveEvent and bReadPayload write and read under
// it, so the sides must share the one constant.
const QString kqstrLayerMime = QStringLiteral("PnLayer");

// These are the table's column indexes; setColumnCount(5) in the constructor has to grow with
// them.
enum { kColVisibility = 0, kColProcess = 1, kColLock = 2, kColName = 3, kColColour = 4 };

// Without a current control form the answer is CW_MODULE_NONE, which vUpdate treats as "nothing
// processed" and vRefreshColour as "no swatch".
CW_MODULE eLtCurrentModule()
{
    CWKControlForm* page = pGetCurrentControlForm();
    return page ? page->eGetModule() : CW_MODULE_NONE;
}

// The flags leave out selectable, editable and draggable, so an icon cell does nothing by itself
// and its clicks are handled in vPress. The caller owns the item until setItem hands it to the
// table.
QTableWidgetItem* pLtIconItem(const QIcon& icon, const QString& tip, int size)
{
    auto* item = new QTableWidgetItem;
    item->setIcon(icon);
    item->setToolTip(tip);
    item->setFlags(Qt::ItemIsEnabled);
    item->setSizeHint(QSize(size, size));
    return item;
}

// Shared by the tables of the process and incremented before use, so the first drag gets 1 while 0
// stands for "no drag under way".
quint32 g_uiLtDragSerial = 0;

} // namespace

CWKLayerTable::CWKLayerTable(QWidget* parent)
    : QTableWidget(parent)
    , m_icnViewOn(qicnGetResourceIconSet(QStringLiteral("LayerTableView_ON.png")))
    , m_icnViewOff(qicnGetResourceIconSet(QStringLiteral("LayerTableView_OFF.png")))
    , m_icnProcessOn(qicnGetResourceIconSet(QStringLiteral("LayerTableProcess_ON.png")))
    , m_icnProcessOff(qicnGetResourceIconSet(QStringLiteral("LayerTableProcess_OFF.png")))
    , m_icnLockOn(qicnGetResourceIconSet(QStringLiteral("LayerTableLock_ON.png")))
    , m_icnLockOff(qicnGetResourceIconSet(QStringLiteral("LayerTableLock_OFF.png")))
    , m_pixDragCursor(qpixGetResourcePixmap(QStringLiteral("/Resources/UpDownArrows.png")))
    , m_qstrRenderWord(qstrGetRenderActionText(qstrGetProduct()))
{
    setColumnCount(5);
    auto* viewHeader = new QTableWidgetItem;
    viewHeader->setIcon(m_icnViewOn);
    setHorizontalHeaderItem(kColVisibility, viewHeader);
    auto* processHeader = new QTableWidgetItem;
    processHeader->setIcon(m_icnProcessOn);
    setHorizontalHeaderItem(kColProcess, processHeader);
    auto* lockHeader = new QTableWidgetItem;
    lockHeader->setIcon(m_icnLockOn);
    setHorizontalHeaderItem(kColLock, lockHeader);
    auto* nameHeader = new QTableWidgetItem(tr("Layer name"));
    nameHeader->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setHorizontalHeaderItem(kColName, nameHeader);
    setHorizontalHeaderItem(kColColour, new QTableWidgetItem(QString()));
    // The fixed columns get their widths from vSizeColumns, and the name column stretches over
    // what is left.
    for (int column : {kColVisibility, kColProcess, kColLock, kColColour})
        horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(kColName, QHeaderView::Stretch);
    horizontalHeader()->setSectionsClickable(false);
    // A section cannot be made narrower than this minimum, so it has to stay below the 18 and 22
    // pixels that vSizeColumns asks for.
    horizontalHeader()->setMinimumSectionSize(12);
    verticalHeader()->setDefaultSectionSize(20);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setShowGrid(false);

    // With this policy Qt builds the context menu from the widget's own actions, which is why the
    // loop below calls addAction.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    setDragEnabled(true);
    setDropIndicatorShown(true);
    setAcceptDrops(true);
    // Qt's own selection is switched off because the selected layer lives in bSelectedForEdit and
    // is drawn by paintEvent.
    setSelectionMode(QAbstractItemView::NoSelection);
    // Typing must not open the name editor; the other triggers, such as a double click, stay as
    // they were.
    setEditTriggers(editTriggers() & ~QAbstractItemView::AnyKeyPressed);
    connect(this, &QTableWidget::itemChanged, this, &CWKLayerTable::sltItemChanged);
    connect(this, &CWKLayerTable::renderNameChanged, this, &CWKLayerTable::onRenderNameChanged);

    // The order matters: vPress rewrites the texts at indexes 3, 4 and 5 (lock, hide, deactivate),
    // and pGetContextAction hands the actions out by the same index.
    const std::pair<QString, void (CWKLayerTable::*)()> actions[6]
        = {{tr("&Delete Layer"), &CWKLayerTable::sltDeleteLayerAction},
            {tr("&Duplicate Layer"), &CWKLayerTable::sltDuplicateLayerAction},
            {tr("&Reset Layer Surface"), &CWKLayerTable::sltAlignLayerSurfaceAction},
            {tr("&Lock Layer"), &CWKLayerTable::sltLockLayerAction},
            {tr("&Hide Layer"), &CWKLayerTable::sltHideLayerAction},
            {tr("&Deactivate Layer"), &CWKLayerTable::sltSwitchLayerOnOffAction}};
    for (int i = 0; i < 6; ++i) {
        m_apActions[i] = new QAction(actions[i].first, this);
        connect(m_apActions[i], &QAction::triggered, this, actions[i].second);
        addAction(m_apActions[i]);
    }
}

// A colour item may be held by its entry without being in the table, where the base class would
// not delete it, so vClear has to run first.
CWKLayerTable::~CWKLayerTable()
{
    vClear();
}

QAction* CWKLayerTable::pGetContextAction(int index) const
{
    return index >= 0 && index < 6 ? m_apActions[index] : nullptr;
}

// rowAt gives -1 below the last row, which ends here as 0. No layer can be mistaken for that,
// since vUpdate skips IDs of 0 and less.
int CWKLayerTable::iGetLayerAtRow(int row) const
{
    return row >= 0 && row < int(m_vecRowIDs.size()) ? m_vecRowIDs[std::size_t(row)] : 0;
}

// Slot 0 stays absent, so 0 gives null just like an unknown ID. The pointer goes into m_vecEntries
// and is stale once vUpdate grows the vector or vClear empties it.
const CWKLayerTable::LayerEntry* CWKLayerTable::pGetEntry(int layer) const
{
    if (layer < 0 || layer >= int(m_vecEntries.size()) || m_vecEntries[std::size_t(layer)].bAbsent)
        return nullptr;
    return &m_vecEntries[std::size_t(layer)];
}

CWKLayerTable::LayerEntry* CWKLayerTable::pEntryAtRow(int row)
{
    const int id = iGetLayerAtRow(row);
    if (id <= 0 || id >= int(m_vecEntries.size()) || m_vecEntries[std::size_t(id)].bAbsent)
        return nullptr;
    return &m_vecEntries[std::size_t(id)];
}

// Every item out of the table; the colour items stay with their entries.
void CWKLayerTable::vRemoveAllItems()
{
    for (int row = 0; row < rowCount(); ++row)
        for (int column = 0; column < columnCount(); ++column) {
            // takeItem passes ownership to this code, so an item must either be deleted here or
            // still be held by an entry as its colour item.
            QTableWidgetItem* taken = takeItem(row, column);
            const bool isColour = taken
                && std::any_of(m_vecEntries.begin(), m_vecEntries.end(),
                    [taken](const LayerEntry& e) { return e.pColourItem == taken; });
            if (!isColour)
                delete taken;
        }
    // The pointers would dangle after the deletions above. A row of -1 also keeps paintEvent and
    // bReadPayload from using an entry that has no row.
    for (LayerEntry& entry : m_vecEntries) {
        entry.pProcessItem = entry.pNameItem = entry.pVisibilityItem = entry.pLockItem = nullptr;
        entry.iRow = -1;
    }
}

// The order is needed: vRemoveAllItems recognises colour items by looking through the entries, so
// these must still exist. Only then are the colour items deleted and the entries dropped.
void CWKLayerTable::vClear()
{
    m_bRebuilding = true;
    vRemoveAllItems();
    for (LayerEntry& entry : m_vecEntries)
        delete entry.pColourItem;
    setRowCount(0);
    m_vecEntries.clear();
    m_vecRowIDs.clear();
    horizontalHeader()->hide();
    m_bRebuilding = false;
}

// Compares the engine's answers with the stored entries layer by layer and notes what kind of
// change was found. New layers and changed depths force a full rebuild, while a change of
// selection or of a switch is shown on the existing items.
void CWKLayerTable::vUpdate(CW_Instance project)
{
    if (!project)
        return;
    m_pProject = project;
    const int current = iGetCurrentSelectionID(project);
    const std::vector<int> ids = pglGetLayerIDList(project);
    // Returns early only when there is also nothing to take away. An empty list with entries left
    // goes on, so that they are marked absent and their rows vanish.
    if (ids.empty() && m_vecEntries.empty())
        return;
    const unsigned int frame = uiGetFrameNumber(project);
    const CW_MODULE module = eLtCurrentModule();
    bool rebuild = false, selectionChanged = false, hiddenChanged = false, lockChanged = false;
    bool processChanged = false, appeared = false, disappeared = false;
    // Runs parallel to m_vecEntries and must be resized together with it, because the loop after
    // this one indexes both by layer ID.
    std::vector<bool> seen(m_vecEntries.size(), false);
    for (int id : ids) {
        if (id <= 0)
            continue;
        bool fresh = false;
        // IDs are used as indexes. If ID 5 arrives while the vector holds 3 entries, it grows to
        // 6, and slots 3 and 4 stay absent until such IDs turn up.
        if (id >= int(m_vecEntries.size())) {
            m_vecEntries.resize(std::size_t(id) + 1);
            seen.resize(m_vecEntries.size(), false);
            fresh = true;
        }
        // The reference is taken after the resize, which may move the entries in memory.
        LayerEntry& entry = m_vecEntries[std::size_t(id)];
        // A slot that was a mere gap until now is set up here as well; its bInitialised is still
        // false.
        if (fresh || !entry.bInitialised) {
            delete entry.pColourItem;
            entry = LayerEntry();
            entry.bAbsent = false;
            entry.iLayerID = id;
            entry.qstrName = qstrGetLayerName(project, id);
            entry.bInitialised = true;
            rebuild = true;
        }
        seen[std::size_t(id)] = true;
        // A layer that comes back, for instance after an undo, finds its old slot initialised, so
        // just its row has to be made again.
        if (entry.bAbsent) {
            entry.bAbsent = false;
            appeared = true;
        }
        const int depth = iGetLayerDepth(project, id);
        if (depth != entry.iDepthKey) {
            entry.iDepthKey = depth;
            rebuild = true;
        }
        entry.qstrName = qstrGetLayerName(project, id);
        // A name the engine changed by itself (a rename undone or redone) shows at once.
        if (entry.pNameItem && entry.pNameItem->text() != entry.qstrName) {
            // setText emits itemChanged, and the flag keeps sltItemChanged out of it.
            m_bRebuilding = true;
            entry.pNameItem->setText(entry.qstrName);
            m_bRebuilding = false;
        }
        const bool selected = id == current;
        selectionChanged = selectionChanged || selected != entry.bSelectedForEdit;
        entry.bSelectedForEdit = selected;
        // Without a parameter set the switches keep their last values. They are sampled at the
        // current frame, so going to another frame can change the icons.
        if (CW_LayerParameterSet* parameters = pGetLayerParameters(project, id)) {
            const bool hidden = pGetLayerHidden(parameters)->valueAt(float(frame));
            const bool locked = pGetLayerLocked(parameters)->valueAt(float(frame));
            // No change is noted for this one because no icon shows it; vPress reads it for the
            // text of the menu action.
            entry.bActive = pGetLayerSwitchedOn(parameters)->valueAt(float(frame));
            hiddenChanged = hiddenChanged || hidden != entry.bHidden;
            lockChanged = lockChanged || locked != entry.bLocked;
            entry.bHidden = hidden;
            entry.bLocked = locked;
        }
        // The processed state belongs to the current module, so switching modules can change this
        // icon without the layer itself having changed.
        const bool processed = module != CW_MODULE_NONE && bGetRenderLayer(project, module, id);
        processChanged = processChanged || processed != entry.bProcessed;
        entry.bProcessed = processed;
        vRefreshColour(entry, module);
    }
    // A layer missing from the engine's list is marked and not erased, because erasing would shift
    // the later entries away from their IDs.
    for (std::size_t id = 0; id < m_vecEntries.size(); ++id) {
        LayerEntry& entry = m_vecEntries[id];
        if (!entry.bAbsent && !seen[id]) {
            entry.bAbsent = true;
            disappeared = true;
        }
    }
    // The rebuild creates the items from the fresh entries, so the finer refreshes below would
    // repeat its work.
    if (rebuild) {
        vRebuild();
        return;
    }
    if (selectionChanged)
        vResetNameBackgrounds();
    if (hiddenChanged)
        vSetRowIcons(kColVisibility);
    if (lockChanged)
        vSetRowIcons(kColLock);
    if (processChanged)
        vSetRowIcons(kColProcess);
    // Reached when known layers came back or went away: the number of rows is then wrong although
    // no depth changed.
    if (appeared || disappeared)
        vRebuild();
}

// Gives the entry a swatch in the colour the engine reports, or removes the swatch when there is
// no module or no colour. The item is reused, so a colour change replaces just its icon.
void CWKLayerTable::vRefreshColour(LayerEntry& entry, CW_MODULE module)
{
    CW_Color colour;
    if (module != CW_MODULE_NONE && bGetSelectionCurrentStateColor(m_pProject, module, entry.iLayerID, &colour)) {
        if (!entry.pColourItem)
            entry.pColourItem = pLtIconItem(QIcon(), tr("Shows colour of layer in its current state"), 12);
        QPixmap swatch(12, 12);
        // Clamps, scales and rounds to the nearest step: 0.5 gives 128.0 and so 128, while 1.2 is
        // clamped to 1.0, gives 255.5 and is cut to 255.
        auto channel = [](float c) { return int(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f); };
        swatch.fill(QColor(channel(colour.r), channel(colour.g), channel(colour.b), 255));
        entry.pColourItem->setIcon(QIcon(swatch));
    } else if (entry.pColourItem) {
        // Out of the table first when it shows there.
        if (entry.iRow >= 0 && entry.iRow < rowCount() && item(entry.iRow, kColColour) == entry.pColourItem)
            takeItem(entry.iRow, kColColour);
        delete entry.pColourItem;
        entry.pColourItem = nullptr;
    }
}

// Makes the rows anew from the entries that are present, without asking the engine, so iDepthKey,
// the names and the switches must be current beforehand.
void CWKLayerTable::vRebuild()
{
    std::vector<std::pair<int, int>> order;
    for (const LayerEntry& entry : m_vecEntries)
        if (!entry.bAbsent && entry.bInitialised)
            order.emplace_back(entry.iLayerID, entry.iDepthKey);
    // The highest depth key comes first, and equal keys keep the ID order in which they were
    // collected. Layers 1, 2 and 3 with keys 0, 5 and 5 give the rows 2, 3, 1.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    m_bRebuilding = true;
    // Has to come before setRowCount, which deletes the items of the rows it removes, including
    // colour items that the entries still point to.
    vRemoveAllItems();
    setRowCount(int(order.size()));
    m_vecRowIDs.assign(order.size(), 0);
    const QString processTip = tr("%1 this layer").arg(m_qstrRenderWord);
    for (int row = 0; row < int(order.size()); ++row) {
        LayerEntry& entry = m_vecEntries[std::size_t(order[std::size_t(row)].first)];
        entry.pNameItem = new QTableWidgetItem(entry.qstrName);
        entry.pNameItem->setToolTip(tr("Click to select, drag to change layer depth, double click to rename"));
        // Leaving out ItemIsSelectable goes with the NoSelection mode. The editable flag is what
        // allows a double click to open the name editor.
        entry.pNameItem->setFlags(
            Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
        setItem(row, kColName, entry.pNameItem);
        entry.pProcessItem = pLtIconItem(entry.bProcessed ? m_icnProcessOn : m_icnProcessOff, processTip, 18);
        setItem(row, kColProcess, entry.pProcessItem);
        entry.pVisibilityItem = pLtIconItem(entry.bHidden ? m_icnViewOff : m_icnViewOn, tr("Hide this layer"), 18);
        setItem(row, kColVisibility, entry.pVisibilityItem);
        entry.pLockItem = pLtIconItem(entry.bLocked ? m_icnLockOn : m_icnLockOff, tr("Lock this layer"), 18);
        setItem(row, kColLock, entry.pLockItem);
        if (entry.pColourItem)
            setItem(row, kColColour, entry.pColourItem);
        // Both directions are set together: entry to row for painting and dropping, row to layer
        // for clicks. They must agree until the next rebuild.
        entry.iRow = row;
        m_vecRowIDs[std::size_t(row)] = entry.iLayerID;
    }
    horizontalHeader()->show();
    vSizeColumns();
    m_bRebuilding = false;
    vResetNameBackgrounds();
}

// Beyond the brush, the call asks for a repaint of the viewport. The selection lines and the drop
// line come from paintEvent, so callers use this method to make changes to bSelectedForEdit or
// m_iDropSlot visible.
void CWKLayerTable::vResetNameBackgrounds()
{
    for (const LayerEntry& entry : m_vecEntries)
        if (!entry.bAbsent && entry.pNameItem)
            entry.pNameItem->setBackground(palette().brush(QPalette::Base));
    viewport()->update();
}

// Changes icons on the existing items, so rows and an open editor stay in place. The name and
// colour columns have no branch here.
void CWKLayerTable::vSetRowIcons(int column)
{
    for (const LayerEntry& entry : m_vecEntries) {
        if (entry.bAbsent)
            continue;
        if (column == kColVisibility && entry.pVisibilityItem)
            entry.pVisibilityItem->setIcon(entry.bHidden ? m_icnViewOff : m_icnViewOn);
        else if (column == kColLock && entry.pLockItem)
            entry.pLockItem->setIcon(entry.bLocked ? m_icnLockOn : m_icnLockOff);
        else if (column == kColProcess && entry.pProcessItem)
            entry.pProcessItem->setIcon(entry.bProcessed ? m_icnProcessOn : m_icnProcessOff);
    }
}

// The text is built from m_qstrRenderWord and not from the argument, so vSetRenderWord has to be
// called before renderNameChanged is emitted.
void CWKLayerTable::onRenderNameChanged(QString)
{
    const QString tip = tr("%1 this layer").arg(m_qstrRenderWord);
    for (const LayerEntry& entry : m_vecEntries)
        if (!entry.bAbsent && entry.pProcessItem)
            entry.pProcessItem->setToolTip(tip);
}

// The signals name no layer; their receivers work on the engine's current selection. With layer 4
// selected and the eye of layer 7 clicked, 7 is made current, the signal runs, and 4 is selected
// again. The target comes from m_iActionLayer, so vPress must have run before.
void CWKLayerTable::vWithTemporarySelection(void (CWKLayerTable::*signal)(), bool deleting)
{
    const LayerEntry* entry = pGetEntry(m_iActionLayer);
    if (!entry || !m_pProject || !bIsValidInstance(m_pProject))
        return;
    // Copied, because a receiver may refresh the table and so move or reset the entry.
    const int id = entry->iLayerID;
    int remembered = iGetCurrentSelectionID(m_pProject);
    // A negative answer means there is no selection to remember, and 0 is handed back in its
    // place.
    if (remembered < 0)
        remembered = 0;
    // The engine's answers may throw; what the panel shows comes back with the refresh.
    bCallReported(this, [&] {
        bSetCurrentSelection(m_pProject, id, false);
        emit(this->*signal)();
        // When the deleted layer was itself the selection, its ID must not be selected again. The
        // instance is checked once more because the receivers ran in between.
        if (!(deleting && remembered == id) && bIsValidInstance(m_pProject))
            bSetCurrentSelection(m_pProject, remembered, false);
    });
    emit updateMainGUI();
}

// Passing true is what keeps the removed layer from being selected again afterwards.
void CWKLayerTable::sltDeleteLayerAction()
{
    vWithTemporarySelection(&CWKLayerTable::deleteLayerCurrentlySelectedForEdit, true);
}

void CWKLayerTable::sltDuplicateLayerAction()
{
    vWithTemporarySelection(&CWKLayerTable::duplicateLayerCurrentlySelectedForEdit);
}

void CWKLayerTable::sltAlignLayerSurfaceAction()
{
    vWithTemporarySelection(&CWKLayerTable::alignSurfaceOfLayerCurrentlySelectedForEdit);
}

void CWKLayerTable::sltLockLayerAction()
{
    vWithTemporarySelection(&CWKLayerTable::lockLayerCurrentlySelectedForEdit);
}

void CWKLayerTable::sltHideLayerAction()
{
    vWithTemporarySelection(&CWKLayerTable::hideLayerCurrentlySelectedForEdit);
}

void CWKLayerTable::sltSwitchLayerOnOffAction()
{
    vWithTemporarySelection(&CWKLayerTable::switchOnOffLayerCurrentlySelectedForEdit);
}

// Reached after the user has edited a name cell. The engine's name is the reference: the typed
// text is offered through layerNameChanged, and the cell then shows whatever the engine holds.
void CWKLayerTable::sltItemChanged(QTableWidgetItem* changed)
{
    if (m_bRebuilding || !changed || changed->column() != kColName)
        return;
    for (LayerEntry& entry : m_vecEntries) {
        if (entry.bAbsent || entry.pNameItem != changed)
            continue;
        // Without a project the stored name takes the engine's place.
        const QString engineName = m_pProject ? qstrGetLayerName(m_pProject, entry.iLayerID) : entry.qstrName;
        // A name is kept without surrounding blanks; an empty one is refused.
        const QString typed = changed->text().trimmed();
        // Nothing is sent for an empty or unchanged name, but the cell is put right. With the
        // engine name "Sky", typing " Sky " trims to an equal name, and the blanks are removed
        // from the cell.
        if (typed.isEmpty() || typed == engineName) {
            if (changed->text() != engineName) {
                m_bRebuilding = true;
                changed->setText(engineName);
                m_bRebuilding = false;
            }
            return;
        }
        // The ID is copied because receivers of the signal may call vUpdate, after which the entry
        // reference could be stale.
        const int id = entry.iLayerID;
        emit layerNameChanged(id, typed);
        // The cell shows the name the engine kept (trimmed, or the old one when refused).
        if (m_pProject && bIsValidInstance(m_pProject) && pGetEntry(id) && pGetEntry(id)->pNameItem == changed) {
            // Reached only if the entry still holds this very item. A rebuild during the signal
            // would have deleted it, and changed must not be touched then.
            m_bRebuilding = true;
            changed->setText(qstrGetLayerName(m_pProject, id));
            m_bRebuilding = false;
        }
        clearSelection();
        clearFocus();
        return;
    }
}

// Printable keys from space (32) to tilde (126), with no modifier but Shift, are left unhandled so
// that they pass on to the parent widget. Ctrl combinations and keys such as the arrows still
// reach the table.
bool CWKLayerTable::event(QEvent* e)
{
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() >= 32 && key->key() <= 126 && (key->modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier) {
            e->ignore();
            return false;
        }
    }
    return QTableWidget::event(e);
}

// Shared by single and double presses. It records the target layer for whatever follows, acts at
// once on the icon columns, and merely arms a possible drag on the name column.
void CWKLayerTable::vPress(QMouseEvent* e)
{
    const QPoint at = e->position().toPoint();
    const int row = rowAt(at.y());
    const int column = columnAt(at.x());
    LayerEntry* entry = pEntryAtRow(row);
    // Set for whichever button is pressed, so the context menu acts on the layer under the
    // pointer. Over empty space it becomes 0, and vWithTemporarySelection then does nothing.
    m_iActionLayer = entry ? entry->iLayerID : 0;
    if (e->button() == Qt::LeftButton && entry) {
        if (column == kColName) {
            // Whether this is a click or a drag is settled later: mouseMoveEvent starts a drag
            // after enough movement, otherwise mouseReleaseEvent toggles the selection.
            m_bDragArmed = true;
            m_iPressedLayer = entry->iLayerID;
            m_ptPress = at;
            m_iDropSlot = -1;
        } else if (column == kColProcess) {
            // Flipped here for an immediate response; the next vUpdate replaces the value with the
            // engine's own.
            entry->bProcessed = !entry->bProcessed;
            entry->pProcessItem->setIcon(entry->bProcessed ? m_icnProcessOn : m_icnProcessOff);
            emit layerSelectedForRender(entry->iLayerID, entry->bProcessed);
        } else if (column == kColVisibility) {
            // Unlike the process switch, the hide and lock icons are not flipped here. They follow
            // when vUpdate reads the new state.
            vWithTemporarySelection(&CWKLayerTable::hideLayerCurrentlySelectedForEdit);
        } else if (column == kColLock) {
            vWithTemporarySelection(&CWKLayerTable::lockLayerCurrentlySelectedForEdit);
        }
    } else if (e->button() == Qt::RightButton && entry) {
        // The texts name the opposite of the layer's present state and are set during the press,
        // ahead of the user's choice in the menu.
        m_apActions[3]->setText(entry->bLocked ? QStringLiteral("Unlock Layer") : QStringLiteral("Lock Layer"));
        m_apActions[4]->setText(entry->bHidden ? QStringLiteral("Show Layer") : QStringLiteral("Hide Layer"));
        m_apActions[5]->setText(entry->bActive ? QStringLiteral("Deactivate Layer") : QStringLiteral("Activate Layer"));
    }
}

void CWKLayerTable::mousePressEvent(QMouseEvent* e)
{
    QTableWidget::mousePressEvent(e);
    vPress(e);
    clearSelection();
}

void CWKLayerTable::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Qt delivers the second press of a quick pair as a double click, so vPress runs here too;
    // otherwise fast clicks on an icon would lose every other switch.
    vPress(e);
    QTableWidget::mouseDoubleClickEvent(e);
    clearSelection();
}

void CWKLayerTable::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_bDragArmed || m_bDragging) {
        QTableWidget::mouseMoveEvent(e);
        return;
    }
    const QPoint at = e->position().toPoint();
    // Less than 4 pixels on both axes still counts as a click. From (100, 50), a move to (103, 53)
    // does nothing, while (104, 50) starts the drag.
    if (std::abs(at.x() - m_ptPress.x()) < 4 && std::abs(at.y() - m_ptPress.y()) < 4)
        return;
    const LayerEntry* entry = pGetEntry(m_iPressedLayer);
    if (!entry) {
        m_bDragArmed = false;
        return;
    }
    // By value: the layer, the row it was dragged from and this drag's number.
    m_uiDragSerial = ++g_uiLtDragSerial;
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    // Order and types must match what bReadPayload reads: an unsigned 32-bit number, then two
    // signed ones.
    out << m_uiDragSerial << qint32(entry->iLayerID) << qint32(entry->iRow);
    // The drag takes over the mime data, and Qt disposes of the drag object after exec.
    auto* data = new QMimeData;
    data->setData(kqstrLayerMime, payload);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    if (!m_pixDragCursor.isNull()) {
        drag->setDragCursor(m_pixDragCursor, Qt::CopyAction);
        drag->setDragCursor(m_pixDragCursor, Qt::MoveAction);
        drag->setDragCursor(m_pixDragCursor, Qt::LinkAction);
    }
    m_bDragging = true;
    // Blocks until the drag ends while the drag events below are delivered from inside it.
    // m_bDragging prevents a second drag meanwhile. A drop may rebuild the rows, so entry is not
    // used after this call.
    drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::MoveAction);
    m_bDragging = false;
    // With 0 as the number, bReadPayload refuses payloads again. Disarming below keeps a later
    // release from counting as a click.
    m_uiDragSerial = 0;
    m_bDragArmed = false;
}

// Still being armed means that a press on a name did not become a drag. Clicking the selected
// layer deselects it; clicking another moves the selection there.
void CWKLayerTable::mouseReleaseEvent(QMouseEvent*)
{
    if (!m_bDragArmed)
        return;
    m_bDragArmed = false;
    if (m_iPressedLayer <= 0 || m_iPressedLayer >= int(m_vecEntries.size()))
        return;
    LayerEntry& entry = m_vecEntries[std::size_t(m_iPressedLayer)];
    if (entry.bAbsent)
        return;
    entry.bSelectedForEdit = !entry.bSelectedForEdit;
    // Keeps at most one entry selected among those present, as vUpdate does by comparing with the
    // engine's single current ID.
    if (entry.bSelectedForEdit)
        for (LayerEntry& other : m_vecEntries)
            if (&other != &entry && !other.bAbsent)
                other.bSelectedForEdit = false;
    vResetNameBackgrounds();
    emit layerSelectedForEdit(entry.iLayerID, entry.bSelectedForEdit);
}

// Writes layer only when it returns true. The row in the payload is read but not used: dropEvent
// takes the entry's present row, which may have changed since the drag began.
bool CWKLayerTable::bReadPayload(const QMimeData* data, int& layer) const
{
    if (!data || !data->hasFormat(kqstrLayerMime) || m_uiDragSerial == 0)
        return false;
    QDataStream in(data->data(kqstrLayerMime));
    quint32 serial = 0;
    qint32 id = 0;
    qint32 row = -1;
    in >> serial >> id >> row;
    if (in.status() != QDataStream::Ok || serial != m_uiDragSerial)
        return false;
    const LayerEntry* entry = pGetEntry(id);
    // dropEvent subtracts this row from the drop slot, so an entry without a row cannot be
    // accepted.
    if (!entry || entry->iRow < 0)
        return false;
    layer = id;
    return true;
}

void CWKLayerTable::dragEnterEvent(QDragEnterEvent* e)
{
    if (e->source() != this || !e->mimeData()->hasFormat(kqstrLayerMime)) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
}

// Turns the pointer position into a slot, the gap between rows where the layer would land: 0 lies
// above the first row and rowCount() below the last.
void CWKLayerTable::dragMoveEvent(QDragMoveEvent* e)
{
    if (e->source() != this || !e->mimeData()->hasFormat(kqstrLayerMime)) {
        e->ignore();
        return;
    }
    const QPoint at = e->position().toPoint();
    int slot = -1;
    for (int row = rowCount() - 1; row >= 0 && slot < 0; --row) {
        const QRect cell = visualRect(model()->index(row, kColName));
        if (at.x() < cell.left() || at.x() > cell.right())
            continue;
        // The upper half of a cell means the gap above it, the lower half the gap below. If row 2
        // spans 40 to 59, the middle is 49: y = 45 gives slot 2 and y = 55 gives slot 3.
        const int middle = (cell.top() + cell.bottom()) / 2;
        if (at.y() >= cell.top() && at.y() <= middle)
            slot = row;
        else if (at.y() > middle && at.y() <= cell.bottom())
            slot = row + 1;
    }
    // Outside the name cells slot stays -1 and the last gap found remains in force. Repainting
    // just on a change saves work, as move events come often.
    if (slot >= 0 && slot != m_iDropSlot) {
        m_iDropSlot = slot;
        vResetNameBackgrounds();
    }
    e->setDropAction(Qt::MoveAction);
    e->accept();
}

void CWKLayerTable::dragLeaveEvent(QDragLeaveEvent* e)
{
    // Without a slot the drop line disappears, and a drop would move nothing until dragMoveEvent
    // finds a new gap.
    m_iDropSlot = -1;
    vResetNameBackgrounds();
    e->accept();
}

void CWKLayerTable::dropEvent(QDropEvent* e)
{
    int layer = 0;
    if (e->source() != this || !bReadPayload(e->mimeData(), layer)) {
        e->ignore();
        return;
    }
    const LayerEntry& entry = m_vecEntries[std::size_t(layer)];
    int steps = 0;
    if (m_iDropSlot >= 0) {
        // Slots are counted with the dragged row still in place, so a move downwards is one step
        // shorter. From row 1, slot 3 gives 2 and then 1 step back, slot 0 gives 1 step forward,
        // and slots 1 and 2 both give 0.
        steps = m_iDropSlot - entry.iRow;
        if (steps > 0)
            --steps;
    }
    if (steps != 0 && bIsExecutingThreaded()) {
        vShowInformation(this, tr("Layer depth cannot be changed during %1ing").arg(m_qstrRenderWord));
    } else if (steps != 0 && m_pProject && bIsValidInstance(m_pProject)) {
        bCallReported(this, [&] {
            // The engine moves a layer relative to its neighbours, so a longer move is made of
            // repeated single calls.
            for (int i = 0; i < std::abs(steps); ++i)
                if (steps < 0)
                    bBringLayerForwards(m_pProject, layer);
                else
                    bSendLayerBackwards(m_pProject, layer);
            // Shifting one layer can change the keys of others, and vRebuild sorts by the stored
            // keys, so they are read again first.
            for (LayerEntry& each : m_vecEntries)
                if (!each.bAbsent)
                    each.iDepthKey = iGetLayerDepth(m_pProject, each.iLayerID);
        });
        vRebuild();
        emit layerDepthOrderingChanged();
    }
    m_iDropSlot = -1;
    vResetNameBackgrounds();
    e->setDropAction(Qt::MoveAction);
    e->accept();
}

// The base class paints first so that the selection lines and the drop line end up on top of the
// cells.
void CWKLayerTable::paintEvent(QPaintEvent* e)
{
    QTableWidget::paintEvent(e);
    QPainter painter(viewport());
    const QColor highlight = palette().color(QPalette::Highlight);
    for (const LayerEntry& entry : m_vecEntries) {
        if (entry.bAbsent || !entry.bSelectedForEdit || entry.iRow < 0)
            continue;
        const QRect cell = visualRect(model()->index(entry.iRow, kColName));
        painter.setPen(QPen(highlight, 1));
        painter.drawLine(cell.left(), cell.top(), cell.right(), cell.top());
        painter.drawLine(cell.left(), cell.bottom(), cell.right(), cell.bottom());
    }
    if (m_iDropSlot >= 0 && rowCount() > 0) {
        const QRect first = visualRect(model()->index(0, kColName));
        // The bottom of a QRect is inclusive, hence the + 1. Using the first row's height for the
        // others relies on rows of equal height.
        const int h = first.bottom() - first.top() + 1;
        // The line is 2 pixels thick and straddles the boundary. With five 20-pixel rows from y =
        // 0, slot 2 covers 39 and 40; slot 0 starts at 0 and slot 5 at 98, which keeps both inside
        // the rows.
        int y = first.top() + h * m_iDropSlot - 1;
        if (m_iDropSlot == 0)
            y = first.top();
        else if (m_iDropSlot == rowCount())
            y -= 1;
        painter.fillRect(QRect(first.left(), y, first.width(), 2), highlight);
    }
}

void CWKLayerTable::resizeEvent(QResizeEvent* e)
{
    vSizeColumns();
    QTableWidget::resizeEvent(e);
}

// The icon columns hold their 18-pixel cells and the swatch its 12 pixels, whatever the
// header would ask, so that a narrow dock still shows the name and the swatch.
void CWKLayerTable::vSizeColumns()
{
    for (int column : {kColProcess, kColVisibility, kColLock, kColColour, kColName})
        resizeColumnToContents(column);
    // Comes after the fit to contents because the later width wins.
    for (int column : {kColProcess, kColVisibility, kColLock})
        horizontalHeader()->resizeSection(column, 22);
    horizontalHeader()->resizeSection(kColColour, 18);
}
