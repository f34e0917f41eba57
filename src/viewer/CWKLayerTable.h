// The list of the project's layers, front-most first: visibility, processing and lock
// switches, the name and the colour the layer is drawn in. Depth changes by dragging a name.
#pragma once

#include "cwbase.h"

#include <QIcon>
#include <QPixmap>
#include <QPoint>
#include <QTableWidget>
#include <vector>

class QAction;

class CWKLayerTable : public QTableWidget {
    Q_OBJECT
public:
    struct LayerEntry {
        QTableWidgetItem* pProcessItem = nullptr;
        QTableWidgetItem* pNameItem = nullptr;
        QTableWidgetItem* pVisibilityItem = nullptr;
        QTableWidgetItem* pLockItem = nullptr;
        QTableWidgetItem* pColourItem = nullptr;
        QString qstrName;
        int iLayerID = 0;
        int iDepthKey = -1;
        bool bSelectedForEdit = false;
        bool bProcessed = false;
        bool bHidden = false;
        bool bActive = true;
        bool bLocked = false;
        bool bAbsent = true;
        int iRow = -1;
        bool bInitialised = false;
    };

    explicit CWKLayerTable(QWidget* parent = nullptr);
    ~CWKLayerTable() override;

    // Brings entries, rows and icons up to date with the engine; a null handle does nothing.
    void vUpdate(CW_Instance project);
    void vClear();
    void vSetRenderWord(const QString& word) { m_qstrRenderWord = word; }
    const QString& qstrGetRenderWord() const { return m_qstrRenderWord; }
    // The layer shown in a row; 0 for no such row.
    int iGetLayerAtRow(int row) const;
    const LayerEntry* pGetEntry(int layer) const;
    QAction* pGetContextAction(int index) const;

signals:
    void layerSelectedForEdit(int layer, bool selected);
    void layerSelectedForRender(int layer, bool render);
    void layerNameChanged(int layer, QString name);
    void renderNameChanged(QString word);
    void layerDepthOrderingChanged();
    void deleteLayerCurrentlySelectedForEdit();
    void duplicateLayerCurrentlySelectedForEdit();
    void alignSurfaceOfLayerCurrentlySelectedForEdit();
    void lockLayerCurrentlySelectedForEdit();
    void hideLayerCurrentlySelectedForEdit();
    void switchOnOffLayerCurrentlySelectedForEdit();
    void updateGUI();
    void updateMainGUI();

public slots:
    void sltItemChanged(QTableWidgetItem* item);
    void sltDeleteLayerAction();
    void sltDuplicateLayerAction();
    void sltAlignLayerSurfaceAction();
    void sltLockLayerAction();
    void sltHideLayerAction();
    void sltSwitchLayerOnOffAction();
    virtual void onRenderNameChanged(QString word);

protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void vPress(QMouseEvent* e);
    void vRebuild();
    void vRefreshColour(LayerEntry& entry, CW_MODULE module);
    void vResetNameBackgrounds();
    void vSizeColumns();
    void vSetRowIcons(int column);
    // Makes the row's layer current while the signal is delivered, then restores.
    void vWithTemporarySelection(void (CWKLayerTable::*signal)(), bool deleting = false);
    LayerEntry* pEntryAtRow(int row);
    bool bReadPayload(const QMimeData* data, int& layer) const;
    void vRemoveAllItems();

    CW_Instance m_pProject = nullptr;
    std::vector<LayerEntry> m_vecEntries;
    std::vector<int> m_vecRowIDs;
    int m_iDropSlot = -1;
    // The row the last press was on: the row the icon clicks and context actions act on.
    // The layer a click or the context menu acts on, by id: the table may be rebuilt while
    // the menu is open, and a row would then name another layer.
    int m_iActionLayer = 0;
    QAction* m_apActions[6] = {};
    bool m_bDragArmed = false;
    int m_iPressedLayer = 0;
    QPoint m_ptPress;
    // A drag in flight: the number its payload carries, so a drop from elsewhere or from
    // an earlier drag is refused.
    quint32 m_uiDragSerial = 0;
    bool m_bDragging = false;
    bool m_bRebuilding = false;
    QIcon m_icnViewOn, m_icnViewOff, m_icnProcessOn, m_icnProcessOff, m_icnLockOn, m_icnLockOff;
    QPixmap m_pixDragCursor;
    QString m_qstrRenderWord;
};
