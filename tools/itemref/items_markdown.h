// The item reference as Markdown: one section per item group in chain order, one table row
// per item (id, name, class, flags, range in the plug-in's units, options, default, what it
// reads and writes). docs/items.md is this text for the catalogue; `boardctl items
// --markdown` prints it for the descriptors a board's plug-in registered.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "reference_row.h"

namespace itemref {

// `title` is the document's first line; `intro` a paragraph below it.
void WriteItemsMarkdown(const std::vector<ReferenceRow>& rows, const std::string& title, const std::string& intro,
                        std::ostream& out);

}  // namespace itemref
