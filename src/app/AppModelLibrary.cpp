// Folders, templates, playbooks, export, copies and retention.
#include "AppModel.h"
