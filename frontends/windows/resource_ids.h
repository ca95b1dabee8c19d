// resource_ids.h -- the numbers of the programs' resources (the icon, the settings dialog and its
// controls), shared by resources.rc.in and the C++ that loads them. Macros: windres reads them too.
#pragma once

#define VELORIUM_ICON 1
#define VELORIUM_SETTINGS_DIALOG 100
#define VELORIUM_SPEED_EDIT 101
#define VELORIUM_SCALE_COMBO 102
