#include "ratio_staging.h"

uint8_t PCoreCount;
uint8_t PCoreRatioApply[kMaxCores];
uint8_t PCoreRatioSave[kMaxCores];
uint8_t ECoreRatioApply[kMaxCores];
uint8_t ECoreRatioSave[kMaxCores];
