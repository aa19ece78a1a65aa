// The groups' catalogues in the order the entry runs their initialisers (groups.h); the empty
// groups have none.
#include "catalogue_rows.h"

namespace itemref {

// catalogue_<group>.cpp, generated per group source by CMakeLists.txt.
void InfoCatalogueRows(std::vector<ReferenceRow>& out);
void CpuCatalogueRows(std::vector<ReferenceRow>& out);
void FanCatalogueRows(std::vector<ReferenceRow>& out);
void SensorCatalogueRows(std::vector<ReferenceRow>& out);
void OverclockCatalogueRows(std::vector<ReferenceRow>& out);
void PowerCatalogueRows(std::vector<ReferenceRow>& out);
void GraphicsCatalogueRows(std::vector<ReferenceRow>& out);
void BootCatalogueRows(std::vector<ReferenceRow>& out);
void WatchdogCatalogueRows(std::vector<ReferenceRow>& out);

std::vector<ReferenceRow> CatalogueRows() {
  std::vector<ReferenceRow> rows;
  for (auto* add : {InfoCatalogueRows, CpuCatalogueRows, FanCatalogueRows, SensorCatalogueRows, OverclockCatalogueRows,
                    PowerCatalogueRows, GraphicsCatalogueRows, BootCatalogueRows, WatchdogCatalogueRows})
    add(rows);
  return rows;
}

}  // namespace itemref
