// Generates the forms' headers for every library that works on their
// controls: the main window's, and the bench's dialogs.
#include "ui_Tfrm_Main.h"
#include "ui_BenchLogDialog.h"
#include "ui_DatabaseDialog.h"
#include "ui_IdentityDialog.h"
#include "ui_LabelsDialog.h"
#include "ui_NumberingDialog.h"
#include "ui_UnitListDialog.h"
