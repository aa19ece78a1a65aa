// A fresh copy of the firmware access layer on a board the test describes.
//
//   FwaccessProbe fw({{"acpi", {{"rsdp_offset", "0x1233"}}}});   // default profile + patch
//   EXPECT_EQ(fw.FindAcpiTable(AcpiSignature("FACP")), fw.acpi().table_address("fadt"));
//
// The constructor opens a new in-memory board (testsupport::OpenFreshBoard) and loads
// boardctl_lookups.so through the same loader `board diagnose` uses
// (tools/boardctl/lookups/firmware_lookups.h), so every cache of the layer starts at 0; the
// destructor unloads it and checks that it really left. Calls go straight to the layer's
// functions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fwaccess/acpi_locator.h"
#include "platform/vboard/board.h"
#include "platform/vboard/devices/acpi_tables.h"
#include "platform/vboard/devices/variable_store.h"
#include "tools/boardctl/lookups/firmware_lookups.h"

namespace fwtest {

struct FirmwareCacheView {
  uint32_t rsdt_address, pm1a_event_port, facs_address, smi_command_port;
};

class FwaccessProbe {
 public:
  explicit FwaccessProbe(const nlohmann::json& profile_patch = nlohmann::json::object());
  ~FwaccessProbe();
  FwaccessProbe(const FwaccessProbe&) = delete;
  FwaccessProbe& operator=(const FwaccessProbe&) = delete;

  vboard::Board& board() { return *board_; }
  vboard::AcpiTablesApi& acpi();
  vboard::VariableStoreApi& store();

  uint32_t GetAcpiTable(uint32_t signature, void* buffer, uint32_t size) const;
  uint32_t FindAcpiTable(uint32_t signature) const;
  uint32_t GetPmEventPort() const;
  uint32_t GetFacsAddress() const;
  uint32_t FindMailbox() const;
  uint32_t WriteMailbox(const void* record, uint32_t start, uint32_t count) const;
  uint32_t ReadMailbox(void* record, uint32_t start, uint32_t count) const;
  void TriggerMailboxSmi() const;
  // `reached`, when given, receives whether the request reached the firmware.
  uint32_t MailboxGetVariable(const std::u16string& name, const vboard::Guid& guid, uint32_t offset,
                              uint32_t size, bool* reached = nullptr) const;
  uint32_t MailboxSetVariable(const std::u16string& name, const vboard::Guid& guid, uint32_t offset,
                              uint32_t size, uint32_t value) const;
  uint32_t AcquireGlobalLock(uint32_t attempts) const;
  void ReleaseGlobalLock() const;
  FirmwareCacheView cache() const;

  // Mappings still open and unmap errors on the board (both 0 after every operation).
  size_t open_mappings() const;
  uint32_t unmap_errors() const;
  // Trace events with this op since the last clear.
  std::vector<vboard::TraceEvent> events(const std::string& op) const { return board_->trace().of(op); }

 private:
  vboard::Board* board_;
  std::unique_ptr<boardctl::FirmwareLookups> lookups_;
};

}  // namespace fwtest
