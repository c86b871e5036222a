/*
 * Edits text and comment frames in an ID3v2 tag held in memory; saving the file is left to the
 * caller. Both functions remove the old frames first, so an empty text amounts to a removal.
 */
#include "wmformat/Id3v2Frames.h"

#include <memory>

#include <taglib/commentsframe.h>
#include <taglib/textidentificationframe.h>

namespace quaverly::wm {

void SetId3TextFrame(TagLib::ID3v2::Tag& tag, const char* id, const std::string& utf8) {
  tag.removeFrames(id);
  if (utf8.empty()) return;
  auto frame = std::make_unique<TagLib::ID3v2::TextIdentificationFrame>(TagLib::ByteVector(id), TagLib::String::UTF16);
  frame->setText(TagLib::String(utf8, TagLib::String::UTF8));
  tag.addFrame(frame.release());  // the tag owns its frames
}

void SetId3PlainComment(TagLib::ID3v2::Tag& tag, const std::string& utf8) {
  // Loops over a copy, because removeFrame changes the tag's own list and deletes the frame.
  const TagLib::ID3v2::FrameList comments = tag.frameListMap()["COMM"];
  for (TagLib::ID3v2::Frame* f : comments) {
    const auto* c = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(f);
    if (c && c->description().isEmpty()) tag.removeFrame(f);
  }
  if (utf8.empty()) return;
  auto frame = std::make_unique<TagLib::ID3v2::CommentsFrame>(TagLib::String::UTF16);
  frame->setLanguage("eng");
  frame->setText(TagLib::String(utf8, TagLib::String::UTF8));
  tag.addFrame(frame.release());
}

}  // namespace quaverly::wm
