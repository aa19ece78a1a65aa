// The board firmware's ACPI tables (acpi_tables.h): the "acpi_tables" device.
//
// From the profile's "acpi" section (acpi_settings.h) the board builds and places the tables
// (acpi_table_builder.h); with "from_memory" it places none, and memory regions (from files)
// hold what a machine's memory held. The firmware's own view of the tables is memory's
// (acpi_memory_view.h). The operating system's firmware-table service answers from that view
// (acpi_firmware_table_service.h); it is installed through the board's hook unless
// "firmware_table_service" is false.
#include "acpi_tables.h"

#include "../board.h"
#include "../device_registry.h"
#include "../profile.h"
#include "acpi_firmware_table_service.h"
#include "acpi_memory_view.h"
#include "acpi_settings.h"
#include "acpi_table_builder.h"

namespace vboard {

namespace {

constexpr uint64_t kDefaultSmiCommandPort = 0xB2;

class AcpiTables : public Device, public AcpiTablesApi {
 public:
  AcpiTables(Board& board, acpi::AcpiSettings settings)
      : s_(std::move(settings)), builder_(s_), view_(board.memory()) {}

  void attach(Board& board) override {
    if (!s_.from_memory) {
      builder_.Build(board);
      view_.set_rsdp(builder_.rsdp_address());
    }
    if (s_.firmware_table_service) acpi::InstallFirmwareTableService(board, view_);
  }

  uint64_t table_address(const std::string& role) const override {
    auto it = builder_.addresses().find(role);
    if (it != builder_.addresses().end()) return it->second;
    if (role == "rsdp") return view_.RsdpAddress();
    if (role == "rsdt") return view_.RsdtAddress();
    if (role == "fadt") return view_.FadtAddress();
    if (role == "facs") return view_.FacsAddress();
    if (role == "dsdt") return view_.DsdtAddress();
    return 0;
  }
  uint32_t fadt_firmware_ctrl() const override { return view_.FadtField(acpi::kFadtFirmwareCtrl); }
  uint32_t fadt_pm1a_event_block() const override { return view_.FadtField(acpi::kFadtPm1aEventBlock); }
  uint32_t fadt_smi_command() const override { return view_.FadtField(acpi::kFadtSmiCommand); }
  std::optional<uint32_t> dsdt_integer(const std::string& name) const override {
    return view_.DsdtInteger(name);
  }

 private:
  acpi::AcpiSettings s_;
  acpi::TableBuilder builder_;  // refers to s_
  acpi::MemoryView view_;
};

std::unique_ptr<Device> MakeAcpiTables(Board& board) {
  nlohmann::json none = nlohmann::json::object();
  const nlohmann::json& section = board.profile().contains("acpi") ? board.profile()["acpi"] : none;
  return std::make_unique<AcpiTables>(
      board, acpi::ReadSettings(board, ProfileNode(section, "/acpi"),
                                board.number("/smi/command_port", kDefaultSmiCommandPort)));
}

}  // namespace

// The section is checked while the device reads it (it reads the table files as it goes).
VBOARD_DEVICE_ENTRY(acpi_tables) = {"acpi_tables", &MakeAcpiTables, {"acpi"}, nullptr, {"GetSystemFirmwareTable"}};

}  // namespace vboard
