// The launcher is written against the Windows API names. On Windows it builds
// against the system's header; elsewhere against the stand-in of platform/win.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/win/windows.h"
#endif
