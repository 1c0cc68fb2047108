// Archive building: text conversion, and (as they land) adding members,
// volume spanning and package building.
#pragma once

#include "building/add.h"
#include "building/package.h"
#include "building/text_convert.h"
