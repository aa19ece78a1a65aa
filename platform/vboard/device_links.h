// Typed links from one device model to the devices it drives.
//
// A device declares each device it works through as a member, named for what it is to the
// device: `Link<SpiFlash> flash_{this, "flash"};` for one it cannot work without,
// `OptionalLink<SecureFlash> secure_{this, "secure"};` for one the profile may leave out.
// Links find their device by its registered name (T::kName). The board binds a device's links
// to the devices built before it just before its attach() (so attach() may use those), and
// binds all links again once every device is built, so a link may also point at a device
// registered later, for use after the board is built. A required link whose device is
// missing, or a target of another type, stops the board from being built: `device
// "flash_service": link "flash" needs the device "spi_flash", which this board does not
// have`. Code that is not a device (the restart) declares its links the same way on a
// LinkOwner and has the board resolve them (Board::resolve).
#pragma once

#include <vector>

namespace vboard {

class Device;
class LinkOwner;

class LinkBase {
 public:
  LinkBase(const LinkBase&) = delete;
  LinkBase& operator=(const LinkBase&) = delete;

  const char* name() const { return name_; }
  const char* target() const { return target_; }
  bool required() const { return required_; }
  // Points the link at `device` (null: absent). False when the device is not of the
  // linked type; the link is then null.
  virtual bool bind(Device* device) = 0;

 protected:
  LinkBase(LinkOwner* owner, const char* name, const char* target, bool required);
  ~LinkBase() = default;

 private:
  const char* name_;
  const char* target_;
  bool required_;
};

class LinkOwner {
 public:
  LinkOwner(const LinkOwner&) = delete;
  LinkOwner& operator=(const LinkOwner&) = delete;
  const std::vector<LinkBase*>& links() const { return links_; }

 protected:
  LinkOwner() = default;
  ~LinkOwner() = default;

 private:
  friend class LinkBase;
  std::vector<LinkBase*> links_;
};

inline LinkBase::LinkBase(LinkOwner* owner, const char* name, const char* target, bool required)
    : name_(name), target_(target), required_(required) {
  owner->links_.push_back(this);
}

template <class T, bool kRequired>
class BasicLink final : public LinkBase {
 public:
  BasicLink(LinkOwner* owner, const char* name) : LinkBase(owner, name, T::kName, kRequired) {}

  T* get() const { return target_; }
  T* operator->() const { return target_; }
  T& operator*() const { return *target_; }
  explicit operator bool() const { return target_ != nullptr; }

  bool bind(Device* device) override;

 private:
  T* target_ = nullptr;
};

template <class T>
using Link = BasicLink<T, true>;
template <class T>
using OptionalLink = BasicLink<T, false>;

}  // namespace vboard
