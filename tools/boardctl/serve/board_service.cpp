// The board behind the web view (board_service.h).
#include "board_service.h"

#include <algorithm>
#include <ctime>

#include "command_line.h"
#include "errors.h"
#include "flash_map.h"
#include "metrics.h"
#include "platform/hwax/hwax_control.h"
#include "item_text.h"
#include "item_units.h"
#include "sensor_readings.h"

namespace boardctl::serve {

namespace {

constexpr size_t kLogLines = 200;
// The sampler reads the board this often while a page is open, and stops when no page has
// asked for the live document for a while.
constexpr auto kSampleEvery = std::chrono::milliseconds(250);
constexpr auto kPageGone = std::chrono::seconds(10);
// The most virtual time one request lets pass: a server left alone for a day does not run a
// day of the board's models on its next request.
constexpr uint64_t kMaxStepMs = 60 * 60 * 1000;

// An empty command becomes null in the document. The replace handler puts U+FFFD where a text is
// not valid UTF-8; by default dump would throw there, and this is called from catch blocks that
// have to produce an answer.
std::string ErrorDocument(const std::string& command, const std::string& error) {
  const Json j{{"command", command.empty() ? Json(nullptr) : Json(command)}, {"error", error}};
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// JSON output is forced on because BuildLive and ItemsView parse what the commands print. The
// options are a copy, so the caller's own stay as they were.
GlobalOptions JsonOptions(GlobalOptions options) {
  options.json = true;
  options.log = false;
  options.trace.reset();
  return options;
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return text;
}

}  // namespace

// The session is handed out_ and err_, which are declared before it and so exist by then. The
// command table is built once; each request parses with the same parser_ and finds its runner in
// selection_.
BoardService::BoardService(GlobalOptions options) : session_(JsonOptions(std::move(options)), out_, err_) {
  session_.keep_board_leased();
  AddCommands(parser_, selection_);
  parser_.require_subcommand(1);
}

// An exception leaving a destructor would end the process, so it is dropped here. After an earlier
// Stop() this call returns at the stopping_ check.
BoardService::~BoardService() {
  try {
    Stop();
  } catch (const std::exception&) {
    // Stop() said so where it was called; a server that failed to start saves what it can.
  }
}

void BoardService::Start() {
  {
    std::lock_guard<std::mutex> board(board_mutex_);
    session_.board();  // opens the board, lock released at once
    // TakeLease works on an open board, so the board is opened before it.
    std::unique_ptr<hwax::HostBoard::Lease> lease = TakeLease(true);
    session_.host();  // the plug-in's attach, under the exclusive lock
    KeepLog(session_.attach_lines());
    uint32_t size = 0;
    // This copy is what FlashSvg compares the flash with later. If the flash cannot be mapped,
    // flash_seen_ stays empty and the first image FlashSvg sees becomes the one to compare with.
    if (const void* view = HwaxMapFlash(&size)) {
      const uint8_t* bytes = static_cast<const uint8_t*>(view);
      flash_seen_.assign(bytes, bytes + size);
      HwaxUnmapFlash(view);
    }
    started_text_ = UtcNow();
    // Both clocks start equal, so a reload at the next lease finds no lead to make up. Restarting
    // followed_ leaves the wall time spent loading the plug-in out of the board's time.
    saved_ms_ = shown_ms_ = session_.board().now_ms();
    followed_ = Clock::now();
  }
  sampler_ = std::thread([this] { SamplerLoop(); });
}

void BoardService::Stop() {
  {
    // The flag changes under live_mutex_ so that the sampler cannot miss it between testing it and
    // going to sleep. The block then lets the mutex go, since the sampler needs it to finish.
    std::lock_guard<std::mutex> live(live_mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  live_wake_.notify_all();
  // The join comes before board_mutex_ is taken: the sampler may be inside BuildLive waiting for
  // that mutex, and joining while holding it would never return.
  if (sampler_.joinable()) sampler_.join();
  std::lock_guard<std::mutex> board(board_mutex_);
  if (!session_.board_open()) return;
  try {
    // Taking the lease also passes on the wall time since the last request, so the saved clock
    // includes it.
    std::unique_ptr<hwax::HostBoard::Lease> lease = TakeLease(false);
    session_.SaveClock();
  } catch (const std::exception& e) {
    err_ << "boardctl: serve: " << e.what() << '\n';
    throw UsageError(e.what());
  }
}

// Each lease of the board is taken here, in a fixed order: first another run's save is reconciled,
// then the wall clock is followed, and last shown_ms_ is noted, so that it includes both advances.
std::unique_ptr<hwax::HostBoard::Lease> BoardService::TakeLease(bool write) {
  std::unique_ptr<hwax::HostBoard::Lease> lease = session_.board().lease(write);
  if (lease->reloaded()) {
    // Another run saved the board. It started from the clock as last saved, not from what
    // this server has shown since: the time shown beyond the saved clock passes again on
    // what it saved, so that the board's time never runs back and its change counts on top.
    ++generation_;
    // With saved_ms_ 1000, shown_ms_ 5000 and a board reloaded at 1200, the lead is 4000 and the
    // board advances to 5200. The comparison keeps the unsigned subtraction from wrapping.
    const uint64_t lead = shown_ms_ > saved_ms_ ? shown_ms_ - saved_ms_ : 0;
    saved_ms_ = session_.board().now_ms();
    if (lead > 0) session_.board().advance(uint32_t(std::min(lead, kMaxStepMs)));
    // The plug-in keeps what it read (setup fields, staged values); a fresh load reads what
    // the other run left, as the next boardctl run would.
    if (session_.host_loaded()) {
      session_.unload_plugin();
      session_.host();
      KeepLog({"(boardctl serve: another run saved the board; the plug-in was loaded afresh)"});
    }
  }
  FollowWallClock();
  shown_ms_ = session_.board().now_ms();
  return lease;
}

// Works in microseconds and carries the part below a millisecond: 2700 us elapsed with 600 carried
// passes 3 ms and keeps 300. Without the carry, frequent short requests would slow the board's
// clock. Time above kMaxStepMs is dropped, not made up later, because followed_ has already moved
// to now.
void BoardService::FollowWallClock() {
  const Clock::time_point now = Clock::now();
  if (followed_ == Clock::time_point{}) followed_ = now;
  const uint64_t us = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(now - followed_).count()) + carried_us_;
  followed_ = now;
  const uint64_t ms = us / 1000;
  carried_us_ = us % 1000;
  if (ms > 0) session_.board().advance(uint32_t(std::min(ms, kMaxStepMs)));
}

// board_mutex_ is not recursive, so methods that already hold it call RunLeased, or RunUnderLease
// when they hold a lease too.
CommandAnswer BoardService::Run(const std::vector<std::string>& words, bool write) {
  std::lock_guard<std::mutex> board(board_mutex_);
  return RunLeased(words, write);
}

CommandAnswer BoardService::RunLeased(const std::vector<std::string>& words, bool write) {
  // Declared outside the try so that the lease lasts until the command has finished and its
  // document is built.
  std::unique_ptr<hwax::HostBoard::Lease> lease;
  try {
    lease = TakeLease(write);
  } catch (const hwax::BoardLockError& e) {
    return {CommandAnswer::Kind::kBusy, ErrorDocument(words.empty() ? "" : words.front(), e.what())};
  } catch (const std::exception& e) {
    return {CommandAnswer::Kind::kFailed, ErrorDocument(words.empty() ? "" : words.front(), e.what())};
  }
  return RunUnderLease(words, write);
}

// Needs board_mutex_ and a lease held by the caller. Failures come back as a CommandAnswer: a
// parse error is rethrown as UsageError, so bad words and input a runner rejects both end as
// kRefused.
CommandAnswer BoardService::RunUnderLease(const std::vector<std::string>& words, bool write) {
  const std::string command = words.empty() ? std::string() : words.front();
  // The streams are shared by all requests. str("") drops the previous request's text, and clear()
  // resets the stream's error state, which would otherwise block further output.
  out_.str("");
  out_.clear();
  err_.str("");
  session_.begin_request();
  session_.set_command(command);
  try {
    // Cleared so that a runner chosen by the previous request cannot be taken for this one's.
    selection_.run = nullptr;
    std::vector<std::string> reversed(words.rbegin(), words.rend());  // CLI11 takes the words last first
    try {
      parser_.parse(reversed);
    } catch (const CLI::ParseError& e) {
      throw UsageError(tools_common::DescribeParseError(parser_, e, "boardctl").message);
    }
    const Runner runner = selection_.run;
    // The exit code does not decide the answer's kind: a runner that returns without throwing
    // gives kDone, and a problem with an item is told in the document itself.
    session_.Run([&](Session& s) {
      const int code = runner(s);
      KeepLog(s.board().debug_lines());
      return code;
    });
  } catch (const UsageError& e) {
    KeepLog(session_.board().debug_lines());
    return {CommandAnswer::Kind::kRefused, ErrorDocument(command, e.what())};
  } catch (const std::exception& e) {
    return {CommandAnswer::Kind::kFailed, ErrorDocument(command, e.what())};
  }
  // Only a write that ran to its end gets here. Generation moves even if the command changed
  // nothing, which costs FlashSvg no more than a redraw.
  if (write) {
    ++generation_;
    saved_ms_ = session_.board().now_ms();
  }
  std::string document = out_.str();
  while (!document.empty() && document.back() == '\n') document.pop_back();
  return {CommandAnswer::Kind::kDone, document};
}

void BoardService::KeepLog(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    log_.emplace_back(++log_count_, DebugLineText(line));
    if (log_.size() > kLogLines) log_.pop_front();
  }
}

std::string BoardService::BuildLive() {
  std::lock_guard<std::mutex> board(board_mutex_);
  const CommandAnswer sensors = RunLeased({"sensors"}, false);
  Json j;
  // Read after the sensors command, whose lease may have moved the generation on.
  j["generation"] = generation_;
  j["board_dir"] = session_.board_dir().string();
  j["serving_since"] = started_text_;
  if (sensors.kind == CommandAnswer::Kind::kDone) {
    j["sensors"] = Json::parse(sensors.document, nullptr, false);
  } else {
    // Without sensors the document ends here, with no board state or log.
    j["error"] = Json::parse(sensors.document, nullptr, false).value("error", "");
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  // The board's own state, read under a lease of its own: the sensors' lease is over.
  try {
    std::unique_ptr<hwax::HostBoard::Lease> lease = TakeLease(false);
    hwax::HostBoard& b = session_.board();
    Json board;
    board["time_ms"] = b.now_ms();
    if (const std::optional<hwax::WatchdogState> wd = b.watchdog()) {
      board["watchdog"] = {{"running", wd->running},
                           {"unit_ms", wd->unit_ms},
                           {"counter", wd->counter},
                           {"resets", wd->reset_times.size()},
                           {"last_reset_ms", wd->reset_times.empty() ? Json(nullptr) : Json(wd->reset_times.back())}};
    }
    board["pending_capsule"] = HwaxPendingCapsule() == 1;
    board["clear_nvram_scheduled"] = HwaxClearNvScheduled() == 1;
    j["board"] = board;
  } catch (const std::exception& e) {
    j["error"] = e.what();
  }
  Json log = Json::array();
  for (const auto& [n, text] : log_) log.push_back({{"n", n}, {"text", text}});
  j["log"] = log;
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string BoardService::Live() {
  std::unique_lock<std::mutex> live(live_mutex_);
  live_asked_ = Clock::now();
  if (live_.empty()) {
    // BuildLive can wait long for the board, so live_mutex_ is released around it, here and in
    // SamplerLoop; no thread holds both mutexes at once. The second emptiness test keeps a
    // document the sampler stored meanwhile.
    live.unlock();
    std::string first = BuildLive();
    live.lock();
    if (live_.empty()) live_ = std::move(first);
  }
  live_wake_.notify_all();
  // The wait is added to a parsed copy, so it is current at each answer even when live_ is old: a
  // sampler that began 3 s ago gives about 3000.
  Json j = Json::parse(live_, nullptr, false);
  // How long the board has kept the sampler waiting (another run holds it), so the page
  // can say why its readings stand still.
  j["waiting_ms"] =
      sampling_ ? std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sampling_since_).count() : 0;
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void BoardService::SamplerLoop() {
  std::unique_lock<std::mutex> live(live_mutex_);
  while (!stopping_) {
    live_wake_.wait_for(live, kSampleEvery, [&] { return stopping_; });
    // An unset live_asked_ means no page has asked yet. Idle rounds go back to the timed wait, so
    // sampling resumes within about 250 ms of a page asking again.
    if (stopping_ || live_asked_ == Clock::time_point{} || Clock::now() - live_asked_ > kPageGone) continue;
    sampling_ = true;
    sampling_since_ = Clock::now();
    live.unlock();
    std::string document = BuildLive();
    live.lock();
    sampling_ = false;
    live_ = std::move(document);
  }
}

std::string BoardService::ItemsView() {
  std::lock_guard<std::mutex> board(board_mutex_);
  Json items = Json::array();
  // One lease for the whole view: a new lease may load the plug-in afresh, which would take
  // the descriptors' texts with it.
  std::unique_ptr<hwax::HostBoard::Lease> lease;
  std::vector<ItemInfo> infos;
  try {
    lease = TakeLease(false);
    for (const RegisteredItem& item : session_.host().items()) infos.push_back(item.descriptor);
  } catch (const std::exception& e) {
    return ErrorDocument("items", e.what());
  }
  for (const ItemInfo& info : infos) {
    Json j = ItemInfoJson(info);
    j["label"] = ItemLabel(info);
    j["accepted"] = AcceptedValues(info);
    Json options = Json::array();
    for (uint32_t k = 0; info.option_texts && k < info.count; ++k)
      options.push_back(info.option_texts[k] ? info.option_texts[k] : "");
    j["options"] = options;
    // The "--" ends the options, so the id is taken as an argument whatever it begins with.
    const CommandAnswer answer = RunUnderLease({"get", "--", FormatId(info.id)}, false);
    const Json got = Json::parse(answer.document, nullptr, false);
    j["get"] = got;
    // Stays empty when there is neither an error nor an unsigned value. Otherwise the parts are
    // added in turn: a value 450 whose unit text is "45.0 °C" reads "450 = 45.0 °C", followed by
    // the option's text in quotes and any status that is not OK.
    std::string text;
    if (answer.kind != CommandAnswer::Kind::kDone || !got.is_object()) {
      text = got.is_object() ? got.value("error", std::string()) : std::string();
    } else if (got.value("status", 0) == kStatusUnsupported) {
      text = "offers no value to read";
    } else if (got.contains("value") && got["value"].is_number_unsigned()) {
      const uint32_t value = got["value"].get<uint32_t>();
      text = std::to_string(value);
      if (const std::string units = ValueInUnits(info, value); !units.empty() && units != text) text += " = " + units;
      if (const char* option = OptionText(info, value)) text += std::string(" \"") + option + "\"";
      if (!StatusIsOk(got.value("status", 0))) text += " (status " + StatusName(got.value("status", 0)) + ")";
    }
    j["value_text"] = text;
    items.push_back(j);
  }
  Json names = Json::object();
  for (int32_t status = -1; status <= 64; ++status)
    if (StatusName(status) != "unknown") names[std::to_string(status)] = StatusName(status);
  return Json{{"items", items}, {"status_names", names}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string BoardService::FlashSvg() {
  std::lock_guard<std::mutex> board(board_mutex_);
  // The lease comes before the cache test because taking it may reveal another run's save and move
  // generation_. The initial flash_generation_ of UINT64_MAX makes the first call draw.
  std::unique_ptr<hwax::HostBoard::Lease> lease = TakeLease(false);
  if (flash_generation_ == generation_ && !flash_svg_.empty()) return flash_svg_;
  uint32_t size = 0;
  const void* view = HwaxMapFlash(&size);
  if (!view) return "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
  const uint8_t* bytes = static_cast<const uint8_t*>(view);
  if (flash_seen_.size() == size) {
    std::vector<uint32_t> changed = ChangedBlocks(flash_seen_.data(), bytes, size);
    // When nothing differs, flash_written_ is kept, so the map goes on showing the last change. An
    // image of another size is not compared but becomes the new base.
    if (!changed.empty()) {
      flash_written_ = std::move(changed);
      flash_seen_.assign(bytes, bytes + size);
    }
  } else {
    flash_seen_.assign(bytes, bytes + size);
  }
  flash_svg_ = DrawFlashMap(bytes, size, flash_written_,
                            flash_written_.empty() ? "the installed flash (no change since " + started_text_ + ")"
                                                   : "the last change seen since " + started_text_);
  HwaxUnmapFlash(view);
  flash_generation_ = generation_;
  return flash_svg_;
}

std::string BoardService::Metrics() {
  std::lock_guard<std::mutex> board(board_mutex_);
  try {
    std::unique_ptr<hwax::HostBoard::Lease> lease = TakeLease(false);
    session_.begin_request();
    const SensorSnapshot snapshot = ReadSensors(session_);
    KeepLog(session_.board().debug_lines());
    session_.board().clear_debug_lines();
    return MetricsText(snapshot);
  } catch (const std::exception& e) {
    std::string why = e.what();
    // A comment in Prometheus' text format ends with its line; a second line of the message would
    // be read as a sample.
    std::replace(why.begin(), why.end(), '\n', ' ');
    return "# boardkit: the board could not be read: " + why + "\n";
  }
}

}  // namespace boardctl::serve
