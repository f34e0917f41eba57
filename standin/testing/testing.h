// Test-only controls of the engine stand-in: every room's controls, and those of the test
// API's own (projects made and reset, call-backs from other threads).
#pragma once

#include "cwbase.h"
#include "modules/TestHooks.h"

#include <functional>
#include <vector>

struct CW_CallbackStruct;

namespace standin::testing {

// A fresh, empty project in the registry.
CW_Instance pCreateProject();
// Closes every project and forgets open files and call-back settings.
void vReset();
// Runs a call on the engine's call-back record from a std::thread, the way the engine
// calls back from a worker, and returns when that thread has ended. With
// processEventsWhileWaiting the calling thread keeps handling events meanwhile, which a
// call-back that waits for the user-interface thread needs.
void vCallFromOtherThread(const std::function<void(CW_CallbackStruct&)>& call, bool processEventsWhileWaiting = true);
// The edge width calls the project received, in order.
std::vector<CW_ProjectRecord::EdgeWidthCall> vecGetEdgeWidthCalls(CW_Instance project);
// Selects a point of the current layer's shape, as a click on it would; -1 selects no point
// and no surface corner.
void vSetSelectedShapePoint(CW_Instance project, int point);

} // namespace standin::testing
