// boardctl items: every registered item in registration order, with its descriptor.
#include <ostream>

#include "command.h"
#include "errors.h"
#include "session.h"

namespace boardctl {

namespace {

int RunItems(Session& s) {
  s.will_not_save();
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
  Choose(sub, selection, RunItems);
}

}  // namespace boardctl
