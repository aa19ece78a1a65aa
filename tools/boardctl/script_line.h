// Splitting a script line into words, the way a shell would for the simple cases.
//
// Words are separated by blanks. Double or single quotes keep blanks inside a word
// ("Item flag"); a backslash outside single quotes takes the next character literally.
// A line whose first word starts with '#' is a comment, and a blank line is nothing: both
// give no words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace boardctl {

// Throws UsageError for an unterminated quote or a trailing backslash.
std::vector<std::string> SplitScriptLine(std::string_view line);

}  // namespace boardctl
