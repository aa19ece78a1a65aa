// The plug-in's catalogues as reference rows, every item public and internal, group by group
// in chain order (the order in which the entry runs the group initialisers).
#pragma once

#include <vector>

#include "reference_row.h"

namespace itemref {

std::vector<ReferenceRow> CatalogueRows();

}  // namespace itemref
