// Generates ui_Tfrm_Main.h for every library that works on the main window's controls.
#include "ui_Tfrm_Main.h"
