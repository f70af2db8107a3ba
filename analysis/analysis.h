// The analyses of a channel network: the channel as a tree of points and its
// profiles, Horton ratios, slope-area fits, chi and the subbasins of its
// reaches. Plain records in, plain structs out; nothing here prints (but
// for the labelling's messages, on the stream given), names a file or ends
// the process.
#pragma once

#include "analysis/channel.h"
#include "analysis/chi.h"
#include "analysis/fit.h"
#include "analysis/horton.h"
#include "analysis/subbasins.h"
