// help [COMMAND...] and the close-word suggestions of both tools (command_help.h).
#include "command_help.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace tools_common {

namespace {

size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::vector<std::string> CloseWords(const std::string& word, const std::vector<std::string>& names) {
  std::vector<std::pair<size_t, std::string>> scored;
  for (const std::string& name : names) {
    size_t score = EditDistance(word, name);
    // A start of a name ("sensor", "cap") is as good as one letter off.
    if (word.size() >= 2 && name.compare(0, word.size(), word) == 0) score = std::min<size_t>(score, 1);
    if (score <= std::max<size_t>(1, word.size() / 3)) scored.emplace_back(score, name);
  }
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (const auto& [score, name] : scored)
    if (out.size() < 3) out.push_back(name);
  return out;
}

std::string DidYouMean(const std::string& word, const std::vector<std::string>& names) {
  const std::vector<std::string> close = CloseWords(word, names);
  if (close.empty()) return "";
  std::string text = "; did you mean ";
  for (size_t i = 0; i < close.size(); ++i)
    text += (i == 0 ? "" : i + 1 == close.size() ? " or " : ", ") + ("\"" + close[i] + "\"");
  return text + "?";
}

std::vector<std::string> CommandNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App* a) { return !a->get_group().empty(); }))
    names.push_back(sub->get_name());
  return names;
}

std::string CommandHelp(const CLI::App& root, const std::vector<std::string>& words, const std::string& program) {
  const CLI::App* target = &root;
  std::string path = program;
  for (const std::string& word : words) {
    const CLI::App* next = nullptr;
    for (const CLI::App* sub : target->get_subcommands({}))
      if (sub->get_name() == word) next = sub;
    if (!next) {
      const std::vector<std::string> names = CommandNames(*target);
      std::string list;
      for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
      throw std::invalid_argument("no command \"" + word + "\" in " + path + DidYouMean(word, names) +
                                  " (commands: " + list + ")");
    }
    target = next;
    path += " " + word;
  }
  // The formatter directly: App::help() would show the parsed command's help, not this one's.
  return target->get_formatter()->make_help(target, path, CLI::AppFormatMode::Normal);
}

}  // namespace tools_common
