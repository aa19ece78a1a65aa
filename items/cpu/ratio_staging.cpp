// The per-core ratio staging records (ratio_staging.h), one per kind of core, shared by the
// selection and ratio items.
#include "ratio_staging.h"

RatioStaging PCoreStaging;
RatioStaging ECoreStaging;
