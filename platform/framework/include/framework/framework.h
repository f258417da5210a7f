// The application framework: everything a program of this product includes.
#pragma once

#include "framework/app.h"
#include "framework/cstring.h"
#include "framework/gdi.h"
#include "framework/messages.h"
#include "framework/resources.h"
#include "framework/shell.h"
#include "framework/types.h"
#include "framework/wnd.h"
