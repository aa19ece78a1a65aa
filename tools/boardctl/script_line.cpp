// Splitting a script line into words (script_line.h).
#include "script_line.h"

#include "errors.h"

namespace boardctl {

std::vector<std::string> SplitScriptLine(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote) {
      if (c == quote) {
        quote = 0;
      } else if (c == '\\' && quote == '"' && i + 1 < line.size() &&
                 (line[i + 1] == '"' || line[i + 1] == '\\')) {
        word += line[++i];
      } else {
        word += c;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
      continue;
    }
    // Only a # that starts the first word makes a comment; in set #5 the # is ordinary text.
    if (c == '#' && !in_word && words.empty()) return {};
    in_word = true;
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '\\') {
      if (i + 1 >= line.size()) throw UsageError("the line ends in a backslash; remove it or quote it");
      word += line[++i];
    } else {
      word += c;
    }
  }
  if (quote) throw UsageError(std::string("unterminated ") + quote + " quote; close it on the same line");
  if (in_word) words.push_back(std::move(word));
  return words;
}

}  // namespace boardctl
