#pragma once
// One message of the pipe protocol: an 8-bit ID plus a storage of typed
// values. Messages are reference-counted and only shared, never copied; a new
// message starts with one reference held by its creator. TMessageRef holds a
// reference the RAII way.
//
// Stream form on the pipe (little-endian): ID length (int64), ID bytes, data
// size (int64), the storage's bytes. An ID length of -1 is the close marker.

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "ipc/StreamStorage.h"

namespace kv {

struct TGUID {
  uint32_t D1;
  uint16_t D2, D3;
  uint8_t D4[8];
  bool operator==(const TGUID&) const = default;
};

inline constexpr int32_t S_OK_RESULT = 0;
inline constexpr int32_t E_NOINTERFACE_RESULT = static_cast<int32_t>(0x80004002u);

inline constexpr TGUID IID_IUnknown_ = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr TGUID IID_IMessageData = {
    0x6B1F3C2A, 0x44D0, 0x4E8B, {0x9A, 0x51, 0x2C, 0x7E, 0x0D, 0x93, 0xB4, 0x18}};

class IMessageData {
 public:
  // E_NOINTERFACE_RESULT for an interface the message does not have.
  virtual int32_t QueryInterface(const TGUID& iid, void** object) = 0;
  virtual int32_t AddRef() = 0;
  // Releasing the last reference destroys the message and its storage.
  virtual int32_t Release() = 0;
  virtual std::string GetID() const = 0;
  virtual TStreamStorage& Data() = 0;
  virtual void SetID(std::string id) = 0;

 protected:
  ~IMessageData() = default;
};

// Holds one reference; copying adds one, destruction releases it.
class TMessageRef {
 public:
  TMessageRef() = default;
  // Takes over a reference the caller already holds.
  static TMessageRef Adopt(IMessageData* message) {
    TMessageRef ref;
    ref.Ptr = message;
    return ref;
  }
  TMessageRef(const TMessageRef& other) : Ptr(other.Ptr) {
    if (Ptr) Ptr->AddRef();
  }
  TMessageRef(TMessageRef&& other) noexcept : Ptr(std::exchange(other.Ptr, nullptr)) {}
  TMessageRef& operator=(TMessageRef other) noexcept {
    std::swap(Ptr, other.Ptr);
    return *this;
  }
  ~TMessageRef() {
    if (Ptr) Ptr->Release();
  }
  IMessageData* get() const { return Ptr; }
  IMessageData* operator->() const { return Ptr; }
  IMessageData& operator*() const { return *Ptr; }
  explicit operator bool() const { return Ptr != nullptr; }

 private:
  IMessageData* Ptr = nullptr;
};

class TMessageData final : public IMessageData {
 public:
  // A new message (empty ID, empty storage) with its creator's reference.
  static TMessageRef Create();

  int32_t QueryInterface(const TGUID& iid, void** object) override;
  int32_t AddRef() override;
  int32_t Release() override;
  std::string GetID() const override { return ID; }
  TStreamStorage& Data() override { return Storage; }
  void SetID(std::string id) override { ID = std::move(id); }

  // Alive messages in this process; lets tests prove that nothing leaks.
  static int64_t LiveCount();

 private:
  TMessageData();
  ~TMessageData();

  std::atomic<int32_t> RefCount{1};
  std::string ID;
  TStreamStorage Storage;
};

inline constexpr int64_t CloseMarker = -1;

// The message's stream form, as a client sends it.
std::string MessageToBytes(IMessageData& message);

}  // namespace kv
