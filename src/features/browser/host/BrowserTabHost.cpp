#include "BrowserTabHost.h"
