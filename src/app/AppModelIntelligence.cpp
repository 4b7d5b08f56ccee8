// Notes regeneration, sales analysis, research and chat with the meeting memory.
#include "AppModel.h"

void AppModel::newChat()
{
    setSelectedDestination(SidebarDestination::chat());
}
