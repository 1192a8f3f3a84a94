#pragma once
// The message pill and the widths of its messages live with the HUD's windows.
#include "tebrin/Dictation/HUD/ui/MiniHUDMessage.h"
