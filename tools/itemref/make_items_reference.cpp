// make_items_reference: prints the item reference (docs/items.md) from the plug-in's own
// catalogues. The test item_reference_current runs it and compares with the committed file;
// after a change to a catalogue, regenerate with
//   build/bin/make_items_reference > docs/items.md
#include <iostream>

#include "catalogue_rows.h"
#include "items_markdown.h"

int main() {
  itemref::WriteItemsMarkdown(
      itemref::CatalogueRows(), "Item reference",
      "Every item of the plug-in `boarditems32`, public and internal, group by group in the order\n"
      "the plug-in builds and registers them, as its catalogues define them. Generated from those\n"
      "catalogues by `make_items_reference` (tools/itemref); do not edit by hand. Constructors may\n"
      "still change a descriptor on a given board (a feature the hardware lacks makes an item\n"
      "internal; some ranges follow the processor): `boardctl items --markdown` prints the same\n"
      "table for the descriptors a board's plug-in registered.",
      std::cout);
  return 0;
}
