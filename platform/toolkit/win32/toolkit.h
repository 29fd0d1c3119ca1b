// The skinned window toolkit, all of it: include this one header.
#pragma once

#include "platform/toolkit/win32/ui_builder.h"
#include "platform/toolkit/win32/ui_containers.h"
#include "platform/toolkit/win32/ui_control.h"
#include "platform/toolkit/win32/ui_controls.h"
#include "platform/toolkit/win32/ui_list.h"
#include "platform/toolkit/win32/ui_manager.h"
#include "platform/toolkit/win32/ui_render.h"
#include "platform/toolkit/win32/ui_thread.h"
#include "platform/toolkit/win32/ui_window.h"
