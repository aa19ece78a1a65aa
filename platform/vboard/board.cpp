// The Board: built from a profile, checked key by key, then the devices in registry order.
#include "board.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "device_registry.h"
#include "profile.h"
#include "state_transaction.h"

namespace vboard {

namespace {

constexpr uint64_t kMaxRegionSize = 256ull << 20;  // each region is backed by host memory
constexpr uint64_t kMaxRegionTotal = 1ull << 30;   // and so are all of them together
// With these defaults the pool covers 0x20000000 to 0x23FFFFFF, as 64 MiB is 0x4000000 bytes.
constexpr uint64_t kDefaultPoolBase = 0x20000000;
constexpr uint64_t kDefaultPoolSize = 64ull << 20;

// Top-level keys the board itself reads; every other key belongs to a registered device.
constexpr const char* kCoreSections[] = {"version", "memory", "msrs", "pci", "clock", "faults"};
// The fault operations HWAX itself consults.
constexpr const char* kCoreFaultOperations[] = {"MapPhysToLin", "AllocatePhysMemory", "LoadLibraryA"};
constexpr uint64_t kProfileVersion = 1;

// Refuses a profile before anything is built from it. `entries` must end with an entry whose name
// is null, and null slots in an entry's section list are skipped.
void CheckTopLevel(const ProfileNode& root, const DeviceEntry* entries) {
  root.expect_object();
  if (!root.has("version")) root.fail("no \"version\" key (this board reads profile version 1)");
  if (root["version"].unsigned_value() != kProfileVersion)
    root["version"].fail("profile version " + root.json()["version"].dump() +
                         " is not supported (this board reads version 1)");
  // The accepted keys are the board's own plus the sections of the listed device models, so a
  // misspelled key such as "memroy" is an error instead of a setting that silently has no effect.
  std::set<std::string> known(std::begin(kCoreSections), std::end(kCoreSections));
  for (const DeviceEntry* d = entries; d->name; ++d)
    for (const char* s : d->sections)
      if (s) known.insert(s);
  for (auto it = root.json().begin(); it != root.json().end(); ++it)
    if (!known.count(it.key())) ProfileNode(*it, "/" + it.key()).fail("unknown key");
}

// A region name as part of a file name: letters, digits, '-' and '_' kept, the rest '_'.
std::string FileNamePart(const std::string& text) {
  // "boot rom.1" becomes "boot_rom_1". The cast to unsigned char is needed because isalnum is
  // undefined for negative values, which bytes above 0x7F would give where char is signed.
  std::string out;
  for (char c : text) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
  return out;
}

// Runs two passes over the regions, one that only adds up sizes and one that creates and fills
// them, then places the allocation pool. The pool is set even when the profile says nothing about
// memory.
void BuildMemory(const ProfileNode& memory, Board& board) {
  PhysicalMemory& bus = board.memory();
  memory.expect_object({"regions", "alloc_pool"});
  if (memory.has("regions")) {
    ProfileNode regions = memory["regions"];
    regions.expect_array();
    // Checked before any region takes its memory.
    uint64_t total = 0;
    // Four regions of 256 MiB reach exactly 1 GiB and pass; a fifth brings the total to 1280 MiB
    // and fails at its own "size". Checking after each addition, with each size capped, also keeps
    // the sum from wrapping.
    for (size_t i = 0; i < regions.size(); ++i) {
      ProfileNode r = regions.at(i);
      // Malformed entries are passed over here because the second pass checks the same entry in
      // full and reports what is wrong with it.
      if (!r.json().is_object() || !r.has("size")) continue;
      total += r["size"].unsigned_value(kMaxRegionSize);
      if (total > kMaxRegionTotal)
        r["size"].fail("the regions up to this one take " + std::to_string(total >> 20) + " MiB, more than the " +
                       std::to_string(kMaxRegionTotal >> 20) + " MiB of host memory a board's regions may use");
    }
    for (size_t i = 0; i < regions.size(); ++i) {
      ProfileNode r = regions.at(i);
      r.expect_object({"name", "base", "size", "kind", "fill", "data"});
      std::string name = r["name"].text();
      uint64_t base = r["base"].unsigned_value();
      uint64_t size = r["size"].unsigned_value(kMaxRegionSize);
      // Zero must be ruled out first: the lines below use size - 1, both for the region's last
      // address and as the largest offset of a data item.
      if (size == 0) r["size"].fail("a region needs at least one byte");
      // Compares the last address, not the end, so a region may finish on the very last byte. Base
      // 0xFFFFFFFFFFFFF000 with size 0x1000 ends at 0xFFFFFFFFFFFFFFFF and passes; with size
      // 0x2000 the sum wraps to 0xFFF, below the base, and fails.
      if (base + size - 1 < base) r["size"].fail("the region runs past the top of the address space");
      std::string kind = r.text_or("kind", "ram");
      if (kind != "ram" && kind != "device") r["kind"].fail("expected \"ram\" or \"device\"");
      MemoryRegion* region = nullptr;
      // The bus reports a refused region as a plain logic error; it is turned into a setting error
      // here so that the message points at this entry of the profile.
      try {
        region = &bus.add_region(name, base, size, kind == "ram");
      } catch (const std::logic_error& e) {
        r.fail(e.what());
      }
      uint8_t fill = static_cast<uint8_t>(r.unsigned_or("fill", 0, 0xFF));
      // The fill goes in before the data items, which then overwrite parts of it in the order
      // listed; where two items overlap, the later one wins.
      std::fill(region->bytes.begin(), region->bytes.end(), fill);
      if (r.has("data")) {
        ProfileNode data = r["data"];
        data.expect_array();
        for (size_t j = 0; j < data.size(); ++j) {
          ProfileNode d = data.at(j);
          d.expect_object({"offset", "hex", "file"});
          // Limiting the offset to size - 1 keeps `size - offset` at 1 or more below, so it cannot
          // underflow. In a region of 0x1000 bytes, offset 0xFF0 leaves room for 16 bytes and a
          // 17th is refused.
          uint64_t offset = d["offset"].unsigned_value(size - 1);
          // The two flags are equal both when neither key is given and when both are, so one
          // comparison rejects either mistake.
          if (d.has("hex") == d.has("file")) d.fail("give the bytes as either \"hex\" or \"file\"");
          const char* key = d.has("hex") ? "hex" : "file";
          // A file goes through input_file() rather than being read directly, so that the board
          // also remembers it for profile_with_copies(). The copy's name is made of the region
          // name and the offset.
          std::vector<uint8_t> bytes =
              d.has("hex") ? d["hex"].hex_bytes()
                           : board.input_file(d["file"], "memory-" + FileNamePart(name) + "-" + HexText(offset) + ".bin");
          if (bytes.size() > size - offset)
            d[key].fail(std::to_string(bytes.size()) + " bytes run past the end of the region (" +
                        std::to_string(size - offset) + " bytes from the offset)");
          std::copy(bytes.begin(), bytes.end(), region->bytes.begin() + static_cast<ptrdiff_t>(offset));
        }
      }
    }
  }
  uint64_t pool_base = kDefaultPoolBase, pool_size = kDefaultPoolSize;
  if (memory.has("alloc_pool")) {
    ProfileNode pool = memory["alloc_pool"];
    pool.expect_object({"base", "size"});
    pool_base = pool.unsigned_or("base", kDefaultPoolBase);
    pool_size = pool.unsigned_or("size", kDefaultPoolSize);
  }
  try {
    bus.set_alloc_pool(pool_base, pool_size);
  } catch (const std::logic_error& e) {
    // The pointer is written out by hand because the "alloc_pool" key may be absent: the default
    // pool can be refused too.
    throw SettingError(memory.pointer() + "/alloc_pool", e.what());
  }
}

void BuildMsrs(const ProfileNode& msrs, MsrFile& file) {
  msrs.expect_object();
  for (auto it = msrs.json().begin(); it != msrs.json().end(); ++it) {
    ProfileNode value(*it, msrs.pointer() + "/" + it.key());
    uint64_t index = 0;
    try {
      // The key is wrapped as a JSON string so that it is parsed by the same rules as a numeric
      // setting written as text.
      index = ParseUnsigned(nlohmann::json(it.key()));
    } catch (const std::invalid_argument&) {
      value.fail("an MSR index is written as hex text such as \"0x198\"");
    }
    // Must come before the cast to 32 bits, which would turn index 0x100000000 into 0 and set the
    // wrong MSR.
    if (index > 0xFFFFFFFFu) value.fail("MSR index out of range");
    file.set(static_cast<uint32_t>(index), value.unsigned_value());
  }
}

//   "pci": {"base": "0xC0000000",
//           "functions": [{"address": "00:1f.4", "vendor": "0x8086", "device": "0xA323",
//                          "registers": [{"offset": "0x08", "hex": "10 00 05 0C"}]}]}
void BuildPci(const ProfileNode& pci, PciConfigSpace& space) {
  // "base" is accepted here only so that it does not count as an unknown key; the constructor has
  // already read it and attached the window before calling this.
  pci.expect_object({"base", "functions"});
  if (!pci.has("functions")) return;
  ProfileNode functions = pci["functions"];
  functions.expect_array();
  for (size_t i = 0; i < functions.size(); ++i) {
    ProfileNode f = functions.at(i);
    f.expect_object({"address", "vendor", "device", "registers"});
    PciAddress address;
    try {
      address = PciAddress::Parse(f["address"].text());
    } catch (const std::invalid_argument& e) {
      f["address"].fail(e.what());
    }
    // add() refuses a duplicate as well, but that error would be reported only at "/pci". Looking
    // first lets the message point at the repeated address.
    if (space.find(address)) f["address"].fail("function " + address.text() + " is listed twice");
    // The limit of 0xFFFF makes the casts to 16 bits lossless.
    PciFunction& function = space.add(address, static_cast<uint16_t>(f["vendor"].unsigned_value(0xFFFF)),
                                      static_cast<uint16_t>(f["device"].unsigned_value(0xFFFF)));
    if (!f.has("registers")) continue;
    ProfileNode registers = f["registers"];
    registers.expect_array();
    for (size_t j = 0; j < registers.size(); ++j) {
      ProfileNode r = registers.at(j);
      r.expect_object({"offset", "hex"});
      uint64_t offset = r["offset"].unsigned_value(PciFunction::kConfigSize - 1);
      std::vector<uint8_t> bytes = r["hex"].hex_bytes();
      if (bytes.size() > PciFunction::kConfigSize - offset) r["hex"].fail("runs past the 4 KiB configuration space");
      // store() bypasses the write masks, so a profile can set bytes that are read-only to
      // software, such as the revision and class at 0x08. Bytes given for offsets 0 to 3 replace
      // the vendor and device ids above.
      function.store(static_cast<uint16_t>(offset), bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
  }
}

std::string JoinedNames(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
  return text;
}

// The set removes operations that several devices share and yields them sorted, which the binary
// search in CheckedFault() depends on.
std::vector<std::string> FaultOperationsOf(const DeviceEntry* entries) {
  std::set<std::string> ops(std::begin(kCoreFaultOperations), std::end(kCoreFaultOperations));
  for (const DeviceEntry* d = entries; d->name; ++d)
    for (const char* op : d->fault_operations)
      if (op) ops.insert(op);
  return {ops.begin(), ops.end()};
}

// The error carries the pointer "/op", relative to the rule itself. add_fault() passes it on like
// that, while BuildFaults() puts the rule's place in front: a bad third rule is reported at
// "/faults/2/op".
FaultRule CheckedFault(const nlohmann::json& rule, const std::vector<std::string>& valid) {
  FaultRule r = Faults::parse(rule);
  if (!std::binary_search(valid.begin(), valid.end(), r.op))
    throw SettingError("/op", "no device of this board understands the fault operation \"" + r.op +
                                  "\" (valid operations: " + JoinedNames(valid) + ")");
  return r;
}

void BuildFaults(const ProfileNode& faults, Faults& rules, const std::vector<std::string>& valid) {
  faults.expect_array();
  for (size_t i = 0; i < faults.size(); ++i) {
    try {
      rules.add(CheckedFault(faults.json()[i], valid));
    } catch (const SettingError& e) {
      throw e.under(faults.pointer() + "/" + std::to_string(i));
    }
  }
}

}  // namespace

// Builds in a fixed order: memory, MSRs, PCI, clock and fault rules first, then the devices, which
// can therefore rely on all of these in their make and attach steps. Setting and JSON errors leave
// as a ProfileError that names the source.
Board::Board(nlohmann::json profile, std::string source, std::filesystem::path files_dir,
             const DeviceEntry* devices, bool loads_state)
    : profile_(std::move(profile)),
      source_(std::move(source)),
      files_dir_(std::move(files_dir)),
      loads_state_(loads_state),
      entries_(devices ? devices : RegisteredDevices()) {
  trace_.set_clock(&clock_);
  smbus_.set_trace(&trace_);
  try {
    ProfileNode root(profile_, "");
    CheckTopLevel(root, entries_);
    // A profile without "memory" is given an empty object instead of skipping the call, so that
    // the default allocation pool is still set up.
    BuildMemory(root.has("memory") ? root["memory"] : ProfileNode(nlohmann::json::object(), "/memory"),
                *this);
    if (root.has("msrs")) BuildMsrs(root["msrs"], msrs_);
    try {
      uint64_t pci_base = root.has("pci") ? root["pci"].unsigned_or("base", PciConfigSpace::kDefaultBase)
                                          : PciConfigSpace::kDefaultBase;
      pci_.attach(memory_, trace_, pci_base);
      if (root.has("pci")) BuildPci(root["pci"], pci_);
    } catch (const std::logic_error& e) {
      // A SettingError already names the exact setting and goes on unchanged; other logic errors,
      // such as one from placing the window, get "/pci" as their place.
      if (dynamic_cast<const SettingError*>(&e)) throw;
      throw SettingError("/pci", e.what());
    }
    if (root.has("clock")) {
      root["clock"].expect_object({"start_ms"});
      clock_.set(root["clock"].unsigned_or("start_ms", 0, Clock::kMaxStartMs));
    }
    // The valid operations come from the device list, not from built devices, so the rules can be
    // checked before a device exists. They are then in force while the devices are made and
    // attached.
    if (root.has("faults")) BuildFaults(root["faults"], faults_, fault_operations());

    // Devices are made and attached in registry order; a device's links to devices built
    // before it are bound before its attach(), and once every device is built all links are
    // bound again and the required ones checked. A claim that collides with another
    // device's is a profile error too (two devices on one port, a region over the
    // allocation pool), as is a missing link.
    auto as_profile_error = [this](const std::string& name, auto&& step) {
      // The order of the handlers matters: a SettingError is let through to the outer handler,
      // which adds its pointer, and only other logic errors are labelled with the device's name.
      try {
        step();
      } catch (const SettingError&) {
        throw;
      } catch (const std::logic_error& e) {
        throw ProfileError(source_ + ": device \"" + name + "\": " + e.what());
      }
    };
    for (const DeviceEntry* d = entries_; d->name; ++d) {
      if (d->check)
        for (const char* s : d->sections)
          if (s && root.has(s)) d->check(root[s]);
      as_profile_error(d->name, [&] {
        std::unique_ptr<Device> device = d->make(*this);
        // A model may return null to stay out of this board; it then has no name in
        // device_names(), and links to it find nothing.
        if (!device) return;
        bind_links(*device, false);
        device->attach(*this);
        // A device joins the list only after its attach() succeeded, so device() called during an
        // attach finds just the devices built before it.
        devices_.emplace_back(d->name, std::move(device));
      });
    }
    for (auto& entry : devices_) {
      Device& device = *entry.second;
      as_profile_error(entry.first, [&] { resolve(device); });
    }
  } catch (const SettingError& e) {
    throw ProfileError(source_ + ": " + (e.pointer.empty() ? "/" : e.pointer) + ": " + e.problem);
  } catch (const nlohmann::json::exception& e) {
    throw ProfileError(source_ + ": " + e.what());
  }
}

// Removes the devices last to first, so a device goes before the earlier ones it may be linked to.
// Doing it here, rather than leaving it to member destruction, also keeps the members declared
// after the list, such as the debug lines, alive meanwhile.
Board::~Board() {
  // Devices go first: their handlers are registered on the buses.
  while (!devices_.empty()) devices_.pop_back();
}

// The fallback stands in only for an absent key; a key that is present with the value null returns
// null. The result is a copy.
nlohmann::json Board::setting(const std::string& pointer, nlohmann::json fallback) const {
  nlohmann::json::json_pointer p(pointer);
  return profile_.contains(p) ? profile_.at(p) : fallback;
}

uint64_t Board::number(const std::string& pointer, uint64_t fallback) const {
  nlohmann::json::json_pointer p(pointer);
  if (!profile_.contains(p)) return fallback;
  return ProfileNode(profile_.at(p), pointer).unsigned_value();
}

Device* Board::device(const std::string& name) {
  for (auto& [n, d] : devices_)
    if (n == name) return d.get();
  return nullptr;
}

void Board::resolve(LinkOwner& owner) { bind_links(owner, true); }

// Looks up each link's target by name among the devices in the list. A target of the wrong type
// throws in either pass, but a missing one only when `complete` is set, since in the first pass it
// may simply not be built yet.
void Board::bind_links(LinkOwner& owner, bool complete) {
  for (LinkBase* link : owner.links()) {
    Device* target = device(link->target());
    if (!link->bind(target))
      throw std::logic_error("link \"" + std::string(link->name()) + "\": the device \"" + link->target() +
                             "\" is not of the type the link needs");
    if (complete && !target && link->required())
      throw std::logic_error("link \"" + std::string(link->name()) + "\" needs the device \"" + link->target() +
                             "\", which this board does not have");
  }
}

std::vector<std::string> Board::device_names() const {
  std::vector<std::string> names;
  for (const auto& [n, d] : devices_) names.push_back(n);
  return names;
}

nlohmann::json Board::describe() const {
  nlohmann::json state = nlohmann::json::object();
  // The board's own part: whether it runs, and what sits on its buses.
  nlohmann::json own = nlohmann::json::object();
  if (halted_) own["halted"] = halted_->detail;
  for (const auto& [address, function] : pci_.functions()) {
    // Four hex digits, a colon and four more, as in "8086:a323", take 10 bytes with the
    // terminator.
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x", function->vendor(), function->device_id());
    own["pci"][address.text()] = ids;
  }
  for (const auto& [address, name] : smbus_.devices()) own["smbus"][HexText(address)] = name;
  if (!own.empty()) state["board"] = std::move(own);
  for (const auto& [n, d] : devices_) {
    nlohmann::json section = nlohmann::json::object();
    d->describe(section);
    if (!section.empty()) state[n] = std::move(section);
  }
  return state;
}

std::vector<std::string> Board::fault_operations() const { return FaultOperationsOf(entries_); }

void Board::add_fault(const nlohmann::json& rule) { faults_.add(CheckedFault(rule, fault_operations())); }

// The steps depend on their order: save() does nothing once `halted_` is set, so the state is
// saved first, and the handler runs last so that it finds halted() already filled in. Later calls
// return at once and do not reach the handler.
void Board::halt(BoardHalt::Kind kind, std::string detail) {
  if (halted_) return;
  if (trace_.enabled())
    trace_.record("board", "halt", {{"kind", kind == BoardHalt::kPowerLoss ? "power loss" : "reset"}, {"detail", detail}});
  BoardHalt halt{kind, std::move(detail), {}};
  // What the board holds at this moment is what survives it.
  try {
    save();
  } catch (const std::exception& e) {
    // A failed save must not stop the halt, so its message is kept in the record for the host to
    // show.
    halt.save_error = e.what();
  }
  halted_ = std::move(halt);
  if (halt_handler_) halt_handler_(*halted_);
}

void Board::save() {
  if (state_dir_.empty() || halted_ || access_ == Access::kRead) return;
  try {
    StateTransaction transaction(state_dir_);
    save_into(transaction);
    transaction.commit();
  } catch (const CommittedChangeError&) {
    // This error is passed on as it is because the change had already been committed; the text
    // added below, that nothing was saved, would be false for it.
    throw;
  } catch (const std::exception& e) {
    // Before the commit record nothing of the change is in the directory.
    throw std::runtime_error(std::string(e.what()) + "; nothing was saved, the board's files are as they were");
  }
}

// Does not look at the halt, the access mode or the state directory; those checks belong to
// save(). The transaction is marked active only while the devices write, and the mark is cleared
// on failure too, before the error goes on.
void Board::save_into(StateTransaction& transaction) {
  transaction.set_active(true);
  try {
    for (auto& [n, d] : devices_) d->save(transaction.staging());
  } catch (...) {
    transaction.set_active(false);
    throw;
  }
  transaction.set_active(false);
}

std::vector<uint8_t> Board::input_file(const ProfileNode& file, const std::string& copy_name) {
  const std::filesystem::path given = file.text();
  const std::filesystem::path path = given.is_relative() && !files_dir_.empty() ? files_dir_ / given : given;
  std::error_code ec;
  // Opening a folder as a stream can succeed on some systems and then give no bytes, so it is
  // refused by name here. A missing path passes this test and is reported by the failed open
  // below; the error code keeps the queries from throwing.
  if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec))
    file.fail("\"" + path.string() + "\" is not a regular file");
  std::ifstream in(path, std::ios::binary);
  if (!in)
    file.fail("cannot read \"" + path.string() + "\": " + std::strerror(errno) + " (a relative path starts at " +
              (files_dir_.empty() ? std::string("the current folder") : "the profile's folder " + files_dir_.string()) +
              ")");
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Recorded only after a successful read. The pointer kept here is what lets
  // profile_with_copies() find the value to replace.
  inputs_.push_back({file.pointer(), copy_name, path, bytes});
  return bytes;
}

// Works on a copy, so profile() still names the original files. generic_string() writes forward
// slashes on all platforms, which keeps the saved profile portable.
nlohmann::json Board::profile_with_copies() const {
  nlohmann::json copy = profile_;
  for (const InputFile& input : inputs_)
    copy[nlohmann::json::json_pointer(input.pointer)] = (std::filesystem::path("files") / input.copy_name).generic_string();
  return copy;
}

// Devices load in the order they were built, after all links are bound.
void Board::load() {
  if (state_dir_.empty()) return;
  for (auto& [n, d] : devices_) d->load(state_dir_);
}

// The line is kept for debug_lines() even when tracing is off.
void Board::debug_output(const std::string& text) {
  debug_lines_.push_back(text);
  if (trace_.enabled()) trace_.record("debug", "OutputDebugStringA", {{"text", text}});
}

}  // namespace vboard
