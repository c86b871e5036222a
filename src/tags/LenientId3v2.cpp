/*
 * Reads an ID3v2.3 or 2.4 tag from memory one frame at a time and keeps the frames gathered so far
 * when it reaches something it cannot read. Null is returned only for an unusable header, so a
 * non-null tag may still be empty.
 */
#include "tags/LenientId3v2.h"

#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>

namespace quaverly {
namespace {

constexpr unsigned kHeaderSize = 10;

unsigned BigEndian(const TagLib::ByteVector& data, unsigned at) {
  // The casts through unsigned char stop bytes from 0x80 up from being sign-extended.
  return static_cast<unsigned>(static_cast<unsigned char>(data[at])) << 24 |
         static_cast<unsigned>(static_cast<unsigned char>(data[at + 1])) << 16 |
         static_cast<unsigned>(static_cast<unsigned char>(data[at + 2])) << 8 |
         static_cast<unsigned>(static_cast<unsigned char>(data[at + 3]));
}

unsigned SynchSafe(const TagLib::ByteVector& data, unsigned at) {
  unsigned n = 0;
  // Seven bits per byte: 0, 0, 31, 118 gives 31 * 128 + 118 = 4086.
  for (unsigned i = 0; i < 4; ++i) n = (n << 7) | (static_cast<unsigned char>(data[at + i]) & 0x7F);
  return n;
}

bool IsFrameId(const TagLib::ByteVector& data, unsigned at) {
  for (unsigned i = 0; i < 4; ++i) {
    const char c = data[at + i];
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// ID3v2.3 unsynchronises the whole tag: every FF 00 stands for FF.
TagLib::ByteVector Resynchronise(const TagLib::ByteVector& data) {
  TagLib::ByteVector out;
  out.resize(data.size());
  unsigned n = 0;
  for (unsigned i = 0; i < data.size(); ++i) {
    out[n++] = data[i];
    if (static_cast<unsigned char>(data[i]) == 0xFF && i + 1 < data.size() && data[i + 1] == 0) ++i;
  }
  out.resize(n);
  return out;
}

}  // namespace

std::unique_ptr<TagLib::ID3v2::Tag> ReadId3v2Leniently(const TagLib::ByteVector& tag) {
  if (tag.size() < kHeaderSize || !tag.startsWith("ID3")) return nullptr;
  const TagLib::ID3v2::Header header(tag.mid(0, kHeaderSize));
  const unsigned version = header.majorVersion();
  if (version != 3 && version != 4) return nullptr;
  TagLib::ByteVector body = tag.mid(kHeaderSize, header.tagSize());
  // Must precede the walk, since 2.3 frame sizes count the bytes before unsynchronisation.
  if (header.unsynchronisation() && version == 3) body = Resynchronise(body);

  unsigned pos = 0;
  // The 2.3 size leaves out its own four bytes, the 2.4 size includes them.
  if (header.extendedHeader() && body.size() >= 4) pos = version == 3 ? 4 + BigEndian(body, 0) : SynchSafe(body, 0);

  auto out = std::make_unique<TagLib::ID3v2::Tag>();
  const TagLib::ID3v2::FrameFactory& factory = *TagLib::ID3v2::FrameFactory::instance();
  // Zero padding is no frame id, so it ends the walk.
  while (pos + kHeaderSize <= body.size() && IsFrameId(body, pos)) {
    const unsigned size = version == 4 ? SynchSafe(body, pos + 4) : BigEndian(body, pos + 4);
    // The loop condition guarantees room for the frame header, so this subtraction cannot wrap.
    if (size > body.size() - pos - kHeaderSize) break;
    if (size > 0) {
      if (TagLib::ID3v2::Frame* frame = factory.createFrame(body.mid(pos, kHeaderSize + size), &header)) {
        if (frame->size() > 0) out->addFrame(frame);  // the tag owns it
        else delete frame;
      }
    }
    pos += kHeaderSize + size;
  }
  return out;
}

}  // namespace quaverly
