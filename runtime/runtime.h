#pragma once
// The whole runtime with one include: the public header of every runtime module.
#include "runtime/core/cache.h"
#include "runtime/core/errors.h"
#include "runtime/core/file.h"
#include "runtime/core/heap.h"
#include "runtime/core/settings.h"
#include "runtime/core/start.h"
#include "runtime/screen/box.h"
#include "runtime/screen/color.h"
#include "runtime/screen/saved_screen.h"
#include "runtime/screen/video.h"
#include "runtime/screen/window.h"
