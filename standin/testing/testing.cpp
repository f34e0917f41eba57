/*
 * Creates test projects and puts shared test settings back: file moves work again (-1), work-ahead
 * is on and the viewer draws frames (0).
 */
#include "testing/testing.h"

#include "model/ProjectModel.h"

namespace standin::testing {

CW_Instance pCreateProject()
{
    return ProjectRegistry::instance().pCreate();
}

void vReset()
{
    ProjectRegistry::instance().vCloseAll();
    vResetImageIO();
    vResetFrameSteps();
    vResetProjectFiles();
    vSetSubsystemDefinitions({});
    vResetProgramSettings();
    vFailFileMovesAfter(-1);
    vSetWorkAhead(true);
    vSetVideoOutputDrawsFrames(0);
}

} // namespace standin::testing
