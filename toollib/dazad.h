// The shared tool library, all of it.
#pragma once
#include "toollib/access.h"
#include "toollib/clock.h"
#include "toollib/dialogs.h"
#include "toollib/ini.h"
#include "toollib/keywait.h"
#include "toollib/price_journal.h"
#include "toollib/startup.h"
