#pragma once
// The whole runtime with one include: the public header of every runtime module.
#include "runtime/core/cache.h"
#include "runtime/core/errors.h"
#include "runtime/core/file.h"
#include "runtime/core/heap.h"
#include "runtime/core/settings.h"
#include "runtime/core/start.h"
#include "runtime/values/collate.h"
#include "runtime/values/date.h"
#include "runtime/values/number.h"
#include "runtime/values/text.h"
#include "runtime/values/value.h"
