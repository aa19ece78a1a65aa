// boardctl items: every registered item in registration order, with its descriptor; with
// --markdown the item reference (docs/items.md) for this board's descriptors.
#include <memory>
#include <ostream>

#include "catalogue_rows.h"
#include "command.h"
#include "errors.h"
#include "items_markdown.h"
#include "session.h"

namespace boardctl {

namespace {

struct ItemsOptions {
  bool markdown = false;
};

// The catalogue's rows with the descriptors this board's plug-in registered: a registered
// item shows its descriptor as read back after construction, a public row that is not
// registered was made internal by its constructor on this board.
int RunItemsMarkdown(Session& s) {
  std::vector<itemref::ReferenceRow> rows = itemref::CatalogueRows();
  for (itemref::ReferenceRow& row : rows) {
    const RegisteredItem* found = nullptr;
    for (const RegisteredItem& item : s.host().items())
      if (item.descriptor.id == row.id) found = &item;
    if (!found) {
      row.internal = true;
      continue;
    }
    const ItemInfo& d = found->descriptor;
    row.internal = false;
    row.name = d.name ? std::optional<std::string>(d.name) : std::nullopt;
    row.flags = d.flags;
    row.default_value = d.default_value;
    row.minimum = d.minimum;
    row.step = d.step;
    row.count = d.count;
    row.has_options = d.option_texts != nullptr;
    row.options.clear();
    for (uint32_t k = 0; d.option_texts && k < d.count; ++k)
      row.options.push_back(d.option_texts[k] ? std::optional<std::string>(d.option_texts[k]) : std::nullopt);
    row.low_limit = d.low_limit;
    row.high_limit = d.high_limit;
  }
  itemref::WriteItemsMarkdown(
      rows, "Items of the board in " + s.board_dir().string(),
      "Every item of the plug-in " + s.host().path().filename().string() +
          ", public and internal, group by group in chain order, with the descriptors it registered on this "
          "board (`boardctl items --markdown`).",
      s.out());
  return kExitOk;
}

int RunItems(Session& s, const ItemsOptions& options) {
  s.will_not_save();
  if (options.markdown) return RunItemsMarkdown(s);
  PluginHost& host = s.host();
  if (s.json()) {
    Json list = Json::array();
    for (const RegisteredItem& item : host.items()) list.push_back(ItemInfoJson(item.descriptor));
    s.Emit(list);
    return kExitOk;
  }
  for (const RegisteredItem& item : host.items()) {
    s.out() << ItemLabel(item.descriptor) << '\n' << DescribeItem(item.descriptor);
  }
  s.out() << host.items().size() << " items registered by " << host.path().filename().string() << '\n';
  return kExitOk;
}

}  // namespace

void AddItemsCommand(CLI::App& parent, Selection& selection) {
  CLI::App* sub = parent.add_subcommand(
      "items", "List every registered item in registration order: id, name, type, flags, range, options");
  auto options = std::make_shared<ItemsOptions>();
  FreshEachParse(sub, options);
  sub->add_flag("--markdown", options->markdown,
                "The item reference as docs/items.md has it (every item, public and internal, with what it reads "
                "and writes), for this board's descriptors");
  Choose(sub, selection, [options](Session& s) { return RunItems(s, *options); });
}

}  // namespace boardctl
