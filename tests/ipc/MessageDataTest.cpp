/*
 * Checks the byte form of a message and how references keep it alive. An empty message is two zero
 * 8-byte lengths, one for the ID and one for the data. The live count stays one while any
 * reference remains, including one adopted from QueryInterface, and falls back to its start value
 * when the scope ends.
 */
#include "ipc/MessageData.h"

#include <gtest/gtest.h>

#include "IpcTestSupport.h"

namespace kv {
namespace {

TEST(MessageData, StreamForm) {
  TMessageRef empty = TMessageData::Create();
  EXPECT_EQ(MessageToBytes(*empty), std::string(16, '\0'));
  TMessageRef ab = TMessageData::Create();
  ab->SetID("AB");
  // Eight length bytes, the two ID bytes, then the data part's empty 8-byte length: 18 bytes.
  EXPECT_EQ(test::Hex(MessageToBytes(*ab)),
            "02 00 00 00 00 00 00 00 41 42 00 00 00 00 00 00 00 00");
  ab->Data().WriteInteger(u"INDEX", -1);
  EXPECT_EQ(MessageToBytes(*ab).size(), 18u + 26u);
}

TEST(MessageData, ReferencesDecideLifetime) {
  const int64_t before = TMessageData::LiveCount();
  {
    TMessageRef first = TMessageData::Create();
    EXPECT_EQ(TMessageData::LiveCount(), before + 1);
    TMessageRef second = first;  // shared, not copied
    second->SetID("X");
    EXPECT_EQ(first->GetID(), "X");
    first = TMessageRef();
    EXPECT_EQ(TMessageData::LiveCount(), before + 1);

    void* asked = nullptr;
    EXPECT_EQ(second->QueryInterface(IID_IMessageData, &asked), S_OK_RESULT);
    EXPECT_EQ(asked, second.get());
    TMessageRef viaQuery = TMessageRef::Adopt(static_cast<IMessageData*>(asked));
    second = TMessageRef();
    EXPECT_EQ(TMessageData::LiveCount(), before + 1);

    const TGUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // asked is made non-null first, so the check shows that a failed query clears it.
    asked = &asked;
    EXPECT_EQ(viaQuery->QueryInterface(other, &asked), E_NOINTERFACE_RESULT);
    EXPECT_EQ(asked, nullptr);
  }
  EXPECT_EQ(TMessageData::LiveCount(), before);
}

}  // namespace
}  // namespace kv
