// Derived views of the library: computed on every read, never cached.
#include "AppModel.h"
