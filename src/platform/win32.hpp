// The one way shell files include <windows.h>: it also drops the `small` macro of
// <rpcndr.h>, which would otherwise rename DecorationsConfig::small.
#pragma once

#include <windows.h>

#ifdef small
#undef small
#endif
