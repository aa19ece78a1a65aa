// Comparing the capsule image's ROM-id with the installed one.
#include "identity_check.h"

#include "board_link.h"
#include "capsule_input.h"
#include "errors.h"
#include "firmware/flash_layout.h"
#include "firmware/image_facts.h"

namespace flashtool {

namespace {

namespace fw = firmware;

// Finds the ROM-id in two flash images, compares them and turns the result into a refusal, a
// warning or silent consent. CompareIdentity does the comparing and touches no board;
// CheckAgainstInstalled opens the board, maps its flash, finds the image inside the capsule and
// acts on the verdict. The verdict is carried by one string: an empty mismatch means go on. It has
// to run before anything is sent to the board, since its refusal says that nothing was.
Json IdentityJson(const std::optional<fw::RomIdFacts>& id) {
  if (!id) return nullptr;
  return {{"platform", id->platform}, {"model", id->model}, {"customer", id->customer}};
}

std::string IdentityText(const fw::RomIdFacts& id) {
  return "platform " + id.platform + ", model " + id.model + ", customer " + id.customer;
}

}  // namespace

IdentityMatch CompareIdentity(const uint8_t* installed, const uint8_t* image) {
  // No sizes come with the pointers, so both must hold kFlashSize bytes.
  auto mine = fw::FindRomId(installed, fw::kFlashSize);
  auto theirs = fw::FindRomId(image, fw::kFlashSize);
  IdentityMatch m;
  // Without an installed ROM-id neither branch is taken and mismatch stays empty. The second
  // branch may read theirs because the first has already caught the case where it is absent.
  if (mine && !theirs) {
    m.mismatch = "the capsule's image carries no ROM-id (this board's firmware is " + IdentityText(*mine) +
                 "); once installed, no update could check this board again";
  } else if (mine && (mine->platform != theirs->platform || mine->model != theirs->model ||
                      mine->customer != theirs->customer)) {
    m.mismatch = "the capsule is for another board: its firmware is " + IdentityText(*theirs) +
                 ", this board's installed firmware is " + IdentityText(*mine);
  }
  if (theirs) m.capsule = IdentityText(*theirs);
  m.json = {{"installed", IdentityJson(mine)}, {"capsule", IdentityJson(theirs)}, {"matches", m.mismatch.empty()}};
  return m;
}

board::FlashImage CheckAgainstInstalled(Session& s, MappedFile& capsule, Json& fields,
                                           const char* with_force) {
  s.open_board();
  board::FlashImage installed = board::MapFlash();
  // CompareIdentity reads kFlashSize bytes from this mapping, so a flash of another size has to be
  // turned away first.
  if (installed.size() != fw::kFlashSize)
    throw UsageError("the board's flash holds " + std::to_string(installed.size()) + " bytes, not the " +
                     std::to_string(fw::kFlashSize) + " of this firmware");
  const uint8_t* image = RomImageOf(capsule);
  if (!image) return installed;  // not a capsule the library takes: it says so itself
  IdentityMatch m = CompareIdentity(installed.data(), image);
  // True just when --force overrode a mismatch; --force with a matching capsule still gives false.
  m.json["forced"] = !m.mismatch.empty() && s.options().force;
  // Stored before the throw below, so the caller's fields hold both identities even for a refused
  // capsule.
  fields["identity"] = m.json;
  if (!m.mismatch.empty()) {
    if (!s.options().force)
      throw UsageError(m.mismatch + "; nothing was sent to the board (" + with_force + ")");
    s.err() << "flashtool: warning: " << m.mismatch << "; going on because of --force\n";
  }
  return installed;
}

}  // namespace flashtool
