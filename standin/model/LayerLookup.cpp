// The project's layers by ID, and the current layer, which every part of the stand-in asks for.
#include "model/ProjectModel.h"

namespace standin {

LayerRecord* pFindLayer(CW_ProjectRecord& record, int layer)
{
    for (LayerRecord& entry : record.vecLayers)
        if (entry.iID == layer)
            return &entry;
    return nullptr;
}

LayerRecord* pCurrentLayer(CW_ProjectRecord& record)
{
    return record.viewer.iCurrentLayer > 0 ? pFindLayer(record, record.viewer.iCurrentLayer) : nullptr;
}

void vSetCurrentLayer(CW_ProjectRecord& record, int layer)
{
    record.viewer.iCurrentLayer = layer;
    const int announced = layer > 0 ? layer : 0;
    if (announced == record.iAnnouncedLayer || !record.pToolManager)
        return;
    record.iAnnouncedLayer = announced;
    emit record.pToolManager->selectedLayerChanged(announced);
}

} // namespace standin
