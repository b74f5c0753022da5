#include "ui/SitedockApp.h"

wxIMPLEMENT_APP(CSitedockApp);
