/*
 * Implements the reference-counted message and its stream form. Construction and destruction keep
 * a process-wide count of live messages, and Create hands the first reference to a TMessageRef.
 * AddRef and Release keep an atomic count and delete the message when it reaches zero.
 */
#include "ipc/MessageData.h"

namespace kv {
namespace {

// Raised by each constructor and lowered by each destructor.
std::atomic<int64_t> liveMessages{0};

void AppendInt64(std::string& out, int64_t value) {
  for (int i = 0; i < 8; ++i)
    out.push_back(static_cast<char>(static_cast<uint64_t>(value) >> (8 * i)));
}

}  // namespace

TMessageData::TMessageData() {
  ++liveMessages;
}

TMessageData::~TMessageData() {
  --liveMessages;
}

TMessageRef TMessageData::Create() {
  // Adopt rather than copy: RefCount starts at 1, and that reference goes to the caller.
  return TMessageRef::Adopt(new TMessageData());
}

int64_t TMessageData::LiveCount() {
  return liveMessages.load();
}

int32_t TMessageData::QueryInterface(const TGUID& iid, void** object) {
  if (object == nullptr) return E_NOINTERFACE_RESULT;
  if (iid == IID_IUnknown_ || iid == IID_IMessageData) {
    *object = static_cast<IMessageData*>(this);
    AddRef();
    return S_OK_RESULT;
  }
  *object = nullptr;
  return E_NOINTERFACE_RESULT;
}

int32_t TMessageData::AddRef() {
  return RefCount.fetch_add(1) + 1;
}

int32_t TMessageData::Release() {
  const int32_t left = RefCount.fetch_sub(1) - 1;
  // Only the call that takes the count to zero deletes.
  if (left == 0) delete this;
  return left;
}

std::string MessageToBytes(IMessageData& message) {
  const std::string id = message.GetID();
  const std::string& data = message.Data().Stream().Memory();
  std::string out;
  out.reserve(16 + id.size() + data.size());
  AppendInt64(out, static_cast<int64_t>(id.size()));
  out += id;
  AppendInt64(out, static_cast<int64_t>(data.size()));
  out += data;
  return out;
}

}  // namespace kv
