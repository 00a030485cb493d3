// A command that reaches into the window: what the layer check must refuse.
#include "app/KolvexDlg.h"
#include "core/Texts.h"
