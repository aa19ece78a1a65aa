// One read of `sensors --watch`, fitted to the terminal (watch_screen.h).
#include "watch_screen.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cstdlib>

namespace boardctl {

namespace {

// Which parts of a reading's line a layout keeps.
struct Layout {
  bool stats;
  bool stat_units;
  bool limits;
};
constexpr Layout kLayouts[] = {
    {true, true, true}, {true, false, true}, {true, false, false}, {false, false, true}, {false, false, false}};

// `text` cut to `width` columns, at a character's start.
std::string Cut(const std::string& text, size_t width) {
  size_t columns = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // inside a character
    if (columns++ == width) return text.substr(0, i);
  }
  return text;
}

}  // namespace

size_t TextColumns(std::string_view text) {
  return size_t(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::optional<size_t> OutputColumns(int fd) {
  if (const char* columns = std::getenv("COLUMNS")) {
    char* end = nullptr;
    const long n = std::strtol(columns, &end, 10);
    if (end != columns && *end == '\0' && n > 0 && n < 100000) return size_t(n);
  }
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size_t(size.ws_col);
  return std::nullopt;
}

std::vector<std::string> WatchLines(const SensorSnapshot& snapshot, const SensorStats& stats,
                                    std::optional<size_t> width, std::optional<uint64_t> restarted_at_ms) {
  const std::vector<ReadingLine> parts = ReadingLines(snapshot);
  std::vector<std::string> others;
  if (snapshot.watchdog.present) others.push_back(WatchdogLine(snapshot));
  if (restarted_at_ms)
    others.push_back("the watchdog restarted the board at " + std::to_string(*restarted_at_ms) +
                     " ms, since the last reading");

  std::vector<std::string> lines;
  for (const Layout& layout : kLayouts) {
    lines.clear();
    for (size_t i = 0; i < parts.size(); ++i)
      lines.push_back(parts[i].head + (layout.limits ? parts[i].limits : "") + parts[i].tail +
                      (layout.stats ? stats.columns_for(snapshot.readings[i], layout.stat_units) : ""));
    if (!width ||
        std::all_of(lines.begin(), lines.end(), [&](const std::string& l) { return TextColumns(l) <= *width; }))
      break;
  }
  lines.insert(lines.end(), others.begin(), others.end());
  if (width)
    for (std::string& line : lines) line = Cut(line, *width);
  return lines;
}

}  // namespace boardctl
