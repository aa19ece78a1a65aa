/*
 * Provides the single definition of the two staging records that the items share.
 */
#include "ratio_staging.h"

RatioStaging PCoreStaging;
RatioStaging ECoreStaging;
