// Notes regeneration, sales analysis, research and chat with the meeting memory.
#include "AppModel.h"
