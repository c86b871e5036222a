/*
 * Tests the WMA writer that the WmAudSDK module creates through its exported factory function. A
 * writer takes attributes first, then the input format, then the output format, then PCM bytes and
 * finally Finish; calls out of that order must be refused. The finished file is checked by
 * decoding it and by reading its title through the metadata editor.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "WmTestSupport.h"
#include "common/SharedModule.h"
#include "support/TempDir.h"
#include "support/WavFixture.h"
#include "wmaudio/WmAudioApi.h"
#include "wmformat/MetadataEditor.h"

namespace quaverly {
namespace {

// The writer is given back through its own Release, not delete, because the module created it.
struct Release {
  void operator()(wm::IWMAudioWriter* w) const { w->Release(); }
};
using WriterPtr = std::unique_ptr<wm::IWMAudioWriter, Release>;

// Writers are local to the test bodies, so they are released before module_, whose code they run,
// is destroyed.
class WmAudSDK : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module_.loaded()) << module_.error();
    create_ = module_.Function<WMAudioCreateWriterFn>("WMAudioCreateWriter");
    ASSERT_NE(create_, nullptr);
  }
  WriterPtr Create(const std::string& path) {
    wm::IWMAudioWriter* w = nullptr;
    EXPECT_EQ(create_(path.c_str(), &w), wm::S_OK);
    return WriterPtr(w);
  }

  SharedModule module_{test::ProgramDir() / "WmAudSDK.so"};
  WMAudioCreateWriterFn create_ = nullptr;
  test::TempDir dir_;
};

TEST_F(WmAudSDK, WritesATaggedWmaFromPcmInAnyPieces) {
  const std::string path = dir_ / "out.wma";
  WriterPtr w = Create(path);
  const std::string title = "Title text";
  const uint32_t drmOff = 0, drmOn = 1;
  EXPECT_EQ(w->SetAttribute("use_drm", wm::kAttrBool, reinterpret_cast<const uint8_t*>(&drmOff), 4), wm::S_OK);
  EXPECT_EQ(w->SetAttribute("use_drm", wm::kAttrBool, reinterpret_cast<const uint8_t*>(&drmOn), 4), wm::E_NOTIMPL);
  // The length includes the terminating zero, which the comparison at the end of the test relies
  // on when it reads the value as a C string.
  EXPECT_EQ(w->SetAttribute("Title", wm::kAttrString, reinterpret_cast<const uint8_t*>(title.c_str()),
                            static_cast<uint32_t>(title.size() + 1)),
            wm::S_OK);
  EXPECT_EQ(w->SetOutputFormat(128000, 44100, 2, 0), wm::NS_E_INVALID_REQUEST);  // no input format yet
  const wm::WaveFormatEx pcm = wm::MakePcmFormat(2, 44100);
  ASSERT_EQ(w->SetInputFormat(&pcm), wm::S_OK);
  ASSERT_EQ(w->SetOutputFormat(128000, 44100, 2, 0), wm::S_OK);
  EXPECT_EQ(w->Reserved(), wm::E_NOTIMPL);

  const auto tone = test::MakeTone(44100, 2, 44100);
  const auto* bytes = reinterpret_cast<const uint8_t*>(tone.data());
  const uint32_t total = static_cast<uint32_t>(tone.size() * 2);
  // One byte, then the rest in pieces that split items and frames.
  ASSERT_EQ(w->Write(bytes, 1), wm::S_OK);
  // Stereo frames take 4 bytes and the pieces 4097, so they start at offsets 1, 4098, 8195 and so
  // on, reaching each position within a frame in turn. The writer has to keep partial items
  // between calls.
  for (uint32_t at = 1; at < total; at += 4097) ASSERT_EQ(w->Write(bytes + at, std::min(4097u, total - at)), wm::S_OK);
  ASSERT_EQ(w->Finish(), wm::S_OK);
  // The writer is released before the file is opened for reading.
  w.reset();

  const test::Decoded back = test::DecodeAll(path);
  ASSERT_TRUE(back.ok);
  EXPECT_GE(back.items.size(), tone.size());
  // The codec works in blocks, so padding is allowed, but less than 2048 stereo frames of it.
  EXPECT_LT(back.items.size(), tone.size() + 2 * 2048);
  wm::WmMetadataEditor editor;
  ASSERT_EQ(editor.Open(path), wm::S_OK);
  uint16_t stream = 0;
  wm::WmAttrType type{};
  std::vector<uint8_t> value(64);
  uint32_t length = static_cast<uint32_t>(value.size());
  ASSERT_EQ(editor.GetAttributeByName(&stream, "Title", &type, value.data(), &length), wm::S_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.data())), title);
}

TEST_F(WmAudSDK, RefusesFormatsTheCodecDoesNotOffer) {
  const std::string path = dir_ / "out.wma";
  WriterPtr w = Create(path);
  // Three channels, 24-bit PCM and 32-bit float, in this order. The derived fields agree with each
  // other (44,100 × 6 = 264,600), so the refusal is not due to an inconsistent structure.
  for (const wm::WaveFormatEx& bad : {wm::MakePcmFormat(3, 44100), wm::WaveFormatEx{1, 2, 44100, 264600, 6, 24, 0},
                                      wm::WaveFormatEx{3, 2, 44100, 352800, 8, 32, 0}})
    EXPECT_EQ(w->SetInputFormat(&bad), wm::NS_E_INVALID_INPUT_FORMAT);
  const wm::WaveFormatEx mono = wm::MakePcmFormat(1, 22050);
  ASSERT_EQ(w->SetInputFormat(&mono), wm::S_OK);
  EXPECT_EQ(w->SetOutputFormat(320000, 22050, 1, 0), wm::NS_E_INVALID_OUTPUT_FORMAT);
  // A refused output format must not leave an empty file behind, and an accepted input format
  // alone does not allow writing.
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(w->Write(reinterpret_cast<const uint8_t*>("ab"), 2), wm::NS_E_INVALID_REQUEST);
  EXPECT_EQ(w->Finish(), wm::NS_E_INVALID_REQUEST);
}

}  // namespace
}  // namespace quaverly
